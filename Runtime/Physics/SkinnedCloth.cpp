/*
 * Ties a kit cloth to a skinned mesh through state kept between calls. UpdateSkinnedVertices folds
 * the renderer's vertices into the simulated arrays through m_VertexMap and keeps the buffer
 * pointers, stride and inverse root rotation that WriteBackToRenderer later uses for the return
 * trip. Create builds the kit cloth and clears those pointers, so a write-back has to wait for the
 * next hand-in. LateUpdate turns root movement into acceleration and advances m_Fade, which
 * SetCoefficientsToKit multiplies into the distance limits.
 */
#include "Runtime/Physics/SkinnedCloth.h"

#include <algorithm>
#include <cstring>

#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/PhysicsClothScenes.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kCoefficientsMetaFlags = 1;

// Goes through memcpy because the renderer's buffer is only known as bytes with a caller-given
// stride, so nothing guarantees an address aligned for Vector3f.
Vector3f ReadVector(const uint8_t* at)
{
    Vector3f v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

void WriteVector(uint8_t* at, const Vector3f& v)
{
    std::memcpy(at, &v, sizeof(v));
}
}  // namespace

// The fields go out in declaration order, matching the struct that is declared a plain 16-byte
// block; reordering one side means reordering the other.
template <class TransferFunction>
void ClothConstrainCoefficients::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(maxDistance, "maxDistance");
    transfer.Transfer(maxDistanceBias, "maxDistanceBias");
    transfer.Transfer(collisionSphereRadius, "collisionSphereRadius");
    transfer.Transfer(collisionSphereDistance, "collisionSphereDistance");
}

SkinnedCloth::SkinnedCloth(int memoryLabel) : Cloth(memoryLabel) {}

SkinnedCloth::~SkinnedCloth()
{
    // Must run here, because once the base destructor starts, a virtual call no longer reaches
    // this override and the renderer would keep a pointer to a dead cloth.
    SkinnedCloth::Cleanup();
}

void SkinnedCloth::Reset()
{
    Cloth::Reset();
    m_WorldVelocityScale = 0.5f;
    m_WorldAccelerationScale = 1.0f;
}

template <class TransferFunction>
void SkinnedCloth::Transfer(TransferFunction& transfer)
{
    Cloth::Transfer(transfer);
    transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
    transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
    transfer.Transfer(m_Coefficients, "m_Coefficients", kCoefficientsMetaFlags);
}

VORNA_INSTANTIATE_TRANSFER(SkinnedCloth);

void SkinnedCloth::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void SkinnedCloth::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void SkinnedCloth::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void SkinnedCloth::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void SkinnedCloth::AddToManager()
{
    if (BaseBehaviourManager* manager = GetLateBehaviourManager())
        manager->AddBehaviour(m_UpdateNode, 0);
}

void SkinnedCloth::RemoveFromManager()
{
    // Needs only the node, so removal works without asking for the manager again.
    BaseBehaviourManager::RemoveBehaviour(m_UpdateNode);
}

SkinnedMeshRenderer* SkinnedCloth::GetRenderer()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject ? Vorna::QueryComponent<SkinnedMeshRenderer>(*gameObject) : nullptr;
}

Transform* SkinnedCloth::GetRoot()
{
    SkinnedMeshRenderer* renderer = GetRenderer();
    return renderer ? renderer->GetRootBoneOrSelf() : nullptr;
}

void SkinnedCloth::Create()
{
    // Drops the previous kit cloth and the renderer's link first, which makes Create usable as a
    // rebuild; UpdateSkinnedVertices calls it that way when the mesh changes.
    Cleanup();
    SkinnedMeshRenderer* renderer = GetRenderer();
    if (!renderer || !renderer->GetMesh())
        return;
    Transform* root = GetRoot();
    // Starting from the current position with zero velocity keeps the first LateUpdate from seeing
    // a jump from an old place.
    m_LastRootPosition = root ? root->GetPosition() : Vector3f(0, 0, 0);
    m_RootVelocity = Vector3f(0, 0, 0);
    renderer->SetCloth(this);
    m_Mesh = renderer->GetMesh();
    // A mesh that cannot be read leaves nothing to cook: the cooking below
    // reports it.
    SetupMeshData(false, true, 1);

    PhysicsClothDesc desc;
    if (SetupClothDesc(desc, false))
    {
        desc.flags |= PhysicsKit::kClothDisableCollision;
        PhysicsScene scene = PickSkinnedClothScene();
        m_KitCloth = scene.isNull() ? PhysicsCloth() : scene.createCloth(desc);
        if (m_KitCloth.isNull())
        {
            // No cloth was made from the descriptor, so its cooked mesh has no owner and is
            // released here.
            if (PhysicsSDK* sdk = GetPhysicsSDK())
                sdk->releaseClothMesh(desc.clothMesh);
        }
        else
            m_KitScene = scene;
    }
    // Has to follow createCloth, since without a kit cloth it only resizes the array and returns.
    SetCoefficientsToKit();
    m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
    m_Stride = 0;
}

void SkinnedCloth::Cleanup()
{
    Cloth::Cleanup();
    // The renderer is unlinked only while it still points at this cloth; a link to another cloth
    // stays.
    if (GetGameObject())
        if (SkinnedMeshRenderer* renderer = GetRenderer(); renderer && renderer->GetCloth() == this)
            renderer->SetCloth(nullptr);
}

void SkinnedCloth::SetCoefficientsToKit()
{
    // Keeps one record per simulated vertex. Added records take the struct's defaults, such as
    // maxDistance 0.05, and surplus ones are dropped.
    m_Coefficients.resize(m_SimulatedVertexCount);
    if (!HasKitCloth() || m_Coefficients.empty())
        return;
    if (m_Fade == 1.0f)
    {
        m_KitCloth.setConstrainCoefficients(m_Coefficients.data(), sizeof(ClothConstrainCoefficients));
        return;
    }
    // The fade is applied to a copy, so the authored distances survive for the next step. With
    // m_Fade 0.2, a maxDistance of 0.05 reaches the kit as 0.01, while the other three fields pass
    // unchanged.
    std::vector<ClothConstrainCoefficients> scaled = m_Coefficients;
    for (ClothConstrainCoefficients& record : scaled)
        record.maxDistance *= m_Fade;
    m_KitCloth.setConstrainCoefficients(scaled.data(), sizeof(ClothConstrainCoefficients));
}

void SkinnedCloth::SetEnabled(bool value)
{
    if (value == GetEnabled())
        return;
    Cloth::SetEnabled(value);
    SkinnedMeshRenderer* renderer = GetRenderer();
    if (!value)
    {
        if (renderer && renderer->GetCloth() == this)
            renderer->SetCloth(nullptr);
        return;
    }
    // Only the state is rewound here. As m_Fade now differs from its target, the next LateUpdate
    // takes a fade step and sends the scaled coefficients.
    m_Fade = 0;
    m_FadeTarget = 1;
    m_FadeTime = kFadeTime;
    m_FirstUpdate = true;
    if (renderer)
        renderer->SetCloth(this);
    Transform* root = GetRoot();
    // Movement made while the cloth was disabled must not count as one huge step of velocity.
    m_LastRootPosition = root ? root->GetPosition() : Vector3f(0, 0, 0);
    m_RootVelocity = Vector3f(0, 0, 0);
}

void SkinnedCloth::UpdateSkinnedVertices(void* vertices, void* normals, void* tangents, int stride)
{
    SkinnedMeshRenderer* renderer = GetRenderer();
    Mesh* mesh = renderer ? renderer->GetMesh() : nullptr;
    if (!mesh || !vertices || stride <= 0)
        return;
    // The renderer may have been given another mesh, or the map may not fit its vertex count; both
    // need the cloth rebuilt before the map is used as an index.
    if (mesh != GetMesh() || mesh->GetVertexCount() != m_VertexMap.size())
        Create();
    // Create can return without a usable map. Leaving now is what keeps the loop below within the
    // renderer's buffer, and the pointers Create cleared stay null.
    if (mesh->GetVertexCount() != m_VertexMap.size())
        return;
    Transform* root = GetRoot();
    // Captured now because WriteBackToRenderer runs inside a job and should not have to read the
    // Transform there.
    m_InverseRootRotation = root ? Conjugate(root->GetRotation()) : Quaternionf::Identity();

    const auto* positions = static_cast<const uint8_t*>(vertices);
    const auto* normalBytes = static_cast<const uint8_t*>(normals);
    for (size_t i = 0; i < m_VertexMap.size(); ++i)
    {
        // Several mesh vertices may share one simulated vertex, and the last one wins: with a map
        // of {0, 1, 0}, vertex 2 overwrites what vertex 0 stored in slot 0.
        const uint16_t simulated = m_VertexMap[i];
        if (simulated >= m_Positions.size())
            continue;
        m_Positions[simulated] = ReadVector(positions + i * size_t(stride));
        if (normalBytes)
            m_Normals[simulated] = ReadVector(normalBytes + i * size_t(stride));
    }
    if (HasKitCloth())
    {
        // On the first hand-in the cloth itself is moved onto the skinned positions; later ones
        // only move the targets, leaving the simulated state alone.
        if (m_FirstUpdate)
        {
            m_FirstUpdate = false;
            m_KitCloth.setPositions(m_Positions.data(), sizeof(Vector3f));
        }
        m_KitCloth.setConstrainPositions(m_Positions.data(), sizeof(Vector3f));
        if (normalBytes)
            m_KitCloth.setConstrainNormals(m_Normals.data(), sizeof(Vector3f));
    }
    // These are borrowed pointers: the renderer's buffer has to stay alive and in place until
    // WriteBackToRenderer has run.
    m_SkinnedPositions = static_cast<uint8_t*>(vertices);
    m_SkinnedNormals = static_cast<uint8_t*>(normals);
    m_SkinnedTangents = static_cast<uint8_t*>(tangents);
    m_Stride = stride;
}

void SkinnedCloth::LateUpdate()
{
    TimeManager* time = GetTimeManager();
    const float inverseDelta = time ? time->GetInvDeltaTime() : 0.0f;
    if (HasKitCloth())
    {
        float u[3];
        for (float& value : u)
            value = NextClothRandom();
        Transform* root = GetRoot();
        const Vector3f p = root ? root->GetPosition() : m_LastRootPosition;
        // This is the root's velocity negated, last minus current, so both terms built from it
        // push against the movement. Without a root, p equals the last position and v is 0.
        const Vector3f v = (m_LastRootPosition - p) * inverseDelta;
        const Vector3f drag = v * (m_WorldVelocityScale * Magnitude(v));
        // With default scales, an inverse delta of 10 and a root going from x 0 to 1 after rest, v
        // is -10, drag -50 and inertia 100. Subtracting inertia gives -150 in x before the
        // external and random parts.
        const Vector3f inertia = (m_RootVelocity - v) * (m_WorldAccelerationScale * inverseDelta);
        Vector3f acceleration;
        // The factor 1 - 2u maps a draw of 0 to +1 and a draw of 1 to -1, so the random
        // acceleration can act in both directions on each axis.
        for (int axis = 0; axis < 3; ++axis)
            acceleration[axis] = m_ExternalAcceleration[axis] + m_RandomAcceleration[axis] * (1.0f - 2.0f * u[axis]) +
                                 drag[axis] - inertia[axis];
        m_KitCloth.setExternalAcceleration(ToKit(acceleration));
        m_LastRootPosition = p;
        m_RootVelocity = v;
    }
    // The exact comparison works because the min and max below land on the target itself; after
    // that no more coefficients are sent from here.
    if (m_Fade == m_FadeTarget)
        return;
    const float delta = time ? time->GetDeltaTime() : 0.0f;
    if (m_FadeTime <= 0)
        m_Fade = m_FadeTarget;
    else if (m_Fade < m_FadeTarget)
        m_Fade = std::min(m_Fade + delta / m_FadeTime, m_FadeTarget);
    else
        m_Fade = std::max(m_Fade - delta / m_FadeTime, m_FadeTarget);
    SetCoefficientsToKit();
}

void SkinnedCloth::WriteBackToRenderer()
{
    if (!m_SkinnedPositions || m_Stride <= 0)
        return;
    // Taking the smaller count keeps the loop inside the array if the two sizes differ.
    const size_t simulated = std::min<size_t>(m_SimulatedVertexCount, m_Positions.size());
    for (size_t i = 0; i < simulated; ++i)
    {
        // Rotates the arrays in place, so each write-back needs a fresh UpdateSkinnedVertices or
        // simulation result before it; a repeat would turn the same data twice.
        m_Positions[i] = RotateVectorByQuat(m_InverseRootRotation, m_Positions[i]);
        m_Normals[i] = RotateVectorByQuat(m_InverseRootRotation, m_Normals[i]);
    }
    const size_t stride = size_t(m_Stride);
    for (size_t i = 0; i < m_VertexMap.size(); ++i)
    {
        const uint16_t index = m_VertexMap[i];
        // Mesh vertices without a simulated partner keep what the renderer wrote.
        if (index >= simulated)
            continue;
        WriteVector(m_SkinnedPositions + i * stride, m_Positions[index]);
        if (m_SkinnedNormals)
            WriteVector(m_SkinnedNormals + i * stride, m_Normals[index]);
        // Tangents are not simulated: the skinned value is read from the buffer, turned by the
        // same inverse rotation and put back. Only one Vector3f is touched per vertex.
        if (m_SkinnedTangents)
            WriteVector(m_SkinnedTangents + i * stride,
                        RotateVectorByQuat(m_InverseRootRotation, ReadVector(m_SkinnedTangents + i * stride)));
    }
}

ClassBinding GetSkinnedClothClassBinding()
{
    return BindClass<SkinnedCloth>();
}
