#pragma once
// What the master-server client needs of the network layer: whether it runs
// as a server, its server peer (registrations and host updates go out on
// it), its connection counts, password and NAT flags, its debug level and
// its facilitator address.
//
// The layer hands the packets its server peer receives from the master
// server (accepted, lost, the host identifier, redirects ...) to
// MasterServerInterface::ProcessPacket, which checks the sender itself.
//
// No layer installed means: not a server, no server peer, no facilitator,
// debug level 0. Main thread only.
#include "Kits/Net/SystemAddress.h"

namespace NetKit
{
class NetPeer;
}

class MasterServerNetworkLayer
{
public:
    virtual ~MasterServerNetworkLayer() = default;
    virtual bool IsServer() = 0;
    /// Null when the layer has no peer.
    virtual NetKit::NetPeer* GetServerPeer() = 0;
    virtual int GetConnectionCount() = 0;
    virtual int GetMaxConnections() = 0;
    virtual bool HasIncomingPassword() = 0;
    virtual bool GetUseNat() = 0;
    virtual int GetDebugLevel() = 0;
    virtual NetKit::SystemAddress GetFacilitatorAddress() = 0;
    virtual void SetFacilitatorAddress(const NetKit::SystemAddress& address) = 0;
    /// Told where the master server was before a redirect.
    virtual void SetOldMasterServerAddress(const NetKit::SystemAddress& address) = 0;
};

/// Installs the layer (not owned); null removes it.
void SetMasterServerNetworkLayer(MasterServerNetworkLayer* layer);
MasterServerNetworkLayer* GetMasterServerNetworkLayer();
