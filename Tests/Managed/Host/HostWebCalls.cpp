// The VornaTests.WebHost internal calls: the loopback HTTP server of the web
// tests (Tests/Kits/Http/http_test_server.py, which answers /echo with the
// request it saw and /status/N with that status) and the run loop the
// engine's web requests run on, on the real clock, pumped while a test waits.
#include "Tests/Managed/Host/HostServiceCalls.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Classes/Vorna/OpenURL.h"
#include "Classes/Vorna/WWWConnection.h"
#include "Runtime/Bindings/ApplicationBindings.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpSession.h"
#include "Tests/Kits/Http/HttpTestServer.h"

namespace managed_tests
{
namespace
{
std::unique_ptr<HttpTestServer> s_Server;
HostSystemClock s_Clock;
std::unique_ptr<HostRunLoop> s_Loop;
HostRunLoop* s_PreviousLoop = nullptr;

MonoString* NewString(const std::string& text)
{
    return mono_string_new(mono_domain_get(), text.c_str());
}

// Starts the server and the engine's HTTP session over a loop of our own;
// the server's address ("http://127.0.0.1:PORT"), or null when it did not
// start.
MonoString* Start()
{
    if (!s_Server)
        s_Server = std::make_unique<HttpTestServer>();
    if (!s_Server->IsRunning())
        return nullptr;
    if (!s_Loop)
    {
        s_Loop = std::make_unique<HostRunLoop>(s_Clock);
        s_PreviousLoop = HostGetMainRunLoop();
        HostSetMainRunLoop(s_Loop.get());
        SetMainHttpSettings(HttpSettings{});
        InstallShellWWWConnections();
    }
    return NewString(s_Server->Url(""));
}

void Stop()
{
    if (s_Loop)
    {
        PumpRunLoopIdle(*s_Loop);
        SetShellWWWConnections(nullptr);
        DestroyMainHttpSession();
        HostSetMainRunLoop(s_PreviousLoop);
        s_Loop.reset();
    }
    s_Server.reset();
}

// One turn of the loop, after waiting at most 50 ms of real time for work.
void Turn()
{
    if (!s_Loop)
        return;
    s_Loop->WaitForWork(s_Loop->GetClock().NowNanoseconds() + 50'000'000);
    s_Loop->RunTurn();
}

// The requests the server received, one JSON record a line.
MonoString* Requests()
{
    std::string text;
    if (s_Server)
        for (const std::string& request : s_Server->Requests())
            text += request + "\n";
    return NewString(text);
}

// An address on which nothing listens: a port the system handed out and
// took back.
MonoString* ClosedPortUrl()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return NewString("http://127.0.0.1:" + std::to_string(port) + "/");
}

// The player's opener under Application.OpenURL, its last step recording
// instead of starting another program.
class RecordingURLOpener : public URLOpener
{
public:
    bool Open(const std::string& url) override
    {
        opened += url + "\n";
        return true;
    }
    std::string opened;
};
RecordingURLOpener s_Opener;

void RecordOpenedURLs(bool on)
{
    s_Opener.opened.clear();
    InstallURLOpener(on ? &s_Opener : nullptr);
    InstallScriptURLOpener(on ? &OpenURLExternally : nullptr);
}

MonoString* OpenedURLs()
{
    return NewString(s_Opener.opened);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.WebHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void RegisterWebHostCalls()
{
    Add("Start", &Start);
    Add("Stop", &Stop);
    Add("Turn", &Turn);
    Add("Requests", &Requests);
    Add("ClosedPortUrl", &ClosedPortUrl);
    Add("RecordOpenedURLs", &RecordOpenedURLs);
    Add("OpenedURLs", &OpenedURLs);
}

void ShutdownWebHost()
{
    RecordOpenedURLs(false);
    Stop();
}
}  // namespace managed_tests
