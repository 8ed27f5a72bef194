#pragma once
// What a managed GcLeaderboard holds in its first field: the platform's
// leaderboard request and the id of its completion target, the managed
// leaderboard, held through a weak handle so that the record does not keep
// its own owner alive. The scripting side turns the id back into the object
// with GameCenterLeaderboardTarget. Destroying the record abandons a load
// still running, and its id then names nothing: results of that load that
// are still on their way reach nobody, not even a leaderboard made later.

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
    GameCenterLeaderboardHandle GetTarget() const { return m_Target; }

private:
    GcLeaderboardRequest m_Request;
    GameCenterLeaderboardHandle m_Target;  // target id, never reused; 0 is none
};

/// The managed leaderboard of a record's completion target; null once the
/// record is gone or the leaderboard was collected.
MonoObject* GameCenterLeaderboardTarget(GameCenterLeaderboardHandle id);
