/*
 * Plays a master server from inside the caller's thread: Pump drains the peer, records what came
 * and hands queries and row updates to their handlers. An update changes m_Rows and marks the
 * encoded reply stale; the next query that gets the table encodes it again from m_Rows, followed
 * by m_RawRows. Stored rows and host rows draw their ids from one counter, m_NextRowId. The Send
 * methods stand beside this exchange and go straight to the peer whenever the caller asks.
 */
#include "Tools/NetFixtures/FakeMasterServer.h"

#include <algorithm>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/NetPeer.h"

using namespace NetKit;

namespace
{
DatabaseCell NumericCell(double value)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.type = CellType::Numeric;
    cell.numericValue = value;
    return cell;
}

DatabaseCell StringCell(const std::string& text)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.type = CellType::String;
    cell.stringValue = text;
    return cell;
}

DatabaseCell FromUpdate(const DatabaseCellUpdate& update)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.type = update.columnType;
    cell.numericValue = update.numericValue;
    cell.stringValue = update.stringValue;
    cell.binaryValue = update.binaryValue;
    return cell;
}
}  // namespace

FakeMasterServer::FakeMasterServer()
{
    m_Peer = NetPeer::Create();
    SocketDescriptor descriptor{0, "127.0.0.1"};
    // A failed start does not stop construction: m_Running keeps the result, and callers ask
    // IsRunning before they rely on the port.
    m_Running = m_Peer->Startup(64, 0, &descriptor, 1);
    m_Peer->SetMaximumIncomingConnections(64);
}

FakeMasterServer::~FakeMasterServer()
{
    NetPeer::Destroy(m_Peer);
}

bool FakeMasterServer::IsRunning() const
{
    return m_Running;
}

uint16_t FakeMasterServer::GetPort() const
{
    return m_Peer->GetOwnPort();
}

SystemAddress FakeMasterServer::GetAddress() const
{
    return SystemAddress::FromOctets(127, 0, 0, 1, GetPort());
}

void FakeMasterServer::Pump()
{
    while (NetPacket* packet = m_Peer->Receive())
    {
        const uint8_t id = packet->data[0];
        switch (id)
        {
            case kIdDatabaseQueryRequest:
                // The copy is taken before parsing, so a message the handler cannot read still
                // shows in GetRawMessages though it is missing from the queries or updates.
                m_RawMessages.emplace_back(packet->data, packet->data + packet->length);
                HandleQuery(packet->systemAddress, packet->data, packet->length);
                break;
            case kIdDatabaseUpdateRow:
                m_RawMessages.emplace_back(packet->data, packet->data + packet->length);
                HandleUpdate(packet->systemAddress, packet->data, packet->length);
                break;
            case kIdNewIncomingConnection:
                m_Notices.push_back(id);
                m_Clients.push_back(packet->systemAddress);
                break;
            case kIdDisconnectionNotification:
            case kIdConnectionLost:
                m_Notices.push_back(id);
                m_Clients.erase(std::remove(m_Clients.begin(), m_Clients.end(), packet->systemAddress),
                                m_Clients.end());
                break;
            default:
                m_Notices.push_back(id);
                break;
        }
        // The handlers return into this loop on all their early exits, so each received packet
        // reaches this release.
        m_Peer->DeallocatePacket(packet);
    }
}

void FakeMasterServer::HandleQuery(const SystemAddress& from, const uint8_t* data, size_t size)
{
    BitStream in(data, size);
    (void)in.IgnoreBits(8);
    TableQuery query;
    std::string error;
    if (!ReadTableQuery(in, query, error))
        return;
    // Both lists grow together, so entry i of one belongs to entry i of the other.
    m_Queries.push_back(query);
    m_QuerySenders.push_back(from);
    BitStream out;
    switch (m_QueryAnswer)
    {
        case QueryAnswer::Table:
            // Encoding happens once per change of the rows; refusals write to out and leave the
            // cached bytes alone.
            if (!m_ReplyValid)
            {
                out.WriteUInt8(kIdDatabaseQueryReply);
                WriteDatabaseTable(out, BuildTable());
                m_Reply.assign(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
                m_ReplyValid = true;
            }
            // Sends m_Reply and returns, because on a cache hit out is empty and the shared Send
            // below would send that instead.
            m_Peer->Send(m_Reply.data(), m_Reply.size(), kHighPriority, kReliableOrdered, 0, from, false);
            return;
        case QueryAnswer::UnknownTable:
            out.WriteUInt8(kIdDatabaseUnknownTable);
            break;
        case QueryAnswer::WrongPassword:
            out.WriteUInt8(kIdDatabaseIncorrectPassword);
            break;
        case QueryAnswer::Nothing:
            return;
    }
    m_Peer->Send(out, kHighPriority, kReliableOrdered, 0, from, false);
}

void FakeMasterServer::HandleUpdate(const SystemAddress& from, const uint8_t* data, size_t size)
{
    BitStream in(data, size);
    (void)in.IgnoreBits(8);
    RowUpdate update;
    std::string error;
    if (!ReadRowUpdate(in, update, error))
        return;
    m_Updates.push_back(update);
    m_ReplyValid = false;
    // An update with a row id overwrites the cells of matching rows and keeps their owner; an
    // unknown id changes nothing. Neither gets an identifier message.
    if (update.hasRowId)
    {
        for (StoredRow& row : m_Rows)
            if (row.id == update.rowId)
                row.cells = update.cells;
        return;
    }
    StoredRow row;
    row.id = m_NextRowId++;
    row.owner = from;
    row.cells = update.cells;
    m_Rows.push_back(row);
    if (m_SendIdentifiers)
        SendIdentifier(from, row.id);
}

void FakeMasterServer::AddHostRow(const std::string& gameName, const std::vector<std::string>& addresses, int port,
                                  const std::string& comment, int players, int limit, bool nat, bool password)
{
    std::vector<DatabaseCell> row;
    // The thirteen cells follow the column order of BuildTable: columns 4 to 11 hold what a stored
    // row takes from its eight update cells.
    row.push_back(NumericCell(double(m_NextRowId++)));
    row.push_back(StringCell("10.0.0.1:1"));
    row.push_back(NumericCell(0));
    row.push_back(NumericCell(0));
    row.push_back(NumericCell(nat ? 1 : 0));
    row.push_back(StringCell(gameName));
    row.push_back(NumericCell(players));
    row.push_back(NumericCell(limit));
    row.push_back(NumericCell(password ? 1 : 0));
    DatabaseCell ip;
    ip.isEmpty = false;
    ip.type = CellType::Binary;
    for (const std::string& address : addresses)
    {
        // Each address fills a slot of 16 bytes, cut or padded with zeros: an address of 11
        // characters leaves 5 zeros, and two addresses give 32 bytes.
        std::vector<uint8_t> slot(16, 0);
        std::copy_n(address.begin(), std::min<size_t>(address.size(), 16), slot.begin());
        ip.binaryValue.insert(ip.binaryValue.end(), slot.begin(), slot.end());
    }
    row.push_back(ip);
    row.push_back(NumericCell(port));
    row.push_back(StringCell(comment));
    row.push_back(StringCell("10.0.0.1:1"));
    m_RawRows.push_back(std::move(row));
    m_ReplyValid = false;
}

DatabaseTable FakeMasterServer::BuildTable() const
{
    DatabaseTable table;
    table.columnCount = 13;
    for (const StoredRow& stored : m_Rows)
    {
        std::vector<DatabaseCell> row;
        row.push_back(NumericCell(double(stored.id)));
        row.push_back(StringCell(stored.owner.ToString()));
        row.push_back(NumericCell(0));
        row.push_back(NumericCell(0));
        // Four leading cells, these eight and the owner make 13. Missing cells become default
        // ones, so 6 stored cells add 2 defaults, and cells past the eighth are left out.
        for (size_t i = 0; i < 8; ++i)
            row.push_back(i < stored.cells.size() ? FromUpdate(stored.cells[i]) : DatabaseCell{});
        row.push_back(StringCell(stored.owner.ToString()));
        table.rows.push_back(std::move(row));
    }
    for (const std::vector<DatabaseCell>& raw : m_RawRows)
    {
        std::vector<DatabaseCell> row = raw;
        // Fits a raw row to columnCount: one of 2 cells gains 11 default cells, one of 15 loses
        // its last 2.
        row.resize(13);
        table.rows.push_back(std::move(row));
    }
    return table;
}

bool FakeMasterServer::SendIdentifier(const SystemAddress& to, uint32_t identifier)
{
    BitStream out;
    out.WriteUInt8(200);
    out.WriteUInt32(identifier);
    return m_Peer->Send(out, kHighPriority, kReliableOrdered, 0, to, false);
}

bool FakeMasterServer::SendRedirect(const SystemAddress& to, const SystemAddress& masterServer,
                                    const SystemAddress& facilitator)
{
    BitStream out;
    out.WriteUInt8(201);
    for (const SystemAddress& address : {masterServer, facilitator})
    {
        // The address goes out with its bits inverted, so 0x7F000001 is written as 0x80FFFFFE; the
        // port is written as it is.
        out.WriteUInt32(~address.binaryAddress);
        out.WriteUInt16(address.port);
    }
    return m_Peer->Send(out, kHighPriority, kReliableOrdered, 0, to, false);
}

bool FakeMasterServer::SendText(const SystemAddress& to, const std::string& text)
{
    BitStream out;
    out.WriteUInt8(202);
    // The length goes first and no terminator follows, so an empty text is just the id and a zero
    // count.
    out.WriteUInt32(uint32_t(text.size()));
    out.WriteBytes(text.data(), text.size());
    return m_Peer->Send(out, kHighPriority, kReliableOrdered, 0, to, false);
}

bool FakeMasterServer::SendRaw(const SystemAddress& to, const std::vector<uint8_t>& bytes)
{
    return m_Peer->Send(bytes.data(), bytes.size(), kHighPriority, kReliableOrdered, 0, to, false);
}
