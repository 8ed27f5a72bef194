/*
 * Checks the table messages of the kit byte for byte against the bytes of an independent encoder,
 * then feeds them back through the kit's own readers. A message is written into a BitStream,
 * copied out by Bytes and compared as hex with what OracleBytes returns for the same values. For
 * reading, a second stream is opened over the finished bytes and the leading message id is skipped
 * first, because the readers start at the body. Further tests hand the readers damaged or
 * hand-built bodies and expect false.
 */
#include <gtest/gtest.h>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/LightweightDatabase.h"
#include "Tests/Kits/Net/NetOracle.h"

using namespace NetKit;

namespace
{
// Written at the head of a query body as three raw bytes; the hand-built query in the last test
// depends on that length.
const ProtocolBytes kProtocol = {2, 0, 0};

// Builds the eight cells of a host's row in a fixed column order. The tests address cells by
// position, such as 5 for the addresses and 7 for the comment, so moving a column means changing
// them too.
std::vector<DatabaseCellUpdate> HostCells(double nat, const std::string& name, double players, double limit,
                                          double password, const std::vector<std::string>& addresses, double port,
                                          const std::string& comment)
{
    std::vector<DatabaseCellUpdate> cells(8);
    const char* names[] = {"NAT", "Game name", "Connected players", "Player limit", "Password protected",
                           "IP address", "Port", "Comment"};
    const CellType types[] = {CellType::Numeric, CellType::String, CellType::Numeric, CellType::Numeric,
                              CellType::Numeric, CellType::Binary, CellType::Numeric, CellType::String};
    for (int i = 0; i < 8; ++i)
    {
        cells[i].columnName = names[i];
        cells[i].columnType = types[i];
    }
    cells[0].numericValue = nat;
    cells[1].stringValue = name;
    cells[2].numericValue = players;
    cells[3].numericValue = limit;
    cells[4].numericValue = password;
    for (const std::string& address : addresses)
    {
        std::vector<uint8_t> slot(16, 0);
        std::copy(address.begin(), address.end(), slot.begin());
        cells[5].binaryValue.insert(cells[5].binaryValue.end(), slot.begin(), slot.end());
    }
    cells[6].numericValue = port;
    cells[7].stringValue = comment;
    return cells;
}

std::vector<uint8_t> Bytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}
}  // namespace

TEST(LightweightDatabase, QueryMatchesBitstring)
{
    BitStream stream;
    WriteTableQuery(stream, kProtocol, "Vorna Air Combat", "");
    // Both sides are turned into hex so that a mismatch prints as readable text.
    EXPECT_EQ(HexOf(Bytes(stream)), HexOf(OracleBytes({"query", "Vorna Air Combat"})));
}

TEST(LightweightDatabase, RowUpdatesMatchBitstringWithAndWithoutRowId)
{
    const auto cells = HostCells(1, "Harbour strike", 3, 9, 0, {"192.168.1.20", "10.0.0.5"}, 25000, "two ships");
    // The dash means no row id. 4000000000 is above the signed 32-bit maximum of 2147483647 but
    // fits an unsigned one, so it shows that the id is not treated as signed.
    for (const char* rowId : {"-", "7", "4000000000"})
    {
        SCOPED_TRACE(rowId);
        const bool hasRowId = std::string(rowId) != "-";
        BitStream stream;
        // The conversion runs only for a real id, because std::stoul throws on the dash.
        WriteRowUpdate(stream, kProtocol, "Vorna Air Combat", "", 1, hasRowId,
                       hasRowId ? uint32_t(std::stoul(rowId)) : 0, cells);
        EXPECT_EQ(HexOf(Bytes(stream)),
                  HexOf(OracleBytes({"row-update", "Vorna Air Combat", rowId, "1", "Harbour strike", "3", "9", "0",
                                     "192.168.1.20,10.0.0.5", "25000", "two ships"})));

        // The server side reads back what was written.
        BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
        // The reader expects the body, so the 8 bits of the message id are skipped first.
        ASSERT_TRUE(in.IgnoreBits(8));
        RowUpdate update;
        std::string error;
        ASSERT_TRUE(ReadRowUpdate(in, update, error)) << error;
        EXPECT_EQ(update.tableName, "Vorna Air Combat");
        EXPECT_EQ(update.hasRowId, hasRowId);
        // Stops the test here on a wrong count, since the next lines index cells 5 and 7.
        ASSERT_EQ(update.cells.size(), 8u);
        EXPECT_EQ(update.cells[5].binaryValue, cells[5].binaryValue);
        EXPECT_EQ(update.cells[7].stringValue, "two ships");
    }
}

TEST(LightweightDatabase, TableReadsBitstringsTableAndWritesItBack)
{
    // Two rows of four cells. Each cell is a type letter with its value, and null is an empty
    // cell. The 30 hex digits of the binary cell make 15 bytes, the size checked below.
    const std::string json = R"([[["n", 3], ["s", "Dock fight"], null, ["b", "31302e302e302e3100000000000000"]],
                                 [["n", -0.5], ["s", ""], ["b", ""], ["s", "x"]]])";
    const std::vector<uint8_t> oracle = OracleBytes({"table", json});
    ASSERT_FALSE(oracle.empty());
    BitStream in(oracle.data(), oracle.size());
    ASSERT_TRUE(in.IgnoreBits(8));
    DatabaseTable table;
    std::string error;
    ASSERT_TRUE(ReadDatabaseTable(in, table, error)) << error;
    ASSERT_EQ(table.columnCount, 4);
    ASSERT_EQ(table.rows.size(), 2u);
    // Exact comparison is fine here: 3.0 and -0.5 have exact binary forms.
    EXPECT_EQ(table.rows[0][0].numericValue, 3.0);
    EXPECT_EQ(table.rows[0][1].stringValue, "Dock fight");
    EXPECT_TRUE(table.rows[0][2].isEmpty);
    EXPECT_EQ(table.rows[0][3].binaryValue.size(), 15u);
    EXPECT_EQ(table.rows[1][0].numericValue, -0.5);
    EXPECT_EQ(table.rows[1][3].stringValue, "x");

    BitStream out;
    // The table writer does not add the message id, so it is put in front by hand to match the
    // oracle's whole message.
    out.WriteUInt8(kIdDatabaseQueryReply);
    WriteDatabaseTable(out, table);
    EXPECT_EQ(HexOf(Bytes(out)), HexOf(oracle));
}

TEST(LightweightDatabase, TableReaderRefusesHostileCountsAndEveryTruncation)
{
    struct Case
    {
        const char* name;
        uint32_t rows;
        uint8_t columns;
    };
    // Each header claims more than the data can hold. 100 rows of 255 columns would be 25500 cells
    // with only 32 bits behind them. Five rows of no columns need no cell bits at all, so a check
    // of cells against bits alone would let them pass.
    const Case cases[] = {{"four billion rows", 0xFFFFFFFF, 13}, {"rows without columns", 5, 0},
                          {"more cells than bits", 100, 255}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream out;
        out.WriteUInt32(c.rows);
        out.WriteUInt8(c.columns);
        out.WriteUInt32(0);
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        DatabaseTable table;
        std::string error;
        EXPECT_FALSE(ReadDatabaseTable(in, table, error));
        EXPECT_FALSE(error.empty());
        // A refused table must not leave rows behind for the caller.
        EXPECT_TRUE(table.rows.empty());
    }

    const std::vector<uint8_t> oracle =
        OracleBytes({"table", R"([[["n", 1], ["s", "name"], ["b", "00112233"]], [null, null, ["s", "z"]]])"});
    // The stream starts after the id byte, so a whole body has size - 1 bytes and the longest cut
    // has size - 2. A 40-byte message is tried with 1 to 38 body bytes, each at least one short.
    for (size_t cut = 1; cut + 1 < oracle.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        BitStream in(oracle.data() + 1, cut);
        DatabaseTable table;
        std::string error;
        EXPECT_FALSE(ReadDatabaseTable(in, table, error));
        EXPECT_TRUE(table.rows.empty());
    }

    // An unknown cell type.
    BitStream bad;
    bad.WriteUInt32(1);
    bad.WriteUInt8(1);
    bad.WriteBit(false);
    bad.WriteUInt8(7);
    // A value follows the unknown type 7, so the data does not end right at the type byte.
    bad.WriteDouble(1.0);
    BitStream badIn(bad.GetData(), bad.GetNumberOfBytesUsed());
    DatabaseTable table;
    std::string error;
    EXPECT_FALSE(ReadDatabaseTable(badIn, table, error));
}

TEST(LightweightDatabase, QueryReaderTakesOnlyWhatTheClientWrites)
{
    BitStream stream;
    WriteTableQuery(stream, kProtocol, "Game", "secret");
    BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
    ASSERT_TRUE(in.IgnoreBits(8));
    TableQuery query;
    std::string error;
    ASSERT_TRUE(ReadTableQuery(in, query, error)) << error;
    EXPECT_EQ(query.protocol, kProtocol);
    EXPECT_EQ(query.tableName, "Game");
    EXPECT_TRUE(query.hasPassword);
    EXPECT_EQ(query.password, "secret");

    // A table name longer than 32 bytes is refused by the reader.
    BitStream longName;
    // This body is built without a message id, so nothing is skipped before reading it.
    longName.WriteBytes(kProtocol.data(), 3);
    longName.WriteUInt16(33);
    // All 33 announced bytes are present and more bits follow, so the name's length is what is
    // wrong, not a truncated stream.
    longName.WriteBytes(std::string(33, 'g').data(), 33);
    longName.WriteBit(false);
    longName.WriteBits(0, 24);
    BitStream longIn(longName.GetData(), longName.GetNumberOfBytesUsed());
    EXPECT_FALSE(ReadTableQuery(longIn, query, error));
}
