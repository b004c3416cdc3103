#pragma once

// The login dialog `TfrmLogin`: the network address to chat on, the nickname, the avatar and
// the personal introduction. Created once before the chat window; it reads the settings
// file into the local user, and on OK takes the edited values back and writes the file.

#include <QByteArray>
#include <QList>

#include "app/SettingsFile.h"
#include "chat/LocalAddresses.h"
#include "framework/KWOKCancelForm.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRandomGenerator;

namespace lanchat {

class HitLabel;
class PictureTables;
class TChatUser;
class TKWAuthorFrame;

class TfrmLogin : public TKWOKCancelForm {
    Q_OBJECT

  public:
    static constexpr int kNicknameLimit = 32;
    static constexpr int kCommentLimit = 256;

    // What the bottom strip says, in place of the credits, when there is no address.
    static QString NoAddressText();

    // Reads the settings file into the local user and fills the controls. The addresses are
    // the machine's own; loopback ones are left out, and without any other OK is disabled
    // and the bottom strip says why.
    TfrmLogin(const Skin& skin, TChatUser& localUser, const PictureTables& pictures,
              QRandomGenerator& random, const QString& settingsPath, QWidget* parent = nullptr,
              const QList<QByteArray>& addresses = LocalAddresses());

    // Shows another logo drawn at random; it may be the same one again.
    void imgLogoDblClick();

    // Takes the chosen address and the edited profile into the local user, writes the
    // settings file (a failure goes unnoticed) and ends the dialog with OK.
    void btnOKClick() override;

    // False when the settings file was too large to read, and the defaults were taken.
    bool SettingsRead() const { return settingsRead_; }
    // After OK: whether the profile could be written.
    bool SettingsSaved() const { return settingsSaved_; }

    QFrame* const bvlLogo;
    HitLabel* const imgLogo;
    QLabel* const lblID;
    QLineEdit* const txtID;
    QLabel* const lblNetwork;
    QComboBox* const cboNetwork;
    QComboBox* const cboIcon;
    QLabel* const lblNickname;
    QLineEdit* const txtNickname;
    QLabel* const lblComment;
    QPlainTextEdit* const txtComment;
    QFrame* const pnlBottom;
    TKWAuthorFrame* const Author;
    QLabel* const lblNoNetwork;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormCreate(const QList<QByteArray>& addresses);
    void ShowRandomLogo();

    TChatUser& localUser_;
    QRandomGenerator& random_;
    const SettingsFile settings_;
    bool settingsRead_ = true;
    bool settingsSaved_ = true;
};

}  // namespace lanchat
