#pragma once

// Several trust probes (tests/trust/TrustProbe.cpp) started together: each is given the same
// start time a moment ahead, so that they act at once however long each took to start.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QStringList>
#include <memory>
#include <vector>

namespace lanchat::trust {

// What each probe printed, trimmed; arguments are the probe's, START stands for the start.
inline QStringList RunProbesAtOnce(int programs, QStringList arguments) {
    const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 500);
    arguments.replaceInStrings(QStringLiteral("START"), start);
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < programs; ++i) {
        probes.push_back(std::make_unique<QProcess>());
        probes.back()->start(QStringLiteral(TRUST_PROBE), arguments);
    }
    QStringList printed;
    for (const auto& probe : probes) {
        EXPECT_TRUE(probe->waitForFinished(60'000));
        EXPECT_EQ(probe->exitCode(), 0) << probe->readAllStandardError().toStdString();
        printed.append(QString::fromUtf8(probe->readAllStandardOutput()).trimmed());
    }
    return printed;
}

}  // namespace lanchat::trust
