// Host-list queries: connecting, the query itself, the replies 78 to 80 and
// malformed rows.
#include "Kits/Net/BitStream.h"
#include "Runtime/Network/MasterServerMessages.h"
#include "Tests/Kits/Net/NetOracle.h"
#include "Tests/Runtime/Network/MasterServerTestSupport.h"

using namespace NetKit;

namespace
{
// Sets no type, unlike Text and Binary, so a numeric cell depends on the type a new DatabaseCell
// starts with.
DatabaseCell Numeric(double value)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.numericValue = value;
    return cell;
}

DatabaseCell Text(const std::string& text)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.type = CellType::String;
    cell.stringValue = text;
    return cell;
}

// Copies the bytes by iterator, so the zero bytes that pad an address slot stay in the cell.
DatabaseCell Binary(const std::string& bytes)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.type = CellType::Binary;
    cell.binaryValue.assign(bytes.begin(), bytes.end());
    return cell;
}

// Builds a row of 13 columns that is well formed unless the caller passes a bad cell or overwrites
// one. Column 5 is the game name, 9 the addresses, 10 the port and 12 the guid; the malformed-row
// test replaces cells by these indexes.
std::vector<DatabaseCell> HostRow(DatabaseCell ip, DatabaseCell port)
{
    return {Numeric(1), Text("a"), Numeric(0), Numeric(0), Numeric(1), Text("Row game"), Numeric(2), Numeric(6),
            Numeric(1), ip, port, Text("c"), Text("guid-text")};
}

std::string Slot(const std::string& text)
{
    std::string slot = text;
    slot.resize(16, '\0');
    return slot;
}
}  // namespace

TEST_F(MasterServerTest, EmptyGameTypeLogsAndSendsNothing)
{
    client->QueryHostList("");
    Settle();
    EXPECT_EQ(Logged(kMsEmptyQueryGameType, LogType_Error), 1);
    EXPECT_TRUE(server->GetQueries().empty());
    // No client on the server and an inactive query peer show that the call stopped before any
    // connection was tried.
    EXPECT_TRUE(server->GetClients().empty());
    EXPECT_FALSE(client->IsQueryPending());
    EXPECT_FALSE(client->GetQueryPeer()->IsActive());
}

TEST_F(MasterServerTest, QueryConnectsFirstAndSendsOnceAcceptedIgnoringASecondCall)
{
    client->QueryHostList("Vorna Air Combat");
    // The call returns before the connection is accepted, so the query has to wait as pending.
    EXPECT_TRUE(client->IsQueryPending());
    client->QueryHostList("Another game");  // ignored while pending
    ASSERT_TRUE(Pump([&] { return !server->GetQueries().empty(); }));
    // The extra turns give a wrongly queued second query time to arrive before the count is
    // checked.
    Settle();
    ASSERT_EQ(server->GetQueries().size(), 1u);
    EXPECT_EQ(server->GetQueries()[0].tableName, "Vorna Air Combat");
    EXPECT_EQ(server->GetClients().size(), 1u);
    EXPECT_FALSE(client->IsQueryPending());
    // The query's bytes, against python-bitstring.
    ASSERT_EQ(server->GetRawMessages().size(), 1u);
    EXPECT_EQ(HexOf(server->GetRawMessages()[0]), HexOf(OracleBytes({"query", "Vorna Air Combat"})));

    // Connected: the next query goes at once, on the same connection.
    client->QueryHostList("Vorna Air Combat");
    EXPECT_FALSE(client->IsQueryPending());
    ASSERT_TRUE(Pump([&] { return server->GetQueries().size() == 2; }));
    // One connection notice after two queries shows that the second query opened no new
    // connection.
    EXPECT_EQ(server->GetNotices(), std::vector<uint8_t>{kIdNewIncomingConnection});
}

TEST_F(MasterServerTest, HostListFillsFromTheReplyAndTellsScripts)
{
    server->AddHostRow("Harbour strike", {"192.168.1.20", "10.0.0.5"}, 25000, "two ships", 3, 9, true, true);
    server->AddHostRow("Open sea", {"10.1.1.1"}, 25001, "", 1, 4);
    UseLayer().debugLevel = 1;
    QueryUntilAnswered("Vorna Air Combat");
    const std::vector<HostData>& hosts = client->GetHostList();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].gameType, "Vorna Air Combat");
    EXPECT_EQ(hosts[0].gameName, "Harbour strike");
    EXPECT_EQ(hosts[0].useNat, 1);
    EXPECT_EQ(hosts[0].connectedPlayers, 3);
    EXPECT_EQ(hosts[0].playerLimit, 9);
    EXPECT_TRUE(hosts[0].passwordProtected);
    EXPECT_EQ(hosts[0].ip, (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
    EXPECT_EQ(hosts[0].port, 25000);
    EXPECT_EQ(hosts[0].comment, "two ships");
    EXPECT_EQ(hosts[0].guid, "10.0.0.1:1");
    EXPECT_FALSE(hosts[1].passwordProtected);
    EXPECT_EQ(hosts[1].ip, std::vector<std::string>{"10.1.1.1"});
    EXPECT_EQ(Logged(kMsHostListResponse, LogType_Log), 1);
    EXPECT_EQ(Messages().back(), (ScriptMessage{"OnMasterServerEvent", kMasterServerHostListReceived}));

    // A second reply replaces the list.
    server->AddHostRow("Third", {"10.2.2.2"}, 1, "");
    QueryUntilAnswered("Vorna Air Combat");
    // The server still holds the first two rows and answers with all three. Appending to the old
    // list would give 2 + 3 = 5 hosts.
    EXPECT_EQ(client->GetHostList().size(), 3u);
}

TEST_F(MasterServerTest, RefusedQueriesReportUnknownGameTypeAndWrongPassword)
{
    struct Case
    {
        FakeMasterServer::QueryAnswer answer;
        const char* line;
    };
    for (const Case& c : {Case{FakeMasterServer::QueryAnswer::UnknownTable, kMsUnknownGameType},
                          Case{FakeMasterServer::QueryAnswer::WrongPassword, kMsIncorrectPassword}})
    {
        SCOPED_TRACE(c.line);
        // The wait below looks for exactly one matching line in the whole log, so lines from
        // before this query must not count.
        log->Clear();
        server->SetQueryAnswer(c.answer);
        client->QueryHostList("Vorna Air Combat");
        ASSERT_TRUE(Pump([&] { return Logged(c.line, LogType_Error) == 1; }));
        EXPECT_TRUE(client->GetHostList().empty());
    }
}

TEST_F(MasterServerTest, MalformedRowsAreReportedAndSkippedOrKeptWithoutAddresses)
{
    server->AddRawRow(HostRow(Binary(Slot("10.0.0.9")), Numeric(0)));                // no port
    server->AddRawRow(HostRow(Binary(Slot("10.0.0.9")), DatabaseCell{}));             // empty port
    server->AddRawRow(HostRow(Binary(""), Numeric(4000)));                            // no address bytes
    server->AddRawRow(HostRow(Text("10.0.0.9"), Numeric(4000)));                      // address as text
    std::vector<DatabaseCell> noName = HostRow(Binary(Slot("10.0.0.9")), Numeric(4000));
    noName[5] = Numeric(5);
    server->AddRawRow(noName);                                                         // game name not a string
    std::vector<DatabaseCell> noGuid = HostRow(Binary(Slot("10.0.0.9")), Numeric(4000));
    noGuid[12] = DatabaseCell{};
    server->AddRawRow(noGuid);                                                         // column 12 empty
    // 20 is not a multiple of the 16-byte slot, so no address is taken from the cell, but the row
    // itself stays in the list.
    server->AddRawRow(HostRow(Binary(std::string(20, '1')), Numeric(4001)));          // 20-byte address cell
    server->AddRawRow(HostRow(Binary(Slot("1.2.3.4") + Slot("") + Slot("5.6.7.8")), Numeric(4002)));
    server->AddRawRow(HostRow(Binary(std::string(16, '7') + Slot("9.9.9.9")), Numeric(4003)));  // unterminated slot
    QueryUntilAnswered("Vorna Air Combat");

    // Of the nine rows the first six are dropped, each with its own error line. The other three,
    // with ports 4001 to 4003, are kept in the order they were added.
    EXPECT_EQ(Logged(kMsMalformedHostList, LogType_Error), 6);
    EXPECT_EQ(Logged("Malformed data inside IP information packet. Size was 20.000000", LogType_Error), 1);
    const std::vector<HostData>& hosts = client->GetHostList();
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].port, 4001);
    EXPECT_TRUE(hosts[0].ip.empty());
    EXPECT_EQ(hosts[0].gameName, "Row game");
    EXPECT_EQ(hosts[1].ip, std::vector<std::string>{"1.2.3.4"}) << "a zero byte ends the list";
    // The first slot has no terminator, so its length must bound the read. Otherwise the text of
    // the second slot would run on behind the sevens.
    EXPECT_EQ(hosts[2].ip, (std::vector<std::string>{std::string(16, '7'), "9.9.9.9"}));
}

TEST_F(MasterServerTest, UnreadableTableIsReportedAndKeepsTheOldList)
{
    server->AddHostRow("Kept", {"10.0.0.1"}, 5, "");
    // A good query has to come first. It gives the list something to keep, and QueryClient needs a
    // recorded query sender as the target of the raw reply.
    QueryUntilAnswered("Vorna Air Combat");
    ASSERT_EQ(client->GetHostList().size(), 1u);
    const size_t events = Messages().size();
    // 78 claiming a million rows of 13 columns in a few bytes.
    ASSERT_TRUE(server->SendRaw(QueryClient(), {78, 0, 0x0F, 0x42, 0x40, 13, 0, 0}));
    ASSERT_TRUE(Pump([&] { return Logged(kMsMalformedHostList, LogType_Error) == 1; }));
    EXPECT_EQ(client->GetHostList().size(), 1u);
    // The count of messages is unchanged, so scripts are not told of a list when the reply could
    // not be read.
    EXPECT_EQ(Messages().size(), events);
}
