// The whole receive path under hostile datagrams: decoding, admitting the sender,
// formatting with emotes and names, and handing lines to the panes. The first byte picks
// one of a few senders, so the participant table must never grow past them.

#include <QRandomGenerator>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chat/ChatRoom.h"
#include "conversation/ChatLineFormatter.h"
#include "support/NullChatParts.h"

using namespace lanchat;

namespace {

class CheckingWindow final : public testing::NullWindow {
  public:
    void AddChatLine(Pane, qint32, const QByteArray& line) override {
        if (!line.contains('\r')) {
            std::abort();  // every pane line has a head and a body
        }
    }
};

struct Room {
    SystemClock clock;
    QRandomGenerator random{3};
    TChatUser localUser{MachineNames{}, random, clock};
    PeerTable peers;
    EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    ChatLineFormatter formatter{peers, localUser, solo, targeted, clock};
    testing::NullEndpoint endpoint;
    CheckingWindow window;
    ChatRoom room{localUser, peers, endpoint, formatter, clock};
    Room() {
        localUser.Address = "10.0.0.1";
        room.SetWindow(&window);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Room* room = new Room;  // kept across inputs, as a running program keeps its room
    static const QByteArray senders[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "255.255.255.255"};
    if (size == 0) {
        return 0;
    }
    room->room.UDPChatUDPRead(
        QByteArrayView(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)),
        senders[data[0] % 4]);
    if (room->peers.Count() > 5) {
        std::abort();
    }
    return 0;
}
