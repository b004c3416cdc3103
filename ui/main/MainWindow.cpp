/*
 * Builds the main chat window around a ChatSession and acts as the room's ChatRoomWindow. The
 * constructor places the participant column and the chat area in a horizontal splitter, and wires
 * the send bar's and list's signals to the room and to this window's handlers. FormCreate must run
 * after construction: it loads skin backgrounds, sets up the tray flasher and hotkey, and starts
 * the room. FormDestroy takes those steps down in reverse before the framework's own teardown.
 * Most ChatRoomWindow methods forward to the send bar or to the message pane that PaneOf picks.
 * Errors go through a replaceable reporter whose message box blocks only before the window has
 * first been shown.
 */
#include "ui/main/MainWindow.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include "chat/Cp936Text.h"
#include "conversation/EmoteDialog.h"
#include "conversation/PreDefDialog.h"
#include "framework/ApplicationTitle.h"
#include "framework/DBusNotificationHost.h"
#include "framework/Hints.h"
#include "resources/BuiltinImages.h"
#include "resources/PictureTables.h"
#include "ui/main/ChatArea.h"
#include "ui/main/MessagePane.h"
#include "ui/main/ParticipantList.h"
#include "ui/main/SelfPanel.h"
#include "ui/main/SendBar.h"
#include "ui/main/TrayFlasher.h"
#include "ui/main/UserInfoDialog.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr int kSplitterWidth = 3;
// LayOutColumns leaves this many pixels free at the bottom of the client panel, below the
// splitter.
constexpr int kStatusBarHeight = 23;
// While the splitter is dragged, the participant column's width stays between these two bounds.
constexpr int kMinimumColumnWidth = 80;
constexpr int kMaximumColumnWidth = 256;

}  // namespace

// Members are built in declaration order, so pnlUser_ exists before lstUser_ and pbSelf_ take it
// as parent. pnlSend_ starts without a parent and is handed to the chat area by SetEntryPanel
// below. When the parts give no notification host, a DBusNotificationHost is made, and the
// throttle runs on the session's clock.
TfrmMain::TfrmMain(Parts parts)
    : TKWAppMainFormA(parts.skin, nullptr, std::move(parts.tray), std::move(parts.hotKeys)),
      session_(parts.session),
      localUser_(session_.LocalUser()),
      peers_(session_.Peers()),
      room_(session_.Room()),
      pictures_(parts.pictures),
      arguments_(parts.arguments),
      splLeftRight_(new QSplitter(Qt::Horizontal, ClientPanel())),
      pnlUser_(new QWidget),
      lstUser_(new ParticipantList(peers_, pictures_, pnlUser_)),
      pbSelf_(new SelfPanel(localUser_, pictures_, pnlUser_)),
      pnlChat_(new ChatArea(pictures_)),
      pnlSend_(new SendBar(pictures_, nullptr, parts.random)),
      notifications_(parts.notifications ? std::move(parts.notifications)
                                         : std::make_unique<DBusNotificationHost>(),
                     session_.SessionClock()) {
    // The room's output reaches these widgets through this pointer; the destructor clears it
    // again.
    room_.SetWindow(this);
    notifications_.onActivated = [this] { RestoreMainWindow(); };
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"frmMain"_s);
    setMinimumSize(kMinimumClientSize);

    auto* column = new QVBoxLayout(pnlUser_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(lstUser_, 1);
    column->addWidget(pbSelf_);
    pnlUser_->setMinimumWidth(kMinimumColumnWidth);
    pnlUser_->setMaximumWidth(kMaximumColumnWidth);

    splLeftRight_->setHandleWidth(kSplitterWidth);
    splLeftRight_->setChildrenCollapsible(false);
    splLeftRight_->addWidget(pnlUser_);
    splLeftRight_->addWidget(pnlChat_);
    // Only the chat area has a stretch factor, so when the window grows the chat side takes the
    // extra width and the column keeps its width.
    splLeftRight_->setStretchFactor(1, 1);
    splLeftRight_->setSizes(
        {kParticipantColumnWidth, kDesignedClientSize.width() - kParticipantColumnWidth});
    pnlChat_->SetEntryPanel(pnlSend_);
    pnlSend_->SetFacePickerParent(ClientPanel());

    // Send requests go straight to the room's send action; emote, predefined-text and history
    // requests come to this window.
    connect(pnlSend_, &SendBar::sendRequested, &room_, &ChatRoom::btnSendClick);
    connect(lstUser_, &ParticipantList::participantActivated, this, &TfrmMain::OpenUserInfo);
    connect(pnlSend_, &SendBar::emoteRequested, this, &TfrmMain::btnEmoteClick);
    connect(pnlSend_, &SendBar::predefinedRequested, this, &TfrmMain::btnPreDefClick);
    connect(pnlSend_, &SendBar::historyRequested, this, &TfrmMain::historyRequested);
    // Ctrl+F anywhere in the window raises the same signal as the send bar's history request.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this,
            &TfrmMain::historyRequested);
    // This is the default reporter; SetErrorReporter can replace it, and ShowError always goes
    // through it.
    reportError_ = [this](const QString& message) { OpenErrorBox(message); };
    // Places the splitter once now; resizeEvent repeats this on every size change.
    LayOutColumns();
}

TfrmMain::~TfrmMain() {
    // Leaves the room without a pointer to this destroyed window.
    room_.SetWindow(nullptr);
}

void TfrmMain::FormCreate() {
    TKWAppMainFormA::FormCreate();
    // Backgrounds load only under an active skin. A missing bitmap gives the list or panes a null
    // tile. The optionals keep the images alive while widgets point at them, until FormDestroy
    // clears those pointers.
    if (SkinActive()) {
        userListBackground_ = BuiltinBitmap(u"bg01");
        paneBackground_ = BuiltinBitmap(u"bg02");
        lstUser_->SetBackgroundTile(userListBackground_ ? &*userListBackground_ : nullptr);
        for (MessagePane* pane : {pnlChat_->AllMessages(), pnlChat_->ForMe()}) {
            pane->SetBackgroundTile(paneBackground_ ? &*paneBackground_ : nullptr);
        }
    }
    // Entry 0, everyone, is the peer table's from its creation.
    pnlSend_->dgFaceClick();
    // The flasher switches the tray icon between two small icons through the callback.
    flasher_ = new TrayFlasher(
        SmallIcon(u"sti1"), SmallIcon(u"sti2"), [this](const QIcon& icon) { SetTrayIcon(icon); },
        this);
    // With flasher_ as the connection's context, the connection ends when FormDestroy deletes the
    // flasher.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, flasher_,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    flasher_->AppEventsActivate();
                }
            });
    SetTrayShown(true);
    AddHotKey('C', MOD_WIN, TrayIconId);
    // On a failed start, showMachineIds_ stays false and the list and self panel keep their
    // defaults.
    if (!room_.Start()) {
        return;  // the error has been shown; the window opens all the same
    }
    showMachineIds_ = HasSwitch(arguments_, u"ShowMID");
    lstUser_->SetShowMachineIds(showMachineIds_);
    pbSelf_->SetShowMachineIds(showMachineIds_);
}

// The network stops first. The tray is hidden before the flasher that sets its icon is deleted.
// Each widget's tile pointer is cleared before the image it points to is reset.
void TfrmMain::FormDestroy() {
    room_.StopNetwork();
    SetTrayShown(false);
    delete flasher_;
    flasher_ = nullptr;
    room_.RemoveAllPeers();
    for (MessagePane* pane : {pnlChat_->AllMessages(), pnlChat_->ForMe()}) {
        pane->SetBackgroundTile(nullptr);
    }
    paneBackground_.reset();
    lstUser_->SetBackgroundTile(nullptr);
    userListBackground_.reset();
    TKWAppMainFormA::FormDestroy();
}

MessagePane* TfrmMain::PaneOf(Pane pane) const {
    // Public goes to the all-messages pane; every other Pane value goes to the for-me pane.
    return pane == Pane::Public ? pnlChat_->AllMessages() : pnlChat_->ForMe();
}

void TfrmMain::AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) {
    PaneOf(pane)->AddChatLine(faceIndex, line);
}

void TfrmMain::AddChatLines(Pane pane, qint32 faceIndex, const std::vector<QByteArray>& lines) {
    PaneOf(pane)->AddChatLines(faceIndex, lines);
}

void TfrmMain::AddMarkedLine(Pane pane, qint32 faceIndex, const QByteArray& line,
                             const LineMarks& marks) {
    PaneOf(pane)->AddMarkedLine(faceIndex, line, marks);
}

void TfrmMain::SetOwnLineState(quint64 id, OwnLineState state, const QString& reason) {
    pnlChat_->ForMe()->SetOwnLineState(id, state, reason);
}

QByteArray TfrmMain::EntryText() const {
    return pnlSend_->EntryText();
}

void TfrmMain::SetEntryText(const QByteArray& text) {
    pnlSend_->SetEntryText(text);
}

void TfrmMain::ClearEntryAndFocus() {
    pnlSend_->ClearEntryAndFocus();
}

bool TfrmMain::PrivateChecked() const {
    return pnlSend_->PrivateChecked();
}

qint32 TfrmMain::CurrentFace() const {
    return pnlSend_->CurrentFace();
}

// The flasher always gets the active flag. A notification goes out only when notifications are on
// and the app is inactive or the window is hidden: an active app whose window sits in the tray
// still notifies. The sender is read as Latin-1, and the name and body are decoded from code page
// 936.
void TfrmMain::AlertIfInactive(const QByteArray& sender, const QByteArray& shownName,
                               const QByteArray& body) {
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (flasher_ != nullptr) {
        flasher_->AlertIfInactive(active);
    }
    if (notificationsOn_ && (!active || !isVisible())) {
        notifications_.Notify(QString::fromLatin1(sender), DecodeCp936(shownName),
                              DecodeCp936Lines(body));
    }
}

void TfrmMain::ShowError(const QString& message) {
    // "Disk full" becomes "Disk full."; a message already ending in a period is unchanged.
    reportError_(message.endsWith(u'.') ? message : message + u'.');
}

void TfrmMain::OpenErrorBox(const QString& message) {
    // A tick that fails again while the box for its error waits adds nothing on screen.
    for (const QMessageBox* open : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
        if (open->isVisible() && open->text() == message) {
            return;
        }
    }
    auto* box =
        new QMessageBox(QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok, this);
    // Plain text, so any markup in the message shows literally.
    box->setTextFormat(Qt::PlainText);
    // In both the blocking and the open() path, the box deletes itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!everShown_) {
        box->exec();  // at start nothing runs yet: the error is read before the window opens
        return;
    }
    // The box waits for its click without holding up the caller, so that the presence
    // timer, whose failed tick this may be, fires again and deliveries go on behind it.
    box->open();
}

// Setting everShown_ here switches OpenErrorBox from blocking exec() to non-blocking open(); the
// throttle starts over and focus goes to the entry line.
void TfrmMain::showEvent(QShowEvent* event) {
    TKWAppMainFormA::showEvent(event);
    everShown_ = true;
    notifications_.StartOver();
    pnlChat_->EvenSplit();
    pnlSend_->MessageEdit()->setFocus();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    TKWAppMainFormA::resizeEvent(event);
    LayOutColumns();
}

// The splitter is placed by hand in the client panel, not by a layout: for a 520x384 client it
// gets 520x361.
void TfrmMain::LayOutColumns() {
    const QSize client = ClientPanel()->size();
    splLeftRight_->setGeometry(0, 0, client.width(), client.height() - kStatusBarHeight);
}

void TfrmMain::btnEmoteClick() {
    // With nothing selected, row 0 is selected first and the catalogue is built for its address.
    if (peers_.SelectedIndex() < 0) {
        peers_.Select(0);
    }
    const QByteArray selected = peers_.AddressAt(peers_.SelectedIndex());
    TfrmEmote picker(SkinSettings(), this);
    const std::optional<QByteArray> key = picker.Choose(CatalogueFor(
        selected, localUser_.Address, session_.SoloEmotes(), session_.TargetedEmotes()));
    // A cancelled picker returns no key, and nothing is sent.
    if (!key) {
        return;
    }
    // The key goes out through the send action; what the user had typed is kept for later
    // rather than thrown away with the emote.
    const QByteArray typed = EntryText();
    SetEntryText(*key);
    room_.btnSendClick();
    SetEntryText(typed);
}

void TfrmMain::btnPreDefClick() {
    // Nothing happens until SetPreDefDialog has supplied a dialog.
    if (preDef_ != nullptr) {
        preDef_->Execute();
    }
}

void TfrmMain::OpenUserInfo(const QByteArray& address) {
    // Nothing happens without a dialog. Afterwards the list's viewport is repainted.
    if (userInfo_ != nullptr) {
        userInfo_->ShowPeer(peers_, localUser_, address);
        lstUser_->viewport()->update();
    }
}

}  // namespace lanchat
