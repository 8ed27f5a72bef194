#pragma once
// The master-server client against the fake master server on loopback: an
// engine clock that moves only when told (the kit follows it), captured
// logs and script messages, injected interfaces, and a network layer over a
// second loopback peer that hands its packets to the client.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Kits/Net/InterfaceAddresses.h"
#include "Kits/Net/NetPeer.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/MasterServerNetworkLayer.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/NetFixtures/FakeMasterServer.h"

struct ScriptMessage
{
    std::string name;
    int code;
    bool operator==(const ScriptMessage& other) const { return name == other.name && code == other.code; }
};
std::ostream& operator<<(std::ostream& out, const ScriptMessage& message);

/// A network layer over a loopback server peer.
class TestNetworkLayer : public MasterServerNetworkLayer
{
public:
    TestNetworkLayer();
    ~TestNetworkLayer() override;

    bool IsServer() override { return isServer; }
    NetKit::NetPeer* GetServerPeer() override { return peer; }
    int GetConnectionCount() override { return connectionCount; }
    int GetMaxConnections() override { return maxConnections; }
    bool HasIncomingPassword() override { return password; }
    bool GetUseNat() override { return nat; }
    int GetDebugLevel() override { return debugLevel; }
    NetKit::SystemAddress GetFacilitatorAddress() override { return facilitator; }
    void SetFacilitatorAddress(const NetKit::SystemAddress& address) override { facilitator = address; }
    void SetOldMasterServerAddress(const NetKit::SystemAddress& address) override { oldMasterServer = address; }

    /// Hands every packet of the server peer but its own clients' to the client.
    void Pump(MasterServerInterface& client);

    NetKit::NetPeer* peer = nullptr;
    bool isServer = true;
    int connectionCount = 2;
    int maxConnections = 7;
    bool password = false;
    bool nat = false;
    int debugLevel = 1;
    NetKit::SystemAddress facilitator;
    NetKit::SystemAddress oldMasterServer;
};

class MasterServerTest : public ::testing::Test
{
public:
    /// Messages sent to scripts, in order.
    static std::vector<ScriptMessage>& Messages();
    /// Interfaces the client lists.
    static std::vector<NetKit::InterfaceAddress>& Interfaces();
    static bool& InterfacesFail();

protected:
    void SetUp() override;
    void TearDown() override;

    /// Turns the fake servers, the client's update and the layer's hand-over
    /// until the predicate holds (bounded); the clock does not move.
    bool Pump(const std::function<bool()>& done);
    /// Pumps a few turns with nothing expected.
    void Settle();
    /// Installs the layer (debug level 1 unless changed).
    TestNetworkLayer& UseLayer();
    /// The query peer's address as the fake server sees it (its first client).
    NetKit::SystemAddress QueryClient();
    /// Whether the log holds the exact line with the type, and how often.
    int Logged(const std::string& line, LogType type);
    int Logged(const std::string& line);
    /// Connects and queries until the host list arrives.
    void QueryUntilAnswered(const std::string& gameType);
    /// Registers and pumps until the row reached the server.
    void RegisterUntilStored(const std::string& gameType, const std::string& gameName, const std::string& comment);

    FakeClock clock;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<FakeMasterServer> server;
    std::unique_ptr<FakeMasterServer> secondServer;
    std::unique_ptr<TestNetworkLayer> layer;
    MasterServerInterface* client = nullptr;
};

NetKit::InterfaceAddress Interface(const char* name, const char* dotted, bool up = true);
