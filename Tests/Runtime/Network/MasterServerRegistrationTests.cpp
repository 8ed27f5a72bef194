// Registration over the network layer's server peer, the host cells, host
// updates, and the log levels.
#include "Kits/Net/BitStream.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Network/MasterServerMessages.h"
#include "Tests/Kits/Net/NetOracle.h"
#include "Tests/Runtime/Network/MasterServerTestSupport.h"

using namespace NetKit;

namespace
{
// Shared by the registrations and ExpectedRow, so the expected bytes name the same game type as
// the call under test.
const char kGameType[] = "Vorna Air Combat";

// Lets the oracle encode the row request that the client should have sent. The numbers go over as
// text, and a row id of "-" stands for a request without one, as in a first registration; an
// update passes the identifier, such as "1".
std::vector<uint8_t> ExpectedRow(const char* rowId, int nat, const char* name, int players, int limit,
                                 int password, const char* addresses, int port, const char* comment)
{
    return OracleBytes({"row-update", kGameType, rowId, std::to_string(nat), name, std::to_string(players),
                        std::to_string(limit), std::to_string(password), addresses, std::to_string(port), comment});
}
}  // namespace

TEST_F(MasterServerTest, RegistrationWithoutTypeNameOrServerTellsScripts)
{
    struct Case
    {
        const char* name;
        const char* gameType;
        const char* gameName;
        int useLayer;  // 0 none, 1 running, 2 shut down
        const char* line;
        int event;
    };
    const Case cases[] = {
        {"no game type", "", "Harbour", 1, kMsEmptyRegisterGameType, 0},
        {"no game name", kGameType, "", 1, kMsEmptyRegisterGameName, 1},
        {"no network layer", kGameType, "Harbour", 0, kMsServerNotRunning, 2},
        {"server peer not running", kGameType, "Harbour", 2, kMsServerNotRunning, 2},
    };
    // Each pass starts without messages, log lines or a layer, so the exact comparisons below see
    // the effect of one RegisterHost call only.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Messages().clear();
        log->Clear();
        SetMasterServerNetworkLayer(nullptr);
        if (c.useLayer)
        {
            TestNetworkLayer& network = UseLayer();
            // UseLayer hands out a layer whose peer is already running, so the stopped state has
            // to be made afterwards.
            if (c.useLayer == 2)
                network.peer->Shutdown(0);
        }
        client->RegisterHost(c.gameType, c.gameName, "");
        // Compares the whole list, so a second message would fail the case as well as a wrong
        // code.
        EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnMasterServerEvent", c.event}}));
        EXPECT_EQ(Logged(c.line, LogType_Error), 1);
        EXPECT_FALSE(client->IsRegistrationPending());
        // Dropping the layer makes the next UseLayer build a new one with a peer that runs.
        layer.reset();
    }
}

TEST_F(MasterServerTest, RegistersOverTheServerPeerAndTakesItsIdentifier)
{
    TestNetworkLayer& network = UseLayer();
    network.debugLevel = 2;
    RegisterUntilStored(kGameType, "Harbour strike", "two ships");
    // The layer's peer starts on port 0 and gets its port from the system, so the expected row can
    // only be built at run time.
    const int port = network.peer->GetOwnPort();
    const std::string master = "127.0.0.1:" + std::to_string(server->GetPort());
    EXPECT_EQ(Logged(FormatLogText(kMsAttemptingToConnect, "127.0.0.1", int(server->GetPort())), LogType_Log), 1);
    EXPECT_EQ(Logged(FormatLogText(kMsConnected, master.c_str()), LogType_Log), 1);
    ASSERT_EQ(server->GetRawMessages().size(), 1u);
    // The layer reports 2 connections and a maximum of 7. A server that is not dedicated counts
    // itself in both, which gives 3 and 8. The loopback interface from SetUp is not among the
    // addresses.
    EXPECT_EQ(HexOf(server->GetRawMessages()[0]),
              HexOf(ExpectedRow("-", 0, "Harbour strike", 3, 8, 0, "192.168.1.20", port, "two ships")));
    EXPECT_EQ(Logged("Sent host registration to master server, registering a non-NAT assisted game as\n"
                     " \"Harbour strike\", 3, 8, not password protected, \"two ships\"",
                     LogType_Log),
              1);
    EXPECT_TRUE(client->IsRegistered());
    EXPECT_FALSE(client->IsRegistrationPending());

    // The row reaches the server before the identifier comes back, so this needs a wait of its
    // own. Until then the identifier is -1.
    ASSERT_TRUE(Pump([&] { return client->GetHostIdentifier() != -1; }));
    EXPECT_EQ(client->GetHostIdentifier(), 1);
    EXPECT_EQ(Logged("Received identifier 1 from master server", LogType_Log), 1);
    EXPECT_EQ(Messages().back(), (ScriptMessage{"OnMasterServerEvent", kMasterServerRegistrationSucceeded}));
}

TEST_F(MasterServerTest, RegistrationLineNamesNatAndPasswordAndNeedsLevelTwo)
{
    TestNetworkLayer& network = UseLayer();
    network.nat = true;
    network.password = true;
    // A dedicated server is not a player, so the line below shows the layer's 2 and 7 as they are,
    // not 3 and 8.
    client->SetDedicatedServer(true);
    network.debugLevel = 1;
    RegisterUntilStored(kGameType, "Dock", "");
    const std::string line = "Sent host registration to master server, registering a NAT assisted game as\n"
                             " \"Dock\", 2, 7, password protected, \"\"";
    EXPECT_EQ(Logged(line), 0);
    // Passes the two seconds in which a repeated registration is dropped. Without it the second
    // call would send nothing and the helper would run out of turns.
    clock.Advance(2.5);
    network.debugLevel = 2;
    RegisterUntilStored(kGameType, "Dock", "");
    EXPECT_EQ(Logged(line, LogType_Log), 1);
}

TEST_F(MasterServerTest, RegistrationIsDroppedWithinTwoSecondsAndWhilePending)
{
    UseLayer();
    client->RegisterHost(kGameType, "Harbour", "");
    EXPECT_TRUE(client->IsRegistrationPending());
    client->RegisterHost(kGameType, "Other", "");  // pending: dropped
    ASSERT_TRUE(Pump([&] { return client->IsRegistered(); }));
    // Gives the dropped call for "Other" time to show up as a second row before the count is
    // taken.
    Settle();
    ASSERT_EQ(server->GetUpdates().size(), 1u);
    EXPECT_EQ(server->GetUpdates()[0].cells[1].stringValue, "Harbour");

    // Taken before the dropped call, so that a log line of any type written for it would show.
    const size_t entries = log->Entries().size();
    clock.Advance(1.9);
    client->RegisterHost(kGameType, "Harbour", "");
    Settle();
    EXPECT_EQ(server->GetUpdates().size(), 1u);
    EXPECT_EQ(log->Entries().size(), entries) << "dropped silently";

    // 1.9 + 0.2 = 2.1 seconds since the first registration, just past the limit of two.
    clock.Advance(0.2);
    RegisterUntilStored(kGameType, "Harbour", "");
    EXPECT_EQ(server->GetUpdates().size(), 2u);
    // A repeated registration is sent like a first one, without a row id, while a host update
    // names the row it changes.
    EXPECT_FALSE(server->GetUpdates()[1].hasRowId);
}

TEST_F(MasterServerTest, HostUpdatesGoOnlyWhenACellChanged)
{
    TestNetworkLayer& network = UseLayer();
    RegisterUntilStored(kGameType, "Harbour", "c");
    // The identifier must have arrived before the clock moves, or the update would go out without
    // a row id.
    ASSERT_TRUE(Pump([&] { return client->GetHostIdentifier() == 1; }));
    const int port = network.peer->GetOwnPort();

    // Unchanged: nothing after the update period.
    clock.Advance(10.5);
    Settle();
    EXPECT_EQ(server->GetUpdates().size(), 1u);

    // One more player: an update with the row id.
    network.connectionCount = 5;
    clock.Advance(10.5);
    ASSERT_TRUE(Pump([&] { return server->GetUpdates().size() == 2; }));
    // With 5 connections the host counts 6 players, and the limit stays at 8. The identifier tells
    // the server which row to change.
    EXPECT_TRUE(server->GetUpdates()[1].hasRowId);
    EXPECT_EQ(server->GetUpdates()[1].rowId, 1u);
    EXPECT_EQ(HexOf(server->GetRawMessages()[1]),
              HexOf(ExpectedRow("1", 0, "Harbour", 6, 8, 0, "192.168.1.20", port, "c")));
    EXPECT_EQ(Logged("Sent host update to master server with identifier 1", LogType_Log), 1);
    // The stored row itself changed: cell 2 holds the connected players, 5 + 1.
    EXPECT_EQ(server->GetRows()[0].cells[2].numericValue, 6.0);

    // An update period of 0 turns updates off.
    client->SetUpdateRate(0);
    // The count would now be 7, a real change, and 30 seconds is well past the period that
    // triggered the update above. Silence can therefore only come from the rate of 0.
    network.connectionCount = 6;
    clock.Advance(30);
    Settle();
    EXPECT_EQ(server->GetUpdates().size(), 2u);
}

TEST_F(MasterServerTest, NewHostUpdateWithoutIdentifierSendsNoRowId)
{
    TestNetworkLayer& network = UseLayer();
    // The fake server stores the row but keeps its identifier to itself, so the client has no row
    // to name when the player count changes.
    server->SetSendIdentifiers(false);
    RegisterUntilStored(kGameType, "Harbour", "");
    network.connectionCount = 4;
    clock.Advance(10.5);
    ASSERT_TRUE(Pump([&] { return server->GetUpdates().size() == 2; }));
    EXPECT_FALSE(server->GetUpdates()[1].hasRowId);
    EXPECT_EQ(Logged(kMsNewHostUpdate, LogType_Log), 1);
}

TEST_F(MasterServerTest, LostConnectionAsServerReconnectsAndResendsTheHost)
{
    TestNetworkLayer& network = UseLayer();
    RegisterUntilStored(kGameType, "Harbour", "");
    ASSERT_TRUE(Pump([&] { return client->GetHostIdentifier() == 1; }));
    // Within 2 s of the registration: the waiting registration still goes.
    clock.Advance(0.5);
    ASSERT_EQ(server->GetRows().size(), 1u);
    // Closes the link from the server's side, using the address stored as the owner of the row, so
    // the client finds out through its own peer.
    server->GetPeer().CloseConnection(server->GetRows()[0].owner, false);
    // The second row can only arrive over a new connection. The clock stands at half a second, so
    // the host is sent again without waiting for the two-second limit.
    ASSERT_TRUE(Pump([&] { return server->GetUpdates().size() == 2; }));
    EXPECT_EQ(Logged(kMsLostReconnecting, LogType_Log), 1);
    EXPECT_TRUE(client->IsRegistered());
    EXPECT_TRUE(network.peer->IsConnected(server->GetAddress()));
    EXPECT_TRUE(Messages().empty() || Messages().back().name != "OnDisconnectedFromMasterServer");
}

TEST_F(MasterServerTest, QueryPeerShutsDownAfterTwentyIdleSeconds)
{
    QueryUntilAnswered(kGameType);
    // The idle check runs inside NetworkUpdate, so each step of the clock needs a call before the
    // peer is looked at: still active at 19.5 seconds, shut down at 20.5.
    clock.Advance(19.5);
    client->NetworkUpdate();
    EXPECT_TRUE(client->GetQueryPeer()->IsActive());
    clock.Advance(1);
    client->NetworkUpdate();
    EXPECT_FALSE(client->GetQueryPeer()->IsActive());
}

TEST_F(MasterServerTest, HostCellsHoldTheServersState)
{
    TestNetworkLayer& network = UseLayer();
    network.nat = true;
    network.password = true;
    network.connectionCount = 3;
    network.maxConnections = 10;
    // Of these five only eth0 may end up in the cell. The others are loopback, down, link-local or
    // without an IPv4 address.
    Interfaces() = {Interface("lo", "127.0.0.1"), Interface("eth0", "192.168.1.20"),
                    Interface("down0", "10.9.9.9", false), Interface("ll0", "169.254.3.4"),
                    Interface("noaddr", nullptr)};
    // Twelve more addresses make 13 usable ones, more than the cell can hold.
    for (int i = 0; i < 12; ++i)
        Interfaces().push_back(Interface("vlan", ("10.0.0." + std::to_string(i + 1)).c_str()));
    RegisterUntilStored(kGameType, "Harbour", "hi");
    // The checks at the end read through this same reference after a second registration, so it
    // must refer to the client's live cells.
    const auto& cells = client->GetHostCells();
    const char* names[] = {"NAT", "Game name", "Connected players", "Player limit", "Password protected",
                           "IP address", "Port", "Comment"};
    const CellType types[] = {CellType::Numeric, CellType::String, CellType::Numeric, CellType::Numeric,
                              CellType::Numeric, CellType::Binary, CellType::Numeric, CellType::String};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(cells[i].columnName, names[i]);
        EXPECT_EQ(cells[i].columnType, types[i]);
    }
    EXPECT_EQ(cells[0].numericValue, 1.0);
    EXPECT_EQ(cells[1].stringValue, "Harbour");
    EXPECT_EQ(cells[2].numericValue, 4.0);
    EXPECT_EQ(cells[3].numericValue, 11.0);
    EXPECT_EQ(cells[4].numericValue, 1.0);
    EXPECT_EQ(cells[6].numericValue, double(network.peer->GetOwnPort()));
    EXPECT_EQ(cells[7].stringValue, "hi");
    const std::vector<uint8_t>& ip = cells[5].binaryValue;
    ASSERT_EQ(ip.size(), 160u);
    std::vector<std::string> slots;
    for (size_t offset = 0; offset < ip.size(); offset += 16)
    {
        // The string below is built from a bare pointer and reads up to a zero byte, so each slot
        // has to end with one.
        EXPECT_EQ(ip[offset + 15], 0);
        slots.emplace_back(reinterpret_cast<const char*>(ip.data() + offset));
    }
    EXPECT_EQ(slots[0], "192.168.1.20");
    EXPECT_EQ(slots[1], "10.0.0.1");
    EXPECT_EQ(slots[9], "10.0.0.9");

    // A dedicated server does not count itself.
    client->SetDedicatedServer(true);
    clock.Advance(2.5);
    RegisterUntilStored(kGameType, "Harbour", "hi");
    EXPECT_EQ(cells[2].numericValue, 3.0);
    EXPECT_EQ(cells[3].numericValue, 10.0);
}

TEST_F(MasterServerTest, MissingAddressesAreReportedAndTheRowStillGoes)
{
    UseLayer();
    Interfaces() = {Interface("lo", "127.0.0.1")};
    RegisterUntilStored(kGameType, "Harbour", "");
    // Only a minimum is asked for, so the test does not depend on how often the cells are filled
    // during one registration.
    EXPECT_GE(Logged(kMsNoInternalAddress, LogType_Error), 1);
    EXPECT_TRUE(server->GetUpdates().back().cells[5].binaryValue.empty());

    // The test hook still fills its list but returns false, so the error must come from the return
    // value and not from an empty list.
    InterfacesFail() = true;
    clock.Advance(2.5);
    RegisterUntilStored(kGameType, "Harbour", "");
    EXPECT_GE(Logged(kMsInterfaceListFailed, LogType_Error), 1);
}

TEST_F(MasterServerTest, InformationalLinesNeedDebugLevelOneErrorsAlwaysShow)
{
    TestNetworkLayer& network = UseLayer();
    network.debugLevel = 0;
    network.isServer = false;
    RegisterUntilStored(kGameType, "Harbour", "");
    QueryUntilAnswered(kGameType);
    // Covers a whole registration and a whole query, so one ungated informational line anywhere on
    // these paths fails the test.
    for (const LogCapture::Entry& entry : log->Entries())
        EXPECT_NE(entry.type, LogType_Log) << entry.message;
    client->QueryHostList("");
    EXPECT_EQ(Logged(kMsEmptyQueryGameType, LogType_Error), 1);
}
