/*
 * Lets a second start of the program ask the running instance to show its window again, over a
 * local socket. The constructor listens at the path, open to this user only. Each connection that
 * delivers the five-byte request emits showRequested and is then closed by the server. AskToShow
 * connects, writes the request and waits for that close.
 */
#include "app/ShowRequests.h"

#include <QLocalSocket>

namespace lanchat {

namespace {

constexpr QByteArrayView kRequest = "show\n";
constexpr int kWaitMs = 1000;

}  // namespace

ShowRequests::ShowRequests(const QString& path, QObject* parent) : QObject(parent) {
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // With fewer bytes than the request, the handler waits; readyRead fires again when
                // the rest arrives.
                if (socket->bytesAvailable() < kRequest.size()) {
                    return;
                }
                // Any other five bytes emit nothing, but the socket is closed either way, which
                // leads to deleteLater.
                if (socket->read(kRequest.size()) == kRequest) {
                    emit showRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    server_.listen(path);
}

bool ShowRequests::AskToShow(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMs)) {
        return false;
    }
    socket.write(kRequest.data(), kRequest.size());
    const bool sent = socket.waitForBytesWritten(kWaitMs);
    // The instance closes its end once it has the request.
    socket.waitForDisconnected(kWaitMs);
    // Only the write decides the answer; a server that never closes just costs up to one more
    // second.
    return sent;
}

}  // namespace lanchat
