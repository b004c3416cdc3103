#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <optional>

#include "support/FileBytes.h"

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

// A file that holds nothing usable: its bytes, or none for a folder in its place. No one can
// read a folder as a file, while the tests run as root, whom no mode bits keep out.
struct UnusableFile {
    const char* what;
    std::optional<QByteArray> content;
};

// Puts the file at the path, in place of whatever was there.
inline bool Place(const UnusableFile& file, const QString& path) {
    if (!QDir(path).removeRecursively() || (QFile::exists(path) && !QFile::remove(path))) {
        return false;
    }
    if (!file.content) {
        return QDir().mkdir(path);
    }
    return WriteFileBytes(path, *file.content);
}

}  // namespace lanchat::testing
