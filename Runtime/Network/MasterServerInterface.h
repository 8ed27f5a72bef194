#pragma once
// MasterServerInterface (class 155, manager slot 14): announces a running
// game server to a master server and fetches the announced games of one
// game type. Queries go out on the client's own query peer; registrations
// and host updates on the network layer's server peer
// (MasterServerNetworkLayer.h). The master server is a lightweight-database
// server: a registration is a row update in the table named by the game
// type, a host list a query of that table.
//
// Packets are handled only inside NetworkUpdate (the query peer's) and
// ProcessPacket (the network layer's hand-over). The 2, 10 and 20 second
// rules run on the engine's monotonic clock (GetClock()).
//
// Main thread only.
#include <array>
#include <string>
#include <vector>

#include "Kits/Net/LightweightDatabase.h"
#include "Kits/Net/SystemAddress.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

class MessageIdentifier;

namespace NetKit
{
class NetPeer;
struct NetPacket;
struct InterfaceAddress;
}  // namespace NetKit

/// One announced game of the last host list.
struct HostData
{
    int useNat = 0;
    std::string gameType;  // the type that was queried
    std::string gameName;
    int connectedPlayers = 0;
    int playerLimit = 0;
    std::vector<std::string> ip;
    int port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string guid;  // the text of reply column 12
};

/// Codes of "OnMasterServerEvent".
enum MasterServerEvent : int
{
    kMasterServerRegistrationFailedNoGameType = 0,
    kMasterServerRegistrationFailedNoGameName = 1,
    kMasterServerRegistrationFailedNoServer = 2,
    kMasterServerRegistrationSucceeded = 3,
    kMasterServerHostListReceived = 4,
};

/// Codes of "OnFailedToConnectToMasterServer" the client makes itself.
enum MasterServerConnectError : int
{
    kMasterServerQueryPeerStartupFailed = -2,
    kMasterServerQueryConnectFailed = -3,
    kMasterServerServerPeerConnectFailed = -5,
};

/// The ids of the master server's own messages.
enum MasterServerMessageId : uint8_t
{
    kIdMasterServerHostIdentifier = 200,
    kIdMasterServerRedirect = 201,
    kIdMasterServerText = 202,
};

/// What the client reaches outside itself, so that tests can stand in.
struct MasterServerHooks
{
    /// The host's interfaces; false when they cannot be listed.
    bool (*listInterfaces)(std::vector<NetKit::InterfaceAddress>& out) = nullptr;
    /// Sends the message with an integer to every active game object.
    void (*sendScriptMessage)(const MessageIdentifier& message, int code) = nullptr;
};

class MasterServerInterface : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(MasterServerInterface, 155)
public:
    static constexpr uint16_t kDefaultPort = 23466;
    static constexpr int kDefaultUpdateRateSeconds = 10;
    static constexpr int kHostCellCount = 8;
    static constexpr int kMaxPublishedAddresses = 10;
    static constexpr size_t kAddressSlotBytes = 16;

    explicit MasterServerInterface(int memoryLabel);
    ~MasterServerInterface() override;

    void NetworkDisconnect() override { Disconnect(); }
    void NetworkUpdate() override;

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void QueryHostList(const std::string& gameType);
    void SendHostUpdate();
    /// Back to idle: the query peer shut down, the host list empty, every
    /// setting but the host name at its default.
    void Disconnect();
    /// Handles one packet by its first byte.
    void ProcessPacket(const NetKit::NetPacket& packet);

    const std::vector<HostData>& GetHostList() const { return m_HostList; }
    void ClearHostList() { m_HostList.clear(); }

    // --- Settings ---
    /// A new host name is resolved again on next use.
    void SetMasterServerHost(const std::string& host);
    const std::string& GetMasterServerHost() const { return m_MasterServerHost; }
    void SetMasterServerPort(uint16_t port) { m_MasterServerAddress.port = port; }
    uint16_t GetMasterServerPort() const { return m_MasterServerAddress.port; }
    void SetUpdateRate(int seconds) { m_UpdateRateSeconds = seconds; }
    int GetUpdateRate() const { return m_UpdateRateSeconds; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }
    bool GetDedicatedServer() const { return m_DedicatedServer; }

    // --- State, for the bindings and the tests ---
    int GetHostIdentifier() const { return m_HostIdentifier; }
    bool IsRegistered() const { return m_Registered; }
    bool IsRegistrationPending() const { return m_RegistrationPending; }
    bool IsQueryPending() const { return m_QueryPending; }
    const NetKit::SystemAddress& GetMasterServerAddress() const { return m_MasterServerAddress; }
    const std::array<NetKit::DatabaseCellUpdate, kHostCellCount>& GetHostCells() const { return m_HostCells; }
    NetKit::NetPeer* GetQueryPeer() const { return m_QueryPeer; }
    void SetHooks(const MasterServerHooks& hooks);
    /// Resolves the host setting when the address is unset (reported when
    /// it cannot be); a set address stays until Disconnect.
    bool ResolveMasterServerAddress();

private:
    /// RegisterHost; `whenConnected` carries out a registration that waited
    /// for its connection, which the 2 second rule does not hold back.
    void Register(const std::string& gameType, const std::string& gameName, const std::string& comment,
                  bool whenConnected);
    double Now() const;
    int DebugLevel() const;
    bool ConnectQueryPeer();
    bool EnsureServerPeerConnected();
    bool RefreshHostCells();
    std::vector<uint8_t> GetInternalAddresses();
    void SendRowUpdate(bool withRowId);
    void SendScriptMessage(const MessageIdentifier& message, int code);
    void HandleHostList(const NetKit::NetPacket& packet);
    void HandleRedirect(const NetKit::NetPacket& packet);
    bool IsFromMasterServer(const NetKit::NetPacket& packet) const;
    void ReportUnknown(const NetKit::NetPacket& packet, int id);
    void ReportMalformed(const NetKit::NetPacket& packet, int id);
    void Info(const std::string& text);

    NetKit::NetPeer* m_QueryPeer = nullptr;
    NetKit::LightweightDatabaseClient m_QueryPlugin;
    NetKit::LightweightDatabaseClient m_UpdatePlugin;
    bool m_RegistrationPending = false;
    bool m_QueryPending = false;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::vector<HostData> m_HostList;
    std::vector<HostData> m_SpareHostList;                // the list before last, reused by the next reply
    std::vector<NetKit::DatabaseCell> m_RowScratch;       // one reply row, reused
    int m_HostIdentifier = -1;
    bool m_Registered = false;
    bool m_HasUpdated = false;        // whether m_LastUpdateTime holds a time yet
    double m_LastUpdateTime = 0.0;    // monotonic seconds
    double m_LastQueryTime = 0.0;     // monotonic seconds
    std::string m_MasterServerHost;
    NetKit::SystemAddress m_MasterServerAddress;  // unset until resolved; its port is the port setting
    int m_UpdateRateSeconds = kDefaultUpdateRateSeconds;
    std::array<NetKit::DatabaseCellUpdate, kHostCellCount> m_HostCells;
    bool m_HostCellsFilled = false;
    bool m_DedicatedServer = false;
    MasterServerHooks m_Hooks;
};

/// The master-server client's class binding (its class initialiser installs
/// the player loop's master-server step).
std::span<const ClassBinding> GetNetworkClassBindings();
/// The manager in slot 14, when it is the real client.
MasterServerInterface* GetMasterServerInterface();
