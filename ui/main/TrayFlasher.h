#pragma once

// Flashes the notification icon between "sti1" and "sti2" while a line for the local user
// waits unseen, and leaves "sti1" once the program is active again.

#include <QIcon>
#include <QObject>
#include <QTimer>
#include <functional>

namespace lanchat {

class TrayFlasher : public QObject {
    Q_OBJECT

  public:
    static constexpr int kFlashIntervalMs = 500;

    // setTrayIcon shows the icon if needed and replaces its picture.
    TrayFlasher(QIcon sti1, QIcon sti2, std::function<void(const QIcon&)> setTrayIcon,
                QObject* parent = nullptr);

    // A line for the local user arrived: flash unless the program is active or already flashing.
    void AlertIfInactive(bool applicationActive);

    void tmrSysTrayTimer();
    void AppEventsActivate();

    bool Flashing() const { return tmrSysTray_.isActive(); }
    // 0 before any change, 1 for "sti1", 2 for "sti2".
    int CurrentPicture() const { return current_; }

  private:
    void Show(int picture);

    QIcon sti1_;
    QIcon sti2_;
    std::function<void(const QIcon&)> setTrayIcon_;
    QTimer tmrSysTray_;
    int current_ = 0;
};

}  // namespace lanchat
