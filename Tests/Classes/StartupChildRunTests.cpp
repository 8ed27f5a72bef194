// Engine start-up and shutdown as the shell drives them, in child runs of a
// small host over the entry points: the console lines of each failing step
// and their exit status, the lines of a sound start, the managers made from
// code, the first frame's time, the orientation settings, and the teardown
// that runs once whoever calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Failing start-ups end the process without cleaning up, by design; only
// those runs turn leak detection off.
const std::vector<std::string> kNoLeakCheck = {"ASAN_OPTIONS=detect_leaks=0"};

const char kPreloadedManagers[] = R"({"class": "PlayerSettings", "name": "P"},
    {"class": "InputManager", "name": "I"},
    {"class": "BuildSettings", "name": "B"},
    {"class": "GraphicsSettings", "name": "G"})";

std::string Description(const std::string& extraManagers)
{
    return std::string(R"({"managers": [)") + kPreloadedManagers + extraManagers + "]}";
}

std::string VersionLine()
{
    return std::string("Initialize engine version: ") + kEngineVersionString + "\n";
}

/// The loader's lines for the global managers a mainData of the five
/// preloaded ones lacks, in slot order (slots 2 to 16 with a class; the
/// network slot 13 has none), but for the classes it holds.
std::string MadeFromCodeLines(std::vector<int> present = {})
{
    std::string lines;
    for (int classId : {78, 11, 94, 116, 5, 98, 55, 147, 155, 126, 19})
        if (std::find(present.begin(), present.end(), classId) == present.end())
            lines += "Loading manager failed, creating from code " + std::to_string(classId) + "\n";
    return lines;
}

class StartupChildRun : public testing::Test
{
protected:
    /// A bundle whose "Data" the builder makes from the description; empty
    /// when the builder refused it.
    std::string MakeBundle(const std::string& name, const std::string& description)
    {
        const std::string bundle = m_Folder.Join(name);
        std::filesystem::create_directories(bundle);
        const std::string json = m_Folder.WriteFile(name + ".json", description);
        const ChildRun built = RunChild(VORNA_BUILD_DATA_PATH, {json, bundle + "/Data"}, m_Folder.Path());
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return bundle;
    }

    ChildRun RunHost(const std::string& bundle, std::vector<std::string> arguments,
                     std::vector<std::string> environment = {})
    {
        arguments.insert(arguments.begin(), {"--bundle", bundle});
        // The application's folders (the preferences among them) stay in
        // the scratch folder, out of the user's own.
        environment.push_back("XDG_DATA_HOME=" + m_Folder.Join("data"));
        environment.push_back("XDG_CACHE_HOME=" + m_Folder.Join("cache"));
        return RunChild(VORNA_STARTUP_HOST_PATH, arguments, m_Folder.Path(), environment);
    }

    ScratchFolder m_Folder;
};

TEST_F(StartupChildRun, EachFailingStepPrintsItsLinesAndEndsWithStatusOne)
{
    const std::string noQuality = MakeBundle("no-quality", Description(""));
    const std::string twoTimes = MakeBundle(
        "two-times", Description(R"(, {"class": "QualitySettings", "name": "Q"},
                                      {"class": "TimeManager", "name": "T1"},
                                      {"class": "TimeManager", "name": "T2"})"));
    const std::string empty = m_Folder.Join("empty");
    std::filesystem::create_directories(empty + "/Data");

    const struct
    {
        const char* name;
        std::string bundle;
        std::vector<std::string> arguments;
        std::string expected;
    } kCases[] = {
        {"no mainData", empty, {}, "No mainData file was found, quitting player!\n   engine intialization failed\n"},
        {"no quality settings",
         noQuality,
         {},
         "PlayerInitEngineNoGraphics settings: Could..... not preload global game manager #11   i=4\n"
         "   engine intialization failed\n"},
        {"runtime start fails", VORNA_DEMO_BUNDLE, {"--fail-runtime"}, "   mono intialization failed\n"},
        {"rendering API 3", VORNA_DEMO_BUNDLE, {"--api", "3"}, "   gfx device intialization failed\n"},
        {"no main context", VORNA_DEMO_BUNDLE, {"--no-context"}, "   gfx device intialization failed\n"},
        {"two time managers",
         twoTimes,
         {},
         VersionLine() + MadeFromCodeLines({5}) +
             "PlayerInitEngineGraphics: PlayerLoadGlobalManagers:  Too many instances of TimeManager\n\n"
             "   gfx intialization failed\n"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const ChildRun run = RunHost(c.bundle, c.arguments, kNoLeakCheck);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, c.expected);
    }
}

TEST_F(StartupChildRun, TheDemoStartsWithOneVersionLineAndRunsItsFramesFromTimeZero)
{
    const ChildRun run = RunHost(VORNA_DEMO_BUNDLE, {"--frames", "3", "--report"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The first frame neither advances time nor leaves level 0; the second
    // advances by the guessed 0.02 s; the third by the host's 1/60 s.
    // The demo plays in landscape.
    EXPECT_EQ(run.out, VersionLine() + "allowed orientations 15 requested 3\n" +
                           "frame 1 time 0 level 0\nframe 2 time 0.02 level 0\nframe 3 time 0.0366667 level 0\n")
        << run.err;
}

// The four start-up settings the shell reads before the device exists: the
// allowed orientations (bits 1 to 4) and the default orientation, in which
// auto-rotation (4) becomes the screen manager's 5.
TEST_F(StartupChildRun, OrientationSettingsReachTheScreenManager)
{
    const struct
    {
        const char* fields;
        const char* expected;
    } kCases[] = {
        {R"("defaultScreenOrientation": 4)", "allowed orientations 15 requested 5\n"},
        {R"("defaultScreenOrientation": 2, "allowedAutorotateToPortrait": false)",
         "allowed orientations 14 requested 4\n"},
        {R"("defaultScreenOrientation": 3, "allowedAutorotateToLandscapeLeft": false,
            "allowedAutorotateToPortraitUpsideDown": false)",
         "allowed orientations 9 requested 3\n"},
        {R"("defaultScreenOrientation": 1)", "allowed orientations 15 requested 2\n"},
    };
    int index = 0;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.fields);
        const std::string description = std::string(R"({"managers": [{"class": "PlayerSettings", "name": "P",
            "fields": {)") + c.fields + R"(}},
            {"class": "InputManager", "name": "I"}, {"class": "BuildSettings", "name": "B"},
            {"class": "GraphicsSettings", "name": "G"}, {"class": "QualitySettings", "name": "Q"}]})";
        const std::string bundle = MakeBundle("orientation" + std::to_string(index++), description);
        const ChildRun run = RunHost(bundle, {"--frames", "0", "--report"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const size_t line = run.out.find("allowed orientations");
        ASSERT_NE(line, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(line, run.out.find('\n', line) + 1 - line), c.expected);
    }
}

TEST_F(StartupChildRun, ManagersMissingFromMainDataAreMadeFromCodeInSlotOrder)
{
    const std::string bundle = MakeBundle("five", Description(R"(, {"class": "QualitySettings", "name": "Q"})"));
    const ChildRun run = RunHost(bundle, {"--frames", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, VersionLine() + MadeFromCodeLines());
}

// The teardown runs its shut-down callbacks once, whether the shell cleans
// up, a script's quit ends the process from the frame driver, or only the
// exit hook is left to do it. With the exit hook only, nothing deletes the
// loaded objects before the process ends (the demo's HUD font, its texture
// and material come from the built-in resources), so that run is not
// leak-checked; the other two clean up and are.
TEST_F(StartupChildRun, TheTeardownRunsOnceWhoeverCallsIt)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string expected;
        std::vector<std::string> environment;
    } kCases[] = {
        {"the shell's clean-up", {"--frames", "3"}, VersionLine() + "shutdown callback\n", {}},
        {"a quit in frame 2", {"--frames", "3", "--quit-after", "2", "--report"},
         VersionLine() + "allowed orientations 15 requested 3\nframe 1 time 0 level 0\nshutdown callback\n", {}},
        {"the exit hook only", {"--frames", "1", "--no-cleanup"}, VersionLine() + "shutdown callback\n", kNoLeakCheck},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--trace-shutdown");
        const ChildRun run = RunHost(VORNA_DEMO_BUNDLE, arguments, c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
    }
}
}  // namespace
