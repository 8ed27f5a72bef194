/*
 * Calls the shell's start-up functions one at a time against a pretend host and checks the flags,
 * console output and sensors they leave behind. The version flags, the console hook, the system
 * log, the host configuration and the motion hardware belong to the whole process. There is no
 * fixture here, so the tests that change them put them back by hand in their last lines.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Classes/Vorna/Sensors.h"
#include "Classes/VornaAppController/AppControllerMessages.h"
#include "Classes/VornaAppController/ProcessEntry.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostMotion.h"
#include "Kits/Host/HostSystemLog.h"
#include "Runtime/Core/Log/Log.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

// What the process entry decides before the application starts: the version
// gates, where console lines go, and the gyroscope.

namespace
{
// Reads the file unchanged, line ends included. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(ProcessEntry, VersionFlagsCompareNumerically)
{
    struct Case
    {
        const char* version;
        bool v42, v43, v50, v60, v70;
    };
    // Each threshold appears as its own version or a later one of the same major number, and 4.1.9
    // lies just below the first. An empty version sets no flag.
    const Case cases[] = {
        {"4.1.9", false, false, false, false, false},
        {"4.2", true, false, false, false, false},
        {"4.2.1", true, false, false, false, false},
        {"4.3", true, true, false, false, false},
        {"5.0", true, true, true, false, false},
        {"6.1.3", true, true, true, true, false},
        {"7.0", true, true, true, true, true},
        {"10.0", true, true, true, true, true},  // not "1" < "7" as text
        {"", false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        const ShellVersionFlags flags = ShellVersionFlagsFor(c.version);
        EXPECT_EQ(flags.iOS42OrLater, c.v42);
        EXPECT_EQ(flags.iOS43OrLater, c.v43);
        EXPECT_EQ(flags.iOS50OrLater, c.v50);
        EXPECT_EQ(flags.iOS60OrLater, c.v60);
        EXPECT_EQ(flags.iOS70OrLater, c.v70);
    }
    // A missing part counts as 0, so 4.2 equals 4.2.0. Parts compare as numbers: 2 is less than
    // 10, although "2" sorts after "1" as text.
    EXPECT_EQ(CompareSystemVersions("4.2", "4.2.0"), 0);
    EXPECT_LT(CompareSystemVersions("4.2", "4.10"), 0);
}

TEST(ProcessEntry, ShellEnvironmentTakesTheHostsSystemVersion)
{
    HostConfiguration configuration = GetHostConfiguration();
    configuration.systemVersion = "5.1";
    SetHostConfiguration(configuration);
    VornaInitShellEnvironment();
    EXPECT_TRUE(GetShellVersionFlags().iOS50OrLater);
    EXPECT_FALSE(GetShellVersionFlags().iOS60OrLater);
    // The hook, the configuration and the flags all outlive the test, so each is cleared for the
    // tests that follow.
    SetConsolePrintHook(nullptr);
    ResetHostConfiguration();
    GetShellVersionFlags() = ShellVersionFlags();
}

TEST(ProcessEntry, ConsoleHookIsForStreamsThatCannotSeek)
{
    // A temporary file can seek and a pipe cannot, which gives one real stream of each sort.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(IsConsoleStreamUnseekable(file));
    std::fclose(file);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* pipeEnd = fdopen(fds[1], "w");
    ASSERT_NE(pipeEnd, nullptr);
    EXPECT_TRUE(IsConsoleStreamUnseekable(pipeEnd));
    // fdopen took over the write end, so fclose closes that descriptor too. Only the read end is
    // left to close by hand.
    std::fclose(pipeEnd);
    close(fds[0]);
    EXPECT_TRUE(IsConsoleStreamUnseekable(nullptr));
}

TEST(ProcessEntry, ForwardedConsoleLinesReachTheSystemLogAndTheConsole)
{
    ScratchFolder scratch;
    std::string error;
    ASSERT_TRUE(HostDefaultSystemLog().Open(scratch.Path(), error)) << error;
    {
        LogCapture log;
        SetConsolePrintHook(&VornaForwardConsoleToSystemLog);
        // The line must arrive twice: in the captured console text, checked below, and in the
        // system log file, read back at the end.
        PrintConsole("frame %d of %s\n", 3, "five");
        SetConsolePrintHook(nullptr);
        EXPECT_EQ(log.ConsoleText(), "frame 3 of five\n");
    }
    // The hook is off by now, so this line gets into the log file without passing through the
    // console forwarding.
    VornaLogRegisteredMonoModules();
    const std::string registered = FormatLogText(kRegisteredMonoModulesFormat, VornaConstantDataAddress());
    // The expected text replaces the last character of the formatted line with a line feed. The
    // file must hold these two lines and nothing else.
    EXPECT_EQ(ReadFile(HostDefaultSystemLog().GetPath()),
              "frame 3 of five\n" + registered.substr(0, registered.size() - 1) + "\n");
    // Closed before the scratch folder that holds the log file goes away.
    HostDefaultSystemLog().Close();
}

TEST(ProcessEntry, GyroscopeIsNeverStarted)
{
    // The request does not last: after RegisterMonoModules the gyroscope must read as unused.
    VornaSetUseGyroscope(true);
    RegisterMonoModules();
    EXPECT_FALSE(VornaUseGyroscope());

    HostMotionHardware hardware = HostGetMotionHardware();
    // The hardware claims both sensors, so finding them inactive below cannot be put down to a
    // device that lacks them.
    hardware.hasGyro = true;
    hardware.hasDeviceMotion = true;
    HostSetMotionHardware(hardware);
    VornaStartMotionSensors();
    ASSERT_NE(GetShellMotionManager(), nullptr);
    EXPECT_FALSE(GetShellMotionManager()->IsGyroActive());
    EXPECT_FALSE(GetShellMotionManager()->IsDeviceMotionActive());
    VornaStopMotionSensors();
    HostResetMotionHardware();
}
