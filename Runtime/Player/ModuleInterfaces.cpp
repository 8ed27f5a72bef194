/*
 * Holds the process-wide slots through which engine code reaches the optional modules, plus a few
 * small helpers for colour space and ray-cast bounds. Each setter overwrites its slot and each
 * getter returns it as it is, so a getter gives null until a module is published and again once
 * its slot is cleared. ComputeSegmentsBounds and IntersectAnyBox fit together: the first boxes a
 * batch of segments, the second tests such a box against others.
 */
#include "Runtime/Player/ModuleInterfaces.h"

#include "Runtime/Player/AudioCustomFilter.h"

#include <cmath>

#include "Runtime/Math/Intersection.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
IPhysics* s_PhysicsModule = nullptr;
IRaycast* s_RaycastModule = nullptr;
ITerrainManager* s_TerrainManager = nullptr;
IAudio* s_AudioModule = nullptr;
IAnimation* s_AnimationModule = nullptr;
IPhysics2D* s_Physics2DModule = nullptr;
IAnimationStateNetworkProvider* s_AnimationStateNetworkProvider = nullptr;
}  // namespace

IPhysics* GetPhysicsModule() { return s_PhysicsModule; }
void SetPhysicsModule(IPhysics* module) { s_PhysicsModule = module; }
IRaycast* GetRaycastModule() { return s_RaycastModule; }
void SetRaycastModule(IRaycast* module) { s_RaycastModule = module; }
ITerrainManager* GetTerrainManager() { return s_TerrainManager; }
void SetTerrainManager(ITerrainManager* manager) { s_TerrainManager = manager; }
IAudio* GetAudioModule() { return s_AudioModule; }
void SetAudioModule(IAudio* module) { s_AudioModule = module; }
IAnimation* GetAnimationModule() { return s_AnimationModule; }
void SetAnimationModule(IAnimation* module) { s_AnimationModule = module; }
IPhysics2D* GetPhysics2DModule() { return s_Physics2DModule; }
void SetPhysics2DModule(IPhysics2D* module) { s_Physics2DModule = module; }
IAnimationStateNetworkProvider* GetAnimationStateNetworkProvider() { return s_AnimationStateNetworkProvider; }
void SetAnimationStateNetworkProvider(IAnimationStateNetworkProvider* provider)
{
    s_AnimationStateNetworkProvider = provider;
}

int GetActiveColorSpace()
{
    const PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
        return -1;
    return settings->GetEffectiveColorSpace();
}

MinMaxAABB ComputeSegmentsBounds(const RaycastSegment* segments, size_t count)
{
    MinMaxAABB bounds;
    for (size_t i = 0; i < count; ++i)
    {
        // Both ends are added because a segment may run in any direction: from (4,0,0) to (1,2,0)
        // the box spans (1,0,0) to (4,2,0).
        bounds.Encapsulate(segments[i].start);
        bounds.Encapsulate(segments[i].end);
    }
    return bounds;
}

bool IntersectAnyBox(const MinMaxAABB& bounds, const AABB* boxes, size_t count)
{
    const Vector3f halfSize = (bounds.m_Max - bounds.m_Min) * 0.5f;
    // Converts corners to centre and half size: (0,0,0) to (4,2,6) gives (2,1,3) for both. The
    // absolute values keep the extents non-negative when a corner pair is swapped.
    const AABB box(bounds.m_Min + halfSize, Vector3f(std::fabs(halfSize.x), std::fabs(halfSize.y), std::fabs(halfSize.z)));
    for (size_t i = 0; i < count; ++i)
    {
        if (IntersectAABBAABBInclusive(box, boxes[i]))
            return true;
    }
    return false;
}

AudioCustomFilterHandle::~AudioCustomFilterHandle() = default;
