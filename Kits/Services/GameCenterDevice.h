#pragma once
// GameCenterDevice: the platform's game-center service (local player,
// friends, achievements, scores, leaderboards and their screens), as the
// engine's social layer sees it. Every request completes through a callback,
// which the service may run on any thread, at once or later.
//
// This host has no game-center service: OfflineGameCenterDevice answers like
// a device without a network connection. ScriptedGameCenterDevice lets tests
// decide every outcome and runs the completions on a service thread of its
// own, the way the platform does.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/// The error a request completed with.
struct GameCenterError
{
    std::string domain;
    int code = 0;
    std::string description;
};

/// The error domain of the service's own errors.
inline constexpr const char kGameCenterErrorDomain[] = "GameCenterErrorDomain";
/// Codes of kGameCenterErrorDomain.
enum GameCenterErrorCode
{
    kGameCenterErrorUnknown = 1,
    kGameCenterErrorCancelled = 2,
    kGameCenterErrorCommunicationsFailure = 3,
    kGameCenterErrorNotAuthenticated = 6,
};

/// A picture from the service: its size and its PNG bytes.
struct GameCenterImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> png;
};

struct GameCenterPlayer
{
    std::string alias;
    std::string playerID;
    bool isFriend = false;
};

struct GameCenterAchievementDescription
{
    std::string identifier;
    std::string title;
    std::string achievedDescription;
    std::string unachievedDescription;
    bool hidden = false;
    int points = 0;
};

struct GameCenterAchievement
{
    std::string identifier;
    double percentComplete = 0.0;
    bool completed = false;
    bool hidden = false;
    int64_t lastReportedDate = 0;  // seconds since 1970
    bool showsCompletionBanner = false;
};

struct GameCenterScore
{
    std::string category;
    int64_t value = 0;
    int64_t date = 0;  // seconds since 1970
    std::string formattedValue;
    std::string playerID;
    int rank = 0;
};

/// What a leaderboard load asks for. With forPlayers the leaderboard holds
/// the scores of playerIDs only.
struct GameCenterLeaderboardQuery
{
    std::string category;
    int timeScope = 2;
    int playerScope = 0;
    int rangeStart = 1;
    int rangeLength = 1;
    bool forPlayers = false;
    std::vector<std::string> playerIDs;
};

struct GameCenterLeaderboardResult
{
    std::vector<GameCenterScore> scores;
    std::optional<GameCenterScore> localPlayerScore;
    uint32_t maxRange = 0;
    std::string title;
};

class GameCenterDevice
{
public:
    /// Each callback gets null for success, else the error.
    using DoneCallback = std::function<void(const GameCenterError* error)>;
    using ImageCallback = std::function<void(const GameCenterImage* image, const GameCenterError* error)>;
    using IdentifiersCallback =
        std::function<void(const std::vector<std::string>& identifiers, const GameCenterError* error)>;
    using PlayersCallback =
        std::function<void(const std::vector<GameCenterPlayer>& players, const GameCenterError* error)>;
    using DescriptionsCallback = std::function<void(const std::vector<GameCenterAchievementDescription>& descriptions,
                                                    const GameCenterError* error)>;
    using AchievementsCallback =
        std::function<void(const std::vector<GameCenterAchievement>& achievements, const GameCenterError* error)>;
    using LeaderboardCallback =
        std::function<void(const GameCenterLeaderboardResult& result, const GameCenterError* error)>;

    virtual ~GameCenterDevice() = default;

    /// Whether the platform has a local player at all.
    virtual bool HasLocalPlayer() const { return true; }

    // --- The local player (any thread) ---
    virtual bool IsAuthenticated() const = 0;
    virtual bool IsUnderage() const = 0;
    virtual std::string GetLocalPlayerAlias() const = 0;
    virtual std::string GetLocalPlayerID() const = 0;
    virtual void AuthenticateLocalPlayer(DoneCallback done) = 0;
    virtual void LoadLocalPlayerPhoto(ImageCallback done) = 0;

    // --- Players ---
    virtual void LoadFriendIdentifiers(IdentifiersCallback done) = 0;
    virtual void LoadPlayers(const std::vector<std::string>& playerIDs, PlayersCallback done) = 0;
    virtual void LoadPlayerPhoto(const std::string& playerID, ImageCallback done) = 0;

    // --- Achievements ---
    virtual void LoadAchievementDescriptions(DescriptionsCallback done) = 0;
    virtual void LoadAchievementDescriptionImage(const std::string& identifier, ImageCallback done) = 0;
    virtual void LoadAchievements(AchievementsCallback done) = 0;
    virtual void ReportAchievement(const GameCenterAchievement& achievement, DoneCallback done) = 0;
    virtual void ResetAchievements(DoneCallback done) = 0;

    // --- Scores ---
    virtual void ReportScore(const std::string& category, int64_t value, DoneCallback done) = 0;
    virtual void LoadScores(const GameCenterLeaderboardQuery& query, LeaderboardCallback done) = 0;

    // --- Screens; closed runs when the user dismisses the screen ---
    virtual void ShowAchievementsScreen(std::function<void()> closed) = 0;
    virtual void ShowLeaderboardScreen(const std::string& category, int timeScope, std::function<void()> closed) = 0;
};

/// A device without a network: the player never authenticates and every
/// request fails at once, on the calling thread, with a communications error.
/// The screens close as soon as they are shown.
class OfflineGameCenterDevice : public GameCenterDevice
{
public:
    static GameCenterError MakeOfflineError();

    bool IsAuthenticated() const override { return false; }
    bool IsUnderage() const override { return false; }
    std::string GetLocalPlayerAlias() const override { return {}; }
    std::string GetLocalPlayerID() const override { return {}; }
    void AuthenticateLocalPlayer(DoneCallback done) override;
    void LoadLocalPlayerPhoto(ImageCallback done) override;
    void LoadFriendIdentifiers(IdentifiersCallback done) override;
    void LoadPlayers(const std::vector<std::string>& playerIDs, PlayersCallback done) override;
    void LoadPlayerPhoto(const std::string& playerID, ImageCallback done) override;
    void LoadAchievementDescriptions(DescriptionsCallback done) override;
    void LoadAchievementDescriptionImage(const std::string& identifier, ImageCallback done) override;
    void LoadAchievements(AchievementsCallback done) override;
    void ReportAchievement(const GameCenterAchievement& achievement, DoneCallback done) override;
    void ResetAchievements(DoneCallback done) override;
    void ReportScore(const std::string& category, int64_t value, DoneCallback done) override;
    void LoadScores(const GameCenterLeaderboardQuery& query, LeaderboardCallback done) override;
    void ShowAchievementsScreen(std::function<void()> closed) override;
    void ShowLeaderboardScreen(const std::string& category, int timeScope, std::function<void()> closed) override;
};

/// A device whose answers a test sets beforehand. Completions run in order on
/// the device's own service thread; Drain waits until every completion handed
/// to it so far has run. What was reported is kept for the test to read.
class ScriptedGameCenterDevice : public GameCenterDevice
{
public:
    ScriptedGameCenterDevice();
    ~ScriptedGameCenterDevice() override;

    // --- The script (set before the requests; guarded, any thread) ---
    struct Script
    {
        bool hasLocalPlayer = true;
        std::optional<GameCenterError> authenticationError;  // none: succeeds
        bool underage = false;
        std::string alias = "Player";
        std::string playerID = "G:1";
        std::optional<GameCenterImage> photo;  // none: the photo load fails
        std::vector<std::string> friendIDs;
        std::optional<GameCenterError> friendsError;
        std::vector<GameCenterPlayer> players;  // what LoadPlayers finds, by id
        std::optional<GameCenterError> playersError;
        std::vector<GameCenterAchievementDescription> descriptions;
        std::optional<GameCenterError> descriptionsError;
        std::optional<GameCenterImage> descriptionImage;  // none: image loads fail
        std::vector<GameCenterAchievement> achievements;
        std::optional<GameCenterError> achievementsError;
        std::optional<GameCenterError> reportError;
        std::optional<GameCenterError> resetError;
        std::optional<GameCenterError> scoreError;
        GameCenterLeaderboardResult leaderboard;
        std::optional<GameCenterError> leaderboardError;
    };
    void SetScript(const Script& script);
    Script GetScript() const;

    /// Waits until the service thread has run every completion queued so far.
    void Drain();

    std::vector<GameCenterAchievement> GetReportedAchievements() const;
    std::vector<std::pair<std::string, int64_t>> GetReportedScores() const;
    std::vector<GameCenterLeaderboardQuery> GetLeaderboardQueries() const;
    int GetScreensShown() const;

    bool HasLocalPlayer() const override;
    bool IsAuthenticated() const override;
    bool IsUnderage() const override;
    std::string GetLocalPlayerAlias() const override;
    std::string GetLocalPlayerID() const override;
    void AuthenticateLocalPlayer(DoneCallback done) override;
    void LoadLocalPlayerPhoto(ImageCallback done) override;
    void LoadFriendIdentifiers(IdentifiersCallback done) override;
    void LoadPlayers(const std::vector<std::string>& playerIDs, PlayersCallback done) override;
    void LoadPlayerPhoto(const std::string& playerID, ImageCallback done) override;
    void LoadAchievementDescriptions(DescriptionsCallback done) override;
    void LoadAchievementDescriptionImage(const std::string& identifier, ImageCallback done) override;
    void LoadAchievements(AchievementsCallback done) override;
    void ReportAchievement(const GameCenterAchievement& achievement, DoneCallback done) override;
    void ResetAchievements(DoneCallback done) override;
    void ReportScore(const std::string& category, int64_t value, DoneCallback done) override;
    void LoadScores(const GameCenterLeaderboardQuery& query, LeaderboardCallback done) override;
    void ShowAchievementsScreen(std::function<void()> closed) override;
    void ShowLeaderboardScreen(const std::string& category, int timeScope, std::function<void()> closed) override;

private:
    void Post(std::function<void()> completion);
    void ServiceThread();

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Pending;
    bool m_Running = false;  // a completion is running
    bool m_Stopping = false;
    Script m_Script;
    bool m_Authenticated = false;
    std::vector<GameCenterAchievement> m_Reported;
    std::vector<std::pair<std::string, int64_t>> m_Scores;
    std::vector<GameCenterLeaderboardQuery> m_Queries;
    int m_ScreensShown = 0;
    std::thread m_Thread;
};
