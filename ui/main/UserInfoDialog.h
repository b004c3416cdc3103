#pragma once

// The peer information dialog `TfrmUserInfo`: a participant's details, the check box that
// blocks or unblocks that participant's lines, and for a participant whose program proved a key,
// the safety number to compare with it and the buttons that say it was compared or that accept
// a changed key. Created once and reused for every peer.

#include <QByteArray>

#include "framework/KWOKCancelForm.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lanchat {

class PeerTable;
class PeerTrustSource;
class PictureTables;
class TChatUser;
struct ShownTrust;

class TfrmUserInfo : public TKWOKCancelForm {
    Q_OBJECT

  public:
    TfrmUserInfo(const Skin& skin, const PictureTables& pictures, QWidget* parent = nullptr);

    // Shows the participant at this address modally. On OK its Blocked takes the check box's
    // state, provided the participant is still in the table: it may have expired while the
    // dialog was open. Nothing happens for entry 0 or an unknown address.
    void ShowPeer(PeerTable& peers, const TChatUser& localUser, const QByteArray& address);

    // Where the keys come from; without one no participant's lines are sealed.
    void SetTrustSource(PeerTrustSource* source) { trust_ = source; }

    // The address with its last part replaced by "*": "192.168.0.15" gives "192.168.0.*".
    static QByteArray MaskedNetwork(const QByteArray& address);
    // The safety number's groups of five, four to a row.
    static QString NumberInRows(const QString& safetyNumber);

    QLabel* const lblID;
    QLineEdit* const txtID;
    QLabel* const lblNetwork;
    QLineEdit* const txtNetwork;
    QLabel* const lblNickname;
    QLineEdit* const txtNickname;
    QFrame* const Shape1;
    QLabel* const imgIcon;
    QLabel* const lblIcon;
    QLabel* const lblComment;
    QPlainTextEdit* const txtComment;
    QCheckBox* const chkBaddy;
    QLabel* const lblSafetyNumber;
    QPlainTextEdit* const txtSafetyNumber;
    QLabel* const lblKeyState;
    QPushButton* const btnKeyChecked;
    QPushButton* const btnAcceptKey;

  private:
    void Fill(const TChatUser& peer, const TChatUser& localUser);
    // Shows what the trust source says now of the participant's key.
    void FillTrust();
    void ShowKeyState(const QString& text, bool warning);
    void btnKeyCheckedClick();
    void btnAcceptKeyClick();

    const PictureTables& pictures_;
    PeerTrustSource* trust_ = nullptr;
    // The participant shown, and what its key was when last asked.
    QByteArray address_;
    bool checked_ = false;
};

}  // namespace lanchat
