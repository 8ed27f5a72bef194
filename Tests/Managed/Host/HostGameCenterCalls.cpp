// The VornaTests.GameCenterHost internal calls: the engine's game-center
// layer over a ScriptedGameCenterDevice, its results delivered to the engine
// assembly's platform as the player delivers them.
#include "Tests/Managed/Host/HostServiceCalls.h"

#include <memory>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Kits/Services/GameCenterDevice.h"
#include "Runtime/Bindings/GameCenterScriptsBridge.h"
#include "Runtime/Platform/GameCenter.h"
#include "Runtime/Platform/ShellDeviceQueries.h"

namespace managed_tests
{
namespace
{
std::unique_ptr<ScriptedGameCenterDevice> s_Device;
// The host's device answers before Install, and the system version the
// service needs when the host gives none.
ShellDeviceQueries s_SavedQueries;
bool s_QueriesSaved = false;
const char* SystemVersion() { return "7.0"; }

std::string Text(MonoString* text)
{
    if (!text)
        return std::string();
    char* utf8 = mono_string_to_utf8(text);
    std::string result(utf8 ? utf8 : "");
    mono_free(utf8);
    return result;
}

std::vector<std::string> Texts(MonoArray* array)
{
    std::vector<std::string> texts;
    const uintptr_t count = array ? mono_array_length(array) : 0;
    for (uintptr_t i = 0; i < count; ++i)
        texts.push_back(Text(mono_array_get(array, MonoString*, i)));
    return texts;
}

ScriptedGameCenterDevice& Device()
{
    if (!s_Device)
    {
        if (!s_QueriesSaved)
        {
            s_SavedQueries = GetShellDeviceQueries();
            s_QueriesSaved = true;
            ShellDeviceQueries queries = s_SavedQueries;
            if (!queries.getSystemVersion)
                queries.getSystemVersion = &SystemVersion;
            SetShellDeviceQueries(&queries);
        }
        s_Device = std::make_unique<ScriptedGameCenterDevice>();
        InstallGameCenterDevice(s_Device.get());
        ResetGameCenterPlatformForTests();
        InstallManagedGameCenterScripts();
    }
    return *s_Device;
}

// A fresh service with the default script: a player that authenticates.
void Install()
{
    if (s_Device)
        s_Device->Drain();
    InstallGameCenterDevice(nullptr);
    s_Device.reset();
    Device();
}

void Uninstall()
{
    if (s_Device)
        s_Device->Drain();
    InstallGameCenterDevice(nullptr);
    ResetGameCenterPlatformForTests();
    s_Device.reset();
    if (s_QueriesSaved)
        SetShellDeviceQueries(&s_SavedQueries);
    s_QueriesSaved = false;
}

void Drain()
{
    Device().Drain();
}

void ScriptPlayer(MonoBoolean authenticates, MonoString* alias, MonoString* playerID, MonoBoolean underage)
{
    ScriptedGameCenterDevice::Script script = Device().GetScript();
    if (authenticates)
        script.authenticationError.reset();
    else
        script.authenticationError = GameCenterError{kGameCenterErrorDomain, kGameCenterErrorNotAuthenticated, "no"};
    script.alias = Text(alias);
    script.playerID = Text(playerID);
    script.underage = underage != 0;
    Device().SetScript(script);
}

// The friends' ids, and the players the service finds: alias, id and the
// friend flag of each.
void ScriptPlayers(MonoArray* friendIDs, MonoArray* aliases, MonoArray* playerIDs, MonoArray* friendFlags)
{
    ScriptedGameCenterDevice::Script script = Device().GetScript();
    script.friendIDs = Texts(friendIDs);
    const std::vector<std::string> names = Texts(aliases);
    const std::vector<std::string> ids = Texts(playerIDs);
    script.players.clear();
    for (size_t i = 0; i < names.size() && i < ids.size(); ++i)
    {
        const bool isFriend = friendFlags && i < mono_array_length(friendFlags) && mono_array_get(friendFlags, int32_t, i) != 0;
        script.players.push_back(GameCenterPlayer{names[i], ids[i], isFriend});
    }
    Device().SetScript(script);
}

// A leaderboard of count scores: score i of board "main" has the value
// base + i, the date i days after 1970, the formatted text "#i", player
// "G:i" and rank i + 1; the local player's score is base - 1.
void ScriptLeaderboard(int32_t count, int64_t base, MonoString* title, uint32_t maxRange)
{
    ScriptedGameCenterDevice::Script script = Device().GetScript();
    script.leaderboard = GameCenterLeaderboardResult();
    for (int32_t i = 0; i < count; ++i)
        script.leaderboard.scores.push_back(GameCenterScore{"main", base + i, int64_t(i) * 86400, "#" + std::to_string(i),
                                                            "G:" + std::to_string(i), i + 1});
    script.leaderboard.localPlayerScore = GameCenterScore{"main", base - 1, 0, "local", "G:local", 0};
    script.leaderboard.maxRange = maxRange;
    script.leaderboard.title = Text(title);
    Device().SetScript(script);
}

// What reached the service: one line per reported score, reported
// achievement, leaderboard query and screen shown.
MonoString* Calls()
{
    ScriptedGameCenterDevice& device = Device();
    std::string text;
    for (const auto& score : device.GetReportedScores())
        text += "score " + score.first + " " + std::to_string(score.second) + "\n";
    for (const GameCenterAchievement& achievement : device.GetReportedAchievements())
        text += "achievement " + achievement.identifier + "\n";
    for (const GameCenterLeaderboardQuery& query : device.GetLeaderboardQueries())
    {
        text += "query " + query.category + " time " + std::to_string(query.timeScope);
        if (query.forPlayers)
        {
            text += " players";
            for (const std::string& id : query.playerIDs)
                text += " " + id;
        }
        else
        {
            text += " players " + std::to_string(query.playerScope) + " range " + std::to_string(query.rangeStart) +
                    " " + std::to_string(query.rangeLength);
        }
        text += "\n";
    }
    for (int i = 0; i < device.GetScreensShown(); ++i)
        text += "screen\n";
    return mono_string_new(mono_domain_get(), text.c_str());
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.GameCenterHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void RegisterGameCenterHostCalls()
{
    Add("Install", &Install);
    Add("Uninstall", &Uninstall);
    Add("Drain", &Drain);
    Add("ScriptPlayer", &ScriptPlayer);
    Add("ScriptPlayers", &ScriptPlayers);
    Add("ScriptLeaderboard", &ScriptLeaderboard);
    Add("Calls", &Calls);
}
}  // namespace managed_tests
