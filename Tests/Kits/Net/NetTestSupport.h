#pragma once
// Loopback peers for the kit's tests: a clock that moves only when told,
// packet collection, and a bounded pump (loopback delivers at once, but
// through the kernel: a few turns may pass before bytes show up).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Kits/Net/NetPeer.h"

class ManualNetClock : public NetKit::NetClock
{
public:
    ManualNetClock() { NetKit::SetNetClock(this); }
    ~ManualNetClock() override { NetKit::SetNetClock(nullptr); }
    uint64_t NowMilliseconds() override { return m_Now; }
    void Advance(uint64_t milliseconds) { m_Now += milliseconds; }

private:
    uint64_t m_Now = 1'000'000;
};

struct ReceivedPacket
{
    NetKit::SystemAddress from;
    std::vector<uint8_t> bytes;
    uint8_t Id() const { return bytes.empty() ? 0 : bytes[0]; }
};

/// Everything the peer has now.
std::vector<ReceivedPacket> Drain(NetKit::NetPeer& peer);
/// Turns every peer's Receive (collecting into `into`, one list per peer)
/// until the predicate holds or a bounded number of turns passed; returns
/// whether it held.
bool PumpUntil(const std::vector<NetKit::NetPeer*>& peers, std::vector<std::vector<ReceivedPacket>>& into,
               const std::function<bool()>& done);
/// A peer started on 127.0.0.1 with a kernel port.
NetKit::NetPeer* StartLoopbackPeer(unsigned maxConnections, unsigned maxIncoming);
/// Whether some packet has the id.
bool HasId(const std::vector<ReceivedPacket>& packets, uint8_t id);
/// The kit's error lines while the capture lives.
class NetLogCapture
{
public:
    NetLogCapture();
    ~NetLogCapture();
    static std::vector<std::string>& Lines();
};
