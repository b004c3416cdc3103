#pragma once

// What the desktop tests' stand-in services share: their place on the session bus, and the
// commands the test writes to their standard input, one per line.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "ProbeReport.h"

namespace lanchat::testing {

// Exports the object at the path and takes the name; reports "no bus" when either fails.
inline bool ServeOnSessionBus(QObject* object, const QString& path, const QString& name,
                              QDBusConnection::RegisterOptions options) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.registerObject(path, object, options) && bus.registerService(name)) {
        return true;
    }
    Report(QStringLiteral("no bus"));
    return false;
}

// Hands each command to handle, trimmed; "quit" or the end of the input quits. Keep the
// result as long as commands should be read.
inline std::unique_ptr<QSocketNotifier> TakeCommands(
    std::function<void(const QByteArray&)> handle) {
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, [handle = std::move(handle)] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        const QByteArray command = QByteArray(buffer, count > 0 ? count : 0).trimmed();
        if (count <= 0 || command == "quit") {
            QCoreApplication::quit();
        } else {
            handle(command);
        }
    });
    return input;
}

}  // namespace lanchat::testing
