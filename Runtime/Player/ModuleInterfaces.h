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
/// The physics module's record of one reported contact pair.
struct Collision;
/// A managed object (Mono's own type name).
struct _MonoObject;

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

class Object;
class AudioClip;
class AudioCustomFilter;
class WWW;
namespace AudioKit
{
class DSP;
}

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
    /// Hands a cloth its skinned renderer's freshly skinned vertices (stride
    /// bytes apart; normals and tangents null when absent) as its animated
    /// input. Base: nothing (a module without cloth).
    virtual void UpdateSkinnedCloth(Object* /*cloth*/, const void* /*vertices*/, const void* /*normals*/,
                                    const void* /*tangents*/, int /*stride*/)
    {
    }

    /// The managed Collision that the party the record's side names
    /// receives with a collision message; null without a managed runtime.
    /// Main thread.
    virtual _MonoObject* CreateManagedCollision(const Collision& record)
    {
        (void)record;
        return nullptr;
    }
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
    // The slots below answer "none" in the base, for modules and test
    // doubles that have no clips or filters.
    /// A new run-time clip over the download; null (the clip destroyed)
    /// when the download cannot become a clip.
    virtual AudioClip* CreateAudioClipFromStream(WWW* /*request*/, bool /*is3D*/, bool /*stream*/,
                                                 int32_t /*audioType*/)
    {
        return nullptr;
    }
    /// A new clip of the downloaded bytes, named after the URL's last path
    /// component; null (the clip destroyed) when they do not load.
    virtual AudioClip* CreateAudioClipFromURL(WWW* /*request*/) { return nullptr; }
    /// Whether a file of that extension (no dot, any case) can be played.
    virtual bool IsAudioFormatSupported(const char* /*extension*/) { return false; }
    /// A script filter's DSP unit, made when it is missing.
    virtual AudioKit::DSP* GetCustomFilterDSP(AudioCustomFilter* /*filter*/) { return nullptr; }
    /// A new script filter for the behaviour; null when the module has none.
    virtual AudioCustomFilter* CreateCustomFilter(Object* /*scriptBehaviour*/) { return nullptr; }
    /// The filter's DSP unit without making it; null when there is none.
    virtual AudioKit::DSP* PeekCustomFilterDSP(AudioCustomFilter* /*filter*/) { return nullptr; }
    /// The kit's result code of bypassing (or no longer bypassing) the unit.
    virtual int SetDSPBypass(AudioKit::DSP* /*dsp*/, bool /*bypass*/) { return 0; }
    /// The manager's awake after load with that mode: starts, or restarts,
    /// the kit as its settings ask.
    virtual void ReinitAudioManager(int32_t /*mode*/) {}
};

/// The job that turns one Animator skeleton pose into skin matrices; its
/// argument is a SkinMatrixJobRecord (the meshes' skinning record).
using SkinMatricesTaskFunction = int32_t (*)(void* skinMatrixJobRecord);

/// Animators: what skinned renderers driven by an Animator ask of the
/// animation module. The Animator is passed as the object it is; the
/// skeleton pose's type is the module's own. Every base answer is "none".
class IAnimation : public NonCopyable
{
public:
    virtual ~IAnimation() = default;
    /// The skeleton node index of each bone path hash; false (the module
    /// logs its own message) when the skeleton lacks one.
    virtual bool BonePathHashesToIndices(Object& /*animator*/, const uint32_t* /*hashes*/, size_t /*count*/,
                                         uint16_t* /*outIndices*/)
    {
        return false;
    }
    /// The world matrices of the indexed skeleton nodes.
    virtual bool CalculateSkinMatrices(Object& /*animator*/, const uint16_t* /*indices*/, size_t /*count*/,
                                       Matrix4x4f* /*outMatrices*/)
    {
        return false;
    }
    virtual SkinMatricesTaskFunction GetCalculateSkinMatricesTask() { return nullptr; }
    /// The Animator's evaluated global pose, or null.
    virtual const void* GetGlobalSkeletonPose(Object& /*animator*/) { return nullptr; }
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
