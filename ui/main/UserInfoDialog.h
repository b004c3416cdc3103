#pragma once

// The peer information dialog `TfrmUserInfo`: a participant's details, and the check box that
// blocks or unblocks that participant's lines. Created once and reused for every peer.

#include <QByteArray>

#include "framework/KWOKCancelForm.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace lanchat {

class PeerTable;
class PictureTables;
class TChatUser;

class TfrmUserInfo : public TKWOKCancelForm {
    Q_OBJECT

  public:
    TfrmUserInfo(const Skin& skin, const PictureTables& pictures, QWidget* parent = nullptr);

    // Shows the participant at this address modally. On OK its Blocked takes the check box's
    // state, provided the participant is still in the table: it may have expired while the
    // dialog was open. Nothing happens for entry 0 or an unknown address.
    void ShowPeer(PeerTable& peers, const TChatUser& localUser, const QByteArray& address);

    // The address with its last part replaced by "*": "192.168.0.15" gives "192.168.0.*".
    static QByteArray MaskedNetwork(const QByteArray& address);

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

  private:
    void Fill(const TChatUser& peer, const TChatUser& localUser);

    const PictureTables& pictures_;
};

}  // namespace lanchat
