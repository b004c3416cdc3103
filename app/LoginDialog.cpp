#include "app/LoginDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QToolButton>
#include <algorithm>

#include "chat/ChatUser.h"
#include "chat/Cp936Text.h"
#include "framework/HitLabel.h"
#include "framework/KWAuthorFrame.h"
#include "resources/PictureTables.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr int kAddressItemHeight = 14;
constexpr int kAvatarItemHeight = 36;
constexpr int kVisibleItems = 8;
constexpr QPoint kAvatarInset{2, 2};

QLabel* MakeLabel(QWidget* parent, QPoint position, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(position);
    label->adjustSize();
    return label;
}

QFrame* MakeLoweredFrame(QWidget* parent, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

template <typename Control>
Control* MakePlaced(QWidget* parent, const QRect& geometry) {
    auto* control = new Control(parent);
    control->setGeometry(geometry);
    return control;
}

// Fills the item with the list's background, the selection colour when it is selected, and
// puts the avatar 2 pixels in from the top-left corner; the item's text is not shown.
void DrawAvatarItem(QPainter& painter, const QRect& item, const QImage* avatar, bool selected,
                    const QPalette& palette) {
    painter.fillRect(item, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    if (avatar != nullptr) {
        painter.drawImage(item.topLeft() + kAvatarInset, *avatar);
    }
}

// List items of one height, drawn as plain text.
class FixedHeightDelegate : public QStyledItemDelegate {
  public:
    explicit FixedHeightDelegate(int height) : height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

  private:
    int height_;
};

// A drop-down list to choose from, without typing, that opens as a short scrolling list
// rather than as a menu as tall as the screen.
class ChoiceList : public QComboBox {
  public:
    ChoiceList(QWidget* parent, const QRect& geometry, QAbstractItemDelegate* delegate)
        : QComboBox(parent) {
        setGeometry(geometry);
        // Before the list's view exists: the view takes its scroll bar from this.
        setStyleSheet(u"QComboBox { combobox-popup: 0; }"_s);
        setMaxVisibleItems(kVisibleItems);
        delegate->setParent(this);
        setItemDelegate(delegate);
    }
};

// Avatar p + 1 for item p.
class AvatarDelegate : public FixedHeightDelegate {
  public:
    explicit AvatarDelegate(const PictureTables& pictures)
        : FixedHeightDelegate(kAvatarItemHeight), pictures_(pictures) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        DrawAvatarItem(*painter, option.rect, pictures_.Avatar(index.row() + 1),
                       option.state.testFlag(QStyle::State_Selected), option.palette);
    }

  private:
    const PictureTables& pictures_;
};

// The avatar list shows the chosen avatar the same way when it is closed.
class AvatarList : public ChoiceList {
  public:
    AvatarList(QWidget* parent, const QRect& geometry, const PictureTables& pictures)
        : ChoiceList(parent, geometry, new AvatarDelegate(pictures)), pictures_(pictures) {}

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        DrawAvatarItem(painter, field, pictures_.Avatar(currentIndex() + 1), hasFocus(), palette());
    }

  private:
    const PictureTables& pictures_;
};

// What is typed or pasted beyond the limit is dropped; text put in by the program may be
// longer, and then only shortening it is possible.
void LimitTyping(QPlainTextEdit* memo, int limit) {
    QTextDocument* document = memo->document();
    QObject::connect(document, &QTextDocument::contentsChange, memo,
                     [document, limit](int position, int /*removed*/, int added) {
                         const int excess = document->characterCount() - 1 - limit;
                         if (excess <= 0 || added <= 0) {
                             return;
                         }
                         QTextCursor cursor(document);
                         cursor.setPosition(position + added - std::min(excess, added));
                         cursor.setPosition(position + added, QTextCursor::KeepAnchor);
                         cursor.removeSelectedText();
                     });
}

// Loopback addresses reach no other machine. Besides 127.0.0.1 there is 127.0.1.1, which
// Debian gives the host's own name, so that it comes first among the machine's addresses.
bool IsLoopback(const QByteArray& address) {
    return address.startsWith("127.");
}

// Blanks and control characters, everything up to the space, go from both ends.
QString WithoutOuterBlanks(const QString& text) {
    const auto isBlank = [](QChar c) { return c <= u' '; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? QString(first, last - first) : QString();
}

}  // namespace

TfrmLogin::TfrmLogin(const Skin& skin, TChatUser& localUser, const PictureTables& pictures,
                     QRandomGenerator& random, const QString& settingsPath, QWidget* parent,
                     const QList<QByteArray>& addresses)
    : TKWOKCancelForm(skin, parent),
      bvlLogo(MakeLoweredFrame(ClientPanel(), {10, 17, 130, 130})),
      imgLogo(new HitLabel(ClientPanel())),
      lblID(MakeLabel(ClientPanel(), {147, 22}, u"机器标识:"_s)),
      txtID(MakePlaced<QLineEdit>(ClientPanel(), {203, 18, 194, 20})),
      lblNetwork(MakeLabel(ClientPanel(), {147, 46}, u"聊天网络:"_s)),
      cboNetwork(new ChoiceList(ClientPanel(), {203, 42, 126, 20},
                                new FixedHeightDelegate(kAddressItemHeight))),
      cboIcon(new AvatarList(ClientPanel(), {333, 42, 64, 42}, pictures)),
      lblNickname(MakeLabel(ClientPanel(), {147, 71}, u"聊天昵称:"_s)),
      txtNickname(MakePlaced<QLineEdit>(ClientPanel(), {203, 67, 126, 20})),
      lblComment(MakeLabel(ClientPanel(), {147, 92}, u"个人简介:"_s)),
      txtComment(MakePlaced<QPlainTextEdit>(ClientPanel(), {147, 106, 250, 41})),
      pnlBottom(MakeLoweredFrame(ClientPanel(), {0, 194, 408, 20})),
      Author(new TKWAuthorFrame(pnlBottom)),
      lblNoNetwork(MakeLabel(pnlBottom, {8, 3}, NoAddressText())),
      localUser_(localUser),
      random_(random),
      settings_(settingsPath) {
    setWindowTitle(u"用户登录"_s);
    SetClientSize({408, 214});

    imgLogo->setGeometry(11, 18, 128, 128);
    imgLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txtID->setReadOnly(true);
    txtNickname->setMaxLength(kNicknameLimit);
    txtComment->setTabChangesFocus(true);
    txtComment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    btnOK->move(116, 161);
    btnCancel->move(212, 161);
    Author->move(90, 199 - pnlBottom->y());
    lblNoNetwork->hide();
    connect(imgLogo, &HitLabel::doubleClicked, this, &TfrmLogin::imgLogoDblClick);

    setTabOrder(txtID, cboNetwork);
    setTabOrder(cboNetwork, cboIcon);
    setTabOrder(cboIcon, txtNickname);
    setTabOrder(txtNickname, txtComment);
    FormCreate(addresses);
    LimitTyping(txtComment, kCommentLimit);
}

QString TfrmLogin::NoAddressText() {
    return u"未找到网络地址：请连接网络后重新启动。"_s;
}

void TfrmLogin::FormCreate(const QList<QByteArray>& addresses) {
    TKWOKCancelForm::FormCreate();
    settingsRead_ = settings_.LoadSettings(localUser_);
    ShowRandomLogo();
    txtID->setText(DecodeCp936(localUser_.MachineId));
    txtID->setCursorPosition(0);
    for (const QByteArray& address : addresses) {
        if (!IsLoopback(address)) {
            cboNetwork->addItem(QString::fromLatin1(address));
        }
    }
    // Without an address there is nothing to chat on: the user can only cancel, and is told
    // why. Otherwise the first address is chosen, as adding it to the empty list did.
    const bool anyAddress = cboNetwork->count() > 0;
    btnOK->setEnabled(anyAddress);
    Author->setVisible(anyAddress);
    lblNoNetwork->setVisible(!anyAddress);
    for (int number = 1; number <= PictureTables::kAvatarCount; ++number) {
        cboIcon->addItem(QString::number(number));
    }
    cboIcon->setCurrentIndex(localUser_.IconIndex - 1);
    txtNickname->setText(DecodeCp936(localUser_.Nickname));
    txtComment->setPlainText(DecodeCp936Lines(localUser_.Comment));
}

void TfrmLogin::ShowRandomLogo() {
    const std::optional<QImage> logo =
        PictureTables::LoadLogo(random_.bounded(1, PictureTables::kLogoCount + 1));
    imgLogo->setPixmap(logo ? QPixmap::fromImage(*logo) : QPixmap());
}

void TfrmLogin::imgLogoDblClick() {
    ShowRandomLogo();
}

void TfrmLogin::btnOKClick() {
    localUser_.Address = cboNetwork->currentText().toLatin1();
    localUser_.Nickname = EncodeCp936(WithoutOuterBlanks(txtNickname->text()));
    localUser_.IconIndex = cboIcon->currentIndex() + 1;
    QString comment = txtComment->toPlainText();
    comment.replace(u'\n', u"\r\n"_s);
    localUser_.Comment = EncodeCp936(comment);
    // Unsaved settings only cost the user retyping them at the next start: the login goes on.
    settingsSaved_ = settings_.SaveSettings(localUser_);
    TKWOKCancelForm::btnOKClick();
}

void TfrmLogin::showEvent(QShowEvent* event) {
    TKWOKCancelForm::showEvent(event);
    if (!event->spontaneous()) {
        txtNickname->setFocus();
    }
}

}  // namespace lanchat
