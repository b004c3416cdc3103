#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>
#include <algorithm>

namespace lanchat::testing {

// While it lives, anything Qt prints fails the test: for code that must say nothing.
class QtMessagesFail {
  public:
    QtMessagesFail() : previous_(qInstallMessageHandler(&Fail)) {}
    ~QtMessagesFail() { qInstallMessageHandler(previous_); }
    QtMessagesFail(const QtMessagesFail&) = delete;
    QtMessagesFail& operator=(const QtMessagesFail&) = delete;

  private:
    static void Fail(QtMsgType, const QMessageLogContext&, const QString& message) {
        ADD_FAILURE() << "Qt printed: " << message.toStdString();
    }

    QtMessageHandler previous_;
};

// The same bytes on every run.
inline QByteArray RandomBytes(qsizetype size) {
    QRandomGenerator random(2024);
    QByteArray bytes(size, Qt::Uninitialized);
    std::generate(bytes.begin(), bytes.end(),
                  [&random] { return static_cast<char>(random.bounded(256)); });
    return bytes;
}

}  // namespace lanchat::testing
