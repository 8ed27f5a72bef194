#pragma once
// The lightweight-database messages: a table query (75) and a row update
// (76) that a client sends, and the table a server answers a query with
// (78), or its refusals (79 unknown table, 80 wrong password).
//
// Cells share one value form: a numeric cell is a 64-bit double, a string
// cell a compressed string of at most 65535 bytes, a binary cell a 32-bit
// length and its bytes. A table (reply 78) is a 32-bit row count, an 8-bit
// column count, and per cell an empty bit, an 8-bit type and, unless empty,
// the value.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Kits/Net/NetPlugin.h"
#include "Kits/Net/SystemAddress.h"

namespace NetKit
{
class BitStream;

enum DatabaseMessageId : uint8_t
{
    kIdDatabaseQueryRequest = 75,
    kIdDatabaseUpdateRow = 76,
    kIdDatabaseQueryReply = 78,
    kIdDatabaseUnknownTable = 79,
    kIdDatabaseIncorrectPassword = 80,
};

enum class CellType : uint8_t
{
    Numeric = 0,
    String = 1,
    Binary = 2,
};

constexpr uint32_t kMaxTableNameLength = 32;
constexpr uint32_t kMaxPasswordLength = 32;
constexpr uint32_t kMaxColumnNameLength = 64;
constexpr uint32_t kMaxStringCellLength = 65535;

struct DatabaseCell
{
    bool isEmpty = true;
    CellType type = CellType::Numeric;
    double numericValue = 0.0;
    std::string stringValue;
    std::vector<uint8_t> binaryValue;
};

/// One cell of a row update: the column it goes to and its value.
struct DatabaseCellUpdate
{
    std::string columnName;  // at most kMaxColumnNameLength bytes are sent
    CellType columnType = CellType::Numeric;
    double numericValue = 0.0;
    std::string stringValue;
    std::vector<uint8_t> binaryValue;
};

struct DatabaseTable
{
    uint8_t columnCount = 0;
    std::vector<std::vector<DatabaseCell>> rows;  // each row holds columnCount cells
};

using ProtocolBytes = std::array<uint8_t, 3>;

// --- Message layouts ---
/// Query 75 with no column subset, no filters and no row ids.
void WriteTableQuery(BitStream& out, const ProtocolBytes& protocol, std::string_view tableName,
                     std::string_view password);
/// Row update 76.
void WriteRowUpdate(BitStream& out, const ProtocolBytes& protocol, std::string_view tableName,
                    std::string_view password, uint8_t updateMode, bool hasRowId, uint32_t rowId,
                    std::span<const DatabaseCellUpdate> cells);

/// Reads a table from the stream (after the message id). Every count is
/// checked against the bits left before anything is reserved; false leaves
/// the table empty and names the first bad field in outError.
[[nodiscard]] bool ReadDatabaseTable(BitStream& in, DatabaseTable& out, std::string& outError);

/// The same table row by row, into a row the caller keeps, so that reading
/// many rows reuses the cells' buffers.
class DatabaseTableReader
{
public:
    /// Reads the counts; false when they cannot fit the bits left.
    [[nodiscard]] bool Begin(BitStream& in, std::string& outError);
    uint32_t GetRowCount() const { return m_RowCount; }
    uint8_t GetColumnCount() const { return m_ColumnCount; }
    /// The next row, resized to the column count; false past the last row
    /// or at a bad cell (outError says which).
    [[nodiscard]] bool ReadRow(std::vector<DatabaseCell>& row, std::string& outError);

private:
    BitStream* m_In = nullptr;
    uint32_t m_RowCount = 0;
    uint32_t m_RowsRead = 0;
    uint8_t m_ColumnCount = 0;
};
void WriteDatabaseTable(BitStream& out, const DatabaseTable& table);

// What a server reads of a query or a row update (after the message id).
struct TableQuery
{
    ProtocolBytes protocol{};
    std::string tableName;
    bool hasPassword = false;
    std::string password;
};
struct RowUpdate
{
    ProtocolBytes protocol{};
    std::string tableName;
    bool hasPassword = false;
    std::string password;
    uint8_t updateMode = 0;
    bool hasRowId = false;
    uint32_t rowId = 0;
    std::vector<DatabaseCellUpdate> cells;
};
[[nodiscard]] bool ReadTableQuery(BitStream& in, TableQuery& out, std::string& outError);
[[nodiscard]] bool ReadRowUpdate(BitStream& in, RowUpdate& out, std::string& outError);

/// The client plugin: builds queries and row updates and sends them on the
/// peer it is attached to (priority 1, reliable ordered, channel 0).
class LightweightDatabaseClient : public NetPlugin
{
public:
    void SetProtocolBytes(const ProtocolBytes& bytes) { m_Protocol = bytes; }
    const ProtocolBytes& GetProtocolBytes() const { return m_Protocol; }

    /// False when the plugin is on no peer or the send fails.
    bool QueryTable(std::string_view tableName, std::string_view password, const SystemAddress& target);
    bool UpdateRow(std::string_view tableName, std::string_view password, uint8_t updateMode, bool hasRowId,
                   uint32_t rowId, std::span<const DatabaseCellUpdate> cells, const SystemAddress& target);

private:
    ProtocolBytes m_Protocol{};
};
}  // namespace NetKit
