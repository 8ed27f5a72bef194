/*
 * Runs test servers as child processes and turns their output into lines that tests can wait for
 * or list. TestServerProcess spawns the child with output and errors on one pipe; a reader thread
 * and Lines() both drain that pipe under m_ReadMutex, and finished lines go into m_Lines under
 * m_Mutex. The HTTP and TLS servers each find their port in a line the child prints, and a port of
 * 0 means the start failed. The two pump functions at the end drive a HostRunLoop from the test's
 * own thread.
 */
#include "Tests/Kits/Http/HttpTestServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "Kits/Host/HostRunLoop.h"
#include "Tests/Support/ChildProcess.h"

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds Seconds(double seconds)
{
    return std::chrono::nanoseconds(int64_t(seconds * 1e9));
}
}  // namespace

// The order matters: the reader thread ends only at end of file on the pipe, which comes once the
// child has exited, so joining before the kill would block. The test on m_Pid also matters,
// because kill(-1) would signal every process the user may signal.
TestServerProcess::~TestServerProcess()
{
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGTERM);
        int status = 0;
        waitpid(m_Pid, &status, 0);
    }
    if (m_Reader.joinable())
        m_Reader.join();  // the pipe closed with the child
}

// Needs at least one argument, since argv[0] names the program and is searched for in PATH. Call
// it once per object: assigning a new thread over a joinable m_Reader terminates the program.
bool TestServerProcess::Start(const std::vector<std::string>& arguments)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    // The pointers borrow the caller's strings, which outlive the spawn call; the cast only
    // satisfies the char* signature.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int result = posix_spawnp(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or the pipe would never report end of file
    // and the destructor's join would hang.
    close(fds[1]);
    if (result != 0)
    {
        m_Pid = -1;
        close(fds[0]);
        return false;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    m_ReadFd = fds[0];
    m_Reader = std::thread([this, fd = fds[0]] { ReadLoop(fd); });
    return true;
}

void TestServerProcess::ReadLoop(int fd)
{
    // The pipe is non-blocking: this thread waits for data without the read
    // lock, then reads under it, so that Lines() can take whatever the child
    // has written so far without racing this thread for it.
    for (;;)
    {
        // A hang-up wakes the poll as well as data does. After EINTR the read below simply finds
        // nothing and the loop goes round again.
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR)
            break;
        std::scoped_lock readLock(m_ReadMutex);
        if (!ReadAvailableLocked())
            break;
    }
    close(fd);
}

bool TestServerProcess::ReadAvailableLocked()
{
    // Lines() may be the one that meets end of file. The flag then stops later reads on a
    // descriptor the reader thread is about to close, and tells that thread to leave its loop.
    if (m_ReadClosed)
        return false;
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = read(m_ReadFd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (count <= 0)
        {
            m_ReadClosed = true;  // the reader thread closes the descriptor
            return false;
        }
        // Reads split lines anywhere: "POR" followed by "T 8080\nREQ" yields the line "PORT 8080"
        // and leaves "REQ" pending for the next read.
        m_Pending.append(buffer, size_t(count));
        size_t end;
        bool arrived = false;
        while ((end = m_Pending.find('\n')) != std::string::npos)
        {
            {
                std::scoped_lock lock(m_Mutex);
                m_Lines.push_back(m_Pending.substr(0, end));
            }
            arrived = true;
            m_Pending.erase(0, end + 1);
        }
        if (arrived)
            m_LineArrived.notify_all();
    }
}

// Scans from the first line ever collected, so a line that came before the call still matches.
// Each line is tested once per call, which lets a matcher keep a count. The matcher runs with
// m_Mutex held and must not call Lines(), which would lock it again.
bool TestServerProcess::WaitForLine(const std::function<bool(const std::string&)>& match, std::string& outLine,
                                    double boundSeconds)
{
    std::unique_lock lock(m_Mutex);
    size_t checked = 0;
    const auto deadline = Clock::now() + Seconds(boundSeconds);
    for (;;)
    {
        for (; checked < m_Lines.size(); ++checked)
        {
            if (match(m_Lines[checked]))
            {
                outLine = m_Lines[checked];
                return true;
            }
        }
        if (m_LineArrived.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

std::vector<std::string> TestServerProcess::Lines()
{
    // A line the child wrote before it answered a request is in the pipe by
    // the time the answer arrives: read it here rather than hope the reader
    // thread got to it first.
    {
        std::scoped_lock readLock(m_ReadMutex);
        ReadAvailableLocked();
    }
    std::scoped_lock lock(m_Mutex);
    return m_Lines;
}

HttpTestServer::HttpTestServer()
{
    // Without -u Python would buffer its output to a pipe, and the port line could sit unseen in
    // the child.
    if (!m_Process.Start({"python3", "-u", VORNA_HTTP_TEST_SERVER}))
        return;
    std::string line;
    if (m_Process.WaitForLine([](const std::string& text) { return text.rfind("PORT ", 0) == 0; }, line))
        m_Port = std::atoi(line.c_str() + 5);
}

std::string HttpTestServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

std::vector<std::string> HttpTestServer::Requests()
{
    std::vector<std::string> requests;
    for (const std::string& line : m_Process.Lines())
        if (line.rfind("REQUEST ", 0) == 0)
            requests.push_back(line.substr(8));
    return requests;
}

// Counts from the start of the server, not from this call: with two requests already logged, a
// count of 3 waits for one more.
bool HttpTestServer::WaitForRequests(size_t count)
{
    size_t seen = 0;
    std::string line;
    return m_Process.WaitForLine(
        [&](const std::string& text) { return text.rfind("REQUEST ", 0) == 0 && ++seen >= count; }, line);
}

TlsTestServer::TlsTestServer(const std::string& scratchFolder)
{
    const std::string key = scratchFolder + "/tls-key.pem";
    const std::string certificate = scratchFolder + "/tls-cert.pem";
    // The key and certificate files must exist before s_server starts. -nodes leaves the key
    // unencrypted, so no passphrase is asked for.
    const ChildRun made = RunChild("/usr/bin/openssl",
                                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                    "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                   scratchFolder);
    if (made.exitCode != 0)
        return;
    if (!m_Process.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key, "-www"}))
        return;
    std::string line;
    if (m_Process.WaitForLine([](const std::string& text) { return text.rfind("ACCEPT ", 0) == 0; }, line))
    {
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos)
            m_Port = std::atoi(line.c_str() + colon + 1);
    }
}

std::string TlsTestServer::Url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_Port) + path;
}

bool PumpRunLoopUntil(HostRunLoop& loop, const std::function<bool()>& done, double boundSeconds)
{
    const auto deadline = Clock::now() + Seconds(boundSeconds);
    while (!done())
    {
        if (Clock::now() >= deadline)
            return false;
        // Waits at most 50 ms on the loop's own clock, so that done() and the deadline, which is
        // on the steady clock, are looked at again even when no work arrives.
        loop.WaitForWork(loop.GetClock().NowNanoseconds() + 50'000'000);
        loop.RunTurn();
    }
    return true;
}

void PumpRunLoopIdle(HostRunLoop& loop, int turns)
{
    for (int i = 0; i < turns || loop.HasWorkDue(); ++i)
    {
        loop.RunTurn();
        // Ends the pump when work keeps queueing more work, which would otherwise hold
        // HasWorkDue() true for good.
        if (i > 10000)
            break;
    }
}
