#pragma once
// Game center: the scripts' social platform over the platform's game-center
// service (Kits/Services/GameCenterDevice.h): authentication of the local
// player, friends and other users, achievements, scores, leaderboards and
// their screens.
//
// Results go back to the managed GameCenterPlatform class by calling its
// static methods by name, either at once ("immediate") or through a queue
// that the player loop drains, one entry per frame (DispatchGameCenterCallbacks).
// The service may complete on any thread; scripts run on the main thread
// only, so an immediate call made on another thread waits for the next
// frame's game-center step, where every such call runs, in order, before that
// step's one queued callback.
//
// The managed side and the textures it is given belong to layers above this
// one; they are reached through GameCenterScripts and GameCenterTextures,
// which those layers install (tests install recorders).
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Kits/Services/GameCenterDevice.h"

/// A texture handed to scripts, by instance id; 0 is none.
struct GameCenterTextureRef
{
    int32_t instanceID = 0;
    bool operator==(const GameCenterTextureRef&) const = default;
};

/// The managed records the scripts are given; fields in the managed order.
struct GcUserProfileData
{
    std::string userName;
    std::string userID;
    int32_t isFriend = 0;
    GameCenterTextureRef image;
    bool operator==(const GcUserProfileData&) const = default;
};

struct GcAchievementDescriptionData
{
    std::string identifier;
    std::string title;
    GameCenterTextureRef image;  // always none when filled; the image follows
    std::string achievedDescription;
    std::string unachievedDescription;
    int32_t hidden = 0;
    int32_t points = 0;
    bool operator==(const GcAchievementDescriptionData&) const = default;
};

struct GcAchievementData
{
    std::string identifier;
    double percentComplete = 0.0;
    int32_t completed = 0;
    int32_t hidden = 0;
    int32_t lastReportedDate = 0;  // whole seconds since 1970
    bool operator==(const GcAchievementData&) const = default;
};

struct GcScoreData
{
    std::string category;
    int64_t value = 0;
    int32_t date = 0;  // whole seconds since 1970
    std::string formattedValue;
    std::string playerID;
    int32_t rank = 0;
    bool operator==(const GcScoreData&) const = default;
};

/// One argument of a call into the managed side. uint32_t is the boxed
/// unsigned maximum range of a leaderboard.
using GameCenterArgument = std::variant<int32_t, uint32_t, std::string, GameCenterTextureRef, GcUserProfileData,
                                        GcAchievementDescriptionData, GcScoreData, std::vector<GcAchievementData>,
                                        std::vector<GcScoreData>>;
using GameCenterArguments = std::vector<GameCenterArgument>;

/// The managed leaderboard object a leaderboard request reports to: an
/// opaque handle of the scripting layer.
using GameCenterLeaderboardHandle = uintptr_t;

/// The managed side, installed by the scripting layer. Called on the main
/// thread only.
class GameCenterScripts
{
public:
    virtual ~GameCenterScripts() = default;
    /// A static method of GameCenterPlatform.
    virtual void CallStatic(const char* method, const GameCenterArguments& arguments) = 0;
    /// An instance method of a managed GcLeaderboard.
    virtual void CallLeaderboard(GameCenterLeaderboardHandle leaderboard, const char* method,
                                 const GameCenterArguments& arguments) = 0;
};

/// Makes the textures handed to scripts: new two-dimensional textures of
/// format 5 without mip maps. Any thread.
class GameCenterTextures
{
public:
    virtual ~GameCenterTextures() = default;
    virtual GameCenterTextureRef CreatePlaceholder(int width, int height) = 0;
    /// A texture of the image's size filled from its PNG bytes; the 8 x 8
    /// missing-image picture when the bytes do not decode.
    virtual GameCenterTextureRef FromImage(const GameCenterImage& image) = 0;
};

/// The side of a placeholder user image.
inline constexpr int kGameCenterPlaceholderImageSize = 76;
/// The queued argument that means "call without arguments".
inline constexpr int32_t kGameCenterNoArgument = -1000;

// --- Installation ----------------------------------------------------------------

/// The service (not owned); null restores the offline device.
void InstallGameCenterDevice(GameCenterDevice* device);
/// The managed side (not owned); null drops every call.
void InstallGameCenterScripts(GameCenterScripts* scripts);
/// The texture maker (not owned); null makes no textures.
void InstallGameCenterTextures(GameCenterTextures* textures);

// --- The platform --------------------------------------------------------------------

/// The per-process game-center state, made on first use. Supported when the
/// service has a local player and the system version is at least "4.1";
/// otherwise the warning line is printed once, on creation.
class GameCenterPlatform
{
public:
    bool IsSupported() const { return m_Supported; }

    // The operations behind the scripts' GameCenterPlatform bindings.
    void Authenticate();
    bool Authenticated() const;
    std::string UserName() const;
    std::string UserID() const;
    bool Underage() const;
    GameCenterTextureRef UserImage();
    void LoadFriends();
    void LoadUsers(const std::vector<std::string>& userIDs);
    void LoadAchievementDescriptions();
    void LoadAchievements();
    void ReportProgress(const std::string& identifier, double progress);
    void ReportScore(int64_t score, const std::string& category);
    void LoadScores(const std::string& category);
    void ResetAllAchievements();
    void ShowDefaultAchievementBanner(bool show);
    void ShowAchievementsUI();
    void ShowLeaderboardUI();
    void ShowSpecificLeaderboardUI(const std::string& category, int timeScope);

    /// Whether an achievement cache exists, and its size (for tests).
    bool HasAchievementCache() const;
    int GetAchievementCacheCount() const;

private:
    friend GameCenterPlatform& GetGameCenterPlatform();
    friend void ResetGameCenterPlatformForTests();
    GameCenterPlatform();

    void OnAuthenticated(const GameCenterError* error);
    GameCenterTextureRef UserPhotoToTexture(const GameCenterImage* image, const GameCenterError* error);
    void LoadUsersWithCondition(const std::vector<std::string>& userIDs, int condition);
    void ProcessUsers(const std::vector<GameCenterPlayer>& players, int condition);
    void TriggerUsersCallback(int condition);
    void ReportProgressWithCache(const std::string& identifier, double progress);
    void SendAchievementReport(const GameCenterAchievement& achievement);

    struct State;
    std::shared_ptr<State> m_State;
    bool m_Supported = false;
};

GameCenterPlatform& GetGameCenterPlatform();
/// Forgets the state, the queue and the deferred calls (tests).
void ResetGameCenterPlatformForTests();

/// A leaderboard load on behalf of one managed GcLeaderboard, from the script's
/// first load until Dispose (the destructor).
class GcLeaderboardRequest
{
public:
    GcLeaderboardRequest();
    ~GcLeaderboardRequest();
    GcLeaderboardRequest(const GcLeaderboardRequest&) = delete;
    GcLeaderboardRequest& operator=(const GcLeaderboardRequest&) = delete;

    /// Drops the current platform leaderboard; a load still running reports
    /// to nobody.
    void Clear();
    void SetCallback(GameCenterLeaderboardHandle leaderboard);
    /// The scripts' GcLeaderboard.Internal_LoadScores: category, range, player
    /// and time scopes set on a new platform leaderboard, then loaded.
    void LoadScores(const std::string& category, int rangeStart, int rangeLength, int playerScope, int timeScope);
    /// The same for the scores of the given players.
    void LoadScoresWithUsers(const std::string& category, int timeScope, const std::vector<std::string>& userIDs);
    bool Loading() const;

private:
    void Start(const GameCenterLeaderboardQuery& query);

    struct Pending;
    std::shared_ptr<Pending> m_Pending;
    GameCenterLeaderboardHandle m_Leaderboard = 0;
};

// --- The queue ------------------------------------------------------------------------

/// Queues a static GameCenterPlatform call for a later frame; any thread.
/// method must outlive the call (a literal). kGameCenterNoArgument calls it
/// without arguments.
void QueueGameCenterCallback(const char* method, int32_t argument);
/// The player loop's game-center step (main thread): runs every immediate
/// call that another thread deferred, in order, then at most one queued
/// callback.
void DispatchGameCenterCallbacks();
/// Queued callbacks not yet delivered (tests).
size_t GetPendingGameCenterCallbackCount();
