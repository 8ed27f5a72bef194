#pragma once
// Mesh (class id 43): the asset that holds geometry. Per-vertex attributes in
// a VertexData, a 16-bit index buffer cut into sub-meshes that each have a
// topology, skinning data (one BoneInfluence per vertex, one bind pose and
// name hash per bone), blend shapes and the mesh-space bounds.
//
// Edits never touch the GPU: they set dirty flags, and the mesh's device
// buffer is refilled when a renderer next asks for it with the channels its
// pass reads (MeshBuffers.cpp). Users are told of changes by messages
// ("OnDidModifyMesh", "OnDidModifyMeshBounds", "OnDidModifyMeshDelete") and
// intermediate renderers by calls.
//
// Invariants every operation keeps (data read from a file are validated
// once after reading and made to hold):
// - sub-mesh index ranges lie inside the index buffer; their indices are
//   below the vertex count;
// - "m_Skin" is empty or has exactly one entry per vertex;
// - a skinned or blend-shaped mesh keeps position, normal and tangent in
//   float formats, which is what skinning reads.
//
// Only FinishLoadThreaded (the after-read step) may run off the main
// thread; it reads the mesh and writes only the collision data.
//
// Files: Mesh.cpp (model, edits, life cycle), MeshTransfer.cpp (serialized
// form and its validation), MeshBuffers.cpp (device buffer and drawing).
#include <cstdint>
#include <span>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Meshes/BlendShapeData.h"
#include "Runtime/Meshes/BoneInfluence.h"
#include "Runtime/Meshes/MeshCollisionData.h"
#include "Runtime/Meshes/MeshUsers.h"
#include "Runtime/Meshes/VertexData.h"

class VBO;
class MessageIdentifier;
class ChannelBindings;
struct ColorRGBA32;
struct ColorRGBAf;
struct Vector4f;

/// Flags of Mesh::SetIndices.
enum SetIndicesFlags : uint32_t
{
    kSetIndices16Bit = 1,          // the source holds 16-bit indices (else signed 32-bit)
    kSetIndicesMarkCollision = 4,  // mark held collision data stale
    kSetIndicesCountsOnly = 8,     // engine callers only: store the counts, copy and check nothing
    kSetIndicesBoundsFromMesh = 16,  // the sub-mesh spans the whole mesh and takes its bounds
};

/// Primitive kinds of sub-meshes; the script API's MeshTopology has the
/// same integers (the device's GfxPrimitiveType too).
enum MeshTopology : int32_t
{
    kMeshTriangles = 0,
    kMeshTriangleStrip = 1,
    kMeshQuads = 2,
    kMeshLines = 3,
    kMeshLineStrip = 4,
    kMeshPoints = 5,
};

/// One index range of the buffer (44 bytes in files).
struct SubMesh
{
    uint32_t firstByte = 0;    // offset of the first index in "m_IndexBuffer"
    uint32_t indexCount = 0;
    int32_t topology = kMeshTriangles;
    uint32_t firstVertex = 0;  // smallest index referenced
    uint32_t vertexCount = 0;  // largest - smallest + 1; 0 when empty
    AABB localAABB;            // bounds of the referenced vertices
};

class Mesh : public NamedObject
{
    VORNA_OBJECT_CLASS(Mesh, 43)
public:
    using ObjectUserNode = MeshUserListNode<Object>;
    using ObjectUserList = MeshUserList<Object>;
    using IntermediateUserList = MeshUserList<MeshIntermediateUser>;

    explicit Mesh(int memoryLabel);
    /// Constructs a mesh in memory the caller allocated (at least
    /// sizeof(Mesh), aligned for it) under memoryLabel; the caller then
    /// registers an instance id, resets the mesh and wakes it.
    static Mesh* CreateInPlace(void* memory, int memoryLabel);
    /// Runs CleanupOnDestroy, then unlinks every user node.
    ~Mesh() override;

    void FinishLoad(int mode) override;
    /// The after-read step: cooks collision data as "m_MeshUsageFlags" ask.
    void FinishLoadThreaded() override;
    bool IsDependencyLeaf() const override { return true; }

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Queries ---
    uint32_t GetVertexCount() const { return m_VertexData.GetVertexCount(); }
    uint32_t GetAvailableChannels() const { return m_VertexData.GetChannelMask(); }
    const VertexData& GetVertexData() const { return m_VertexData; }
    VertexData& GetVertexData() { return m_VertexData; }
    /// Null pointer when the channel is absent.
    ChannelCursor GetChannelCursor(int channel) const { return m_VertexData.GetChannelCursor(channel); }

    size_t GetSubMeshCount() const { return m_SubMeshes.size(); }
    const SubMesh& GetSubMesh(size_t index) const { return m_SubMeshes[index]; }
    dynamic_array<SubMesh>& GetSubMeshes() { return m_SubMeshes; }
    const dynamic_array<SubMesh>& GetSubMeshes() const { return m_SubMeshes; }
    /// The sub-mesh's first index; null when the buffer is empty or its
    /// first byte lies outside it. The sub-mesh number is not checked.
    const uint16_t* GetSubMeshIndexPointer(size_t subMesh) const;
    uint32_t GetTotalIndexCount() const { return uint32_t(m_IndexBuffer.size() / 2); }
    dynamic_array<uint8_t>& GetIndexBuffer() { return m_IndexBuffer; }
    const dynamic_array<uint8_t>& GetIndexBuffer() const { return m_IndexBuffer; }

    dynamic_array<BoneInfluence>& GetSkin() { return m_Skin; }
    const dynamic_array<BoneInfluence>& GetSkin() const { return m_Skin; }
    dynamic_array<Matrix4x4f>& GetBindPose() { return m_BindPose; }
    const dynamic_array<Matrix4x4f>& GetBindPose() const { return m_BindPose; }
    dynamic_array<uint32_t>& GetBoneNameHashes() { return m_BoneNameHashes; }
    const dynamic_array<uint32_t>& GetBoneNameHashes() const { return m_BoneNameHashes; }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    void SetRootBoneNameHash(uint32_t hash) { m_RootBoneNameHash = hash; }
    BlendShapeData& GetBlendShapeData() { return m_Shapes; }
    const BlendShapeData& GetBlendShapeData() const { return m_Shapes; }

    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    void SetLocalAABBRaw(const AABB& bounds) { m_LocalAABB = bounds; }

    int GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(int level) { m_MeshCompression = uint8_t(level); }
    int GetStreamCompression() const { return m_StreamCompression; }
    void SetStreamCompression(int value) { m_StreamCompression = uint8_t(value); }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    int GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int flags) { m_MeshUsageFlags = flags; }
    int32_t GetOwnerInstanceId() const { return m_Owner; }
    void SetOwnerInstanceId(int32_t owner) { m_Owner = owner; }

    /// Deformable layout when the mesh has bone weights or a blend-shape
    /// channel, else the default (everything in stream 0).
    const VertexStreamLayout& GetStreamLayout() const;
    /// The format list "m_StreamCompression" selects (half or byte lists
    /// only on devices with half-float vertex attributes); a deformable mesh
    /// keeps position, normal and tangent in floats either way.
    VertexChannelFormatList GetChannelFormats() const;

    // --- Shared editing steps ---
    /// Reshapes the vertex data for count vertices of the channels in mask;
    /// the mask of channels added. Nothing happens (and 0 is returned) when
    /// count, mask, layout and formats are what the data have. A skinned
    /// mesh's influences follow the vertex count, new ones all zero. Marks
    /// nothing dirty; new bytes are the caller's to fill.
    uint32_t ResizeVertices(uint32_t count, uint32_t mask, const VertexStreamLayout& layout,
                            const VertexChannelFormatList& formats);
    /// ResizeVertices with the mesh's own layout and formats.
    uint32_t FormatVertexData(uint32_t count, uint32_t mask);
    /// FormatVertexData with the current count and channels, then the
    /// colour order fixed.
    void RefreshVertexFormat();
    /// The defaults of new channels for vertices [first, first + count):
    /// zeros, opaque white colours, UV1 a copy of UV0 where there is one.
    void FillNewVertexChannels(uint32_t first, uint32_t count, uint32_t mask);
    /// Vertices dirty for a non-empty mask, indices dirty when asked; a
    /// change of positions or indices marks held collision data changed and
    /// empties the per-bone bounds; then "OnDidModifyMesh".
    void SetChannelsDirty(uint32_t changedChannels, bool indicesChanged);
    /// Waits for CPU work (skinning, batching) still reading the geometry.
    void WaitOnCPUFence();
    /// Records that CPU work queued under fence reads the geometry.
    void SetCPUFence(uint32_t fence);
    /// The colour channel in the device's byte order (this engine's devices
    /// take the stored order, so the bytes stay as they are).
    void ConvertColorsToDeviceOrder();

    // --- Copying channels out (vertex-count elements; the channel exists) ---
    void ExtractVertexArray(Vector3f* destination) const;
    void ExtractUVArray(int set, Vector2f* destination) const;
    void ExtractColorArray32(ColorRGBA32* destination) const;
    void ExtractColorArray(ColorRGBAf* destination) const;

    // --- Users ---
    void AddObjectUser(ObjectUserNode& node) { m_ObjectUsers.PushBack(node); }
    void AddIntermediateUser(MeshIntermediateUser& user) { m_IntermediateUsers.PushBack(user.GetMeshNode()); }
    ObjectUserList& GetObjectUsers() { return m_ObjectUsers; }
    IntermediateUserList& GetIntermediateUsers() { return m_IntermediateUsers; }
    /// The message to every object user, in list order, with the mesh as
    /// its argument; users whose class has no handler are skipped.
    void SendMessageToUsers(const MessageIdentifier& message);
    /// Intermediate users: kind 1 mesh-changed, kind 0 mesh-deleted; any
    /// other kind nothing.
    static void NotifyUsers(IntermediateUserList& users, int kind);

    // --- Collision data for colliders ---
    PhysicsKitMesh* GetSharedTriangleCollisionMesh() { return m_CollisionMesh.GetTriangleMesh(*this); }
    PhysicsKitMesh* GetSharedConvexCollisionMesh() { return m_CollisionMesh.GetConvexMesh(*this); }
    MeshCollisionData& GetCollisionData() { return m_CollisionMesh; }

    // --- Derived caches, as stored (MeshGeometry.cpp computes them) ---
    dynamic_array<MinMaxAABB>& GetBonesBoundsCache() { return m_CachedBonesAABB; }
    dynamic_array<BoneInfluence2>& GetCachedSkin2() { return m_CachedSkin2; }
    dynamic_array<int32_t>& GetCachedSkin1() { return m_CachedSkin1; }
    /// -1 while not computed.
    int32_t GetCachedMaxBoneIndex() const { return m_MaxBoneIndex; }
    void SetMaxBoneIndex(int32_t index) { m_MaxBoneIndex = index; }
    /// Empties the derived skin caches; the largest bone index becomes -1.
    void ClearSkinCache();

    // --- Editing from scripts and engine code (MeshEditing.cpp) ---
    // Arrays come as a first element and a count; every setter checks what
    // scripts can get wrong and logs the engine's text for it. Vertex
    // channel setters do nothing while "m_StreamCompression" is not 0.

    /// At most 65535 positions; a count below what the indices use is
    /// refused. A new count recomputes the bounds.
    void SetVertices(const Vector3f* positions, size_t count);
    /// A null array or count 0 removes the channel; otherwise count must
    /// equal the vertex count.
    void SetNormals(const Vector3f* normals, size_t count);
    void SetTangents(const Vector4f* tangents, size_t count);
    /// set 0 is UV0, any other UV1.
    void SetUV(int set, const Vector2f* uv, size_t count);
    void SetColors32(const ColorRGBA32* colors, size_t count);
    /// Each component clamped to [0, 1] (NaN as 0), times 255, rounded.
    void SetColors(const ColorRGBAf* colors, size_t count);
    /// Writes one sub-mesh's indices (flags: SetIndicesFlags); later
    /// sub-meshes move after it. False, with the text logged and nothing
    /// changed, for a null source, a sub-mesh out of range, a triangle list
    /// not a multiple of 3 or an index not below the vertex count.
    bool SetIndices(const void* source, size_t count, size_t subMesh, int topology, uint32_t flags);
    /// SetIndices of signed 32-bit indices, marking the collision data stale;
    /// what every script path uses.
    bool SetIndicesFromInts(const int32_t* source, size_t count, size_t subMesh, int topology);
    /// Clears out, then the sub-mesh's indices as 32-bit values.
    void GetIndices(size_t subMesh, dynamic_array<uint32_t>& out) const;
    void SetSubMeshCount(size_t count);
    /// Empties indices, sub-meshes (one empty one is left), blend shapes and
    /// bone weights; the vertices go to 0, keeping the channels when asked.
    void Clear(bool keepVertexLayout);
    /// count 0 removes the influences; otherwise count must equal the
    /// vertex count. The derived skin caches are emptied either way.
    bool SetBoneWeights(const BoneInfluence* influences, size_t count);
    void SetBindposes(const Matrix4x4f* poses, size_t count);
    void SetBounds(const AABB& bounds);
    /// True when no index of the buffer is count or more.
    bool IndicesFitVertexCount(size_t count) const;

    // --- Bounds, normals, triangles, skin data (MeshGeometry.cpp) ---
    /// "m_LocalAABB" over the positions and blend-shape positions, then
    /// every sub-mesh's bounds; tells nobody.
    void ComputeBounds();
    /// ComputeBounds, then "OnDidModifyMeshBounds" and mesh-changed.
    void RecalculateBounds();
    void ComputeSubMeshBounds(size_t subMesh);
    void ComputeSubMeshVertexRange(size_t subMesh);
    /// Area-weighted normals over the triangles of every sub-mesh.
    void RecalculateNormals();
    /// One box per bind pose, in that bone's space, around the vertices it
    /// influences; computed when the cache does not fit the bind poses.
    const dynamic_array<MinMaxAABB>& GetCachedBonesBounds();
    /// bonesPerVertex 4: the BoneInfluence array; 2: a BoneInfluence2 array;
    /// 1: an int32_t array of each vertex's first bone. Null for any other
    /// count or without influences.
    const void* GetBoneWeights(int bonesPerVertex);
    /// The largest bone index of the influences, zero-weight slots too; 0
    /// without influences. Cached.
    int32_t GetMaxBoneIndex();
    /// The smallest bone index of the influences, zero-weight slots too; 0
    /// without influences. Cached with the skin caches. Scripts set bone
    /// weights unchecked, so skinning refuses a negative one.
    int32_t GetMinBoneIndex();
    /// The primitives the sub-meshes' topologies form from their counts.
    uint32_t GetPrimitiveCount() const;
    /// This mesh becomes source transformed by matrix (positions, normals
    /// and tangents; the bounds are copied as they are).
    void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);
    /// Appends the sub-mesh's triangles (strips and quads converted); lines
    /// and points are refused with the engine's text.
    void AppendTriangles(size_t subMesh, dynamic_array<uint32_t>& out) const;
    void GetSubMeshTriangles(size_t subMesh, dynamic_array<uint32_t>& out) const;
    void GetTriangles(dynamic_array<uint32_t>& out) const;
    bool AreColorsInDeviceOrder() const { return m_VertexColorsSwizzled; }

    uint32_t GetInternalMeshID() const { return m_InternalMeshID; }

    // --- Device buffer (MeshBuffers.cpp) ---
    /// The mesh's buffer, up to date for at least mask's channels (0 counts
    /// as positions alone); null when the mesh has no indices.
    VBO* GetSharedVBO(uint32_t mask);
    void UpdateVertexBuffers(uint32_t mask);
    /// Fills a buffer another object owns (a skinned renderer's); false for
    /// a mesh without indices. The mesh's own buffer state is untouched.
    bool CopyToVBO(uint32_t mask, VBO& buffer);
    /// Adds a white colour channel when mask reads colours the mesh lacks.
    void EnsureColorChannel(uint32_t mask);
    VertexBufferData GetVertexBufferData(uint32_t mask);
    IndexBufferData GetIndexBufferData() const;
    /// The next vertex upload marks stream 0 (and the indices) dynamic.
    void MarkDynamic() { m_IsDynamic = true; }
    bool IsDynamic() const { return m_IsDynamic; }
    /// Lays the data out for the device and, for a mesh without bone
    /// weights, creates and fills the buffer now. With markNoLongerReadable
    /// scripts lose access to the geometry (the data stay).
    void UploadMeshData(bool markNoLongerReadable);
    /// Draws one sub-mesh from the buffer, up to date for the channels the
    /// bindings read (nothing without a buffer).
    void DrawSubMesh(const ChannelBindings& channels, size_t subMesh);

    VBO* GetVBO() const { return m_VBO; }
    uint32_t GetChannelsInVBO() const { return m_ChannelsInVBO; }
    /// The channels the buffer holds: the mesh's own (a white colour channel
    /// once colours were asked for, UV1 through UV0 when only UV0 exists),
    /// never a channel that was asked for and that the mesh lacks. A batch
    /// lays its vertices out by these, as the buffer's own draw does.
    uint32_t GetUploadedChannels() const { return m_UploadedChannels; }
    bool AreVerticesDirty() const { return m_VerticesDirty; }
    bool AreIndicesDirty() const { return m_IndicesDirty; }

    // --- Loading ---
    /// Checks what a read left and drops the unsound part with one error
    /// naming the mesh: an empty mesh for broken indices or sub-meshes,
    /// cleared skin for broken bone weights, cleared shapes for broken blend
    /// shapes. True when nothing was dropped.
    bool ValidateAfterRead();
    /// The same with each sub-mesh's largest index already known (the
    /// reader takes it while the indices are in the cache).
    bool ValidateAfterRead(const std::vector<uint32_t>& largestIndices);
    /// Empties geometry, skin and shapes; one empty sub-mesh is left.
    void ClearGeometry();

private:
    /// What the destructor releases outside the mesh, in order: fence,
    /// "OnDidModifyMeshDelete", intermediate users' mesh-deleted, collision
    /// data, device buffer, internal id.
    void CleanupOnDestroy();
    void DeleteVBO();

    // --- Serialized ---
    VertexData m_VertexData;                       // "m_VertexData"
    dynamic_array<uint8_t> m_IndexBuffer;          // "m_IndexBuffer": 16-bit little-endian indices
    dynamic_array<SubMesh> m_SubMeshes;            // "m_SubMeshes": at least one after construction
    AABB m_LocalAABB;                              // "m_LocalAABB"
    dynamic_array<BoneInfluence> m_Skin;           // "m_Skin": empty or one per vertex
    dynamic_array<Matrix4x4f> m_BindPose;          // "m_BindPose": mesh space to bone space
    dynamic_array<uint32_t> m_BoneNameHashes;      // "m_BoneNameHashes": parallel to the bind poses
    uint32_t m_RootBoneNameHash = 0;               // "m_RootBoneNameHash"
    BlendShapeData m_Shapes;                       // "m_Shapes"
    uint8_t m_MeshCompression = 0;                 // "m_MeshCompression": 0 plain, 1 to 3 compressed
    uint8_t m_StreamCompression = 0;               // "m_StreamCompression": format list 0, 1 or 2
    bool m_IsReadable = true;                      // "m_IsReadable"
    bool m_KeepVertices = false;                   // "m_KeepVertices": stored, unused
    bool m_KeepIndices = false;                    // "m_KeepIndices": stored, unused
    int32_t m_MeshUsageFlags = 0;                  // "m_MeshUsageFlags": 2 cook convex, 4 cook triangles

    // --- Run time ---
    uint32_t m_InternalMeshID = 0;  // from the mesh id pool at FinishLoad; 0 while none
    MeshCollisionData m_CollisionMesh;
    ObjectUserList m_ObjectUsers;
    IntermediateUserList m_IntermediateUsers;
    uint32_t m_CurrentCPUFence = 0;
    bool m_WaitOnCPUFence = false;
    int32_t m_Owner = 0;  // the component this mesh is a private copy for; 0 otherwise

    VBO* m_VBO = nullptr;           // owned; made by the device
    uint32_t m_ChannelsInVBO = 0;   // channels asked for since the buffer was filled
    uint32_t m_UploadedChannels = 0;  // channels the buffer holds
    bool m_VerticesDirty = true;
    bool m_IndicesDirty = true;
    bool m_IsDynamic = false;
    bool m_VertexColorsSwizzled = false;  // colours in the device's byte order

    dynamic_array<MinMaxAABB> m_CachedBonesAABB;  // empty while not computed
    dynamic_array<BoneInfluence2> m_CachedSkin2;
    dynamic_array<int32_t> m_CachedSkin1;
    int32_t m_MaxBoneIndex = -1;  // -1 while not computed
    int32_t m_MinBoneIndex = 0;
    bool m_MinBoneIndexValid = false;
};

/// Area-weighted vertex normals: each triangle's unnormalised cross product
/// added to its three vertices, then every non-zero sum normalised.
void CalculateNormals(const Vector3f* positions, size_t vertexCount, const uint32_t* triangles, size_t triangleCount,
                      Vector3f* outNormals);

/// The classes this library defines, for RegisterAllClasses.
std::span<const ClassBinding> GetMeshesClassBindings();
