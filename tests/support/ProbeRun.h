#pragma once

#include <unistd.h>

#include <QProcess>
#include <QStringList>

namespace lanchat::testing {

// What a probe program of the tests printed, and how it ended.
struct ProbeRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs command (the probe and its arguments) as a user that file permissions apply to: nobody
// when the tests run as root. Given a shell script, runs it instead as root of a user and
// mount namespace of its own, the script running the probe as "$@".
inline ProbeRun RunProbe(QStringList command, const QString& script = {}) {
    if (!script.isEmpty()) {
        command = QStringList{QStringLiteral("unshare"), QStringLiteral("-r"), QStringLiteral("-m"),
                              QStringLiteral("sh"),      QStringLiteral("-c"), script,
                              QStringLiteral("sh")} +
                  command;
    } else if (::geteuid() == 0) {
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")} +
                  command;
    }
    QProcess probe;
    probe.start(command.takeFirst(), command);
    ProbeRun run;
    run.finished = probe.waitForFinished(60'000);
    run.exitCode = probe.exitCode();
    run.output = QString::fromUtf8(probe.readAllStandardOutput());
    run.errors = QString::fromUtf8(probe.readAllStandardError());
    return run;
}

}  // namespace lanchat::testing
