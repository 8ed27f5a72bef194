/*
 * Drives the Game Center platform code with fakes on both sides and checks what comes out: the
 * ordered calls into the scripts, written as text, and the console output. The fixture installs
 * the fakes and a system version first and resets the platform last, so each test begins from a
 * fresh state. A test then makes a request, lets the scripted service complete it, and runs
 * dispatch steps on the main thread, which deliver queued callbacks one per step. The recorded
 * calls are then taken and compared as a whole list, so a missing, extra or reordered call fails
 * the test. The last test does without the fixture and runs several threads against the dispatch
 * loop.
 */
#include "Runtime/Platform/GameCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Kits/Services/GameCenterDevice.h"
#include "Kits/Services/ServicesMessages.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/ShellDeviceQueries.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A readable form of one call into the managed side: "Method(1, "text")".
std::string Describe(const GameCenterArgument& argument)
{
    // std::visit needs an overload that accepts each type the argument can hold, so a new argument
    // type that converts to none of these stops the build until it gets its own text form here.
    struct Visitor
    {
        std::string operator()(int32_t value) const { return std::to_string(value); }
        // The "u" keeps the two integer types apart in expectations: an unsigned 250 reads u250, a
        // signed one reads 250.
        std::string operator()(uint32_t value) const { return "u" + std::to_string(value); }
        std::string operator()(const std::string& value) const { return "\"" + value + "\""; }
        std::string operator()(const GameCenterTextureRef& value) const
        {
            return "tex" + std::to_string(value.instanceID);
        }
        std::string operator()(const GcUserProfileData& value) const
        {
            // The friend flag prints as 0 or 1, and a user whose image has not been set yet ends
            // in tex0, as in user{Bo,G:2,1,tex0}.
            return "user{" + value.userName + "," + value.userID + "," + std::to_string(value.isFriend) + ",tex" +
                   std::to_string(value.image.instanceID) + "}";
        }
        std::string operator()(const GcAchievementDescriptionData& value) const
        {
            // Expectations compare these three fields; the description texts and the remaining
            // flag do not appear in the result.
            return "desc{" + value.identifier + "," + value.title + "," + std::to_string(value.points) + "}";
        }
        std::string operator()(const GcScoreData& value) const
        {
            return "score{" + value.playerID + "," + std::to_string(value.value) + "}";
        }
        std::string operator()(const std::vector<GcAchievementData>& value) const
        {
            std::string text = "achievements[";
            // The percentage is cut to a whole number and each entry ends in a semicolon, the last
            // one too: achievements[a.one:100;a.two:30;].
            for (const GcAchievementData& a : value)
                text += a.identifier + ":" + std::to_string(int(a.percentComplete)) + ";";
            return text + "]";
        }
        std::string operator()(const std::vector<GcScoreData>& value) const
        {
            // Gives the number of scores alone, so a test that cares about their contents has to
            // look at the log or the device.
            return "scores[" + std::to_string(value.size()) + "]";
        }
    };
    return std::visit(Visitor{}, argument);
}

// The prefix tells whose method was called: empty for a static call, "board7." for leaderboard
// handle 7. An unsigned argument of 250 to SetMaxRange on that board gives
// board7.SetMaxRange(u250).
std::string DescribeCall(const std::string& prefix, const char* method, const GameCenterArguments& arguments)
{
    std::string text = prefix + method + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        text += (i ? ", " : "") + Describe(arguments[i]);
    return text + ")";
}

// Stands in for the managed side. It keeps each call as text in arrival order and notes whether
// one came from another thread than the one that built the object. The mutex lets a call from the
// wrong thread be recorded and reported without racing the main thread.
class RecordingScripts : public GameCenterScripts
{
public:
    void CallStatic(const char* method, const GameCenterArguments& arguments) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(DescribeCall("", method, arguments));
        // Or-ing makes the flag stick: one call from another thread stays visible however many
        // correct calls follow, and Take does not reset it.
        m_OffMainThread |= std::this_thread::get_id() != m_MainThread;
    }
    void CallLeaderboard(GameCenterLeaderboardHandle leaderboard, const char* method,
                         const GameCenterArguments& arguments) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(DescribeCall("board" + std::to_string(leaderboard) + ".", method, arguments));
        m_OffMainThread |= std::this_thread::get_id() != m_MainThread;
    }
    // Hands over the calls made since the previous Take and leaves the list empty, so each
    // expectation covers just the steps between two Takes.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::exchange(m_Calls, {});
    }
    // Reads the flag without the mutex; the tests ask after their last dispatch.
    bool CalledOffMainThread() const { return m_OffMainThread; }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    // Set when the object is built, so build it on the thread that will run the dispatch steps.
    std::thread::id m_MainThread = std::this_thread::get_id();
    bool m_OffMainThread = false;
};

// Gives out texture IDs that show where a texture came from. Both kinds draw on one counter, but
// converted images get 100 added: the first texture is 1 as a placeholder or 101 as a converted
// image. The counters are atomic, so textures may be requested from different threads.
class CountingTextures : public GameCenterTextures
{
public:
    GameCenterTextureRef CreatePlaceholder(int width, int height) override
    {
        // Packs both sides into one number, so 76 by 76 becomes 76076; this is unambiguous while
        // the height stays below 1000.
        placeholderSize = width * 1000 + height;
        return GameCenterTextureRef{++next};
    }
    GameCenterTextureRef FromImage(const GameCenterImage& image) override
    {
        // An image without a positive width still gets an ID but is not counted as converted.
        converted += image.width > 0 ? 1 : 0;
        return GameCenterTextureRef{100 + ++next};
    }
    std::atomic<int> next{0};
    std::atomic<int> converted{0};
    std::atomic<int> placeholderSize{0};
};

// Kept outside the fixture so that the query lambda can read it without a capture. It holds just
// the pointer, so the text must outlive its use; the tests pass string literals.
const char* s_SystemVersion = "7.0";

class GameCenter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseSystemVersion("7.0");
        InstallGameCenterScripts(&m_Scripts);
        InstallGameCenterTextures(&m_Textures);
        // With no device installed the platform behaves as offline: the first test sees
        // authentication fail with kGameCenterOfflineError.
        InstallGameCenterDevice(nullptr);
        // Comes last, so the platform starts over with the version, scripts and textures already
        // in place.
        ResetGameCenterPlatformForTests();
    }
    // Draining first lets outstanding completions finish while the fakes still exist. The
    // installed pointers refer to members of this fixture, so they are withdrawn before those
    // members are destroyed.
    void TearDown() override
    {
        if (m_Device)
            m_Device->Drain();
        ResetGameCenterPlatformForTests();
        InstallGameCenterDevice(nullptr);
        InstallGameCenterScripts(nullptr);
        InstallGameCenterTextures(nullptr);
        SetShellDeviceQueries(nullptr);
    }

    // Changes what later version queries return but does not reset the platform. Call it before
    // UseScriptedDevice, which does, or reset by hand as the version test does.
    static void UseSystemVersion(const char* version)
    {
        s_SystemVersion = version;
        ShellDeviceQueries queries;
        queries.getSystemVersion = [] { return s_SystemVersion; };
        SetShellDeviceQueries(&queries);
    }

    // Installs a new device and resets the platform, so the authentication and achievement cache
    // of an earlier part of the test are gone. The assignment destroys the previous device, so
    // settle its requests before calling this a second time.
    ScriptedGameCenterDevice& UseScriptedDevice(const ScriptedGameCenterDevice::Script& script = {})
    {
        m_Device = std::make_unique<ScriptedGameCenterDevice>();
        m_Device->SetScript(script);
        InstallGameCenterDevice(m_Device.get());
        ResetGameCenterPlatformForTests();
        return *m_Device;
    }

    // Runs the service's completions, then frames until nothing is queued.
    std::vector<std::string> Settle()
    {
        if (m_Device)
            m_Device->Drain();
        // One step delivers one queued callback, so several steps may be needed. The limit of 64
        // ends the loop even if callbacks keep queueing new ones. The pending count does not
        // include calls deferred from the service thread, which is why one more step follows even
        // when it is zero.
        for (int frame = 0; frame < 64 && GetPendingGameCenterCallbackCount() > 0; ++frame)
            DispatchGameCenterCallbacks();
        DispatchGameCenterCallbacks();  // the calls deferred by the last completions
        return m_Scripts.Take();
    }

    // Throws away the calls that authentication makes, so the next Settle returns just those of
    // the request under test.
    void Authenticate()
    {
        GetGameCenterPlatform().Authenticate();
        Settle();
    }

    RecordingScripts m_Scripts;
    CountingTextures m_Textures;
    // Stays null in tests that run offline, hence the checks before draining.
    std::unique_ptr<ScriptedGameCenterDevice> m_Device;
};

using Calls = std::vector<std::string>;

// Support depends on the system version and not on reaching the service, so the platform is
// supported here and yet authentication fails. The failure goes through the queue and reaches the
// scripts with argument 0 at the next step.
TEST_F(GameCenter, OfflineDeviceIsSupportedButFailsToAuthenticate)
{
    LogCapture log;
    GameCenterPlatform& platform = GetGameCenterPlatform();
    EXPECT_TRUE(platform.IsSupported());
    platform.Authenticate();
    EXPECT_EQ(m_Scripts.Take(), Calls());  // queued, not called at once
    EXPECT_EQ(GetPendingGameCenterCallbackCount(), 1u);
    DispatchGameCenterCallbacks();
    EXPECT_EQ(m_Scripts.Take(), Calls{"AuthenticateCallbackWrapper(0)"});
    EXPECT_EQ(log.ConsoleText(),
              std::string("Failed to authenticate local user ") + kGameCenterOfflineError + "\n");
    EXPECT_FALSE(platform.Authenticated());
    EXPECT_EQ(platform.UserName(), "");
}

TEST_F(GameCenter, SystemsBelowTheMinimumAreNotSupported)
{
    struct Case
    {
        const char* version;
        bool supported;
    };
    // The limit is 4.1: 4.0.9 falls just below it, 4.1 itself passes, and an empty version counts
    // as not supported.
    for (const Case& c : {Case{"4.0.9", false}, Case{"4.1", true}, Case{"4.10", true}, Case{"3.2", false},
                          Case{"", false}})
    {
        SCOPED_TRACE(c.version);
        UseSystemVersion(c.version);
        // The platform of the previous case has to go, so that support is judged again for the new
        // version.
        ResetGameCenterPlatformForTests();
        LogCapture log;
        GameCenterPlatform& platform = GetGameCenterPlatform();
        EXPECT_EQ(platform.IsSupported(), c.supported);
        EXPECT_EQ(log.ConsoleText(), c.supported ? "" : kGameCenterNotSupported);
        if (!c.supported)
        {
            platform.Authenticate();  // answered at once
            EXPECT_EQ(m_Scripts.Take(), Calls{"AuthenticateCallbackWrapper(0)"});
            EXPECT_EQ(platform.UserName(), "");
            EXPECT_EQ(platform.UserID(), "");
        }
    }
}

TEST_F(GameCenter, SuccessfulAuthenticationLoadsThePhotoThenQueuesSuccess)
{
    ScriptedGameCenterDevice::Script script;
    script.alias = "Ann";
    script.playerID = "G:42";
    script.photo = GameCenterImage{32, 32, {1, 2, 3}};
    UseScriptedDevice(script);
    LogCapture log;
    GameCenterPlatform& platform = GetGameCenterPlatform();
    platform.Authenticate();
    EXPECT_EQ(Settle(), Calls{"AuthenticateCallbackWrapper(1)"});
    EXPECT_EQ(log.ConsoleText(), kGameCenterUserAuthenticated5);
    EXPECT_EQ(m_Textures.converted, 1);
    EXPECT_TRUE(platform.Authenticated());
    EXPECT_EQ(platform.UserName(), "Ann");
    EXPECT_EQ(platform.UserID(), "G:42");
    // FromImage returned 100 + 1, so the photo was the first texture made; a placeholder made now
    // would have been 2.
    EXPECT_EQ(platform.UserImage().instanceID, 101);  // the stored photo, not a new placeholder

    platform.Authenticate();  // already authenticated: answered at once
    EXPECT_EQ(m_Scripts.Take(), Calls{"AuthenticateCallbackWrapper(1)"});
}

// On 4.3 no photo is converted: the user gets a 76 by 76 placeholder, recorded as 76076, and a
// different message is printed.
TEST_F(GameCenter, BeforeFiveAuthenticationStoresAPlaceholder)
{
    UseSystemVersion("4.3");
    UseScriptedDevice();
    LogCapture log;
    GetGameCenterPlatform().Authenticate();
    EXPECT_EQ(Settle(), Calls{"AuthenticateCallbackWrapper(1)"});
    EXPECT_EQ(log.ConsoleText(), kGameCenterUserAuthenticated);
    EXPECT_EQ(m_Textures.placeholderSize, 76 * 1000 + 76);
    EXPECT_EQ(m_Textures.converted, 0);
}

TEST_F(GameCenter, AMissingPhotoFallsBackToAPlaceholder)
{
    UseScriptedDevice();  // no photo: the load fails with the communications code
    LogCapture log;
    GetGameCenterPlatform().Authenticate();
    Settle();
    // The joined text also fixes the order: the user counts as authenticated first, then the
    // download error appears with the device's own text, then the two notes about the fallback.
    EXPECT_EQ(log.ConsoleText(), std::string(kGameCenterUserAuthenticated5) + "Failed to download image: no photo\n" +
                                     kGameCenterNoProfilePhoto + kGameCenterUsingCachedImage);
    EXPECT_EQ(m_Textures.placeholderSize, 76 * 1000 + 76);
}

TEST_F(GameCenter, TheQueueDeliversOneCallbackPerFrameInOrder)
{
    QueueGameCenterCallback("First", 1);
    // A special value has to mean "no argument" because 0 is a real answer, as in
    // TriggerFriendsCallbackWrapper(0).
    QueueGameCenterCallback("Second", kGameCenterNoArgument);
    DispatchGameCenterCallbacks();
    EXPECT_EQ(m_Scripts.Take(), Calls{"First(1)"});
    DispatchGameCenterCallbacks();
    EXPECT_EQ(m_Scripts.Take(), Calls{"Second()"});  // -1000: no argument
    DispatchGameCenterCallbacks();
    EXPECT_EQ(m_Scripts.Take(), Calls());
}

// The refusal bypasses the queue: on the main thread the call is already recorded when LoadFriends
// returns, with no step run. The stress test uses the same refusal from another thread, where it
// is deferred.
TEST_F(GameCenter, FriendsBeforeAuthenticationCallBackWithZero)
{
    LogCapture log;
    GetGameCenterPlatform().LoadFriends();
    EXPECT_EQ(m_Scripts.Take(), Calls{"TriggerFriendsCallbackWrapper(0)"});
    EXPECT_EQ(log.ConsoleText(), kGameCenterMustAuthenticate);
}

TEST_F(GameCenter, FriendsAreClearedSetGivenTheirPhotosAndTriggered)
{
    ScriptedGameCenterDevice::Script script;
    script.photo = GameCenterImage{8, 8, {9}};
    script.friendIDs = {"G:2", "G:3"};
    script.players = {{"Bo", "G:2", true}, {"Cy", "G:3", true}};
    UseScriptedDevice(script);
    // Without this LoadFriends would be refused and no list would arrive.
    Authenticate();
    GetGameCenterPlatform().LoadFriends();
    const Calls calls = Settle();
    // One clear, two friends, two photos and one trigger make six. The assertion stops the test
    // here if the count differs, so the indexing below stays in range.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "ClearFriends(2)");
    EXPECT_EQ(calls[1], "SetFriends(user{Bo,G:2,1,tex0}, 0)");
    EXPECT_EQ(calls[2], "SetFriends(user{Cy,G:3,1,tex0}, 1)");
    // rfind with position 0 tests for a prefix, which leaves the texture number and the friend's
    // index open.
    EXPECT_EQ(calls[3].rfind("SetFriendImage(tex", 0), 0u);
    EXPECT_EQ(calls[4].rfind("SetFriendImage(tex", 0), 0u);
    EXPECT_EQ(calls[5], "TriggerFriendsCallbackWrapper(1)");
    EXPECT_FALSE(m_Scripts.CalledOffMainThread());
}

// Scripts waiting for the users callback get it in all three cases, without a ClearUsers or
// SetUser before it. An empty ID list is no failure and prints nothing, while an unknown ID and a
// load error print the same message.
TEST_F(GameCenter, UserListsThatLoadNobodyStillTriggerTheUsersCallback)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> ids;
        bool error;
        bool printsFailure;
    };
    for (const Case& c : {Case{"nobody found", {"G:9"}, false, true}, Case{"load error", {"G:2"}, true, true},
                          Case{"no ids", {}, false, false}})
    {
        SCOPED_TRACE(c.name);
        ScriptedGameCenterDevice::Script script;
        // G:2 exists, so the second case fails through the error alone, while G:9 in the first is
        // simply not found.
        script.players = {{"Bo", "G:2", false}};
        if (c.error)
            script.playersError = GameCenterError{kGameCenterErrorDomain, 1, "down"};
        UseScriptedDevice(script);
        LogCapture log;
        GetGameCenterPlatform().LoadUsers(c.ids);
        EXPECT_EQ(Settle(), Calls{"TriggerUsersCallbackWrapper()"});
        EXPECT_EQ(log.ConsoleText(), c.printsFailure ? kGameCenterUserListFailed : "");
    }
}

TEST_F(GameCenter, UsersBeforeFiveGetPlaceholdersAndNoPhotoLoads)
{
    UseSystemVersion("4.3");
    ScriptedGameCenterDevice::Script script;
    script.players = {{"Bo", "G:2", false}};
    UseScriptedDevice(script);
    GetGameCenterPlatform().LoadUsers({"G:2"});
    // The user arrives with its texture already set, so no separate image call follows. It is tex1
    // because nothing was authenticated here that could have taken the first ID.
    EXPECT_EQ(Settle(), (Calls{"ClearUsers(1)", "SetUser(user{Bo,G:2,0,tex1}, 0)", "TriggerUsersCallbackWrapper()"}));
}

TEST_F(GameCenter, AchievementDescriptionsAndTheirImages)
{
    ScriptedGameCenterDevice::Script script;
    script.descriptions = {{"a.first", "First", "done", "todo", false, 10}, {"a.second", "Second", "", "", true, 5}};
    UseScriptedDevice(script);  // no description image: every image load fails
    LogCapture log;
    GetGameCenterPlatform().LoadAchievementDescriptions();
    // Failed images do not hold back the final trigger; each is logged under the index its
    // description was set with.
    EXPECT_EQ(Settle(), (Calls{"ClearAchievementDescriptions(2)", "SetAchievementDescription(desc{a.first,First,10}, 0)",
                               "SetAchievementDescription(desc{a.second,Second,5}, 1)",
                               "TriggerAchievementDescriptionCallback()"}));
    EXPECT_EQ(log.ConsoleText(), "Failed to load achievement image nr 0\nFailed to load achievement image nr 1\n");
}

// The two outcomes differ for the scripts: an error clears the list with a count of 0 before the
// trigger, while an empty result sends the trigger alone.
TEST_F(GameCenter, AchievementDescriptionFailuresAndEmptyResults)
{
    {
        ScriptedGameCenterDevice::Script script;
        script.descriptionsError = GameCenterError{kGameCenterErrorDomain, 1, "gone"};
        UseScriptedDevice(script);
        LogCapture log;
        GetGameCenterPlatform().LoadAchievementDescriptions();
        EXPECT_EQ(Settle(), (Calls{"ClearAchievementDescriptions(0)", "TriggerAchievementDescriptionCallback()"}));
        EXPECT_EQ(log.ConsoleText(), "Failed to load achievement descriptions gone\n");
    }
    {
        UseScriptedDevice();
        LogCapture log;
        GetGameCenterPlatform().LoadAchievementDescriptions();
        EXPECT_EQ(Settle(), Calls{"TriggerAchievementDescriptionCallback()"});
        EXPECT_EQ(log.ConsoleText(), kGameCenterNoDescriptions);
    }
}

TEST_F(GameCenter, LoadedAchievementsArePrintedCachedAndHandedOver)
{
    ScriptedGameCenterDevice::Script script;
    // The fifth field is a time in seconds since 1970: 0 prints as 1970-01-01 and 86400, one full
    // day, as 1970-01-02. The third field becomes the 1 or 0 in the log.
    script.achievements = {{"a.one", 100.0, true, false, 0, false}, {"a.two", 30.0, false, false, 86400, false}};
    UseScriptedDevice(script);
    LogCapture log;
    GetGameCenterPlatform().LoadAchievements();
    EXPECT_EQ(Settle(), Calls{"AchievementCallbackWrapper(achievements[a.one:100;a.two:30;])"});
    EXPECT_EQ(log.ConsoleText(), "Achievements loaded 2\n"
                                 "Nr 0: a.one - 1 - 1970-01-01 00:00:00 +0000\n"
                                 "Nr 1: a.two - 0 - 1970-01-02 00:00:00 +0000\n");
    EXPECT_EQ(GetGameCenterPlatform().GetAchievementCacheCount(), 2);
}

// A successful report enters the cache, so the count goes from 0 to 1 and the second 50.0 is
// answered with 0 without reaching the device. Raising the progress to 75.0 gets past the cache
// and makes the second report.
TEST_F(GameCenter, ReportingTheSameProgressTwiceReportsOnce)
{
    ScriptedGameCenterDevice& device = UseScriptedDevice();
    LogCapture log;
    GameCenterPlatform& platform = GetGameCenterPlatform();
    platform.ReportProgress("a.half", 50.0);
    EXPECT_EQ(Settle(), Calls{"ProgressCallbackWrapper(1)"});
    platform.ReportProgress("a.half", 50.0);
    EXPECT_EQ(Settle(), Calls{"ProgressCallbackWrapper(0)"});
    ASSERT_EQ(device.GetReportedAchievements().size(), 1u);
    EXPECT_EQ(device.GetReportedAchievements()[0].percentComplete, 50.0);
    EXPECT_EQ(log.ConsoleText(), "Looking for a.half, cache count is 0\n"
                                 "Reporting achievement a.half, with 50.000000\n"
                                 "Looking for a.half, cache count is 1\n"
                                 "Already reported a.half\n");

    platform.ReportProgress("a.half", 75.0);  // more progress is reported again
    EXPECT_EQ(Settle(), Calls{"ProgressCallbackWrapper(1)"});
    EXPECT_EQ(device.GetReportedAchievements().size(), 2u);
}

// The first report finds no cache, loads the player's achievements into one, and only then looks
// up its own. As a.done is already there at 100, nothing is sent for it.
TEST_F(GameCenter, TheCacheIsBuiltFromThePlatformBeforeTheFirstReport)
{
    ScriptedGameCenterDevice::Script script;
    script.achievements = {{"a.done", 100.0, true, false, 0, false}};
    ScriptedGameCenterDevice& device = UseScriptedDevice(script);
    LogCapture log;
    GameCenterPlatform& platform = GetGameCenterPlatform();
    platform.ShowDefaultAchievementBanner(true);
    platform.ReportProgress("a.done", 100.0);  // complete already: not reported
    EXPECT_EQ(Settle(), Calls{"ProgressCallbackWrapper(0)"});
    EXPECT_EQ(log.ConsoleText(), "Adding to cache a.done - 100.000000\n"
                                 "Looking for a.done, cache count is 1\n"
                                 "Already reported a.done\n");
    platform.ReportProgress("a.new", 10.0);
    Settle();
    // Only a.new reached the device, and it carries the banner setting made before the first
    // report.
    ASSERT_EQ(device.GetReportedAchievements().size(), 1u);
    EXPECT_TRUE(device.GetReportedAchievements()[0].showsCompletionBanner);
}

TEST_F(GameCenter, AFailedCacheFillOnlyLogs)
{
    ScriptedGameCenterDevice::Script script;
    script.achievementsError = GameCenterError{kGameCenterErrorDomain, 1, "gone"};
    UseScriptedDevice(script);
    LogCapture log;
    GetGameCenterPlatform().ReportProgress("a.x", 10.0);
    // The report ends with the failed load: no ProgressCallbackWrapper arrives, unlike a repeated
    // report, which is answered with 0.
    EXPECT_EQ(Settle(), Calls());
    EXPECT_EQ(log.ConsoleText(), kGameCenterCacheFailed);
    EXPECT_FALSE(GetGameCenterPlatform().HasAchievementCache());
}

TEST_F(GameCenter, ScoresResetsAndSimpleScoreLoads)
{
    ScriptedGameCenterDevice::Script script;
    script.leaderboard.scores = {{"best", 900, 0, "900 pts", "G:7", 1}};
    ScriptedGameCenterDevice& device = UseScriptedDevice(script);
    GameCenterPlatform& platform = GetGameCenterPlatform();
    platform.ReportScore(900, "best");
    EXPECT_EQ(Settle(), Calls{"ScoreCallbackWrapper(1)"});
    // The device stores the board name first and the value second, the reverse of the ReportScore
    // arguments.
    EXPECT_EQ(device.GetReportedScores(), (std::vector<std::pair<std::string, int64_t>>{{"best", 900}}));
    platform.ResetAllAchievements();
    EXPECT_EQ(Settle(), Calls{"TriggerResetAchievementCallback(1)"});

    // Opened only now, so the log holds nothing from the score report and the reset above.
    LogCapture log;
    platform.LoadScores("best");
    EXPECT_EQ(Settle(), Calls{"ScoreLoaderCallbackWrapper(scores[1])"});
    EXPECT_EQ(log.ConsoleText(), "Nr 0: G:7 - 900 pts - 1970-01-01 00:00:00 +0000\n");
    const GameCenterLeaderboardQuery query = device.GetLeaderboardQueries().back();
    // LoadScores on the platform takes just a board name; these fixed values ask for a single
    // entry starting at rank 1.
    EXPECT_EQ(query.timeScope, 2);
    EXPECT_EQ(query.rangeStart, 1);
    EXPECT_EQ(query.rangeLength, 1);
}

// A missing local score leaves out SetLocalScore and prints a note, but the load still counts as a
// success and ends with 1. The handle given to SetCallback is the 7 in board7.
TEST_F(GameCenter, ALeaderboardWithoutALocalScoreStillGetsItsRangeAndTitle)
{
    ScriptedGameCenterDevice::Script script;
    script.leaderboard.maxRange = 250;
    script.leaderboard.title = "Best pilots";
    ScriptedGameCenterDevice& device = UseScriptedDevice(script);
    LogCapture log;
    GcLeaderboardRequest request;
    request.SetCallback(7);
    request.LoadScores("best", 1, 10, 0, 1);
    // The service works on its own thread, so the load may or may not be over by now; the check
    // accepts a request still loading or a query already recorded.
    EXPECT_TRUE(request.Loading() || device.GetLeaderboardQueries().size() == 1u);
    EXPECT_EQ(Settle(), (Calls{"board7.SetScores(scores[0])", "board7.SetMaxRange(u250)",
                               "board7.SetTitle(\"Best pilots\")", "LeaderboardCallbackWrapper(1)"}));
    EXPECT_EQ(log.ConsoleText(), kGameCenterNoLocalScore);
    EXPECT_FALSE(request.Loading());
    EXPECT_EQ(device.GetLeaderboardQueries().back().rangeLength, 10);
}

TEST_F(GameCenter, LeaderboardFailuresAndLocalScores)
{
    {
        ScriptedGameCenterDevice::Script script;
        script.leaderboardError = GameCenterError{kGameCenterErrorDomain, 1, "nope"};
        UseScriptedDevice(script);
        LogCapture log;
        GcLeaderboardRequest request;
        request.SetCallback(3);
        request.LoadScoresWithUsers("best", 0, {"G:1"});
        // A failed load makes no call on board 3 at all, just the final callback with 0.
        EXPECT_EQ(Settle(), Calls{"LeaderboardCallbackWrapper(0)"});
        EXPECT_EQ(log.ConsoleText(), "Failed to load scores nope\n");
    }
    {
        ScriptedGameCenterDevice::Script script;
        script.leaderboard.localPlayerScore = GameCenterScore{"best", 5, 0, "5", "G:1", 3};
        UseScriptedDevice(script);
        GcLeaderboardRequest request;
        request.SetCallback(4);
        request.LoadScores("best", 1, 1, 0, 2);
        // The local score comes between the score list and the range. The unset range and title
        // are still handed over, as u0 and an empty string.
        EXPECT_EQ(Settle(), (Calls{"board4.SetScores(scores[0])", "board4.SetLocalScore(score{G:1,5})",
                                   "board4.SetMaxRange(u0)", "board4.SetTitle(\"\")", "LeaderboardCallbackWrapper(1)"}));
    }
}

// No step runs while the request is alive, so its results cannot have been delivered before it is
// destroyed. Afterwards neither calls on board 9 nor the final callback may appear, whether the
// load completed before or after that point.
TEST_F(GameCenter, ADisposedLeaderboardRequestReportsToNobody)
{
    ScriptedGameCenterDevice& device = UseScriptedDevice();
    {
        GcLeaderboardRequest request;
        request.SetCallback(9);
        request.LoadScores("best", 1, 1, 0, 2);
    }  // disposed while the service may still be loading
    device.Drain();
    EXPECT_EQ(Settle(), Calls());
}

// Completions on the service thread never call the scripts there: what the
// service thread would call at once waits for the main thread's step, and
// runs there before that step's queued callback.
TEST_F(GameCenter, ImmediateCallsFromTheServiceThreadRunAtTheNextStepInOrder)
{
    ScriptedGameCenterDevice::Script script;
    script.achievements = {{"a.one", 10.0, false, false, 0, false}};
    ScriptedGameCenterDevice& device = UseScriptedDevice(script);
    QueueGameCenterCallback("Earlier", 5);
    GetGameCenterPlatform().LoadAchievements();
    // Drains the device directly because Settle would also run the steps, and the check below
    // needs the moment before the first one.
    device.Drain();
    EXPECT_EQ(m_Scripts.Take(), Calls());  // nothing ran on the service thread
    DispatchGameCenterCallbacks();
    // A single step makes both calls: deferred calls do not use up the step's one queued callback,
    // and they go first even though Earlier was queued before the load.
    EXPECT_EQ(m_Scripts.Take(), (Calls{"AchievementCallbackWrapper(achievements[a.one:10;])", "Earlier(5)"}));
    EXPECT_FALSE(m_Scripts.CalledOffMainThread());
}

TEST_F(GameCenter, ScreensGoToTheService)
{
    ScriptedGameCenterDevice& device = UseScriptedDevice();
    GameCenterPlatform& platform = GetGameCenterPlatform();
    platform.ShowAchievementsUI();
    platform.ShowLeaderboardUI();
    platform.ShowSpecificLeaderboardUI("best", 1);
    // The screens are counted by the service, so its work has to be finished before the count is
    // read.
    device.Drain();
    EXPECT_EQ(device.GetScreensShown(), 3);
}
}  // namespace

// Many service threads completing at once while the main thread runs its
// frames: every call reaches the scripts on the main thread, once, with the
// queue's one-per-frame order kept.
TEST(GameCenterStress, CompletionsFromManyThreadsReachTheMainThreadOnce)
{
    LogCapture log;  // the refused loads print a line each
    RecordingScripts scripts;
    InstallGameCenterScripts(&scripts);
    ResetGameCenterPlatformForTests();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // Needs no capture because kPerThread is a compile-time constant.
        threads.emplace_back([] {
            for (int i = 0; i < kPerThread; ++i)
                QueueGameCenterCallback("Tick", i);
        });
    }
    std::thread loads([&] {
        // A completion-thread LoadFriends: refused at once, which defers its call.
        for (int i = 0; i < kPerThread; ++i)
            GetGameCenterPlatform().LoadFriends();
        done = true;
    });
    size_t delivered = 0;
    int deferred = 0;
    // Sorts calls by name: Tick comes from the queue, and what remains are the deferred refusals
    // of LoadFriends. Lost or repeated calls show up as wrong totals.
    const auto count = [&] {
        for (const std::string& call : scripts.Take())
        {
            if (call.rfind("Tick(", 0) == 0)
                ++delivered;
            else
                ++deferred;
        }
    };
    // The flag is set by the loading thread alone, so this loop can end while other threads are
    // still queueing; the second loop, after the joins, picks up what they added.
    while (!done || GetPendingGameCenterCallbackCount() > 0)
    {
        DispatchGameCenterCallbacks();
        count();
    }
    for (std::thread& thread : threads)
        thread.join();
    loads.join();
    while (GetPendingGameCenterCallbackCount() > 0)
    {
        DispatchGameCenterCallbacks();
        count();
    }
    DispatchGameCenterCallbacks();  // calls deferred after the last step
    count();
    // Four threads with 200 callbacks each give 800, and the 200 refused loads give one deferred
    // call each.
    EXPECT_EQ(delivered, size_t(kThreads * kPerThread));
    EXPECT_EQ(deferred, kPerThread);
    EXPECT_FALSE(scripts.CalledOffMainThread());
    ResetGameCenterPlatformForTests();
    // The recorder is a local object, so it must be withdrawn before the test returns.
    InstallGameCenterScripts(nullptr);
}
