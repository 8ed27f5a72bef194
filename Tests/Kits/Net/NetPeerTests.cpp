/*
 * Drives real NetPeer objects over loopback TCP in one thread, and in the last tests plain sockets
 * that send hand-made frames. The fixture starts a server and a client, and Pump collects what
 * each one receives into got until a condition holds. Network traffic passes through the kernel in
 * real time, while the kit's clock moves only when a test advances it. Since got accumulates over
 * calls, tests clear it before they look for new packets by position.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/NetPeer.h"
#include "Tests/Kits/Net/NetTestSupport.h"

using namespace NetKit;

namespace
{
// Lets unique_ptr release peers through NetPeer::Destroy, the counterpart of NetPeer::Create.
struct PeerDeleter
{
    void operator()(NetPeer* peer) const { NetPeer::Destroy(peer); }
};
using PeerPtr = std::unique_ptr<NetPeer, PeerDeleter>;

SystemAddress Loopback(uint16_t port)
{
    return SystemAddress::FromOctets(127, 0, 0, 1, port);
}

class NetPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server accepts up to 8 incoming connections; the client has 4 slots and accepts
        // none.
        server.reset(StartLoopbackPeer(8, 8));
        client.reset(StartLoopbackPeer(4, 0));
        // StartLoopbackPeer returns null when startup fails, and the tests use both pointers
        // unchecked.
        ASSERT_TRUE(server && client);
    }

    /// Connects the client and waits for both sides' notices.
    void ConnectClient()
    {
        ASSERT_TRUE(client->Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0));
        ASSERT_TRUE(Pump([&] { return HasId(got[0], kIdNewIncomingConnection) && HasId(got[1], kIdConnectionRequestAccepted); }));
        // Takes the sender of the server's first collected packet, so got must be empty before
        // ConnectClient is called again; otherwise this may be an older packet's address.
        clientAddress = got[0][0].from;
    }

    bool Pump(const std::function<bool()>& done)
    {
        // The order of the peers here decides the lists: server in got[0], client in got[1].
        return PumpUntil({server.get(), client.get()}, got, done);
    }

    // Declared before the peers on purpose. Members are destroyed in reverse order, so the peers
    // go away while this clock is still installed.
    ManualNetClock clock;
    PeerPtr server;
    PeerPtr client;
    std::vector<std::vector<ReceivedPacket>> got;  // [0] server, [1] client
    SystemAddress clientAddress;
};

/// A plain TCP socket connected to the port, blocking.
int RawConnect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect closes the socket and returns -1, which the callers check before sending.
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

void RawSend(int fd, const std::vector<uint8_t>& bytes)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test program. The assertion leaves only this helper, not the calling
    // test.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

std::vector<uint8_t> Hello(uint64_t id)
{
    // The frame begins with its length in four bytes, highest first: 9 counts the kind byte 1 and
    // the eight id bytes. Hello(42) is therefore 0 0 0 9 1, seven zeros and 42.
    std::vector<uint8_t> frame = {0, 0, 0, 9, 1};
    for (int i = 0; i < 8; ++i)
        frame.push_back(uint8_t(id >> (56 - 8 * i)));
    return frame;
}
}  // namespace

TEST_F(NetPeerTest, ConnectsAndCarriesPacketsBothWays)
{
    ConnectClient();
    EXPECT_TRUE(client->IsConnected(Loopback(server->GetOwnPort())));
    EXPECT_EQ(client->NumberOfConnections(), 1u);
    EXPECT_EQ(server->NumberOfConnections(), 1u);
    EXPECT_EQ(got[1][0].from, Loopback(server->GetOwnPort()));

    BitStream hello;
    hello.WriteUInt8(99);
    // 123456 is 0x0001E240, which gives the bytes 0, 1, 0xE2, 0x40 expected below after the id 99.
    hello.WriteUInt32(123456);
    // One mebibyte, sent right behind the small packet, to show that large contents arrive whole
    // and in order.
    std::vector<uint8_t> large(1 << 20, 0x5A);
    large[0] = 100;
    ASSERT_TRUE(client->Send(hello, kHighPriority, kReliableOrdered, 0, Loopback(server->GetOwnPort()), false));
    ASSERT_TRUE(client->Send(large.data(), large.size(), kHighPriority, kReliableOrdered, 0,
                             Loopback(server->GetOwnPort()), false));
    ASSERT_TRUE(server->Send(hello, kHighPriority, kReliableOrdered, 0, clientAddress, false));
    // Nothing has been collected since the sends, so this drops only the connection notices and
    // the first new packet lands at index 0.
    got = {};
    ASSERT_TRUE(Pump([&] { return got[0].size() >= 2 && got[1].size() >= 1; }));
    EXPECT_EQ(got[0][0].bytes, (std::vector<uint8_t>{99, 0, 1, 0xE2, 0x40}));
    EXPECT_EQ(got[0][1].bytes, large);
    EXPECT_EQ(got[0][0].from, clientAddress);
    EXPECT_EQ(got[1][0].bytes, (std::vector<uint8_t>{99, 0, 1, 0xE2, 0x40}));

    // Nobody at that address: nothing is queued.
    EXPECT_FALSE(client->Send(hello, kHighPriority, kReliableOrdered, 0, Loopback(1), false));
}

TEST_F(NetPeerTest, NothingListeningFailsAfterTwelveAttemptsHalfASecondApart)
{
    // A port the kernel just gave out and took back: nothing listens there.
    PeerPtr gone(StartLoopbackPeer(1, 1));
    const uint16_t port = gone->GetOwnPort();
    // The port must be free again before the client tries it.
    gone.reset();
    ASSERT_TRUE(client->Connect("127.0.0.1", port, nullptr, 0, 12, 500));
    std::vector<ReceivedPacket> packets;
    // The first attempt comes at 0 ms and each later one after another 500 ms, so the twelfth
    // comes at 5500 ms. Each of the 11 steps waits briefly in real time for the kernel to answer,
    // then checks that the client has not given up before moving the clock.
    for (int step = 0; step < 11; ++step)
    {
        for (int turn = 0; turn < 50; ++turn)
        {
            auto more = Drain(*client);
            packets.insert(packets.end(), more.begin(), more.end());
            usleep(20);
        }
        EXPECT_TRUE(packets.empty()) << "failed at attempt " << step + 1;
        // With true as second argument the check also holds for a connection still being
        // attempted; it turns false once the attempts are used up.
        EXPECT_TRUE(client->IsConnected(Loopback(port), true));
        clock.Advance(500);
    }
    // Only the client is pumped here, so its packets are in got[0] instead of got[1].
    ASSERT_TRUE(PumpUntil({client.get()}, got, [&] { return !got[0].empty(); }));
    ASSERT_EQ(got[0].size(), 1u);
    EXPECT_EQ(got[0][0].Id(), kIdConnectionAttemptFailed);
    EXPECT_EQ(got[0][0].from, Loopback(port));
    EXPECT_FALSE(client->IsConnected(Loopback(port), true));
}

TEST_F(NetPeerTest, ServerRefusalsReachTheClientAsTheirIds)
{
    struct Case
    {
        const char* name;
        uint8_t refusal;
        unsigned maxIncoming;
        const char* password;
        uint8_t expected;
    };
    // A refusal of 0 sets no forced answer, so the last two cases are decided by the slot limit
    // and the password. The client sends no password in any of them.
    const Case cases[] = {
        {"already connected", kIdAlreadyConnected, 8, nullptr, kIdAlreadyConnected},
        {"banned", kIdConnectionBanned, 8, nullptr, kIdConnectionBanned},
        {"no free slot", 0, 0, nullptr, kIdNoFreeIncomingConnections},
        {"wrong password", 0, 8, "secret", kIdInvalidPassword},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All three settings are written for every case, so none carries over from the case
        // before.
        server->SetIncomingRefusal(c.refusal);
        server->SetMaximumIncomingConnections(c.maxIncoming);
        // The length is taken only from a real string, because strlen must not be given null.
        server->SetIncomingPassword(c.password, c.password ? int(strlen(c.password)) : 0);
        got = {};
        ASSERT_TRUE(client->Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0));
        ASSERT_TRUE(Pump([&] { return !got[1].empty(); }));
        EXPECT_EQ(got[1][0].Id(), c.expected);
        // The refused attempt must be gone, since the next case connects to the same address
        // again.
        EXPECT_FALSE(client->IsConnected(Loopback(server->GetOwnPort()), true));
        EXPECT_FALSE(HasId(got[0], kIdNewIncomingConnection));
        EXPECT_EQ(server->NumberOfConnections(), 0u);
    }
    // The right password is let in.
    server->SetIncomingRefusal(0);
    // The password "secret" is still set from the last case; only the slot limit is restored here.
    server->SetMaximumIncomingConnections(8);
    got = {};
    ASSERT_TRUE(client->Connect("127.0.0.1", server->GetOwnPort(), "secret", 6));
    ASSERT_TRUE(Pump([&] { return HasId(got[1], kIdConnectionRequestAccepted); }));
}

TEST_F(NetPeerTest, ClosingWithNoticeIs19AndWithoutIs20)
{
    for (bool notify : {true, false})
    {
        SCOPED_TRACE(notify);
        got = {};
        ConnectClient();
        client->CloseConnection(Loopback(server->GetOwnPort()), notify);
        // The closing side drops the connection at once, before any pumping.
        EXPECT_FALSE(client->IsConnected(Loopback(server->GetOwnPort())));
        ASSERT_TRUE(Pump([&] { return HasId(got[0], notify ? kIdDisconnectionNotification : kIdConnectionLost); }));
        EXPECT_TRUE(got[1].size() == 1) << "the closing side hears nothing of its own close";
        EXPECT_EQ(server->NumberOfConnections(), 0u);
    }
    // Shutting the server down tells the client.
    got = {};
    ConnectClient();
    server->Shutdown(0);
    EXPECT_FALSE(server->IsActive());
    // got[0] still holds the server's notices from ConnectClient, and the client's packets are
    // added behind them. The search stays valid because those older notices have a different id.
    ASSERT_TRUE(PumpUntil({client.get()}, got, [&] { return HasId(got[0], kIdDisconnectionNotification); }));
}

TEST_F(NetPeerTest, RefusalsAndSlotsMakeStartupAndConnectFail)
{
    PeerPtr fresh(NetPeer::Create());
    SocketDescriptor descriptor{0, "127.0.0.1"};
    EXPECT_FALSE(fresh->Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0)) << "not started";
    // The first flag makes Startup fail and the second makes Connect fail, as the following checks
    // show one at a time.
    fresh->SetRefusals(true, false);
    EXPECT_FALSE(fresh->Startup(1, 0, &descriptor, 1));
    EXPECT_FALSE(fresh->IsActive());
    fresh->SetRefusals(false, true);
    ASSERT_TRUE(fresh->Startup(1, 0, &descriptor, 1));
    EXPECT_FALSE(fresh->Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0));
    fresh->SetRefusals(false, false);

    // One slot: the second address finds none; the first again is no new connection.
    ASSERT_TRUE(fresh->Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0));
    // Repeating a connect to the same address succeeds without using another slot; the server's
    // count of 1 below confirms it.
    EXPECT_TRUE(fresh->Connect("127.0.0.1", server->GetOwnPort(), nullptr, 0));
    EXPECT_FALSE(fresh->Connect("127.0.0.1", client->GetOwnPort(), nullptr, 0));
    EXPECT_FALSE(fresh->Connect("", 5, nullptr, 0)) << "no host";
    EXPECT_FALSE(fresh->Connect("127.0.0.1", 0, nullptr, 0)) << "port 0";
    ASSERT_TRUE(PumpUntil({server.get(), fresh.get()}, got, [&] { return HasId(got[1], kIdConnectionRequestAccepted); }));
    EXPECT_EQ(server->NumberOfConnections(), 1u);
    EXPECT_EQ(fresh->GetMaximumNumberOfPeers(), 1u);
}

TEST_F(NetPeerTest, RawClientSpeaksTheFraming)
{
    const int fd = RawConnect(server->GetOwnPort());
    ASSERT_GE(fd, 0);
    RawSend(fd, Hello(42));
    ASSERT_TRUE(Pump([&] { return HasId(got[0], kIdNewIncomingConnection); }));
    // The reply: a two-byte frame, kind 2, outcome 14.
    uint8_t reply[6] = {};
    // The read blocks until six bytes are there and nobody pumps the server meanwhile, so the
    // notice is awaited first.
    ASSERT_EQ(recv(fd, reply, sizeof reply, MSG_WAITALL), 6);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 6), (std::vector<uint8_t>{0, 0, 0, 2, 2, 14}));
    // Two data frames in one write.
    RawSend(fd, {0, 0, 0, 3, 0, 77, 1, 0, 0, 0, 2, 0, 78});
    // Three packets: the connection notice and the two data frames. The lengths 3 and 2 include
    // the kind byte 0, which is removed, leaving 77 1 and 78.
    ASSERT_TRUE(Pump([&] { return got[0].size() >= 3; }));
    EXPECT_EQ(got[0][1].bytes, (std::vector<uint8_t>{77, 1}));
    EXPECT_EQ(got[0][2].bytes, (std::vector<uint8_t>{78}));
    // Closing without a notice frame must show up at the server as a lost connection.
    close(fd);
    ASSERT_TRUE(Pump([&] { return HasId(got[0], kIdConnectionLost); }));
}

TEST_F(NetPeerTest, MalformedFramesDropTheirConnectionWithALoggedError)
{
    struct Case
    {
        const char* name;
        bool helloFirst;
        std::vector<uint8_t> bytes;
        uint8_t expectedNotice;  // 0: the connection never counted
    };
    // The first four bytes of each case are the length. 0x7FFFFFFF announces over two billion
    // bytes, a length of 1 leaves room for the kind byte only, and the short hello carries two id
    // bytes instead of eight.
    const Case cases[] = {
        {"oversized frame", true, {0x7F, 0xFF, 0xFF, 0xFF, 0}, kIdConnectionLost},
        {"empty frame", true, {0, 0, 0, 0}, kIdConnectionLost},
        {"data without payload", true, {0, 0, 0, 1, 0}, kIdConnectionLost},
        {"unknown kind", true, {0, 0, 0, 2, 9, 1}, kIdConnectionLost},
        {"data before hello", false, {0, 0, 0, 2, 0, 5}, 0},
        {"short hello", false, {0, 0, 0, 3, 1, 1, 2}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture per case starts with no lines, so a line found below belongs to this case.
        NetLogCapture log;
        got = {};
        const int fd = RawConnect(server->GetOwnPort());
        ASSERT_GE(fd, 0);
        if (c.helloFirst)
        {
            RawSend(fd, Hello(7));
            ASSERT_TRUE(Pump([&] { return HasId(got[0], kIdNewIncomingConnection); }));
        }
        RawSend(fd, c.bytes);
        // A connection that sent a hello ends with a notice to wait for. Without one the server
        // reports no packet, so the logged error is the only sign that the bytes were handled.
        if (c.expectedNotice)
            ASSERT_TRUE(Pump([&] { return HasId(got[0], c.expectedNotice); }));
        else
            ASSERT_TRUE(Pump([&] { return !NetLogCapture::Lines().empty(); }));
        EXPECT_FALSE(NetLogCapture::Lines().empty());
        EXPECT_EQ(server->NumberOfConnections(), 0u);
        close(fd);
    }
    // The server still serves.
    got = {};
    ConnectClient();
}
