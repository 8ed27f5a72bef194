/*
 * Turns table queries, row updates and tables into bits and back. Each writer and its reader must
 * agree field by field, since nothing on the wire marks where a field starts. The writers of
 * queries and updates begin with the message id, while the readers expect the caller to have
 * consumed it. Readers of whole messages fill a local object and move it to the output on success,
 * and otherwise name the first bad field. The client methods build a message in a BitStream and
 * hand it to the attached peer's Send.
 */
#include "Kits/Net/LightweightDatabase.h"

#include "Kits/Net/BitStream.h"
#include "Kits/Net/NetPeer.h"
#include "Kits/Net/StringCompressor.h"

namespace NetKit
{
namespace
{
// The smallest cell of a table on the wire: the empty bit and the type.
constexpr size_t kMinTableCellBits = 1 + 8;

// An empty password costs one zero bit; otherwise a one bit and the compressed string follow.
// ReadHeader takes the same fields except the id.
void WriteHeader(BitStream& out, uint8_t id, const ProtocolBytes& protocol, std::string_view tableName,
                 std::string_view password)
{
    out.WriteUInt8(id);
    out.WriteBytes(protocol.data(), protocol.size());
    StringCompressor::EncodeString(tableName, kMaxTableNameLength, out);
    out.WriteBit(!password.empty());
    if (!password.empty())
        StringCompressor::EncodeString(password, kMaxPasswordLength, out);
}

bool ReadHeader(BitStream& in, ProtocolBytes& protocol, std::string& tableName, bool& hasPassword,
                std::string& password, std::string& outError)
{
    // The comma expression stores the reason and yields false, so one return does both.
    if (!in.ReadBytes(protocol.data(), protocol.size()))
        return outError = "protocol bytes cut short", false;
    if (!StringCompressor::DecodeString(tableName, kMaxTableNameLength, in))
        return outError = "table name too long or cut short", false;
    if (!in.ReadBit(hasPassword))
        return outError = "password flag missing", false;
    if (hasPassword && !StringCompressor::DecodeString(password, kMaxPasswordLength, in))
        return outError = "password too long or cut short", false;
    return true;
}

void WriteCellValue(BitStream& out, CellType type, double numeric, std::string_view text,
                    std::span<const uint8_t> binary)
{
    switch (type)
    {
        case CellType::Numeric:
            out.WriteDouble(numeric);
            break;
        case CellType::String:
            StringCompressor::EncodeString(text, kMaxStringCellLength, out);
            break;
        case CellType::Binary:
            out.WriteLengthPrefixedBytes(binary.data(), uint32_t(binary.size()));
            break;
    }
}

// Only the output that matches the type is written. The other two keep what they held, so whoever
// looks at a reused cell must go by its type.
bool ReadCellValue(BitStream& in, CellType type, double& numeric, std::string& text, std::vector<uint8_t>& binary)
{
    switch (type)
    {
        case CellType::Numeric:
            return in.ReadDouble(numeric);
        case CellType::String:
            return StringCompressor::DecodeString(text, kMaxStringCellLength, in);
        case CellType::Binary:
            // The length is checked against the bytes left before anything is reserved.
            return in.ReadLengthPrefixedBytes(binary, 0xFFFFFFFFu);
    }
    return false;
}

bool ReadCellType(BitStream& in, CellType& out)
{
    // Values above Binary are refused before the cast, so ReadCellValue is given a named type.
    uint8_t type;
    if (!in.ReadUInt8(type) || type > uint8_t(CellType::Binary))
        return false;
    out = CellType(type);
    return true;
}
}  // namespace

void WriteTableQuery(BitStream& out, const ProtocolBytes& protocol, std::string_view tableName,
                     std::string_view password)
{
    WriteHeader(out, kIdDatabaseQueryRequest, protocol, tableName, password);
    // ReadTableQuery expects these three zero bytes and refuses other counts, because it parses no
    // entries after them.
    out.WriteUInt8(0);  // column subset
    out.WriteUInt8(0);  // filters
    out.WriteUInt8(0);  // row ids
}

void WriteRowUpdate(BitStream& out, const ProtocolBytes& protocol, std::string_view tableName,
                    std::string_view password, uint8_t updateMode, bool hasRowId, uint32_t rowId,
                    std::span<const DatabaseCellUpdate> cells)
{
    WriteHeader(out, kIdDatabaseUpdateRow, protocol, tableName, password);
    out.WriteUInt8(updateMode);
    out.WriteBit(hasRowId);
    if (hasRowId)
        out.WriteUInt32(rowId);
    // The count travels in 8 bits, so at most the first 255 cells are sent: 300 cells go out as
    // 255.
    const size_t count = cells.size() < 255 ? cells.size() : 255;
    out.WriteUInt8(uint8_t(count));
    for (size_t i = 0; i < count; ++i)
    {
        const DatabaseCellUpdate& cell = cells[i];
        StringCompressor::EncodeString(cell.columnName, kMaxColumnNameLength, out);
        out.WriteUInt8(uint8_t(cell.columnType));
        out.WriteBit(false);  // the value is never empty
        WriteCellValue(out, cell.columnType, cell.numericValue, cell.stringValue, cell.binaryValue);
    }
}

bool DatabaseTableReader::Begin(BitStream& in, std::string& outError)
{
    // Stays null until the counts pass, so ReadRow after a failed Begin reports no rows left
    // instead of reading.
    m_In = nullptr;
    m_RowsRead = 0;
    if (!in.ReadUInt32(m_RowCount) || !in.ReadUInt8(m_ColumnCount))
        return outError = "table header cut short", false;
    // With zero columns the cell product is zero and would bound nothing, leaving
    // ReadDatabaseTable to allocate whatever row count was sent.
    if (m_ColumnCount == 0 && m_RowCount != 0)
        return outError = "rows without columns", false;
    // Widened before the product, which needs up to 40 bits. With 900 bits left, at 9 bits or more
    // a cell, 100 cells pass and 11 rows of 10 columns are refused.
    const size_t cellCount = size_t(m_RowCount) * m_ColumnCount;
    if (m_ColumnCount != 0 && cellCount > in.GetNumberOfUnreadBits() / kMinTableCellBits)
        return outError = "more cells than the packet holds", false;
    // The reader keeps a pointer, so the stream must outlive it and not be read elsewhere between
    // rows.
    m_In = &in;
    return true;
}

bool DatabaseTableReader::ReadRow(std::vector<DatabaseCell>& row, std::string& outError)
{
    if (!m_In || m_RowsRead >= m_RowCount)
        return outError = "no rows left", false;
    row.resize(m_ColumnCount);
    for (DatabaseCell& cell : row)
    {
        if (!m_In->ReadBit(cell.isEmpty) || !ReadCellType(*m_In, cell.type))
            return outError = "cell header cut short or of unknown type", false;
        // A reused row still holds the previous row's values, so an empty cell resets all three.
        if (cell.isEmpty)
        {
            cell.numericValue = 0.0;
            cell.stringValue.clear();
            cell.binaryValue.clear();
        }
        else if (!ReadCellValue(*m_In, cell.type, cell.numericValue, cell.stringValue, cell.binaryValue))
        {
            return outError = "cell value too long or cut short", false;
        }
    }
    // Counted after the whole row. A failure midway leaves the stream inside the row, so reading
    // cannot resume there.
    ++m_RowsRead;
    return true;
}

bool ReadDatabaseTable(BitStream& in, DatabaseTable& out, std::string& outError)
{
    out = {};
    DatabaseTableReader reader;
    if (!reader.Begin(in, outError))
        return false;
    DatabaseTable table;
    table.columnCount = reader.GetColumnCount();
    // Begin has tied the row count to the bits left, so this allocation stays in proportion to the
    // packet.
    table.rows.resize(reader.GetRowCount());
    for (std::vector<DatabaseCell>& row : table.rows)
        if (!reader.ReadRow(row, outError))
            return false;
    out = std::move(table);
    return true;
}

// Writes no message id; the layout starts with the row count, where DatabaseTableReader::Begin
// starts.
void WriteDatabaseTable(BitStream& out, const DatabaseTable& table)
{
    out.WriteUInt32(uint32_t(table.rows.size()));
    out.WriteUInt8(table.columnCount);
    for (const std::vector<DatabaseCell>& row : table.rows)
    {
        // The loop runs over columnCount, not the row: missing cells go out as empty numeric ones
        // (a one bit and a zero byte) and surplus cells are left out, so the cell total matches
        // the counts in front.
        for (size_t column = 0; column < table.columnCount; ++column)
        {
            static const DatabaseCell kEmpty;
            const DatabaseCell& cell = column < row.size() ? row[column] : kEmpty;
            out.WriteBit(cell.isEmpty);
            out.WriteUInt8(uint8_t(cell.type));
            if (!cell.isEmpty)
                WriteCellValue(out, cell.type, cell.numericValue, cell.stringValue, cell.binaryValue);
        }
    }
}

bool ReadTableQuery(BitStream& in, TableQuery& out, std::string& outError)
{
    TableQuery query;
    if (!ReadHeader(in, query.protocol, query.tableName, query.hasPassword, query.password, outError))
        return false;
    uint8_t subset, filters, rowIds;
    if (!in.ReadUInt8(subset) || !in.ReadUInt8(filters) || !in.ReadUInt8(rowIds))
        return outError = "query counts cut short", false;
    if (subset != 0 || filters != 0 || rowIds != 0)
        return outError = "column subsets, filters and row ids are not supported", false;
    out = std::move(query);
    return true;
}

bool ReadRowUpdate(BitStream& in, RowUpdate& out, std::string& outError)
{
    RowUpdate update;
    if (!ReadHeader(in, update.protocol, update.tableName, update.hasPassword, update.password, outError))
        return false;
    uint8_t cellCount;
    // The short circuits follow the wire order: when the flag is set, the row id is read between
    // it and the cell count.
    if (!in.ReadUInt8(update.updateMode) || !in.ReadBit(update.hasRowId) ||
        (update.hasRowId && !in.ReadUInt32(update.rowId)) || !in.ReadUInt8(cellCount))
        return outError = "row header cut short", false;
    // One byte holds at most 255, so no check against the bits left comes before this allocation.
    update.cells.resize(cellCount);
    for (DatabaseCellUpdate& cell : update.cells)
    {
        // Here the empty bit follows the name and type, unlike table cells, which start with it.
        // An empty cell keeps its default value, as DatabaseCellUpdate has no empty mark.
        bool isEmpty;
        if (!StringCompressor::DecodeString(cell.columnName, kMaxColumnNameLength, in) ||
            !ReadCellType(in, cell.columnType) || !in.ReadBit(isEmpty))
            return outError = "cell header cut short or of unknown type", false;
        if (!isEmpty && !ReadCellValue(in, cell.columnType, cell.numericValue, cell.stringValue, cell.binaryValue))
            return outError = "cell value too long or cut short", false;
    }
    out = std::move(update);
    return true;
}

bool LightweightDatabaseClient::QueryTable(std::string_view tableName, std::string_view password,
                                           const SystemAddress& target)
{
    if (!GetPeer())
        return false;
    BitStream stream;
    WriteTableQuery(stream, m_Protocol, tableName, password);
    // True means the message was queued on a connected link to the target; an answer would come
    // later through the peer's Receive.
    return GetPeer()->Send(stream, kHighPriority, kReliableOrdered, 0, target, false);
}

bool LightweightDatabaseClient::UpdateRow(std::string_view tableName, std::string_view password, uint8_t updateMode,
                                          bool hasRowId, uint32_t rowId, std::span<const DatabaseCellUpdate> cells,
                                          const SystemAddress& target)
{
    if (!GetPeer())
        return false;
    BitStream stream;
    WriteRowUpdate(stream, m_Protocol, tableName, password, updateMode, hasRowId, rowId, cells);
    return GetPeer()->Send(stream, kHighPriority, kReliableOrdered, 0, target, false);
}
}  // namespace NetKit
