#pragma once
// What a managed GcLeaderboard holds in its first field: the platform's
// leaderboard request and a weak handle of the managed leaderboard, which is
// the request's completion target. The handle is weak so that the record
// does not keep its own owner alive; the scripting side turns the target
// back into the object with GameCenterLeaderboardTarget. Destroying the
// record abandons a load still running: its completion reaches nobody.
#include <cstdint>

#include <mono/metadata/object-forward.h>

#include "Runtime/Platform/GameCenter.h"

class GcLeaderboardRecord
{
public:
    explicit GcLeaderboardRecord(MonoObject* leaderboard);
    ~GcLeaderboardRecord();
    GcLeaderboardRecord(const GcLeaderboardRecord&) = delete;
    GcLeaderboardRecord& operator=(const GcLeaderboardRecord&) = delete;

    GcLeaderboardRequest& Request() { return m_Request; }
    const GcLeaderboardRequest& Request() const { return m_Request; }
    GameCenterLeaderboardHandle GetTarget() const { return GameCenterLeaderboardHandle(m_Target); }

private:
    GcLeaderboardRequest m_Request;
    uint32_t m_Target;  // weak GC handle
};

/// The managed leaderboard of a record's completion target; null once the
/// leaderboard was collected.
MonoObject* GameCenterLeaderboardTarget(GameCenterLeaderboardHandle handle);
