/*
 * Carries discrete packets between peers over TCP. The byte stream of each non-blocking socket is
 * cut into frames: a 4-byte big-endian length, a kind byte and a payload. No thread or lock exists
 * here: Receive drives the network by calling State::Update when its packet queue is empty, and
 * Update reads, accepts, advances connects, enforces timeouts and flushes. Connection events reach
 * the application as one-byte packets in the same queue as data. A closed Link stays in the list
 * until Sweep removes it, so loops over the links remain valid. Startup must succeed before
 * Connect, Send or Receive have an effect.
 */
#include "Kits/Net/NetPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>  // va_list for LogNet()
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <time.h>
#include <vector>

#include "Kits/Net/BitStream.h"
#include "Kits/Net/NetPlugin.h"

namespace NetKit
{
// --- Clock and log ---
namespace
{
class SystemNetClock : public NetClock
{
public:
    uint64_t NowMilliseconds() override
    {
        // A monotonic clock keeps timeouts right when the wall time is changed. 12 s and
        // 345,678,901 ns give 12,345 ms.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1'000'000u;
    }
};
SystemNetClock s_SystemClock;
// Kept non-null: SetNetClock(nullptr) returns to the system clock. A clock set there is borrowed
// and must outlive its use.
NetClock* s_Clock = &s_SystemClock;

void (*s_LogHandler)(const char*) = nullptr;

[[gnu::format(printf, 1, 2)]] void LogNet(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (s_LogHandler)
        s_LogHandler(line);
    else
        std::fprintf(stderr, "%s\n", line);
}
}  // namespace

void SetNetClock(NetClock* clock)
{
    s_Clock = clock ? clock : &s_SystemClock;
}

uint64_t NetNowMilliseconds()
{
    return s_Clock->NowMilliseconds();
}

void SetNetLogHandler(void (*handler)(const char* line))
{
    s_LogHandler = handler;
}

NetPlugin::~NetPlugin()
{
    // Leaves the peer's list, which would otherwise hold a dangling pointer. ~NetPeer clears
    // m_Peer in the opposite case.
    if (m_Peer)
        m_Peer->DetachPlugin(this);
}

// --- Frames ---
namespace
{
// A frame's first byte says what it carries.
enum FrameKind : uint8_t
{
    kFrameData = 0,        // a packet for the application
    kFrameHello = 1,       // client → server: 8-byte peer id, then the password
    kFrameReply = 2,       // server → client: the outcome id (14 accepts)
    kFrameDisconnect = 3,  // either side: closing with notice
};

// How long a server waits for a new connection's hello, and a client for the
// reply, before giving up on it.
constexpr uint64_t kHandshakeTimeoutMs = 10'000;
// A peer that stops reading may not make this side queue without bound.
constexpr size_t kMaxQueuedBytes = size_t(64) << 20;

// An outgoing link goes from Connecting over AwaitingReply to Connected and may fall back to
// Connecting for a retry; an incoming one goes from AwaitingHello to Connected. HandleFrame
// accepts a frame kind in the one state it fits.
enum class LinkState
{
    Connecting,     // outgoing: the TCP connect in progress
    AwaitingReply,  // outgoing: hello sent
    AwaitingHello,  // incoming: accepted, no hello yet
    Connected,
};

// One TCP connection, or the attempts at one. fd is -1 while closed: for an outgoing link in
// Connecting with attempts left that means waiting for the next try, otherwise that the link is
// due for removal.
struct Link
{
    int fd = -1;
    SystemAddress remote;
    bool outgoing = false;
    LinkState state = LinkState::Connecting;
    // Outgoing attempts.
    unsigned attemptsLeft = 0;
    unsigned intervalMs = 0;
    // Start of the latest attempt; the next is due intervalMs after this, not after the failure.
    uint64_t attemptStartMs = 0;
    // Set when the hello is queued or the connection accepted; the handshake timeout counts from
    // here.
    uint64_t handshakeStartMs = 0;
    std::string password;
    // The id from an incoming link's hello; stays 0 on outgoing links.
    uint64_t remoteId = 0;
    // Received bytes not yet parsed; may end in part of a frame.
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    // Set once the socket is closed for good; it bars retries and makes IsLive false.
    bool closeAfterFlush = false;
};

// Takes the descriptor by reference because the rest of the code tests for -1 to see that a link
// is closed; a second call does nothing.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in ToSockaddr(const SystemAddress& address)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(address.binaryAddress);
    out.sin_port = htons(address.port);
    return out;
}

SystemAddress FromSockaddr(const sockaddr_in& in)
{
    return {ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
}

void AppendFrame(std::vector<uint8_t>& out, uint8_t kind, const uint8_t* payload, size_t sizeBytes)
{
    // The length counts the kind byte but not itself. A reply that accepts a connection is 00 00
    // 00 02 02 0E: length 2, kind 2, id 14.
    const uint32_t length = uint32_t(sizeBytes + 1);
    const uint8_t header[5] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                               kind};
    out.insert(out.end(), header, header + 5);
    if (sizeBytes)
        out.insert(out.end(), payload, payload + sizeBytes);
}
}  // namespace

struct NetPeer::State
{
    bool active = false;
    int listenFd = -1;
    SystemAddress ownAddress;
    unsigned maxConnections = 0;
    // Starts at 0, so incoming hellos are refused until SetMaximumIncomingConnections raises it.
    unsigned maxIncoming = 0;
    std::string incomingPassword;
    uint64_t peerId = 0;
    bool refuseStartup = false;
    bool refuseConnect = false;
    uint8_t incomingRefusal = 0;
    // Held by pointer, so a Link& or Link* stays valid while the vector grows.
    std::vector<std::unique_ptr<Link>> links;
    std::deque<NetPacket*> packets;
    std::vector<NetPlugin*> plugins;
    std::vector<uint8_t> scratch;  // what one recv reads
    // Update's poll set, kept to reuse its memory.
    std::vector<pollfd> polls;
    std::vector<Link*> polled;

    // --- Packets ---
    void Push(const SystemAddress& from, const uint8_t* data, size_t sizeBytes)
    {
        // Both allocations are freed together, by DeallocatePacket or, if not yet received at
        // shutdown, by ClearPackets.
        NetPacket* packet = new NetPacket;
        packet->systemAddress = from;
        packet->length = uint32_t(sizeBytes);
        packet->data = new uint8_t[sizeBytes ? sizeBytes : 1];
        if (sizeBytes)
            std::memcpy(packet->data, data, sizeBytes);
        packets.push_back(packet);
    }
    void PushNotice(const SystemAddress& from, uint8_t id) { Push(from, &id, 1); }

    // --- Links ---
    Link* Find(const SystemAddress& address, bool includeInProgress)
    {
        // With includeInProgress, an outgoing link between two attempts is found too, so Connect
        // does not start a second one to the same address.
        for (const std::unique_ptr<Link>& link : links)
            if (link->remote == address && IsLive(*link) &&
                (link->state == LinkState::Connected || includeInProgress))
                return link.get();
        return nullptr;
    }
    /// Open, or an outgoing link waiting for its next attempt.
    static bool IsLive(const Link& link)
    {
        if (link.closeAfterFlush)
            return false;
        return link.fd >= 0 || (link.outgoing && link.state == LinkState::Connecting && link.attemptsLeft > 0);
    }
    // Closed links still awaiting Sweep are left out, while outgoing links between attempts keep
    // their place in the count.
    unsigned CountLinks(bool connectedOnly, bool incomingOnly) const
    {
        unsigned count = 0;
        for (const std::unique_ptr<Link>& link : links)
        {
            if (!IsLive(*link))
                continue;
            if (connectedOnly && link->state != LinkState::Connected)
                continue;
            if (incomingOnly && link->outgoing)
                continue;
            ++count;
        }
        return count;
    }

    /// Starts one TCP connect of an outgoing link; false when the socket
    /// could not even be made (counts as a failed attempt).
    bool StartAttempt(Link& link, uint64_t now)
    {
        // Drop what the previous attempt left: half a frame in either buffer would upset the
        // framing of the new stream.
        CloseFd(link.fd);
        link.input.clear();
        link.output.clear();
        link.state = LinkState::Connecting;
        link.attemptStartMs = now;
        // Counted before anything can fail, so a socket error uses up an attempt as well.
        --link.attemptsLeft;
        link.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (link.fd < 0 || !SetNonBlocking(link.fd))
        {
            CloseFd(link.fd);
            return false;
        }
        // Without this, small frames could be held back to be joined with later ones.
        const int noDelay = 1;
        setsockopt(link.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        const sockaddr_in target = ToSockaddr(link.remote);
        // A non-blocking connect normally reports EINPROGRESS; AdvanceConnecting learns the
        // outcome later.
        if (::connect(link.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
            errno != EINPROGRESS)
        {
            CloseFd(link.fd);
            return false;
        }
        return true;
    }

    /// An attempt failed: the next one waits for its slot in the schedule;
    /// after the last, the application hears 15.
    void AttemptFailed(Link& link)
    {
        CloseFd(link.fd);
        // A failure after the hello must return to Connecting too, or Sweep would drop the link
        // with attempts left.
        link.state = LinkState::Connecting;
        if (link.attemptsLeft == 0)
        {
            PushNotice(link.remote, kIdConnectionAttemptFailed);
            link.closeAfterFlush = true;  // removed by Sweep
        }
    }

    void SendHello(Link& link)
    {
        // The id goes out high byte first, as HandleHello rebuilds it. The password has no length
        // of its own and takes the rest of the frame.
        std::vector<uint8_t> payload(8);
        for (int i = 0; i < 8; ++i)
            payload[i] = uint8_t(peerId >> (56 - 8 * i));
        payload.insert(payload.end(), link.password.begin(), link.password.end());
        AppendFrame(link.output, kFrameHello, payload.data(), payload.size());
        link.state = LinkState::AwaitingReply;
        link.handshakeStartMs = NetNowMilliseconds();
    }

    void Refuse(Link& link, uint8_t id)
    {
        // Flushed at once because the socket closes right after; with fd at -1, Sweep then removes
        // the link.
        AppendFrame(link.output, kFrameReply, &id, 1);
        Flush(link);
        CloseFd(link.fd);
    }

    // The checks run in a fixed order and the first failure picks the reply: a set refusal, a peer
    // id already connected, the password, the limits.
    void HandleHello(Link& link, const uint8_t* payload, size_t sizeBytes)
    {
        if (sizeBytes < 8)
        {
            LogNet("Network kit: a hello from %s is %zu bytes, shorter than its peer id; closing",
                   link.remote.ToString().c_str(), sizeBytes);
            CloseFd(link.fd);
            return;
        }
        uint64_t id = 0;
        for (int i = 0; i < 8; ++i)
            id = (id << 8) | payload[i];
        const std::string password(reinterpret_cast<const char*>(payload + 8), sizeBytes - 8);
        link.remoteId = id;
        if (incomingRefusal != 0)
            return Refuse(link, incomingRefusal);
        // Two incoming links with one peer id are the same peer connecting twice. Outgoing links
        // are passed over, as their remoteId is not filled in.
        for (const std::unique_ptr<Link>& other : links)
            if (other.get() != &link && other->fd >= 0 && other->state == LinkState::Connected && !other->outgoing &&
                other->remoteId == id)
                return Refuse(link, kIdAlreadyConnected);
        if (password != incomingPassword)
            return Refuse(link, kIdInvalidPassword);
        // This link is still AwaitingHello and so not counted: with maxIncoming 4, a fourth peer
        // is let in beside three connected ones and a fifth refused.
        if (CountLinks(true, true) >= maxIncoming || CountLinks(true, false) >= maxConnections)
            return Refuse(link, kIdNoFreeIncomingConnections);
        const uint8_t accepted = kIdConnectionRequestAccepted;
        // Queued before the state changes, so data sent from now on follows the reply in the
        // output.
        AppendFrame(link.output, kFrameReply, &accepted, 1);
        link.state = LinkState::Connected;
        PushNotice(link.remote, kIdNewIncomingConnection);
    }

    /// One frame of a link; false when the link was closed by it.
    bool HandleFrame(Link& link, const uint8_t* frame, size_t sizeBytes)
    {
        // ParseFrames refuses a zero length, so the kind byte exists.
        const uint8_t kind = frame[0];
        const uint8_t* payload = frame + 1;
        const size_t payloadBytes = sizeBytes - 1;
        if (kind == kFrameData && link.state == LinkState::Connected && payloadBytes > 0)
        {
            Push(link.remote, payload, payloadBytes);
            return true;
        }
        if (kind == kFrameHello && link.state == LinkState::AwaitingHello)
        {
            HandleHello(link, payload, payloadBytes);
            // A refusal closes the socket, and ParseFrames must then stop.
            return link.fd >= 0;
        }
        if (kind == kFrameReply && link.state == LinkState::AwaitingReply && payloadBytes == 1)
        {
            if (payload[0] == kIdConnectionRequestAccepted)
            {
                link.state = LinkState::Connected;
                PushNotice(link.remote, kIdConnectionRequestAccepted);
                return true;
            }
            // The server's own id is passed on as the reason. The state stays AwaitingReply, which
            // Sweep does not take for a link waiting to retry, so a refused connect is not
            // repeated.
            PushNotice(link.remote, payload[0]);
            CloseFd(link.fd);
            return false;
        }
        if (kind == kFrameDisconnect && link.state == LinkState::Connected)
        {
            PushNotice(link.remote, kIdDisconnectionNotification);
            CloseFd(link.fd);
            return false;
        }
        LogNet("Network kit: dropped a connection to %s: a frame of kind %u and %zu bytes does not fit its state",
               link.remote.ToString().c_str(), unsigned(kind), sizeBytes);
        Lost(link);
        return false;
    }

    /// The link ended without notice.
    void Lost(Link& link)
    {
        CloseFd(link.fd);
        // The state still tells what was lost: a connected link is reported, an outgoing handshake
        // returns to its attempts, and an incoming link without an accepted hello ends silently,
        // as the application has not heard of it.
        if (link.state == LinkState::Connected)
            PushNotice(link.remote, kIdConnectionLost);
        else if (link.outgoing)
            AttemptFailed(link);
    }

    void ReadFrames(Link& link)
    {
        if (scratch.empty())
            scratch.resize(65536);
        for (;;)
        {
            const ssize_t got = ::recv(link.fd, scratch.data(), scratch.size(), 0);
            if (got > 0)
            {
                link.input.insert(link.input.end(), scratch.data(), scratch.data() + got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The other side closed, or the socket failed: take the whole
            // frames already here, then end the link.
            ParseFrames(link);
            // A disconnect frame among the last ones has already closed the socket, so the
            // application hears that notice and not a lost connection as well.
            if (link.fd >= 0)
                Lost(link);
            return;
        }
        ParseFrames(link);
    }

    // Frames are handled where they lie in input, and the consumed bytes are erased once at the
    // end, which avoids moving the rest after each frame.
    void ParseFrames(Link& link)
    {
        size_t offset = 0;
        while (link.fd >= 0 && link.input.size() - offset >= 4)
        {
            const uint8_t* head = link.input.data() + offset;
            const size_t length = (size_t(head[0]) << 24) | (size_t(head[1]) << 16) | (size_t(head[2]) << 8) | head[3];
            // Tested before the body is complete, so a length over the limit ends the link without
            // waiting for its bytes.
            if (length == 0 || length > kMaxFrameBytes)
            {
                LogNet("Network kit: dropped a connection to %s: a frame of %zu bytes (1 to %zu allowed)",
                       link.remote.ToString().c_str(), length, kMaxFrameBytes);
                Lost(link);
                return;
            }
            // An incomplete frame stays in input until more bytes arrive.
            if (link.input.size() - offset - 4 < length)
                break;
            const size_t frameStart = offset + 4;
            offset = frameStart + length;
            // A copy: handling a frame may push onto other links' buffers, never this one's input.
            if (!HandleFrame(link, link.input.data() + frameStart, length))
                return;
        }
        link.input.erase(link.input.begin(), link.input.begin() + ptrdiff_t(std::min(offset, link.input.size())));
    }

    void Flush(Link& link)
    {
        // Sends until all is out or the socket would block. The unsent rest stays at the front of
        // output for the next Update or Send.
        size_t sent = 0;
        while (link.fd >= 0 && sent < link.output.size())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a
            // SIGPIPE, which by default ends the process.
            const ssize_t put = ::send(link.fd, link.output.data() + sent, link.output.size() - sent, MSG_NOSIGNAL);
            if (put > 0)
            {
                sent += size_t(put);
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            Lost(link);
            return;
        }
        link.output.erase(link.output.begin(), link.output.begin() + ptrdiff_t(sent));
    }

    void AcceptAll()
    {
        if (listenFd < 0)
            return;
        // The listening socket is non-blocking, so accept fails once no connection waits, which
        // ends the loop.
        for (;;)
        {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const int fd = ::accept(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (fd < 0)
                return;
            if (!SetNonBlocking(fd))
            {
                ::close(fd);
                continue;
            }
            auto link = std::make_unique<Link>();
            link->fd = fd;
            link->remote = FromSockaddr(from);
            // The application hears of the connection once its hello is accepted, not here.
            link->state = LinkState::AwaitingHello;
            link->handshakeStartMs = NetNowMilliseconds();
            links.push_back(std::move(link));
        }
    }

    // With three attempts 500 ms apart from time 1000, the tries start at 1000, 1500 and 2000 at
    // the earliest. One refused at 1020 still waits for 1500, and the last, if unanswered, fails
    // at 2500.
    void AdvanceConnecting(Link& link, uint64_t now)
    {
        if (link.fd < 0)
        {
            // Waiting for the next attempt's slot.
            if (link.attemptsLeft > 0 && now >= link.attemptStartMs + link.intervalMs && !StartAttempt(link, now))
                AttemptFailed(link);
            return;
        }
        pollfd poller{link.fd, POLLOUT, 0};
        // The socket becomes ready on success and on failure alike; SO_ERROR tells them apart, 0
        // meaning connected.
        if (::poll(&poller, 1, 0) > 0)
        {
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            {
                SendHello(link);
                return;
            }
            AttemptFailed(link);
            return;
        }
        if (now >= link.attemptStartMs + link.intervalMs)
            AttemptFailed(link);
    }

    void Update()
    {
        const uint64_t now = NetNowMilliseconds();
        // One poll over the listening socket and every open link tells which
        // need a read, so that idle sockets cost no call of their own.
        polls.clear();
        polled.clear();
        if (listenFd >= 0)
            polls.push_back({listenFd, POLLIN, 0});
        for (const std::unique_ptr<Link>& link : links)
        {
            // Connecting sockets are left out because AdvanceConnecting polls them for writing.
            if (link->fd >= 0 && !link->closeAfterFlush && link->state != LinkState::Connecting)
            {
                polls.push_back({link->fd, POLLIN, 0});
                polled.push_back(link.get());
            }
        }
        if (!polls.empty() && ::poll(polls.data(), polls.size(), 0) < 0)
            for (pollfd& entry : polls)
                entry.revents = POLLIN;  // interrupted: look at every socket
        // The listening socket, if open, holds index 0, so polled[i] belongs to polls[firstLink +
        // i].
        const size_t firstLink = listenFd >= 0 ? 1 : 0;
        for (size_t i = 0; i < polled.size(); ++i)
            if (polls[firstLink + i].revents != 0 && polled[i]->fd >= 0)
                ReadFrames(*polled[i]);
        // Links accepted here have no entry in polls; their first read comes in the next Update.
        if (listenFd >= 0 && polls[0].revents != 0)
            AcceptAll();

        for (size_t i = 0; i < links.size(); ++i)
        {
            Link& link = *links[i];
            if (link.closeAfterFlush)
                continue;
            if (link.outgoing && link.state == LinkState::Connecting)
            {
                AdvanceConnecting(link, now);
                // A failed attempt may already be due again.
                if (link.fd < 0 && !link.closeAfterFlush)
                    AdvanceConnecting(link, now);
            }
            if (link.fd < 0)
                continue;
            // A link accepted in this pass may have a start time later than now, so the sum is
            // compared; now minus the start could wrap to a huge value.
            if ((link.state == LinkState::AwaitingHello || link.state == LinkState::AwaitingReply) &&
                now >= link.handshakeStartMs + kHandshakeTimeoutMs)
            {
                CloseFd(link.fd);
                if (link.outgoing)
                {
                    // A server that took the connection but sent no reply in time ends the whole
                    // connect: with no attempts left, AttemptFailed reports it.
                    link.attemptsLeft = 0;
                    AttemptFailed(link);
                }
                continue;
            }
            if (!link.output.empty())
                Flush(link);
        }
        Sweep();
    }

    /// Forgets links that are closed for good.
    void Sweep()
    {
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [](const std::unique_ptr<Link>& link) {
                                       // A closed outgoing link with attempts left is kept for
                                       // AdvanceConnecting to reopen.
                                       const bool waitingToRetry = link->outgoing && link->fd < 0 &&
                                                                   link->state == LinkState::Connecting &&
                                                                   link->attemptsLeft > 0 && !link->closeAfterFlush;
                                       return link->fd < 0 && !waitingToRetry;
                                   }),
                    links.end());
    }

    void ClearPackets()
    {
        for (NetPacket* packet : packets)
        {
            delete[] packet->data;
            delete packet;
        }
        packets.clear();
    }

    void CloseLink(Link& link, bool notify)
    {
        // A link still in its handshake is closed without notice, since the other side accepts a
        // disconnect frame in Connected alone.
        if (notify && link.fd >= 0 && link.state == LinkState::Connected)
        {
            AppendFrame(link.output, kFrameDisconnect, nullptr, 0);
            Flush(link);
        }
        CloseFd(link.fd);
        // Together these two keep the link from being taken for one that waits to retry.
        link.attemptsLeft = 0;
        link.closeAfterFlush = true;
    }
};

// --- NetPeer ---
NetPeer::NetPeer() : m_State(std::make_unique<State>())
{
    std::random_device seed;
    // Two 32-bit draws make the 64-bit id by which a server notices a second connection from the
    // same peer.
    m_State->peerId = (uint64_t(seed()) << 32) ^ seed();
}

NetPeer::~NetPeer()
{
    // The notices go out while State is still whole. Plugins may outlive the peer, so they then
    // forget it, or their destructors would call it.
    Shutdown(0);
    for (NetPlugin* plugin : m_State->plugins)
        plugin->m_Peer = nullptr;
}

NetPeer* NetPeer::Create()
{
    return new NetPeer();
}

void NetPeer::Destroy(NetPeer* peer)
{
    delete peer;
}

bool NetPeer::Startup(unsigned maxConnections, int, const SocketDescriptor* descriptors, unsigned descriptorCount,
                      int)
{
    State& s = *m_State;
    // A second call changes nothing and ignores its arguments, even with another port.
    if (s.active)
        return true;
    if (s.refuseStartup || maxConnections == 0 || !descriptors || descriptorCount == 0)
        return false;
    SystemAddress bindAddress{0, descriptors[0].port};  // 0.0.0.0: every interface
    if (!descriptors[0].hostAddress.empty() && !bindAddress.SetFromText(descriptors[0].hostAddress.c_str(),
                                                                        descriptors[0].port))
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int reuse = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in where = ToSockaddr(bindAddress);
    // getsockname fills in the real port when 0 was asked for.
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (!SetNonBlocking(fd) || ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
    {
        ::close(fd);
        return false;
    }
    // State changes after the last call that can fail, so a failed Startup leaves the peer as it
    // was.
    s.listenFd = fd;
    s.ownAddress = FromSockaddr(bound);
    s.maxConnections = maxConnections;
    s.active = true;
    return true;
}

void NetPeer::SetMaximumIncomingConnections(unsigned count)
{
    m_State->maxIncoming = count;
}

unsigned NetPeer::GetMaximumIncomingConnections() const
{
    return m_State->maxIncoming;
}

void NetPeer::SetIncomingPassword(const char* password, int length)
{
    m_State->incomingPassword = password && length > 0 ? std::string(password, size_t(length)) : std::string();
}

bool NetPeer::Connect(const char* host, uint16_t port, const char* password, int passwordLength, unsigned attempts,
                      unsigned intervalMs, uint32_t)
{
    State& s = *m_State;
    if (!s.active || s.refuseConnect)
        return false;
    SystemAddress target;
    if (!target.Resolve(host, port) || port == 0)
        return false;
    // A link to this address, open or in progress, counts as success and keeps its own password
    // and attempts.
    if (s.Find(target, true))
        return true;
    // Incoming links and connects in progress count towards the limit too.
    if (s.CountLinks(false, false) >= s.maxConnections)
        return false;
    auto link = std::make_unique<Link>();
    link->remote = target;
    link->outgoing = true;
    link->attemptsLeft = attempts ? attempts : 1;
    link->intervalMs = intervalMs;
    link->password = password && passwordLength > 0 ? std::string(password, size_t(passwordLength)) : std::string();
    const uint64_t now = NetNowMilliseconds();
    // The result is true even if this try fails: the outcome of a connect comes as a packet, here
    // the failure notice once no attempts are left.
    if (!s.StartAttempt(*link, now))
        s.AttemptFailed(*link);
    s.links.push_back(std::move(link));
    return true;
}

void NetPeer::Shutdown(unsigned, uint8_t, int)
{
    State& s = *m_State;
    // Links go before the packets: closing one can push a notice, which ClearPackets then frees.
    for (const std::unique_ptr<Link>& link : s.links)
        s.CloseLink(*link, true);
    s.links.clear();
    CloseFd(s.listenFd);
    s.ClearPackets();
    s.ownAddress = SystemAddress::Unset();
    s.active = false;
}

bool NetPeer::IsActive() const
{
    return m_State->active;
}

bool NetPeer::IsConnected(const SystemAddress& address, bool includeInProgress) const
{
    return m_State->Find(address, includeInProgress) != nullptr;
}

void NetPeer::CloseConnection(const SystemAddress& address, bool sendNotification, uint8_t, int)
{
    if (Link* link = m_State->Find(address, true))
        m_State->CloseLink(*link, sendNotification);
    m_State->Sweep();
}

void NetPeer::AttachPlugin(NetPlugin* plugin)
{
    if (!plugin || plugin->m_Peer == this)
        return;
    // A plugin belongs to at most one peer, so it leaves the old one first.
    if (plugin->m_Peer)
        plugin->m_Peer->DetachPlugin(plugin);
    plugin->m_Peer = this;
    m_State->plugins.push_back(plugin);
}

void NetPeer::DetachPlugin(NetPlugin* plugin)
{
    if (!plugin || plugin->m_Peer != this)
        return;
    std::vector<NetPlugin*>& plugins = m_State->plugins;
    plugins.erase(std::remove(plugins.begin(), plugins.end(), plugin), plugins.end());
    plugin->m_Peer = nullptr;
}

NetPacket* NetPeer::Receive()
{
    State& s = *m_State;
    if (!s.active)
        return nullptr;
    // Waiting packets are handed out before the network is looked at again, so calling until null
    // is what keeps connects, timeouts and queued output moving.
    if (s.packets.empty())
        s.Update();
    if (s.packets.empty())
        return nullptr;
    // Ownership passes to the caller, who gives the packet back through DeallocatePacket.
    NetPacket* packet = s.packets.front();
    s.packets.pop_front();
    return packet;
}

void NetPeer::DeallocatePacket(NetPacket* packet)
{
    if (!packet)
        return;
    delete[] packet->data;
    delete packet;
}

bool NetPeer::Send(const BitStream& stream, int priority, int reliability, uint8_t channel,
                   const SystemAddress& address, bool broadcast)
{
    // Whole bytes are sent: 9 bits go out as 2 bytes, and the receiver gets the padding bits as
    // well.
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, channel, address, broadcast);
}

bool NetPeer::Send(const uint8_t* data, size_t sizeBytes, int, int, uint8_t, const SystemAddress& address,
                   bool broadcast)
{
    State& s = *m_State;
    // The kind byte counts towards the frame limit, hence the one added.
    if (!s.active || !data || sizeBytes == 0 || sizeBytes + 1 > kMaxFrameBytes)
        return false;
    bool queued = false;
    for (const std::unique_ptr<Link>& link : s.links)
    {
        if (link->fd < 0 || link->closeAfterFlush || link->state != LinkState::Connected)
            continue;
        // A broadcast goes to the connected links other than address; otherwise address names the
        // receiver.
        if (broadcast ? link->remote == address : link->remote != address)
            continue;
        // Five bytes are the length and the kind. A link over the limit misses this packet but
        // stays connected.
        if (link->output.size() + sizeBytes + 5 > kMaxQueuedBytes)
            continue;
        AppendFrame(link->output, kFrameData, data, sizeBytes);
        s.Flush(*link);
        // Set even when Flush leaves bytes behind or loses the link: true means queued on some
        // link, not delivered.
        queued = true;
    }
    // Flush may have closed links; they are removed after the loop, not while it walks the list.
    s.Sweep();
    return queued;
}

SystemAddress NetPeer::GetOwnAddress() const
{
    return m_State->ownAddress;
}

uint16_t NetPeer::GetOwnPort() const
{
    return m_State->active ? m_State->ownAddress.port : 0;
}

unsigned NetPeer::NumberOfConnections() const
{
    return m_State->CountLinks(true, false);
}

unsigned NetPeer::GetMaximumNumberOfPeers() const
{
    return m_State->maxConnections;
}

void NetPeer::SetRefusals(bool refuseStartup, bool refuseConnect)
{
    m_State->refuseStartup = refuseStartup;
    m_State->refuseConnect = refuseConnect;
}

void NetPeer::SetIncomingRefusal(uint8_t messageId)
{
    // 0 lifts the refusal; another id answers hellos before the password is looked at.
    m_State->incomingRefusal = messageId;
}
}  // namespace NetKit
