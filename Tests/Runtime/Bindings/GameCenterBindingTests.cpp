// The game-center bindings, called from C#: over the offline device, and over
// devices of the test's where a request must be seen or held open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Kits/Services/GameCenterDevice.h"
#include "Runtime/Bindings/GameCenterLeaderboardRecord.h"
#include "Runtime/Bindings/GameCenterScriptsBridge.h"
#include "Runtime/Platform/GameCenter.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/ShellDeviceQueries.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

using namespace binding_test;

namespace
{
MonoObject* GameCenterCall(const char* method, std::initializer_list<void*> arguments = {})
{
    return CallStatic("BindingFixtures", "GameCenterCalls", method, arguments);
}

// The managed method returns a boxed pointer-sized value. Unboxing yields the address of that
// value, hence the one dereference. Null means that the leaderboard holds no record.
void* RecordOf(MonoObject* board)
{
    MonoObject* boxed = GameCenterCall("Record", {board});
    return boxed ? *static_cast<void**>(mono_object_unbox(boxed)) : nullptr;
}

// Builds a managed string array in the order given. Elements are stored through mono_array_setref,
// which tells the garbage collector about each reference; a raw write would bypass that.
MonoArray* Strings(std::initializer_list<const char*> texts)
{
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), texts.size());
    uintptr_t i = 0;
    for (const char* text : texts)
        mono_array_setref(array, i++, NewString(text));
    return array;
}

/// The managed side as a recorder: "Method(arguments)" for static calls,
/// "board.Method" for calls to a leaderboard, with the leaderboard object.
class RecordingScripts : public GameCenterScripts
{
public:
    void CallStatic(const char* method, const GameCenterArguments& arguments) override
    {
        // Only 32-bit integer arguments are written out, without separators. A call with the
        // single argument 0 becomes "AuthenticateCallbackWrapper(0)", and one without integers
        // ends in "()".
        std::string text = std::string(method) + "(";
        for (const GameCenterArgument& argument : arguments)
            if (const int32_t* value = std::get_if<int32_t>(&argument))
                text += std::to_string(*value);
        calls.push_back(text + ")");
    }
    void CallLeaderboard(GameCenterLeaderboardHandle leaderboard, const char* method,
                         const GameCenterArguments&) override
    {
        // The arguments are dropped here. A leaderboard call adds to both lists but a static call
        // only to calls, so equal indexes in the two lists need not belong together.
        calls.push_back(std::string("board.") + method);
        boards.push_back(GameCenterLeaderboardTarget(leaderboard));
    }
    std::vector<std::string> calls;
    std::vector<MonoObject*> boards;
};

/// A device that reports scores and leaderboard queries and keeps each
/// leaderboard load open until the test completes it.
class HoldingDevice : public OfflineGameCenterDevice
{
public:
    bool IsAuthenticated() const override { return true; }
    void ReportScore(const std::string& category, int64_t value, DoneCallback done) override
    {
        scores.emplace_back(category, value);
        // Completes inside the call, unlike the leaderboard loads below, so a reported score needs
        // no further step from the test.
        done(nullptr);
    }
    void LoadScores(const GameCenterLeaderboardQuery& query, LeaderboardCallback done) override
    {
        queries.push_back(query);
        // Keeping the callback instead of calling it is what holds the load open. queries and held
        // grow together, so index n means the same load in both.
        held.push_back(std::move(done));
    }
    void Complete(size_t index)
    {
        GameCenterLeaderboardResult result;
        result.title = "Top";
        held[index](result, nullptr);
    }
    void Complete(size_t index, const GameCenterLeaderboardResult& result) { held[index](result, nullptr); }
    std::vector<std::pair<std::string, int64_t>> scores;
    std::vector<GameCenterLeaderboardQuery> queries;
    // Completing a load does not remove its entry, so the indexes of later loads stay as they
    // were.
    std::vector<LeaderboardCallback> held;
};

// Runs the bindings against a recorder in place of the managed receiver, starting with the offline
// device. Both the recorder and the holding device are members, so they outlive the test body and
// are uninstalled in TearDown.
class GameCenterBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        ShellDeviceQueries queries;
        queries.getSystemVersion = [] { return "7.0"; };
        SetShellDeviceQueries(&queries);
        InstallGameCenterScripts(&m_Scripts);
        InstallGameCenterDevice(nullptr);
        // The platform's state is shared by all tests in the process. It is reset after the device
        // is installed, the same order that UseHoldingDevice follows.
        ResetGameCenterPlatformForTests();
    }
    void TearDown() override
    {
        // The recorder and the device are uninstalled here because they are destroyed with the
        // fixture, and nothing may call into them afterwards.
        ResetGameCenterPlatformForTests();
        InstallGameCenterDevice(nullptr);
        InstallGameCenterScripts(nullptr);
        SetShellDeviceQueries(nullptr);
        BindingTest::TearDown();
    }
    // Replaces the offline device in mid-test. The reset drops whatever the platform had kept from
    // the offline one, so call this before the requests under test.
    HoldingDevice& UseHoldingDevice()
    {
        InstallGameCenterDevice(&m_Device);
        ResetGameCenterPlatformForTests();
        return m_Device;
    }

    RecordingScripts m_Scripts;
    HoldingDevice m_Device;
};
}  // namespace

TEST_F(GameCenterBindingTest, OfflineThePlayerIsNotAuthenticatedAndAuthenticatingAnswersFalseInALaterFrame)
{
    EXPECT_FALSE(AsBool(GameCenterCall("Authenticated")));
    EXPECT_EQ(ToUTF8(GameCenterCall("Player")), "'' '' adult no image");
    GameCenterCall("Authenticate");
    // The answer is queued, not delivered inside the call; it takes the dispatch below, standing
    // for a later frame, to bring it to the scripts.
    EXPECT_TRUE(m_Scripts.calls.empty());
    DispatchGameCenterCallbacks();
    EXPECT_EQ(m_Scripts.calls, (std::vector<std::string>{"AuthenticateCallbackWrapper(0)"}));
    EXPECT_FALSE(AsBool(GameCenterCall("Authenticated")));
}

TEST_F(GameCenterBindingTest, LoadingFriendsUnauthenticatedFirstPrintsThatAuthenticationIsNeeded)
{
    LogCapture capture;
    GameCenterCall("LoadFriends");
    EXPECT_EQ(capture.ConsoleText(), kGameCenterMustAuthenticate);
    // The refusal arrives without any dispatch, unlike the answer to Authenticate.
    EXPECT_EQ(m_Scripts.calls, (std::vector<std::string>{"TriggerFriendsCallbackWrapper(0)"}));
}

TEST_F(GameCenterBindingTest, AReportedScoreKeepsAllSixtyFourBits)
{
    HoldingDevice& device = UseHoldingDevice();
    // This is 1099511627783. Cut to 32 bits it would arrive as 7.
    int64_t score = (int64_t(1) << 40) + 7;
    GameCenterCall("ReportScore", {&score, NewString("board.main")});
    // The low 32 bits of this value are all zero, so a truncated score would arrive as 0.
    int64_t negative = INT64_MIN;
    GameCenterCall("ReportScore", {&negative, NewString("")});
    ASSERT_EQ(device.scores.size(), 2u);
    EXPECT_EQ(device.scores[0], (std::pair<std::string, int64_t>{"board.main", (int64_t(1) << 40) + 7}));
    EXPECT_EQ(device.scores[1].second, INT64_MIN);
}

TEST_F(GameCenterBindingTest, LeaderboardLoadsAskForTheirRangeAndThePlayersFormForTheFirstTenRanks)
{
    HoldingDevice& device = UseHoldingDevice();
    MonoObject* board = GameCenterCall("NewLeaderboard");
    // 11 and 25 differ from each other and from the 1 and 10 of the second query, and the two
    // scopes differ too, so swapped arguments cannot go unnoticed.
    int from = 11;
    int count = 25;
    int playerScope = 1;
    int timeScope = 0;
    GameCenterCall("LoadScores", {board, NewString("board.main"), &from, &count, &playerScope, &timeScope});
    int weekly = 1;
    // The script gives no range and no player scope here. The start of 1, the length of 10 and the
    // player scope of 0 expected below are therefore filled in on the way to the device, while
    // weekly arrives as the time scope.
    GameCenterCall("LoadScoresWithUsers", {board, NewString("board.side"), &weekly, Strings({"G:1", "G:2"})});
    ASSERT_EQ(device.queries.size(), 2u);
    const GameCenterLeaderboardQuery& range = device.queries[0];
    EXPECT_EQ(range.category, "board.main");
    EXPECT_EQ(range.rangeStart, 11);
    EXPECT_EQ(range.rangeLength, 25);
    EXPECT_EQ(range.playerScope, 1);
    EXPECT_EQ(range.timeScope, 0);
    EXPECT_FALSE(range.forPlayers);
    const GameCenterLeaderboardQuery& players = device.queries[1];
    EXPECT_EQ(players.category, "board.side");
    EXPECT_EQ(players.rangeStart, 1);
    EXPECT_EQ(players.rangeLength, 10);
    EXPECT_EQ(players.playerScope, 0);
    EXPECT_EQ(players.timeScope, 1);
    EXPECT_TRUE(players.forPlayers);
    EXPECT_EQ(players.playerIDs, (std::vector<std::string>{"G:1", "G:2"}));
    GameCenterCall("Dispose", {board});
}

TEST_F(GameCenterBindingTest, ASecondLoadFreesTheFirstRecordWhoseCompletionThenReachesNobody)
{
    HoldingDevice& device = UseHoldingDevice();
    MonoObject* board = GameCenterCall("NewLeaderboard");
    int from = 1;
    int count = 5;
    int scope = 0;
    GameCenterCall("LoadScores", {board, NewString("first"), &from, &count, &scope, &scope});
    void* first = RecordOf(board);
    EXPECT_TRUE(AsBool(GameCenterCall("Loading", {board})));
    // Issued while the first load is still open, so the device now holds two callbacks for one
    // leaderboard, and only the second belongs to a live record.
    GameCenterCall("LoadScores", {board, NewString("second"), &from, &count, &scope, &scope});
    EXPECT_NE(RecordOf(board), nullptr);
    ASSERT_EQ(device.held.size(), 2u);

    device.Complete(0);  // the freed record's load
    EXPECT_TRUE(m_Scripts.calls.empty());
    // Still loading, because the late completion of the first load must not mark the second as
    // finished.
    EXPECT_TRUE(AsBool(GameCenterCall("Loading", {board})));

    device.Complete(1);
    // Guards the index below; the test ends here if the completion reached nobody.
    ASSERT_FALSE(m_Scripts.calls.empty());
    EXPECT_EQ(m_Scripts.calls[0], "board.SetScores");
    for (MonoObject* target : m_Scripts.boards)
        EXPECT_EQ(target, board);
    EXPECT_FALSE(AsBool(GameCenterCall("Loading", {board})));
    (void)first;
    GameCenterCall("Dispose", {board});
}

TEST_F(GameCenterBindingTest, LoadingWithoutARecordIsFalseAndDisposingTwiceFreesOnceAndClearsTheField)
{
    UseHoldingDevice();
    MonoObject* board = GameCenterCall("NewLeaderboard");
    // A new leaderboard has no record yet, and asking about it must answer false instead of
    // following a null pointer.
    EXPECT_FALSE(AsBool(GameCenterCall("Loading", {board})));
    GameCenterCall("Dispose", {board});  // nothing held: nothing to free
    EXPECT_EQ(RecordOf(board), nullptr);

    int from = 1;
    int count = 1;
    int scope = 0;
    GameCenterCall("LoadScores", {board, NewString("main"), &from, &count, &scope, &scope});
    EXPECT_NE(RecordOf(board), nullptr);
    GameCenterCall("Dispose", {board});
    // The field in the managed object is cleared along with the free, which is what makes the next
    // Dispose find nothing to release.
    EXPECT_EQ(RecordOf(board), nullptr);
    GameCenterCall("Dispose", {board});  // a second free would be a double free (ASan)
    EXPECT_EQ(RecordOf(board), nullptr);
    EXPECT_FALSE(AsBool(GameCenterCall("Loading", {board})));
    // The disposed record's load reports to nobody.
    m_Device.Complete(0);
    // The device kept the callback beyond the life of the record, so completing it now must
    // neither touch the freed memory nor call the scripts.
    EXPECT_TRUE(m_Scripts.calls.empty());
}

// --- The managed platform as the results' receiver ---

namespace
{
// Sends results to the real managed platform in place of the recorder. A C# listener notes what
// arrives, and the tests read its notes back as text through "Results".
class ManagedGameCenterTest : public GameCenterBindingTest
{
protected:
    void SetUp() override
    {
        GameCenterBindingTest::SetUp();
        // Has to follow the base SetUp, which installs the recorder that this call replaces.
        InstallManagedGameCenterScripts();
        GameCenterCall("Listen");
    }
    void TearDown() override
    {
        // Stops the listener before the base class takes the scripts, the device and the platform
        // state away.
        GameCenterCall("StopListening");
        GameCenterBindingTest::TearDown();
    }
    static GameCenterLeaderboardResult TwoScores()
    {
        GameCenterLeaderboardResult result;
        // 2 to the 33rd plus 5 is 8589934597, which would arrive as 5 if a step on the way kept
        // only 32 bits. The next score is negative to show that the sign survives as well.
        result.scores.push_back(GameCenterScore{"main", (int64_t(1) << 33) + 5, 1700000000, "8,589,934,597", "G:7", 1});
        result.scores.push_back(GameCenterScore{"main", -3, 0, "-3", "G:8", 2});
        result.localPlayerScore = GameCenterScore{"main", 99, 0, "99", "G:1", 4};
        // Lies above the largest signed 32-bit number; read as signed it would show as -294967296
        // instead of 4000000000.
        result.maxRange = 4000000000u;
        result.title = "High scores";
        return result;
    }
};
}  // namespace

TEST_F(ManagedGameCenterTest, TheOfflineAuthenticationReachesTheManagedPlatformInALaterFrame)
{
    GameCenterCall("Authenticate");
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "");
    DispatchGameCenterCallbacks();
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Authenticate:0");
    // Adds its result without another dispatch, since an unauthenticated friends request is
    // answered at once.
    GameCenterCall("LoadFriends");
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Authenticate:0 Friends:0");
}

TEST_F(ManagedGameCenterTest, ScoresReachTheManagedPlatformAndTheLeaderboardAsTheirRecords)
{
    HoldingDevice& device = UseHoldingDevice();
    // The platform's own score load: its scores go to the static loader.
    GameCenterCall("PlatformLoadScores", {NewString("main")});
    ASSERT_EQ(device.held.size(), 1u);
    device.Complete(0, TwoScores());
    EXPECT_EQ(ToUTF8(GameCenterCall("PlatformScores")),
              "[main 8589934597 '8,589,934,597' G:7 #1][main -3 '-3' G:8 #2]");
    // The count of scores is noted as soon as the device completes, with no dispatch in between.
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Scores:2");

    MonoObject* board = GameCenterCall("NewLeaderboard");
    int from = 1;
    int count = 2;
    int scope = 0;
    // scope is passed twice, so the player scope and the time scope are both 0.
    GameCenterCall("LoadScores", {board, NewString("main"), &from, &count, &scope, &scope});
    ASSERT_EQ(device.held.size(), 2u);
    device.Complete(1, TwoScores());
    // Title, range, scores and the local player's score are already in the managed object at this
    // point, before the dispatch below.
    EXPECT_EQ(ToUTF8(GameCenterCall("BoardState", {board})),
              "'High scores' 4000000000 [main 8589934597 '8,589,934,597' G:7 #1][main -3 '-3' G:8 #2] local 99");
    DispatchGameCenterCallbacks();
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Scores:2 Leaderboard:1");
    GameCenterCall("Dispose", {board});
}

namespace
{
/// An authenticated device that finds the players, descriptions and
/// achievements the test gives it, at once; its photos and images fail as
/// offline.
class StockedDevice : public OfflineGameCenterDevice
{
public:
    bool IsAuthenticated() const override { return true; }
    // Friends take two steps: this gives identifiers only, and LoadPlayers then turns them into
    // players.
    void LoadFriendIdentifiers(IdentifiersCallback done) override { done({"G:7", "G:8"}, nullptr); }
    void LoadPlayers(const std::vector<std::string>& ids, PlayersCallback done) override
    {
        // The result follows the order of the identifiers asked for, not that of the stock, and an
        // unknown identifier is left out. Asking for G:8 and then G:7 gives G:8 first.
        std::vector<GameCenterPlayer> found;
        for (const std::string& id : ids)
            for (const GameCenterPlayer& player : players)
                if (player.playerID == id)
                    found.push_back(player);
        done(found, nullptr);
    }
    void LoadAchievementDescriptions(DescriptionsCallback done) override { done(descriptions, nullptr); }
    void LoadAchievements(AchievementsCallback done) override { done(achievements, nullptr); }

    // The escapes are the two UTF-8 bytes of an o with diaeresis, there to show that names beyond
    // ASCII survive the trip. The second escape ends at the r, which is no hexadecimal digit.
    std::vector<GameCenterPlayer> players{{"Ada", "G:7", true}, {"B\xC3\xB6rje", "G:8", false}};
    // The second entry carries the edge cases: an empty text, the hidden flag and the largest
    // signed 32-bit number of points.
    std::vector<GameCenterAchievementDescription> descriptions{
        {"first.win", "First win", "Won once", "Win a game", false, 10},
        {"secret", "Secret", "Found it", "", true, 2147483647},
    };
    std::vector<GameCenterAchievement> achievements{
        {"first.win", 100.0, true, false, 1700000000, false},
        {"half.way", 37.5, false, true, int64_t(1) << 40, false},  // past int32: the latest second it can hold
    };
};
}  // namespace

TEST_F(ManagedGameCenterTest, UsersFriendsDescriptionsAndAchievementsReachTheManagedPlatformAsTheirRecords)
{
    StockedDevice device;
    InstallGameCenterDevice(&device);
    ResetGameCenterPlatformForTests();
    LogCapture capture;

    // Asked in the reverse of the stock's order, so the expected text shows that the order of the
    // request is kept.
    GameCenterCall("LoadUsers", {Strings({"G:8", "G:7"})});
    GameCenterCall("LoadFriends");
    GameCenterCall("LoadAchievementDescriptions");
    GameCenterCall("LoadAchievements");
    // The records are there at once; the batches' completions follow, one a
    // frame.
    EXPECT_EQ(ToUTF8(GameCenterCall("Users")), "[B\xC3\xB6rje G:8 0 no image][Ada G:7 1 no image]");
    EXPECT_EQ(ToUTF8(GameCenterCall("Friends")), "[Ada G:7 1 no image][B\xC3\xB6rje G:8 0 no image]");
    EXPECT_EQ(ToUTF8(GameCenterCall("Descriptions")),
              "[first.win 'First win' 'Won once' 'Win a game' 0 10][secret 'Secret' 'Found it' '' 1 2147483647]");
    // The second time is 1099511627776 seconds, which is held at 2147483647; plain truncation
    // would have given 0.
    EXPECT_EQ(ToUTF8(GameCenterCall("Achievements")),
              "[first.win 100 1 0 1700000000][half.way 37.5 0 1 2147483647]");
    // Achievements report within the call, while the other three completions are still queued.
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Achievements:2");
    // Each text contains the one before it, because the listener's notes accumulate. The
    // completions come in the order of the requests: users, friends, descriptions.
    const char* frames[] = {"Achievements:2 Users:2", "Achievements:2 Users:2 Friends:1",
                            "Achievements:2 Users:2 Friends:1 AchievementDescriptions:2"};
    for (const char* results : frames)
    {
        DispatchGameCenterCallbacks();
        EXPECT_EQ(ToUTF8(GameCenterCall("Results")), results);
    }
    // The device is a local that is destroyed before TearDown runs, so it has to be uninstalled
    // here.
    InstallGameCenterDevice(nullptr);
}

TEST_F(ManagedGameCenterTest, AnExceptionFromTheScriptsIsLoggedAndTheNextResultStillArrives)
{
    GameCenterCall("ListenAndThrow");
    LogCapture capture;
    GameCenterCall("Authenticate");
    DispatchGameCenterCallbacks();
    // The listener must behave again before the next request, so that the friends result shows
    // delivery still works after the fault.
    GameCenterCall("StopThrowing");
    EXPECT_TRUE(capture.Contains("listener fault"));
    GameCenterCall("LoadFriends");
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Authenticate:0 Friends:0");
}

TEST_F(ManagedGameCenterTest, AResultForAMethodTheEngineAssemblyLacksIsSkippedQuietly)
{
    LogCapture capture;
    struct Case
    {
        const char* method;
        int32_t argument;
    } cases[] = {
        {"NoSuchCallbackWrapper", 1},                               // no method of that name
        {"AuthenticateCallbackWrapper", kGameCenterNoArgument},     // not without its argument
        {"TriggerUsersCallbackWrapper", 1},                         // not with an argument
    };
    for (const Case& c : cases)
    {
        // Queued directly, past the platform's own requests, so that names and argument forms it
        // would not produce can be tried. A callback runs only if the name exists and the presence
        // of an argument fits.
        QueueGameCenterCallback(c.method, c.argument);
        DispatchGameCenterCallbacks();
        EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "") << c.method;
    }
    EXPECT_TRUE(capture.Entries().empty());
    // The platform's own results still arrive.
    QueueGameCenterCallback("AuthenticateCallbackWrapper", 1);
    // The same method as in the second case above, now with its argument, so the earlier silence
    // was due to the mismatch alone.
    DispatchGameCenterCallbacks();
    EXPECT_EQ(ToUTF8(GameCenterCall("Results")), "Authenticate:1");
}

TEST_F(ManagedGameCenterTest, ResultsOfADisposedLeaderboardReachNoLeaderboardMadeAfterIt)
{
    // The first load completes on the service's thread, so its results wait
    // for the main thread; the leaderboard is disposed before they arrive.
    ScriptedGameCenterDevice service;
    // The script is a local copy, so the changes take effect only once SetScript hands it back.
    ScriptedGameCenterDevice::Script script = service.GetScript();
    // The title and the range of 7 act as markers: if the first load's result reached the second
    // leaderboard, they would show in its state below.
    script.leaderboard.title = "The first's";
    script.leaderboard.maxRange = 7;
    service.SetScript(script);
    InstallGameCenterDevice(&service);
    ResetGameCenterPlatformForTests();
    int from = 1;
    int count = 5;
    int scope = 0;
    MonoObject* first = GameCenterCall("NewLeaderboard");
    GameCenterCall("LoadScores", {first, NewString("main"), &from, &count, &scope, &scope});
    // Lets the first load finish before the leaderboard is disposed; otherwise there might be no
    // waiting result for the dispatch below to deliver.
    service.Drain();
    GameCenterCall("Dispose", {first});

    // A leaderboard made afterwards, whose own load stays open.
    InstallGameCenterDevice(&m_Device);
    // An allocator may give the new record the address just freed. A waiting result matched by
    // address alone would then land on this leaderboard.
    MonoObject* second = GameCenterCall("NewLeaderboard");
    GameCenterCall("LoadScores", {second, NewString("main"), &from, &count, &scope, &scope});
    DispatchGameCenterCallbacks();
    // The gap between 0 and "local" is the empty list of scores.
    EXPECT_EQ(ToUTF8(GameCenterCall("BoardState", {second})), "'' 0  local 0");
    EXPECT_EQ(ToUTF8(GameCenterCall("BoardState", {first})), "'' 0  local 0");
    // m_Device holds this load's callback and never completes it, so the leaderboard has to be
    // still loading after the dispatch.
    EXPECT_TRUE(AsBool(GameCenterCall("Loading", {second})));
    GameCenterCall("Dispose", {second});
    InstallGameCenterDevice(nullptr);
}
