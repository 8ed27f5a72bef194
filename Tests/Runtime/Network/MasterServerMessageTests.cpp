// The master server's own messages (200 to 202), redirects, packets from
// elsewhere, Disconnect and the player's hooks.
#include "Kits/Net/BitStream.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Network/MasterServerMessages.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Tests/Kits/Net/NetOracle.h"
#include "Tests/Runtime/Network/MasterServerTestSupport.h"

using namespace NetKit;

namespace
{
const char kGameType[] = "Vorna Air Combat";

// The packet borrows the vector's storage without copying it, so the vector must outlive the
// packet and must not be resized while it is in use. An empty vector gives a length of zero, and
// data must then not be read.
NetPacket PacketFrom(const SystemAddress& from, std::vector<uint8_t>& bytes)
{
    NetPacket packet;
    packet.systemAddress = from;
    packet.length = uint32_t(bytes.size());
    packet.data = bytes.data();
    return packet;
}
}  // namespace

TEST_F(MasterServerTest, ReadsTheServersMessagesAsBitstringWritesThem)
{
    UseLayer();
    QueryUntilAnswered(kGameType);
    const SystemAddress to = QueryClient();

    // The identifier is above the largest signed 32-bit value, 2147483647. GetHostIdentifier
    // therefore gives 4000000000 - 4294967296 = -294967296, which the cast below turns back, while
    // the log line must show it unsigned.
    ASSERT_TRUE(server->SendRaw(to, OracleBytes({"identifier", "4000000000"})));
    ASSERT_TRUE(Pump([&] { return client->GetHostIdentifier() != -1; }));
    EXPECT_EQ(Logged("Received identifier 4000000000 from master server", LogType_Log), 1);
    EXPECT_EQ(uint32_t(client->GetHostIdentifier()), 4000000000u);
    // Only the last message is checked, because the query before it may have posted its own.
    EXPECT_EQ(Messages().back(), (ScriptMessage{"OnMasterServerEvent", 3}));

    ASSERT_TRUE(server->SendRaw(to, OracleBytes({"text", "Welcome aboard"})));
    ASSERT_TRUE(Pump([&] { return Logged("Message from master server: Welcome aboard", LogType_Log) == 1; }));

    // Redirect: the address the oracle inverts is the one taken.
    secondServer = std::make_unique<FakeMasterServer>();
    const std::string next = "127.0.0.1:" + std::to_string(secondServer->GetPort());
    ASSERT_TRUE(server->SendRaw(to, OracleBytes({"redirect", next, "10.1.2.3:50005"})));
    ASSERT_TRUE(Pump([&] { return client->GetMasterServerAddress() == secondServer->GetAddress(); }));
    EXPECT_EQ(layer->facilitator, SystemAddress::FromOctets(10, 1, 2, 3, 50005));
    // The layer is also given the address being left, not just the new ones.
    EXPECT_EQ(layer->oldMasterServer, server->GetAddress());
}

TEST_F(MasterServerTest, RedirectAsClientSendsTheQueryToTheNewServer)
{
    TestNetworkLayer& network = UseLayer();
    // With isServer false the redirect moves queries. The test for a server, below, expects it to
    // move the registered host instead.
    network.isServer = false;
    QueryUntilAnswered(kGameType);
    secondServer = std::make_unique<FakeMasterServer>();
    secondServer->AddHostRow("Elsewhere", {"10.3.3.3"}, 7, "");
    ASSERT_TRUE(server->SendRedirect(QueryClient(), secondServer->GetAddress(),
                                     SystemAddress::FromOctets(10, 0, 0, 2, 50005)));
    // No second QueryHostList call is made, so this row can arrive only if the client repeats its
    // query by itself. The size is tested first so that an empty list is never indexed.
    ASSERT_TRUE(Pump([&] { return client->GetHostList().size() == 1 && client->GetHostList()[0].gameName == "Elsewhere"; }));
    ASSERT_EQ(secondServer->GetQueries().size(), 1u);
    EXPECT_EQ(secondServer->GetQueries()[0].tableName, kGameType);
    EXPECT_EQ(Logged(FormatLogText(kMsRedirectQueries, secondServer->GetAddress().ToString().c_str()), LogType_Log), 1);
    EXPECT_EQ(Logged("Changing facilitator location to 10.0.0.2:50005", LogType_Log), 1);
    // The count is still the one from before the redirect: the old server is not asked again.
    EXPECT_EQ(server->GetQueries().size(), 1u);
}

TEST_F(MasterServerTest, RedirectAsServerMovesTheHostToTheNewServer)
{
    TestNetworkLayer& network = UseLayer();
    RegisterUntilStored(kGameType, "Harbour", "");
    ASSERT_TRUE(Pump([&] { return client->GetHostIdentifier() == 1; }));
    secondServer = std::make_unique<FakeMasterServer>();
    // The redirect has to go to the server peer's connection, which is the owner stored with the
    // row. The address is copied now, while the row is sure to exist at the old server.
    const SystemAddress serverPeerAtOld = server->GetRows()[0].owner;
    ASSERT_TRUE(server->SendRedirect(serverPeerAtOld, secondServer->GetAddress(),
                                     SystemAddress::FromOctets(10, 0, 0, 2, 50005)));
    ASSERT_TRUE(Pump([&] { return !secondServer->GetUpdates().empty(); }));
    // The old connection closed with notice; the row went to the new server.
    ASSERT_TRUE(Pump([&] {
        // Other notices may have come before the disconnection, so the whole list is searched, not
        // just its last entry.
        for (uint8_t id : server->GetNotices())
            if (id == kIdDisconnectionNotification)
                return true;
        return false;
    }));
    EXPECT_FALSE(network.peer->IsConnected(server->GetAddress()));
    EXPECT_TRUE(network.peer->IsConnected(secondServer->GetAddress()));
    // Cell 1 holds the game name given to RegisterHost, so this shows that the row's contents
    // moved and not merely the connection.
    EXPECT_EQ(secondServer->GetUpdates()[0].cells[1].stringValue, "Harbour");
    EXPECT_EQ(Logged(FormatLogText(kMsRedirectUpdates, secondServer->GetAddress().ToString().c_str()), LogType_Log), 1);
    EXPECT_EQ(network.facilitator, SystemAddress::FromOctets(10, 0, 0, 2, 50005));
}

TEST_F(MasterServerTest, RedirectsToAddressesNobodyCanReachAreRefused)
{
    UseLayer();
    QueryUntilAnswered(kGameType);
    const SystemAddress good = SystemAddress::FromOctets(10, 0, 0, 2, 50005);
    struct Case
    {
        const char* name;
        SystemAddress masterServer;
        SystemAddress facilitator;
    };
    // Each case spoils one address and keeps the other usable, so a refusal can be put down to
    // that address alone. A port of zero is enough to refuse a redirect, even with an ordinary IP
    // address.
    const Case cases[] = {
        {"any address", SystemAddress::FromOctets(0, 0, 0, 0, 4000), good},
        {"broadcast", SystemAddress::FromOctets(255, 255, 255, 255, 4000), good},
        {"port zero", SystemAddress::FromOctets(10, 0, 0, 3, 0), good},
        {"facilitator broadcast", SystemAddress::FromOctets(10, 0, 0, 3, 4000),
         SystemAddress::FromOctets(255, 255, 255, 255, 4000)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log->Clear();
        ASSERT_TRUE(server->SendRedirect(QueryClient(), c.masterServer, c.facilitator));
        // The log was cleared just before, so the first new entry ends the wait; the checks below
        // then tell whether it was the refusal.
        ASSERT_TRUE(Pump([&] { return !log->Entries().empty(); }));
        EXPECT_EQ(client->GetMasterServerAddress(), server->GetAddress());
        EXPECT_TRUE(log->Contains("Refused redirect from master server"));
    }
    // In the first three cases the facilitator address was good, yet it was not taken either. A
    // redirect is accepted or refused as a whole, and both addresses must be checked before one is
    // stored.
    EXPECT_TRUE(layer->facilitator.IsUnset());
}

TEST_F(MasterServerTest, ServerMessagesFromAnyoneElseAreUnknown)
{
    UseLayer();
    QueryUntilAnswered(kGameType);
    // The IP address matches the fake server's and only the port differs, so a sender check that
    // ignored the port would let these messages through.
    const SystemAddress stranger = SystemAddress::FromOctets(127, 0, 0, 1, 1234);
    for (uint8_t id : {78, 79, 80, 200, 201, 202})
    {
        SCOPED_TRACE(int(id));
        log->Clear();
        // Ten bytes follow the id, enough for an identifier of 1. The identifier staying at -1
        // below is thus due to the sender and not to a short packet.
        std::vector<uint8_t> bytes = {id, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        client->ProcessPacket(PacketFrom(stranger, bytes));
        EXPECT_EQ(Logged(FormatLogText(kMsUnknownMessage, "127.0.0.1:1234", int(id)), LogType_Error), 1);
    }
    EXPECT_EQ(client->GetHostIdentifier(), -1);
    EXPECT_EQ(client->GetMasterServerAddress(), server->GetAddress());

    // The right address but not connected to it: a redirect is refused too.
    ASSERT_TRUE(client->GetQueryPeer()->IsConnected(server->GetAddress()));
    // Closing from the client's side leaves its master server address unchanged. The redirect is
    // then handed straight to ProcessPacket with the right sender, leaving the missing connection
    // as the reason to refuse it.
    client->GetQueryPeer()->CloseConnection(server->GetAddress(), true);
    std::vector<uint8_t> redirect = OracleBytes({"redirect", "10.0.0.7:4000", "10.0.0.8:4001"});
    log->Clear();
    client->ProcessPacket(PacketFrom(server->GetAddress(), redirect));
    EXPECT_EQ(client->GetMasterServerAddress(), server->GetAddress());
    EXPECT_EQ(Logged(FormatLogText(kMsUnknownMessage, server->GetAddress().ToString().c_str(), 201), LogType_Error), 1);
}

TEST_F(MasterServerTest, UnknownIdNamesTheSenderAndTheId)
{
    QueryUntilAnswered(kGameType);
    ASSERT_TRUE(server->SendRaw(QueryClient(), {99, 1, 2}));
    const std::string line = FormatLogText(kMsUnknownMessage, server->GetAddress().ToString().c_str(), 99);
    ASSERT_TRUE(Pump([&] { return Logged(line, LogType_Error) == 1; }));
    // The expected line was built from the same constant the client uses, so matching it would not
    // notice a change of wording. This comparison with literal text does.
    EXPECT_EQ(line, "Unknown message from master server (127.0.0.1:" + std::to_string(server->GetPort()) + ") 99");
}

TEST_F(MasterServerTest, TruncatedServerMessagesAreDroppedWithAnError)
{
    QueryUntilAnswered(kGameType);
    const SystemAddress from = server->GetAddress();
    // An identifier takes 4 bytes after the id, and an address takes 6: 4 for the IP and 2 for the
    // port. The second case has 5 of those 6; the third has one whole address and nothing after
    // it. The last claims a huge length with one byte of text behind it, so lengths must be
    // checked against what is left in the packet.
    const std::vector<std::vector<uint8_t>> cases = {
        {200, 0, 0},                          // identifier cut short
        {201, 0, 0, 0, 0, 0},                 // first address cut short
        {201, 0xFF, 0xFF, 0xFF, 0xFE, 0, 1},  // second address missing
        {202, 0, 0},                          // length cut short
        {202, 0x7F, 0xFF, 0xFF, 0xFF, 'h'},   // length beyond the packet
    };
    // Each case is copied because PacketFrom needs a vector it can modify, and the list is const.
    for (std::vector<uint8_t> bytes : cases)
    {
        SCOPED_TRACE(HexOf(bytes));
        log->Clear();
        client->ProcessPacket(PacketFrom(from, bytes));
        EXPECT_EQ(Logged(FormatLogText(kMsMalformedMessage, int(bytes[0]), from.ToString().c_str()), LogType_Error), 1);
    }
    // No part of a truncated message may be kept, not even the complete first address of the third
    // case.
    EXPECT_EQ(client->GetHostIdentifier(), -1);
    EXPECT_EQ(client->GetMasterServerAddress(), from);
    std::vector<uint8_t> empty;
    // There is no id to name in an error, so the only demand is that the call returns without
    // reading the missing first byte.
    client->ProcessPacket(PacketFrom(from, empty));  // no id at all
}

TEST_F(MasterServerTest, ServerTextIsShownWithoutControlCharactersAndNeverAsAFormat)
{
    QueryUntilAnswered(kGameType);
    // Newline, escape, delete and carriage return are control characters and are dropped; the
    // printable "[2J" after the escape stays. The text has to reach the log as an argument: used
    // as a format, %s and %n would make it read and write through arguments that do not exist.
    ASSERT_TRUE(server->SendText(QueryClient(), "Hi\n%s%n\x1b[2J\x7f there\r"));
    ASSERT_TRUE(Pump([&] { return log->Contains("Message from master server: "); }));
    EXPECT_EQ(Logged("Message from master server: Hi%s%n[2J there", LogType_Log), 1);
    log->Clear();
    ASSERT_TRUE(server->SendText(QueryClient(), ""));
    // No line is expected, so there is no condition to wait for; Settle lets the exchange finish
    // before the log is checked.
    Settle();
    EXPECT_FALSE(log->Contains("Message from master server"));
}

TEST_F(MasterServerTest, DisconnectRestoresEveryDefault)
{
    TestNetworkLayer& network = UseLayer();
    server->AddHostRow("x", {"10.0.0.1"}, 1, "");
    RegisterUntilStored(kGameType, "Harbour", "c");
    ASSERT_TRUE(Pump([&] { return client->GetHostIdentifier() != -1; }));
    // The host list and the settings below are first given values other than their defaults.
    // Otherwise the checks after Disconnect would pass even if it restored nothing, as with the
    // update rate going from 3 back to 10.
    QueryUntilAnswered(kGameType);
    client->SetUpdateRate(3);
    client->SetDedicatedServer(true);
    client->Disconnect();
    EXPECT_FALSE(client->GetQueryPeer()->IsActive());
    EXPECT_TRUE(client->GetHostList().empty());
    EXPECT_TRUE(client->GetMasterServerAddress().IsUnset());
    EXPECT_EQ(client->GetMasterServerPort(), 23466);
    EXPECT_EQ(client->GetUpdateRate(), 10);
    EXPECT_EQ(client->GetHostIdentifier(), -1);
    EXPECT_FALSE(client->GetDedicatedServer());
    EXPECT_FALSE(client->IsRegistered());
    EXPECT_FALSE(client->IsRegistrationPending());
    EXPECT_FALSE(client->IsQueryPending());
    // Nothing registered any more: no update goes when a cell changes.
    network.connectionCount = 6;
    // Eleven is past the restored update rate of 10, so a host still registered would be due to
    // send the changed count. The single update counted below is the one from registering.
    clock.Advance(11);
    Settle();
    EXPECT_EQ(server->GetUpdates().size(), 1u);
}

TEST_F(MasterServerTest, PlayerLoopAndShutdownReachTheManager)
{
    const std::span<const ClassBinding> bindings = GetNetworkClassBindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].classId, 155);
    EXPECT_STREQ(bindings[0].name, "MasterServerInterface");
    // The binding's initialize installs the player loop hook and its cleanup removes it again, so
    // the hook may be called only between the two.
    bindings[0].initialize();
    ASSERT_NE(GetPlayerLoopHooks().updateMasterServer, nullptr);
    // The hooks take no argument and find the client through this slot, so it must be filled
    // before they are called.
    SetManagerByIndex(kMasterServerInterfaceSlot, client);
    EXPECT_EQ(GetMasterServerInterface(), client);

    // The loop's step runs the client's network update.
    client->QueryHostList(kGameType);
    // The test pumps the server itself and leaves the client to the hook, so a query arriving
    // shows that the hook reached it. The limit on turns makes a broken hook fail the check below
    // instead of hanging the test.
    for (int turn = 0; turn < 20000 && server->GetQueries().empty(); ++turn)
    {
        server->Pump();
        GetPlayerLoopHooks().updateMasterServer();
    }
    EXPECT_EQ(server->GetQueries().size(), 1u);

    // Shutdown's hook disconnects it.
    client->SetUpdateRate(4);
    GetPlayerStartupHooks().DisconnectMasterServer();
    EXPECT_EQ(client->GetUpdateRate(), 10);
    EXPECT_FALSE(client->GetQueryPeer()->IsActive());

    // The slot is emptied before cleanup so that the manager table does not go on pointing at the
    // fixture's client after this test.
    SetManagerByIndex(kMasterServerInterfaceSlot, nullptr);
    bindings[0].cleanup();
    EXPECT_EQ(GetPlayerLoopHooks().updateMasterServer, nullptr);
}
