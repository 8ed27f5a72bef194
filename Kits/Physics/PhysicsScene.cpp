/*
 * Validates descriptors, creates and releases a scene's actors and materials, and keeps its
 * collision filters in step. Shapes carry their own copies of material values and ignored pairs,
 * because the contact callbacks look at nothing else; a material change therefore ends in
 * RefreshShapeMaterials and a group change in RefreshShapeFilters. Methods on a handle resolve it
 * first and do nothing, or return an empty value, when it is stale. Lists such as the scene's
 * actors and materials hold plain pointers, while the core's tables own the records, so a record
 * leaves its list before it is removed from its table.
 */
#include "Kits/Physics/PhysicsScene.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"
#include "Kits/Physics/PhysicsMaterial.h"

using namespace PhysicsKit;

ShapeCore* CreateShapeRecord(ActorCore& actor, const PhysicsShapeDesc& desc);
void DestroyShapeRecord(ShapeCore& shape);
bool MeshNeedsStaticActor(const PhysicsShapeDesc& desc);

// --- Descriptor validity ---

bool PhysicsMaterialDesc::isValid() const
{
    // Friction has no upper limit, so values above 1 pass, while restitution must stay within 0 to
    // 1.
    const auto friction = [](float f) { return std::isfinite(f) && f >= 0; };
    return friction(dynamicFriction) && friction(staticFriction) && friction(dynamicFrictionV) &&
           friction(staticFrictionV) && std::isfinite(restitution) && restitution >= 0 && restitution <= 1 &&
           IsFinite(dirOfAnisotropy) && frictionCombineMode < kCombineModeCount &&
           restitutionCombineMode < kCombineModeCount;
}

bool PhysicsBodyDesc::isValid() const
{
    // The scene-value marker is compared first, so it is accepted whether or not it would pass the
    // range test itself.
    const auto threshold = [](float v) { return v == kUseSceneValue || (std::isfinite(v) && v >= 0); };
    // Zero mass and zero inertia both pass here. PhysicsActorDesc::isValid then asks for a density
    // in place of the mass, and createActor works out a missing inertia from the shapes.
    return IsFinite(massLocalPose) && IsFinite(massSpaceInertia) && massSpaceInertia.x >= 0 &&
           massSpaceInertia.y >= 0 && massSpaceInertia.z >= 0 && std::isfinite(mass) && mass >= 0 &&
           IsFinite(linearVelocity) && IsFinite(angularVelocity) && std::isfinite(wakeUpCounter) &&
           wakeUpCounter >= 0 && std::isfinite(linearDamping) && linearDamping >= 0 &&
           std::isfinite(angularDamping) && angularDamping >= 0 && threshold(maxAngularVelocity) &&
           threshold(sleepLinearVelocity) && threshold(sleepAngularVelocity) && solverIterationCount >= 1 &&
           solverIterationCount <= 255;
}

bool PhysicsActorDesc::isValid() const
{
    if (!IsFinite(globalPose) || !std::isfinite(density) || density < 0)
        return false;
    for (const PhysicsShapeDesc& shape : shapes)
        if (!shape.isValid())
            return false;
    // Without a body the actor is static, and the mass and mesh rules below do not apply to it.
    if (!body)
        return true;
    if (!body->isValid())
        return false;
    // A body needs a mass: given, or from the shapes' volume.
    if (body->mass == 0 && density == 0)
        return false;
    // A kinematic body is exempt, so it may carry meshes that a freely moving one may not.
    if (!(body->flags & kBodyKinematic))
        for (const PhysicsShapeDesc& shape : shapes)
            if (MeshNeedsStaticActor(shape))
                return false;
    return true;
}

// Picks out the four values that contacts use. Of the friction fields only dynamicFriction is
// copied; static friction, the V values and the anisotropy direction stay in the descriptor.
ShapeMaterialValues SceneCore::materialValues(uint16_t index) const
{
    // An index past the table and the slot of a released material both fall back to the default,
    // which is why material 0 can't be released.
    const MaterialCore* material =
        index < materials.size() && materials[index] ? materials[index] : materials[kDefaultMaterialIndex];
    ShapeMaterialValues values;
    values.friction = material->desc.dynamicFriction;
    values.restitution = material->desc.restitution;
    values.frictionCombine = material->desc.frictionCombineMode;
    values.restitutionCombine = material->desc.restitutionCombineMode;
    return values;
}

// Walks all shapes of the scene, so each material change costs time in proportion to their number.
void RefreshShapeMaterials(SceneCore& scene, uint16_t index)
{
    for (ActorCore* actor : scene.actors)
        for (ShapeCore* shape : actor->shapes)
        {
            // Shapes whose index has no material use the default's values, so a change to the
            // default has to reach them too. After material 3 is released, its shapes still say 3
            // but follow material 0.
            const bool usesDefault = shape->materialIndex >= scene.materials.size() ||
                                     !scene.materials[shape->materialIndex];
            if (shape->materialIndex == index || (index == kDefaultMaterialIndex && usesDefault))
                shape->material = scene.materialValues(shape->materialIndex);
        }
}

void RefreshShapeFilters(SceneCore& scene)
{
    for (ActorCore* actor : scene.actors)
        RefreshActorFilter(*actor);
}

// --- Gravity and timing ---

void PhysicsScene::setGravity(const PhysicsVec3& gravity)
{
    SceneCore* scene = ResolveScene(*this, "setGravity");
    if (!scene)
        return;
    if (!IsFinite(gravity))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setGravity");
        return;
    }
    // Kept on the scene for getGravity and for the loop below.
    scene->gravity = ToBt(gravity);
    scene->world->setGravity(scene->gravity);
    // Bullet's own setGravity skips sleeping bodies; those would wake up
    // under the old gravity.
    for (ActorCore* actor : scene->actors)
        if (actor->dynamic && !(actor->bodyFlags & kBodyDisableGravity))
            actor->body->setGravity(scene->gravity);
}

PhysicsVec3 PhysicsScene::getGravity() const
{
    SceneCore* scene = ResolveScene(*this, "getGravity");
    return scene ? FromBt(scene->gravity) : PhysicsVec3{};
}

void PhysicsScene::setTiming(float maxTimestep, uint32_t maxIterations, uint32_t method)
{
    SceneCore* scene = ResolveScene(*this, "setTiming");
    if (!scene)
        return;
    // The same limits as for a scene descriptor, so a scene can't be moved into a state that
    // createScene would refuse.
    if (!std::isfinite(maxTimestep) || maxTimestep <= 0 || maxIterations == 0 || method > kTimeStepVariable)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setTiming");
        return;
    }
    scene->maxTimestep = maxTimestep;
    scene->maxIterations = maxIterations;
    scene->timeStepMethod = method;
    // Starts from zero under the new timing instead of carrying over a value built up under the
    // old one.
    scene->accumulator = 0;
}

void PhysicsScene::getTiming(float& outMaxTimestep, uint32_t& outMaxIterations, uint32_t& outMethod) const
{
    SceneCore* scene = ResolveScene(*this, "getTiming");
    // The outputs are written even for a stale handle, as zeros, so the caller never reads unset
    // variables.
    outMaxTimestep = scene ? scene->maxTimestep : 0;
    outMaxIterations = scene ? scene->maxIterations : 0;
    outMethod = scene ? scene->timeStepMethod : 0;
}

// --- Actors ---

PhysicsActor PhysicsScene::createActor(const PhysicsActorDesc& desc)
{
    PhysicsActor result;
    SceneCore* scene = ResolveScene(*this, "createActor");
    if (!scene)
        return result;
    // The shapes and the body are checked along with the rest before anything is built, so bad
    // input leaves no half-made actor.
    if (!desc.isValid())
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, "%s", PhysicsKitMessages::kInvalidActorDesc);
        return result;
    }
    // A limit of 0 refuses every new actor. Lowering the limit below the current count releases
    // nothing and only blocks new ones.
    if (scene->actors.size() >= scene->maxActors)
    {
        VORNA_PHYSICS_ERROR(core, kErrorOutOfMemory, "%s", "createActor: the scene holds its most actors");
        return result;
    }
    auto actor = std::make_unique<ActorCore>();
    actor->scene = scene;
    // Set by the presence of a body descriptor, so kinematic actors count as dynamic too.
    actor->dynamic = desc.body != nullptr;
    actor->group = desc.group;
    actor->userData = desc.userData;
    // A body needs some collision shape from the start. It begins on this empty one, with mass 0,
    // until RebuildActorCollision runs further down.
    actor->empty = std::make_unique<btEmptyShape>();
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, actor->empty.get());
    actor->body = std::make_unique<btRigidBody>(info);
    // Leads from the Bullet body back to the record. The record stays at the same address when its
    // unique_ptr moves into the table.
    actor->body->setUserPointer(actor.get());
    actor->body->setUserIndex(kObjectActor);
    // Damping is the kit's own: Bullet clamps its coefficients to 1.
    actor->body->setDamping(0, 0);
    if (const PhysicsBodyDesc* body = desc.body)
    {
        // Keeps these three flags and drops all other bits of the descriptor.
        actor->bodyFlags = body->flags & (kBodyDisableGravity | kBodyFrozen | kBodyKinematic);
        SetActorMassLocal(*actor, ToBt(body->massLocalPose));
        actor->mass = body->mass;
        actor->inertia = ToBt(body->massSpaceInertia);
        actor->linearDamping = body->linearDamping;
        actor->angularDamping = body->angularDamping;
        actor->maxAngularVelocity = body->maxAngularVelocity;
        actor->sleepLinearVelocity = body->sleepLinearVelocity;
        actor->sleepAngularVelocity = body->sleepAngularVelocity;
        actor->solverIterations = body->solverIterationCount;
        actor->wakeCounter = body->wakeUpCounter;
        // A wake counter of 0 means the body starts asleep, except for a kinematic one.
        actor->sleeping = body->wakeUpCounter == 0 && !(body->flags & kBodyKinematic);
    }
    ActorCore* raw = actor.get();
    // Registered before its shapes are made and before the mass call below, which goes through
    // this handle.
    static_cast<PhysicsHandle&>(result) = core->actors.add(core, std::move(actor));
    scene->actors.push_back(raw);
    for (const PhysicsShapeDesc& shape : desc.shapes)
        CreateShapeRecord(*raw, shape);
    // Bullet places a body by its centre of mass, so the mass frame is applied after the actor's
    // pose. An unrotated actor at x = 10 with its mass frame at x = 1 puts the body at x = 11.
    raw->body->setWorldTransform(ToBt(desc.globalPose) * raw->massLocal);
    // Left at its old value, it would look to Bullet like a jump from the constructor's pose to
    // this one.
    raw->body->setInterpolationWorldTransform(raw->body->getWorldTransform());
    RebuildActorCollision(*raw);
    if (const PhysicsBodyDesc* body = desc.body)
    {
        // The shapes decide when a density is given, or when the inertia is zero on all three
        // axes.
        const bool massFromShapes = desc.density > 0 || (body->massSpaceInertia.x == 0 &&
                                                         body->massSpaceInertia.y == 0 && body->massSpaceInertia.z == 0);
        // A given mass wins over the density: mass 5 with density 2 passes (0, 5), and mass 0 with
        // density 2 passes (2, 0). Without solid shapes there is nothing to measure, and the
        // descriptor's values stand.
        if (massFromShapes && !raw->solid.empty())
            result.updateMassFromShapes(body->mass > 0 ? 0 : desc.density, body->mass);
        // An axis whose factor is 0 starts at rest, whatever velocity the descriptor asks for.
        raw->body->setLinearVelocity(ToBt(body->linearVelocity) * raw->body->getLinearFactor());
        raw->body->setAngularVelocity(ToBt(body->angularVelocity) * raw->body->getAngularFactor());
    }
    // Taken after the rebuild and the mass step, so it holds the pose they left.
    raw->lastFinite = raw->body->getWorldTransform();
    return result;
}

void PhysicsScene::releaseActor(PhysicsActor& handle)
{
    SceneCore* scene = ResolveScene(*this, "releaseActor");
    ActorCore* actor = ResolveActor(handle, "releaseActor");
    if (!scene || !actor)
        return;
    // Both handles may be valid and still not belong together. Carrying on would take the body out
    // of the wrong world.
    if (actor->scene != scene)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, "%s", "releaseActor: the actor belongs to another scene");
        return;
    }
    btDiscreteDynamicsWorld& world = *scene->world;
    // Constraints hold the body: they leave before it does.
    DetachActorJoints(*actor);
    if (actor->inWorld)
        world.removeRigidBody(actor->body.get());
    // A trigger is a collision object of its own in the world, apart from the actor's body. It
    // must be out of the world before it is destroyed below.
    for (ShapeCore* shape : actor->shapes)
        if (shape->triggerObject)
            world.removeCollisionObject(shape->triggerObject.get());
    // Pairs that touched end without a report: the actor is gone.
    const uint32_t slot = actor->handle.slot;
    // Each entry packs two actor slots, one in the upper and one in the lower 32 bits. Releasing
    // slot 7 drops (7, 3) as well as (3, 7), so no entry is left naming the released actor.
    std::erase_if(scene->touching,
                  [slot](uint64_t pair) { return uint32_t(pair >> 32) == slot || uint32_t(pair) == slot; });
    // Loops over a copy, so it holds even if DestroyShapeRecord changes the actor's list.
    for (ShapeCore* shape : std::vector<ShapeCore*>(actor->shapes))
    {
        shape->triggerObject.reset();
        DestroyShapeRecord(*shape);
    }
    actor->shapes.clear();
    scene->actors.erase(std::find(scene->actors.begin(), scene->actors.end(), actor));
    // Destroys the record together with its body, so it comes after the body has left the world
    // and the pointer has left the scene's list.
    core->actors.remove(actor->handle);
    handle = PhysicsActor();
}

uint32_t PhysicsScene::getNbActors() const
{
    SceneCore* scene = ResolveScene(*this, "getNbActors");
    return scene ? uint32_t(scene->actors.size()) : 0;
}

void PhysicsScene::setMaxActors(uint32_t count)
{
    if (SceneCore* scene = ResolveScene(*this, "setMaxActors"))
        scene->maxActors = count;
}

// Counts the shapes of actors without a body. Those of kinematic actors show up in
// getNbDynamicShapes.
uint32_t PhysicsScene::getNbStaticShapes() const
{
    SceneCore* scene = ResolveScene(*this, "getNbStaticShapes");
    uint32_t count = 0;
    if (scene)
        for (ActorCore* actor : scene->actors)
            count += actor->dynamic ? 0 : uint32_t(actor->shapes.size());
    return count;
}

uint32_t PhysicsScene::getNbDynamicShapes() const
{
    SceneCore* scene = ResolveScene(*this, "getNbDynamicShapes");
    uint32_t count = 0;
    if (scene)
        for (ActorCore* actor : scene->actors)
            count += actor->dynamic ? uint32_t(actor->shapes.size()) : 0;
    return count;
}

uint32_t PhysicsScene::getNbJoints() const
{
    SceneCore* scene = ResolveScene(*this, "getNbJoints");
    return scene ? uint32_t(scene->joints.size()) : 0;
}

// --- Materials ---

PhysicsMaterial PhysicsScene::createMaterial(const PhysicsMaterialDesc& desc)
{
    PhysicsMaterial result;
    SceneCore* scene = ResolveScene(*this, "createMaterial");
    if (!scene)
        return result;
    if (!desc.isValid())
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidMaterialDesc, "createMaterial");
        return result;
    }
    // Takes the lowest free slot, starting at 1 because 0 is the default's. With the default at 0,
    // a material at 1, nothing at 2 and a material at 3, the new one gets index 2.
    size_t index = 1;
    while (index < scene->materials.size() && scene->materials[index])
        index++;
    // kInvalidMaterialIndex is kept out of use, and the test also keeps the index within the 16
    // bits it is cast to below.
    if (index >= kInvalidMaterialIndex)
    {
        VORNA_PHYSICS_ERROR(core, kErrorOutOfMemory, "%s", PhysicsKitMessages::kMaterialTableFull);
        return result;
    }
    auto material = std::make_unique<MaterialCore>();
    material->scene = scene;
    material->index = uint16_t(index);
    material->desc = desc;
    // No gap was found, so the table grows by one entry for the assignment below.
    if (index == scene->materials.size())
        scene->materials.push_back(nullptr);
    scene->materials[index] = material.get();
    static_cast<PhysicsHandle&>(result) = core->materials.add(core, std::move(material));
    // Shapes may already carry this index, from a released material or from before there was one;
    // they switch from the default's values to the new ones.
    RefreshShapeMaterials(*scene, uint16_t(index));
    return result;
}

void PhysicsScene::releaseMaterial(PhysicsMaterial& handle)
{
    SceneCore* scene = ResolveScene(*this, "releaseMaterial");
    MaterialCore* material = ResolveMaterial(handle, "releaseMaterial");
    // Unlike releaseActor, a material of another scene is ignored without an error.
    if (!scene || !material || material->scene != scene)
        return;
    if (material->index == kDefaultMaterialIndex)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, "%s", PhysicsKitMessages::kDefaultMaterialRelease);
        return;
    }
    // Copied out because the record is gone before the refresh needs it.
    const uint16_t index = material->index;
    // The slot is emptied, not erased, so the other materials keep their indices. It must be empty
    // before the refresh, which then gives the affected shapes the default's values.
    scene->materials[index] = nullptr;
    core->materials.remove(material->handle);
    RefreshShapeMaterials(*scene, index);
    handle = PhysicsMaterial();
}

PhysicsMaterial PhysicsScene::getMaterialFromIndex(uint16_t index) const
{
    PhysicsMaterial result;
    SceneCore* scene = ResolveScene(*this, "getMaterialFromIndex");
    // An index out of range or a released slot gives an empty handle without an error.
    if (scene && index < scene->materials.size() && scene->materials[index])
        static_cast<PhysicsHandle&>(result) = scene->materials[index]->handle;
    return result;
}

uint16_t PhysicsScene::getHighestMaterialIndex() const
{
    SceneCore* scene = ResolveScene(*this, "getHighestMaterialIndex");
    if (!scene)
        return 0;
    size_t highest = scene->materials.size();
    // Skips released slots at the end of the table and stops at the default, which is never
    // released on its own.
    while (highest > 1 && !scene->materials[highest - 1])
        highest--;
    return uint16_t(highest);
}

// --- Filtering ---

namespace
{
// The smaller group goes in the upper half, so the order of the arguments doesn't matter: (5, 2)
// and (2, 5) both give 0x00020005.
uint32_t GroupPairKey(uint16_t a, uint16_t b)
{
    return (uint32_t(std::min(a, b)) << 16) | std::max(a, b);
}
} // namespace

// Replaces the pair's earlier flags as a whole instead of adding to them. Storing 0 reads back the
// same as a pair that was never set.
void PhysicsScene::setActorGroupPairFlags(uint16_t group0, uint16_t group1, uint32_t flags)
{
    if (SceneCore* scene = ResolveScene(*this, "setActorGroupPairFlags"))
        scene->actorGroupPairFlags[GroupPairKey(group0, group1)] = flags;
}

uint32_t PhysicsScene::getActorGroupPairFlags(uint16_t group0, uint16_t group1) const
{
    SceneCore* scene = ResolveScene(*this, "getActorGroupPairFlags");
    if (!scene)
        return 0;
    auto it = scene->actorGroupPairFlags.find(GroupPairKey(group0, group1));
    return it == scene->actorGroupPairFlags.end() ? 0 : it->second;
}

void PhysicsScene::setGroupCollisionFlag(uint32_t group0, uint32_t group1, bool collide)
{
    SceneCore* scene = ResolveScene(*this, "setGroupCollisionFlag");
    if (!scene)
        return;
    // The groups serve as row index and shift count, so they have to be checked before the table
    // is touched.
    if (group0 >= kGroupCount || group1 >= kGroupCount)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setGroupCollisionFlag");
        return;
    }
    // Writes both halves to keep the table symmetric: for groups 3 and 5, bit 5 of row 3 and bit 3
    // of row 5. The getter can then read just one of them.
    auto set = [&](uint32_t row, uint32_t column) {
        scene->groupCollision[row] =
            collide ? scene->groupCollision[row] | (1u << column) : scene->groupCollision[row] & ~(1u << column);
    };
    set(group0, group1);
    set(group1, group0);
    // The shapes' filter data is brought up to date first; the flag then marks the change as
    // affecting the whole scene instead of single actors.
    RefreshShapeFilters(*scene);
    scene->allFiltersChanged = true;
}

bool PhysicsScene::getGroupCollisionFlag(uint32_t group0, uint32_t group1) const
{
    SceneCore* scene = ResolveScene(*this, "getGroupCollisionFlag");
    // A group out of range reads as not colliding, without the error the setter reports.
    if (!scene || group0 >= kGroupCount || group1 >= kGroupCount)
        return false;
    return (scene->groupCollision[group0] >> group1) & 1;
}

void PhysicsScene::setShapePairFlags(PhysicsShape& shape0, PhysicsShape& shape1, uint32_t flags)
{
    SceneCore* scene = ResolveScene(*this, "setShapePairFlags");
    ShapeCore* a = ResolveShape(shape0, "setShapePairFlags");
    ShapeCore* b = ResolveShape(shape1, "setShapePairFlags");
    // A shape can't be paired with itself.
    if (!scene || !a || !b || a == b)
        return;
    // Each list stays sorted and free of duplicates: lower_bound finds where the slot is or
    // belongs, and the getter's binary search relies on that order. Only kPairIgnore is kept;
    // other bits in flags are dropped.
    auto set = [&](ShapeCore& shape, uint32_t other) {
        auto& list = shape.ignoredSlots;
        auto at = std::lower_bound(list.begin(), list.end(), other);
        const bool present = at != list.end() && *at == other;
        if ((flags & kPairIgnore) && !present)
            list.insert(at, other);
        if (!(flags & kPairIgnore) && present)
            list.erase(at);
    };
    set(*a, b->handle.slot);
    set(*b, a->handle.slot);
    // Only these two actors are marked, unlike a group change, which marks the whole scene.
    a->actor->filterChanged = true;
    b->actor->filterChanged = true;
}

uint32_t PhysicsScene::getShapePairFlags(PhysicsShape& shape0, PhysicsShape& shape1) const
{
    ShapeCore* a = ResolveShape(shape0, "getShapePairFlags");
    ShapeCore* b = ResolveShape(shape1, "getShapePairFlags");
    if (!a || !b)
        return 0;
    // One list is enough, because the setter writes both shapes' lists.
    return std::binary_search(a->ignoredSlots.begin(), a->ignoredSlots.end(), b->handle.slot) ? kPairIgnore : 0;
}

// --- Reports ---

void PhysicsScene::setUserTriggerReport(PhysicsTriggerReport* report)
{
    // Kept as a plain pointer, so the caller still owns the report and must keep it alive while it
    // is set. Null removes it. The contact report and the notify object work the same way.
    if (SceneCore* scene = ResolveScene(*this, "setUserTriggerReport"))
        scene->triggerReport = report;
}

PhysicsTriggerReport* PhysicsScene::getUserTriggerReport() const
{
    SceneCore* scene = ResolveScene(*this, "getUserTriggerReport");
    return scene ? scene->triggerReport : nullptr;
}

void PhysicsScene::setUserContactReport(PhysicsContactReport* report)
{
    if (SceneCore* scene = ResolveScene(*this, "setUserContactReport"))
        scene->contactReport = report;
}

PhysicsContactReport* PhysicsScene::getUserContactReport() const
{
    SceneCore* scene = ResolveScene(*this, "getUserContactReport");
    return scene ? scene->contactReport : nullptr;
}

void PhysicsScene::setUserNotify(PhysicsUserNotify* notify)
{
    if (SceneCore* scene = ResolveScene(*this, "setUserNotify"))
        scene->userNotify = notify;
}

PhysicsUserNotify* PhysicsScene::getUserNotify() const
{
    SceneCore* scene = ResolveScene(*this, "getUserNotify");
    return scene ? scene->userNotify : nullptr;
}

// --- PhysicsMaterial ---

namespace
{
// Checks the descriptor as a whole before storing it, so a bad one leaves the material and its
// shapes unchanged.
void StoreMaterial(MaterialCore& material, const PhysicsMaterialDesc& desc, const char* function)
{
    if (!desc.isValid())
    {
        VORNA_PHYSICS_ERROR(material.handle.core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidMaterialDesc,
                            function);
        return;
    }
    material.desc = desc;
    // Without this, shapes would go on using the values they copied earlier.
    RefreshShapeMaterials(*material.scene, material.index);
}

// The single-field setters run through here. The change is made to a copy, so a refused value
// never reaches the material: setRestitution(1.5) reports an error and the old restitution stays.
template <class Change>
void ChangeMaterial(const PhysicsHandle& handle, const char* function, Change change)
{
    MaterialCore* material = ResolveMaterial(handle, function);
    if (!material)
        return;
    PhysicsMaterialDesc desc = material->desc;
    change(desc);
    StoreMaterial(*material, desc, function);
}
} // namespace

uint16_t PhysicsMaterial::getMaterialIndex() const
{
    MaterialCore* material = ResolveMaterial(*this, "getMaterialIndex");
    // 0 is also the default material's index, so this result alone does not show that the handle
    // was stale.
    return material ? material->index : 0;
}

void PhysicsMaterial::loadFromDesc(const PhysicsMaterialDesc& desc)
{
    if (MaterialCore* material = ResolveMaterial(*this, "loadFromDesc"))
        StoreMaterial(*material, desc, "loadFromDesc");
}

void PhysicsMaterial::saveToDesc(PhysicsMaterialDesc& outDesc) const
{
    // For a stale handle outDesc keeps whatever the caller had in it.
    if (MaterialCore* material = ResolveMaterial(*this, "saveToDesc"))
        outDesc = material->desc;
}

// Defines a setter and a getter for one descriptor field. The method names are also turned into
// strings, so a stale handle or bad value is reported under the name the caller used. The getter
// gives zero for a stale handle.
#define VORNA_PHYSICS_MATERIAL_FIELD(Set, Get, Type, field)                                                    \
    void PhysicsMaterial::Set(Type value)                                                                      \
    {                                                                                                          \
        ChangeMaterial(*this, #Set, [&](PhysicsMaterialDesc& desc) { desc.field = value; });                   \
    }                                                                                                          \
    Type PhysicsMaterial::Get() const                                                                          \
    {                                                                                                          \
        MaterialCore* material = ResolveMaterial(*this, #Get);                                                 \
        return material ? material->desc.field : Type{};                                                       \
    }

VORNA_PHYSICS_MATERIAL_FIELD(setDynamicFriction, getDynamicFriction, float, dynamicFriction)
VORNA_PHYSICS_MATERIAL_FIELD(setStaticFriction, getStaticFriction, float, staticFriction)
VORNA_PHYSICS_MATERIAL_FIELD(setRestitution, getRestitution, float, restitution)
VORNA_PHYSICS_MATERIAL_FIELD(setFlags, getFlags, uint32_t, flags)
VORNA_PHYSICS_MATERIAL_FIELD(setFrictionCombineMode, getFrictionCombineMode, uint32_t, frictionCombineMode)
VORNA_PHYSICS_MATERIAL_FIELD(setRestitutionCombineMode, getRestitutionCombineMode, uint32_t, restitutionCombineMode)
#undef VORNA_PHYSICS_MATERIAL_FIELD

void PhysicsMaterial::setDirOfAnisotropy(const PhysicsVec3& direction)
{
    // Written out by hand because it takes its value by reference, which the macro's by-value
    // setters do not. The captured reference is used only before ChangeMaterial returns.
    ChangeMaterial(*this, "setDirOfAnisotropy", [&](PhysicsMaterialDesc& desc) { desc.dirOfAnisotropy = direction; });
}

PhysicsVec3 PhysicsMaterial::getDirOfAnisotropy() const
{
    MaterialCore* material = ResolveMaterial(*this, "getDirOfAnisotropy");
    return material ? material->desc.dirOfAnisotropy : PhysicsVec3{};
}
