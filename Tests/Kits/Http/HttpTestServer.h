#pragma once
// Servers for the HTTP tests, started as child processes on 127.0.0.1 with
// ephemeral ports: the Python http.server script beside this file, and
// openssl s_server with a self-signed certificate made at test time. Waits
// are bounded polls; nothing sleeps for a result.
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostRunLoop;

/// A child process whose standard output and error are collected by line.
class TestServerProcess
{
public:
    TestServerProcess() = default;
    ~TestServerProcess();
    TestServerProcess(const TestServerProcess&) = delete;
    TestServerProcess& operator=(const TestServerProcess&) = delete;

    bool Start(const std::vector<std::string>& arguments);
    /// The first line that matches, waiting at most boundSeconds.
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::string& outLine,
                     double boundSeconds = 30);
    std::vector<std::string> Lines();

private:
    void ReadLoop(int fd);
    /// Reads what the pipe holds now; false once it has closed. Holds m_ReadMutex.
    bool ReadAvailableLocked();

    pid_t m_Pid = -1;
    std::thread m_Reader;
    std::mutex m_ReadMutex;
    int m_ReadFd = -1;
    bool m_ReadClosed = false;
    std::string m_Pending;
    std::mutex m_Mutex;
    std::condition_variable m_LineArrived;
    std::vector<std::string> m_Lines;
};

/// The Python server. Its routes are described in http_test_server.py.
class HttpTestServer
{
public:
    HttpTestServer();
    bool IsRunning() const { return m_Port > 0; }
    int Port() const { return m_Port; }
    /// "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path) const;
    /// The JSON records of the requests received so far, in order.
    std::vector<std::string> Requests();
    /// Waits (bounded) until at least count requests arrived.
    bool WaitForRequests(size_t count);

private:
    TestServerProcess m_Process;
    int m_Port = 0;
};

/// openssl s_server -www with a fresh self-signed certificate for 127.0.0.1.
class TlsTestServer
{
public:
    explicit TlsTestServer(const std::string& scratchFolder);
    bool IsRunning() const { return m_Port > 0; }
    std::string Url(const std::string& path) const;

private:
    TestServerProcess m_Process;
    int m_Port = 0;
};

/// Runs the loop's turns until done() holds, at most boundSeconds of real
/// time; false when the bound ran out. The loop must run on a real clock.
bool PumpRunLoopUntil(HostRunLoop& loop, const std::function<bool()>& done, double boundSeconds = 30);
/// Runs turns until none is due any more and at least `turns` ran, so that
/// anything already queued (and anything it queues) has been delivered.
void PumpRunLoopIdle(HostRunLoop& loop, int turns = 5);
