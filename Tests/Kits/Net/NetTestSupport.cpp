/*
 * Collects packets from peers and pumps them until a test's condition holds or a turn limit is
 * reached. It also starts loopback peers and gathers the kit's error lines in one static list, so
 * only one capture should be in use at a time.
 */
#include "Tests/Kits/Net/NetTestSupport.h"

#include <unistd.h>

std::vector<ReceivedPacket> Drain(NetKit::NetPeer& peer)
{
    std::vector<ReceivedPacket> packets;
    while (NetKit::NetPacket* packet = peer.Receive())
    {
        // The bytes are copied out before the packet goes back to the peer, so results stay valid
        // afterwards.
        packets.push_back({packet->systemAddress, std::vector<uint8_t>(packet->data, packet->data + packet->length)});
        peer.DeallocatePacket(packet);
    }
    return packets;
}

bool PumpUntil(const std::vector<NetKit::NetPeer*>& peers, std::vector<std::vector<ReceivedPacket>>& into,
               const std::function<bool()>& done)
{
    // Resizing keeps packets from earlier calls, and new ones are appended. It also lets the
    // condition index the lists when the caller passes an empty vector.
    into.resize(peers.size());
    // 20000 turns of at least 50 microseconds make a failing wait last a second or more.
    for (int turn = 0; turn < 20000; ++turn)
    {
        for (size_t i = 0; i < peers.size(); ++i)
        {
            std::vector<ReceivedPacket> got = Drain(*peers[i]);
            into[i].insert(into[i].end(), got.begin(), got.end());
        }
        if (done())
            return true;
        usleep(50);
    }
    return false;
}

NetKit::NetPeer* StartLoopbackPeer(unsigned maxConnections, unsigned maxIncoming)
{
    NetKit::NetPeer* peer = NetKit::NetPeer::Create();
    NetKit::SocketDescriptor descriptor{0, "127.0.0.1"};
    if (!peer->Startup(maxConnections, 0, &descriptor, 1))
    {
        NetKit::NetPeer::Destroy(peer);
        return nullptr;
    }
    peer->SetMaximumIncomingConnections(maxIncoming);
    return peer;
}

bool HasId(const std::vector<ReceivedPacket>& packets, uint8_t id)
{
    for (const ReceivedPacket& packet : packets)
        if (packet.Id() == id)
            return true;
    return false;
}

namespace
{
void Record(const char* line)
{
    NetLogCapture::Lines().push_back(line);
}
}  // namespace

NetLogCapture::NetLogCapture()
{
    // Old lines are cleared before the handler is installed, so none from an earlier capture
    // remain.
    Lines().clear();
    NetKit::SetNetLogHandler(&Record);
}

NetLogCapture::~NetLogCapture()
{
    NetKit::SetNetLogHandler(nullptr);
}

std::vector<std::string>& NetLogCapture::Lines()
{
    // Static because the handler is a plain function without access to a capture object.
    static std::vector<std::string> lines;
    return lines;
}
