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
#include <vector>

#include "Runtime/Core/Utilities/NonCopyable.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Quaternion.h"

class Mesh;
struct SceneNode;
template <class T>
class dynamic_array;
struct Matrix4x4f;
/// The physics module's record of one reported contact pair.
struct Collision;
/// A managed object (Mono's own type name).
struct _MonoObject;

/// A cooked collision mesh between the loading thread and the main thread:
/// the physics module's growable byte stream.
class MemoryStream;
using PhysicsMemoryStream = MemoryStream;
/// A physics-kit collision mesh (triangle or convex); the module's own type.
class PhysicsKitMesh;
/// A physics-kit height field (terrain collision); the module's own type.
class PhysicsKitHeightField;
class Heightmap;
struct TerrainInstance;
/// The kit's description of a height field (Kits/Physics).
struct PhysicsHeightFieldDesc;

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
class Rigidbody;
class Collider;
class CapsuleCollider;
class MeshCollider;

/// What IPhysics::SetRigidbodyState and GetRigidbodyState exchange.
struct RigidbodyState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    Vector3f angularVelocity;
};

/// 3D physics, as engine code outside physics reaches it. The slots are in
/// the module's fixed order; the ones with bodies answer "module absent" so
/// that stand-ins need only what they exercise.
class IPhysics : public NonCopyable
{
public:
    virtual ~IPhysics() = default;

    /// Position, rotation, velocity, angular velocity, in that order.
    virtual void SetRigidbodyState(Rigidbody& /*body*/, const RigidbodyState& /*state*/) {}
    virtual void GetRigidbodyState(Rigidbody& /*body*/, RigidbodyState& outState) { outState = RigidbodyState(); }
    virtual Vector3f GetRigidbodyVelocity(Rigidbody& /*body*/) { return Vector3f(0, 0, 0); }
    virtual Vector3f GetGravity() { return Vector3f(0, 0, 0); }
    /// A kit mesh made from a cooked stream (convex for kind 1, else
    /// triangle); the stream stays the caller's. Null on failure.
    virtual PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind kind, PhysicsMemoryStream& stream) = 0;
    virtual void ReleaseNxTriangleMesh(PhysicsKitMesh* mesh) = 0;
    virtual void ReleaseNxConvexMesh(PhysicsKitMesh* mesh) = 0;
    virtual void SetCapsuleColliderHeight(CapsuleCollider& /*collider*/, float /*height*/) {}
    /// The managed Collision that the party the record's side names
    /// receives with a collision message; null without a managed runtime.
    /// Main thread.
    virtual _MonoObject* CreateManagedCollision(const Collision& record)
    {
        (void)record;
        return nullptr;
    }
    /// The collider's "m_Material" (by instance id; 0 for none).
    virtual int32_t GetColliderMaterial(Collider& /*collider*/) { return 0; }
    /// The mesh collider's "m_Mesh" (by instance id; 0 for none).
    virtual int32_t GetMeshColliderMesh(MeshCollider& /*collider*/) { return 0; }
    /// Cooks the mesh into the stream: flags non-zero applies the transform
    /// to the positions, bit value 4 flips a triangle mesh's winding.
    virtual bool CookMesh(const Mesh& /*mesh*/, PhysicsMeshKind /*kind*/, const Matrix4x4f& /*transform*/,
                          int /*flags*/, PhysicsMemoryStream& /*stream*/)
    {
        return false;
    }
    /// A kit mesh cooked directly from the mesh (through a temporary
    /// stream); null on failure.
    virtual PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh& mesh, PhysicsMeshKind kind,
                                                 const Matrix4x4f& transform, int flags) = 0;
    /// Cooks the mesh as it is now (identity, flags 0) into a new stream,
    /// returned whether or not cooking succeeded; null only without a
    /// module. May run on the loading thread: it only reads the mesh.
    virtual PhysicsMemoryStream* CookMeshToNewStream(const Mesh& mesh, PhysicsMeshKind kind) = 0;
    /// Null is ignored.
    virtual void DeleteMemoryStream(PhysicsMemoryStream* stream) = 0;
    virtual void ReleaseNxHeightField(PhysicsKitHeightField* /*field*/) {}
    virtual PhysicsKitHeightField* CreateNxHeightField(const PhysicsHeightFieldDesc& /*desc*/) { return nullptr; }
    /// Reloads an existing height field from desc; false (the field as it
    /// was) when the module cannot.
    virtual bool ReloadNxHeightField(PhysicsKitHeightField* /*field*/, const PhysicsHeightFieldDesc& /*desc*/)
    {
        return false;
    }
    /// Hands a cloth its skinned renderer's freshly skinned vertices (stride
    /// bytes apart; normals and tangents null when absent) as its animated
    /// input. Base: nothing (a module without cloth).
    virtual void UpdateSkinnedCloth(Object* /*cloth*/, const void* /*vertices*/, const void* /*normals*/,
                                    const void* /*tangents*/, int /*stride*/)
    {
    }
};

struct RaycastSegment;

/// One hit of IRaycast::IntersectSegments: nine 32-bit words.
struct RaycastSegmentHit
{
    int32_t segmentIndex = 0;  // position of the segment in the input list
    Vector3f point;
    Vector3f normal;
    int32_t colliderInstanceId = 0;
    int32_t rigidbodyInstanceId = 0;  // the collider's when it has no body
};
static_assert(sizeof(RaycastSegmentHit) == 36, "a segment hit is nine 32-bit words");

/// The hit of IRaycast::Raycast.
struct RaycastModuleHit
{
    Vector3f point;
    Vector3f normal;
    int32_t colliderInstanceId = 0;
    int32_t rigidbodyInstanceId = 0;  // the collider's when it has no body
};

/// Physics ray and segment queries, for engine code outside physics
/// (particles). The segment batch may run on worker jobs; Raycast is main
/// thread only.
class IRaycast : public NonCopyable
{
public:
    virtual ~IRaycast() = default;
    /// Casts every segment (start to end) against at most 256 shapes near
    /// the batch and writes one hit per segment that hit a solid collider;
    /// outHits has room for count. Returns the number written.
    virtual int IntersectSegments(const RaycastSegment* segments, int count, RaycastSegmentHit* outHits,
                                  int layerMask, bool staticOnly) = 0;
    /// The closest hit within maxDistance along a unit direction.
    virtual bool Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, int layerMask,
                         RaycastModuleHit& outHit) = 0;
};

/// Terrain: what physics, navigation and camera culling ask of the terrain
/// module. The height slots answer "none" in the base, for test doubles
/// that only cull.
class ITerrainManager
{
public:
    virtual ~ITerrainManager() = default;
    /// The heightmap's physics height field, made on first use; null
    /// without a physics module.
    virtual PhysicsKitHeightField* GetHeightField(Heightmap& /*heightmap*/) { return nullptr; }
    /// The kit material index of the heightmap's default physic material.
    virtual int GetHeightmapMaterialIndex(Heightmap& /*heightmap*/) { return 0; }
    virtual Vector3f GetTerrainSize(Heightmap& /*heightmap*/) { return Vector3f(0, 0, 0); }
    /// The height of a terrain data (object) placed at terrainPosition
    /// under worldPoint; false for another object, a point outside it or a
    /// terrain without extent.
    virtual bool GetInterpolatedHeight(Object* /*terrainData*/, const Vector3f& /*terrainPosition*/,
                                       const Vector3f& /*worldPoint*/, float& /*outHeight*/)
    {
        return false;
    }
    /// Culls and queues the active terrains, their trees and their details
    /// for the current camera.
    virtual void CullAllTerrains(uint32_t cullingMask) = 0;
    // The slots below answer "none" in the base, for test doubles that
    // only cull.
    virtual void SetLightmapIndexForAll(int /*index*/) {}
    /// Lists a terrain once; it becomes the active terrain either way.
    virtual void AddTerrainInstance(TerrainInstance* /*terrain*/) {}
    virtual void RemoveTerrainInstance(TerrainInstance* /*terrain*/) {}
    virtual TerrainInstance* GetActiveTerrain() { return nullptr; }
    /// The listed terrains, in order of addition.
    virtual const std::vector<TerrainInstance*>& GetActiveTerrains()
    {
        static const std::vector<TerrainInstance*> none;
        return none;
    }
    /// The device lost its buffers: every patch buffer goes and every patch
    /// is rebuilt at its next draw.
    virtual void ReleaseAllVertexBuffers() {}
    virtual void VisitCameraSets() {}
    /// Appends the terrains' tree renderers for the current camera as
    /// cullable entries (nodes and their world bounds, parallel).
    virtual void CollectTreeRenderers(dynamic_array<SceneNode>& outNodes, dynamic_array<AABB>& outBounds) = 0;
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

/// Copies a legacy Animation component's states to and from the network
/// without linking the animation module. A record is 12 bytes: the enabled
/// flag (one byte, three unused), the weight and the time (float32).
class IAnimationStateNetworkProvider : public NonCopyable
{
public:
    static constexpr size_t kRecordSize = 12;
    virtual ~IAnimationStateNetworkProvider() = default;
    /// Builds the states if needed; their number.
    virtual int GetNetworkAnimationStateCount(Object& animation) = 0;
    /// Writes the records of the first count states (at most all of them).
    virtual void RetrieveNetworkAnimationState(Object& animation, void* destination, int count) = 0;
    /// Applies the records to the first count states (at most all of them).
    virtual void AssignNetworkAnimationState(Object& animation, const void* source, int count) = 0;
};

/// The 2D physics module's record of one reported collider pair.
struct Collision2D;

/// 2D physics, as the player loop and the script messages reach it. The
/// three steps are in the module's slot order.
class IPhysics2D : public NonCopyable
{
public:
    virtual ~IPhysics2D() = default;
    /// One world step with the fixed step length, the pose write-back and
    /// the contact messages.
    virtual void FixedUpdate() = 0;
    /// Interpolation or extrapolation of interpolated bodies, once a frame.
    virtual void DynamicUpdate() = 0;
    /// The simulated pose of every interpolated body back into its
    /// transform, before the frame's first fixed step.
    virtual void ResetInterpolations() = 0;
    /// The managed Collision2D that the receiver the record's flipped flag
    /// names gets with a 2D collision message; null without a managed
    /// runtime. Main thread.
    virtual _MonoObject* CreateManagedCollision2D(const Collision2D& record)
    {
        (void)record;
        return nullptr;
    }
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
IPhysics2D* GetPhysics2DModule();
void SetPhysics2DModule(IPhysics2D* module);
IAnimationStateNetworkProvider* GetAnimationStateNetworkProvider();
void SetAnimationStateNetworkProvider(IAnimationStateNetworkProvider* provider);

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
