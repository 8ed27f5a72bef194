// Feeds arbitrary packets to the master-server client, as the query peer and
// the network layer's hand-over deliver them, and the bytes after the id to
// the networking kit's table, query and row-update readers. Byte 0 picks the packet's id from the
// ones the client handles (or keeps the input's own), byte 1 whether it
// comes from the master server or from elsewhere, and whether the rest is
// the packet or describes a well-formed host-list table (so that random
// input reaches the rows, not only the reader's refusals).
//
// Nothing may crash or read outside the packet; every host the client keeps
// must have a port and addresses of at most 16 characters.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/InterfaceAddresses.h"
#include "Kits/Net/LightweightDatabase.h"
#include "Kits/Net/NetPeer.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;

const uint8_t kIds[] = {14, 15, 16, 19, 20, 22, 78, 78, 78, 79, 80, 200, 201, 202, 202, 99};

void IgnoreMessage(const MessageIdentifier&, int) {}

bool NoInterfaces(std::vector<NetKit::InterfaceAddress>& out)
{
    out.clear();
    return true;
}

/// A reply 78 whose rows and cells the bytes choose: up to 4 rows of up to
/// 15 columns, each cell empty, a number, a short text or a few bytes.
std::vector<uint8_t> TableFrom(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    NetKit::DatabaseTable table;
    const int rows = next() % 5;
    table.columnCount = uint8_t(next() % 16);
    for (int r = 0; r < rows; ++r)
    {
        std::vector<NetKit::DatabaseCell> row(table.columnCount);
        for (NetKit::DatabaseCell& cell : row)
        {
            const uint8_t kind = next();
            cell.isEmpty = (kind & 3) == 3;
            cell.type = NetKit::CellType(kind % 3);
            const size_t length = next() % 40;
            cell.numericValue = double(int8_t(next())) * 1000.0;
            for (size_t i = 0; i < length; ++i)
            {
                const uint8_t byte = next();
                cell.stringValue.push_back(char(byte));
                cell.binaryValue.push_back(byte);
            }
        }
        table.rows.push_back(std::move(row));
    }
    NetKit::BitStream out;
    out.WriteUInt8(NetKit::kIdDatabaseQueryReply);
    NetKit::WriteDatabaseTable(out, table);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
}

MasterServerInterface& Client()
{
    static MasterServerInterface* client = [] {
        SetConsolePrintHook(&FuzzSupport::SilenceConsole);
        MasterServerInterface* made = NewObject<MasterServerInterface>(kMemNetwork);
        MasterServerHooks hooks;
        hooks.sendScriptMessage = &IgnoreMessage;
        hooks.listInterfaces = &NoInterfaces;
        made->SetHooks(hooks);
        made->SetMasterServerHost("127.0.0.1");
        made->ResolveMasterServerAddress();
        return made;
    }();
    return *client;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    MasterServerInterface& client = Client();
    std::vector<uint8_t> packetBytes(data + 2, data + size);
    const uint8_t pick = data[0] % (std::size(kIds) + 1);
    if (data[1] & 2)
        packetBytes = TableFrom(data + 2, size - 2);
    else if (pick < std::size(kIds))
        packetBytes.insert(packetBytes.begin(), kIds[pick]);

    NetKit::NetPacket packet;
    packet.systemAddress = (data[1] & 1) ? NetKit::SystemAddress::FromOctets(10, 0, 0, 9, 4000)
                                         : client.GetMasterServerAddress();
    packet.length = uint32_t(packetBytes.size());
    packet.data = packetBytes.empty() ? nullptr : packetBytes.data();
    client.ProcessPacket(packet);

    for (const HostData& host : client.GetHostList())
    {
        Check(host.port != 0);
        for (const std::string& address : host.ip)
            Check(address.size() <= 16 && address.find('\0') == std::string::npos);
    }

    // The table reader on its own: a refused table is left empty.
    if (!packetBytes.empty())
    {
        NetKit::BitStream stream(packetBytes.data() + 1, packetBytes.size() - 1);
        NetKit::DatabaseTable table;
        std::string error;
        if (NetKit::ReadDatabaseTable(stream, table, error))
        {
            for (const auto& row : table.rows)
                Check(row.size() == table.columnCount);
        }
        else
        {
            Check(table.rows.empty() && !error.empty());
        }
        NetKit::BitStream queryStream(packetBytes.data() + 1, packetBytes.size() - 1);
        NetKit::TableQuery query;
        if (NetKit::ReadTableQuery(queryStream, query, error))
            Check(query.tableName.size() <= NetKit::kMaxTableNameLength);
        NetKit::BitStream rowStream(packetBytes.data() + 1, packetBytes.size() - 1);
        NetKit::RowUpdate update;
        if (NetKit::ReadRowUpdate(rowStream, update, error))
            for (const NetKit::DatabaseCellUpdate& cell : update.cells)
                Check(cell.columnName.size() <= NetKit::kMaxColumnNameLength);
    }
    return 0;
}
