// Loopback.QueryRoundTrip: the master-server client queries the fake master
// server on 127.0.0.1 and reads its 100-row reply into the host list, all
// in this thread; the peer sends the same query bytes and the same reply
// bytes over a blocking TCP socket pair with send and recv.
//
// BitStream.Write76: the 8-cell row update of a registration written into
// a bit stream, against the same values appended byte-aligned to a vector.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/InterfaceAddresses.h"
#include "Kits/Net/LightweightDatabase.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Tools/NetFixtures/FakeMasterServer.h"

namespace
{
// Measures a host list query over loopback and the encoding of one row update, each against a
// minimal hand-written counterpart. FillServer gives both query benchmarks the same table, so the
// socket version can encode its messages once and time nothing but their transfer. The client
// version polls server and client in turn until a hook raises a shared flag. HostValues supplies
// the same eight cells to both writers, and Write76Bytes lays the fields out by hand.
constexpr int kRows = 100;
const char kGameType[] = "Vorna Air Combat";

// Set by the hook and cleared before each query. A plain bool is enough because the client, the
// server and the waiting loop share one thread.
bool s_HostListArrived = false;

// Other event codes leave the flag alone, so the wait in roundTrip ends on a received list and
// nothing else.
void NoteHostList(const MessageIdentifier&, int code)
{
    if (code == kMasterServerHostListReceived)
        s_HostListArrived = true;
}

void FillServer(FakeMasterServer& server)
{
    for (int i = 0; i < kRows; ++i)
        server.AddHostRow("Harbour strike " + std::to_string(i), {"192.168.1." + std::to_string(i % 250), "10.0.0.5"},
                          25000 + i, "two ships and a carrier", i % 8, 8, i % 2 == 0, i % 3 == 0);
}

void QueryRoundTripVorna(benchmark::State& state)
{
    FakeMasterServer server;
    FillServer(server);
    MasterServerInterface* client = NewObject<MasterServerInterface>(kMemNetwork);
    MasterServerHooks hooks;
    hooks.sendScriptMessage = &NoteHostList;
    client->SetHooks(hooks);
    client->SetMasterServerHost("127.0.0.1");
    // The port is read from the running server rather than fixed, so the server must exist before
    // the client is set up.
    client->SetMasterServerPort(server.GetPort());
    auto roundTrip = [&] {
        // The flag has to be cleared before the query goes out; left over from the last round, it
        // would end the wait at once.
        s_HostListArrived = false;
        client->QueryHostList(kGameType);
        // Neither side has a thread of its own, so each pass gives the server and then the client
        // a turn. Dropping either call would leave the other waiting for data that never comes.
        while (!s_HostListArrived)
        {
            server.Pump();
            client->NetworkUpdate();
        }
    };
    // Running one round here keeps first-call work out of the timed loop.
    roundTrip();  // connects
    for (auto _ : state)
    {
        roundTrip();
        benchmark::DoNotOptimize(client->GetHostList().data());
    }
    // Checks the list left by the last round, so a reply that arrived with the wrong number of
    // rows is reported as an error rather than as a timing.
    if (client->GetHostList().size() != size_t(kRows))
        state.SkipWithError("the host list did not fill");
    // The client is destroyed while the server is still alive; the server, a local, goes when the
    // function returns.
    DestroySingleObject(client);
}

// One send may accept just part of the data: if 600 of 1000 bytes are taken, the next call starts
// at byte 600 with 400 left. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that would end the process.
bool SendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        sent += size_t(put);
    }
    return true;
}

// The size of the vector says how many bytes to wait for, so the caller must set it beforehand. A
// recv result of 0 means the peer closed the connection and counts as failure.
bool ReceiveAll(int fd, std::vector<uint8_t>& into)
{
    size_t got = 0;
    while (got < into.size())
    {
        const ssize_t read = recv(fd, into.data() + got, into.size() - got, 0);
        if (read <= 0)
            return false;
        got += size_t(read);
    }
    return true;
}

void QueryRoundTripSocket(benchmark::State& state)
{
    FakeMasterServer server;
    FillServer(server);
    NetKit::BitStream query;
    NetKit::WriteTableQuery(query, {2, 0, 0}, kGameType, "");
    NetKit::BitStream reply;
    reply.WriteUInt8(NetKit::kIdDatabaseQueryReply);
    NetKit::WriteDatabaseTable(reply, server.BuildTable());
    const std::vector<uint8_t> queryBytes(query.GetData(), query.GetData() + query.GetNumberOfBytesUsed());
    const std::vector<uint8_t> replyBytes(reply.GetData(), reply.GetData() + reply.GetNumberOfBytesUsed());

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, which asks the system to pick a free one;
    // getsockname then reads the choice back for connect.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
    const int clientFd = socket(AF_INET, SOCK_STREAM, 0);
    // This can run before accept in the same thread because the system completes the handshake for
    // a listening socket and queues the connection.
    connect(clientFd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    const int serverFd = accept(listener, nullptr, nullptr);
    const int noDelay = 1;
    // Turns off Nagle's algorithm at both ends, so small writes are not held back to be merged
    // with later ones.
    setsockopt(clientFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    setsockopt(serverFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    std::vector<uint8_t> queryIn(queryBytes.size());
    std::vector<uint8_t> replyIn(replyBytes.size());
    for (auto _ : state)
    {
        // The steps run strictly in turn in one thread, and each message is sent in full before
        // anyone reads it. It therefore has to fit in the socket buffers, or the blocking send
        // would wait forever. The first failure skips the remaining steps.
        if (!SendAll(clientFd, queryBytes) || !ReceiveAll(serverFd, queryIn) || !SendAll(serverFd, replyBytes) ||
            !ReceiveAll(clientFd, replyIn))
        {
            state.SkipWithError("the socket pair failed");
            // SkipWithError does not leave the loop by itself, so the break is needed; the sockets
            // are still closed below.
            break;
        }
        benchmark::DoNotOptimize(replyIn.data());
    }
    close(clientFd);
    close(serverFd);
    close(listener);
}

// --- The row update ---
struct HostValues
{
    std::vector<NetKit::DatabaseCellUpdate> cells;
    // The names and types arrays run in parallel, and their order is the order in which the cells
    // are written. Each cell's type decides which of its value fields is filled in below.
    HostValues()
    {
        const char* names[] = {"NAT", "Game name", "Connected players", "Player limit", "Password protected",
                               "IP address", "Port", "Comment"};
        const NetKit::CellType types[] = {NetKit::CellType::Numeric, NetKit::CellType::String,
                                          NetKit::CellType::Numeric, NetKit::CellType::Numeric,
                                          NetKit::CellType::Numeric, NetKit::CellType::Binary,
                                          NetKit::CellType::Numeric, NetKit::CellType::String};
        cells.resize(8);
        for (int i = 0; i < 8; ++i)
        {
            cells[i].columnName = names[i];
            cells[i].columnType = types[i];
        }
        cells[0].numericValue = 1;
        cells[1].stringValue = "Harbour strike";
        cells[2].numericValue = 3;
        cells[3].numericValue = 9;
        cells[4].numericValue = 0;
        // Two 16-byte slots, one address each. The text is copied without its terminator and the
        // zero fill pads the rest: bytes 0 to 11 hold the first address, 12 to 15 stay zero, and
        // the second occupies 16 to 23.
        cells[5].binaryValue.assign(32, 0);
        std::memcpy(cells[5].binaryValue.data(), "192.168.1.20", 12);
        std::memcpy(cells[5].binaryValue.data() + 16, "10.0.0.5", 8);
        cells[6].numericValue = 25000;
        cells[7].stringValue = "two ships and a carrier";
    }
};

void Write76Vorna(benchmark::State& state)
{
    const HostValues values;
    NetKit::BitStream stream;
    for (auto _ : state)
    {
        // Starts each message from an empty stream; without it the updates would pile up behind
        // one another.
        stream.Reset();
        NetKit::WriteRowUpdate(stream, {2, 0, 0}, kGameType, "", 1, true, 7, values.cells);
        benchmark::DoNotOptimize(stream.GetData());
    }
}

// Writes the lowest given number of bytes, highest first, and drops anything above them: 25000 is
// 0x61A8, so two bytes come out as 61 A8. The count must be from 1 to 8.
void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The length prefix takes two bytes, so text may be at most 65535 bytes long. "Harbour strike" has
// 14 characters and starts with 00 0E.
void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    AppendBigEndian(out, text.size(), 2);
    out.insert(out.end(), text.begin(), text.end());
}

void Write76Bytes(benchmark::State& state)
{
    const HostValues values;
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        // Clearing keeps the vector's capacity, so after the first iteration the appends need no
        // allocation.
        out.clear();
        out.push_back(76);
        out.insert(out.end(), {2, 0, 0});
        AppendText(out, kGameType);
        out.push_back(0);  // no password
        out.push_back(1);  // update mode
        out.push_back(1);  // has row id
        AppendBigEndian(out, 7, 4);
        // The cell count is a single byte, which limits this layout to 255 cells.
        out.push_back(uint8_t(values.cells.size()));
        for (const NetKit::DatabaseCellUpdate& cell : values.cells)
        {
            AppendText(out, cell.columnName);
            out.push_back(uint8_t(cell.columnType));
            out.push_back(0);  // not empty
            switch (cell.columnType)
            {
                case NetKit::CellType::Numeric:
                {
                    uint64_t bits;
                    // Copies the number's bit pattern without converting its value; numericValue
                    // must be eight bytes wide for this to hold.
                    std::memcpy(&bits, &cell.numericValue, sizeof bits);
                    AppendBigEndian(out, bits, 8);
                    break;
                }
                case NetKit::CellType::String:
                    AppendText(out, cell.stringValue);
                    break;
                case NetKit::CellType::Binary:
                    // Binary data has a four-byte length where text has two: the 32 address bytes
                    // are preceded by 00 00 00 20.
                    AppendBigEndian(out, cell.binaryValue.size(), 4);
                    out.insert(out.end(), cell.binaryValue.begin(), cell.binaryValue.end());
                    break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
}  // namespace

BENCHMARK(QueryRoundTripVorna)->Name("Loopback.QueryRoundTrip/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryRoundTripSocket)->Name("Loopback.QueryRoundTrip/socket")->Unit(benchmark::kMicrosecond);
BENCHMARK(Write76Vorna)->Name("BitStream.Write76/vorna");
BENCHMARK(Write76Bytes)->Name("BitStream.Write76/bytes");
