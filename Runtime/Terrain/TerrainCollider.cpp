#include "Runtime/Terrain/TerrainCollider.h"

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Physics/PhysicsSceneLock.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
/// Shape flags of a terrain's height-field shape.
constexpr uint32_t kTerrainShapeFlags = 0x120008;
constexpr uint32_t kTerrainHoleMaterial = 1;
constexpr uint32_t kTerrainMeshFlags = 1;

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

void OnTerrainChanged(Object& receiver, int, MessageData& data)
{
    if (data.GetInt() == kTerrainChangedWillBeDestroyed)
        static_cast<TerrainCollider&>(receiver).Cleanup();
}
} // namespace

TerrainCollider::TerrainCollider(int memoryLabel) : Collider(memoryLabel) {}

TerrainCollider::~TerrainCollider()
{
    if (m_ListedIn)
        m_ListedIn->RemoveCollider(*this);
    m_ListedIn = nullptr;
}

template <class TransferFunction>
void TerrainCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_TerrainData, "m_TerrainData");
    transfer.Transfer(m_CreateTreeColliders, "m_CreateTreeColliders");
}

VORNA_INSTANTIATE_TRANSFER(TerrainCollider);

void TerrainCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void TerrainCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void TerrainCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void TerrainCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

PhysicsShapeDesc TerrainCollider::BuildShapeDesc(Heightmap& heightmap, PhysicsHeightField field)
{
    PhysicsShapeDesc desc;
    desc.type = PhysicsKit::kShapeHeightField;
    desc.localPose = PhysicsPose();
    desc.shapeFlags = kTerrainShapeFlags;
    desc.group = 0;
    desc.materialIndex = 0;
    desc.density = 1;
    desc.userData = nullptr;
    desc.heightField = field;
    desc.heightScale = heightmap.m_Scale.y / Heightmap::kHeightDivisor;
    desc.rowScale = heightmap.m_Scale.x;
    desc.columnScale = heightmap.m_Scale.z;
    desc.materialIndexHighBits = uint32_t(heightmap.GetDefaultMaterialIndex()) >> 7;
    desc.holeMaterial = kTerrainHoleMaterial;
    desc.meshFlags = kTerrainMeshFlags;
    return desc;
}

void TerrainCollider::Create(Rigidbody* ignoreBody)
{
    Cleanup();
    TerrainData* data = m_TerrainData.operator->();
    if (!data)
        return;
    Heightmap& heightmap = data->GetHeightmap();
    PhysicsKitHeightField* field = heightmap.GetPhysicsHeightField();
    if (!field)
        return;
    PhysicsShapeDesc desc = BuildShapeDesc(heightmap, field->field);
    const Vector3f size = heightmap.GetSize();
    m_InvSize = Vector3f(1 / size.x, 1 / size.y, 1 / size.z);
    CreateShapeFromDesc(desc, true, ignoreBody);
    if (HasShape())
    {
        heightmap.AddCollider(*this);
        m_ListedIn = &heightmap;
        // The collider base poses a static shape with the transform's
        // rotation: a terrain keeps only its position.
        SetShapeWorldPose();
    }
}

void TerrainCollider::Cleanup()
{
    Collider::Cleanup();
    if (m_ListedIn)
        m_ListedIn->RemoveCollider(*this);
    m_ListedIn = nullptr;
}

void TerrainCollider::TransformChanged(int changeFlags)
{
    Collider::TransformChanged(changeFlags);
    if (HasShape())
        SetShapeWorldPose();
}

void TerrainCollider::SetShapeWorldPose()
{
    Transform* transform = TransformOf(*this);
    if (!HasShape() || !transform)
        return;
    if (GetAttachedRigidbody())
        return;  // a body carries the field; its pose is the body's
    SetStaticActorPose(transform->GetPosition(), Quaternionf::Identity());
}

void RegisterTerrainColliderMessageHandlers()
{
    RegisterMessageHandler(TerrainCollider::kClassId, kOnTerrainChanged, &OnTerrainChanged, kMessageParameterInt);
}

namespace
{
void InitializeTerrainColliderClass()
{
    RegisterTerrainColliderMessageHandlers();
}
} // namespace

ClassBinding GetTerrainColliderClassBinding()
{
    return BindClass<TerrainCollider>(&InitializeTerrainColliderClass);
}
