// Any byte sequence is a possible datagram: reading must end with true or false, inside
// the buffer, and a packet it accepts must survive being written and read again.

#include <QRandomGenerator>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chat/ChatMessage.h"
#include "chat/ChatUser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lanchat::TChatMessage message;
    if (!message.ReadPacket(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
        return 0;
    }
    static const lanchat::SystemClock clock;
    QRandomGenerator random(1);
    lanchat::TChatUser sender(lanchat::MachineNames{}, random, clock);
    sender.Nickname = message.Nickname;
    sender.MachineId = message.MachineId;
    sender.Comment = message.Comment;
    sender.IconIndex = message.IconIndex;
    lanchat::TChatMessage again;
    const QByteArray rebuilt =
        sender.BuildPacket(message.Target, message.Kind, message.FaceIndex, message.Text);
    if (!again.ReadPacket(rebuilt) || again.Text != message.Text ||
        again.Nickname != message.Nickname || again.Target != message.Target ||
        again.IconIndex != message.IconIndex || again.FaceIndex != message.FaceIndex ||
        again.Kind != message.Kind) {
        std::abort();
    }
    return 0;
}
