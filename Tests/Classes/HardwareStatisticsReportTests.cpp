/*
 * Sends the hardware report through the real connection code to a local test server and counts
 * what arrives. A stored preference marks the report as done, so the test clears it first, sends
 * once, and tries again to see the second attempt refused. The connections work through the main
 * run loop, which has to be installed before sending and pumped for a request to finish.
 */
#include "Classes/Vorna/HardwareStatisticsReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/WWWConnection.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Http/HttpSession.h"
#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/Utilities/PreferencesStore.h"
#include "Runtime/Platform/ShellWWWConnections.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Tests/Kits/Http/HttpTestServer.h"

// The report end to end over the shell's HTTP connections: a server on
// 127.0.0.1 sees exactly one POST of the form, and a second start of the
// player sends nothing.
TEST(HardwareStatisticsReport, ALoopbackServerSeesExactlyOnePost)
{
    HttpTestServer server;
    ASSERT_TRUE(server.IsRunning());
    HostSystemClock clock;
    HostRunLoop loop{clock};
    HostSetMainRunLoop(&loop);
    SetMainHttpSettings(HttpSettings{});
    InstallShellWWWConnections();
    HostConfiguration host = MakeDefaultHostConfiguration();
    host.statisticsEndpoint = server.Url("/echo/HWStats.cgi");
    SetHostConfiguration(host);
    SetupCommandLine(0, nullptr);
    GetPreferencesStore().SetString(kStatsDonePreference, "");

    // Without player settings the setting reads as off.
    StartHardwareStatisticsRequest();
    EXPECT_EQ(GetHardwareStatisticsRequest(), nullptr);
    EXPECT_EQ(GetPreferencesStore().GetString(kStatsDonePreference, ""), "");

    WWW* request = nullptr;
    // Passing true switches the report on directly, so no player settings are needed. The request
    // pointer is filled in by reference and stays null when nothing is sent.
    SendHardwareStatistics(request, true, &GatherHardwareStatisticsFacts);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(PumpRunLoopUntil(loop, [&] { return request->IsDone(); }));
    WWW* again = nullptr;
    SendHardwareStatistics(again, true, &GatherHardwareStatisticsFacts);  // "StatsDone" is set
    EXPECT_EQ(again, nullptr);
    // Gives a wrongly sent second request the chance to reach the server before its list is read.
    PumpRunLoopIdle(loop);

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"method\": \"POST\""), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("[\"Content-Type\", \"application/x-www-form-urlencoded\"]"), std::string::npos)
        << requests[0];
    EXPECT_NE(requests[0].find("\"body\": \"os="), std::string::npos) << requests[0];
    EXPECT_EQ(GetPreferencesStore().GetString(kStatsDonePreference, ""), "yes");

    ReleaseWWWReference(request);
    EXPECT_EQ(request, nullptr);
    // The mark and the hooks are process-wide, so they are put back for later tests; the run loop
    // is a local and must be unregistered before it goes out of scope.
    GetPreferencesStore().SetString(kStatsDonePreference, "");
    ResetHostConfiguration();
    SetShellWWWConnections(nullptr);
    DestroyMainHttpSession();
    HostSetMainRunLoop(nullptr);
}
