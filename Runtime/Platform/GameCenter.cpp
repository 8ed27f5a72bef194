/*
 * Connects a game-center device to the scripts: requests go to the installed GameCenterDevice, and
 * their results come back by two routes. Data goes through Call, which delivers at once on the
 * main thread and otherwise defers; most closing notifications go through QueueGameCenterCallback.
 * DispatchGameCenterCallbacks empties the deferred calls first and then delivers one queued
 * callback, so data handed over before its notification also reaches the scripts before it.
 * Completions share the platform's State under its mutex, while each leaderboard load has its own
 * Pending record.
 */
#include "Runtime/Platform/GameCenter.h"

#include <atomic>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
// The system versions whose service behaves differently.
constexpr const char kMinimumSupportedVersion[] = "4.1";
constexpr const char kPhotosVersion[] = "5.0";

// Conditions of a user load.
constexpr int kConditionUsers = 0;
constexpr int kConditionFriends = 1;

// A notification with at most one integer argument. The name is kept as a bare pointer, so it must
// outlive its time in the queue; the callers here pass string literals.
struct QueuedCallback
{
    const char* method = nullptr;
    int32_t argument = kGameCenterNoArgument;
};

// An immediate call that was made off the main thread and waits for the
// next game-center step.
struct DeferredCall
{
    // Chooses the target: true calls the method on the leaderboard handle, false calls a static
    // script method and ignores the handle.
    bool onLeaderboard = false;
    GameCenterLeaderboardHandle leaderboard = 0;
    const char* method = nullptr;
    GameCenterArguments arguments;
};

// One mutex guards both lists, because completions may add to either from any thread while a
// dispatch takes from them. Deferred calls leave all together, queued ones singly.
struct CallbackQueue
{
    std::mutex mutex;
    std::deque<QueuedCallback> queued;
    std::vector<DeferredCall> deferred;
};

// Never destroyed: a service may complete after static destruction began.
CallbackQueue& GetCallbackQueue()
{
    static CallbackQueue* queue = new CallbackQueue();
    return *queue;
}

// Atomic, so a completion on another thread can read these while an installer stores a new
// pointer. Nothing here deletes the objects: whoever installs one keeps it alive for as long as it
// may be used.
std::atomic<GameCenterDevice*> s_Device{nullptr};
std::atomic<GameCenterScripts*> s_Scripts{nullptr};
std::atomic<GameCenterTextures*> s_Textures{nullptr};
GameCenterPlatform* s_Platform = nullptr;

// Falls back to the offline device when none is installed, so callers need no null test. The
// pointer is loaded anew on each call, so a newly installed device serves the next request.
GameCenterDevice& GetDevice()
{
    static OfflineGameCenterDevice* offline = new OfflineGameCenterDevice();
    GameCenterDevice* device = s_Device.load();
    return device != nullptr ? *device : *offline;
}

void Deliver(const DeferredCall& call)
{
    // Without installed scripts the call is dropped, not kept for later.
    GameCenterScripts* scripts = s_Scripts.load();
    if (scripts == nullptr || call.method == nullptr)
        return;
    if (call.onLeaderboard)
        scripts->CallLeaderboard(call.leaderboard, call.method, call.arguments);
    else
        scripts->CallStatic(call.method, call.arguments);
}

// An immediate call: at once on the main thread, else at the next step.
void Call(DeferredCall call)
{
    if (CurrentThreadIsMainThread())
    {
        Deliver(call);
        return;
    }
    // The arguments move into the queue by value, so they stay valid after the completion that
    // made them has returned.
    CallbackQueue& queue = GetCallbackQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.deferred.push_back(std::move(call));
}

void CallStatic(const char* method, GameCenterArguments arguments = {})
{
    Call(DeferredCall{false, 0, method, std::move(arguments)});
}

void CallLeaderboard(GameCenterLeaderboardHandle leaderboard, const char* method, GameCenterArguments arguments)
{
    Call(DeferredCall{true, leaderboard, method, std::move(arguments)});
}

// Gives an empty reference when no texture maker is installed; callers store it or pass it on just
// as they would a real placeholder.
GameCenterTextureRef MakePlaceholder()
{
    GameCenterTextures* textures = s_Textures.load();
    return textures != nullptr
               ? textures->CreatePlaceholder(kGameCenterPlaceholderImageSize, kGameCenterPlaceholderImageSize)
               : GameCenterTextureRef();
}

GameCenterTextureRef TextureFromImage(const GameCenterImage& image)
{
    GameCenterTextures* textures = s_Textures.load();
    return textures != nullptr ? textures->FromImage(image) : GameCenterTextureRef();
}

// An unknown system version, given as an empty string, counts as too old. It therefore makes the
// platform unsupported and turns off the photo loads.
bool SystemVersionAtLeast(const char* version)
{
    const std::string system = GetSystemVersion();
    return !system.empty() && CompareSystemVersions(system, version) >= 0;
}

// Clamps instead of wrapping, because the script records hold 32-bit seconds: 3000000000 becomes
// 2147483647, where keeping the low 32 bits would give -1294967296.
int32_t ToWholeSeconds(int64_t seconds)
{
    if (seconds > INT32_MAX)
        return INT32_MAX;
    if (seconds < INT32_MIN)
        return INT32_MIN;
    return int32_t(seconds);
}

// A date the way the platform describes one in its log lines.
std::string DescribeDate(int64_t secondsSince1970)
{
    // The text is in UTC, which is why the offset is a fixed +0000: 0 becomes "1970-01-01 00:00:00
    // +0000". A time that gmtime_r cannot represent is given as the bare number of seconds.
    const std::time_t time = std::time_t(secondsSince1970);
    std::tm parts{};
    if (gmtime_r(&time, &parts) == nullptr)
        return std::to_string(secondsSince1970);
    char text[64];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

GcScoreData ToScoreData(const GameCenterScore& score)
{
    return GcScoreData{score.category, score.value,       ToWholeSeconds(score.date), score.formattedValue,
                       score.playerID, int32_t(score.rank)};
}

// Hands a finished score load to the scripts: a simple request's array goes
// to ScoreLoaderCallbackWrapper, a leaderboard request's to its leaderboard.
void DeliverScores(const GameCenterLeaderboardResult& result, const GameCenterError* error, bool leaderboardRequest,
                   GameCenterLeaderboardHandle leaderboard)
{
    // Stays empty on an error. A simple request then still gets its callback, with an empty array;
    // a leaderboard request gets no Set calls, only the queued argument 0.
    std::vector<GcScoreData> scores;
    if (error != nullptr)
    {
        PrintConsole(kGameCenterScoresFailed, error->description.c_str());
        if (leaderboardRequest)
            QueueGameCenterCallback("LeaderboardCallbackWrapper", 0);
    }
    else
    {
        scores.reserve(result.scores.size());
        for (size_t i = 0; i < result.scores.size(); ++i)
        {
            const GameCenterScore& score = result.scores[i];
            PrintConsole(kGameCenterScoreLine, int(i), score.playerID.c_str(), score.formattedValue.c_str(),
                         DescribeDate(score.date).c_str());
            scores.push_back(ToScoreData(score));
        }
        // The Set calls come before the queued 1, so the leaderboard is already filled when the
        // scripts hear of success. On the main thread they run right here, and elsewhere they are
        // deferred and go out ahead of the queued callback.
        if (leaderboardRequest)
        {
            CallLeaderboard(leaderboard, "SetScores", {scores});
            if (result.localPlayerScore.has_value())
                CallLeaderboard(leaderboard, "SetLocalScore", {ToScoreData(*result.localPlayerScore)});
            else
                PrintConsole("%s", kGameCenterNoLocalScore);
            CallLeaderboard(leaderboard, "SetMaxRange", {result.maxRange});
            CallLeaderboard(leaderboard, "SetTitle", {result.title});
            QueueGameCenterCallback("LeaderboardCallbackWrapper", 1);
        }
    }
    if (!leaderboardRequest)
        CallStatic("ScoreLoaderCallbackWrapper", {std::move(scores)});
}
}  // namespace

// --- State -------------------------------------------------------------------------

struct GameCenterPlatform::State
{
    // Completions of the service reach this from any thread.
    mutable std::mutex mutex;
    GameCenterTextureRef localPlayerImage;
    // Kept apart from the image because an empty texture reference can also be the stored result.
    bool hasLocalPlayerImage = false;
    // No value means not loaded yet, and an empty map means loaded without any achievements. Only
    // the first makes ReportProgress ask the service before it reports.
    std::optional<std::map<std::string, GameCenterAchievement>> achievementCache;
    bool showCompletionBanner = false;
    // Photo loads finished in the running batch, failed ones included; set back to 0 when the
    // batch is complete.
    int userImageLoads = 0;
    int descriptionImageLoads = 0;
};

GameCenterPlatform::GameCenterPlatform() : m_State(std::make_shared<State>())
{
    // Support is worked out when the platform is created, from the device installed at that
    // moment, so the device has to be installed before the first GetGameCenterPlatform. System 4.1
    // itself is still supported.
    m_Supported = GetDevice().HasLocalPlayer() && SystemVersionAtLeast(kMinimumSupportedVersion);
    if (!m_Supported)
        PrintConsole("%s", kGameCenterNotSupported);
}

GameCenterPlatform& GetGameCenterPlatform()
{
    // Never destroyed: completions may still arrive during shutdown.
    if (s_Platform == nullptr)
        s_Platform = new GameCenterPlatform();
    return *s_Platform;
}

// Empties both callback lists too, so nothing left by one test reaches the next. Call it only when
// no request is outstanding, because several completions hold a plain pointer to the platform.
void ResetGameCenterPlatformForTests()
{
    delete s_Platform;
    s_Platform = nullptr;
    CallbackQueue& queue = GetCallbackQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.queued.clear();
    queue.deferred.clear();
}

void InstallGameCenterDevice(GameCenterDevice* device)
{
    s_Device.store(device);
}

void InstallGameCenterScripts(GameCenterScripts* scripts)
{
    s_Scripts.store(scripts);
}

void InstallGameCenterTextures(GameCenterTextures* textures)
{
    s_Textures.store(textures);
}

// --- Authentication ----------------------------------------------------------------

void GameCenterPlatform::Authenticate()
{
    // This answer and the one for a player already signed in go through CallStatic, so on the main
    // thread the scripts hear them before Authenticate returns. The result of a real sign-in comes
    // through the queue, in a later dispatch.
    if (!m_Supported)
    {
        CallStatic("AuthenticateCallbackWrapper", {int32_t(0)});
        return;
    }
    if (GetDevice().IsAuthenticated())
    {
        CallStatic("AuthenticateCallbackWrapper", {int32_t(1)});
        return;
    }
    GetDevice().AuthenticateLocalPlayer([this](const GameCenterError* error) { OnAuthenticated(error); });
}

// Ends in one AuthenticateCallbackWrapper: 0 on an error, 1 once a local player image is stored.
// From system 5.0 on, success waits for the photo load, whether or not that yields a photo; older
// systems get a placeholder at once.
void GameCenterPlatform::OnAuthenticated(const GameCenterError* error)
{
    if (error != nullptr)
    {
        PrintConsole(kGameCenterAuthenticationFailed, error->description.c_str());
        QueueGameCenterCallback("AuthenticateCallbackWrapper", 0);
        return;
    }
    if (SystemVersionAtLeast(kPhotosVersion))
    {
        PrintConsole("%s", kGameCenterUserAuthenticated5);
        // The completion holds its own reference, which keeps the mutex and the image alive until
        // it has run.
        std::shared_ptr<State> state = m_State;
        GetDevice().LoadLocalPlayerPhoto([this, state](const GameCenterImage* image, const GameCenterError* photoError) {
            const GameCenterTextureRef texture = UserPhotoToTexture(image, photoError);
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->localPlayerImage = texture;
                state->hasLocalPlayerImage = true;
            }
            QueueGameCenterCallback("AuthenticateCallbackWrapper", 1);
        });
        return;
    }
    PrintConsole("%s", kGameCenterUserAuthenticated);
    const GameCenterTextureRef placeholder = MakePlaceholder();
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->localPlayerImage = placeholder;
        m_State->hasLocalPlayerImage = true;
    }
    QueueGameCenterCallback("AuthenticateCallbackWrapper", 1);
}

// The image alone decides the result: one that comes together with an error is still used, and a
// missing one gives a placeholder even without an error. The error's domain and code only add a
// log line.
GameCenterTextureRef GameCenterPlatform::UserPhotoToTexture(const GameCenterImage* image, const GameCenterError* error)
{
    if (error != nullptr)
    {
        PrintConsole(kGameCenterImageDownloadFailed, error->description.c_str());
        if (error->domain == kGameCenterErrorDomain && error->code == kGameCenterErrorCommunicationsFailure)
            PrintConsole("%s", kGameCenterNoProfilePhoto);
    }
    if (image == nullptr)
    {
        PrintConsole("%s", kGameCenterUsingCachedImage);
        return MakePlaceholder();
    }
    return TextureFromImage(*image);
}

// Asks the device each time instead of remembering the last sign-in, so the answer follows the
// device's present state.
bool GameCenterPlatform::Authenticated() const
{
    return m_Supported && GetDevice().IsAuthenticated();
}

// Empty when unsupported; the device is not asked then.
std::string GameCenterPlatform::UserName() const
{
    return m_Supported ? GetDevice().GetLocalPlayerAlias() : std::string();
}

std::string GameCenterPlatform::UserID() const
{
    return m_Supported ? GetDevice().GetLocalPlayerID() : std::string();
}

bool GameCenterPlatform::Underage() const
{
    return m_Supported && GetDevice().IsUnderage();
}

// The stored image is returned only while the player is authenticated. Otherwise a new placeholder
// replaces whatever was stored and stays until a later authentication or call stores another.
GameCenterTextureRef GameCenterPlatform::UserImage()
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        if (Authenticated() && m_State->hasLocalPlayerImage)
            return m_State->localPlayerImage;
    }
    // Made outside the lock, so completions need not wait for the mutex while the texture is
    // created.
    const GameCenterTextureRef placeholder = MakePlaceholder();
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->localPlayerImage = placeholder;
    m_State->hasLocalPlayerImage = true;
    return placeholder;
}

// --- Friends and users -------------------------------------------------------------

void GameCenterPlatform::LoadFriends()
{
    // Without a signed-in player the scripts get 0 through CallStatic, and the service is not
    // asked.
    if (!Authenticated())
    {
        PrintConsole("%s", kGameCenterMustAuthenticate);
        CallStatic("TriggerFriendsCallbackWrapper", {int32_t(0)});
        return;
    }
    // Friends load in two steps, first the identifiers and then the players behind them. An empty
    // list needs no case of its own here, since LoadUsersWithCondition finishes the request for
    // it.
    GetDevice().LoadFriendIdentifiers([this](const std::vector<std::string>& identifiers, const GameCenterError*) {
        LoadUsersWithCondition(identifiers, kConditionFriends);
    });
}

void GameCenterPlatform::LoadUsers(const std::vector<std::string>& userIDs)
{
    LoadUsersWithCondition(userIDs, kConditionUsers);
}

// Serves both friends and plain users; the condition travels along to pick the script methods and
// the closing callback. An empty id list, a failed load and an empty answer all go straight to
// that callback, with no Clear or Set call before it.
void GameCenterPlatform::LoadUsersWithCondition(const std::vector<std::string>& userIDs, int condition)
{
    if (userIDs.empty())
    {
        TriggerUsersCallback(condition);
        return;
    }
    GetDevice().LoadPlayers(userIDs, [this, condition](const std::vector<GameCenterPlayer>& players,
                                                       const GameCenterError* error) {
        if (error != nullptr || players.empty())
        {
            PrintConsole("%s", kGameCenterUserListFailed);
            TriggerUsersCallback(condition);
            return;
        }
        ProcessUsers(players, condition);
    });
}

// Sends the count, then the records, then the images. For three users that is ClearUsers with 3,
// SetUser with the indices 0, 1 and 2, and from system 5.0 on one SetUserImage for each as its
// photo arrives.
void GameCenterPlatform::ProcessUsers(const std::vector<GameCenterPlayer>& players, int condition)
{
    const bool friends = condition == kConditionFriends;
    const int count = int(players.size());
    CallStatic(friends ? "ClearFriends" : "ClearUsers", {int32_t(count)});
    const bool photos = SystemVersionAtLeast(kPhotosVersion);
    for (int i = 0; i < count; ++i)
    {
        const GameCenterPlayer& player = players[size_t(i)];
        // From system 5.0 on the record goes out with an empty image that the photo completion
        // fills in later; on older systems the placeholder travels with the record.
        GcUserProfileData record{player.alias, player.playerID, player.isFriend ? 1 : 0, GameCenterTextureRef()};
        if (!photos)
            record.image = MakePlaceholder();
        CallStatic(friends ? "SetFriends" : "SetUser", {record, int32_t(i)});
    }
    // A count of 0 has to finish here: no photo load would start, so no completion would ever
    // trigger the callback.
    if (!photos || count == 0)
    {
        TriggerUsersCallback(condition);
        return;
    }
    std::shared_ptr<State> state = m_State;
    for (int i = 0; i < count; ++i)
    {
        // Each completion captures its index, so the image reaches the right record in whatever
        // order the photos arrive.
        GetDevice().LoadPlayerPhoto(players[size_t(i)].playerID, [this, state, i, count, friends, condition](
                                                                     const GameCenterImage* image,
                                                                     const GameCenterError* error) {
            const GameCenterTextureRef texture = UserPhotoToTexture(image, error);
            CallStatic(friends ? "SetFriendImage" : "SetUserImage", {texture, int32_t(i)});
            bool batchDone = false;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Counts completions and not successes, since a failed photo must let the batch
                // finish too. In a batch of three the count runs 1, 2, 3, and the third completion
                // resets it and closes the batch.
                if (++state->userImageLoads == count)
                {
                    state->userImageLoads = 0;
                    batchDone = true;
                }
            }
            // Done after the lock is released, so the state mutex and the queue mutex are not held
            // together.
            if (batchDone)
                TriggerUsersCallback(condition);
        });
    }
}

// Friends get the argument 1. For users kGameCenterNoArgument makes the dispatch call the method
// with an empty argument list.
void GameCenterPlatform::TriggerUsersCallback(int condition)
{
    if (condition == kConditionFriends)
        QueueGameCenterCallback("TriggerFriendsCallbackWrapper", 1);
    else
        QueueGameCenterCallback("TriggerUsersCallbackWrapper", kGameCenterNoArgument);
}

// --- Achievements --------------------------------------------------------------------

void GameCenterPlatform::LoadAchievementDescriptions()
{
    // The records go out first with an empty texture, and each image follows under the same index.
    // The closing callback is queued once every image load has completed, whether it succeeded or
    // not.
    std::shared_ptr<State> state = m_State;
    GetDevice().LoadAchievementDescriptions([state](const std::vector<GameCenterAchievementDescription>& descriptions,
                                                    const GameCenterError* error) {
        if (error != nullptr)
        {
            PrintConsole(kGameCenterDescriptionsFailed, error->description.c_str());
            // Both go through the queue, which keeps their order: one dispatch clears the
            // descriptions and a later one triggers the callback.
            QueueGameCenterCallback("ClearAchievementDescriptions", 0);
            QueueGameCenterCallback("TriggerAchievementDescriptionCallback", kGameCenterNoArgument);
            return;
        }
        const int count = int(descriptions.size());
        if (count == 0)
        {
            PrintConsole("%s", kGameCenterNoDescriptions);
            QueueGameCenterCallback("TriggerAchievementDescriptionCallback", kGameCenterNoArgument);
            return;
        }
        CallStatic("ClearAchievementDescriptions", {int32_t(count)});
        for (int i = 0; i < count; ++i)
        {
            const GameCenterAchievementDescription& description = descriptions[size_t(i)];
            GcAchievementDescriptionData record{description.identifier,
                                                description.title,
                                                GameCenterTextureRef(),
                                                description.achievedDescription,
                                                description.unachievedDescription,
                                                description.hidden ? 1 : 0,
                                                int32_t(description.points)};
            CallStatic("SetAchievementDescription", {record, int32_t(i)});
        }
        for (int i = 0; i < count; ++i)
        {
            GetDevice().LoadAchievementDescriptionImage(
                descriptions[size_t(i)].identifier,
                [state, i, count](const GameCenterImage* image, const GameCenterError* imageError) {
                    // A failed image sends nothing to the scripts, so that record keeps its empty
                    // texture; the load still counts below.
                    if (imageError == nullptr && image != nullptr)
                        CallStatic("SetAchievementDescriptionImage", {TextureFromImage(*image), int32_t(i)});
                    else
                        PrintConsole(kGameCenterDescriptionImageFailed, i);
                    bool batchDone = false;
                    {
                        std::lock_guard<std::mutex> lock(state->mutex);
                        if (++state->descriptionImageLoads == count)
                        {
                            state->descriptionImageLoads = 0;
                            batchDone = true;
                        }
                    }
                    if (batchDone)
                        QueueGameCenterCallback("TriggerAchievementDescriptionCallback", kGameCenterNoArgument);
                });
        }
    });
}

void GameCenterPlatform::LoadAchievements()
{
    std::shared_ptr<State> state = m_State;
    GetDevice().LoadAchievements([state](const std::vector<GameCenterAchievement>& achievements,
                                         const GameCenterError* error) {
        if (error != nullptr)
        {
            PrintConsole(kGameCenterAchievementsFailed, error->description.c_str());
            // The scripts get an empty array, and a cache from an earlier load stays as it was.
            CallStatic("AchievementCallbackWrapper", {std::vector<GcAchievementData>()});
            return;
        }
        PrintConsole(kGameCenterAchievementsLoaded, int(achievements.size()));
        // Filled without the lock and then moved in whole, so other threads see either the old
        // cache or the complete new one.
        std::map<std::string, GameCenterAchievement> cache;
        std::vector<GcAchievementData> records;
        records.reserve(achievements.size());
        for (size_t i = 0; i < achievements.size(); ++i)
        {
            const GameCenterAchievement& achievement = achievements[i];
            PrintConsole(kGameCenterAchievementLine, int(i), achievement.identifier.c_str(),
                         achievement.completed ? 1 : 0, DescribeDate(achievement.lastReportedDate).c_str());
            // A repeated identifier overwrites the earlier cache entry, while the records for the
            // scripts keep both.
            cache[achievement.identifier] = achievement;
            records.push_back(GcAchievementData{achievement.identifier, achievement.percentComplete,
                                                achievement.completed ? 1 : 0, achievement.hidden ? 1 : 0,
                                                ToWholeSeconds(achievement.lastReportedDate)});
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->achievementCache = std::move(cache);
        }
        CallStatic("AchievementCallbackWrapper", {std::move(records)});
    });
}

// A report is judged against the progress already known, so without a cache the achievements are
// loaded first and the report goes on in the completion. Once a cache exists, reports skip that
// load.
void GameCenterPlatform::ReportProgress(const std::string& identifier, double progress)
{
    bool cached = false;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        cached = m_State->achievementCache.has_value();
    }
    if (cached)
    {
        ReportProgressWithCache(identifier, progress);
        return;
    }
    std::shared_ptr<State> state = m_State;
    GetDevice().LoadAchievements([this, state, identifier, progress](
                                     const std::vector<GameCenterAchievement>& achievements,
                                     const GameCenterError* error) {
        if (error != nullptr)
        {
            // Nothing tells the scripts: the report simply did not happen.
            PrintConsole("%s", kGameCenterCacheFailed);
            return;
        }
        std::map<std::string, GameCenterAchievement> cache;
        for (const GameCenterAchievement& achievement : achievements)
        {
            PrintConsole(kGameCenterAddingToCache, achievement.identifier.c_str(), achievement.percentComplete);
            cache[achievement.identifier] = achievement;
        }
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->achievementCache = std::move(cache);
        }
        // Called after the lock above has ended, because it takes the same mutex again and
        // std::mutex is not recursive.
        ReportProgressWithCache(identifier, progress);
    });
}

// The cache must have a value, since it is dereferenced without a test; both callers see to that.
// The decision and the cache update happen under one lock, so two threads reporting the same
// progress cannot both find it new.
void GameCenterPlatform::ReportProgressWithCache(const std::string& identifier, double progress)
{
    std::optional<GameCenterAchievement> report;
    bool alreadyReported = false;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        std::map<std::string, GameCenterAchievement>& cache = *m_State->achievementCache;
        PrintConsole(kGameCenterLookingFor, identifier.c_str(), int(cache.size()));
        auto found = cache.find(identifier);
        if (found != cache.end())
        {
            GameCenterAchievement& achievement = found->second;
            // With 50 stored, 40 and 50 are refused and 60 is sent; once 100 is stored, everything
            // is refused. Writing the test as a negated "greater" also refuses a NaN, which
            // compares false with any number.
            if (achievement.percentComplete >= 100.0 || !(progress > achievement.percentComplete))
            {
                alreadyReported = true;
            }
            else
            {
                achievement.percentComplete = progress;
                // A copy, because the map entry may change or go away once the lock is released.
                report = achievement;
            }
        }
        else
        {
            // An identifier the cache does not know is added and reported whatever its progress,
            // even 0.
            GameCenterAchievement achievement;
            achievement.identifier = identifier;
            achievement.percentComplete = progress;
            if (SystemVersionAtLeast(kPhotosVersion))
                achievement.showsCompletionBanner = m_State->showCompletionBanner;
            cache[identifier] = achievement;
            report = achievement;
        }
    }
    if (alreadyReported)
    {
        PrintConsole(kGameCenterAlreadyReported, identifier.c_str());
        QueueGameCenterCallback("ProgressCallbackWrapper", 0);
        return;
    }
    SendAchievementReport(*report);
}

void GameCenterPlatform::SendAchievementReport(const GameCenterAchievement& achievement)
{
    PrintConsole(kGameCenterReportingAchievement, achievement.identifier.c_str(), achievement.percentComplete);
    // The completion captures nothing, so it does not depend on the platform still existing.
    GetDevice().ReportAchievement(achievement, [](const GameCenterError* error) {
        QueueGameCenterCallback("ProgressCallbackWrapper", error == nullptr ? 1 : 0);
    });
}

void GameCenterPlatform::ResetAllAchievements()
{
    GetDevice().ResetAchievements([](const GameCenterError* error) {
        QueueGameCenterCallback("TriggerResetAchievementCallback", error == nullptr ? 1 : 0);
    });
}

void GameCenterPlatform::ShowDefaultAchievementBanner(bool show)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->showCompletionBanner = show;
}

bool GameCenterPlatform::HasAchievementCache() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->achievementCache.has_value();
}

// Gives 0 both without a cache and for an empty one; HasAchievementCache tells the two apart.
int GameCenterPlatform::GetAchievementCacheCount() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->achievementCache.has_value() ? int(m_State->achievementCache->size()) : 0;
}

// --- Scores and screens ----------------------------------------------------------------

void GameCenterPlatform::ReportScore(int64_t score, const std::string& category)
{
    GetDevice().ReportScore(category, score, [](const GameCenterError* error) {
        QueueGameCenterCallback("ScoreCallbackWrapper", error == nullptr ? 1 : 0);
    });
}

void GameCenterPlatform::LoadScores(const std::string& category)
{
    GameCenterLeaderboardQuery query;
    query.category = category;
    query.timeScope = 2;
    // A range of one rank, starting at the first: only the top score is asked for.
    query.rangeStart = 1;
    query.rangeLength = 1;
    GetDevice().LoadScores(query, [](const GameCenterLeaderboardResult& result, const GameCenterError* error) {
        // The false sends the array to ScoreLoaderCallbackWrapper, and the handle 0 is not used on
        // that path.
        DeliverScores(result, error, false, 0);
    });
}

void GameCenterPlatform::ShowAchievementsUI()
{
    GetDevice().ShowAchievementsScreen({});
}

void GameCenterPlatform::ShowLeaderboardUI()
{
    // Without a category the time scope is not applied either.
    GetDevice().ShowLeaderboardScreen(std::string(), 2, {});
}

void GameCenterPlatform::ShowSpecificLeaderboardUI(const std::string& category, int timeScope)
{
    GetDevice().ShowLeaderboardScreen(category, timeScope, {});
}

// --- Leaderboard requests ------------------------------------------------------------------

struct GcLeaderboardRequest::Pending
{
    // True from the start, because the record is created just before its load begins. It is atomic
    // since the completion may clear it on another thread while Loading reads it.
    std::atomic<bool> loading{true};
    // Set when the request is cleared or disposed while the load runs: the
    // result then goes nowhere instead of to a leaderboard that is gone.
    std::atomic<bool> abandoned{false};
    // Copied when the load starts, so a later SetCallback does not redirect a load that is already
    // running.
    GameCenterLeaderboardHandle leaderboard = 0;
};

GcLeaderboardRequest::GcLeaderboardRequest() = default;

GcLeaderboardRequest::~GcLeaderboardRequest()
{
    Clear();
}

// Does not stop the service's load. It marks the shared record and lets go of it; the completion
// holds its own reference, so it can still run and then delivers nothing. Loading is false from
// here on.
void GcLeaderboardRequest::Clear()
{
    if (m_Pending != nullptr)
        m_Pending->abandoned = true;
    m_Pending.reset();
}

// Has to come before the load it is meant for, since Start copies the handle.
void GcLeaderboardRequest::SetCallback(GameCenterLeaderboardHandle leaderboard)
{
    m_Leaderboard = leaderboard;
}

void GcLeaderboardRequest::LoadScores(const std::string& category, int rangeStart, int rangeLength, int playerScope,
                                      int timeScope)
{
    GameCenterLeaderboardQuery query;
    query.category = category;
    query.timeScope = timeScope;
    query.playerScope = playerScope;
    query.rangeStart = rangeStart;
    query.rangeLength = rangeLength;
    Start(query);
}

void GcLeaderboardRequest::LoadScoresWithUsers(const std::string& category, int timeScope,
                                               const std::vector<std::string>& userIDs)
{
    GameCenterLeaderboardQuery query;
    query.category = category;
    query.timeScope = timeScope;
    // The players' scores are asked for as the first ten ranks of all
    // players; the player ids narrow them down.
    query.playerScope = 0;
    query.rangeStart = 1;
    query.rangeLength = 10;
    query.forPlayers = true;
    query.playerIDs = userIDs;
    Start(query);
}

// A new load abandons the one before it, so a result that arrives late from the older query is not
// mixed into the leaderboard.
void GcLeaderboardRequest::Start(const GameCenterLeaderboardQuery& query)
{
    Clear();
    auto pending = std::make_shared<Pending>();
    pending->leaderboard = m_Leaderboard;
    // Stored before the device is called, so that Loading is already right should the completion
    // run inside that call.
    m_Pending = pending;
    GetDevice().LoadScores(query, [pending](const GameCenterLeaderboardResult& result, const GameCenterError* error) {
        // Cleared before the delivery, so scripts called from DeliverScores already see the
        // request as finished; cleared for an abandoned load too.
        pending->loading = false;
        if (!pending->abandoned)
            DeliverScores(result, error, true, pending->leaderboard);
    });
}

// False before the first load, after Clear and once the completion has run.
bool GcLeaderboardRequest::Loading() const
{
    return m_Pending != nullptr && m_Pending->loading;
}

// --- The queue ----------------------------------------------------------------------------

void QueueGameCenterCallback(const char* method, int32_t argument)
{
    // Nothing is called here, not even on the main thread: the callback waits for a dispatch.
    // Equal callbacks are not merged, so each one queued is delivered in its turn.
    CallbackQueue& queue = GetCallbackQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.queued.push_back(QueuedCallback{method, argument});
}

// Delivers every deferred call but at most one queued callback, so three queued callbacks take
// three dispatches. Both are taken out before anything is called, so whatever a script queues
// meanwhile waits for a later dispatch.
void DispatchGameCenterCallbacks()
{
    std::vector<DeferredCall> deferred;
    std::optional<QueuedCallback> next;
    {
        CallbackQueue& queue = GetCallbackQueue();
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Taken under the same lock as the queued callback. Data deferred before a notification is
        // therefore in this batch or an earlier one, never behind it.
        deferred.swap(queue.deferred);
        if (!queue.queued.empty())
        {
            next = queue.queued.front();
            queue.queued.pop_front();
        }
    }
    // Called outside the lock: a script may start another request at once.
    for (const DeferredCall& call : deferred)
        Deliver(call);
    // The queued callback comes last, after the data it may announce. A null method has already
    // left the queue at this point, so it is skipped and does not block the ones behind it.
    if (!next.has_value() || next->method == nullptr)
        return;
    GameCenterArguments arguments;
    // Only the marker value means no argument; 0 is passed on as a real one.
    if (next->argument != kGameCenterNoArgument)
        arguments.push_back(next->argument);
    Deliver(DeferredCall{false, 0, next->method, std::move(arguments)});
}

// Counts the queued callbacks only; deferred calls are left out, so 0 does not mean that a
// dispatch has nothing to deliver.
size_t GetPendingGameCenterCallbackCount()
{
    CallbackQueue& queue = GetCallbackQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.queued.size();
}
