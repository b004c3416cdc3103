/*
 * Stands in for the desktop's tray, hotkey and notification services. Each fake appends every call
 * it receives to public vectors or counters that a test reads afterwards, and public flags decide
 * whether a call reports success.
 */
#pragma once

// A notification area and hotkeys that record what the window asks of them.

#include <array>
#include <vector>

#include "framework/DesktopHosts.h"

namespace lanchat::testing {

struct FakeTray final : TrayHost {
    bool Show(const QIcon&, const QString& tip) override {
        shows.push_back(tip);
        return available;
    }
    bool Hide() override {
        ++hides;
        return true;
    }
    void SetIcon(const QIcon& icon) override { icons.push_back(icon); }
    // Only what Show returns: the tip is recorded either way, so a refused show still leaves a
    // trace in shows.
    bool available = true;
    std::vector<QString> shows;
    int hides = 0;
    std::vector<QIcon> icons;
};

struct FakeHotKeys final : HotKeyHost {
    bool Register(int id, int key, quint32 modifiers) override {
        registered.push_back({id, key, static_cast<int>(modifiers)});
        return !refuse;
    }
    bool Unregister(int id) override {
        unregistered.push_back(id);
        return !stuck;
    }
    bool refuse = false;
    bool stuck = false;
    // Each entry holds the id, key and modifiers, the modifiers narrowed to int so all three fit
    // one array.
    std::vector<std::array<int, 3>> registered;
    std::vector<int> unregistered;
};

struct FakeNotifications final : NotificationHost {
    struct Shown {
        QString key;
        QString summary;
        QString body;
        bool operator==(const Shown&) const = default;
    };
    void Notify(const QString& key, const QString& summary, const QString& body) override {
        shown.push_back({key, summary, body});
    }
    std::vector<Shown> shown;
};

}  // namespace lanchat::testing
