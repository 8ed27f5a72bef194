// Http.Get1MiB: one GET of 1 MiB from a small HTTP/1.1 server thread on
// 127.0.0.1 inside this binary. vorna is the engine's web request as a
// script makes it (CreatePlatformWWW over the shell's connection, on the
// HTTP kit, driven by the main run loop) until it is done; curl is
// curl_easy_perform on one reused easy handle with the kit's read-buffer
// size, appending the body to a buffer. Both keep their connection alive between iterations, so the ratio
// is the request machinery's own cost over the transfer.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Vorna/WWWConnection.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpSession.h"
#include "Runtime/Platform/PlatformWWW.h"

namespace
{
constexpr size_t kBodySize = 1 << 20;

// Answers every request on a connection with the same 1 MiB body until the
// client closes it.
class LoopbackServer
{
public:
    LoopbackServer() : m_Body(kBodySize)
    {
        for (size_t i = 0; i < kBodySize; ++i)
            m_Body[i] = char(i % 251);
        m_Listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_Listener, 16) != 0 ||
            getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackServer()
    {
        m_Stop = true;
        shutdown(m_Listener, SHUT_RDWR);
        close(m_Listener);
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        for (std::thread& thread : m_Connections)
            thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/body"; }
    bool IsRunning() const { return m_Port != 0; }

private:
    void AcceptLoop()
    {
        while (!m_Stop)
        {
            const int connection = accept(m_Listener, nullptr, nullptr);
            if (connection < 0)
                return;
            m_Connections.emplace_back([this, connection] { Serve(connection); });
        }
    }
    void Serve(int connection)
    {
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(kBodySize) +
            "\r\n\r\n";
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            const ssize_t count = read(connection, buffer, sizeof(buffer));
            if (count <= 0)
                break;
            pending.append(buffer, size_t(count));
            size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos)
            {
                pending.erase(0, end + 4);
                if (!WriteAll(connection, header.data(), header.size()) ||
                    !WriteAll(connection, m_Body.data(), m_Body.size()))
                    break;
            }
        }
        close(connection);
    }
    static bool WriteAll(int connection, const char* bytes, size_t length)
    {
        while (length > 0)
        {
            const ssize_t written = write(connection, bytes, length);
            if (written <= 0)
                return false;
            bytes += written;
            length -= size_t(written);
        }
        return true;
    }

    std::vector<char> m_Body;
    int m_Listener = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Acceptor;
    std::vector<std::thread> m_Connections;
};

void HttpGet1MiBVorna(benchmark::State& state)
{
    LoopbackServer server;
    if (!server.IsRunning())
    {
        state.SkipWithError("no loopback server");
        return;
    }
    HostSystemClock clock;
    HostRunLoop loop(clock);
    HostSetMainRunLoop(&loop);
    InstallShellWWWConnections();
    const std::string url = server.Url();
    for (auto _ : state)
    {
        WWW* request = CreatePlatformWWW(url.c_str(), nullptr, 0, {}, false, 0, 0);
        while (!request->IsDone())
        {
            loop.WaitForWork(clock.NowNanoseconds() + 1'000'000'000);
            loop.RunTurn();
        }
        if (request->GetSize() != kBodySize || request->GetError())
            state.SkipWithError("short or failed download");
        benchmark::DoNotOptimize(request->GetData());
        request->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
    SetShellWWWConnections(nullptr);
    DestroyMainHttpSession();
    HostSetMainRunLoop(nullptr);
}

size_t AppendBody(char* bytes, size_t size, size_t count, void* body)
{
    static_cast<std::vector<uint8_t>*>(body)->insert(static_cast<std::vector<uint8_t>*>(body)->end(), bytes,
                                                     bytes + size * count);
    return size * count;
}

void HttpGet1MiBCurl(benchmark::State& state)
{
    LoopbackServer server;
    if (!server.IsRunning())
    {
        state.SkipWithError("no loopback server");
        return;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    const std::string url = server.Url();
    std::vector<uint8_t> body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // The kit reads in libcurl's largest buffers; so does the peer.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(CURL_MAX_READ_SIZE));
    for (auto _ : state)
    {
        body.clear();
        body.shrink_to_fit();  // each request starts with an empty buffer, as the engine's does
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != kBodySize)
            state.SkipWithError("short or failed download");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
    curl_easy_cleanup(easy);
}
}  // namespace

BENCHMARK(HttpGet1MiBVorna)->Name("Http.Get1MiB/vorna")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HttpGet1MiBCurl)->Name("Http.Get1MiB/curl")->Unit(benchmark::kMicrosecond)->UseRealTime();
