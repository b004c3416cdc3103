/*
 * Decides, for each line, whether it gets its sender's own desktop notification or updates the one
 * summary notification. Notify first resets all state when the gap since the previous line reaches
 * kPeriodMs or the clock went back. After that, a sender who already has a notification replaces
 * it, and a new sender gets one only while no line has been counted and fewer than kBurst opened
 * within the period.
 */
#include "framework/NotificationThrottle.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// A clock set back counts as the period over, rather than holding the count for as long
// as it was set back.
bool PeriodOver(const QDateTime& since, const QDateTime& now) {
    const qint64 elapsed = since.msecsTo(now);
    return elapsed < 0 || elapsed >= NotificationThrottle::kPeriodMs;
}

}  // namespace

const QString NotificationThrottle::kSummaryKey = u"lines from several people"_s;

NotificationThrottle::NotificationThrottle(std::unique_ptr<NotificationHost> desktop,
                                           const Clock& clock)
    : desktop_(std::move(desktop)), clock_(clock) {
    // Forwards the desktop's activation; onActivated is read at each call, so it can be set after
    // construction.
    desktop_->onActivated = [this] {
        if (onActivated) {
            onActivated();
        }
    };
}

void NotificationThrottle::Notify(const QString& key, const QString& summary, const QString& body) {
    const QDateTime now = clock_.Now();
    if (lastLine_.isValid() && PeriodOver(lastLine_, now)) {
        StartOver();
    }
    lastLine_ = now;
    if (ownNotification_.contains(key)) {
        desktop_->Notify(key, summary, body);
        return;
    }
    while (!opened_.empty() && PeriodOver(opened_.front(), now)) {
        opened_.pop_front();
    }
    // Once one line is counted, every later new sender is counted too until StartOver, even after
    // the old openings expire.
    if (countedLines_ == 0 && opened_.size() < kBurst) {
        opened_.push_back(now);
        ownNotification_.insert(key);
        desktop_->Notify(key, summary, body);
        return;
    }
    ++countedLines_;
    countedPeople_.insert(key);
    desktop_->Notify(kSummaryKey,
                     u"另有 %1 人发来 %2 条消息"_s.arg(countedPeople_.size()).arg(countedLines_),
                     u"消息太多，不再逐条提醒，请打开窗口查看。"_s);
}

void NotificationThrottle::StartOver() {
    lastLine_ = {};
    opened_.clear();
    ownNotification_.clear();
    countedLines_ = 0;
    countedPeople_.clear();
}

}  // namespace lanchat
