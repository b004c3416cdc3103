#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "chat/LocalAddresses.h"
#include "chat/UdpEndpoint.h"
#include "support/WaitUntil.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// Away from the chat's own port, so a real instance on this machine is not disturbed.
constexpr quint16 kTestPort = 46299;

// One delivered datagram and the text of the address it came from.
struct Received {
    QByteArray data;
    QByteArray source;
};

class UdpEndpointTest : public ::testing::Test {
  protected:
    // The receiver and binding are set before any test activates the endpoint, whether through
    // Activate or through Send.
    UdpEndpointTest() : endpoint_(kTestPort) {
        endpoint_.SetReceiver([this](QByteArrayView data, const QByteArray& source) {
            received_.push_back({data.toByteArray(), source});
        });
        endpoint_.SetBinding("127.0.0.1");
    }

    // A plain socket elsewhere on loopback, as another machine would be. It is tied to the
    // loopback device, so even its broadcasts stay on this machine.
    class Sender {
      public:
        explicit Sender(const char* fromAddress) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
            const int on = 1;
            setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, fromAddress, &from.sin_addr);
            bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
        }
        ~Sender() { ::close(fd_); }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;

        // Asserts that the whole datagram left in one sendto call.
        void Send(const QByteArray& datagram, const char* toAddress = "127.0.0.1") const {
            ASSERT_TRUE(bound_);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(kTestPort);
            inet_pton(AF_INET, toAddress, &to.sin_addr);
            ASSERT_EQ(::sendto(fd_, datagram.constData(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      datagram.size());
        }

      private:
        int fd_;
        bool bound_ = false;
    };

    // A fresh socket is used for each datagram; the tests check only its source address.
    static void SendFrom(const char* fromAddress, const QByteArray& datagram) {
        Sender(fromAddress).Send(datagram);
    }

    // The received datagrams, one word each.
    QByteArray ReceivedWords() const {
        // Joined with spaces so the order can be compared as one string that reads well in a
        // failure message.
        QByteArrayList words;
        for (const Received& one : received_) {
            words.append(one.data);
        }
        return words.join(' ');
    }

    UdpEndpoint endpoint_;
    std::vector<Received> received_;
};

TEST_F(UdpEndpointTest, DeliversWholeDatagramsInOrderAndDropsOversizedOnes) {
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    // 2048 bytes arrive whole, 2049 bytes are dropped, and an empty datagram is delivered as empty
    // data, so 3 of the 4 arrive.
    SendFrom("127.0.0.5", QByteArray(2048, 'a'));
    SendFrom("127.0.0.5", QByteArray(2049, 'b'));
    SendFrom("127.0.0.5", QByteArray());
    SendFrom("127.0.0.5", "last");
    ASSERT_TRUE(testing::WaitUntil([&] { return received_.size() >= 3; }));
    // Events keep running a little longer, so a late delivery of the oversized datagram would
    // still be counted.
    testing::RunEventsFor(50);
    ASSERT_EQ(received_.size(), 3u);
    EXPECT_EQ(received_[0].data, QByteArray(2048, 'a'));
    EXPECT_EQ(received_[0].source, "127.0.0.5");
    EXPECT_TRUE(received_[1].data.isEmpty());
    EXPECT_EQ(received_[2].data, "last");
}

TEST_F(UdpEndpointTest, SendsFromTheBoundAddressAndPort) {
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    ASSERT_EQ(endpoint_.Send("to myself", "127.0.0.1"), std::nullopt);
    ASSERT_TRUE(testing::WaitUntil([&] { return !received_.empty(); }));
    EXPECT_EQ(received_[0].data, "to myself");
    EXPECT_EQ(received_[0].source, "127.0.0.1");
}

TEST_F(UdpEndpointTest, AHeldAddressAndPortCannotBeBound) {
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    UdpEndpoint second(kTestPort);
    second.SetBinding("127.0.0.1");
    EXPECT_EQ(second.Activate(), u"Could not bind socket. Address and port are already in use."_s);
    EXPECT_FALSE(second.IsActive());
}

TEST_F(UdpEndpointTest, ErrorsCarryTheirTexts) {
    UdpEndpoint foreign(kTestPort);
    foreign.SetBinding("192.0.2.1");  // documentation range: never a local address
    const std::optional<QString> error = foreign.Activate();
    ASSERT_TRUE(error.has_value());
    // The text starts with the errno on a header line ended by CR LF; more text follows.
    EXPECT_TRUE(error->startsWith(u"Socket Error # %1\r\n"_s.arg(EADDRNOTAVAIL)))
        << error->toStdString();

    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    // 70000 bytes is more than a UDP payload can hold; Send returns the size message.
    EXPECT_EQ(endpoint_.Send(QByteArray(70000, 'x'), "127.0.0.1"), u"Package Size Too Big."_s);
}

TEST_F(UdpEndpointTest, SendingWhileInactiveActivatesFirst) {
    ASSERT_FALSE(endpoint_.IsActive());
    // Sending on an inactive endpoint activates it first, so the datagram comes back to the newly
    // bound port.
    ASSERT_EQ(endpoint_.Send("wake up", "127.0.0.1"), std::nullopt);
    EXPECT_TRUE(endpoint_.IsActive());
    EXPECT_TRUE(testing::WaitUntil([&] { return !received_.empty(); }));
}

TEST_F(UdpEndpointTest, AHandlerThatFailsOrClosesTheEndpointIsSurvived) {
    int calls = 0;
    endpoint_.SetReceiver([&](QByteArrayView data, const QByteArray&) {
        ++calls;
        if (data == "throw") {
            throw std::runtime_error("handler failed");
        }
        if (data == "close") {
            endpoint_.Deactivate();
        }
    });
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    SendFrom("127.0.0.5", "throw");
    SendFrom("127.0.0.5", "next");
    // A receiver that throws does not stop later deliveries: "next" still arrives.
    ASSERT_TRUE(testing::WaitUntil([&] { return calls == 2; }));
    SendFrom("127.0.0.5", "close");
    SendFrom("127.0.0.5", "never");
    // "close" deactivates the endpoint from inside its own handler, so "never" must not be
    // delivered.
    ASSERT_TRUE(testing::WaitUntil([&] { return calls == 3; }));
    testing::RunEventsFor(50);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(endpoint_.IsActive());
    EXPECT_EQ(endpoint_.Activate(), std::nullopt);  // the port was given back
}

// Nothing runs the event loop while the datagrams arrive, as when the user-interface thread
// is busy: the endpoint then finds both queues full at once.
TEST_F(UdpEndpointTest, DeliversUnicastAndBroadcastInTheOrderTheyArrived) {
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    // The kernel starts stamping arrivals a moment after the first socket asks for it.
    testing::RunEventsFor(200);
    // The datagrams go out with no event loop running in between, so both the unicast and
    // broadcast queues hold data before the endpoint reads.
    const Sender other("127.0.0.5");
    QByteArrayList sent;
    for (int i = 0; i < 40; ++i) {
        sent.append(QByteArray::number(i));
        // Even numbers go by broadcast and odd ones by unicast, so reading one queue before the
        // other would break the order.
        other.Send(sent.back(), i % 2 == 0 ? "255.255.255.255" : "127.0.0.1");
    }
    ASSERT_TRUE(testing::WaitUntil([&] { return received_.size() >= 40; }));
    EXPECT_EQ(ReceivedWords().toStdString(), sent.join(' ').toStdString());
}

// A second of a busy room must wait in the socket while the thread cannot read: only root
// may ask the kernel for more than net.core.rmem_max.
TEST_F(UdpEndpointTest, ABusyThreadLosesNothingOfABusyRoom) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a receive buffer this large is granted to root only";
    }
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    const Sender other("127.0.0.5");
    // 3000 datagrams of 1000 bytes each, about 3 MB, are sent with no events running and must all
    // wait in the socket's receive buffer.
    constexpr int kDatagrams = 3000;
    for (int i = 0; i < kDatagrams; ++i) {
        other.Send(QByteArray::number(i).leftJustified(1000, '.'));
    }
    ASSERT_TRUE(testing::WaitUntil([&] { return received_.size() >= kDatagrams; }))
        << received_.size() << " of " << kDatagrams;
    // The final datagram's content, padded with dots to 1000 bytes, shows the last one sent
    // arrived last.
    EXPECT_EQ(received_.back().data, QByteArray::number(kDatagrams - 1).leftJustified(1000, '.'));
}

TEST(LocalAddresses, ListsEveryIpv4AddressOnce) {
    const QList<QByteArray> addresses = LocalAddresses();
    EXPECT_TRUE(addresses.contains("127.0.0.1"));
    // Each address must appear exactly once and parse as dotted IPv4.
    for (const QByteArray& address : addresses) {
        EXPECT_EQ(addresses.count(address), 1) << address.constData();
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.constData(), &parsed), 1) << address.constData();
    }
}

}  // namespace
}  // namespace lanchat
