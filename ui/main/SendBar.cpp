/*
 * Builds the send bar's controls at fixed positions designed for kDesignedWidth, and passes their
 * clicks on as signals to the main window. When the bar gets wider, the controls right of the
 * entry line move right by the same amount. The face grid starts as the bar's own child and is
 * only placed once SetFacePickerParent moves it onto an overlay; after that, each resize or move
 * of the bar places it again just above the bar. A face is picked through dgFaceClick, which
 * refuses cells past kFaceCount and shows the chosen face in imgFace. The entry text goes in and
 * out in code page 936.
 */
#include "ui/main/SendBar.h"

#include <qdrawutil.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "chat/Cp936Text.h"
#include "framework/ChineseFont.h"
#include "framework/Hints.h"
#include "resources/PictureTables.h"
#include "ui/main/FacePicker.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// The picture on the send button: the envelope among the faces.
constexpr int kSendGlyphFace = 73;

// Speed buttons never take the focus, so the entry line keeps its keys.
QToolButton* NewFlatButton(QWidget* parent, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // Auto-raise gives the flat look that only rises under the mouse.
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The small triangle pointing down of the two picker buttons.
QToolButton* NewDropButton(QWidget* parent, const QString& name) {
    QToolButton* button = NewFlatButton(parent, name);
    button->setArrowType(Qt::DownArrow);
    return button;
}

}  // namespace

SendBar::SendBar(const PictureTables& pictures, QWidget* parent, QRandomGenerator& random)
    : QWidget(parent),
      lblMessage(new QLabel(u"信息(&T):"_s, this)),
      bvlFace(new QFrame(this)),
      imgFace(new QLabel(this)),
      btnFace(NewFlatButton(this, u"btnFace"_s)),
      txtMessage(new QLineEdit(this)),
      btnPreDef(NewDropButton(this, u"btnPreDef"_s)),
      chkPrivate(new QCheckBox(u"私聊"_s, this)),
      btnSend(NewFlatButton(this, u"btnSend"_s)),
      btnEmote(NewDropButton(this, u"btnEmote"_s)),
      dgFace(new FacePicker(pictures, this)),
      pictures_(pictures),
      random_(random) {
    setObjectName(u"pnlSend"_s);
    setFont(SongTi12());
    setAutoFillBackground(true);
    // Resizing to the designed width before LayOutControls runs makes its first stretch zero.
    resize(kDesignedWidth, kHeight);
    setFixedHeight(kHeight);

    lblMessage->setObjectName(u"lblMessage"_s);
    lblMessage->setTextFormat(Qt::PlainText);
    // The buddy lets the &T mnemonic in the caption move the focus to the entry line.
    lblMessage->setBuddy(txtMessage);
    lblMessage->setGeometry(8, 12, 48, 12);

    bvlFace->setObjectName(u"bvlFace"_s);
    bvlFace->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bvlFace->setLineWidth(1);
    bvlFace->setGeometry(58, 6, 24, 24);

    btnFace->setGeometry(59, 7, 22, 22);
    SetHint(btnFace, u"改变表情图标"_s);
    connect(btnFace, &QToolButton::clicked, this, &SendBar::btnFaceClick);

    // The face lies over its button, so the button's raised look frames it without
    // covering it; the clicks go through to the button.
    imgFace->setObjectName(u"imgFace"_s);
    imgFace->setAutoFillBackground(true);
    imgFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    imgFace->setGeometry(60, 8, 20, 20);
    // imgFace is created before btnFace, so without raise the button would be stacked over the
    // face.
    imgFace->raise();

    txtMessage->setObjectName(u"txtMessage"_s);
    txtMessage->setMaxLength(kMaxMessageLength);
    SetHint(txtMessage, u"聊天文字内容(按回车发送)"_s);
    // Enter clicks the send button instead of emitting sendRequested itself, so both ways reach
    // the one clicked connection.
    connect(txtMessage, &QLineEdit::returnPressed, btnSend, &QToolButton::click);
    txtMessage->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtMessage, &QWidget::customContextMenuRequested, this, &SendBar::ShowEntryMenu);

    SetHint(btnPreDef, u"加载预定义文字"_s);
    connect(btnPreDef, &QToolButton::clicked, this, &SendBar::predefinedRequested);

    chkPrivate->setObjectName(u"chkPrivate"_s);
    SetHint(chkPrivate, u"私聊，发送的内容供接收者可见，不在公共聊天内容中显示"_s);

    btnSend->setText(u"发送"_s);
    btnSend->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // When Face gives no picture, the button keeps its text alone.
    if (const QImage* glyph = pictures.Face(kSendGlyphFace)) {
        btnSend->setIcon(QPixmap::fromImage(*glyph));
        btnSend->setIconSize(glyph->size());
    }
    SetHint(btnSend, u"发送聊天信息"_s);
    connect(btnSend, &QToolButton::clicked, this, &SendBar::sendRequested);

    SetHint(btnEmote, u"发送动作表情"_s);
    connect(btnEmote, &QToolButton::clicked, this, &SendBar::emoteRequested);

    setTabOrder(txtMessage, chkPrivate);
    LayOutControls();

    SetHint(dgFace, u"点击更改表情图标"_s);
    connect(dgFace, &FacePicker::dgFaceClick, this, &SendBar::dgFaceClick);
    connect(dgFace, &FacePicker::dgFaceExit, this, &SendBar::dgFaceExit);
}

void SendBar::SetFacePickerParent(QWidget* overlayParent) {
    // setParent hides a widget, so the grid is shown again only if it was visible before the move.
    const bool shown = !dgFace->isHidden();
    dgFace->setParent(overlayParent);
    dgFace->setVisible(shown);
    PlaceFaceGrid();
}

QByteArray SendBar::EntryText() const {
    return EncodeCp936(txtMessage->text());
}

void SendBar::SetEntryText(const QByteArray& text) {
    txtMessage->setText(DecodeCp936(text));
}

void SendBar::ClearEntryAndFocus() {
    txtMessage->clear();
    txtMessage->setFocus();
}

bool SendBar::PrivateChecked() const {
    return chkPrivate->isChecked();
}

void SendBar::ShowEntryMenu(const QPoint& position) {
    QMenu* menu = txtMessage->createStandardContextMenu();
    // popup returns at once, so the menu deletes itself on close instead of being deleted here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* history = menu->addAction(u"聊天记录..."_s, this, &SendBar::historyRequested);
    history->setObjectName(u"actHistory"_s);
    // The main window's key for it, shown beside the entry.
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Emitted before popup, so entries that others add are in the menu when it appears.
    emit entryMenuOpening(menu);
    menu->popup(txtMessage->mapToGlobal(position));
}

void SendBar::btnFaceClick() {
    // A second click on the face button closes the open grid.
    if (!dgFace->isHidden()) {
        HideFaceGrid();
        return;
    }
    PlaceFaceGrid();
    dgFace->show();
    // Raised above the panes it floats over, and focused so it takes the arrow keys.
    dgFace->raise();
    dgFace->setFocus();
}

void SendBar::dgFaceClick() {
    // A click that arrives after the grid was hidden changes nothing.
    if (dgFace->isHidden()) {
        return;
    }
    HideFaceGrid();
    qint32 face = 0;
    // The first choice is random: r lies in 0 to kFaceCount - 1, the cell is row r / kColumns and
    // column r % kColumns, and the face is r + 1, so r = 0 gives cell (0, 0) and face 1.
    if (currentFace_ == 0) {
        const int r = static_cast<int>(random_.bounded(PictureTables::kFaceCount));
        dgFace->SetCurrentCell(r / FacePicker::kColumns, r % FacePicker::kColumns);
        face = r + 1;
    } else {
        face = dgFace->CurrentCellFace();
        // A cell past the last face is refused. The face stays as it was, and the cursor goes back
        // to that face's cell, computed from currentFace_ - 1 as above.
        if (face > PictureTables::kFaceCount) {
            dgFace->SetCurrentCell((currentFace_ - 1) / FacePicker::kColumns,
                                   (currentFace_ - 1) % FacePicker::kColumns);
            return;
        }
    }
    currentFace_ = face;
    ShowCurrentFace();
}

void SendBar::dgFaceExit() {
    dgFace->hide();
}

void SendBar::HideFaceGrid() {
    // Whoever types next expects the entry line, not whatever control follows the grid.
    if (dgFace->hasFocus()) {
        txtMessage->setFocus();
    }
    dgFace->hide();
}

void SendBar::PlaceFaceGrid() {
    QWidget* overlay = dgFace->parentWidget();
    // While the grid is still the bar's child, or has no parent, there is nothing to line it up
    // with.
    if (overlay == this || overlay == nullptr) {
        return;
    }
    // In bar coordinates the grid's left edge sits at bvlFace's x and its bottom on y = 0. The
    // point is mapped through global coordinates into the overlay's.
    const QPoint topLeft(bvlFace->x(), -dgFace->height());
    dgFace->move(overlay->mapFromGlobal(mapToGlobal(topLeft)));
}

void SendBar::ShowCurrentFace() {
    const QImage* face = pictures_.Face(currentFace_);
    // currentFace_ 0, or a face without a picture, clears imgFace.
    imgFace->setPixmap(face != nullptr ? QPixmap::fromImage(*face) : QPixmap());
}

void SendBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A sunken outer line and a raised line one pixel inside it draw the bar's double bevel.
    qDrawShadePanel(&painter, rect(), palette(), true, 1);
    qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
}

void SendBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutControls();
    // Each new size is followed by placing the grid again, which is worked out from the bar's
    // position.
    PlaceFaceGrid();
}

void SendBar::LayOutControls() {
    // The controls right of the entry line keep their distance to the right edge.
    const int stretch = width() - kDesignedWidth;
    // At the designed width stretch is 0. A 449-wide bar gives stretch 100, an entry 220 wide and
    // the send button at x 375. Below 229 wide the entry's width would go negative, so it is
    // clamped to 0.
    txtMessage->setGeometry(84, 8, std::max(0, 120 + stretch), 20);
    btnPreDef->setGeometry(204 + stretch, 8, 12, 19);
    chkPrivate->setGeometry(226 + stretch, 11, 45, 15);
    btnSend->setGeometry(275 + stretch, 7, 56, 22);
    btnEmote->setGeometry(331 + stretch, 7, 12, 22);
}

void SendBar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The grid's place follows the bar's global position, so each move of the bar places it again.
    PlaceFaceGrid();
}

}  // namespace lanchat
