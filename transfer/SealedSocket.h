#pragma once

// A sealed transfer connection seen as a device of frame bytes: what is written is sealed
// into records on the socket (held until the handshake is through, and gathered into full
// records until the event loop's turn ends or Flush), and what is read is what the other side's
// records opened to. The handshake runs on the socket's bytes as they come. A record that does
// not open, or a handshake that fails, ends it: the owner closes the socket.

#include <QIODevice>
#include <QTcpSocket>
#include <optional>

#include "transfer/SealedHandshake.h"
#include "transfer/SealedStream.h"
#include "transfer/SealedWire.h"

namespace lanchat::transfer {

class SealedSocket : public QIODevice {
    Q_OBJECT

  public:
    // The socket outlives this device.
    SealedSocket(QTcpSocket& socket, SealedHandshake handshake, QObject* parent);

    // Once the socket is connected and the signals below are: sends the initiator's opening,
    // and takes what has arrived.
    void Start();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

    // Seals what waits for a record to fill and hands everything to the system, as before a
    // close.
    void Flush();
    const SealedHandshake& Handshake() const { return handshake_; }

  signals:
    // The offer was refused before the handshake was through: by the other side, in the clear,
    // or by this one (a responder, which has sent it).
    void Refused(lanchat::transfer::Refusal why);
    // A record or handshake message did not open.
    void Broken();

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    // Moves the socket's bytes through the handshake and the records, up to kOpenedLimit of
    // opened bytes unless all is set (the socket closed, nothing more will come).
    void Pull(bool all = false);
    // Runs the handshake and opens the whole records that arrived; false once it ended.
    bool OpenArrived();
    bool FinishHandshake();
    void Send(const QByteArray& wire);

    QTcpSocket& socket_;
    SealedHandshake handshake_;
    std::optional<SealedStream> stream_;  // once the handshake is through
    RecordReader incoming_;
    QByteArray opened_;
    qsizetype openedRead_ = 0;  // of opened_, read so far
    QByteArray held_;           // written before the handshake was through
    bool broken_ = false;
    bool flushQueued_ = false;
    bool pullQueued_ = false;
};

}  // namespace lanchat::transfer
