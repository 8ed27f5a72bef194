#pragma once
// A fake master server for tests and benchmarks: a lightweight-database
// server over the networking kit, listening on 127.0.0.1 on a port from the
// kernel. It answers queries (75) with the stored table (78) or a refusal
// (79, 80), stores row updates (76) and answers a new row with its
// identifier (200), and sends redirects (201), texts (202) and raw packets
// on request. Rows of its replies have 13 columns: 0 the row id, 1 the
// owner's address text, 2 and 3 numeric zeros, 4 to 11 the eight cells of
// the row update in the order they came, 12 the owner's address text.
//
// Nothing runs on its own: Pump() handles what has arrived.
#include <cstdint>
#include <string>
#include <vector>

#include "Kits/Net/LightweightDatabase.h"
#include "Kits/Net/SystemAddress.h"

namespace NetKit
{
class NetPeer;
}

class FakeMasterServer
{
public:
    enum class QueryAnswer
    {
        Table,            // 78
        UnknownTable,     // 79
        WrongPassword,    // 80
        Nothing,
    };

    struct StoredRow
    {
        uint32_t id = 0;
        NetKit::SystemAddress owner;
        std::vector<NetKit::DatabaseCellUpdate> cells;
    };

    FakeMasterServer();
    ~FakeMasterServer();
    FakeMasterServer(const FakeMasterServer&) = delete;
    FakeMasterServer& operator=(const FakeMasterServer&) = delete;

    /// False when the peer could not start.
    bool IsRunning() const;
    uint16_t GetPort() const;
    NetKit::SystemAddress GetAddress() const;
    NetKit::NetPeer& GetPeer() { return *m_Peer; }

    /// Handles every packet that has arrived.
    void Pump();

    void SetQueryAnswer(QueryAnswer answer) { m_QueryAnswer = answer; }
    /// When false, new rows get no identifier message.
    void SetSendIdentifiers(bool send) { m_SendIdentifiers = send; }
    /// Next identifier given to a new row.
    void SetNextRowId(uint32_t id) { m_NextRowId = id; }

    const std::vector<StoredRow>& GetRows() const { return m_Rows; }
    /// Rows of the reply beside the stored ones, as they stand (malformed
    /// rows included).
    void AddRawRow(std::vector<NetKit::DatabaseCell> row)
    {
        m_RawRows.push_back(std::move(row));
        m_ReplyValid = false;
    }
    /// Adds a well-formed host row.
    void AddHostRow(const std::string& gameName, const std::vector<std::string>& addresses, int port,
                    const std::string& comment, int players = 1, int limit = 8, bool nat = false,
                    bool password = false);

    // What arrived.
    const std::vector<NetKit::TableQuery>& GetQueries() const { return m_Queries; }
    /// Who sent each query.
    const std::vector<NetKit::SystemAddress>& GetQuerySenders() const { return m_QuerySenders; }
    const std::vector<NetKit::RowUpdate>& GetUpdates() const { return m_Updates; }
    /// The raw packets of ids 75 and 76, as they came.
    const std::vector<std::vector<uint8_t>>& GetRawMessages() const { return m_RawMessages; }
    /// The ids of the kit's notices (17, 19, 20 ...), in order.
    const std::vector<uint8_t>& GetNotices() const { return m_Notices; }
    /// Peers connected now, in the order they came.
    const std::vector<NetKit::SystemAddress>& GetClients() const { return m_Clients; }

    // --- Sending ---
    bool SendIdentifier(const NetKit::SystemAddress& to, uint32_t identifier);
    bool SendRedirect(const NetKit::SystemAddress& to, const NetKit::SystemAddress& masterServer,
                      const NetKit::SystemAddress& facilitator);
    bool SendText(const NetKit::SystemAddress& to, const std::string& text);
    bool SendRaw(const NetKit::SystemAddress& to, const std::vector<uint8_t>& bytes);

    /// The table a query gets now.
    NetKit::DatabaseTable BuildTable() const;

private:
    void HandleQuery(const NetKit::SystemAddress& from, const uint8_t* data, size_t size);
    void HandleUpdate(const NetKit::SystemAddress& from, const uint8_t* data, size_t size);

    NetKit::NetPeer* m_Peer = nullptr;
    bool m_Running = false;
    QueryAnswer m_QueryAnswer = QueryAnswer::Table;
    bool m_SendIdentifiers = true;
    uint32_t m_NextRowId = 1;
    std::vector<StoredRow> m_Rows;
    std::vector<std::vector<NetKit::DatabaseCell>> m_RawRows;
    std::vector<NetKit::TableQuery> m_Queries;
    std::vector<NetKit::SystemAddress> m_QuerySenders;
    std::vector<NetKit::RowUpdate> m_Updates;
    std::vector<std::vector<uint8_t>> m_RawMessages;
    std::vector<uint8_t> m_Notices;
    std::vector<NetKit::SystemAddress> m_Clients;
    // The encoded reply 78, kept until a row changes.
    std::vector<uint8_t> m_Reply;
    bool m_ReplyValid = false;
};
