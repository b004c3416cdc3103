/*
 * Swaps the tray picture on each timer tick while the timer runs; activating the program stops the
 * timer and settles on sti1. current_ records which picture was last handed to setTrayIcon_.
 */
#include "ui/main/TrayFlasher.h"

namespace lanchat {

TrayFlasher::TrayFlasher(QIcon sti1, QIcon sti2, std::function<void(const QIcon&)> setTrayIcon,
                         QObject* parent)
    : QObject(parent),
      sti1_(std::move(sti1)),
      sti2_(std::move(sti2)),
      setTrayIcon_(std::move(setTrayIcon)) {
    tmrSysTray_.setInterval(kFlashIntervalMs);
    connect(&tmrSysTray_, &QTimer::timeout, this, &TrayFlasher::tmrSysTrayTimer);
}

void TrayFlasher::AlertIfInactive(bool applicationActive) {
    if (!applicationActive && !tmrSysTray_.isActive()) {
        tmrSysTray_.start();
    }
}

void TrayFlasher::tmrSysTrayTimer() {
    Show(current_ == 1 ? 2 : 1);
}

void TrayFlasher::AppEventsActivate() {
    tmrSysTray_.stop();
    // An activation while sti1 is already up does not call setTrayIcon_ again.
    if (current_ != 1) {
        Show(1);
    }
}

void TrayFlasher::Show(int picture) {
    current_ = picture;
    setTrayIcon_(picture == 1 ? sti1_ : sti2_);
}

}  // namespace lanchat
