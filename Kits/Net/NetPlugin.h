#pragma once
// A plugin rides on one peer at a time (NetPeer::AttachPlugin).

namespace NetKit
{
class NetPeer;

class NetPlugin
{
public:
    /// Detaches itself from its peer.
    virtual ~NetPlugin();
    /// The peer it is attached to; null when none.
    NetPeer* GetPeer() const { return m_Peer; }

private:
    friend class NetPeer;
    NetPeer* m_Peer = nullptr;
};
}  // namespace NetKit
