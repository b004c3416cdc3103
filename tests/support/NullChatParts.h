#pragma once

// An endpoint that sends nowhere, a window that shows nothing and a formatter that keeps the
// text alone, for driving the chat room's receive path alone; subclasses look at what they
// care about.

#include "chat/ChatEndpoint.h"
#include "chat/ChatRoomWindow.h"

namespace lanchat::testing {

class NullEndpoint final : public ChatEndpoint {
  public:
    void SetReceiver(Receiver) override {}
    void SetBinding(const QByteArray&) override {}
    std::optional<QString> Activate() override { return std::nullopt; }
    void Deactivate() override {}
    bool IsActive() const override { return true; }
    std::optional<QString> Send(QByteArrayView, const QByteArray&) override { return std::nullopt; }
};

class NullWindow : public ChatRoomWindow {
  public:
    void AddChatLine(Pane, qint32, const QByteArray&) override {}
    QByteArray EntryText() const override { return {}; }
    void SetEntryText(const QByteArray&) override {}
    void ClearEntryAndFocus() override {}
    bool PrivateChecked() const override { return false; }
    qint32 CurrentFace() const override { return 1; }
    void AlertIfInactive(const QByteArray&, const QByteArray&, const QByteArray&) override {}
    void ShowError(const QString&) override {}
};

class PlainFormatter final : public LineFormatter {
  public:
    QByteArray FormatChatLine(const QByteArray&, const QByteArray&, bool,
                              const QByteArray& text) const override {
        return text;
    }
};

}  // namespace lanchat::testing
