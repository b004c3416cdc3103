#pragma once

// A second start of the program asks the running one to bring its window back, so that the
// menu entry or a key bound to "lanchat" works where the Win+C grab cannot. The channel is a
// local socket in the user's private runtime folder, beside the one-instance lock.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace lanchat {

class ShowRequests : public QObject {
    Q_OBJECT

  public:
    // The running instance: listens at the path. Whatever lies there was left by an instance
    // that is gone (the caller holds the lock), so it is replaced, never connected to.
    explicit ShowRequests(const QString& path, QObject* parent = nullptr);

    bool IsListening() const { return server_.isListening(); }

    // A second start: asks the instance listening at the path; false when none answered
    // within a short wait.
    static bool AskToShow(const QString& path);

  signals:
    void showRequested();

  private:
    QLocalServer server_;
};

}  // namespace lanchat
