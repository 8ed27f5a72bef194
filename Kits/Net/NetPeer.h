#pragma once
// A peer of the networking kit: connections to other peers over TCP, each
// packet a frame of a 32-bit big-endian length and its bytes. Sockets are
// non-blocking and the kit runs no thread: Receive() does the socket work
// (accepting, connecting and retrying, reading and writing) and hands out
// the next packet. The first byte of a packet is its id; the kit itself
// makes the packets of the ids below.
//
// Frames are outside input: a frame longer than kMaxFrameBytes or empty
// drops its connection with a logged error (SetNetLogHandler), as does a
// frame that does not belong to the connection's state.
//
// Main thread only (one thread per peer).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Kits/Net/SystemAddress.h"

namespace NetKit
{
class BitStream;
class NetPlugin;

/// The ids of the packets the kit makes.
enum PeerMessageId : uint8_t
{
    kIdConnectionRequestAccepted = 14,
    kIdConnectionAttemptFailed = 15,
    kIdAlreadyConnected = 16,
    kIdNewIncomingConnection = 17,
    kIdNoFreeIncomingConnections = 18,
    kIdDisconnectionNotification = 19,
    kIdConnectionLost = 20,
    kIdConnectionBanned = 22,
    kIdInvalidPassword = 23,
};

// Send priorities and reliabilities: TCP delivers every packet reliably and
// in order, so they are taken and not used.
constexpr int kHighPriority = 1;
constexpr int kLowPriority = 3;
constexpr int kReliableOrdered = 3;
constexpr int kDefaultThreadPriority = -99999;
constexpr size_t kMaxFrameBytes = size_t(4) << 20;

struct NetPacket
{
    SystemAddress systemAddress;  // the peer it came from
    uint32_t length = 0;          // bytes
    uint8_t* data = nullptr;      // owned by the packet; released by DeallocatePacket
};

struct SocketDescriptor
{
    uint16_t port = 0;        // 0: one from the kernel
    std::string hostAddress;  // dotted IPv4; empty: every interface
};

/// Milliseconds of a monotonic clock; the system's unless one is installed.
class NetClock
{
public:
    virtual ~NetClock() = default;
    virtual uint64_t NowMilliseconds() = 0;
};
/// Installs the kit's clock (not owned; null restores the system's).
void SetNetClock(NetClock* clock);
uint64_t NetNowMilliseconds();

/// Where the kit's error lines go (null restores standard error).
void SetNetLogHandler(void (*handler)(const char* line));

class NetPeer
{
public:
    static NetPeer* Create();
    static void Destroy(NetPeer* peer);
    ~NetPeer();
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    /// Opens the peer's listening socket on the first descriptor. The
    /// thread sleep and priority are taken and not used (no kit thread).
    bool Startup(unsigned maxConnections, int threadSleepMs, const SocketDescriptor* descriptors,
                 unsigned descriptorCount, int threadPriority = kDefaultThreadPriority);
    /// Incoming connections beyond this many are refused (id 18); 0 (the
    /// default) refuses all.
    void SetMaximumIncomingConnections(unsigned count);
    unsigned GetMaximumIncomingConnections() const;
    /// Incoming connections must give this password (id 23 otherwise).
    void SetIncomingPassword(const char* password, int length);
    /// Starts connecting; the outcome arrives as a packet (14, or 15 after
    /// the last of `attempts` tries `intervalMs` apart, or the other side's
    /// refusal 16, 18, 22 or 23). False when the peer is not active, the
    /// host has no IPv4 address or every connection slot is taken. Already
    /// connected or connecting to the address: true, nothing new starts.
    bool Connect(const char* host, uint16_t port, const char* password, int passwordLength, unsigned attempts = 12,
                 unsigned intervalMs = 500, uint32_t timeoutMs = 0);
    /// Closes every connection (each with a disconnection notice), the
    /// listening socket and drops the packets not yet received. The block
    /// time is taken and not used: loopback and local sends go out at once.
    void Shutdown(unsigned blockMs, uint8_t orderingChannel = 0, int priority = kLowPriority);
    bool IsActive() const;
    /// Connected (the handshake done) to the address; with includeInProgress
    /// also while connecting.
    bool IsConnected(const SystemAddress& address, bool includeInProgress = false) const;
    /// The other side gets 19 with a notice, 20 without; this side nothing.
    void CloseConnection(const SystemAddress& address, bool sendNotification, uint8_t orderingChannel = 0,
                         int priority = kLowPriority);

    void AttachPlugin(NetPlugin* plugin);
    void DetachPlugin(NetPlugin* plugin);

    /// The next packet, or null; release it with DeallocatePacket.
    NetPacket* Receive();
    void DeallocatePacket(NetPacket* packet);

    /// Sends to the address, or with broadcast to every connected peer but
    /// it. False when nothing could be queued.
    bool Send(const BitStream& stream, int priority, int reliability, uint8_t orderingChannel,
              const SystemAddress& address, bool broadcast);
    bool Send(const uint8_t* data, size_t sizeBytes, int priority, int reliability, uint8_t orderingChannel,
              const SystemAddress& address, bool broadcast);

    /// The listening socket's address and port; unset before Startup.
    SystemAddress GetOwnAddress() const;
    uint16_t GetOwnPort() const;
    /// Connections with their handshake done.
    unsigned NumberOfConnections() const;
    unsigned GetMaximumNumberOfPeers() const;

    /// A test lever: the next Startup or Connect calls fail as a peer out of
    /// sockets or slots would.
    void SetRefusals(bool refuseStartup, bool refuseConnect);
    /// A server lever: every new incoming connection is answered with this
    /// id (16 already connected, 22 banned ...) and closed; 0 accepts.
    void SetIncomingRefusal(uint8_t messageId);

    struct State;

private:
    NetPeer();
    std::unique_ptr<State> m_State;
};
}  // namespace NetKit
