// The game-center platform for scripts. Every handler returns at once; the
// results reach the managed GameCenterPlatform later, through the platform's
// callbacks.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/GameCenterLeaderboardRecord.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Platform/GameCenter.h"

namespace
{
std::vector<std::string> StringsOf(MonoArray* array)
{
    std::vector<std::string> strings;
    const int count = GetScriptingArrayLength(array);
    strings.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        strings.push_back(
            ScriptingStringToUTF8(reinterpret_cast<MonoString*>(GetScriptingArrayObjectElement(array, i))));
    return strings;
}

/// Algorithm of both loads: a fresh record aimed at the managed leaderboard.
/// A record held from an earlier load is released and freed first, so its
/// load reports to nobody.
GcLeaderboardRecord* StartLeaderboardRecord(MonoObject* self)
{
    if (!self)
        RaiseNullReferenceExceptionEmpty();
    return InitNativeRecord<GcLeaderboardRecord>(self, self);
}
}  // namespace

namespace
{
/// The completion targets of the live records: a target id, never handed
/// out twice, to the weak GC handle of its managed leaderboard. Results of a
/// load can wait for the main thread after their record is gone; the runtime
/// hands a freed handle's number to the next handle it makes, so such results
/// would reach whichever leaderboard got that number. An id names nothing
/// once its record is gone. Any thread: scripts may dispose on their own.
struct LeaderboardTargets
{
    std::mutex mutex;
    std::unordered_map<GameCenterLeaderboardHandle, uint32_t> handles;
    GameCenterLeaderboardHandle lastId = 0;
};

// Never destroyed, like the platform's queue: a result may arrive while
// static destruction runs.
LeaderboardTargets& Targets()
{
    static LeaderboardTargets* targets = new LeaderboardTargets();
    return *targets;
}

GameCenterLeaderboardHandle AddTarget(MonoObject* leaderboard)
{
    LeaderboardTargets& targets = Targets();
    const uint32_t handle = mono_gchandle_new_weakref(leaderboard, false);
    std::lock_guard<std::mutex> lock(targets.mutex);
    const GameCenterLeaderboardHandle id = ++targets.lastId;
    targets.handles.emplace(id, handle);
    return id;
}

void RemoveTarget(GameCenterLeaderboardHandle id)
{
    LeaderboardTargets& targets = Targets();
    uint32_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(targets.mutex);
        auto found = targets.handles.find(id);
        if (found == targets.handles.end())
            return;
        handle = found->second;
        targets.handles.erase(found);
    }
    mono_gchandle_free(handle);
}
}  // namespace

GcLeaderboardRecord::GcLeaderboardRecord(MonoObject* leaderboard) : m_Target(AddTarget(leaderboard))
{
    m_Request.Clear();
    m_Request.SetCallback(m_Target);
}

GcLeaderboardRecord::~GcLeaderboardRecord()
{
    m_Request.Clear();
    RemoveTarget(m_Target);
}

MonoObject* GameCenterLeaderboardTarget(GameCenterLeaderboardHandle id)
{
    if (id == 0)
        return nullptr;
    LeaderboardTargets& targets = Targets();
    std::lock_guard<std::mutex> lock(targets.mutex);
    auto found = targets.handles.find(id);
    return found != targets.handles.end() ? mono_gchandle_get_target(found->second) : nullptr;
}

// --- GameCenterPlatform ---

void GameCenterPlatform_Internal_Authenticate()
{
    GetGameCenterPlatform().Authenticate();
}

ScriptingBool GameCenterPlatform_Internal_Authenticated()
{
    return BoolToScriptingBool(GetGameCenterPlatform().Authenticated());
}

MonoString* GameCenterPlatform_Internal_UserName()
{
    return CreateScriptingString(GetGameCenterPlatform().UserName());
}

MonoString* GameCenterPlatform_Internal_UserID()
{
    return CreateScriptingString(GetGameCenterPlatform().UserID());
}

ScriptingBool GameCenterPlatform_Internal_Underage()
{
    return BoolToScriptingBool(GetGameCenterPlatform().Underage());
}

MonoObject* GameCenterPlatform_Internal_UserImage()
{
    const GameCenterTextureRef image = GetGameCenterPlatform().UserImage();
    Object* texture = image.instanceID != 0 ? ResolveInstanceId(image.instanceID) : nullptr;
    return texture ? ObjectToScriptingObject(texture) : nullptr;
}

void GameCenterPlatform_Internal_LoadFriends()
{
    GetGameCenterPlatform().LoadFriends();
}

void GameCenterPlatform_Internal_LoadAchievementDescriptions()
{
    GetGameCenterPlatform().LoadAchievementDescriptions();
}

void GameCenterPlatform_Internal_LoadAchievements()
{
    GetGameCenterPlatform().LoadAchievements();
}

void GameCenterPlatform_Internal_ReportProgress(MonoString* id, double progress)
{
    GetGameCenterPlatform().ReportProgress(ScriptingStringToUTF8(id), progress);
}

void GameCenterPlatform_Internal_ReportScore(int64_t score, MonoString* category)
{
    GetGameCenterPlatform().ReportScore(score, ScriptingStringToUTF8(category));
}

void GameCenterPlatform_Internal_LoadScores(MonoString* category)
{
    GetGameCenterPlatform().LoadScores(ScriptingStringToUTF8(category));
}

void GameCenterPlatform_Internal_ShowAchievementsUI()
{
    GetGameCenterPlatform().ShowAchievementsUI();
}

void GameCenterPlatform_Internal_ShowLeaderboardUI()
{
    GetGameCenterPlatform().ShowLeaderboardUI();
}

void GameCenterPlatform_Internal_LoadUsers(MonoArray* userIds)
{
    GetGameCenterPlatform().LoadUsers(StringsOf(userIds));
}

void GameCenterPlatform_Internal_ResetAllAchievements()
{
    GetGameCenterPlatform().ResetAllAchievements();
}

void GameCenterPlatform_Internal_ShowDefaultAchievementBanner(ScriptingBool value)
{
    GetGameCenterPlatform().ShowDefaultAchievementBanner(ScriptingBoolToBool(value));
}

void GameCenterPlatform_Internal_ShowSpecificLeaderboardUI(MonoString* leaderboardID, int32_t timeScope)
{
    GetGameCenterPlatform().ShowSpecificLeaderboardUI(ScriptingStringToUTF8(leaderboardID), timeScope);
}

// --- GcLeaderboard ---

void GcLeaderboard_Internal_LoadScores(MonoObject* self, MonoString* category, int32_t from, int32_t count,
                                       int32_t playerScope, int32_t timeScope)
{
    const std::string name = ScriptingStringToUTF8(category);
    StartLeaderboardRecord(self)->Request().LoadScores(name, from, count, playerScope, timeScope);
}

void GcLeaderboard_Internal_LoadScoresWithUsers(MonoObject* self, MonoString* category, int32_t timeScope,
                                                MonoArray* userIDs)
{
    const std::string name = ScriptingStringToUTF8(category);
    std::vector<std::string> users = StringsOf(userIDs);
    StartLeaderboardRecord(self)->Request().LoadScoresWithUsers(name, timeScope, users);
}

ScriptingBool GcLeaderboard_Loading(MonoObject* self)
{
    const GcLeaderboardRecord* record = NativeRecordOf<GcLeaderboardRecord>(self);
    return BoolToScriptingBool(record && record->Request().Loading());
}

void GcLeaderboard_Dispose(MonoObject* self)
{
    CleanupNativeRecord<GcLeaderboardRecord>(self);
}
