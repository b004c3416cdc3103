#pragma once

// Keeps a flood of lines for the local user from filling the desktop with notifications.
// A few people's lines each get a notification of their own, a person's newer line
// replacing their older one; beyond that burst, one notification counting the other lines
// and people is updated in place, until the lines stop for a while or the window is back.

#include <QDateTime>
#include <QSet>
#include <deque>
#include <memory>

#include "chat/Clock.h"
#include "framework/DesktopHosts.h"

namespace lanchat {

class NotificationThrottle final : public NotificationHost {
  public:
    // How many people's own notifications may open within kPeriodMs; lines that stop for
    // kPeriodMs start the count over.
    static constexpr std::size_t kBurst = 3;
    static constexpr qint64 kPeriodMs = 10'000;
    // The key of the notification that counts the lines beyond the burst; never an address.
    static const QString kSummaryKey;

    NotificationThrottle(std::unique_ptr<NotificationHost> desktop, const Clock& clock);

    void Notify(const QString& key, const QString& summary, const QString& body) override;
    // The user has the window again and so has seen the lines notified so far.
    void StartOver();

  private:
    std::unique_ptr<NotificationHost> desktop_;
    const Clock& clock_;
    QDateTime lastLine_;
    // When the burst's own notifications opened, the oldest first.
    std::deque<QDateTime> opened_;
    // Whose lines have a notification of their own since the count started.
    QSet<QString> ownNotification_;
    // The lines beyond the burst, and whose they are.
    int countedLines_ = 0;
    QSet<QString> countedPeople_;
};

}  // namespace lanchat
