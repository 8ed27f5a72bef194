/*
 * Runs HTTP transfers through libcurl's multi-socket interface, driven by a run loop. A watcher
 * thread polls the sockets and the deadline libcurl asked for and dispatches a turn to the loop;
 * the turn lets libcurl act, collects finished attempts and delivers the queued events to the
 * delegates. The mutex guards what both threads touch: the socket map, the deadline, the ready
 * list and the scheduling flags. A 401 with a usable challenge is held back until its attempt
 * ends; then the delegate is asked, and its credential starts another attempt on the same
 * transfer. A session starts the watcher after building the core and shuts the core down before
 * letting go of it.
 */
#include "Kits/Http/HttpSession.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpConnection.h"
#include "Kits/Http/HttpMessages.h"
#include "Kits/Http/HttpSessionCore.h"

// --- Index ---
// Start-up of libcurl, the watcher thread, the main-thread turn, the libcurl
// callbacks (queueing only), attempts, delivery to delegates, challenges.

namespace
{
// Shared by all sessions, since libcurl's global set-up belongs to the process and must come
// before its other calls.
std::once_flag s_CurlGlobalInit;

// Rounds of reading a turn may add after the sockets the watcher saw: at
// 512 KiB a read, enough for several MiB.
constexpr int kMaxExtraRoundsPerTurn = 16;

// The steady clock does not jump when the wall clock is set, so deadlines computed from it stay
// comparable.
int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns a view into the caller's text, which must outlive it. Line ends go from the back only,
// blanks from both ends: " a b\r\n" gives "a b".
std::string_view TrimmedLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Only the field's name is lowered, so lowerName must be lower case already. The pointer leads
// into response.headers; null means no such header.
const HttpHeaderField* FindHeader(const HttpResponse& response, std::string_view lowerName)
{
    const HttpHeaderField* found = nullptr;
    for (const HttpHeaderField& field : response.headers)
        if (HttpToLower(field.name) == lowerName)
            found = &field;  // the last one counts
    return found;
}

// Gives -1 for an unknown length: a chunked body, no header, a negative number or trailing text.
// "120" gives 120, while "120, 120" gives -1 because strtoll stops at the comma.
int64_t StatedLength(const HttpResponse& response)
{
    if (const HttpHeaderField* coding = FindHeader(response, "transfer-encoding"))
        if (HttpToLower(coding->value).find("chunked") != std::string::npos)
            return -1;
    const HttpHeaderField* length = FindHeader(response, "content-length");
    if (!length || length->value.empty())
        return -1;
    char* end = nullptr;
    const long long value = std::strtoll(length->value.c_str(), &end, 10);
    if (end == length->value.c_str() || *end != '\0' || value < 0)
        return -1;
    return value;
}

// A response libcurl acts on itself (an interim response, a redirect it
// follows, an authentication round) is not the final one; which it is shows
// only once its body starts or the attempt ends.
bool MayBeInterim(const HttpResponse& response)
{
    if (response.status < 200 || response.status == 401 || response.status == 407)
        return true;
    // A 3xx without a Location leaves libcurl nothing to follow, so a plain 304 is final as soon
    // as its headers end.
    return response.status >= 300 && response.status < 400 && FindHeader(response, "location") != nullptr;
}

// --- Challenges ---
struct ParsedChallenge
{
    std::string scheme;  // lower case
    std::string realm;
};

// Splits at commas outside quotes and keeps quotes and blanks for the later steps. Basic
// realm="a,b", Digest x=1 gives two items, the comma in the realm staying put. Empty input gives
// one empty item.
std::vector<std::string> SplitOutsideQuotes(std::string_view value)
{
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        // An escaped character is copied together with its backslash, so that \" does not end the
        // quoted part; ReadParameter removes the backslash later.
        if (quoted && c == '\\' && i + 1 < value.size())
        {
            current += c;
            current += value[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
        {
            items.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    items.push_back(current);
    return items;
}

// Splits at the first equals sign and keeps nothing but the realm; an item without one is ignored,
// and a later realm replaces an earlier one.
void ReadParameter(std::string_view item, ParsedChallenge& challenge)
{
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string name = HttpToLower(TrimmedLine(item.substr(0, equals)));
    std::string_view value = TrimmedLine(item.substr(equals + 1));
    if (name != "realm")
        return;
    std::string realm;
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    {
        value = value.substr(1, value.size() - 2);
        for (size_t i = 0; i < value.size(); ++i)
        {
            // Drops the backslash and keeps the character after it, so a\"b becomes a"b.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            realm += value[i];
        }
    }
    else
        realm = std::string(value);
    challenge.realm = realm;
}

// Every challenge of every WWW-Authenticate header: "Scheme param=v, ...",
// several per header possible.
std::vector<ParsedChallenge> ParseChallenges(const HttpResponse& response)
{
    std::vector<ParsedChallenge> challenges;
    for (const HttpHeaderField& field : response.headers)
    {
        if (HttpToLower(field.name) != "www-authenticate")
            continue;
        for (const std::string& rawItem : SplitOutsideQuotes(field.value))
        {
            const std::string_view item = TrimmedLine(rawItem);
            if (item.empty())
                continue;
            const size_t blank = item.find(' ');
            const size_t equals = item.find('=');
            // A comma separates both challenges and their parameters, so the first blank and
            // equals sign decide. In Digest realm="a", nonce="b", Basic realm="c" the first item
            // has its blank at 6 and its equals sign at 12 and starts a challenge; nonce="b" has
            // no blank before its equals sign and belongs to Digest; the third starts Basic. A
            // bare scheme has no equals sign at all.
            const bool startsChallenge = equals == std::string_view::npos || (blank != std::string_view::npos && blank < equals);
            if (startsChallenge)
            {
                ParsedChallenge challenge;
                // Without a blank, substr gets npos as its length and takes the whole item.
                challenge.scheme = HttpToLower(item.substr(0, blank));
                if (blank != std::string_view::npos)
                    ReadParameter(item.substr(blank + 1), challenge);
                challenges.push_back(challenge);
            }
            else if (!challenges.empty())
                ReadParameter(item, challenges.back());
        }
    }
    return challenges;
}

// Digest keeps the password off the wire, so it wins when both are offered.
bool ChooseChallenge(const HttpResponse& response, ParsedChallenge& out, HttpAuthMethod& outMethod)
{
    // The outer loop runs over the schemes, so preference beats header order; within one scheme
    // the first challenge wins. With neither scheme present the outputs stay untouched.
    const std::vector<ParsedChallenge> challenges = ParseChallenges(response);
    for (const char* scheme : {"digest", "basic"})
    {
        for (const ParsedChallenge& challenge : challenges)
        {
            if (challenge.scheme == scheme)
            {
                out = challenge;
                outMethod = challenge.scheme == "digest" ? HttpAuthMethod::Digest : HttpAuthMethod::Basic;
                return true;
            }
        }
    }
    return false;
}

// Decides whether a response is held back for the delegate. A 407 is not, and neither is a 401
// offering only schemes other than Digest and Basic; those are reported like other responses.
bool IsAnswerableChallenge(const HttpResponse& response)
{
    ParsedChallenge challenge;
    HttpAuthMethod method;
    return response.status == 401 && ChooseChallenge(response, challenge, method);
}

// The format must take exactly one int; snprintf cuts the text at 127 characters.
std::string Formatted(const char* format, int value)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Loopback never goes through a proxy, whatever the environment names.
std::string NoProxyList()
{
    std::string list = "127.0.0.1,localhost,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"})
    {
        if (const char* value = std::getenv(name); value && *value)
        {
            list += ",";
            list += value;
            break;
        }
    }
    return list;
}
}  // namespace

// --- Transfer ---

HttpTransfer::~HttpTransfer()
{
    ReleaseHandle();
}

// Repeated calls do nothing, since both pointers are cleared. It must not run inside a libcurl
// callback, where libcurl refuses to remove a handle; that is why the callbacks queue events
// instead of acting on them.
void HttpTransfer::ReleaseHandle()
{
    if (easy)
    {
        // libcurl wants the handle out of the multi before its cleanup. If the core is already
        // gone, so is the multi, and the cleanup alone remains.
        if (std::shared_ptr<HttpSessionCore> owner = core.lock())
            curl_multi_remove_handle(owner->multi, easy);
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
    if (headerList)
    {
        // Freed after the handle, because libcurl does not copy the list and the handle points to
        // it until then.
        curl_slist_free_all(headerList);
        headerList = nullptr;
    }
}

// --- Session core ---

HttpSessionCore::HttpSessionCore(HostRunLoop& runLoop, const HttpSettings& initialSettings)
    : loop(runLoop), settings(initialSettings)
{
    std::call_once(s_CurlGlobalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    // Non-blocking, so neither the write in Wake nor the watcher's read can stall its thread.
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // With these two callbacks libcurl tells which sockets and which timeout it wants watched,
    // instead of waiting itself. It keeps a raw pointer to this core, so Shutdown must clean up
    // the multi before the core goes.
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &HttpSessionCore::SocketCallback);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &HttpSessionCore::TimerCallback);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

HttpSessionCore::~HttpSessionCore()
{
    // Closed here rather than in Shutdown: releasing the handles there can still run
    // SocketCallback, which writes to this descriptor through Wake.
    if (wakeFd >= 0)
        close(wakeFd);
}

// Not part of the constructor, because the watcher schedules turns with weak_from_this, which is
// empty until a shared_ptr owns the core.
void HttpSessionCore::StartWatcher()
{
    watcher = std::thread([this] { WatchLoop(); });
}

void HttpSessionCore::Shutdown()
{
    {
        // Setting stop under the lock keeps the watcher from missing it between testing its
        // condition and going to sleep.
        std::scoped_lock lock(mutex);
        stop = true;
    }
    // The watcher may be in either of its two waits: the notification ends the one for a pending
    // turn, Wake ends the poll. It has to be joined before the libcurl state is torn down.
    changed.notify_all();
    Wake();
    if (watcher.joinable())
        watcher.join();
    // A turn already queued on the loop returns at once when it finds this cleared.
    alive = false;
    for (const std::shared_ptr<HttpTransfer>& transfer : transfers)
    {
        // Connections may still hold these transfers. The Cancelled state makes IsRunning false
        // and stops delivery, and the handles leave the multi before it is cleaned up.
        transfer->state = HttpTransfer::State::Cancelled;
        transfer->events.clear();
        transfer->ReleaseHandle();
    }
    transfers.clear();
    curl_multi_cleanup(multi);
    multi = nullptr;
}

// An eventfd adds the writes up, so several wakes before the watcher reads count as one. A failed
// write on a full counter loses nothing, as the descriptor is readable then anyway.
void HttpSessionCore::Wake()
{
    const uint64_t one = 1;
    if (wakeFd >= 0)
    {
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof(one));
    }
}

// Records what libcurl wants of a socket and wakes the watcher, which would otherwise go on
// polling its old set. libcurl calls this from inside its own functions and it takes the mutex, so
// those functions have to be called with the mutex released.
int HttpSessionCore::SocketCallback(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    auto* core = static_cast<HttpSessionCore*>(self);
    {
        std::scoped_lock lock(core->mutex);
        if (what == CURL_POLL_REMOVE)
            core->sockets.erase(socket);
        else
            core->sockets[socket] = what;
    }
    core->Wake();
    return 0;
}

// libcurl has one timer per multi: a new value replaces the old, and -1 removes it. A timeout of
// 250 ms becomes now plus 250,000,000 ns, and 0 is due at once.
int HttpSessionCore::TimerCallback(CURLM*, long timeoutMilliseconds, void* self)
{
    auto* core = static_cast<HttpSessionCore*>(self);
    {
        std::scoped_lock lock(core->mutex);
        core->timerDeadline =
            timeoutMilliseconds < 0 ? -1 : SteadyNanoseconds() + int64_t(timeoutMilliseconds) * 1'000'000;
    }
    core->Wake();
    return 0;
}

// The watcher only waits: it never touches libcurl. While a turn it asked
// for is pending it waits for that turn to end, so that a socket that stays
// readable until the loop reads it does not flood the loop with turns.
void HttpSessionCore::WatchLoop()
{
    // The lock is held throughout the loop except while waiting on the condition and during the
    // poll.
    std::unique_lock lock(mutex);
    std::vector<pollfd> fds;
    while (!stop)
    {
        changed.wait(lock, [this] { return stop || !processScheduled; });
        if (stop)
            break;
        fds.clear();
        // The wake descriptor takes index 0, so the sockets start at 1 in the loop below.
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        for (const auto& [socket, what] : sockets)
        {
            short events = 0;
            if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
                events |= POLLIN;
            if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
                events |= POLLOUT;
            fds.push_back(pollfd{socket, events, 0});
        }
        int timeout = -1;
        if (timerDeadline >= 0)
        {
            const int64_t remaining = timerDeadline - SteadyNanoseconds();
            // Rounded up to whole milliseconds: 1,500,000 ns left gives 2, where 1 would wake too
            // early and poll again. The cap of one minute keeps the value within an int; waking at
            // the cap merely starts another pass.
            timeout = remaining <= 0 ? 0 : int(std::min<int64_t>((remaining + 999'999) / 1'000'000, 60'000));
        }
        // Released so that the loop thread can change the sockets and the deadline meanwhile; fds
        // is a copy and is not affected.
        lock.unlock();
        const int count = poll(fds.data(), fds.size(), timeout);
        lock.lock();
        if (stop)
            break;
        if (count > 0 && (fds[0].revents & POLLIN))
        {
            // Reading sets the counter back to 0; left unread, it would make each later poll
            // return at once.
            uint64_t drained = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd, &drained, sizeof(drained));
        }
        bool due = false;
        for (size_t i = 1; count > 0 && i < fds.size(); ++i)
        {
            const short revents = fds[i].revents;
            // The socket may have been removed or closed while the lock was released, so its
            // result counts only if libcurl still wants it watched.
            if (!revents || (revents & POLLNVAL) || !sockets.count(fds[i].fd))
                continue;
            int flags = 0;
            // A hang-up is passed on as readable, so that libcurl reads and finds the end of the
            // stream.
            if (revents & (POLLIN | POLLHUP))
                flags |= CURL_CSELECT_IN;
            if (revents & POLLOUT)
                flags |= CURL_CSELECT_OUT;
            if (revents & POLLERR)
                flags |= CURL_CSELECT_ERR;
            ready.emplace_back(fds[i].fd, flags);
            due = true;
        }
        if (timerDeadline >= 0 && SteadyNanoseconds() >= timerDeadline)
        {
            // The deadline turns into a flag for the next turn, so it fires once; libcurl sets a
            // new one through TimerCallback when it needs it.
            timerDeadline = -1;
            timerDue = true;
            due = true;
        }
        if (due)
            ScheduleLocked();
    }
}

// The caller must hold the mutex. At most one turn is pending at a time, and ProcessTurn clears
// the flag when it is done.
void HttpSessionCore::ScheduleLocked()
{
    if (processScheduled)
        return;
    // The main session's loop may be going away at exit: once the host no
    // longer names it, nothing more is queued on it.
    if (followsMainRunLoop && HostGetMainRunLoop() != &loop)
        return;
    processScheduled = true;
    // The queued task must not keep the core alive; if the session goes first, the task finds
    // nothing and does nothing.
    std::weak_ptr<HttpSessionCore> weak = weak_from_this();
    loop.Dispatch([weak] {
        if (std::shared_ptr<HttpSessionCore> core = weak.lock())
            core->ProcessTurn();
    });
}

void HttpSessionCore::ScheduleProcess()
{
    // During a turn processScheduled is still set, so ScheduleLocked would do nothing. The wish is
    // noted instead, and ProcessTurn schedules another turn at its end. A transfer that a callback
    // starts and that fails at once depends on this, since the running delivery does not include
    // it.
    if (inProcess)
    {
        againAfterProcess = true;
        return;
    }
    std::scoped_lock lock(mutex);
    ScheduleLocked();
}

void HttpSessionCore::ProcessTurn()
{
    if (!alive)
        return;
    // The watcher's findings are taken over under the lock and acted on without it, because
    // libcurl's callbacks take it again.
    std::vector<std::pair<curl_socket_t, int>> readyNow;
    bool timerNow = false;
    {
        std::scoped_lock lock(mutex);
        readyNow.swap(ready);
        timerNow = timerDue;
        timerDue = false;
    }
    inProcess = true;
    againAfterProcess = false;
    int running = 0;
    for (const auto& [socket, flags] : readyNow)
        curl_multi_socket_action(multi, socket, flags, &running);
    if (timerNow)
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    // A fast peer keeps its sockets readable: read on while they are rather
    // than hand every buffer back to the watcher, which costs two thread
    // switches a round. The bound keeps the loop's other work going.
    for (int round = 0; round < kMaxExtraRoundsPerTurn && RunReadySockets(); ++round)
    {
    }
    // This goes after the reading and before the delivery: an attempt's end is queued behind its
    // data, and both reach the delegate in the same turn.
    ReadCompletions();
    Deliver();
    inProcess = false;
    {
        std::scoped_lock lock(mutex);
        // Cleared before ScheduleLocked is asked, which would otherwise refuse. The notification
        // below then lets the watcher poll again.
        processScheduled = false;
        if (againAfterProcess)
            ScheduleLocked();
    }
    changed.notify_all();
}

// One round without waiting: polls all watched sockets and lets libcurl act on the ready ones. The
// watcher stays parked meanwhile, as the turn is still pending. True means something was done, so
// another round may find more.
bool HttpSessionCore::RunReadySockets()
{
    std::vector<pollfd> fds;
    bool timerPassed = false;
    {
        std::scoped_lock lock(mutex);
        // Copied, because the actions below make libcurl change the map through SocketCallback.
        for (const auto& [socket, what] : sockets)
        {
            short events = 0;
            if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
                events |= POLLIN;
            if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
                events |= POLLOUT;
            fds.push_back(pollfd{socket, events, 0});
        }
        if (timerDeadline >= 0 && SteadyNanoseconds() >= timerDeadline)
        {
            timerDeadline = -1;
            timerPassed = true;
        }
    }
    // The zero timeout only asks for the present state, so the run loop is never blocked here.
    const int count = fds.empty() ? 0 : poll(fds.data(), fds.size(), 0);
    int running = 0;
    bool acted = timerPassed;
    for (size_t i = 0; count > 0 && i < fds.size(); ++i)
    {
        const short revents = fds[i].revents;
        if (!revents || (revents & POLLNVAL))
            continue;
        int flags = 0;
        if (revents & (POLLIN | POLLHUP))
            flags |= CURL_CSELECT_IN;
        if (revents & POLLOUT)
            flags |= CURL_CSELECT_OUT;
        if (revents & POLLERR)
            flags |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi, fds[i].fd, flags, &running);
        acted = true;
    }
    // Called after the lock was released, and counted as work even when no socket was ready.
    if (timerPassed)
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    return acted;
}

void HttpSessionCore::ReadCompletions()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        HttpTransfer* transfer = nullptr;
        // StartAttempt stored the transfer in the handle, which leads back from libcurl's message
        // to it.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (!transfer || transfer->state != HttpTransfer::State::Running)
            continue;
        // Copied now, since the message does not outlive the handle's removal below.
        const CURLcode code = message->data.result;
        // A response without a body never reaches WriteCallback. If its headers left open whether
        // it was final, as with a 401 of length 0, it is settled here.
        if (code == CURLE_OK && !transfer->responsePushed && !transfer->held && transfer->parsed.status > 0)
        {
            if (IsAnswerableChallenge(transfer->parsed))
                transfer->held = true;
            else
                PushResponse(*transfer);
        }
        HttpEvent done;
        done.kind = HttpEvent::Kind::AttemptDone;
        done.code = code;
        // libcurl does not fill the buffer for every error; its general text for the code steps in
        // then.
        if (code != CURLE_OK)
            done.text = transfer->errorBuffer[0] ? transfer->errorBuffer : curl_easy_strerror(code);
        // The URL and the method after redirects belong to the handle and must be copied before
        // its release. A retry with a credential starts from them rather than from the original
        // request.
        char* effective = nullptr;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            transfer->attemptURL = effective;
        char* method = nullptr;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_METHOD, &method) == CURLE_OK && method)
        {
            if (transfer->attemptMethod != method)
                transfer->attemptHasBody = false;  // a redirect turned the POST into a GET
            transfer->attemptMethod = method;
        }
        transfer->ReleaseHandle();
        transfer->events.push_back(std::move(done));
    }
}

// --- libcurl callbacks: they only queue events ---

void HttpSessionCore::PushResponse(HttpTransfer& transfer)
{
    // Set once per attempt; from then on HeaderCallback ignores further lines and no second
    // response is queued.
    transfer.responsePushed = true;
    HttpEvent event;
    event.kind = HttpEvent::Kind::Response;
    event.response = transfer.parsed;
    event.response.expectedContentLength = StatedLength(transfer.parsed);
    char* effective = nullptr;
    if (transfer.easy && curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        event.response.url = effective;
    transfer.events.push_back(std::move(event));
}

// libcurl hands over one header line at a time, without a terminating NUL. Returning anything but
// the full length would abort the transfer.
size_t HttpSessionCore::HeaderCallback(char* buffer, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t length = size * count;
    const std::string_view line(buffer, length);
    if (line.rfind("HTTP/", 0) == 0)
    {
        // A new response: an interim one, a redirect's or an authentication
        // round's, or the final one. Only the latest counts.
        if (transfer->responsePushed)
            return length;
        // What an earlier response left is dropped. With Digest, libcurl may first receive a 401
        // and then send its answer, so the 401 must not linger once the next status line comes.
        transfer->parsed = HttpResponse{};
        transfer->held = false;
        transfer->heldBody.clear();
        const size_t blank = line.find(' ');
        // Takes the three characters after the first blank: "HTTP/1.1 404 Not Found" gives 404.
        // Without a blank the status keeps its initial value.
        if (blank != std::string_view::npos)
            transfer->parsed.status = std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
        return length;
    }
    if (transfer->responsePushed)
        return length;  // trailers
    const std::string_view trimmed = TrimmedLine(line);
    // The empty line ends the headers. A response that may still be interim waits for its first
    // body bytes or for the end of the attempt.
    if (trimmed.empty())
    {
        if (transfer->parsed.status > 0 && !MayBeInterim(transfer->parsed))
            PushResponse(*transfer);
        return length;
    }
    // A line starting with a blank continues the previous header's value and is joined to it with
    // a single blank.
    if ((line.front() == ' ' || line.front() == '\t') && !transfer->parsed.headers.empty())
    {
        transfer->parsed.headers.back().value += " ";
        transfer->parsed.headers.back().value += trimmed;
        return length;
    }
    // The first colon separates name and value, so a value such as a URL may hold colons itself. A
    // line without one is skipped.
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos)
        return length;
    transfer->parsed.headers.push_back(
        HttpHeaderField{std::string(TrimmedLine(trimmed.substr(0, colon))), std::string(TrimmedLine(trimmed.substr(colon + 1)))});
    return length;
}

size_t HttpSessionCore::WriteCallback(char* buffer, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t length = size * count;
    // libcurl swallows the bodies of responses it acts on itself, so body bytes prove that this
    // one is final. It is then either held for a challenge or reported ahead of its data.
    if (!transfer->responsePushed && !transfer->held)
    {
        if (IsAnswerableChallenge(transfer->parsed))
            transfer->held = true;
        else
            PushResponse(*transfer);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    if (transfer->held)
    {
        // Kept apart from the events, as the delegate sees this body only if it lets the 401
        // through.
        transfer->heldBody.insert(transfer->heldBody.end(), bytes, bytes + length);
        return length;
    }
    // Pieces that follow each other are merged into one event, so a turn with many reads calls
    // OnData once for them. The bytes are copied because the buffer is valid only during this
    // call.
    if (transfer->events.empty() || transfer->events.back().kind != HttpEvent::Kind::Data)
    {
        HttpEvent event;
        event.kind = HttpEvent::Kind::Data;
        transfer->events.push_back(std::move(event));
    }
    std::vector<uint8_t>& data = transfer->events.back().bytes;
    data.insert(data.end(), bytes, bytes + length);
    return length;
}

int HttpSessionCore::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    // libcurl calls this often with an unchanged count, so only growth is reported. A new attempt
    // sends the body again, and its count starts from 0.
    if (transfer->attemptHasBody && uploaded > transfer->lastUploaded)
    {
        transfer->lastUploaded = uploaded;
        HttpEvent event;
        event.kind = HttpEvent::Kind::BodySent;
        event.written = uploaded;
        event.expected = int64_t(transfer->request.body.size());
        transfer->events.push_back(std::move(event));
    }
    // Any other value could abort the transfer.
    return 0;
}

// --- Attempts ---

bool HttpSessionCore::StartAttempt(HttpTransfer& transfer)
{
    // Clears what belongs to one attempt; the request, the credential and the list of rejected
    // ones stay. The previous attempt's handle must have been released already, because a new one
    // takes its place.
    transfer.parsed = HttpResponse{};
    transfer.responsePushed = false;
    transfer.held = false;
    transfer.heldBody.clear();
    transfer.lastUploaded = 0;
    transfer.errorBuffer[0] = '\0';

    CURL* easy = curl_easy_init();
    if (!easy)
        return false;
    transfer.easy = easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_URL, transfer.attemptURL.c_str());
    // libcurl writes into this buffer while the transfer runs, so it is a member of the transfer
    // and not a local.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    // Keeps libcurl from using signals, which affect the whole process and do not go with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    // Credentials stay with the host, port and scheme they were given for.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Peer verification is not negotiable: there is no setting for it.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate match the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpSessionCore::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpSessionCore::WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpSessionCore::ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // Despite its name, this has to be 0 for ProgressCallback to be called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(CURL_MAX_READ_SIZE));

    static const char kEmptyBody[] = "";
    if (transfer.attemptMethod == "POST" && transfer.attemptHasBody)
    {
        // The explicit size lets the body hold NUL bytes, at which libcurl would otherwise stop
        // counting.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.request.body.size()));
        // libcurl does not copy the body, so request.body must stay unchanged while the attempt
        // runs. An empty vector may give a null pointer, which would make libcurl ask a read
        // callback for the body; the static buffer avoids that.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         transfer.request.body.empty() ? kEmptyBody
                                                       : reinterpret_cast<const char*>(transfer.request.body.data()));
    }
    else if (transfer.attemptMethod == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (transfer.attemptMethod != "GET")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer.attemptMethod.c_str());

    bool hasExpect = false;
    for (const HttpHeaderField& field : transfer.request.headers)
    {
        if (HttpToLower(field.name) == "expect")
            hasExpect = true;
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
        transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
    }
    // libcurl adds an Expect header of its own to some uploads and then waits for the server's
    // go-ahead. A name with a colon and no value removes it, unless the caller gave one.
    if (!hasExpect)
        transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

    // A user name or a password alone is enough to count as a credential.
    transfer.attemptHasCredential = !transfer.attemptCredential.user.empty() ||
                                    !transfer.attemptCredential.password.empty();
    if (transfer.attemptHasCredential)
    {
        curl_easy_setopt(easy, CURLOPT_USERNAME, transfer.attemptCredential.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, transfer.attemptCredential.password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH,
                         transfer.attemptMethodOfAuth == HttpAuthMethod::Digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
    }
    // Adding the handle makes libcurl set its timer, and the watcher then schedules the turn that
    // starts the transfer; no explicit scheduling is needed.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
    {
        transfer.ReleaseHandle();
        return false;
    }
    return true;
}

// Only queues the failure, at the front. Its delivery ends the transfer, so events behind it are
// not delivered.
void HttpSessionCore::Fail(HttpTransfer& transfer, const std::string& text)
{
    HttpEvent event;
    event.kind = HttpEvent::Kind::Failed;
    event.text = text;
    transfer.events.push_front(std::move(event));
}

std::shared_ptr<HttpTransfer> HttpSessionCore::Begin(HttpRequest request, HttpConnectionDelegate& delegate)
{
    auto transfer = std::make_shared<HttpTransfer>();
    transfer->core = weak_from_this();
    transfer->delegate = &delegate;
    HttpURL url;
    const bool urlOk = HttpURL::Parse(request.url, url) && (url.scheme == "http" || url.scheme == "https");
    const std::string headerError = CheckRequestHeaders(request.headers);
    bool methodOk = true;
    // Read as unsigned, so bytes from 0x80 up fail the upper bound. Allowed is 0x21 to 0x7e
    // without the colon: "GET" passes, "GET /" fails at its blank. An empty method passes and
    // becomes GET below.
    for (unsigned char c : request.method)
        methodOk = methodOk && c > 0x20 && c < 0x7f && c != ':';
    // A user name or password in the URL is dropped here, so credentials come only from the
    // delegate's answer to a challenge.
    if (urlOk)
        request.url = url.WithoutCredentials();
    transfer->request = std::move(request);
    transfer->attemptURL = transfer->request.url;
    transfer->attemptMethod = transfer->request.method.empty() ? "GET" : transfer->request.method;
    transfer->attemptHasBody = transfer->request.hasBody;
    // Refused requests are listed too, because delivery walks this list and would not report their
    // failure otherwise.
    transfers.push_back(transfer);
    if (!urlOk)
        Fail(*transfer, kHttpUnsupportedURL);
    else if (!headerError.empty())
        Fail(*transfer, headerError);
    else if (!methodOk)
        Fail(*transfer, kHttpMethodRefused);
    else if (!StartAttempt(*transfer))
        Fail(*transfer, Formatted(kHttpTransferFailedFormat, int(CURLE_FAILED_INIT)));
    if (!transfer->events.empty())
        ScheduleProcess();  // the failure arrives on a later turn, never inside Start
    return transfer;
}

// Repeated calls change nothing. The transfer stays listed until the next delivery sweeps it out,
// so a callback may cancel while the list is in use.
void HttpSessionCore::Cancel(HttpTransfer& transfer)
{
    if (transfer.state != HttpTransfer::State::Running)
        return;
    transfer.state = HttpTransfer::State::Cancelled;
    transfer.events.clear();
    transfer.ReleaseHandle();
}

// --- Delivery ---

void HttpSessionCore::Deliver()
{
    // Callbacks may start transfers, which can reallocate the vector. The copied pointers also
    // keep a transfer alive when its callback destroys the connection holding it.
    const std::vector<std::shared_ptr<HttpTransfer>> snapshot = transfers;
    for (const std::shared_ptr<HttpTransfer>& transfer : snapshot)
        DeliverEvents(*transfer);
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [](const std::shared_ptr<HttpTransfer>& transfer) {
                                       return transfer->state != HttpTransfer::State::Running;
                                   }),
                    transfers.end());
}

void HttpSessionCore::DeliverEvents(HttpTransfer& transfer)
{
    // Checked before each event, because the callback before it may have cancelled the transfer.
    while (transfer.state == HttpTransfer::State::Running && !transfer.events.empty())
    {
        // Taken out of the queue before the call, since a cancel inside the callback clears the
        // queue while the event is still in use.
        HttpEvent event = std::move(transfer.events.front());
        transfer.events.pop_front();
        // Valid as long as the state is Running: the connection's destructor cancels the transfer
        // first.
        HttpConnection& connection = *transfer.connection;
        switch (event.kind)
        {
        case HttpEvent::Kind::Response:
            transfer.delegate->OnResponse(connection, event.response);
            break;
        case HttpEvent::Kind::Data:
            transfer.delegate->OnData(connection, event.bytes.data(), event.bytes.size());
            break;
        case HttpEvent::Kind::BodySent:
            transfer.delegate->OnBodySent(connection, event.written, event.expected);
            break;
        case HttpEvent::Kind::Failed:
            // Changed before the callback, so that IsRunning is already false there and destroying
            // the connection does not cancel again.
            transfer.state = HttpTransfer::State::Ended;
            transfer.ReleaseHandle();
            transfer.delegate->OnFailure(connection, event.text);
            break;
        case HttpEvent::Kind::AttemptDone:
            AttemptDone(transfer, event);
            break;
        }
    }
}

void HttpSessionCore::AttemptDone(HttpTransfer& transfer, const HttpEvent& event)
{
    HttpConnection& connection = *transfer.connection;
    if (event.code != CURLE_OK)
    {
        transfer.state = HttpTransfer::State::Ended;
        transfer.delegate->OnFailure(connection, event.text);
        return;
    }
    // Nothing of a held 401 has reached the delegate yet; Challenge decides whether it ever will.
    if (transfer.held)
    {
        Challenge(transfer);
        return;
    }
    transfer.state = HttpTransfer::State::Ended;
    transfer.delegate->OnFinished(connection);
}

// --- Challenges ---

void HttpSessionCore::Challenge(HttpTransfer& transfer)
{
    HttpConnection& connection = *transfer.connection;
    ParsedChallenge parsedChallenge;
    HttpAuthMethod method = HttpAuthMethod::Basic;
    // The result needs no check: a response is held only after IsAnswerableChallenge found a match
    // in it.
    ChooseChallenge(transfer.parsed, parsedChallenge, method);
    HttpURL where;
    // This is the URL after redirects, so the challenge names the host that really asked.
    HttpURL::Parse(transfer.attemptURL, where);

    HttpChallenge challenge;
    challenge.space.scheme = where.scheme;
    challenge.space.host = HttpToLower(where.host);
    challenge.space.port = where.EffectivePort();
    challenge.space.realm = parsedChallenge.realm;
    challenge.space.method = method;
    if (transfer.attemptHasCredential)
    {
        // The server saw this credential and said no.
        transfer.rejected.push_back(transfer.attemptCredential);
        ++transfer.failureCount;
    }
    challenge.previousFailureCount = transfer.failureCount;

    HttpChallengeReply reply = transfer.delegate->OnAuthenticationChallenge(connection, challenge);
    // The callback may have destroyed the connection, so the reference must not be used once the
    // state has changed.
    if (transfer.state != HttpTransfer::State::Running)
        return;
    if (reply.kind == HttpChallengeReply::Kind::UseCredential)
    {
        // Giving a rejected pair again would repeat the same round without end; it is treated as a
        // cancel.
        const bool rejectedBefore =
            std::any_of(transfer.rejected.begin(), transfer.rejected.end(), [&](const HttpChallengeReply& old) {
                return old.user == reply.user && old.password == reply.password;
            });
        if (rejectedBefore)
            reply.kind = HttpChallengeReply::Kind::Cancel;
        else if (method == HttpAuthMethod::Basic && where.scheme == "http" && !settings.allowBasicOverPlainHttp)
        {
            transfer.state = HttpTransfer::State::Ended;
            transfer.delegate->OnFailure(connection, kHttpBasicOverPlainHttpRefused);
            return;
        }
    }
    switch (reply.kind)
    {
    case HttpChallengeReply::Kind::UseCredential:
        // The retry reuses the transfer, so the caller's connection stays the same. The state
        // remains Running, and the new attempt's end comes back through AttemptDone, perhaps for
        // another challenge.
        transfer.attemptCredential = reply;
        transfer.attemptMethodOfAuth = method;
        if (!StartAttempt(transfer))
        {
            transfer.state = HttpTransfer::State::Ended;
            transfer.delegate->OnFailure(connection, Formatted(kHttpTransferFailedFormat, int(CURLE_FAILED_INIT)));
        }
        return;
    case HttpChallengeReply::Kind::Cancel:
        transfer.state = HttpTransfer::State::Ended;
        transfer.delegate->OnFailure(connection, kHttpAuthenticationCancelled);
        return;
    case HttpChallengeReply::Kind::ContinueWithoutCredential:
        break;
    }
    // The 401 arrives as the response it is.
    HttpEvent response;
    response.kind = HttpEvent::Kind::Response;
    response.response = transfer.parsed;
    response.response.expectedContentLength = StatedLength(transfer.parsed);
    response.response.url = transfer.attemptURL;
    transfer.held = false;
    transfer.delegate->OnResponse(connection, response.response);
    // Each callback may cancel, so the state is tested again before the next one.
    if (transfer.state != HttpTransfer::State::Running)
        return;
    if (!transfer.heldBody.empty())
    {
        // Moved into a local, so the bytes stay put whatever the callback does to the transfer.
        const std::vector<uint8_t> body = std::move(transfer.heldBody);
        transfer.delegate->OnData(connection, body.data(), body.size());
        if (transfer.state != HttpTransfer::State::Running)
            return;
    }
    transfer.state = HttpTransfer::State::Ended;
    transfer.delegate->OnFinished(connection);
}

// --- HttpSession ---

HttpSession::HttpSession(HostRunLoop& loop, const HttpSettings& settings)
    : m_Core(std::make_shared<HttpSessionCore>(loop, settings))
{
    // Built before any request can begin, as StartAttempt passes it to every handle.
    m_Core->noProxy = NoProxyList();
    m_Core->StartWatcher();
}

HttpSession::~HttpSession()
{
    m_Core->Shutdown();
}

HostRunLoop& HttpSession::GetRunLoop()
{
    return m_Core->loop;
}

const HttpSettings& HttpSession::GetSettings() const
{
    return m_Core->settings;
}

void HttpSession::SetSettings(const HttpSettings& settings)
{
    // The settings are read when a credential is about to be used, so a change also affects
    // requests already running.
    m_Core->settings = settings;
}

int HttpSession::GetActiveCount() const
{
    int count = 0;
    // The list may still hold ended or cancelled transfers until the next sweep, so its size would
    // count too many.
    for (const std::shared_ptr<HttpTransfer>& transfer : m_Core->transfers)
        count += transfer->state == HttpTransfer::State::Running ? 1 : 0;
    return count;
}

// --- The main session ---

namespace
{
std::unique_ptr<HttpSession> s_MainSession;
HostRunLoop* s_MainSessionLoop = nullptr;
HttpSettings s_MainSettings;
}  // namespace

HttpSession* GetMainHttpSession()
{
    HostRunLoop* loop = HostGetMainRunLoop();
    if (!loop)
        return nullptr;
    // A session is bound to one loop; when the host names another, the old session is replaced.
    if (!s_MainSession || s_MainSessionLoop != loop)
    {
        // Destroyed first, so the old watcher has ended before the new session starts its own.
        s_MainSession.reset();
        s_MainSession = std::make_unique<HttpSession>(*loop, s_MainSettings);
        // Makes ScheduleLocked check that the host still names this loop before it queues a turn.
        s_MainSession->Core().followsMainRunLoop = true;
        s_MainSessionLoop = loop;
    }
    return s_MainSession.get();
}

void SetMainHttpSettings(const HttpSettings& settings)
{
    // Remembered for a main session made later, and applied to the present one if there is one.
    s_MainSettings = settings;
    if (s_MainSession)
        s_MainSession->SetSettings(settings);
}

void DestroyMainHttpSession()
{
    // Ends the watcher and cancels what is running. A later GetMainHttpSession builds a new
    // session if the host still names a loop.
    s_MainSession.reset();
    s_MainSessionLoop = nullptr;
}
