/*
 * Answers game-center requests in two ways. The offline device calls the callback on the caller's
 * thread, before the request returns, with one fixed communications error. The scripted device
 * wraps each answer in a closure, queues it through Post and lets a single service thread run the
 * closures in posting order, so a request is answered from the script as it stands when its
 * closure runs, not when it was made. One mutex guards the script, the queue and the records of
 * what was asked, and callbacks run with it released so that they can call back into the device.
 */
#include "Kits/Services/GameCenterDevice.h"

#include <utility>

#include "Kits/Services/ServicesMessages.h"

// --- OfflineGameCenterDevice ------------------------------------------------------

GameCenterError OfflineGameCenterDevice::MakeOfflineError()
{
    return GameCenterError{kGameCenterErrorDomain, kGameCenterErrorCommunicationsFailure, kGameCenterOfflineError};
}

void OfflineGameCenterDevice::AuthenticateLocalPlayer(DoneCallback done)
{
    // The callback gets a pointer to this local, so the error can be read only until done returns;
    // a callback that needs it later must copy it. The other offline requests work the same way.
    const GameCenterError error = MakeOfflineError();
    done(&error);
}

void OfflineGameCenterDevice::LoadLocalPlayerPhoto(ImageCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done(nullptr, &error);
}

void OfflineGameCenterDevice::LoadFriendIdentifiers(IdentifiersCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done({}, &error);
}

void OfflineGameCenterDevice::LoadPlayers(const std::vector<std::string>&, PlayersCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done({}, &error);
}

void OfflineGameCenterDevice::LoadPlayerPhoto(const std::string&, ImageCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done(nullptr, &error);
}

void OfflineGameCenterDevice::LoadAchievementDescriptions(DescriptionsCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done({}, &error);
}

void OfflineGameCenterDevice::LoadAchievementDescriptionImage(const std::string&, ImageCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done(nullptr, &error);
}

void OfflineGameCenterDevice::LoadAchievements(AchievementsCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done({}, &error);
}

void OfflineGameCenterDevice::ReportAchievement(const GameCenterAchievement&, DoneCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done(&error);
}

void OfflineGameCenterDevice::ResetAchievements(DoneCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done(&error);
}

void OfflineGameCenterDevice::ReportScore(const std::string&, int64_t, DoneCallback done)
{
    const GameCenterError error = MakeOfflineError();
    done(&error);
}

void OfflineGameCenterDevice::LoadScores(const GameCenterLeaderboardQuery&, LeaderboardCallback done)
{
    const GameCenterError error = MakeOfflineError();
    // The result is a default one: no scores, no local player score and a maxRange of 0.
    done(GameCenterLeaderboardResult(), &error);
}

void OfflineGameCenterDevice::ShowAchievementsScreen(std::function<void()> closed)
{
    // An empty closed is allowed here. The request callbacks above are called without such a test,
    // so they must be set.
    if (closed)
        closed();
}

void OfflineGameCenterDevice::ShowLeaderboardScreen(const std::string&, int, std::function<void()> closed)
{
    if (closed)
        closed();
}

// --- ScriptedGameCenterDevice -----------------------------------------------------

namespace
{
// Turns an optional error into the callbacks' convention of null for success. The result points
// into the optional, which must outlive the callback. The callers below pass a local copy and not
// m_Script, which SetScript may overwrite meanwhile.
const GameCenterError* ErrorOrNull(const std::optional<GameCenterError>& error)
{
    return error.has_value() ? &*error : nullptr;
}
}  // namespace

// m_Thread is the last member declared in the class, so the mutex, the queue and the flags are
// built before the service thread starts to use them. Keep it last.
ScriptedGameCenterDevice::ScriptedGameCenterDevice() : m_Thread([this] { ServiceThread(); }) {}

// Completions still queued run before the join returns, so whatever they capture must still be
// alive. The device must not be destroyed from a completion, because the service thread cannot
// join itself.
ScriptedGameCenterDevice::~ScriptedGameCenterDevice()
{
    {
        // Setting the flag under the mutex keeps the service thread from missing it between
        // testing its wait condition and falling asleep.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void ScriptedGameCenterDevice::SetScript(const Script& script)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Script = script;
}

// Returns a copy, which lets a completion work through one consistent script without holding the
// lock while another thread calls SetScript.
ScriptedGameCenterDevice::Script ScriptedGameCenterDevice::GetScript() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Script;
}

// The mutex is not recursive, so callers must not hold it. A completion may call this, since it
// runs unlocked.
void ScriptedGameCenterDevice::Post(std::function<void()> completion)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending.push_back(std::move(completion));
    }
    m_Wake.notify_all();
}

void ScriptedGameCenterDevice::ServiceThread()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_Stopping || !m_Pending.empty(); });
        // The queue is tested rather than m_Stopping, so a stop request still lets the remaining
        // completions run, including those they post themselves.
        if (m_Pending.empty())
            return;  // stopping with nothing left to run
        std::function<void()> completion = std::move(m_Pending.front());
        m_Pending.pop_front();
        // Set before the lock is released: the queue may already be empty while the last
        // completion is still running, and Drain would otherwise return too early.
        m_Running = true;
        lock.unlock();
        completion();  // may post follow-up completions
        lock.lock();
        m_Running = false;
        // A completion that posted a follow-up leaves the queue non-empty, so waiters are woken
        // only after the follow-up has run too.
        if (m_Pending.empty())
            m_Idle.notify_all();
    }
}

// Also waits for follow-ups posted by running completions. Calling it from a completion would wait
// forever, because m_Running stays true until that completion returns.
void ScriptedGameCenterDevice::Drain()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Idle.wait(lock, [this] { return m_Pending.empty() && !m_Running; });
}

std::vector<GameCenterAchievement> ScriptedGameCenterDevice::GetReportedAchievements() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Reported;
}

std::vector<std::pair<std::string, int64_t>> ScriptedGameCenterDevice::GetReportedScores() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Scores;
}

std::vector<GameCenterLeaderboardQuery> ScriptedGameCenterDevice::GetLeaderboardQueries() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Queries;
}

int ScriptedGameCenterDevice::GetScreensShown() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ScreensShown;
}

bool ScriptedGameCenterDevice::HasLocalPlayer() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Script.hasLocalPlayer;
}

bool ScriptedGameCenterDevice::IsAuthenticated() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Authenticated;
}

// The scripted flag counts only once authentication has succeeded; until then the answer is false,
// just as the alias and the player ID are empty.
bool ScriptedGameCenterDevice::IsUnderage() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Authenticated && m_Script.underage;
}

std::string ScriptedGameCenterDevice::GetLocalPlayerAlias() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Authenticated ? m_Script.alias : std::string();
}

std::string ScriptedGameCenterDevice::GetLocalPlayerID() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Authenticated ? m_Script.playerID : std::string();
}

void ScriptedGameCenterDevice::AuthenticateLocalPlayer(DoneCallback done)
{
    Post([this, done = std::move(done)] {
        std::optional<GameCenterError> error;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            error = m_Script.authenticationError;
            // Updated before done runs, so the callback already sees the new state. A failed
            // attempt also clears an earlier success.
            m_Authenticated = !error.has_value();
        }
        done(ErrorOrNull(error));
    });
}

void ScriptedGameCenterDevice::LoadLocalPlayerPhoto(ImageCallback done)
{
    // The photo load ignores the player ID, so an empty one gives the same scripted photo.
    LoadPlayerPhoto(std::string(), std::move(done));
}

void ScriptedGameCenterDevice::LoadFriendIdentifiers(IdentifiersCallback done)
{
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        // The scripted IDs are passed on even together with an error, while the player,
        // description and achievement loads pass an empty list then.
        done(script.friendIDs, ErrorOrNull(script.friendsError));
    });
}

void ScriptedGameCenterDevice::LoadPlayers(const std::vector<std::string>& playerIDs, PlayersCallback done)
{
    // The IDs are captured by value because the caller's vector may be gone when the closure runs.
    Post([this, playerIDs, done = std::move(done)] {
        const Script script = GetScript();
        std::vector<GameCenterPlayer> found;
        if (!script.playersError.has_value())
        {
            // The result follows the order of the requested IDs. Unknown IDs are dropped without
            // an error and repeated ones repeat: asking for a, x, a with only a in the script
            // gives a twice.
            for (const std::string& id : playerIDs)
            {
                for (const GameCenterPlayer& player : script.players)
                {
                    if (player.playerID == id)
                        found.push_back(player);
                }
            }
        }
        done(found, ErrorOrNull(script.playersError));
    });
}

void ScriptedGameCenterDevice::LoadPlayerPhoto(const std::string&, ImageCallback done)
{
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        if (script.photo.has_value())
        {
            // The image points into the local script copy and is valid only during the callback.
            done(&*script.photo, nullptr);
            return;
        }
        const GameCenterError error{kGameCenterErrorDomain, kGameCenterErrorCommunicationsFailure, "no photo"};
        done(nullptr, &error);
    });
}

void ScriptedGameCenterDevice::LoadAchievementDescriptions(DescriptionsCallback done)
{
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        done(script.descriptionsError.has_value() ? std::vector<GameCenterAchievementDescription>()
                                                  : script.descriptions,
             ErrorOrNull(script.descriptionsError));
    });
}

void ScriptedGameCenterDevice::LoadAchievementDescriptionImage(const std::string&, ImageCallback done)
{
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        if (script.descriptionImage.has_value())
        {
            done(&*script.descriptionImage, nullptr);
            return;
        }
        const GameCenterError error{kGameCenterErrorDomain, kGameCenterErrorCommunicationsFailure, "no image"};
        done(nullptr, &error);
    });
}

void ScriptedGameCenterDevice::LoadAchievements(AchievementsCallback done)
{
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        done(script.achievementsError.has_value() ? std::vector<GameCenterAchievement>() : script.achievements,
             ErrorOrNull(script.achievementsError));
    });
}

void ScriptedGameCenterDevice::ReportAchievement(const GameCenterAchievement& achievement, DoneCallback done)
{
    Post([this, achievement, done = std::move(done)] {
        std::optional<GameCenterError> error;
        {
            // The error is read and the report stored under one lock, before done runs, so a
            // callback that asks for the reported achievements finds this one. A report that fails
            // is not stored.
            std::lock_guard<std::mutex> lock(m_Mutex);
            error = m_Script.reportError;
            if (!error.has_value())
                m_Reported.push_back(achievement);
        }
        done(ErrorOrNull(error));
    });
}

void ScriptedGameCenterDevice::ResetAchievements(DoneCallback done)
{
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        // Only the outcome is scripted: the achievements reported so far stay in m_Reported.
        done(ErrorOrNull(script.resetError));
    });
}

void ScriptedGameCenterDevice::ReportScore(const std::string& category, int64_t value, DoneCallback done)
{
    Post([this, category, value, done = std::move(done)] {
        std::optional<GameCenterError> error;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            error = m_Script.scoreError;
            // Every accepted score is appended in order, with no comparison against earlier ones
            // in the category.
            if (!error.has_value())
                m_Scores.emplace_back(category, value);
        }
        done(ErrorOrNull(error));
    });
}

void ScriptedGameCenterDevice::LoadScores(const GameCenterLeaderboardQuery& query, LeaderboardCallback done)
{
    {
        // Recorded on the calling thread, so a test can read the query without Drain, and even
        // when the load fails. The query does not affect the scripted result.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queries.push_back(query);
    }
    Post([this, done = std::move(done)] {
        const Script script = GetScript();
        done(script.leaderboardError.has_value() ? GameCenterLeaderboardResult() : script.leaderboard,
             ErrorOrNull(script.leaderboardError));
    });
}

void ScriptedGameCenterDevice::ShowAchievementsScreen(std::function<void()> closed)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_ScreensShown;
    }
    // The screen counts as dismissed at once, but closed runs later on the service thread.
    if (closed)
        Post(std::move(closed));
}

void ScriptedGameCenterDevice::ShowLeaderboardScreen(const std::string&, int, std::function<void()> closed)
{
    // Both kinds of screen share one counter.
    ShowAchievementsScreen(std::move(closed));
}
