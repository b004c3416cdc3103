/*
 * Lays out the peer dialog at fixed positions on the client panel and fills it from a peer's
 * record on each ShowPeer. Fill copies the details into read-only boxes and the block check box,
 * keeps the address, and calls FillTrust. FillTrust asks the trust source again and rebuilds the
 * key section. Both key buttons call the source and then FillTrust, so the section shows what the
 * source now reports, not what the click meant to do. Only on OK does ShowPeer write the check box
 * back, after looking the address up again.
 */
#include "ui/main/UserInfoDialog.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "chat/PeerTable.h"
#include "chat/ShownName.h"
#include "resources/PictureTables.h"
#include "ui/main/PeerTrustSource.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// A read-only edit box that keeps its caret where it was when it gets the focus, instead of
// selecting all of its text.
class InfoLineEdit : public QLineEdit {
  public:
    InfoLineEdit(QWidget* parent, const QRect& geometry) : QLineEdit(parent) {
        setGeometry(geometry);
        setReadOnly(true);
    }

  protected:
    void focusInEvent(QFocusEvent* event) override {
        // The caret is saved before the base handler runs and put back after it, so focusing the
        // box does not select all of its text.
        const int caret = cursorPosition();
        QLineEdit::focusInEvent(event);
        setCursorPosition(caret);
    }
};

QLabel* MakeLabel(QWidget* parent, QPoint position, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(position);
    // Each label is sized to its caption; lblIcon is given its own size afterwards.
    label->adjustSize();
    return label;
}

// Shows the text from its start, as a long text would otherwise show its end.
void SetInfo(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    // setText leaves the caret at the end; moving it to 0 shows the beginning of the text.
    edit->setCursorPosition(0);
}

}  // namespace

TfrmUserInfo::TfrmUserInfo(const Skin& skin, const PictureTables& pictures, QWidget* parent)
    : TKWOKCancelForm(skin, parent),
      lblID(MakeLabel(ClientPanel(), {16, 20}, u"机器标识:"_s)),
      txtID(new InfoLineEdit(ClientPanel(), {72, 16, 142, 20})),
      lblNetwork(MakeLabel(ClientPanel(), {16, 44}, u"聊天网络:"_s)),
      txtNetwork(new InfoLineEdit(ClientPanel(), {72, 41, 142, 20})),
      lblNickname(MakeLabel(ClientPanel(), {16, 69}, u"聊天昵称:"_s)),
      txtNickname(new InfoLineEdit(ClientPanel(), {72, 66, 142, 20})),
      Shape1(new QFrame(ClientPanel())),
      imgIcon(new QLabel(ClientPanel())),
      lblIcon(MakeLabel(ClientPanel(), {252, 65}, u"头像"_s)),
      lblComment(MakeLabel(ClientPanel(), {16, 90}, u"个人简介:"_s)),
      txtComment(new QPlainTextEdit(ClientPanel())),
      chkBaddy(new QCheckBox(u"禁止发言(不接收该人的所有发言，防止恶意骚扰)"_s, ClientPanel())),
      lblSafetyNumber(MakeLabel(ClientPanel(), {16, 178}, u"安全码:"_s)),
      txtSafetyNumber(new QPlainTextEdit(ClientPanel())),
      lblKeyState(new QLabel(ClientPanel())),
      btnKeyChecked(new QPushButton(ClientPanel())),
      btnAcceptKey(new QPushButton(u"接受新密钥"_s, ClientPanel())),
      pictures_(pictures) {
    setWindowTitle(u"用户信息"_s);
    SetClientSize({312, 338});

    Shape1->setGeometry(232, 16, 65, 70);
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Without auto-fill the white Window colour would not be painted behind the avatar.
    Shape1->setAutoFillBackground(true);
    QPalette white = Shape1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Shape1->setPalette(white);
    imgIcon->setGeometry(248, 28, 32, 32);
    lblIcon->resize(24, 12);

    txtComment->setGeometry(16, 104, 281, 42);
    txtComment->setReadOnly(true);
    txtComment->setTabChangesFocus(true);
    chkBaddy->setGeometry(16, 155, 281, 15);

    txtSafetyNumber->setGeometry(16, 192, 281, 48);
    txtSafetyNumber->setReadOnly(true);
    // Selectable from the keyboard too, so that the number can be copied to compare elsewhere.
    txtSafetyNumber->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                             Qt::TextSelectableByKeyboard);
    txtSafetyNumber->setTabChangesFocus(true);
    txtSafetyNumber->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtSafetyNumber->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lblKeyState->setGeometry(16, 244, 281, 28);
    lblKeyState->setTextFormat(Qt::PlainText);
    lblKeyState->setWordWrap(true);
    lblKeyState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QPushButton* button : {btnKeyChecked, btnAcceptKey}) {
        // Enter belongs to the dialog's OK.
        button->setAutoDefault(false);
    }
    btnKeyChecked->setGeometry(16, 276, 136, 24);
    btnAcceptKey->setGeometry(161, 276, 136, 24);
    connect(btnKeyChecked, &QPushButton::clicked, this, &TfrmUserInfo::btnKeyCheckedClick);
    connect(btnAcceptKey, &QPushButton::clicked, this, &TfrmUserInfo::btnAcceptKeyClick);
    // OK and Cancel sit below the row of key buttons.
    btnOK->move(74, 306);
    btnCancel->move(158, 306);

    setTabOrder(txtID, txtNetwork);
    setTabOrder(txtNetwork, txtNickname);
    setTabOrder(txtNickname, txtComment);
    setTabOrder(txtComment, chkBaddy);
    setTabOrder(chkBaddy, txtSafetyNumber);
    setTabOrder(txtSafetyNumber, btnKeyChecked);
    setTabOrder(btnKeyChecked, btnAcceptKey);
    FormCreate();
}

QByteArray TfrmUserInfo::MaskedNetwork(const QByteArray& address) {
    // With no dot, the whole address is kept and ".*" is added, so "abc" gives "abc.*".
    const qsizetype dot = address.lastIndexOf('.');
    return dot < 0 ? address + ".*" : address.left(dot + 1) + '*';
}

QString TfrmUserInfo::NumberInRows(const QString& safetyNumber) {
    // Repeated spaces are skipped. Twelve groups (60 digits) give three rows of four, fewer groups
    // leave a shorter last row, and an empty number gives an empty text.
    const QStringList groups = safetyNumber.split(u' ', Qt::SkipEmptyParts);
    QStringList rows;
    for (qsizetype at = 0; at < groups.size(); at += 4) {
        rows.append(groups.mid(at, 4).join(u' '));
    }
    return rows.join(u'\n');
}

void TfrmUserInfo::Fill(const TChatUser& peer, const TChatUser& localUser) {
    const QImage* avatar = pictures_.Avatar(peer.IconIndex);
    // An icon index without a picture shows an empty frame.
    imgIcon->setPixmap(avatar != nullptr ? QPixmap::fromImage(*avatar) : QPixmap());
    SetInfo(txtID, DecodeCp936(peer.MachineId));
    SetInfo(txtNetwork, DecodeCp936(MaskedNetwork(peer.Address)));
    SetInfo(txtNickname, DecodeCp936(ShownName(peer.Nickname)));
    txtComment->setPlainText(DecodeCp936Lines(peer.Comment));
    chkBaddy->setChecked(peer.Blocked);
    // The local instance's own entry cannot be blocked. It is known by its address alone: a
    // peer can copy our machine identification from our presence packets.
    chkBaddy->setEnabled(peer.Address != localUser.Address);
    // Kept for the key buttons, which act on this address after Fill has returned.
    address_ = peer.Address;
    FillTrust();
}

void TfrmUserInfo::FillTrust() {
    const std::optional<ShownTrust> trust =
        trust_ != nullptr ? trust_->TrustOf(address_) : std::nullopt;
    lblSafetyNumber->setVisible(trust.has_value());
    txtSafetyNumber->setVisible(trust.has_value());
    btnKeyChecked->setVisible(trust.has_value());
    // Accepting only makes sense for a key that changed.
    btnAcceptKey->setVisible(trust && trust->changed);
    if (!trust) {
        txtSafetyNumber->clear();
        // With the safety number hidden, the state text moves up into its place so that no gap is
        // left.
        lblKeyState->move(16, 178);
        ShowKeyState(u"发给此人的私聊不加密：对方的程序没有证明自己的密钥。"_s, false);
        return;
    }
    // Back below the number, since the dialog is reused and an earlier peer may have moved it up.
    lblKeyState->move(16, 244);
    txtSafetyNumber->setPlainText(NumberInRows(trust->safetyNumber));
    // A changed key is not the one that was checked.
    checked_ = trust->checked && !trust->changed;
    // The same button sets and clears the mark: its caption says which of the two a click does.
    btnKeyChecked->setText(checked_ ? u"取消已核对"_s : u"我已核对"_s);
    // A changed key has no check of its own until it is accepted.
    btnKeyChecked->setEnabled(!trust->changed);
    if (trust->changed) {
        // held means the old key had been checked, so the text says that private lines wait for
        // acceptance.
        ShowKeyState(trust->held ? u"对方的密钥变了，与您核对过的不同。接受之前不发送加密私聊。"_s
                                 : u"对方的密钥变了。请与对方核对新的安全码。"_s,
                     true);
    } else if (checked_) {
        ShowKeyState(u"您已与对方核对过安全码，私聊加密发送。"_s, false);
    } else {
        ShowKeyState(u"私聊加密发送。请与对方当面核对安全码，两边一样才是对方本人。"_s, false);
    }
}

void TfrmUserInfo::ShowKeyState(const QString& text, bool warning) {
    lblKeyState->setText(text);
    // Starts from the dialog's palette each time, so a red warning does not carry over to a later
    // ordinary state.
    QPalette colours = palette();
    if (warning) {
        colours.setColor(QPalette::WindowText, Qt::red);
    }
    lblKeyState->setPalette(colours);
}

void TfrmUserInfo::btnKeyCheckedClick() {
    // The button is only visible when TrustOf gave a value, which needs a source. The result is
    // not used: FillTrust reads the new state back.
    trust_->MarkChecked(address_, !checked_);
    FillTrust();
}

void TfrmUserInfo::btnAcceptKeyClick() {
    // Once the source reports the key as unchanged, FillTrust hides this button and enables
    // btnKeyChecked again.
    trust_->AcceptNewKey(address_);
    FillTrust();
}

void TfrmUserInfo::ShowPeer(PeerTable& peers, const TChatUser& localUser,
                            const QByteArray& address) {
    // A result of 0 or below covers both an unknown address and entry 0.
    const int shown = peers.IndexOf(address);
    if (shown <= 0) {
        return;
    }
    Fill(peers.RecordAt(shown), localUser);
    if (exec() != kModalResultOK) {
        return;
    }
    // The table may have changed during the modal run, so the earlier index is not reused.
    const int still = peers.IndexOf(address);
    if (still <= 0) {
        return;
    }
    // Written at the index just found, which is the participant's row now.
    peers.RecordAt(still).Blocked = chkBaddy->isChecked();
    // The list draws blocked participants differently.
    const QModelIndex row = peers.index(still);
    emit peers.dataChanged(row, row);
}

}  // namespace lanchat
