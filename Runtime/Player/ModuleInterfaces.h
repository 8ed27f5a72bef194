#pragma once
// The optional modules (3D physics, ray casts, terrain, audio, animation)
// are reached through one process-wide slot each. A module publishes its
// implementation when its classes are set up and clears the slot at its
// clean-up; every caller treats a null slot as "module absent" and skips
// the call. The slots take no ownership and check nothing.
//
// Written on the main thread during initialisation and clean-up only, so
// readers on other threads (the audio thread, job workers) need no lock.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Utilities/NonCopyable.h"
#include "Runtime/Math/AABB.h"

class Mesh;
struct SceneNode;
template <class T>
class dynamic_array;
struct Matrix4x4f;

/// A cooked collision mesh between the loading thread and the main thread;
/// what it holds is the physics module's.
class PhysicsMemoryStream;
/// A physics-kit collision mesh (triangle or convex); the module's own type.
class PhysicsKitMesh;

/// Which collision mesh a mesh is cooked into.
enum PhysicsMeshKind : int
{
    kPhysicsTriangleMesh = 0,
    kPhysicsConvexMesh = 1,
};

/// 3D physics. The mesh-cooking operations serve a mesh's collision data;
/// the rest arrive with the physics module.
class IPhysics : public NonCopyable
{
public:
    virtual ~IPhysics() = default;

    /// Cooks the mesh as it is now into a new stream (null on failure). May
    /// run on the loading thread: it only reads the mesh.
    virtual PhysicsMemoryStream* CookMeshToNewStream(const Mesh& mesh, PhysicsMeshKind kind) = 0;
    /// A kit mesh made from a cooked stream; the stream stays the caller's.
    virtual PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind kind, PhysicsMemoryStream& stream) = 0;
    virtual void DeleteMemoryStream(PhysicsMemoryStream* stream) = 0;
    /// A kit mesh cooked directly from the mesh under the matrix.
    virtual PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh& mesh, PhysicsMeshKind kind,
                                                 const Matrix4x4f& transform) = 0;
    virtual void ReleaseNxTriangleMesh(PhysicsKitMesh* mesh) = 0;
    virtual void ReleaseNxConvexMesh(PhysicsKitMesh* mesh) = 0;
};

/// Physics ray and segment queries. Its operations arrive with the physics
/// module; ComputeSegmentsBounds and IntersectAnyBox below serve its
/// segment batches.
class IRaycast : public NonCopyable
{
public:
    virtual ~IRaycast() = default;
};

/// Terrain: what camera culling asks of the terrain module.
class ITerrainManager
{
public:
    virtual ~ITerrainManager() = default;
    /// Culls and queues the active terrains, their trees and their details
    /// for the current camera.
    virtual void CullAllTerrains(uint32_t cullingMask) = 0;
    /// Appends the terrains' detail and tree renderers for the current
    /// camera as cullable entries (nodes and their world bounds, parallel).
    virtual void CollectDetailRenderers(dynamic_array<SceneNode>& outNodes, dynamic_array<AABB>& outBounds) = 0;
};

/// Audio and video textures: what the player loop, start-up and level
/// loading call.
class IAudio
{
public:
    virtual ~IAudio() = default;
    virtual void SetPause(bool pause) = 0;
    /// Once per fixed step.
    virtual void FixedUpdate() = 0;
    /// Once per frame, after the late updates.
    virtual void Update() = 0;
    virtual void StopVideoTextures() = 0;
    virtual void UpdateVideoTextures() = 0;
    virtual void PauseVideoTextures() = 0;
};

/// Animators. Its operations arrive with the animator module.
class IAnimation : public NonCopyable
{
public:
    virtual ~IAnimation() = default;
};

IPhysics* GetPhysicsModule();
void SetPhysicsModule(IPhysics* module);
IRaycast* GetRaycastModule();
void SetRaycastModule(IRaycast* module);
ITerrainManager* GetTerrainManager();
void SetTerrainManager(ITerrainManager* manager);
IAudio* GetAudioModule();
void SetAudioModule(IAudio* module);
IAnimation* GetAnimationModule();
void SetAnimationModule(IAnimation* module);

/// -1 while there are no player settings (slot 0 empty); otherwise the
/// settings' colour space when the device reads and writes sRGB, else 0
/// (gamma).
int GetActiveColorSpace();

/// One segment of a ray-cast batch: seven 32-bit words.
struct RaycastSegment
{
    int32_t index = 0;
    Vector3f start;
    Vector3f end;
};
static_assert(sizeof(RaycastSegment) == 28, "a segment record is seven 32-bit words");

/// The box around both ends of every segment; the inverted (empty) box for
/// none.
MinMaxAABB ComputeSegmentsBounds(const RaycastSegment* segments, size_t count);
/// True at the first of count boxes that overlaps bounds, touching
/// included; false for none.
bool IntersectAnyBox(const MinMaxAABB& bounds, const AABB* boxes, size_t count);
