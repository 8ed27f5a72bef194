// The kit's outcomes as the client sees them: accepted, failed, refused,
// closed and lost, and connect calls that fail.
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Network/MasterServerMessages.h"
#include "Tests/Runtime/Network/MasterServerTestSupport.h"

using namespace NetKit;

namespace
{
// The text is passed on as a C string, so it must outlive only this call; the temporaries built by
// callers do.
std::string At(const char* format, const std::string& address)
{
    return FormatLogText(format, address.c_str());
}

// Tests compare this with the whole message list, so a second message or a different number fails
// them.
const ScriptMessage kFailed15{"OnFailedToConnectToMasterServer", 15};
}  // namespace

TEST_F(MasterServerTest, NothingListeningFailsWithFifteenAfterTwelveAttempts)
{
    // The fake server exists only to obtain a port. Leaving the block destroys it before the
    // client connects, so nothing listens there during the attempts.
    uint16_t freePort;
    {
        FakeMasterServer gone;
        freePort = gone.GetPort();
    }
    client->SetMasterServerPort(freePort);
    client->QueryHostList("Vorna Air Combat");
    ASSERT_TRUE(client->IsQueryPending());
    // QueryHostList starts the first attempt. The loop covers attempts 1 to 11 and moves the clock
    // by 0.5 after each, 11 * 0.5 = 5.5 in all, and no failure may reach scripts in that time. The
    // twelfth attempt ends in the Pump below.
    for (int attempt = 1; attempt < 12; ++attempt)
    {
        Settle();
        EXPECT_TRUE(Messages().empty()) << "after attempt " << attempt;
        clock.Advance(0.5);
    }
    ASSERT_TRUE(Pump([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages(), std::vector<ScriptMessage>{kFailed15});
    EXPECT_EQ(Logged(At(kMsFailedToConnect, "127.0.0.1:" + std::to_string(freePort)), LogType_Error), 1);
    EXPECT_FALSE(client->IsQueryPending());
    EXPECT_FALSE(client->IsRegistered());

    // Not stuck: the next query tries again.
    client->QueryHostList("Vorna Air Combat");
    EXPECT_TRUE(client->IsQueryPending());
}

TEST_F(MasterServerTest, RefusalsFromTheServerReachScriptsAndClearTheQuery)
{
    struct Case
    {
        uint8_t refusal;
        const char* line;
    };
    // The number given to scripts is the refusal id itself. The log is not cleared between passes,
    // so the count of one for each line relies on the two cases logging different lines.
    for (const Case& c : {Case{kIdAlreadyConnected, kMsAlreadyConnected}, Case{kIdConnectionBanned, kMsBanned}})
    {
        SCOPED_TRACE(c.line);
        Messages().clear();
        server->GetPeer().SetIncomingRefusal(c.refusal);
        client->QueryHostList("Vorna Air Combat");
        ASSERT_TRUE(Pump([&] { return !Messages().empty(); }));
        EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnFailedToConnectToMasterServer", c.refusal}}));
        EXPECT_EQ(Logged(c.line, LogType_Error), 1);
        EXPECT_FALSE(client->IsQueryPending());
        // The refusal comes while connecting, so the query itself must not have reached the
        // server.
        EXPECT_TRUE(server->GetQueries().empty());
    }
}

TEST_F(MasterServerTest, ClosedWithNoticeIsNineteenAndLostIsTwenty)
{
    TestNetworkLayer& network = UseLayer();
    network.isServer = false;
    network.debugLevel = 1;
    // With notice the client is told of the close and reports 19 as an ordinary log line. Without
    // it the client has to find the connection gone, and reports 20 as an error.
    for (bool notify : {true, false})
    {
        SCOPED_TRACE(notify);
        Messages().clear();
        log->Clear();
        server->AddHostRow("x", {"10.0.0.1"}, 1, "");
        QueryUntilAnswered("Vorna Air Combat");
        ASSERT_FALSE(server->GetClients().empty());
        const SystemAddress queryPeer = server->GetClients().back();
        // Messages left by the answered query would satisfy the Pump's condition below before the
        // client had noticed the close.
        Messages().clear();
        server->GetPeer().CloseConnection(queryPeer, notify);
        ASSERT_TRUE(Pump([&] { return !Messages().empty(); }));
        if (notify)
        {
            EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnDisconnectedFromMasterServer", 19}}));
            EXPECT_EQ(Logged(kMsDisconnected, LogType_Log), 1);
        }
        else
        {
            EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnDisconnectedFromMasterServer", 20}}));
            EXPECT_EQ(Logged(kMsConnectionLost, LogType_Error), 1);
        }
        EXPECT_FALSE(client->IsQueryPending());
    }
}

TEST_F(MasterServerTest, ConnectCallsThatFailReportTheirCodes)
{
    // The query peer cannot start.
    client->GetQueryPeer()->SetRefusals(true, false);
    client->QueryHostList("Vorna Air Combat");
    EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnFailedToConnectToMasterServer", -2}}));
    EXPECT_FALSE(client->IsQueryPending()) << "nothing is under way, so the next call tries again";

    // It starts, but its connect call fails while a slot is free.
    Messages().clear();
    client->GetQueryPeer()->SetRefusals(false, true);
    client->QueryHostList("Vorna Air Combat");
    EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnFailedToConnectToMasterServer", -3}}));
    EXPECT_EQ(Logged(kMsInternalConnectError, LogType_Error), 1);

    // Its one slot is taken by the connection to a master server it no
    // longer uses.
    Messages().clear();
    client->GetQueryPeer()->SetRefusals(false, false);
    QueryUntilAnswered("Vorna Air Combat");
    secondServer = std::make_unique<FakeMasterServer>();
    // Changing the port changes the server the client wants but does not drop the connection to
    // the first one, which still holds the slot when the next query tries to connect.
    client->SetMasterServerPort(secondServer->GetPort());
    Messages().clear();
    client->QueryHostList("Vorna Air Combat");
    EXPECT_EQ(Logged(kMsTooManyPeers, LogType_Error), 1);
    // Unlike the failures above, a full peer only writes to the log; scripts get no message.
    EXPECT_TRUE(Messages().empty());

    // The server peer's connect call fails.
    TestNetworkLayer& network = UseLayer();
    // Registration connects through the network layer's peer, not the query peer, so the refusal
    // is set on that one. Its code, -5, differs from the query peer's -3 for the same kind of
    // failure.
    network.peer->SetRefusals(false, true);
    client->RegisterHost("Vorna Air Combat", "Harbour", "");
    EXPECT_EQ(Messages(), (std::vector<ScriptMessage>{{"OnFailedToConnectToMasterServer", -5}}));
    EXPECT_EQ(Logged(kMsServerPeerConnectError, LogType_Error), 1);
    EXPECT_FALSE(client->IsRegistrationPending());
}

TEST_F(MasterServerTest, UnresolvableHostIsReportedAndNothingConnects)
{
    client->SetMasterServerHost("");
    client->QueryHostList("Vorna Air Combat");
    // At least one line is asked for, not exactly one, so the test does not depend on how often
    // the client tries to resolve the host.
    EXPECT_GE(Logged(kMsCannotResolve, LogType_Error), 1);
    EXPECT_TRUE(client->GetMasterServerAddress().IsUnset());
}
