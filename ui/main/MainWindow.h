#pragma once

// The main chat window: the participant column on the left, the two message panes and the
// send bar on the right, the status panel below. It is the chat room's window and wires the
// session's room to the widgets; the chat logic itself lives in the session.

#include <QImage>
#include <QRandomGenerator>
#include <functional>
#include <optional>

#include "chat/ChatRoomWindow.h"
#include "conversation/ChatSession.h"
#include "framework/KWMainForm.h"
#include "framework/NotificationThrottle.h"

class QSplitter;
class QWidget;

namespace lanchat {

class ChatArea;
class MessagePane;
class ParticipantList;
class PictureTables;
class SelfPanel;
class SendBar;
class TfrmPreDef;
class TfrmUserInfo;
class TrayFlasher;

class TfrmMain final : public TKWAppMainFormA, public ChatRoomWindow {
    Q_OBJECT

  public:
    static constexpr int kParticipantColumnWidth = 160;
    static constexpr QSize kMinimumClientSize{520, 384};

    // What the window is built from; the window keeps references to all but the hosts.
    struct Parts {
        const Skin& skin;
        ChatSession& session;
        const PictureTables& pictures;
        QRandomGenerator& random;
        QStringList arguments;
        std::unique_ptr<TrayHost> tray;
        std::unique_ptr<HotKeyHost> hotKeys;
        // The desktop's notification service when none is given.
        std::unique_ptr<NotificationHost> notifications;
    };

    explicit TfrmMain(Parts parts);
    ~TfrmMain() override;

    // The creation sequence: the framework's steps, backgrounds, the first face,
    // notification icon and Win+C, then the chat room's start.
    void FormCreate();
    // The destruction sequence, the reverse way; sends nothing.
    void FormDestroy();

    void SetUserInfoDialog(TfrmUserInfo* dialog) { userInfo_ = dialog; }
    void SetPreDefDialog(TfrmPreDef* dialog) { preDef_ = dialog; }

    // The emote picker for the selected participant; the chosen key is sent at once.
    void btnEmoteClick();
    void btnPreDefClick();
    // How errors reach the user; unless replaced (tests), a message box titled with the
    // application title, one for each error text, that leaves the event loop running once
    // the window has been shown.
    void SetErrorReporter(std::function<void(const QString&)> reporter) {
        reportError_ = std::move(reporter);
    }

    ChatArea* ChatPanes() const { return pnlChat_; }
    ParticipantList* UserList() const { return lstUser_; }
    SendBar* Entry() const { return pnlSend_; }
    TrayFlasher* Flasher() const { return flasher_; }
    bool ShowMachineIds() const { return showMachineIds_; }

    // ChatRoomWindow
    void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) override;
    void AddChatLines(Pane pane, qint32 faceIndex, const std::vector<QByteArray>& lines) override;
    void AddMarkedLine(Pane pane, qint32 faceIndex, const QByteArray& line,
                       const LineMarks& marks) override;
    // The user's own followed lines are in the for-me pane.
    void SetOwnLineState(quint64 id, OwnLineState state, const QString& reason) override;
    QByteArray EntryText() const override;
    void SetEntryText(const QByteArray& text) override;
    void ClearEntryAndFocus() override;
    bool PrivateChecked() const override;
    qint32 CurrentFace() const override;
    void AlertIfInactive(const QByteArray& sender, const QByteArray& shownName,
                         const QByteArray& body) override;
    // Notifications of lines for the local user; on unless the settings turn them off.
    void SetNotificationsOn(bool on) { notificationsOn_ = on; }
    void ShowError(const QString& message) override;

  signals:
    // Ctrl+F, or the entry line's menu, asked for the history window.
    void historyRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void LayOutColumns();
    void OpenUserInfo(const QByteArray& address);
    void OpenErrorBox(const QString& message);
    MessagePane* PaneOf(Pane pane) const;

    ChatSession& session_;
    TChatUser& localUser_;
    PeerTable& peers_;
    ChatRoom& room_;
    const PictureTables& pictures_;
    QStringList arguments_;

    QSplitter* splLeftRight_;
    QWidget* pnlUser_;
    ParticipantList* lstUser_;
    SelfPanel* pbSelf_;
    ChatArea* pnlChat_;
    SendBar* pnlSend_;
    TrayFlasher* flasher_ = nullptr;
    NotificationThrottle notifications_;
    bool notificationsOn_ = true;
    TfrmUserInfo* userInfo_ = nullptr;
    TfrmPreDef* preDef_ = nullptr;

    std::optional<QImage> userListBackground_;
    std::optional<QImage> paneBackground_;
    bool showMachineIds_ = false;
    bool everShown_ = false;
    std::function<void(const QString&)> reportError_;
};

}  // namespace lanchat
