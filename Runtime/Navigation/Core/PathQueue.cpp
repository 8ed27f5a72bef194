/*
 * Runs queued path searches one after another through a single shared query object, spreading the
 * work over calls to Update. Request fills a free slot, Update starts and advances the search of
 * the slot at m_Head until the iteration budget is used up, and GetPathResult copies the path out
 * and frees the slot. The query holds the state of the running search, so m_Head stays on a slot
 * while its search is cut short by the budget.
 */
#include "Runtime/Navigation/Core/PathQueue.h"

#include <cstring>

#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Runtime/Navigation/Core/NavMeshMemory.h"

PathQueue::~PathQueue()
{
    Release();
}

void PathQueue::Release()
{
    for (Slot& s : m_Slots)
    {
        NavMeshFree(s.path);
        s = Slot{};
    }
    NavMeshQuery::Destroy(m_Query);
    m_Query = nullptr;
}

bool PathQueue::Init(const TiledNavMesh* mesh, int maxPathSize, int maxSearchNodes)
{
    // Resets the slots too, so ids handed out before a second Init are no longer found.
    Release();
    m_Mesh = mesh;
    m_Head = 0;
    m_NextId = 1;
    m_MaxPathSize = maxPathSize;
    if (maxPathSize <= 0)
        return false;
    m_Query = NavMeshQuery::Create(mesh, maxSearchNodes);
    if (!m_Query)
        return false;
    for (Slot& s : m_Slots)
    {
        s.path = static_cast<NavMeshPolyRef*>(NavMeshAllocate(sizeof(NavMeshPolyRef) * size_t(maxPathSize), 4));
        if (!s.path)
        {
            Release();
            return false;
        }
    }
    return true;
}

PathQueue::Slot* PathQueue::Find(uint32_t id)
{
    for (Slot& s : m_Slots)
        if (id != 0 && s.id == id)
            return &s;
    return nullptr;
}

const PathQueue::Slot* PathQueue::Find(uint32_t id) const
{
    return const_cast<PathQueue*>(this)->Find(id);
}

uint32_t PathQueue::Request(NavMeshPolyRef startRef, NavMeshPolyRef endRef, const float* startPos,
                            const float* endPos, const NavMeshQueryFilter& filter)
{
    if (!m_Query)
        return 0;
    Slot* slot = nullptr;
    for (Slot& s : m_Slots)
        if (s.id == 0)
        {
            slot = &s;
            break;
        }
    if (!slot)
        return 0;
    // After a wrap an id may still be held by a slot nobody collected.
    uint32_t id = 0;
    do
    {
        id = m_NextId++;
        // 0 marks a free slot, so after 0xFFFFFFFF the counter goes on with 1.
        if (m_NextId == 0)
            m_NextId = 1;
    } while (Find(id));
    slot->id = id;
    slot->startRef = startRef;
    slot->endRef = endRef;
    navmath::Copy(slot->startPos, startPos);
    navmath::Copy(slot->endPos, endPos);
    slot->filter = filter;
    slot->status = 0;
    slot->pathCount = 0;
    slot->meshVersion = 0;
    slot->invalidated = false;
    slot->keepAlive = 0;
    return id;
}

void PathQueue::Update(int maxIters)
{
    int budget = maxIters;
    // One pass over the ring at most, so an update ends even when budget is left over.
    for (int i = 0; i < kMaxQueue; ++i)
    {
        Slot& q = m_Slots[m_Head % kMaxQueue];
        if (q.id == 0)
        {
            ++m_Head;
            continue;
        }
        if (NavMeshStatusFailed(q.status) || NavMeshStatusSucceeded(q.status))
        {
            // Nobody collected it: give the slot back after a while.
            if (++q.keepAlive > kMaxKeepAlive)
            {
                q.id = 0;
                q.status = 0;
                q.keepAlive = 0;
            }
            ++m_Head;
            continue;
        }
        // The change counter is read when the search starts, not at the request, so mesh changes
        // made while it waited do not make the result look old.
        if (q.status == 0)
        {
            q.meshVersion = q.invalidated || !m_Mesh ? 0 : m_Mesh->GetChangeCount();
            q.status = m_Query->InitSlicedFindPath(q.startRef, q.endRef, q.startPos, q.endPos, q.filter);
        }
        if (NavMeshStatusInProgress(q.status))
        {
            int done = 0;
            q.status = m_Query->UpdateSlicedFindPath(budget, &done);
            budget -= done;
        }
        if (NavMeshStatusSucceeded(q.status))
            q.status = m_Query->FinalizeSlicedFindPath(q.path, &q.pathCount, m_MaxPathSize);
        if (budget <= 0)
            return;  // the next update carries on with this slot
        ++m_Head;
    }
}

NavMeshStatus PathQueue::GetRequestStatus(uint32_t id) const
{
    const Slot* s = Find(id);
    if (!s)
        return kNavMeshFailure;
    return s->status == 0 ? kNavMeshInProgress : s->status;
}

NavMeshStatus PathQueue::GetPathResult(uint32_t id, NavMeshPolyRef* path, int* pathSize, int maxPath,
                                       uint32_t* meshVersion)
{
    if (pathSize)
        *pathSize = 0;
    Slot* s = Find(id);
    if (!s)
        return kNavMeshFailure;
    NavMeshStatus status = s->status == 0 ? kNavMeshInProgress : s->status;
    int n = s->pathCount;
    // A path that does not fit is cut to its first part: 300 polygons into room for 256 give 256
    // and the too-small bit.
    if (n > maxPath)
    {
        n = maxPath > 0 ? maxPath : 0;
        status |= kNavMeshBufferTooSmall;
    }
    if (n > 0 && path)
        std::memcpy(path, s->path, sizeof(NavMeshPolyRef) * size_t(n));
    if (pathSize)
        *pathSize = n;
    if (meshVersion)
        *meshVersion = s->meshVersion;
    // The slot is freed whatever its status, so an id can be collected once, and asking before the
    // search has ended gives the search up.
    s->id = 0;
    s->status = 0;
    s->keepAlive = 0;
    return status;
}

void PathQueue::InvalidateVersion(uint32_t id)
{
    Slot* s = Find(id);
    // A finished search keeps the counter it ran against. A waiting one needs the flag as well as
    // the 0, because Update sets meshVersion anew when the search starts.
    if (!s || NavMeshStatusFailed(s->status) || NavMeshStatusSucceeded(s->status))
        return;
    s->meshVersion = 0;
    s->invalidated = true;
}
