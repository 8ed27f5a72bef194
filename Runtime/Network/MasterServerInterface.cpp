/*
 * Publishes a running game server as a row on a master server and fetches the list of other hosts
 * from it. Queries run on this object's own m_QueryPeer, while registrations travel over the
 * network layer's server peer. Both are asynchronous: a call that finds no connection starts one
 * and sets a pending flag, and ProcessPacket repeats the call from the stored names once the
 * connection is accepted. NetworkUpdate drives timed row updates, idle shutdown and packet intake.
 * The two paths share m_MasterServerAddress and m_GameType, so a redirect or a new game type
 * affects both.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/InterfaceAddresses.h"
#include "Kits/Net/NetPeer.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Network/MasterServerMessages.h"
#include "Runtime/Network/MasterServerNetworkLayer.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Scene/GameObjectQueries.h"

using NetKit::BitStream;
using NetKit::CellType;
using NetKit::DatabaseCellUpdate;
using NetKit::NetPacket;
using NetKit::NetPeer;
using NetKit::SystemAddress;

// --- Services ---
namespace
{
// Not owned here. It may be null, so code reads it through a check: without a layer there is no
// server peer, the debug level is 0 and the NAT and password cells are 0.
MasterServerNetworkLayer* s_NetworkLayer = nullptr;

// The kit keeps the engine's clock, so that a test's clock drives its
// connection attempts too.
class EngineNetClock : public NetKit::NetClock
{
public:
    // Integer division drops the part below a millisecond: 1,999,999 ns reads as 1.
    uint64_t NowMilliseconds() override { return GetClock().NowNanoseconds() / 1'000'000u; }
};
// Static storage, because the kit is handed its address and not a copy.
EngineNetClock s_EngineNetClock;

void LogKitLine(const char* line)
{
    LogError(line);
}

// May run repeatedly, since it only sets the same two pointers; both the class initialiser and the
// constructor call it.
void InstallKitServices()
{
    NetKit::SetNetClock(&s_EngineNetClock);
    NetKit::SetNetLogHandler(&LogKitLine);
}

// The default for the sendScriptMessage hook, used whenever SetHooks is given none.
void SendToActiveGameObjects(const MessageIdentifier& message, int code)
{
    MessageData argument = MessageData::Int(code);
    SendMessageToActiveGameObjects(message, argument);
}

const NetKit::ProtocolBytes kProtocolBytes = {2, 0, 0};
// Measured from the last row sent, not from the last call, so calls that are held back don't
// extend the wait.
constexpr double kRegisterSpacingSeconds = 2.0;
constexpr double kQueryPeerIdleSeconds = 20.0;
// Both Connect calls take this pair, so queries and registrations try equally long.
constexpr unsigned kConnectAttempts = 12;
constexpr unsigned kConnectIntervalMs = 500;
constexpr uint8_t kUpdateModeUpdateOrAdd = 1;
constexpr int kSendPriority = 3;  // the priority of closing notices and shut-downs
// Limits only how much of a server text is copied and logged; a longer text is still accepted and
// cut.
constexpr size_t kMaxServerTextBytes = 4096;

// The order is a contract: kHostCellTypes, the numbers array in RefreshHostCells and the literal
// indices 1, 5 and 7 used there all follow it. Moving one entry means moving it in each of them.
const char* const kHostCellNames[MasterServerInterface::kHostCellCount] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment"};
const CellType kHostCellTypes[MasterServerInterface::kHostCellCount] = {
    CellType::Numeric, CellType::String, CellType::Numeric, CellType::Numeric,
    CellType::Numeric, CellType::Binary, CellType::Numeric, CellType::String};

// Reply columns read into a host.
enum HostListColumn
{
    // A published cell comes back four columns later: cell 0 (NAT) is column 4, cell 5 (IP
    // address) is column 9 and cell 7 (comment) is column 11. The guid in column 12 has no
    // published cell, and columns 0 to 3 are not read.
    kColumnNat = 4,
    kColumnGameName = 5,
    kColumnConnectedPlayers = 6,
    kColumnPlayerLimit = 7,
    kColumnPasswordProtected = 8,
    kColumnIPAddress = 9,
    kColumnPort = 10,
    kColumnComment = 11,
    kColumnGuid = 12,
    kHostListColumns = 13,
};

/// A numeric cell as an integer: NaN is 0, and values beyond int's range
/// stop at its ends instead of being undefined.
int CellToInt(double value)
{
    // NaN needs its own test because it compares false with both limits and would reach the cast.
    // Of the rest, 3e9 becomes 2147483647 and 2.9 is cut to 2.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit an int, so the lowest value can't be
    // spelled as one negated int literal.
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

bool IsStringCell(const NetKit::DatabaseCell& cell)
{
    return !cell.isEmpty && cell.type == CellType::String;
}

// An empty cell or one of another type counts as 0. HandleHostList relies on this: a row without a
// numeric port reads as port 0 and is skipped.
double NumericCell(const NetKit::DatabaseCell& cell)
{
    return !cell.isEmpty && cell.type == CellType::Numeric ? cell.numericValue : 0.0;
}

/// Text to show: control characters go, so that a server cannot forge
/// log lines or drive a terminal.
std::string Printable(const uint8_t* bytes, size_t size)
{
    // Bytes from 0x80 up pass, so UTF-8 text survives, while tabs and line breaks are removed
    // without a replacement: "a", newline, "b" becomes "ab".
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] >= 0x20 && bytes[i] != 0x7F)
            text.push_back(char(bytes[i]));
    return text;
}

// HandleRedirect requires this of both addresses it is given. Zero and all ones are the same in
// either byte order, so the test doesn't depend on how the address is stored.
bool IsConnectableAddress(const SystemAddress& address)
{
    return address.binaryAddress != 0 && address.binaryAddress != 0xFFFFFFFFu && address.port != 0;
}

// Looks the manager up on every step instead of keeping a pointer, so an empty slot is simply
// skipped.
void UpdateMasterServerStep()
{
    if (GameManager* manager = GetManagerByIndex(kMasterServerInterfaceSlot))
        manager->NetworkUpdate();
}

void InitializeMasterServerClass()
{
    InstallKitServices();
    GetPlayerLoopHooks().updateMasterServer = &UpdateMasterServerStep;
}

void CleanupMasterServerClass()
{
    // Clears the hook only while it still points here, so that a function installed later by
    // someone else stays in place.
    if (GetPlayerLoopHooks().updateMasterServer == &UpdateMasterServerStep)
        GetPlayerLoopHooks().updateMasterServer = nullptr;
}
}  // namespace

void SetMasterServerNetworkLayer(MasterServerNetworkLayer* layer)
{
    s_NetworkLayer = layer;
}

MasterServerNetworkLayer* GetMasterServerNetworkLayer()
{
    return s_NetworkLayer;
}

// --- Life ---
MasterServerInterface::MasterServerInterface(int memoryLabel)
    : GlobalGameManager(memoryLabel), m_MasterServerHost("127.0.0.1")
{
    // Comes before the peer is created, so that the clock and log handler are already set when the
    // kit's first object here comes to life.
    InstallKitServices();
    m_QueryPeer = NetPeer::Create();
    m_QueryPlugin.SetProtocolBytes(kProtocolBytes);
    m_UpdatePlugin.SetProtocolBytes(kProtocolBytes);
    // Only the port is fixed now; the host name is looked up by ResolveMasterServerAddress when a
    // query or registration first needs it.
    m_MasterServerAddress.port = kDefaultPort;
    m_Hooks.listInterfaces = &NetKit::ListInterfaceAddresses;
    m_Hooks.sendScriptMessage = &SendToActiveGameObjects;
    m_LastQueryTime = Now();
    for (int i = 0; i < kHostCellCount; ++i)
    {
        // Names and types are set once. RefreshHostCells later changes only the values.
        m_HostCells[i].columnName = kHostCellNames[i];
        m_HostCells[i].columnType = kHostCellTypes[i];
    }
}

MasterServerInterface::~MasterServerInterface()
{
    // The update plugin is a member of this object but is attached to a peer that the network
    // layer supplies. Without the detach that peer would keep a pointer into freed memory. The
    // query peer is destroyed here, while m_QueryPlugin still exists, since members go after this
    // body.
    if (NetPeer* peer = m_UpdatePlugin.GetPeer())
        peer->DetachPlugin(&m_UpdatePlugin);
    NetPeer::Destroy(m_QueryPeer);
}

// Null entries fall back to the defaults, which is why the callers of m_Hooks don't test for null.
void MasterServerInterface::SetHooks(const MasterServerHooks& hooks)
{
    m_Hooks.listInterfaces = hooks.listInterfaces ? hooks.listInterfaces : &NetKit::ListInterfaceAddresses;
    m_Hooks.sendScriptMessage = hooks.sendScriptMessage ? hooks.sendScriptMessage : &SendToActiveGameObjects;
}

void MasterServerInterface::SetMasterServerHost(const std::string& host)
{
    m_MasterServerHost = host;
    // Forgets the resolved address but keeps the port, so the next query or registration looks up
    // the new name.
    m_MasterServerAddress.binaryAddress = SystemAddress::kUnsetAddress;
}

// --- Helpers ---
double MasterServerInterface::Now() const
{
    return double(GetClock().NowNanoseconds()) * 1e-9;
}

int MasterServerInterface::DebugLevel() const
{
    return s_NetworkLayer ? s_NetworkLayer->GetDebugLevel() : 0;
}

void MasterServerInterface::Info(const std::string& text)
{
    if (DebugLevel() >= 1)
        LogMessage(text);
}

void MasterServerInterface::SendScriptMessage(const MessageIdentifier& message, int code)
{
    m_Hooks.sendScriptMessage(message, code);
}

bool MasterServerInterface::ResolveMasterServerAddress()
{
    // The lookup result is kept until the host is changed, a redirect replaces it or Disconnect
    // clears it, so the name is not resolved on every call.
    if (!m_MasterServerAddress.IsUnset())
        return true;
    // Resolves into a local, so a failed lookup leaves the member unset and the next call tries
    // again.
    SystemAddress resolved;
    if (!resolved.Resolve(m_MasterServerHost.c_str(), m_MasterServerAddress.port))
    {
        LogError(kMsCannotResolve);
        return false;
    }
    m_MasterServerAddress = resolved;
    return true;
}

// --- Queries ---
void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Set before the early returns, so even a call that is dropped pushes back the idle shutdown
    // in NetworkUpdate.
    m_LastQueryTime = Now();
    // While a connection is pending the first query stands: a second call with another game type
    // is dropped, and ProcessPacket repeats the query with the stored m_GameType.
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        LogError(kMsEmptyQueryGameType);
        return;
    }
    m_GameType = gameType;
    ResolveMasterServerAddress();
    if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_MasterServerAddress))
    {
        m_QueryPlugin.QueryTable(m_GameType, "", m_MasterServerAddress);
        return;
    }
    // A connect call that failed leaves nothing pending, so the next query
    // tries again instead of waiting for an answer that cannot come.
    if (ConnectQueryPeer())
        m_QueryPending = true;
}

bool MasterServerInterface::ConnectQueryPeer()
{
    const bool resolved = ResolveMasterServerAddress();
    // Startup is skipped when the peer is already running. After an idle shutdown or a redirect
    // this is where it starts again, and the attach below puts the plugin back after
    // HandleRedirect has detached it.
    if (!m_QueryPeer->IsActive())
    {
        // The query peer accepts no connections; its socket stays on the
        // loopback interface.
        NetKit::SocketDescriptor descriptor{0, "127.0.0.1"};
        if (!m_QueryPeer->Startup(1, 30, &descriptor, 1, NetKit::kDefaultThreadPriority))
        {
            SendScriptMessage(kOnFailedToConnectToMasterServer, kMasterServerQueryPeerStartupFailed);
            return false;
        }
    }
    m_QueryPeer->AttachPlugin(&m_QueryPlugin);
    // Connect to the resolved address itself: a second lookup could name
    // another machine than the one whose packets are then accepted.
    const std::string host = resolved ? m_MasterServerAddress.ToString(false) : m_MasterServerHost;
    if (m_QueryPeer->Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0, kConnectAttempts,
                             kConnectIntervalMs, 0))
        return true;
    // Tells two failures apart: with a free connection slot the Connect call itself failed and
    // scripts are told, while a full peer is only logged. Both return false, so QueryHostList sets
    // no pending flag.
    if (m_QueryPeer->NumberOfConnections() < m_QueryPeer->GetMaximumNumberOfPeers())
    {
        LogError(kMsInternalConnectError);
        SendScriptMessage(kOnFailedToConnectToMasterServer, kMasterServerQueryConnectFailed);
    }
    else
    {
        LogError(kMsTooManyPeers);
    }
    return false;
}

// --- Registration ---
bool MasterServerInterface::EnsureServerPeerConnected()
{
    const bool resolved = ResolveMasterServerAddress();
    NetPeer* serverPeer = s_NetworkLayer ? s_NetworkLayer->GetServerPeer() : nullptr;
    if (!serverPeer)
        return false;
    if (serverPeer->IsConnected(m_MasterServerAddress) && serverPeer->IsActive())
        return true;
    const std::string host = resolved ? m_MasterServerAddress.ToString(false) : m_MasterServerHost;
    if (!serverPeer->Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0, kConnectAttempts,
                             kConnectIntervalMs, 0))
    {
        LogError(kMsServerPeerConnectError);
        SendScriptMessage(kOnFailedToConnectToMasterServer, kMasterServerServerPeerConnectFailed);
        return false;
    }
    Info(FormatLogText(kMsAttemptingToConnect, host.c_str(), int(m_MasterServerAddress.port)));
    m_RegistrationPending = true;
    return false;
}

void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    Register(gameType, gameName, comment, false);
}

// whenConnected lifts only the spacing rule. A script calling RegisterHost 1.5 s after the last
// row is dropped without a message, while the same call from ProcessPacket goes through. A pending
// registration stops both, so ProcessPacket must clear that flag first.
void MasterServerInterface::Register(const std::string& gameType, const std::string& gameName,
                                     const std::string& comment, bool whenConnected)
{
    // The spacing rule holds back repeated calls from scripts. A
    // registration that waited for its connection (after a lost connection
    // or a redirect, usually within 2 s of the last row) must go, or the
    // host would vanish from the master server for good.
    if (m_RegistrationPending ||
        (!whenConnected && m_HasUpdated && Now() - m_LastUpdateTime < kRegisterSpacingSeconds))
        return;
    if (gameType.empty())
    {
        LogError(kMsEmptyRegisterGameType);
        SendScriptMessage(kOnMasterServerEvent, kMasterServerRegistrationFailedNoGameType);
        return;
    }
    if (gameName.empty())
    {
        LogError(kMsEmptyRegisterGameName);
        SendScriptMessage(kOnMasterServerEvent, kMasterServerRegistrationFailedNoGameName);
        return;
    }
    // Checked before the names are stored, so a refused call leaves the previous registration's
    // names as they were. A port of 0 counts as a server that isn't running.
    NetPeer* serverPeer = s_NetworkLayer ? s_NetworkLayer->GetServerPeer() : nullptr;
    if (!serverPeer || !serverPeer->IsActive() || serverPeer->GetOwnPort() == 0)
    {
        LogError(kMsServerNotRunning);
        SendScriptMessage(kOnMasterServerEvent, kMasterServerRegistrationFailedNoServer);
        return;
    }
    // Stored before the connection test, because a registration that has to wait is repeated from
    // these members.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    serverPeer->AttachPlugin(&m_UpdatePlugin);
    if (!EnsureServerPeerConnected())
        return;

    // The result is not tested: a registration sends its row even when the cells match the last
    // ones, as they may after a reconnect.
    RefreshHostCells();
    m_LastUpdateTime = Now();
    m_HasUpdated = true;
    SendRowUpdate(false);
    if (DebugLevel() >= 2)
    {
        // The layer is not tested again, because DebugLevel returns 0 without one and this block
        // needs at least 2.
        const bool nat = s_NetworkLayer->GetUseNat();
        const bool password = s_NetworkLayer->HasIncomingPassword();
        LogMessage(FormatLogText(kMsRegistrationLine, nat ? "" : "non-", m_GameName.c_str(),
                                 CellToInt(m_HostCells[2].numericValue), CellToInt(m_HostCells[3].numericValue),
                                 password ? "password protected" : "not password protected", m_Comment.c_str()));
    }
    // Means that a row was sent. The server's confirmation comes later, as a host identifier
    // handled in ProcessPacket.
    m_Registered = true;
}

void MasterServerInterface::SendHostUpdate()
{
    // The connection must be tested first: RefreshHostCells stores the new values, so running it
    // without a connection would make a change look published when no row had gone out. Unchanged
    // cells send nothing and leave m_LastUpdateTime alone, so an overdue update is checked again
    // on the next frames and goes out as soon as something changes.
    if (!EnsureServerPeerConnected() || !RefreshHostCells())
        return;
    m_LastUpdateTime = Now();
    m_HasUpdated = true;
    // -1 means no identifier has been received. With one, the update names the row the server
    // already holds; without one, it is sent as at registration.
    if (m_HostIdentifier != -1)
    {
        SendRowUpdate(true);
        Info(FormatLogText(kMsHostUpdateWithId, m_HostIdentifier));
    }
    else
    {
        SendRowUpdate(false);
        Info(kMsNewHostUpdate);
    }
    m_Registered = true;
}

void MasterServerInterface::SendRowUpdate(bool withRowId)
{
    // The attach is repeated because SendHostUpdate gets here without passing through Register.
    if (NetPeer* serverPeer = s_NetworkLayer ? s_NetworkLayer->GetServerPeer() : nullptr)
        serverPeer->AttachPlugin(&m_UpdatePlugin);
    m_UpdatePlugin.UpdateRow(m_GameType, "", kUpdateModeUpdateOrAdd, withRowId, uint32_t(m_HostIdentifier),
                             m_HostCells, m_MasterServerAddress);
}

// Returns the addresses as text in fixed slots of kAddressSlotBytes, laid end to end, the same
// layout HandleHostList reads back. The result is empty when the listing fails or no interface
// qualifies.
std::vector<uint8_t> MasterServerInterface::GetInternalAddresses()
{
    std::vector<NetKit::InterfaceAddress> interfaces;
    std::vector<uint8_t> bytes;
    if (!m_Hooks.listInterfaces(interfaces))
    {
        LogError(kMsInterfaceListFailed);
        return bytes;
    }
    int count = 0;
    for (const NetKit::InterfaceAddress& entry : interfaces)
    {
        if (count >= kMaxPublishedAddresses)
            break;
        if (!entry.isUp || !entry.hasIPv4)
            continue;
        // Link-local addresses mean nothing off this link; publishing them
        // only tells the world about the host.
        if ((entry.ipv4 >> 16) == 0xA9FE)
            continue;
        // Zeroed so that the unused end of a slot is published as zeros and not as stack contents.
        char text[kAddressSlotBytes] = {};
        const in_addr address{htonl(entry.ipv4)};
        if (!inet_ntop(AF_INET, &address, text, sizeof text))
        {
            PrintConsole(kMsInetNtopFailed, entry.name.c_str());
            continue;
        }
        if (std::strcmp(text, "127.0.0.1") == 0)
            continue;
        bytes.insert(bytes.end(), text, text + kAddressSlotBytes);
        ++count;
    }
    return bytes;
}

// Returns whether a cell changed, and stores the new values only then. SendHostUpdate uses the
// result to avoid sending identical rows.
bool MasterServerInterface::RefreshHostCells()
{
    const std::vector<uint8_t> addresses = GetInternalAddresses();
    if (addresses.empty())
        LogError(kMsNoInternalAddress);
    MasterServerNetworkLayer* layer = s_NetworkLayer;
    NetPeer* serverPeer = layer ? layer->GetServerPeer() : nullptr;
    // A server that isn't dedicated counts its own player in both numbers: 3 connections of at
    // most 8 are published as 4 of 9, and by a dedicated server as 3 of 8.
    const int self = m_DedicatedServer ? 0 : 1;
    // Indexed like m_HostCells; the zeros at 1, 5 and 7 fill the places of the text and binary
    // cells, whose values are set separately.
    const double numbers[kHostCellCount] = {
        layer && layer->GetUseNat() ? 1.0 : 0.0,
        0.0,
        double((layer ? layer->GetConnectionCount() : 0) + self),
        double((layer ? layer->GetMaxConnections() : 0) + self),
        layer && layer->HasIncomingPassword() ? 1.0 : 0.0,
        0.0,
        double(serverPeer ? serverPeer->GetOwnPort() : 0),
        0.0,
    };
    // m_HostCellsFilled makes the first call count as a change even if all values happen to equal
    // the initial ones. Addresses are compared as bytes, so the same interfaces listed in another
    // order also count as a change.
    const bool unchanged = m_HostCellsFilled && m_HostCells[0].numericValue == numbers[0] &&
                           m_HostCells[1].stringValue == m_GameName && m_HostCells[2].numericValue == numbers[2] &&
                           m_HostCells[3].numericValue == numbers[3] && m_HostCells[4].numericValue == numbers[4] &&
                           m_HostCells[5].binaryValue == addresses && m_HostCells[6].numericValue == numbers[6] &&
                           m_HostCells[7].stringValue == m_Comment;
    if (unchanged)
        return false;
    for (int i = 0; i < kHostCellCount; ++i)
        m_HostCells[i].numericValue = numbers[i];
    m_HostCells[1].stringValue = m_GameName;
    m_HostCells[5].binaryValue = addresses;
    m_HostCells[7].stringValue = m_Comment;
    m_HostCellsFilled = true;
    return true;
}

// --- Per frame ---
void MasterServerInterface::NetworkUpdate()
{
    if (!m_QueryPeer)
        return;
    const double now = Now();
    // Runs before the query peer's active test because updates travel over the server peer and
    // must go on when the query peer is shut down. A rate of 0 or less turns timed updates off,
    // and so does a game name shorter than two bytes.
    if (m_UpdateRateSeconds > 0 && m_Registered && m_HasUpdated && now - m_LastUpdateTime > m_UpdateRateSeconds &&
        m_GameName.size() >= 2 && !m_RegistrationPending)
        SendHostUpdate();
    if (!m_QueryPeer->IsActive())
        return;
    // The query peer is closed only when no host is registered, no registration is waiting and the
    // last query is more than 20 s old.
    if (!m_Registered && !m_RegistrationPending && now - m_LastQueryTime > kQueryPeerIdleSeconds)
        m_QueryPeer->Shutdown(50);
    while (NetPacket* packet = m_QueryPeer->Receive())
    {
        ProcessPacket(*packet);
        m_QueryPeer->DeallocatePacket(packet);
    }
}

// Shuts down only the query peer; the server peer belongs to the network layer and is left
// running. The host name is kept, so a later query resolves it again. The time of the last row is
// kept too, so the spacing rule still holds across a disconnect.
void MasterServerInterface::Disconnect()
{
    m_QueryPeer->Shutdown(100, 0, kSendPriority);
    m_HostList.clear();
    m_SpareHostList.clear();
    m_MasterServerAddress = SystemAddress::Unset();
    m_MasterServerAddress.port = kDefaultPort;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_Registered = false;
    m_HostIdentifier = -1;
    m_UpdateRateSeconds = kDefaultUpdateRateSeconds;
    m_DedicatedServer = false;
}

// --- Packets ---
bool MasterServerInterface::IsFromMasterServer(const NetPacket& packet) const
{
    // The unset test keeps a packet without a sender address from matching a master server that
    // hasn't been resolved. After a redirect only the new address matches.
    return !m_MasterServerAddress.IsUnset() && packet.systemAddress == m_MasterServerAddress;
}

void MasterServerInterface::ReportUnknown(const NetPacket& packet, int id)
{
    LogError(FormatLogText(kMsUnknownMessage, packet.systemAddress.ToString().c_str(), id));
}

void MasterServerInterface::ReportMalformed(const NetPacket& packet, int id)
{
    LogError(FormatLogText(kMsMalformedMessage, id, packet.systemAddress.ToString().c_str()));
}

// Works in two stages: connection notices are handled first, whatever their sender, then the
// master server's own messages, which must come from m_MasterServerAddress. The first byte is the
// message id; a packet without one is reported as -1.
void MasterServerInterface::ProcessPacket(const NetPacket& packet)
{
    if (!packet.data || packet.length == 0)
    {
        ReportMalformed(packet, -1);
        return;
    }
    const int id = packet.data[0];
    const std::string sender = packet.systemAddress.ToString();
    switch (id)
    {
        case NetKit::kIdConnectionRequestAccepted:
            Info(FormatLogText(kMsConnected, sender.c_str()));
            if (m_RegistrationPending)
            {
                // Cleared before the call, since Register returns at once while the flag is set;
                // m_QueryPending is handled the same way below. The strings are copied so that the
                // reference parameters don't alias the members being assigned.
                m_RegistrationPending = false;
                const std::string gameType = m_GameType, gameName = m_GameName, comment = m_Comment;
                Register(gameType, gameName, comment, true);
            }
            if (m_QueryPending)
            {
                m_QueryPending = false;
                const std::string gameType = m_GameType;
                QueryHostList(gameType);
            }
            return;
        case NetKit::kIdConnectionAttemptFailed:
            LogError(FormatLogText(kMsFailedToConnect, sender.c_str()));
            SendScriptMessage(kOnFailedToConnectToMasterServer, id);
            m_RegistrationPending = false;
            m_QueryPending = false;
            m_Registered = false;
            return;
        case NetKit::kIdAlreadyConnected:
            LogError(kMsAlreadyConnected);
            SendScriptMessage(kOnFailedToConnectToMasterServer, id);
            m_QueryPending = false;
            return;
        case NetKit::kIdDisconnectionNotification:
            Info(kMsDisconnected);
            SendScriptMessage(kOnDisconnectedFromMasterServer, id);
            m_QueryPending = false;
            return;
        case NetKit::kIdConnectionLost:
            if (s_NetworkLayer && s_NetworkLayer->IsServer())
            {
                Info(kMsLostReconnecting);
                // Cleared before SendHostUpdate, which sets m_RegistrationPending again when it
                // starts a new connection. Clearing it afterwards would lose the registration that
                // is to follow once connected.
                m_RegistrationPending = false;
                m_QueryPending = false;
                m_Registered = false;
                SendHostUpdate();
                return;
            }
            LogError(kMsConnectionLost);
            SendScriptMessage(kOnDisconnectedFromMasterServer, id);
            m_QueryPending = false;
            return;
        case NetKit::kIdConnectionBanned:
            LogError(kMsBanned);
            SendScriptMessage(kOnFailedToConnectToMasterServer, id);
            // The refused connection answers nothing: without this a ban
            // would block every later query and registration.
            m_QueryPending = false;
            m_RegistrationPending = false;
            return;
        default:
            break;
    }

    // The rest must come from the master server itself.
    const bool fromServerMessages = id == NetKit::kIdDatabaseQueryReply || id == NetKit::kIdDatabaseUnknownTable ||
                                    id == NetKit::kIdDatabaseIncorrectPassword || id == kIdMasterServerHostIdentifier ||
                                    id == kIdMasterServerRedirect || id == kIdMasterServerText;
    if (!fromServerMessages || !IsFromMasterServer(packet))
    {
        ReportUnknown(packet, id);
        return;
    }
    switch (id)
    {
        // Handled apart from the others because HandleHostList reads the packet from its start
        // with a stream of its own.
        case NetKit::kIdDatabaseQueryReply:
            HandleHostList(packet);
            return;
        default:
            break;
    }
    BitStream stream(packet.data, packet.length);
    (void)stream.IgnoreBits(8);
    switch (id)
    {
        case NetKit::kIdDatabaseUnknownTable:
            LogError(kMsUnknownGameType);
            return;
        case NetKit::kIdDatabaseIncorrectPassword:
            LogError(kMsIncorrectPassword);
            return;
        case kIdMasterServerHostIdentifier:
        {
            uint32_t identifier;
            if (!stream.ReadUInt32(identifier))
                return ReportMalformed(packet, id);
            Info(FormatLogText(kMsReceivedIdentifier, identifier));
            // This is where scripts learn that a registration succeeded; sending the row reports
            // nothing to them.
            SendScriptMessage(kOnMasterServerEvent, kMasterServerRegistrationSucceeded);
            m_HostIdentifier = int(identifier);
            return;
        }
        case kIdMasterServerRedirect:
            HandleRedirect(packet);
            return;
        case kIdMasterServerText:
        {
            uint32_t length;
            // Compares the claimed length with what is left before anything is allocated. In a
            // 15-byte packet, 1 byte of id and 4 of length leave 80 bits, so a length of 10 passes
            // and 11 is malformed.
            if (!stream.ReadUInt32(length) || length > stream.GetNumberOfUnreadBits() / 8)
                return ReportMalformed(packet, id);
            const size_t shown = length < kMaxServerTextBytes ? length : kMaxServerTextBytes;
            std::vector<uint8_t> text(shown);
            (void)stream.ReadBytes(text.data(), shown);
            if (length > 0)
                LogMessage(FormatLogText(kMsServerMessage, Printable(text.data(), text.size()).c_str()));
            return;
        }
        default:
            return;
    }
}

void MasterServerInterface::HandleHostList(const NetPacket& packet)
{
    Info(kMsHostListResponse);
    BitStream stream(packet.data, packet.length);
    (void)stream.IgnoreBits(8);
    NetKit::DatabaseTableReader reader;
    std::string why;
    if (!reader.Begin(stream, why))
    {
        LogError(kMsMalformedHostList);
        return;
    }
    // The new list fills the spare one, whose hosts and strings are reused;
    // a table that turns out unreadable leaves the current list as it was.
    std::vector<HostData>& hosts = m_SpareHostList;
    size_t count = 0;
    std::vector<NetKit::DatabaseCell>& row = m_RowScratch;
    for (uint32_t i = 0; i < reader.GetRowCount(); ++i)
    {
        // A row that can't be read ends the whole reply, while a readable row that lacks a needed
        // cell is logged and skipped, and the rows after it still count.
        if (!reader.ReadRow(row, why))
        {
            LogError(kMsMalformedHostList);
            return;
        }
        if (row.size() < kHostListColumns || !IsStringCell(row[kColumnGameName]) || !IsStringCell(row[kColumnGuid]) ||
            row[kColumnIPAddress].isEmpty || row[kColumnIPAddress].type != CellType::Binary ||
            row[kColumnIPAddress].binaryValue.empty() || CellToInt(NumericCell(row[kColumnPort])) == 0)
        {
            LogError(kMsMalformedHostList);
            continue;
        }
        if (count == hosts.size())
            hosts.emplace_back();
        HostData& host = hosts[count++];
        // The row's own columns are not consulted for the type: the host gets the game type last
        // stored by a query or registration.
        host.gameType = m_GameType;
        host.useNat = CellToInt(NumericCell(row[kColumnNat]));
        host.gameName = row[kColumnGameName].stringValue;
        host.connectedPlayers = CellToInt(NumericCell(row[kColumnConnectedPlayers]));
        host.playerLimit = CellToInt(NumericCell(row[kColumnPlayerLimit]));
        host.passwordProtected = CellToInt(NumericCell(row[kColumnPasswordProtected])) != 0;
        host.port = CellToInt(NumericCell(row[kColumnPort]));
        if (IsStringCell(row[kColumnComment]))
            host.comment = row[kColumnComment].stringValue;
        else
            host.comment.clear();
        host.guid = row[kColumnGuid].stringValue;
        const std::vector<uint8_t>& ip = row[kColumnIPAddress].binaryValue;
        size_t addresses = 0;
        if (ip.size() % kAddressSlotBytes != 0)
        {
            LogError(FormatLogText(kMsMalformedIPInfo, double(ip.size())));
        }
        else
        {
            // Stops at the first slot that begins with a zero byte, so trailing empty slots add no
            // address. The size test above guarantees that each slot read is complete.
            for (size_t offset = 0; offset < ip.size() && ip[offset] != 0; offset += kAddressSlotBytes)
            {
                // At most one slot, always terminated.
                const char* slot = reinterpret_cast<const char*>(ip.data() + offset);
                if (addresses == host.ip.size())
                    host.ip.emplace_back();
                host.ip[addresses++].assign(slot, strnlen(slot, kAddressSlotBytes));
            }
        }
        // Hosts are reused from an earlier list, so addresses left over from a longer one must be
        // cut off here.
        host.ip.resize(addresses);
    }
    // Drops reused hosts beyond the rows accepted: with 10 old entries and 7 good rows, 7 remain.
    // The swap then makes the previous list the spare for the next reply, before scripts are told.
    hosts.resize(count);
    m_HostList.swap(hosts);
    SendScriptMessage(kOnMasterServerEvent, kMasterServerHostListReceived);
}

// Acts only on a redirect over a live connection, and reads and checks both addresses before
// changing state, so a refused one leaves the current master server in use.
void MasterServerInterface::HandleRedirect(const NetPacket& packet)
{
    NetPeer* serverPeer = s_NetworkLayer ? s_NetworkLayer->GetServerPeer() : nullptr;
    const bool connected = m_QueryPeer->IsConnected(packet.systemAddress) ||
                           (serverPeer && serverPeer->IsConnected(packet.systemAddress));
    if (!connected)
    {
        ReportUnknown(packet, kIdMasterServerRedirect);
        return;
    }
    BitStream stream(packet.data, packet.length);
    (void)stream.IgnoreBits(8);
    SystemAddress addresses[2];
    for (SystemAddress& address : addresses)
    {
        uint32_t inverted;
        uint16_t port;
        if (!stream.ReadUInt32(inverted) || !stream.ReadUInt16(port))
            return ReportMalformed(packet, kIdMasterServerRedirect);
        // The address travels with its bits inverted: 0x80FFFFFE in the packet becomes 0x7F000001.
        // The port is sent as it is.
        address = {~inverted, port};
    }
    const SystemAddress& newMasterServer = addresses[0];
    const SystemAddress& newFacilitator = addresses[1];
    for (const SystemAddress& address : addresses)
    {
        if (!IsConnectableAddress(address))
        {
            LogError(FormatLogText(kMsRefusedRedirect, address.ToString().c_str()));
            return;
        }
    }
    if (s_NetworkLayer)
    {
        s_NetworkLayer->SetFacilitatorAddress(newFacilitator);
        s_NetworkLayer->SetOldMasterServerAddress(m_MasterServerAddress);
    }
    // Kept because the member is overwritten next and the old connection still has to be closed by
    // its address.
    const SystemAddress previous = m_MasterServerAddress;
    m_MasterServerAddress = newMasterServer;
    // Pending flags refer to the old server. Left set, m_QueryPending would make the QueryHostList
    // call below return at once.
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_Registered = false;
    if (s_NetworkLayer && s_NetworkLayer->IsServer())
    {
        if (serverPeer)
            serverPeer->CloseConnection(previous, true, 0, kSendPriority);
        Info(FormatLogText(kMsRedirectUpdates, newMasterServer.ToString().c_str()));
        Info(FormatLogText(kMsChangingFacilitator, newFacilitator.ToString().c_str()));
        // The server peer isn't connected to the new address yet, so this normally starts the
        // connection, and the row follows from ProcessPacket when it is accepted.
        SendHostUpdate();
        return;
    }
    Info(FormatLogText(kMsRedirectQueries, newMasterServer.ToString().c_str()));
    Info(FormatLogText(kMsChangingFacilitator, newFacilitator.ToString().c_str()));
    m_QueryPeer->Shutdown(200);
    m_QueryPeer->DetachPlugin(&m_QueryPlugin);
    const std::string gameType = m_GameType;
    QueryHostList(gameType);
}

// --- Class ---
std::span<const ClassBinding> GetNetworkClassBindings()
{
    // Static, so that the returned span still points at live storage after the call.
    static const ClassBinding bindings[] = {
        BindClass<MasterServerInterface>(&InitializeMasterServerClass, nullptr, &CleanupMasterServerClass),
    };
    return bindings;
}

// Null when the slot is empty or holds an object of another class, so callers must test the
// result.
MasterServerInterface* GetMasterServerInterface()
{
    // The core's stand-in has the same class id; only the real class casts.
    return dynamic_cast<MasterServerInterface*>(GetManagerByIndex(kMasterServerInterfaceSlot));
}
