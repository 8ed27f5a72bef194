/*
 * Turns shape records (ShapeCore) into Bullet collision shapes and implements the handle methods
 * that read and change them. The handle methods here go through ResolveShape and fall back to an
 * empty or zero result when it gives null. Setters check their input, write the record, and then,
 * where geometry, pose or trigger state changed, have the actor's collision rebuilt so that Bullet
 * sees the new state. World placement chains the actor's transform, the shape's local transform
 * and innerOffset, the shift between the shape's origin and Bullet's own centre. ComposeTransforms
 * shortcuts that chain when one side is an identity.
 */
#include "Kits/Physics/PhysicsShape.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"

using namespace PhysicsKit;

namespace
{
/// Bullet's field with the cell split chosen: its flag has no setter.
class KitHeightfieldShape final : public btHeightfieldTerrainShape
{
public:
    using btHeightfieldTerrainShape::btHeightfieldTerrainShape;
    // Call it before the shape is used: Bullet reads the flag whenever it splits a cell into
    // triangles.
    void SetDiagonalFromFirstCorner(bool value) { m_flipQuadEdges = value; }
};

// Zero counts as a size; negative, infinite and NaN values do not.
bool IsSize(float value)
{
    return std::isfinite(value) && value >= 0;
}
} // namespace

// Checks the fields common to all types first, then only those the type uses, so a sphere may
// carry meaningless dimensions.
bool PhysicsShapeDesc::isValid() const
{
    // The group later serves as a shift count in ShapesMayCollide and as an index into the scene's
    // groupCollision, so it must stay below kGroupCount.
    if (!IsFinite(localPose) || group >= kGroupCount || materialIndex >= kInvalidMaterialIndex ||
        !IsSize(density))
        return false;
    switch (type)
    {
    case kShapeSphere: return IsSize(radius);
    case kShapeBox: return IsSize(dimensions.x) && IsSize(dimensions.y) && IsSize(dimensions.z);
    case kShapeCapsule: return IsSize(radius) && IsSize(height);
    case kShapeWheel: return IsSize(radius) && wheel.isValid();
    // A mesh handle passes only while its core still finds it in its table; BuildBulletShape then
    // dereferences the mesh without checking.
    case kShapeConvex: return convexMesh.core && convexMesh.core->convexMeshes.find(convexMesh);
    case kShapeTriangleMesh: return triangleMesh.core && triangleMesh.core->triangleMeshes.find(triangleMesh);
    case kShapeHeightField:
        // Unlike sizes, the scales must be above zero: Bullet divides by them to turn a query box
        // into grid cells.
        return heightField.core && heightField.core->heightFields.find(heightField) && std::isfinite(heightScale) &&
               heightScale > 0 && std::isfinite(rowScale) && rowScale > 0 && std::isfinite(columnScale) &&
               columnScale > 0;
    default: return false;
    }
}

// Fills shape.bt from the record's type and sizes. Storing the result destroys the previous Bullet
// shape, so a caller whose compound still points at that one must move it out first, as
// ResizeShape does. An unknown type returns false and leaves shape.bt alone. The margin is applied
// to boxes and hulls only.
bool BuildBulletShape(ShapeCore& shape, float margin)
{
    // Only the height field sets an offset below; the other types need the identity.
    shape.innerOffset = btTransform::getIdentity();
    std::unique_ptr<btCollisionShape> built;
    switch (shape.type)
    {
    case kShapeSphere: built = std::make_unique<btSphereShape>(shape.radius); break;
    case kShapeBox:
    {
        // Bullet takes half-sizes and carves the margin out of them, so the outer box keeps its
        // size: half-size 0.5 with margin 0.04 gives a core of 0.46 plus 0.04.
        auto box = std::make_unique<btBoxShape>(ToBt(shape.dimensions));
        box->setMargin(margin);
        built = std::move(box);
        break;
    }
    // Bullet's capsule stands along Y and measures height between the cap centres: radius 0.5 and
    // height 1 span 2 units in all.
    case kShapeCapsule: built = std::make_unique<btCapsuleShape>(shape.radius, shape.height); break;
    // Bounds only: a wheel is never part of its actor's collision.
    case kShapeWheel: built = std::make_unique<btSphereShape>(shape.radius); break;
    case kShapeConvex:
    {
        // The vertices are btVector3, so the stride skips their fourth lane. Bullet copies the
        // points; at least one must exist, since the address of the first is taken. The hull's
        // margin is added outside the points.
        auto hull = std::make_unique<btConvexHullShape>(&shape.convex->vertices[0].x(),
                                                        int(shape.convex->vertices.size()), int(sizeof(btVector3)));
        hull->setMargin(margin);
        built = std::move(hull);
        break;
    }
    case kShapeTriangleMesh:
    {
        // The last argument keeps Bullet from building a tree of its own; the mesh's ready-made
        // one is attached next, and without it the shape could not be searched. Bullet owns
        // neither the tree nor the mesh interface, so the mesh record must outlive this shape.
        auto triangles = std::make_unique<btBvhTriangleMeshShape>(shape.mesh->meshInterface.get(), true, false);
        triangles->setOptimizedBvh(shape.mesh->bvh.get());
        built = std::move(triangles);
        break;
    }
    case kShapeHeightField:
    {
        const HeightFieldCore& field = *shape.field;
        // Rows run along X and columns along Z, with Y up. Bullet keeps the sample pointer instead
        // of copying, and reads the height at (x, z) from index z * rows + x, so bulletSamples
        // must be in that order and stay in place.
        auto terrain = std::make_unique<KitHeightfieldShape>(
            int(field.rows), int(field.columns), field.bulletSamples.data(), btScalar(1), btScalar(field.minSample),
            btScalar(field.maxSample), 1, PHY_SHORT, false);
        terrain->SetDiagonalFromFirstCorner(field.diagonalFromFirstCorner);
        // Samples go in raw with a height factor of 1, so heightScale acts only here. Example for
        // the offset below: 5 rows at scale 2, 3 columns at scale 1 and samples from -10 to 30 at
        // scale 0.1 give (4, 1, 1).
        terrain->setLocalScaling(btVector3(shape.rowScale, shape.heightScale, shape.columnScale));
        // Bullet centres the field on its bounds; ours starts at the shape's
        // origin with sample (0, 0).
        shape.innerOffset.setOrigin(btVector3(0.5f * float(field.rows - 1) * shape.rowScale,
                                              0.5f * (float(field.minSample) + float(field.maxSample)) * shape.heightScale,
                                              0.5f * float(field.columns - 1) * shape.columnScale));
        built = std::move(terrain);
        break;
    }
    default: return false;
    }
    // Leads from a Bullet shape back to its record, so the record must not move in memory while
    // the Bullet shape lives.
    built->setUserPointer(&shape);
    shape.bt = std::move(built);
    return true;
}

// Gives back the shape's counts on its shared meshes. Clearing the pointers makes a second call
// harmless to the counts. shape.bt is not touched and may still read the mesh data.
void ReleaseShapeRecord(ShapeCore& shape)
{
    if (shape.convex)
        shape.convex->references--;
    if (shape.mesh)
        shape.mesh->references--;
    if (shape.field)
        shape.field->references--;
    shape.convex = nullptr;
    shape.mesh = nullptr;
    shape.field = nullptr;
}

// The transform of Bullet's shape, not of the shape's origin: for a height field it differs from
// getGlobalPose by innerOffset.
btTransform ShapeWorldTransform(const ShapeCore& shape)
{
    return ComposeTransforms(ComposeTransforms(ActorWorldTransform(*shape.actor), shape.localTransform),
                             shape.innerOffset);
}

namespace
{
/// One row of a transform as bits: x, y, z and Bullet's unused fourth lane,
/// which every test below masks off. Four lanes at once, with no branch per
/// element: these run for every shape of every query.
typedef uint32_t RowBits __attribute__((vector_size(16)));
// Bits() copies a whole row into four 32-bit lanes, which holds only for Bullet built with float
// scalars.
static_assert(sizeof(btScalar) == sizeof(uint32_t) && sizeof(btVector3) == sizeof(RowBits), "single precision");

RowBits Bits(const btVector3& row)
{
    RowBits bits;
    std::memcpy(&bits, &row, sizeof(bits));
    return bits;
}

// The fourth lane is left out, so whatever Bullet holds there cannot affect a test.
bool NoLaneSet(const RowBits& bits)
{
    return (bits[0] | bits[1] | bits[2]) == 0;
}

/// Identity basis (its zeros of either sign), origin of zeros of either
/// sign.
bool IsExactIdentity(const btTransform& t)
{
    // The diagonal is compared in all bits, so -1 differs from one in its sign bit and fails. The
    // other elements drop the sign bit, so 0x80000000 (-0) becomes 0 and passes.
    const uint32_t one = 0x3F800000u, all = ~0u, magnitude = 0x7FFFFFFFu;
    const btMatrix3x3& m = t.getBasis();
    const RowBits off = ((Bits(m[0]) ^ RowBits{one, 0, 0, 0}) & RowBits{all, magnitude, magnitude, 0}) |
                        ((Bits(m[1]) ^ RowBits{0, one, 0, 0}) & RowBits{magnitude, all, magnitude, 0}) |
                        ((Bits(m[2]) ^ RowBits{0, 0, one, 0}) & RowBits{magnitude, magnitude, all, 0}) |
                        (Bits(t.getOrigin()) & RowBits{magnitude, magnitude, magnitude, 0});
    return NoLaneSet(off);
}

/// No element is -0, infinite or NaN: x * 1 + 0 + 0 gives each back.
bool SurvivesIdentity(const btTransform& t)
{
    const btMatrix3x3& m = t.getBasis();
    const RowBits r0 = Bits(m[0]), r1 = Bits(m[1]), r2 = Bits(m[2]), r3 = Bits(t.getOrigin());
    // A vector comparison yields all ones in a matching lane and 0 elsewhere, so the results can
    // be joined with OR. Negative zero must be caught because -0 + 0 is +0: the product would
    // change it.
    const RowBits negativeZero = RowBits(r0 == 0x80000000u) | RowBits(r1 == 0x80000000u) |
                                 RowBits(r2 == 0x80000000u) | RowBits(r3 == 0x80000000u);
    const uint32_t exponent = 0x7F800000u;
    // An exponent of all ones means infinity or NaN; infinity times the identity's 0 would give
    // NaN, not the value back.
    const RowBits notFinite = RowBits((r0 & exponent) == exponent) | RowBits((r1 & exponent) == exponent) |
                              RowBits((r2 & exponent) == exponent) | RowBits((r3 & exponent) == exponent);
    return NoLaneSet(negativeZero | notFinite);
}
} // namespace

// Returns a * b, skipping the multiplication where it would give one operand back unchanged. If a
// holds a -0, the full product runs even when b is the identity. The shortcut is common, since
// innerOffset is the identity for every type but the height field.
btTransform ComposeTransforms(const btTransform& a, const btTransform& b)
{
    if (IsExactIdentity(b) && SurvivesIdentity(a))
        return a;
    if (IsExactIdentity(a) && SurvivesIdentity(b))
        return b;
    return a * b;
}

// Both groups must accept each other: if a is in group 3 and b.collidesWith is 0b0111, bit 3 is
// clear and they do not collide. Only a's ignore list is searched, so an ignored pair has to be
// listed on both shapes for the order of arguments not to matter, and the list must stay sorted by
// slot.
bool ShapesMayCollide(const ShapeCore& a, const ShapeCore& b)
{
    if (!((a.collidesWith >> b.group) & 1) || !((b.collidesWith >> a.group) & 1))
        return false;
    return !std::binary_search(a.ignoredSlots.begin(), a.ignoredSlots.end(), b.handle.slot);
}

/// An unchanged pose leaves the actor's compound as it is: rebuilding it
/// would only take the actor out of the broadphase and put it back.
bool SamePose(const PhysicsPose& a, const PhysicsPose& b)
{
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
           a.rotation.w == b.rotation.w;
}

/// New sizes: Bullet's shape is built again and the actor's compound with it;
/// the old shape lives until nothing of Bullet points at it any more.
void ResizeShape(ShapeCore& shape)
{
    // Moved out because BuildBulletShape's assignment would destroy it while the actor's compound
    // still points at it; it dies at the end of this function, after the rebuild.
    std::unique_ptr<btCollisionShape> old = std::move(shape.bt);
    BuildBulletShape(shape, shape.handle.core->parameters[kParamCollisionMargin]);
    RebuildActorCollision(*shape.actor);
}

// --- PhysicsShape ---

PhysicsActor PhysicsShape::getActor() const
{
    PhysicsActor actor;
    // Only the handle part is assigned; an unresolved shape gives a default actor handle.
    if (ShapeCore* shape = ResolveShape(*this, "getActor"))
        static_cast<PhysicsHandle&>(actor) = shape->actor->handle;
    return actor;
}

uint32_t PhysicsShape::getType() const
{
    ShapeCore* shape = ResolveShape(*this, "getType");
    return shape ? shape->type : 0;
}

void* PhysicsShape::getUserData() const
{
    ShapeCore* shape = ResolveShape(*this, "getUserData");
    return shape ? shape->userData : nullptr;
}

void PhysicsShape::setUserData(void* userData)
{
    if (ShapeCore* shape = ResolveShape(*this, "setUserData"))
        shape->userData = userData;
}

void PhysicsShape::setGroup(uint32_t group)
{
    ShapeCore* shape = ResolveShape(*this, "setGroup");
    if (!shape)
        return;
    if (group >= kGroupCount)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setGroup");
        return;
    }
    shape->group = group;
    // The shape keeps its own copy of the group's collision row, which ShapesMayCollide reads.
    // Group and row are written before the actor's filter is refreshed, so the refresh works with
    // the new values.
    shape->collidesWith = shape->actor->scene->groupCollision[group];
    RefreshActorFilter(*shape->actor);
    shape->actor->filterChanged = true;
}

uint32_t PhysicsShape::getGroup() const
{
    ShapeCore* shape = ResolveShape(*this, "getGroup");
    return shape ? shape->group : 0;
}

void PhysicsShape::setFlag(uint32_t flag, bool value)
{
    ShapeCore* shape = ResolveShape(*this, "setFlag");
    if (!shape)
        return;
    // Read before the flags change; the comparison below needs the old state.
    const bool wasTrigger = shape->isTrigger();
    // The flag is a bit mask: clearing 0b0100 in 0b0101 leaves 0b0001.
    shape->flags = value ? shape->flags | flag : shape->flags & ~flag;
    // A shape that turns into a trigger or back moves between the actor's
    // compound and an object of its own.
    if (wasTrigger != shape->isTrigger())
        RebuildActorCollision(*shape->actor);
}

bool PhysicsShape::getFlag(uint32_t flag) const
{
    ShapeCore* shape = ResolveShape(*this, "getFlag");
    // With several bits in the mask, one set bit is enough for true.
    return shape && (shape->flags & flag) != 0;
}

uint32_t PhysicsShape::getFlags() const
{
    ShapeCore* shape = ResolveShape(*this, "getFlags");
    return shape ? shape->flags : 0;
}

void PhysicsShape::setLocalPose(const PhysicsPose& pose)
{
    ShapeCore* shape = ResolveShape(*this, "setLocalPose");
    if (!shape)
        return;
    // Checked before the pose is stored, so a rejected pose leaves the shape as it was.
    if (!IsFinite(pose))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setLocalPose");
        return;
    }
    if (SamePose(shape->localPose, pose))
        return;
    SetShapeLocalPose(*shape, pose);
    RebuildActorCollision(*shape->actor);
}

PhysicsPose PhysicsShape::getLocalPose() const
{
    ShapeCore* shape = ResolveShape(*this, "getLocalPose");
    return shape ? shape->localPose : PhysicsPose{};
}

void PhysicsShape::setGlobalPose(const PhysicsPose& pose)
{
    ShapeCore* shape = ResolveShape(*this, "setGlobalPose");
    if (!shape)
        return;
    if (!IsFinite(pose))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setGlobalPose");
        return;
    }
    // Takes the world pose into the actor's frame: with an unrotated actor at x = 10, a pose at x
    // = 12 becomes local x = 2. Only the local pose is kept, so the shape follows later moves of
    // the actor. innerOffset plays no part, as the pose is that of the shape's origin.
    const PhysicsPose local = FromBt(ActorWorldTransform(*shape->actor).inverse() * ToBt(pose));
    if (SamePose(shape->localPose, local))
        return;
    SetShapeLocalPose(*shape, local);
    RebuildActorCollision(*shape->actor);
}

PhysicsPose PhysicsShape::getGlobalPose() const
{
    ShapeCore* shape = ResolveShape(*this, "getGlobalPose");
    // Leaves innerOffset out, which makes it the counterpart of setGlobalPose.
    return shape ? FromBt(ActorWorldTransform(*shape->actor) * ToBt(shape->localPose)) : PhysicsPose{};
}

PhysicsBounds PhysicsShape::getWorldBounds() const
{
    ShapeCore* shape = ResolveShape(*this, "getWorldBounds");
    if (!shape)
        return {};
    btVector3 min, max;
    // Bullet's bounds are relative to its own centre, so this needs the transform that includes
    // innerOffset.
    shape->bt->getAabb(ShapeWorldTransform(*shape), min, max);
    return PhysicsBounds{FromBt(min), FromBt(max)};
}

void PhysicsShape::setMaterial(uint16_t materialIndex)
{
    ShapeCore* shape = ResolveShape(*this, "setMaterial");
    if (!shape)
        return;
    // Only the invalid marker is refused; an index that holds no material is accepted and left to
    // materialValues.
    if (materialIndex == kInvalidMaterialIndex)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setMaterial");
        return;
    }
    shape->materialIndex = materialIndex;
    // The values are looked up now and kept beside the index, so contacts need no table search
    // through the scene.
    shape->material = shape->actor->scene->materialValues(materialIndex);
}

uint16_t PhysicsShape::getMaterial() const
{
    ShapeCore* shape = ResolveShape(*this, "getMaterial");
    return shape ? shape->materialIndex : 0;
}

void PhysicsShape::setDimensions(const PhysicsVec3& halfSizes)
{
    ShapeCore* shape = ResolveShape(*this, "setDimensions");
    // Another shape type is ignored without an error; only bad sizes on a box are reported.
    if (!shape || shape->type != kShapeBox)
        return;
    if (!IsSize(halfSizes.x) || !IsSize(halfSizes.y) || !IsSize(halfSizes.z))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setDimensions");
        return;
    }
    // The same sizes build the same Bullet shape: rebuilding would only take
    // the actor out of the broadphase and put it back.
    if (shape->dimensions.x == halfSizes.x && shape->dimensions.y == halfSizes.y &&
        shape->dimensions.z == halfSizes.z && shape->bt != nullptr)
        return;
    shape->dimensions = halfSizes;
    ResizeShape(*shape);
}

PhysicsVec3 PhysicsShape::getDimensions() const
{
    ShapeCore* shape = ResolveShape(*this, "getDimensions");
    return shape ? shape->dimensions : PhysicsVec3{};
}

void PhysicsShape::setRadius(float radius)
{
    ShapeCore* shape = ResolveShape(*this, "setRadius");
    // A wheel is accepted too, though its sphere serves for bounds only.
    if (!shape || (shape->type != kShapeSphere && shape->type != kShapeCapsule && shape->type != kShapeWheel))
        return;
    if (!IsSize(radius))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setRadius");
        return;
    }
    shape->radius = radius;
    ResizeShape(*shape);
}

float PhysicsShape::getRadius() const
{
    ShapeCore* shape = ResolveShape(*this, "getRadius");
    return shape ? shape->radius : 0;
}

void PhysicsShape::setHeight(float height)
{
    ShapeCore* shape = ResolveShape(*this, "setHeight");
    if (!shape || shape->type != kShapeCapsule)
        return;
    if (!IsSize(height))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setHeight");
        return;
    }
    // Stored before ResizeShape, which builds the capsule from the record.
    shape->height = height;
    ResizeShape(*shape);
}

float PhysicsShape::getHeight() const
{
    ShapeCore* shape = ResolveShape(*this, "getHeight");
    return shape ? shape->height : 0;
}

PhysicsConvexMesh PhysicsShape::getConvexMesh() const
{
    PhysicsConvexMesh mesh;
    ShapeCore* shape = ResolveShape(*this, "getConvexMesh");
    // The pointer is set only for a convex shape, so other types give a default handle.
    if (shape && shape->convex)
        static_cast<PhysicsHandle&>(mesh) = shape->convex->handle;
    return mesh;
}

PhysicsTriangleMesh PhysicsShape::getTriangleMesh() const
{
    PhysicsTriangleMesh mesh;
    ShapeCore* shape = ResolveShape(*this, "getTriangleMesh");
    if (shape && shape->mesh)
        static_cast<PhysicsHandle&>(mesh) = shape->mesh->handle;
    return mesh;
}

uint32_t PhysicsShape::getMeshFlags() const
{
    ShapeCore* shape = ResolveShape(*this, "getMeshFlags");
    return shape ? shape->meshFlags : 0;
}
