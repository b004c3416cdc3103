#include "ui/main/UserInfoDialog.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "chat/PeerTable.h"
#include "chat/ShownName.h"
#include "resources/PictureTables.h"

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
        const int caret = cursorPosition();
        QLineEdit::focusInEvent(event);
        setCursorPosition(caret);
    }
};

QLabel* MakeLabel(QWidget* parent, QPoint position, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(position);
    label->adjustSize();
    return label;
}

// Shows the text from its start, as a long text would otherwise show its end.
void SetInfo(QLineEdit* edit, const QString& text) {
    edit->setText(text);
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
      pictures_(pictures) {
    setWindowTitle(u"用户信息"_s);
    SetClientSize({312, 213});

    Shape1->setGeometry(232, 16, 65, 70);
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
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
    btnOK->move(74, 181);
    btnCancel->move(158, 181);

    setTabOrder(txtID, txtNetwork);
    setTabOrder(txtNetwork, txtNickname);
    setTabOrder(txtNickname, txtComment);
    setTabOrder(txtComment, chkBaddy);
    FormCreate();
}

QByteArray TfrmUserInfo::MaskedNetwork(const QByteArray& address) {
    const qsizetype dot = address.lastIndexOf('.');
    return dot < 0 ? address + ".*" : address.left(dot + 1) + '*';
}

void TfrmUserInfo::Fill(const TChatUser& peer, const TChatUser& localUser) {
    const QImage* avatar = pictures_.Avatar(peer.IconIndex);
    imgIcon->setPixmap(avatar != nullptr ? QPixmap::fromImage(*avatar) : QPixmap());
    SetInfo(txtID, DecodeCp936(peer.MachineId));
    SetInfo(txtNetwork, DecodeCp936(MaskedNetwork(peer.Address)));
    SetInfo(txtNickname, DecodeCp936(ShownName(peer.Nickname)));
    txtComment->setPlainText(DecodeCp936Lines(peer.Comment));
    chkBaddy->setChecked(peer.Blocked);
    // The local instance's own entry cannot be blocked. It is known by its address alone: a
    // peer can copy our machine identification from our presence packets.
    chkBaddy->setEnabled(peer.Address != localUser.Address);
}

void TfrmUserInfo::ShowPeer(PeerTable& peers, const TChatUser& localUser,
                            const QByteArray& address) {
    const int shown = peers.IndexOf(address);
    if (shown <= 0) {
        return;
    }
    Fill(peers.RecordAt(shown), localUser);
    if (exec() != kModalResultOK) {
        return;
    }
    const int still = peers.IndexOf(address);
    if (still <= 0) {
        return;
    }
    peers.RecordAt(still).Blocked = chkBaddy->isChecked();
    // The list draws blocked participants differently.
    const QModelIndex row = peers.index(still);
    emit peers.dataChanged(row, row);
}

}  // namespace lanchat
