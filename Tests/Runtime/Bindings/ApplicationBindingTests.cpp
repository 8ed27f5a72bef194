// The application handlers, driven from C# through the engine assembly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Classes/Vorna/OpenURL.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Bindings/ApplicationBindings.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/AsyncOperation.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Player/UserAuthorizationManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Runtime/Bindings/AppBindingTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"
#include "Tests/Support/ChildProcess.h"

using namespace binding_test;
using namespace app_test;
using ::testing::HasSubstr;

namespace
{
class ApplicationBindingTest : public AppBindingTest
{
protected:
    void TearDown() override
    {
        // Both live outside the fixture: the request for "shot.png" that
        // ScreenshotNamesPassThePathGuard leaves pending, or an opener installed by the URL test,
        // would otherwise reach the next test.
        ResetScreenshotsForTests();
        InstallScriptURLOpener(nullptr);
        AppBindingTest::TearDown();
    }
};

// Reads the native pointer kept in the managed wrapper without taking a reference. A caller that
// needs the operation after the wrapper has let go of it must call Retain first.
AsyncOperation* NativeOperation(MonoObject* wrapper)
{
    return wrapper ? static_cast<AsyncOperation*>(*NativeRecordField(wrapper)) : nullptr;
}

TEST_F(ApplicationBindingTest, QuitAloneAsksToQuitAndCancelInTheSameFrameTakesItBack)
{
    // Both requests are made inside one managed call, so no frame passes between them. This case
    // comes first because the plain Quit below leaves the flag set.
    AppCall("QuitThenCancel");
    EXPECT_FALSE(input->GetShouldQuit());
    AppCall("Quit");
    EXPECT_TRUE(input->GetShouldQuit());
}

TEST_F(ApplicationBindingTest, FixedAnswersAndStreamingQueries)
{
    SetLevels({"Assets/Scenes/Menu.unity", "Assets/Scenes/Harbour.unity", "Assets/Scenes/Open Sea.unity"});
    EXPECT_EQ(AppText("FixedAnswers"),
              "isEditor False\nisWebPlayer False\nwebSecurityEnabled False\nplatform 8\nstreamedBytes 0\n"
              "webSecurityHostUrl []\nsrcValue []\nabsoluteURL []");
    EXPECT_EQ(AsInt(AppCall("LevelCount")), 3);

    struct IndexCase
    {
        int index;
        float progress;
        bool loadable;
    };
    // With three levels the valid indexes are 0 to 2. The cases take both ends of that range and
    // the first index outside it on each side, -1 and 3, which report no progress and cannot be
    // loaded.
    for (const IndexCase& c : {IndexCase{-1, 0.0f, false}, IndexCase{0, 1.0f, true}, IndexCase{2, 1.0f, true},
                               IndexCase{3, 0.0f, false}})
    {
        // Mono takes a value type argument as a pointer to the value, and the case is const, so a
        // local copy supplies the address.
        int32_t index = c.index;
        EXPECT_EQ(AsFloat(AppCall("StreamProgress", {&index})), c.progress) << c.index;
        EXPECT_EQ(AsBool(AppCall("CanLoad", {&index})), c.loadable) << c.index;
    }

    struct NameCase
    {
        const char* name;
        bool loadable;
    };
    // A level's name is its file name without folder and extension, compared without regard to
    // case: "open sea" finds "Assets/Scenes/Open Sea.unity", while "Open Sea.unity" with its
    // extension does not.
    for (const NameCase& c : {NameCase{"Harbour", true}, NameCase{"open sea", true}, NameCase{"Open Sea.unity", false},
                              NameCase{"Reef", false}, NameCase{"", false}})
    {
        // By name the progress is 1 even for "Reef" or an empty name, unlike the lookup by index,
        // which gives 0 for an unknown level. Only the loadable answer tells the names apart.
        EXPECT_EQ(AsFloat(AppCall("StreamProgressByName", {NewString(c.name)})), 1.0f) << c.name;
        EXPECT_EQ(AsBool(AppCall("CanLoadByName", {NewString(c.name)})), c.loadable) << c.name;
    }
    EXPECT_TRUE(AsBool(AppCall("IsPlaying")));
    SetPlayModeActive(false);
    EXPECT_FALSE(AsBool(AppCall("IsPlaying")));
}

TEST_F(ApplicationBindingTest, ALevelThatCameWithAnAssetBundleStreamsByNameOnly)
{
    SetLevels({"Assets/Menu.unity"});
    // Remembered so that the end of the test removes the persistent manager only if this test
    // created it.
    const bool madeManager = GetPersistentManagerPtr() == nullptr;
    PersistentManager& persistence = CreatePersistentManager();
    TextAsset& note = MakeObject<TextAsset>();
    SerializedFileWriter writer;
    writer.AddObject(note);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory(SerializedFileWriteOptions{}, bytes));
    // One block holds it all: the file is far below the block size.
    ASSERT_LT(bytes.size(), 102400u);
    const uint8_t* blocks[] = {bytes.data()};
    // The level's name is what follows "BuildPlayer-" in the stream's name, so this stream offers
    // the level "Dock".
    const std::string path = MakeMemoryFilePath("fleet", "BuildPlayer-Dock");
    ASSERT_TRUE(persistence.LoadFromMemory(path, blocks, 0, bytes.size()));

    // "Dock" is found through the loaded stream in either case, and "Menu" through the build
    // settings. The full stream name is no level name, and "Harbour" is in neither place.
    for (const std::pair<const char*, bool>& c : {std::pair{"Dock", true}, std::pair{"dock", true},
                                                 std::pair{"BuildPlayer-Dock", false}, std::pair{"Menu", true},
                                                 std::pair{"Harbour", false}})
        EXPECT_EQ(AsBool(AppCall("CanLoadByName", {NewString(c.first)})), c.second) << c.first;

    // Once the stream is gone the same name is refused, so the answer follows the streams loaded
    // at the time of the call and is not remembered.
    persistence.UnloadStream(path);
    EXPECT_FALSE(AsBool(AppCall("CanLoadByName", {NewString("Dock")})));
    if (madeManager)
        CleanupPersistentManager();
}

TEST_F(ApplicationBindingTest, AnUnknownLevelGivesNullAfterTheLevelLoadingError)
{
    SetLevels({"Assets/Menu.unity"});
    LogRecorder log;
    EXPECT_EQ(AppCall("LoadByName", {NewString("Nowhere")}), nullptr);
    // The build settings list one level, so 7 is out of range.
    int32_t index = 7;
    EXPECT_EQ(AppCall("LoadByIndex", {&index}), nullptr);
    const auto entries = log.Entries();
    // Each failed load logs one entry. A load by name reports index -1, and a load by index
    // reports an empty name, so the message shows which way was used.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, FormatLogText(kLevelNotInBuildSettings, "Nowhere", -1));
    EXPECT_EQ(entries[1].message, FormatLogText(kLevelNotInBuildSettings, "", 7));
    EXPECT_FALSE(AsBool(AppCall("IsLoadingLevel")));
}

TEST_F(ApplicationBindingTest, AKnownLevelGivesAnOperationThatTheManagedObjectReleasesOnce)
{
    SetLevels({"Assets/Menu.unity", "Assets/Harbour.unity"});
    MonoObject* operation = AppCall("LoadByName", {NewString("harbour")});
    ASSERT_NE(operation, nullptr);
    EXPECT_STREQ(mono_class_get_name(mono_object_get_class(operation)), "AsyncOperation");
    // Read before Destroy, which clears the wrapper's pointer; afterwards there is no way back
    // from the wrapper to the operation.
    AsyncOperation* native = NativeOperation(operation);
    ASSERT_NE(native, nullptr);
    // One reference is the queue's, one the managed object's.
    EXPECT_EQ(native->GetRetainCount(), 2);
    EXPECT_TRUE(AsBool(AppCall("IsLoadingLevel")));
    // The test's own reference keeps the operation alive while its count is read. The count goes
    // from 2 to 3 here, to 2 after the first Destroy, stays at 2 after the second, drops to 1 when
    // the queue stops, and the last Release ends it.
    native->Retain();

    EXPECT_EQ(AppText("Destroy", {operation}), "ok");
    EXPECT_EQ(native->GetRetainCount(), 2);
    EXPECT_FALSE(AsBool(AppCall("HasPointer", {operation})));
    // A second release finds no pointer: the empty NullReferenceException.
    EXPECT_EQ(AppText("Destroy", {operation}), "NullReferenceException:");
    EXPECT_EQ(native->GetRetainCount(), 2);

    // Stopping the preload manager gives up the queue's reference, which leaves the test's own.
    GetPreloadManager().Stop();
    EXPECT_EQ(native->GetRetainCount(), 1);
    native->Release();
}

TEST_F(ApplicationBindingTest, RunInBackgroundResumesOnlyWhenItBecomesTrue)
{
    // Set on the native side first, so that the script's first call stores true over true. That is
    // no change, and the player must stay paused.
    player->SetRunInBackground(true);
    SetPlayerPause(kPlayerPaused);
    uint8_t on = 1, off = 0;
    AppCall("SetRunInBackground", {&on});
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_TRUE(AsBool(AppCall("GetRunInBackground")));

    AppCall("SetRunInBackground", {&off});
    EXPECT_FALSE(player->GetRunInBackground());
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    // This is the step from false to true, the one change that resumes the player. The step to
    // false above left it paused.
    AppCall("SetRunInBackground", {&on});
    EXPECT_TRUE(player->GetRunInBackground());
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
}

// The shell's answer for the rate the engine stored when it was asked.
class FrameIntervalHooks : public PlayerStartupHooks
{
public:
    // The rate is read back here and not passed in, so a setter that called the hook before
    // storing the new rate would record the interval of the old one and fail the test.
    void UpdateDisplayLinkFrameInterval() override { intervals.push_back(DisplayLinkFrameIntervalForRate(GetTargetFrameRate())); }
    std::vector<int> intervals;
};

TEST_F(ApplicationBindingTest, TargetFrameRateIsUnsetUntilSetAndGivesTheShellItsInterval)
{
    FrameIntervalHooks hooks;
    SetPlayerStartupHooks(&hooks);
    EXPECT_EQ(AsInt(AppCall("GetTargetFrameRate")), -1);
    // The expected intervals agree with 60 divided by the rate in whole numbers and never below 1:
    // 30 gives 2, 20 gives 3, 45 gives 1, and 100 would give 0 but is raised to 1. Zero and
    // negative rates give 1 as well, though the getter still returns them as they were set.
    const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {30, 2}, {45, 1}, {20, 3}, {100, 1}, {60, 1}};
    for (const auto& [rate, interval] : cases)
    {
        int32_t value = rate;
        AppCall("SetTargetFrameRate", {&value});
        EXPECT_EQ(AsInt(AppCall("GetTargetFrameRate")), rate);
        ASSERT_FALSE(hooks.intervals.empty());
        EXPECT_EQ(hooks.intervals.back(), interval) << rate;
    }
    // One hook call for each rate set; the getter calls in between add none.
    EXPECT_EQ(hooks.intervals.size(), std::size(cases));
}

TEST_F(ApplicationBindingTest, FoldersComeFromTheBundleAndAreEmptyNotNullWhenUnavailable)
{
    const std::string bundle = folders.GetBundlePath();
    EXPECT_EQ(AppText("Paths"), "data " + bundle + "/Data\nstreaming " + bundle + "/Data/Raw\npersistent [" +
                                    folders.root.Join("Documents") + "]\ncache [" + folders.root.Join("Caches") + "]");
    // GetBundlePath does not look at this flag, so the data and streaming paths stay as they were,
    // while the documents and cache paths become empty text.
    folders.available = false;
    EXPECT_EQ(AppText("Paths"),
              "data " + bundle + "/Data\nstreaming " + bundle + "/Data/Raw\npersistent []\ncache []");
}

TEST_F(ApplicationBindingTest, ScriptTextNeverBecomesAFormat)
{
    LogRecorder log;
    // Used as a format, these specifiers would read arguments that were not passed, and %n would
    // even write through one. The text must arrive letter for letter inside the logged call.
    AppCall("ExternalCall", {NewString("%s%n%x")});
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "External Call: %s%n%x();");
    EXPECT_EQ(entries[0].mode, 4);
}

TEST_F(ApplicationBindingTest, VersionsArePackedAsBinaryCodedDecimal)
{
    EXPECT_EQ(AppText("Version"), kVornaVersion);
    // Written out by hand: major in the top byte as two decimal digits, then
    // minor and fix, the release type and the build digits.
    const std::pair<const char*, uint32_t> cases[] = {
        {"4.6.2f1", 0x04628001u}, {"12.3.4b56", 0x12346056u}, {"1.2.3a4", 0x01234004u}, {"3.5.0", 0x03508000u}};
    // Read 0x12346056 as 12, 3, 4, 6 and 056, which is "12.3.4b56". In these cases the type digit
    // is 4 for a, 6 for b and 8 for f; "3.5.0", which names no type, gets 8 and build 000.
    for (const auto& [text, packed] : cases)
        EXPECT_EQ(uint32_t(AsInt(AppCall("NumericVersion", {NewString(text)}))), packed) << text;

    // The same packing is now checked for the version held by the build settings, which go through
    // FinishLoad again after the change, as they do in SetLevels.
    build->SetVersion("4.6.2f1");
    build->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(uint32_t(AsInt(AppCall("BuildVersion"))), 0x04628001u);
}

// A one-pixel frame, a renderer without cameras and a writer that notes
// each file: enough to see where a capture goes and at what size.
class OnePixelFrame final : public GraphicsDeviceQueries, public ScreenshotRenderer
{
public:
    bool HasSRGBTextureSupport() const override { return false; }
    bool CaptureScreenshot(int, int, int width, int height, uint8_t* outPixels) override
    {
        // Four bytes for each pixel; the caller's buffer must hold width times height times 4.
        std::fill(outPixels, outPixels + size_t(width) * size_t(height) * 4, uint8_t(0x7f));
        return true;
    }
    // The window is one pixel wide and high, so the size of a captured image equals the super size
    // factor itself.
    Rectf GetWindowRect() override { return Rectf(0.0f, 0.0f, 1.0f, 1.0f); }
    // With no cameras listed, the camera methods below have nothing to act on and can give fixed
    // answers.
    void GetCameras(std::vector<int>& outCameras) override { outCameras.clear(); }
    bool IsCameraAlive(int) override { return false; }
    Rectf GetNormalizedViewportRect(int) override { return Rectf(0.0f, 0.0f, 1.0f, 1.0f); }
    void SetNormalizedViewportRect(int, const Rectf&) override {}
    void ResetProjectionMatrix(int) override {}
    Rectf GetPixelViewportRect(int) override { return Rectf(0.0f, 0.0f, 1.0f, 1.0f); }
    bool IsOrthographic(int) override { return false; }
    void GetProjectionMatrix(int, Matrix4x4f&) override {}
    void SetProjectionMatrix(int, const Matrix4x4f&) override {}
    void RenderCameras() override {}
    void RepaintGUI() override {}

    // Static because it is installed as a plain function, which is also why the list it fills is
    // static. The lock is there because it can run on another thread than the test that reads the
    // list.
    static bool Write(const uint8_t*, int width, int height, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Written.push_back({path, width, height});
        return true;
    }
    struct File
    {
        std::string path;
        int width, height;
    };
    static std::vector<File> Written()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Written;
    }
    static inline std::mutex s_Mutex;
    static inline std::vector<File> s_Written;
};

TEST_F(ApplicationBindingTest, ScreenshotsGoBelowTheDocumentsFolderAtAClampedSuperSize)
{
    OnePixelFrame frame;
    // The list outlives the test, so files noted by an earlier run in the same process must go
    // first.
    OnePixelFrame::s_Written.clear();
    InstallGraphicsDeviceQueries(&frame);
    InstallScreenshotRenderer(&frame);
    SetScreenshotImageWriter(&OnePixelFrame::Write);
    struct Case
    {
        const char* name;
        int superSize;
        const char* file;
        int factor;
    };
    // The super size is held between 1 and 16: 40 becomes 16, -3 becomes 1, and 3 and 16 pass
    // unchanged. A leading slash does not make the path absolute: "/fleet/a.png" still lands below
    // the documents folder.
    const Case cases[] = {{"shot.png", 40, "shot.png", 16},
                          {"/fleet/a.png", -3, "fleet/a.png", 1},
                          {"b.png", 3, "b.png", 3},
                          {"c.png", 16, "c.png", 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t superSize = c.superSize;
        AppCall("CaptureScreenshot", {NewString(c.name), &superSize});
        // The script call only leaves a request. The capture is made by the next call, and the
        // writer must have finished before the list of files is read.
        ASSERT_TRUE(IsScreenshotRequested());
        CaptureScreenshotIfRequested();
        WaitForScreenshotWriter();
        const auto written = OnePixelFrame::Written();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back().path, folders.root.Join("Documents") + "/" + c.file);
        EXPECT_EQ(written.back().width, c.factor);
        EXPECT_EQ(written.back().height, c.factor);
    }
    // The renderer and the device queries point at the local frame, so they are removed before it
    // goes out of scope.
    SetScreenshotImageWriter(nullptr);
    InstallScreenshotRenderer(nullptr);
    InstallGraphicsDeviceQueries(nullptr);
}

TEST_F(ApplicationBindingTest, ScreenshotNamesPassThePathGuard)
{
    int32_t superSize = 40;
    {
        LogRecorder log;
        // A name that climbs out of the folder with ".." leaves no request and one log entry. The
        // valid name below uses the same super size, so the refusal can only come from the path.
        AppCall("CaptureScreenshot", {NewString("../outside.png"), &superSize});
        EXPECT_FALSE(IsScreenshotRequested());
        EXPECT_EQ(log.Entries().size(), 1u);
    }
    AppCall("CaptureScreenshot", {NewString("shot.png"), &superSize});
    EXPECT_TRUE(IsScreenshotRequested());
}

TEST_F(ApplicationBindingTest, AuthorizationWrapsTheManagersOperation)
{
    // Mode 0 asks for nothing and is therefore granted. For mode 3 the script's answer is compared
    // with the manager's, so the test does not depend on what the host has granted.
    int32_t none = 0, both = 3;
    EXPECT_TRUE(AsBool(AppCall("HasAuthorization", {&none})));
    EXPECT_EQ(AsBool(AppCall("HasAuthorization", {&both})),
              GetUserAuthorizationManager().HasUserAuthorization(3));
    MonoObject* operation = AppCall("RequestAuthorization", {&none});
    ASSERT_NE(operation, nullptr);
    AsyncOperation* native = NativeOperation(operation);
    ASSERT_NE(native, nullptr);
    // A request for nothing is done at once. Its one reference is the managed object's; there is
    // no queue holding a second, as there is for a level load.
    EXPECT_TRUE(native->IsDone());
    EXPECT_EQ(native->GetRetainCount(), 1);
    EXPECT_EQ(AsInt(AppCall("AuthorizationRequestMode")), 0);
    // With nothing waiting, a reply changes nothing, whatever its second
    // argument.
    uint8_t no = 0, yes = 1;
    const int granted = GetUserAuthorizationManager().GetGrantedMode();
    AppCall("ReplyAuthorization", {&no, &yes});
    AppCall("ReplyAuthorization", {&no, &no});
    EXPECT_EQ(GetUserAuthorizationManager().GetGrantedMode(), granted);
    // Raises the count to 2 so that the operation can still be read after Destroy has given up the
    // managed object's reference.
    native->Retain();
    EXPECT_EQ(AppText("Destroy", {operation}), "ok");
    EXPECT_EQ(native->GetRetainCount(), 1);
    native->Release();
}

TEST_F(ApplicationBindingTest, DontDestroyOnLoadIgnoresNullAndAppendsRepeats)
{
    Vorna::GameObject& ship = MakeGameObject("Ship");
    // Counted first because the list belongs to the engine and the test does not clear it; the
    // later checks are relative to this size.
    const size_t before = GetLevelSurvivors().size();
    AppCall("DontDestroyOnLoad", {nullptr});
    EXPECT_EQ(GetLevelSurvivors().size(), before);
    AppCall("DontDestroyOnLoad", {Wrap(ship)});
    AppCall("DontDestroyOnLoad", {Wrap(ship)});
    // The list holds instance ids in the order of the calls and does not merge repeats, so the
    // same object appears twice.
    ASSERT_EQ(GetLevelSurvivors().size(), before + 2);
    EXPECT_EQ(GetLevelSurvivors()[before], ship.GetInstanceId());
    EXPECT_EQ(GetLevelSurvivors()[before + 1], ship.GetInstanceId());
}

TEST_F(ApplicationBindingTest, LanguageAndReachabilityComeFromTheHostConfiguration)
{
    struct Case
    {
        std::vector<std::string> languages;
        uint32_t flags;
        int language;
        int reachability;
    };
    // The first preferred language decides, and its region is ignored: "fr-CA" before "en" gives
    // 14. An empty list and an unknown code both give 40. Reachability is 2 for a plain
    // connection, 1 over WWAN, and 0 when the host is unreachable or a connection must first be
    // made.
    const Case cases[] = {
        {{"fr-CA", "en"}, kHostReachable, 14, 2},
        {{"en"}, kHostReachable | kHostIsWWAN, 10, 1},
        {{}, 0, 40, 0},
        {{"tlh"}, kHostReachable | kHostConnectionRequired, 40, 0},
    };
    for (const Case& c : cases)
    {
        HostConfiguration configuration = MakeDefaultHostConfiguration();
        configuration.preferredLanguages = c.languages;
        configuration.reachabilityFlags = c.flags;
        SetHostConfiguration(configuration);
        // The system answers are cached, so without this the second case could still see the
        // values of the first.
        ResetSystemInfoCachesForTests();
        EXPECT_EQ(AsInt(AppCall("SystemLanguage")), c.language) << c.flags;
        EXPECT_EQ(AsInt(AppCall("Reachability")), c.reachability) << c.flags;
    }
    EXPECT_EQ(AsInt(AppCall("LoadingPriority")), GetPreloadManager().GetThreadPriority());
    // The priority is the loading thread's: while no thread runs, a script
    // setting it changes nothing the getter reads.
    ASSERT_FALSE(GetPreloadManager().IsThreadRunning());
    const int before = GetPreloadManager().GetThreadPriority();
    // Two different values are tried, so at least one differs from the current priority and would
    // show up if it were stored.
    for (int32_t priority : {0, 4})
    {
        AppCall("SetLoadingPriority", {&priority});
        EXPECT_EQ(AsInt(AppCall("LoadingPriority")), before) << priority;
    }
}

TEST_F(ApplicationBindingTest, OpenURLGoesOnlyThroughTheInstalledOpener)
{
    // No opener is installed yet. The call must simply return, since a managed exception would
    // fail the test.
    AppCall("OpenURL", {NewString("https://example.org/")});
    // Static because the opener is a lambda without captures and can reach only static data. It is
    // cleared since it keeps its contents between runs.
    static std::vector<std::string> s_Opened;
    s_Opened.clear();
    InstallScriptURLOpener([](const std::string& url) {
        s_Opened.push_back(url);
        return false;
    });
    AppCall("OpenURL", {NewString("https://example.org/a b")});
    AppCall("OpenURL", {NewString("file:///etc/passwd")});
    // Both URLs arrive unchanged, the space and the file scheme included: the binding itself does
    // not filter, that is left to the opener. The opener's false result raises nothing in the
    // script.
    EXPECT_EQ(s_Opened, (std::vector<std::string>{"https://example.org/a b", "file:///etc/passwd"}));

    // Through the shell's opener, as the player installs it: web pages and
    // mail only.
    class Recorder : public URLOpener
    {
    public:
        bool Open(const std::string& url) override
        {
            opened.push_back(url);
            return true;
        }
        std::vector<std::string> opened;
    } recorder;
    InstallURLOpener(&recorder);
    InstallScriptURLOpener(&OpenURLExternally);
    {
        LogRecorder log;
        for (const char* url : {"https://example.org/", "mailto:crew@example.org", "file:///etc/passwd",
                                "javascript:alert(1)", "http://example.org/\nX"})
            AppCall("OpenURL", {NewString(url)});
        // Of the five URLs two are opened. The file and javascript schemes and the web address
        // with a line break are refused, with one log entry each.
        EXPECT_EQ(log.Entries().size(), 3u);
    }
    // Removed here because the recorder is local; the script's opener is removed by TearDown.
    InstallURLOpener(nullptr);
    EXPECT_EQ(recorder.opened,
              (std::vector<std::string>{"https://example.org/", "mailto:crew@example.org"}));
}

// --- The log callback ---

class LogCallbackTest : public AppBindingTest
{
protected:
    void TearDown() override
    {
        // Unregisters through the script while the managers are still in their slots; the base
        // class empties them.
        AppCall("UnregisterCallback");
        AppBindingTest::TearDown();
    }
    static void Register(bool threaded)
    {
        uint8_t flag = threaded ? 1 : 0;
        AppCall("RegisterCallback", {&flag});
    }
    static std::string Received() { return AppText("ReceivedText"); }
    /// What the callback logs through Debug.Log each time it runs.
    static void LogFromTheCallback(const char* text)
    {
        MonoClass* calls = ScriptClass("AppFixtures", "AppCalls");
        MonoClassField* nested = mono_class_get_field_from_name(calls, "Nested");
        // Written straight into the static field, which belongs to the class's vtable in the
        // current domain. It must be set before the message that triggers the callback.
        mono_field_static_set_value(mono_class_vtable(mono_domain_get(), calls), nested, NewString(text));
    }
};

TEST_F(LogCallbackTest, ReceivesMessageStackTraceAndTypeInThatOrder)
{
    Register(false);
    LogMessage("plain entry");
    LogWarning("a warning");
    // The callback is given the second argument as its stack trace; "full trace" does not reach
    // it. The last part of each line is the type: 3 for a message, 2 for a warning, 0 for an
    // error.
    WriteLogMessage("with trace", "at Ship.Sail ()", "full trace", 0, "", 1, kLogModeError);
    EXPECT_EQ(Received(), "plain entry||3\na warning||2\nwith trace|at Ship.Sail ()|0");
}

TEST_F(LogCallbackTest, WithoutAScriptingManagerItReturnsAtOnce)
{
    Register(false);
    GameManager* manager = GetManagerByIndex(kMonoManagerSlot);
    ASSERT_NE(manager, nullptr);
    // The slot is emptied just for the direct call and filled again before Received goes back into
    // managed code.
    SetManagerByIndex(kMonoManagerSlot, nullptr);
    ScriptLogCallback("unseen", "", LogType_Log);
    SetManagerByIndex(kMonoManagerSlot, manager);
    EXPECT_EQ(Received(), "");
}

TEST_F(LogCallbackTest, DefinedFalseRemovesIt)
{
    Register(false);
    LogMessage("first");
    AppCall("UnregisterCallback");
    LogMessage("second");
    EXPECT_EQ(Received(), "first||3");
}

TEST_F(LogCallbackTest, AMessageTheCallbackLogsIsNotHandedBackToIt)
{
    Register(false);
    // The callback logs this text each time it runs, so handing it back would make the callback
    // call itself without end.
    LogFromTheCallback("from the callback");
    LogRecorder log;
    LogMessage("outer");
    EXPECT_EQ(Received(), "outer||3");
    // The callback's own message is still logged, once.
    EXPECT_EQ(log.Count("from the callback"), 1);
}

TEST_F(LogCallbackTest, AMessageTheCallbackLogsOnAWorkerIsNotHandedBackToIt)
{
    Register(true);
    LogFromTheCallback("from the callback");
    LogRecorder log;
    std::thread worker([] { LogMessage("from a worker"); });
    worker.join();
    EXPECT_EQ(Received(), "from a worker||3");
    EXPECT_EQ(log.Count("from the callback"), 1);
    // With the worker joined, no scripting slot may still be held, even though its callback logged
    // a message of its own.
    EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);
}

TEST_F(LogCallbackTest, AThreadedCallbackRunsOnWorkerThreadsAttached)
{
    Register(true);
    // A native thread is unknown to Mono until it is attached, so the callback can run here only
    // after taking a slot. The managed thread below covers the other way in.
    std::thread worker([] { LogMessage("from a worker"); });
    worker.join();
    AppCall("LogFromThread", {NewString("from a managed thread")});
    EXPECT_THAT(Received(), HasSubstr("from a worker||3"));
    EXPECT_THAT(Received(), HasSubstr("from a managed thread||3"));
    EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);
}

TEST_F(LogCallbackTest, AWorkerRefusedASlotDropsTheMessageSilently)
{
    Register(true);
    // Every slot held by a thread of its own until the end of the test.
    std::mutex mutex;
    std::condition_variable changed;
    int tried = 0;
    int attached = 0;
    bool release = false;
    std::vector<std::thread> holders;
    for (int i = 0; i < kScriptingThreadSlots; ++i)
        holders.emplace_back([&] {
            // Each holder attaches itself, since attachment belongs to the calling thread; for the
            // same reason it detaches itself at the end.
            const bool ok = AttachScriptingThread(GetScriptingRootDomain()) != nullptr;
            std::unique_lock<std::mutex> lock(mutex);
            ++tried;
            attached += ok ? 1 : 0;
            changed.notify_all();
            // One condition variable serves both the count and the release, so a holder can be
            // woken by another holder's attempt. The predicate sends it back to waiting until the
            // release is set.
            changed.wait(lock, [&] { return release; });
            lock.unlock();
            if (ok)
                DetachScriptingThread();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for attempts and not for successes, so a failed attach shows up in the check below
        // instead of hanging the test.
        changed.wait(lock, [&] { return tried == kScriptingThreadSlots; });
    }
    EXPECT_EQ(attached, kScriptingThreadSlots);
    std::thread refused([] { LogMessage("from a refused worker"); });
    refused.join();
    {
        // Set under the lock, so a holder cannot test the flag, miss the notification and then
        // sleep forever.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The holders use this function's locals by reference and must end before they do.
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(Received(), "");
    // The refusal dropped one message and not the registration: the callback still works
    // afterwards.
    LogMessage("after the slots were free");
    EXPECT_EQ(Received(), "after the slots were free||3");
}

using LogCallbackStress = LogCallbackTest;

TEST_F(LogCallbackStress, WorkersLoggingAtOnceEachReachTheThreadedCallback)
{
    Register(true);
    // Fewer workers than slots: none is ever refused.
    constexpr int kWorkers = kScriptingThreadSlots - 1;
    constexpr int kMessages = 40;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w] {
            for (int m = 0; m < kMessages; ++m)
                LogMessage("worker " + std::to_string(w) + " message " + std::to_string(m));
        });
    for (int m = 0; m < kMessages; ++m)
        LogMessage("main message " + std::to_string(m));
    for (std::thread& worker : workers)
        worker.join();
    const std::string received = Received();
    // The trailing "||3" closes the number, so "message 1" is not mistaken for "message 10".
    for (int w = 0; w < kWorkers; ++w)
        for (int m = 0; m < kMessages; ++m)
            EXPECT_THAT(received, HasSubstr("worker " + std::to_string(w) + " message " + std::to_string(m) + "||3"));
    // Entries are separated by line breaks, so there is one more entry than breaks. The workers
    // and the main thread send kMessages each; an exact total rules out lost and repeated
    // deliveries.
    EXPECT_EQ(std::count(received.begin(), received.end(), '\n') + 1, (kWorkers + 1) * kMessages);
    EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);
}

// --- CommitSuicide, each mode in a child run of this test program ---

// Runs only as the child: VORNA_COMMIT_SUICIDE_MODE names the mode.
TEST_F(ApplicationBindingTest, CommitSuicideChild)
{
    const char* mode = std::getenv("VORNA_COMMIT_SUICIDE_MODE");
    if (!mode)
        GTEST_SKIP() << "only in the child run";
    int32_t value = std::atoi(mode);
    std::printf("before\n");
    // Output to a pipe or file is held in a buffer, and a process killed by a signal does not
    // flush it, so "before" would be lost.
    std::fflush(stdout);
    AppCall("CommitSuicide", {&value});
    // Reached only by a mode that returns; the parent test looks for this line to tell whether the
    // process survived.
    std::printf("still running\n");
    std::fflush(stdout);
}

TEST_F(ApplicationBindingTest, CommitSuicideEndsTheProcessAsEachModeSays)
{
    // A child run must not start children of its own.
    if (std::getenv("VORNA_COMMIT_SUICIDE_MODE"))
        GTEST_SKIP();
    ScratchFolder scratch;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    auto run = [&](int mode) {
        // The filter spells out the child test's name, so the two must be renamed together. Leak
        // detection is off so that a leak report cannot change the exit code being checked.
        return RunChild(self, {"--gtest_filter=ApplicationBindingTest.CommitSuicideChild"}, scratch.Path(),
                        {"VORNA_COMMIT_SUICIDE_MODE=" + std::to_string(mode), "ASAN_OPTIONS=detect_leaks=0"});
    };
    const ChildRun segv = run(0);
    // A child ended by a signal reports exit code -1 and the signal separately.
    EXPECT_EQ(segv.exitCode, -1);
    EXPECT_EQ(segv.termSignal, SIGSEGV) << segv.err;
    EXPECT_THAT(segv.out, HasSubstr(std::string("before\n") + kCommitSuicideNullPointer));
    EXPECT_THAT(segv.out, ::testing::Not(HasSubstr("still running")));

    // Mode 1 logs its message and returns, so the child prints its last line and exits normally.
    const ChildRun fatal = run(1);
    EXPECT_EQ(fatal.exitCode, 0) << fatal.err;
    EXPECT_THAT(fatal.out, HasSubstr(kCommitSuicideFatalError));
    EXPECT_THAT(fatal.out, HasSubstr("still running"));
    {
        LogRecorder log;
        // Run again in this process, which mode 1 allows because it returns: the mode bits of the
        // entry are visible to the recorder but not in the child's output.
        int32_t mode = 1;
        AppCall("CommitSuicide", {&mode});
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, kCommitSuicideFatalError);
        EXPECT_EQ(entries[0].mode, 0x8011);
    }

    const ChildRun aborted = run(2);
    EXPECT_EQ(aborted.exitCode, -1);
    EXPECT_EQ(aborted.termSignal, SIGABRT) << aborted.err;
    EXPECT_THAT(aborted.out, ::testing::Not(HasSubstr("still running")));

    const ChildRun nothing = run(3);
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    // The two lines must follow each other directly, so mode 3 neither ends the process nor prints
    // anything between them.
    EXPECT_THAT(nothing.out, HasSubstr("before\nstill running\n"));
}
}  // namespace
