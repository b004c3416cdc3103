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

struct Received {
    QByteArray data;
    QByteArray source;
};

class UdpEndpointTest : public ::testing::Test {
  protected:
    UdpEndpointTest() : endpoint_(kTestPort) {
        endpoint_.SetReceiver([this](QByteArrayView data, const QByteArray& source) {
            received_.push_back({data.toByteArray(), source});
        });
        endpoint_.SetBinding("127.0.0.1");
    }

    // A plain socket elsewhere on loopback, as another machine would be.
    static void SendFrom(const char* fromAddress, const QByteArray& datagram) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, fromAddress, &from.sin_addr);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kTestPort);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(::sendto(fd, datagram.constData(), datagram.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  datagram.size());
        ::close(fd);
    }

    UdpEndpoint endpoint_;
    std::vector<Received> received_;
};

TEST_F(UdpEndpointTest, DeliversWholeDatagramsInOrderAndDropsOversizedOnes) {
    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    SendFrom("127.0.0.5", QByteArray(2048, 'a'));
    SendFrom("127.0.0.5", QByteArray(2049, 'b'));
    SendFrom("127.0.0.5", QByteArray());
    SendFrom("127.0.0.5", "last");
    ASSERT_TRUE(testing::WaitUntil([&] { return received_.size() >= 3; }));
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
    EXPECT_TRUE(error->startsWith(u"Socket Error # %1\r\n"_s.arg(EADDRNOTAVAIL)))
        << error->toStdString();

    ASSERT_EQ(endpoint_.Activate(), std::nullopt);
    EXPECT_EQ(endpoint_.Send(QByteArray(70000, 'x'), "127.0.0.1"), u"Package Size Too Big."_s);
}

TEST_F(UdpEndpointTest, SendingWhileInactiveActivatesFirst) {
    ASSERT_FALSE(endpoint_.IsActive());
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
    ASSERT_TRUE(testing::WaitUntil([&] { return calls == 2; }));
    SendFrom("127.0.0.5", "close");
    SendFrom("127.0.0.5", "never");
    ASSERT_TRUE(testing::WaitUntil([&] { return calls == 3; }));
    testing::RunEventsFor(50);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(endpoint_.IsActive());
    EXPECT_EQ(endpoint_.Activate(), std::nullopt);  // the port was given back
}

TEST(LocalAddresses, ListsEveryIpv4AddressOnce) {
    const QList<QByteArray> addresses = LocalAddresses();
    EXPECT_TRUE(addresses.contains("127.0.0.1"));
    for (const QByteArray& address : addresses) {
        EXPECT_EQ(addresses.count(address), 1) << address.constData();
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.constData(), &parsed), 1) << address.constData();
    }
}

}  // namespace
}  // namespace lanchat
