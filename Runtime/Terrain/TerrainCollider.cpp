/*
 * Builds the physics shapes of a terrain: one height field from the heightmap and, in play mode,
 * static capsules for its trees. Create is the entry point and starts with Cleanup, so it can be
 * repeated; Cleanup takes down the shape, the tree actors and the listing in the heightmap.
 * Transform changes go on to SetShapeWorldPose, and the terrain data's destruction message ends in
 * Cleanup.
 */
#include "Runtime/Terrain/TerrainCollider.h"

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Terrain/TerrainMessages.h"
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

// The cast relies on the handler being registered for TerrainCollider's class id. Other change
// values are ignored here.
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
    // The order of these calls is the stored layout, shared by reading, writing, remapping and the
    // type tree. Changing it breaks data already saved.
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
    // Takes the index without its low seven bits: 300 gives 2, with 44 left over.
    desc.materialIndexHighBits = uint32_t(TerrainManagerGetHeightmapMaterialIndex(heightmap)) >> 7;
    desc.holeMaterial = kTerrainHoleMaterial;
    desc.meshFlags = kTerrainMeshFlags;
    return desc;
}

void TerrainCollider::Create(Rigidbody* ignoreBody)
{
    // Removes the old shape, tree actors and listing first, so a rebuild neither doubles them nor
    // leaves them behind if a return below is taken.
    Cleanup();
    TerrainData* data = m_TerrainData.operator->();
    if (!data)
        return;
    Heightmap& heightmap = data->GetHeightmap();
    PhysicsKitHeightField* field = TerrainManagerGetHeightField(heightmap);
    if (!field)
        return;
    PhysicsShapeDesc desc = BuildShapeDesc(heightmap, field->field);
    const Vector3f size = TerrainManagerGetTerrainSize(heightmap);
    m_InvSize = Vector3f(1 / size.x, 1 / size.y, 1 / size.z);
    CreateShapeFromDesc(desc, true, ignoreBody);
    if (HasShape())
    {
        heightmap.AddCollider(*this);
        // Kept so that Cleanup and the destructor unlist from the heightmap that was joined, even
        // if m_TerrainData has changed since.
        m_ListedIn = &heightmap;
        // The collider base poses a static shape with the transform's
        // rotation: a terrain keeps only its position.
        SetShapeWorldPose();
    }
    if (HasShape() && m_CreateTreeColliders && IsPlayModeActive())
        CreateTreeColliders(*data);
}

void TerrainCollider::CreateTreeColliders(TerrainData& data)
{
    Transform* transform = TransformOf(*this);
    if (!transform)
        return;
    const Vector3f origin = transform->GetPosition();
    const Vector3f size = data.GetHeightmap().GetSize();
    const TreeDatabase& trees = data.GetTreeDatabase();
    // The contact-report group a static actor takes from its game object's
    // scripts: 2 for "OnCollisionStay", 1 for enter or exit only.
    const uint32_t messages = GetGameObject() ? GetGameObject()->GetSupportedMessages() : 0;
    const uint16_t reportGroup = (messages & 1u) ? 2 : (messages & 2u) ? 1 : 0;
    PhysicsSceneWriteScope sceneWrite;
    PhysicsScene scene = GetMainScene();
    for (const TreeInstance& tree : trees.m_Instances)
    {
        // A bad index skips this tree with an error; a prefab without a capsule is skipped
        // silently.
        if (tree.index < 0 || size_t(tree.index) >= trees.m_Prototypes.size())
        {
            LogError(kPrototypeForTreeMissing);
            continue;
        }
        Vorna::GameObject* prefab = trees.m_Prototypes[size_t(tree.index)].prefab.operator->();
        CapsuleCollider* capsule = prefab ? QueryComponent<CapsuleCollider>(*prefab) : nullptr;
        if (!capsule)
            continue;
        const float ws = tree.widthScale, hs = tree.heightScale;
        // Width scale alone drives the radius. The absolute value admits negative scales, and the
        // floor of 1e-5 keeps the radius above zero.
        const float radius = std::max(1e-5f, std::fabs(ws) * capsule->GetRadius());
        // The height passed on is the straight part between the two caps: height 5 at scale 2 with
        // radius 0.5 gives 10 - 1 = 9. A capsule shorter than its diameter, such as height 1 with
        // radius 1, ends at 1e-5.
        const float height = std::max(1e-5f, std::max(1e-5f, std::fabs(hs * capsule->GetHeight())) - 2 * radius);
        const Vector3f& centre = capsule->GetCenter();
        // Tree positions are fractions of the terrain size: origin 100, position 0.5 and size 1000
        // give 600 before the scaled centre is added.
        const Vector3f position(origin.x + tree.position.x * size.x + centre.x * ws,
                                origin.y + tree.position.y * size.y + centre.y * hs,
                                origin.z + tree.position.z * size.z + centre.z * ws);
        PhysicsShapeDesc shape;
        shape.type = PhysicsKit::kShapeCapsule;
        shape.radius = radius;
        shape.height = height;
        shape.group = prefab->GetLayer();
        shape.materialIndex = GetMaterialIndex();
        shape.userData = this;
        PhysicsActorDesc actorDesc;
        actorDesc.group = reportGroup;
        actorDesc.globalPose.position = ToKit(position);
        actorDesc.shapes.push_back(shape);
        // A position that is not finite is kept from the kit; it yields a null actor and takes the
        // failure path.
        PhysicsActor actor = IsFiniteVector(position) ? scene.createActor(actorDesc) : PhysicsActor();
        if (actor.isNull())
        {
            LogError(kCouldNotCreateTreeColliders);
            // One failure drops the capsules made so far, so no partial set remains. The write
            // scope is opened again inside this call, so it has to allow nesting.
            ReleaseTreeColliders();
            return;
        }
        // The actor has this one shape; ReleaseTreeColliders finds the actor again through it.
        m_TreeShapes.push_back(actor.getShape(0));
    }
}

void TerrainCollider::ReleaseTreeColliders()
{
    PhysicsSceneWriteScope sceneWrite;
    // Handles that are no longer live are passed over, since their actor cannot be asked for any
    // more.
    for (PhysicsShape& shape : m_TreeShapes)
        if (IsLiveKitHandle(shape))
        {
            PhysicsActor actor = shape.getActor();
            GetMainScene().releaseActor(actor);
        }
    m_TreeShapes.clear();
}

void TerrainCollider::Cleanup()
{
    Collider::Cleanup();
    ReleaseTreeColliders();
    if (m_ListedIn)
        m_ListedIn->RemoveCollider(*this);
    m_ListedIn = nullptr;
}

void TerrainCollider::TransformChanged(int changeFlags)
{
    // The base runs first because its pose carries the transform's rotation, which
    // SetShapeWorldPose then replaces.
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
    // Without this set-up function the destruction message would have no handler from here, and
    // Cleanup would not run on it.
    return BindClass<TerrainCollider>(&InitializeTerrainColliderClass);
}
