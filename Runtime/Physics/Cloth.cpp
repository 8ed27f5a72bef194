/*
 * Common base of simulated cloth: it turns a mesh into welded simulation buffers, cooks them for
 * the kit and carries the kit's results back to the arrays that are drawn. SetupMeshData must run
 * before SetupClothDesc, which hands the kit pointers into those buffers and cooks the cloth mesh
 * from them. After a step, ProcessMeshChanges compares the counts the kit wrote with those already
 * handled and takes in torn vertices and triangles. The setters store a checked value and pass it
 * on if a kit cloth lives; a real change also asks the next FixedUpdate to wake the cloth. All
 * cloths draw from one random generator.
 */
#include "Runtime/Physics/Cloth.h"

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/VertexWelding.h"
#include "Runtime/Physics/ClothMessages.h"
#include "Runtime/Physics/MemoryStream.h"
#include "Runtime/Physics/MeshCooking.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// The wake counter of a resumed or changed cloth: the float nearest 0.4
// from below, as the settings have always stored it.
constexpr float kClothWakeCounter = 0.39999998f;
// About 1 / 2^23, which matches the 23 bits kept by kRandomMask, so the product runs from 0 to 1.
constexpr float kRandomScale = 1.192093e-7f;
constexpr uint32_t kRandomMask = 0x7FFFFF;
constexpr float kTangentEpsilon = 1e-5f;
// A mesh of 65535 vertices passes the check in SetupMeshData; one of 65536 is refused.
constexpr uint32_t kMaxClothVertices = 0xFFFF;

// The same four words SeedClothRandom computes, so draws made before the first seeding follow the
// same sequence.
ClothRandom s_Random = {1, 0x6C078966, 0x714ACB3F, 0xDBFFE6DC};

/// Stores value corrected into [low, high] with the messages of each side;
/// strictLow: the low side is exclusive (corrected to low all the same).
float ClampSetting(const Cloth& cloth, float value, bool strictLow, bool hasHigh)
{
    // The negated comparison also catches NaN, which a plain value <= 0 would let through.
    if (strictLow ? !(value > 0) : value < 0)
    {
        LogError(strictLow ? kClothValueAboveZero : kClothValueAtLeastZero, cloth.GetInstanceId());
        return 0;
    }
    // With hasHigh a value of 1.5 is stored as 1; without it there is no upper bound, as for
    // thickness.
    if (hasHigh && value > 1)
    {
        LogError(kClothValueAtMostOne, cloth.GetInstanceId());
        return 1;
    }
    return value;
}

/// Reads a float channel of `dimension` components per vertex; false when the
/// mesh lacks it or stores it otherwise.
template <class T>
bool ReadChannel(const Mesh& mesh, int channel, int dimension, dynamic_array<T>& out)
{
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    if (!cursor.IsValid())
        return false;
    const ChannelInfo& info = mesh.GetVertexData().GetChannel(channel);
    if (info.format != kChannelFormatFloat || info.dimension != dimension)
        return false;
    // Reached after both checks, so a false result leaves out untouched. T must be exactly
    // `dimension` packed floats, such as Vector3f for 3.
    out.ResizeUninitialized(mesh.GetVertexCount());
    for (uint32_t i = 0; i < mesh.GetVertexCount(); ++i)
        std::memcpy(&out[i], cursor.pointer + size_t(i) * cursor.stride, sizeof(T));
    return true;
}

void SeedClothRandomCallback()
{
    SeedClothRandom();
}

void InitializeClothClass()
{
    SeedClothRandom();
    // Removing before adding keeps a repeated set-up from registering the callback twice.
    // Reseeding after a level load makes each level start from the same random sequence.
    CallbackArrayRemove(kAfterLevelLoaded, &SeedClothRandomCallback);
    CallbackArrayAdd(kAfterLevelLoaded, &SeedClothRandomCallback);
}

void CleanupClothClass()
{
    CallbackArrayRemove(kAfterLevelLoaded, &SeedClothRandomCallback);
}

// Elements that were already there keep their values. A caller that wants the whole array filled
// resizes to 0 first, as SetupMeshData does for the normals.
template <class T>
void ResizeFilled(dynamic_array<T>& array, size_t size, const T& value)
{
    const size_t old = array.size();
    array.ResizeUninitialized(size);
    for (size_t i = old; i < size; ++i)
        array[i] = value;
}
}  // namespace

// --- The shared generator ---

void SeedClothRandom()
{
    uint32_t words[4];
    words[0] = 1;
    // Unsigned arithmetic wraps by design. From 1 the next word is 1812433253 * 1 + 1 =
    // 1812433254, which is 0x6C078966.
    for (int i = 1; i < 4; ++i)
        words[i] = 1812433253u * words[i - 1] + 1;
    s_Random = {words[0], words[1], words[2], words[3]};
}

// A xorshift step over four words: the oldest is mixed into the newest and the others move down
// one place. The state must not be all zero, or it would stay zero; the first seed word of 1 rules
// that out.
float NextClothRandom()
{
    const uint32_t t = s_Random.x ^ (s_Random.x << 11);
    s_Random.x = s_Random.y;
    s_Random.y = s_Random.z;
    s_Random.z = s_Random.w;
    s_Random.w = s_Random.w ^ (s_Random.w >> 19) ^ t ^ (t >> 8);
    return float(s_Random.w & kRandomMask) * kRandomScale;
}

// Hands out the live state, so writing through the reference changes the sequence for all cloths.
ClothRandom& GetClothRandomState()
{
    return s_Random;
}

// --- Component ---

Cloth::Cloth(int memoryLabel) : Behaviour(memoryLabel) {}

// Derived parts are already gone here, so the call is qualified to name this class's own Cleanup.
// The update node is a member and has to leave its manager before its memory goes.
Cloth::~Cloth()
{
    Cloth::Cleanup();
    BaseBehaviourManager::RemoveBehaviour(m_UpdateNode);
}

// Changes the stored values alone; a living kit cloth gets them when FinishLoad runs the setters.
void Cloth::Reset()
{
    Behaviour::Reset();
    m_BendingStiffness = 0;
    m_StretchingStiffness = 1;
    m_Damping = 0;
    m_Thickness = 0.2f;
    m_UseGravity = true;
    m_SelfCollision = false;
    m_ExternalAcceleration = Vector3f(0, 0, 0);
    m_RandomAcceleration = Vector3f(0, 0, 0);
}

// The guard for kit calls. SetKitFlag, PauseSimulation and ResumeSimulation don't test it
// themselves and rely on their callers here having done so.
bool Cloth::HasKitCloth() const
{
    return IsLiveKitHandle(m_KitCloth);
}

Mesh* Cloth::GetMesh() const
{
    return m_Mesh;
}

void Cloth::AddToManager()
{
    if (BaseBehaviourManager* manager = GetFixedBehaviourManager())
        manager->AddBehaviour(m_UpdateNode, 0);
}

void Cloth::RemoveFromManager()
{
    BaseBehaviourManager::RemoveBehaviour(m_UpdateNode);
}

void Cloth::FinishLoad(int mode)
{
    if (HasKitCloth())
    {
        // Loading writes the members directly, so a cloth that already exists gets them through
        // the setters, which also correct values out of range.
        SetThickness(m_Thickness);
        SetBendingStiffness(m_BendingStiffness);
        SetStretchingStiffness(m_StretchingStiffness);
        SetDamping(m_Damping);
        SetUseGravity(m_UseGravity);
        SetSelfCollision(m_SelfCollision);
    }
    Behaviour::FinishLoad(mode);
    Vorna::GameObject* gameObject = GetGameObject();
    // An inactive object keeps no kit cloth. On an active one an existing cloth is kept and woken
    // at the next FixedUpdate, and a missing one is created.
    if (!gameObject || !gameObject->IsActive())
        Cleanup();
    else if (HasKitCloth())
        m_WakeNeeded = true;
    else
        Create();
    // The count starts afresh and then takes one suspension for a disabled component, so it ends
    // at 0 or 1. This comes after Create so that a new kit cloth is put to sleep as well.
    m_SuspendCount = 0;
    if (!GetEnabled())
        SetSuspended(true);
}

void Cloth::Deactivate(int mode)
{
    Behaviour::Deactivate(mode);
    Cleanup();
}

void Cloth::SetEnabled(bool value)
{
    // Without this test, disabling twice would count two suspensions, and one enabling would not
    // undo them.
    if (value == GetEnabled())
        return;
    Behaviour::SetEnabled(value);
    SetSuspended(!value);
}

// Suspensions nest. A disabled cloth that is suspended once more stands at 2; one resume brings it
// to 1 and it stays asleep. The count moves even without a kit cloth.
void Cloth::SetSuspended(bool suspended)
{
    m_SuspendCount += suspended ? 1 : -1;
    if (!HasKitCloth())
        return;
    if (m_SuspendCount != 0)
        PauseSimulation();
    else
        ResumeSimulation();
}

void Cloth::PauseSimulation()
{
    // A cloth that fell asleep by itself is not marked paused, so a later resume leaves it asleep.
    if (m_KitCloth.isSleeping())
        return;
    m_Paused = true;
    m_KitCloth.putToSleep();
}

void Cloth::ResumeSimulation()
{
    if (!m_Paused)
        return;
    m_Paused = false;
    m_KitCloth.wakeUp(kClothWakeCounter);
}

void Cloth::FixedUpdate()
{
    if (HasKitCloth())
    {
        Vector3f acceleration = m_ExternalAcceleration;
        // The factor runs from 1 down to -1. With a random acceleration of 2 and a draw of 0.25,
        // the axis gains 2 * 0.5 = 1. Three numbers are drawn even if the random acceleration is
        // zero, so the number and order of cloths affect what each one gets.
        for (int axis = 0; axis < 3; ++axis)
            acceleration[axis] += m_RandomAcceleration[axis] * (1.0f - 2.0f * NextClothRandom());
        m_KitCloth.setExternalAcceleration(ToKit(acceleration));
        if (m_WakeNeeded && !m_Paused)
            m_KitCloth.wakeUp(kClothWakeCounter);
    }
    // Cleared whether or not it was acted on: a paused cloth is woken by ResumeSimulation instead.
    m_WakeNeeded = false;
}

// --- Settings ---

void Cloth::SetKitFlag(uint32_t flag, bool value)
{
    // Reads the flags first so that the other bits keep their state.
    const uint32_t flags = m_KitCloth.getFlags();
    m_KitCloth.setFlags(value ? flags | flag : flags & ~flag);
}

void Cloth::SetBendingStiffness(float value)
{
    value = ClampSetting(*this, value, false, true);
    // Or-ed in, so a later setter that changes nothing can't cancel an earlier request before
    // FixedUpdate sees it.
    m_WakeNeeded |= value != m_BendingStiffness;
    m_BendingStiffness = value;
    if (!HasKitCloth())
        return;
    // Zero is not sent as a coefficient; it switches bending off through the flag below.
    // SetDamping works the same way.
    if (value > 0)
        m_KitCloth.setBendingStiffness(value);
    SetKitFlag(PhysicsKit::kClothBending, value > 0);
}

void Cloth::SetStretchingStiffness(float value)
{
    value = ClampSetting(*this, value, true, true);
    m_WakeNeeded |= value != m_StretchingStiffness;
    m_StretchingStiffness = value;
    if (HasKitCloth())
        m_KitCloth.setStretchingStiffness(value);
}

void Cloth::SetDamping(float value)
{
    value = ClampSetting(*this, value, false, true);
    m_WakeNeeded |= value != m_Damping;
    m_Damping = value;
    if (!HasKitCloth())
        return;
    if (value > 0)
        m_KitCloth.setDampingCoefficient(value);
    SetKitFlag(PhysicsKit::kClothDamping, value > 0);
}

void Cloth::SetThickness(float value)
{
    value = ClampSetting(*this, value, true, false);
    m_WakeNeeded |= value != m_Thickness;
    m_Thickness = value;
    if (!HasKitCloth())
        return;
    // One setting drives both kit thicknesses, as it does in SetupClothDesc.
    m_KitCloth.setThickness(value);
    m_KitCloth.setSelfCollisionThickness(value);
}

void Cloth::SetUseGravity(bool value)
{
    m_WakeNeeded |= value != m_UseGravity;
    m_UseGravity = value;
    if (HasKitCloth())
        SetKitFlag(PhysicsKit::kClothGravity, value);
}

void Cloth::SetSelfCollision(bool value)
{
    m_WakeNeeded |= value != m_SelfCollision;
    m_SelfCollision = value;
    if (HasKitCloth())
        SetKitFlag(PhysicsKit::kClothSelfCollision, value);
}

// --- Mesh data and buffers ---

bool Cloth::SetupMeshData(bool toWorld, bool skinned, int multiple)
{
    // No member is written until the checks below have passed, so a false return leaves the
    // earlier buffers as they were. `multiple` is how many times the welded size to reserve, which
    // leaves room for what tearing adds.
    Mesh* mesh = GetMesh();
    if (!mesh)
        return false;
    dynamic_array<Vector3f> positions;
    dynamic_array<uint16_t> indices;
    if (!ExtractCollisionData(*mesh, positions, indices))
        return false;
    const uint32_t sourceCount = mesh->GetVertexCount();
    // The kit's and the renderer's indices are 16-bit.
    if (sourceCount > kMaxClothVertices)
    {
        LogError(kClothFailedCooking, GetInstanceId());
        return false;
    }
    dynamic_array<uint16_t> remap;
    // Merges vertices and renumbers the indices in place. From here remap[i] is the welded index
    // of source vertex i, so it needs one entry per source vertex.
    WeldVertices(positions, indices, remap);
    if (remap.size() != sourceCount)
        return false;
    const uint32_t welded = uint32_t(positions.size());
    const uint32_t indexCount = uint32_t(indices.size());
    const uint32_t m = uint32_t(std::max(multiple, 1));
    m_SimulatedVertexCount = welded;
    m_ProcessedIndexCount = indexCount;

    // The first source vertex of each welded vertex.
    dynamic_array<uint16_t> firstSource;
    firstSource.ResizeUninitialized(welded);
    dynamic_array<uint8_t> seen;
    seen.Resize(welded);
    // With remap {0, 1, 0, 2} the first sources are {0, 1, 3}: source 2 finds welded vertex 0
    // already seen.
    for (uint32_t i = 0; i < sourceCount; ++i)
        if (!seen[remap[i]])
        {
            seen[remap[i]] = 1;
            firstSource[remap[i]] = uint16_t(i);
        }

    dynamic_array<Vector2f> sourceUV, sourceUV1;
    dynamic_array<ColorRGBA32> sourceColors;
    const bool hasUV = mesh->GetChannelCursor(kShaderChannelTexCoord0).IsValid();
    const bool hasUV1 = mesh->GetChannelCursor(kShaderChannelTexCoord1).IsValid();
    const bool hasColors = mesh->GetChannelCursor(kShaderChannelColor).IsValid();
    if (hasUV)
    {
        sourceUV.ResizeUninitialized(sourceCount);
        mesh->ExtractUVArray(0, sourceUV.data());
    }
    if (hasUV1)
    {
        sourceUV1.ResizeUninitialized(sourceCount);
        mesh->ExtractUVArray(1, sourceUV1.data());
    }
    if (hasColors)
    {
        sourceColors.ResizeUninitialized(sourceCount);
        mesh->ExtractColorArray32(sourceColors.data());
    }

    // A seam is a place where welded source vertices differ in UV or colour, for example one point
    // with UV (0, 0) on one side and (1, 0) on the other. Such vertices can share a simulated
    // point but must be drawn apart. Skinned cloth skips the scan.
    bool seams = false;
    if (!skinned)
        for (uint32_t i = 0; i < sourceCount && !seams; ++i)
        {
            const uint32_t first = firstSource[remap[i]];
            if (first == i)
                continue;
            seams = (hasUV && !(sourceUV[i] == sourceUV[first])) || (hasUV1 && !(sourceUV1[i] == sourceUV1[first])) ||
                    (hasColors && std::memcmp(&sourceColors[i], &sourceColors[first], sizeof(ColorRGBA32)) != 0);
        }
    // An empty map means that render and simulated vertices are the same, and ProcessMeshChanges
    // relies on that. Skinned cloth keeps a map even without seams.
    if (!skinned && !seams)
        m_VertexMap.clear();
    else
        m_VertexMap.assign(remap.begin(), remap.end());

    // 100 welded vertices with a multiple of 2 give room for 200. A larger count left from an
    // earlier kit cloth keeps its room.
    const size_t positionCount = std::max({size_t(welded), size_t(m_KitVertexCount), size_t(welded) * m});
    m_Positions.ResizeUninitialized(positionCount);
    std::copy(positions.begin(), positions.end(), m_Positions.begin());
    // Shrinking to 0 first makes the next call zero the whole array, not just its new tail.
    ResizeFilled(m_Normals, 0, Vector3f(0, 0, 0));
    ResizeFilled(m_Normals, positionCount, Vector3f(0, 0, 0));
    m_Indices.ResizeUninitialized(std::max(size_t(indexCount), size_t(indexCount) * m));
    std::fill(m_Indices.begin(), m_Indices.end(), uint16_t(0));
    std::copy(indices.begin(), indices.end(), m_Indices.begin());
    // Parent indices tell which vertex a torn one came from, so they exist when there is room for
    // tearing. SetupMeshBuffers leaves the parent fields alone while this array is empty.
    if (m >= 2)
    {
        m_ParentIndices.ResizeUninitialized(positionCount);
        std::fill(m_ParentIndices.begin(), m_ParentIndices.end(), uint16_t(0));
    }
    else
        m_ParentIndices.clear();

    const bool separate = !skinned && seams;
    m_RenderVertexOfSimulated.clear();
    if (!separate)
    {
        m_RenderPositions.clear();
        m_RenderNormals.clear();
        m_RenderIndices.clear();
        // The current arrays are pointers to this object's own members. ProcessMeshChanges
        // compares them with &m_Positions to learn whether a separate render copy is in use.
        m_CurrentPositions = &m_Positions;
        m_CurrentNormals = &m_Normals;
        m_CurrentIndices = &m_Indices;
        m_RenderVertexCount = welded;
        m_RenderIndexCount = indexCount;
        m_SourceTriangleIndexCount = indexCount;
    }
    else
    {
        // The render triangles keep the mesh's own vertex numbers, since m_Indices refers to
        // welded vertices and would lose the seams.
        dynamic_array<uint32_t> triangles;
        mesh->GetTriangles(triangles);
        m_RenderIndices.ResizeUninitialized(triangles.size() + size_t(m - 1) * indexCount);
        std::fill(m_RenderIndices.begin(), m_RenderIndices.end(), uint16_t(0));
        for (size_t i = 0; i < triangles.size(); ++i)
            m_RenderIndices[i] = uint16_t(triangles[i]);
        // Torn vertices are added per welded vertex: 120 source and 100 welded vertices with a
        // multiple of 2 give 120 + 100 = 220.
        const size_t renderCount = sourceCount + size_t(m - 1) * welded;
        ResizeFilled(m_RenderPositions, 0, Vector3f(0, 0, 0));
        ResizeFilled(m_RenderPositions, renderCount, Vector3f(0, 0, 0));
        ResizeFilled(m_RenderNormals, 0, Vector3f(0, 0, 0));
        ResizeFilled(m_RenderNormals, renderCount, Vector3f(0, 0, 0));
        m_CurrentPositions = &m_RenderPositions;
        m_CurrentNormals = &m_RenderNormals;
        m_CurrentIndices = &m_RenderIndices;
        m_RenderVertexCount = sourceCount;
        m_RenderIndexCount = uint32_t(triangles.size());
        m_SourceTriangleIndexCount = uint32_t(triangles.size());
        m_RenderVertexOfSimulated.ResizeUninitialized(positionCount);
        // The reverse of m_VertexMap: for each welded vertex, its first source vertex. Entries
        // beyond the welded count are filled by ProcessMeshChanges as vertices appear.
        for (uint32_t i = 0; i < sourceCount; ++i)
            if (firstSource[remap[i]] == i)
                m_RenderVertexOfSimulated[remap[i]] = uint16_t(i);
    }

    dynamic_array<Vector3f> sourceNormals;
    if (ReadChannel(*mesh, kShaderChannelNormal, 3, sourceNormals))
    {
        // Where several source vertices share a welded one, the last normal wins on this path and
        // the first on the other.
        if (skinned || separate)
            for (uint32_t i = 0; i < sourceCount; ++i)
                m_Normals[remap[i]] = sourceNormals[i];
        else
            for (uint32_t j = 0; j < welded; ++j)
                m_Normals[j] = sourceNormals[firstSource[j]];
    }
    else
        LogWarning(kClothRequiresNormals, GetInstanceId());

    if (!skinned)
    {
        // Per render vertex: the source vertex itself with seams, else the
        // first source vertex of the welded vertex. Sized to the whole
        // current array so that vertices made by tearing have room.
        const size_t total = m_CurrentPositions->size();
        auto source = [&](uint32_t r) { return separate ? r : uint32_t(firstSource[r]); };
        auto copyChannel = [&](auto& target, const auto& from, bool present) {
            target.clear();
            if (!present)
                return;
            target.Resize(total);
            for (uint32_t r = 0; r < m_RenderVertexCount; ++r)
                target[r] = from[source(r)];
        };
        copyChannel(m_UV, sourceUV, hasUV);
        copyChannel(m_UV1, sourceUV1, hasUV1);
        copyChannel(m_Colors, sourceColors, hasColors);
        dynamic_array<Vector4f> sourceTangents;
        // ReadChannel runs while the arguments are evaluated, so sourceTangents, passed by
        // reference, is filled before copyChannel reads it.
        copyChannel(m_Tangents, sourceTangents, ReadChannel(*mesh, kShaderChannelTangent, 4, sourceTangents));
    }

    if (toWorld)
    {
        Vorna::GameObject* gameObject = GetGameObject();
        Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
        if (transform)
        {
            const Matrix4x4f matrix = transform->GetLocalToWorldMatrix();
            const Quaternionf rotation = transform->GetRotation();
            for (uint32_t j = 0; j < welded; ++j)
            {
                // Positions take the full matrix, scale included; normals and tangents are only
                // rotated.
                m_Positions[j] = matrix.MultiplyPoint3(m_Positions[j]);
                m_Normals[j] = RotateVectorByQuat(rotation, m_Normals[j]);
            }
            for (Vector4f& tangent : m_Tangents)
            {
                Vector3f xyz = RotateVectorByQuat(rotation, Vector3f(tangent.x, tangent.y, tangent.z));
                const float length = Magnitude(xyz);
                // A zero tangent stays zero instead of being divided by its length. The w
                // component is carried over unchanged.
                xyz = length > kTangentEpsilon ? xyz / length : Vector3f(0, 0, 0);
                tangent = Vector4f(xyz.x, xyz.y, xyz.z, tangent.w);
            }
        }
    }
    // Comes last so that the render copy picks up the final normals and, with toWorld, the
    // world-space positions.
    if (separate)
        for (uint32_t r = 0; r < m_RenderVertexCount; ++r)
        {
            m_RenderPositions[r] = m_Positions[m_VertexMap[r]];
            m_RenderNormals[r] = m_Normals[m_VertexMap[r]];
        }
    m_KitVertexCount = welded;
    return true;
}

void Cloth::SetupMeshBuffers(PhysicsMeshData& data)
{
    // The kit receives raw pointers into these arrays and to the count members, so neither the
    // arrays nor this object may move while a kit cloth uses them.
    data.verticesPosBegin = m_Positions.data();
    data.verticesNormalBegin = m_Normals.empty() ? nullptr : m_Normals.data();
    data.verticesPosByteStride = sizeof(Vector3f);
    data.verticesNormalByteStride = sizeof(Vector3f);
    // The maximum is the whole reserved size; the number in use is exchanged through
    // m_KitVertexCount.
    data.maxVertices = uint32_t(m_Positions.size());
    data.numVerticesPtr = &m_KitVertexCount;
    data.indicesBegin = m_Indices.data();
    data.indicesByteStride = sizeof(uint16_t);
    data.maxIndices = uint32_t(m_Indices.size());
    data.numIndicesPtr = &m_KitIndexCount;
    data.flags = PhysicsKit::kMeshData16BitIndices;
    if (!m_ParentIndices.empty())
    {
        data.parentIndicesBegin = m_ParentIndices.data();
        data.parentIndicesByteStride = sizeof(uint16_t);
        data.maxParentIndices = uint32_t(m_ParentIndices.size());
        data.numParentIndicesPtr = &m_KitParentCount;
    }
}

PhysicsClothMesh Cloth::CookClothMesh(bool tearable)
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    PhysicsClothMeshDesc desc;
    desc.numVertices = m_SimulatedVertexCount;
    desc.numTriangles = m_ProcessedIndexCount / 3;
    desc.pointStrideBytes = sizeof(Vector3f);
    desc.triangleStrideBytes = 3 * sizeof(uint16_t);
    desc.points = m_Positions.data();
    desc.triangles = m_Indices.data();
    desc.flags = PhysicsKit::kClothMesh16BitIndices | (tearable ? PhysicsKit::kClothMeshTearable : 0);
    MemoryStream stream;
    // The kit writes the cooked mesh into memory, and createClothMesh then builds from that same
    // stream. A missing SDK, an empty cloth or failed cooking logs an error and gives a null mesh,
    // which SetupClothDesc turns into false.
    if (!sdk || m_SimulatedVertexCount == 0 || !sdk->cookClothMesh(desc, stream))
    {
        LogError(kClothFailedCooking, GetInstanceId());
        return PhysicsClothMesh();
    }
    return sdk->createClothMesh(stream);
}

bool Cloth::SetupClothDesc(PhysicsClothDesc& desc, bool tearable)
{
    SetupMeshBuffers(desc.meshData);
    Vorna::GameObject* gameObject = GetGameObject();
    desc.collisionGroup = uint16_t(gameObject ? gameObject->GetLayer() : 0);
    desc.clothMesh = CookClothMesh(tearable);
    desc.bendingStiffness = m_BendingStiffness;
    desc.stretchingStiffness = m_StretchingStiffness;
    desc.dampingCoefficient = m_Damping;
    desc.thickness = m_Thickness;
    desc.selfCollisionThickness = m_Thickness;
    // Leads from the kit cloth back to this component.
    desc.userData = this;
    auto flag = [&desc](uint32_t bit, bool on) { desc.flags = on ? desc.flags | bit : desc.flags & ~bit; };
    // The same rule as in the setters: a coefficient of 0 means the feature is off.
    flag(PhysicsKit::kClothBending, m_BendingStiffness > 0);
    flag(PhysicsKit::kClothDamping, m_Damping > 0);
    flag(PhysicsKit::kClothGravity, m_UseGravity);
    flag(PhysicsKit::kClothSelfCollision, m_SelfCollision);
    return !desc.clothMesh.isNull();
}

void Cloth::Cleanup()
{
    if (HasKitCloth())
    {
        // The mesh handle is fetched while the cloth still lives, and the mesh is released after
        // the cloth that uses it.
        PhysicsClothMesh mesh = m_KitCloth.getClothMesh();
        m_KitScene.releaseCloth(m_KitCloth);
        if (PhysicsSDK* sdk = GetPhysicsSDK())
            sdk->releaseClothMesh(mesh);
    }
    m_KitCloth = PhysicsCloth();
    // With the counts at zero, ProcessMeshChanges finds no new vertices or indices, and the next
    // SetupMeshData sizes its buffers from the mesh alone.
    m_SimulatedVertexCount = m_KitVertexCount = m_RenderVertexCount = 0;
    m_ProcessedIndexCount = m_KitIndexCount = m_RenderIndexCount = 0;
}

// --- After a step ---

void Cloth::ProcessMeshChanges()
{
    // The kit raises its vertex count when the cloth tears, and the difference is what has not
    // been taken in yet.
    if (m_KitVertexCount > m_SimulatedVertexCount)
    {
        const uint32_t added = m_KitVertexCount - m_SimulatedVertexCount;
        const bool mapped = !m_VertexMap.empty();
        const size_t room = m_CurrentPositions->size();
        for (uint32_t i = 0; i < added; ++i)
        {
            const uint32_t simulated = m_SimulatedVertexCount + i;
            // With a map, new render vertices follow the existing ones: 100 simulated, 120 render
            // and 3 added make render vertices 120 to 122 for simulated 100 to 102. Without a map
            // both numbers are the same.
            const uint32_t render = mapped ? m_RenderVertexCount + i : simulated;
            if (render >= room || render > kMaxClothVertices)
                break;
            const uint32_t parent = simulated < m_ParentIndices.size() ? m_ParentIndices[simulated] : simulated;
            uint32_t parentRender = parent;
            if (mapped)
            {
                m_VertexMap.push_back(uint16_t(simulated));
                if (simulated < m_RenderVertexOfSimulated.size())
                {
                    // Attributes are stored per render vertex, so the parent's simulated number is
                    // translated first. The new vertex is then entered, so a later one torn from
                    // it can find it.
                    parentRender = m_RenderVertexOfSimulated[parent];
                    m_RenderVertexOfSimulated[simulated] = uint16_t(render);
                }
            }
            // A torn vertex takes over its parent's attributes, which keeps the texture in place
            // along the tear. The size tests also skip channels the mesh doesn't have.
            if (render < m_UV.size() && parentRender < m_UV.size())
                m_UV[render] = m_UV[parentRender];
            if (render < m_UV1.size() && parentRender < m_UV1.size())
                m_UV1[render] = m_UV1[parentRender];
            if (render < m_Colors.size() && parentRender < m_Colors.size())
                m_Colors[render] = m_Colors[parentRender];
            if (render < m_Tangents.size() && parentRender < m_Tangents.size())
                m_Tangents[render] = m_Tangents[parentRender];
        }
        m_SimulatedVertexCount = m_KitVertexCount;
        m_RenderVertexCount += added;
    }
    if (m_VertexMap.empty())
    {
        // The kit writes straight into the arrays that are drawn, so the counts are all that needs
        // updating.
        if (m_KitIndexCount > m_ProcessedIndexCount)
            m_ProcessedIndexCount = m_RenderIndexCount = m_KitIndexCount;
        return;
    }
    if (m_CurrentPositions != &m_Positions)
    {
        if (m_KitIndexCount > m_ProcessedIndexCount)
        {
            // Triangles the kit moved to torn vertices: their old slots went
            // degenerate, their new forms were appended.
            const uint32_t source = std::min(m_SourceTriangleIndexCount, uint32_t(m_Indices.size()));
            // Render triangles are in the same order as the source triangles, so slot t means the
            // same triangle in both arrays. If the kit left (4, 4, 9) there, a render triangle
            // (10, 11, 12) becomes (10, 10, 10) and covers no area.
            for (uint32_t t = 0; t + 2 < source; t += 3)
                if ((m_Indices[t] == m_Indices[t + 1] || m_Indices[t + 1] == m_Indices[t + 2]) &&
                    t + 2 < m_RenderIndices.size())
                    m_RenderIndices[t + 1] = m_RenderIndices[t + 2] = m_RenderIndices[t];
            uint32_t at = m_RenderIndexCount;
            // With 300 indices handled and 306 from the kit, the six new ones are translated to
            // render vertices and appended. Copying stops at the end of the reserved render
            // indices.
            for (uint32_t i = m_ProcessedIndexCount; i < m_KitIndexCount && at < m_RenderIndices.size(); ++i, ++at)
            {
                const uint16_t simulated = m_Indices[i];
                m_RenderIndices[at] =
                    simulated < m_RenderVertexOfSimulated.size() ? m_RenderVertexOfSimulated[simulated] : 0;
            }
            m_RenderIndexCount = at;
            m_ProcessedIndexCount = m_KitIndexCount;
        }
        // Runs on each call, torn or not. Render vertices that share a simulated one get the same
        // position, so seams stay closed.
        const uint32_t count = std::min(m_RenderVertexCount, uint32_t(m_VertexMap.size()));
        for (uint32_t r = 0; r < count && r < m_RenderPositions.size(); ++r)
        {
            const uint16_t simulated = m_VertexMap[r];
            if (simulated >= m_Positions.size())
                continue;
            m_RenderPositions[r] = m_Positions[simulated];
            m_RenderNormals[r] = m_Normals[simulated];
        }
    }
}

// --- Serialization ---

template <class TransferFunction>
void Cloth::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
    transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
    transfer.Transfer(m_Damping, "m_Damping");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_SelfCollision, "m_SelfCollision");
    // The two bools take single bytes, so the stream is aligned before the vectors that follow.
    transfer.Align();
    transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
    transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
}

ClassBinding GetClothClassBinding()
{
    // Abstract: no factory.
    return ClassBinding{Cloth::kClassId, Cloth::kClassName, int(sizeof(Cloth)), nullptr,
                        &InitializeClothClass, nullptr, &CleanupClothClass};
}

VORNA_INSTANTIATE_TRANSFER(Cloth);
