/*
 * Runs the master-server client against a fake server in one thread, with the test driving each
 * step. SetUp starts the server, creates the client and points its hooks at two free functions,
 * which reach the test through static lists in the fixture. Pump then turns server, client and
 * network layer in a fixed order until a condition holds, and the query and registration helpers
 * are built on it. A network layer exists only after UseLayer, and it must be detached from the
 * client before it is destroyed, as TearDown does.
 */
#include "Tests/Runtime/Network/MasterServerTestSupport.h"

#include <unistd.h>

#include <ostream>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

std::ostream& operator<<(std::ostream& out, const ScriptMessage& message)
{
    return out << message.name << " " << message.code;
}

NetKit::InterfaceAddress Interface(const char* name, const char* dotted, bool up)
{
    NetKit::InterfaceAddress entry;
    entry.name = name;
    entry.isUp = up;
    NetKit::SystemAddress parsed;
    // A null address stops at the first operand, so it is never parsed and the entry counts as
    // having no IPv4 address.
    entry.hasIPv4 = dotted && parsed.SetFromText(dotted, 0);
    entry.ipv4 = entry.hasIPv4 ? parsed.binaryAddress : 0;
    return entry;
}

namespace
{
void RecordMessage(const MessageIdentifier& message, int code)
{
    MasterServerTest::Messages().push_back({message.name, code});
}

// Fills the list even when it reports failure, so a test can tell the return value from an empty
// list.
bool ListTestInterfaces(std::vector<NetKit::InterfaceAddress>& out)
{
    out = MasterServerTest::Interfaces();
    return !MasterServerTest::InterfacesFail();
}
}  // namespace

TestNetworkLayer::TestNetworkLayer()
{
    peer = NetKit::NetPeer::Create();
    // Port 0 lets the system choose a free port, so layers do not collide.
    NetKit::SocketDescriptor descriptor{0, "127.0.0.1"};
    EXPECT_TRUE(peer->Startup(8, 0, &descriptor, 1));
    peer->SetMaximumIncomingConnections(8);
}

TestNetworkLayer::~TestNetworkLayer()
{
    NetKit::NetPeer::Destroy(peer);
}

void TestNetworkLayer::Pump(MasterServerInterface& client)
{
    while (NetKit::NetPacket* packet = peer->Receive())
    {
        if (packet->data[0] != NetKit::kIdNewIncomingConnection)
            client.ProcessPacket(*packet);
        // The packet belongs to the peer and goes back to it only after the client has read it.
        peer->DeallocatePacket(packet);
    }
}

std::vector<ScriptMessage>& MasterServerTest::Messages()
{
    static std::vector<ScriptMessage> messages;
    return messages;
}

std::vector<NetKit::InterfaceAddress>& MasterServerTest::Interfaces()
{
    static std::vector<NetKit::InterfaceAddress> interfaces;
    return interfaces;
}

bool& MasterServerTest::InterfacesFail()
{
    static bool fail = false;
    return fail;
}

void MasterServerTest::SetUp()
{
    Messages().clear();
    InterfacesFail() = false;
    Interfaces() = {Interface("lo", "127.0.0.1"), Interface("eth0", "192.168.1.20")};
    log = std::make_unique<LogCapture>();
    server = std::make_unique<FakeMasterServer>();
    ASSERT_TRUE(server->IsRunning());
    client = NewObject<MasterServerInterface>(kMemNetwork);
    ASSERT_NE(client, nullptr);
    MasterServerHooks hooks;
    hooks.listInterfaces = &ListTestInterfaces;
    hooks.sendScriptMessage = &RecordMessage;
    client->SetHooks(hooks);
    client->SetMasterServerHost("127.0.0.1");
    client->SetMasterServerPort(server->GetPort());
}

void MasterServerTest::TearDown()
{
    // The layer is detached before the client and the layer go, and the log capture goes last, so
    // messages from the teardown are still caught.
    SetMasterServerNetworkLayer(nullptr);
    DestroySingleObject(client);
    client = nullptr;
    layer.reset();
    secondServer.reset();
    server.reset();
    log.reset();
}

// Later calls return the same layer with its changed fields; only the first one creates it.
TestNetworkLayer& MasterServerTest::UseLayer()
{
    if (!layer)
        layer = std::make_unique<TestNetworkLayer>();
    SetMasterServerNetworkLayer(layer.get());
    return *layer;
}

bool MasterServerTest::Pump(const std::function<bool()>& done)
{
    // At most 20000 turns with 50 microseconds of sleep each, so a condition that never holds
    // gives up after a second or somewhat more. The condition is first tested after one full turn.
    for (int turn = 0; turn < 20000; ++turn)
    {
        server->Pump();
        if (secondServer)
            secondServer->Pump();
        client->NetworkUpdate();
        if (layer)
            layer->Pump(*client);
        if (done())
            return true;
        usleep(50);
    }
    return false;
}

void MasterServerTest::Settle()
{
    int turns = 0;
    // The condition counts its own calls, one per turn, and so ends the loop at turn 200.
    Pump([&] { return ++turns >= 200; });
}

NetKit::SystemAddress MasterServerTest::QueryClient()
{
    return server->GetQuerySenders().empty() ? NetKit::SystemAddress() : server->GetQuerySenders()[0];
}

void MasterServerTest::QueryUntilAnswered(const std::string& gameType)
{
    // Only messages from this index on count, so an earlier host list cannot satisfy the wait.
    const size_t before = Messages().size();
    client->QueryHostList(gameType);
    ASSERT_TRUE(Pump([&] {
        for (size_t i = before; i < Messages().size(); ++i)
            if (Messages()[i] == ScriptMessage{"OnMasterServerEvent", 4})
                return true;
        return false;
    }));
}

void MasterServerTest::RegisterUntilStored(const std::string& gameType, const std::string& gameName,
                                           const std::string& comment)
{
    const size_t before = server->GetUpdates().size();
    client->RegisterHost(gameType, gameName, comment);
    // Waits for both ends: the row stored by the server and the client's own state.
    ASSERT_TRUE(Pump([&] { return server->GetUpdates().size() > before && client->IsRegistered(); }));
}

int MasterServerTest::Logged(const std::string& line, LogType type)
{
    int count = 0;
    for (const LogCapture::Entry& entry : log->Entries())
        if (entry.message == line && entry.type == type)
            ++count;
    return count;
}

int MasterServerTest::Logged(const std::string& line)
{
    int count = 0;
    for (const LogCapture::Entry& entry : log->Entries())
        if (entry.message == line)
            ++count;
    return count;
}
