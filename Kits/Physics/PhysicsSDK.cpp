/*
 * Starts and ends the one live SDK, hooks Bullet's allocator and contact callbacks for as long as
 * it lives, and turns the caller's handles into the records behind them. create checks its
 * arguments, fills the parameter defaults and installs the hooks before a scene can exist; the
 * destructor works in the opposite order, scenes first, then meshes, then hooks. Calls that take a
 * handle look it up in the core's slot tables through the Resolve functions, which report a stale
 * handle and give null. The contact callbacks work from data copied into the shapes themselves, so
 * changes made to a scene have to be pushed out to its shapes.
 */
#include "Kits/Physics/PhysicsSDK.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <cmath>
#include <cstdio>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"

using namespace PhysicsKit;

namespace
{
// Bullet's allocation hook and its contact callbacks are process-wide, so
// one SDK lives at a time.
PhysicsSDKCore* s_LiveSDK = nullptr;
// Null while Bullet uses its own allocator. The two functions below use it unchecked, so they may
// be registered only while it is set.
PhysicsAllocator* s_Allocator = nullptr;
// What the process had installed before the SDK came; RemoveBulletHooks puts these three back.
ContactAddedCallback s_PreviousContactAdded = nullptr;
btShapePairCallback s_PreviousChildPair = nullptr;
btShapePairCallback s_PreviousCompoundPair = nullptr;

void* AllocateForBullet(size_t size)
{
    return s_Allocator->allocate(size, __FILE__, __LINE__);
}

void ReleaseForBullet(void* block)
{
    s_Allocator->release(block);
}

/// The kit shape behind a Bullet wrapper: a compound's child, a trigger's or
/// a single-shape actor's own shape, or the mesh a triangle came from.
const ShapeCore* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper)
{
    // Starts at the innermost wrapper and climbs until a shape carries a user pointer, so the most
    // specific kit shape wins. A triangle's temporary shape has no pointer, which sends the walk
    // up to its mesh.
    for (; wrapper; wrapper = wrapper->m_parent)
        if (const void* user = wrapper->getCollisionShape()->getUserPointer())
            return static_cast<const ShapeCore*>(user);
    return nullptr;
}

// For friction 0.2 and 0.8, min gives 0.2, multiply 0.16, max 0.8 and the default average 0.5. A
// mode value that matches no case also averages.
float Combine(uint32_t mode, float a, float b)
{
    switch (mode)
    {
    case kCombineMin: return std::min(a, b);
    case kCombineMultiply: return a * b;
    case kCombineMax: return std::max(a, b);
    default: return 0.5f * (a + b);
    }
}

// Runs inside Bullet's narrow phase, possibly on a job thread stepping
// another scene: it reads nothing but the two shapes.
bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int, int,
                  const btCollisionObjectWrapper* wrapper1, int, int)
{
    // Bullet makes this call only when one of the two objects has the CF_CUSTOM_MATERIAL_CALLBACK
    // flag set.
    const ShapeCore* shape0 = ShapeOfWrapper(wrapper0);
    const ShapeCore* shape1 = ShapeOfWrapper(wrapper1);
    if (shape0 && shape1)
    {
        // These are the shapes' own copies, which RefreshShapeMaterials keeps up to date, so the
        // scene's material table is not read from here.
        const ShapeMaterialValues& m0 = shape0->material;
        const ShapeMaterialValues& m1 = shape1->material;
        // When the shapes ask for different modes, the one with the larger enum value wins. The
        // result does not depend on which shape comes first.
        point.m_combinedFriction = Combine(std::max(m0.frictionCombine, m1.frictionCombine), m0.friction, m1.friction);
        point.m_combinedRestitution =
            Combine(std::max(m0.restitutionCombine, m1.restitutionCombine), m0.restitution, m1.restitution);
    }
    // The reports find the shapes of each point from these.
    point.m_partId0 = shape0 ? int(shape0->handle.slot) : -1;
    point.m_partId1 = shape1 ? int(shape1->handle.slot) : -1;
    return true;
}

// Child shapes of compounds: the group flags and ignored pairs, read from
// the two shapes' own copies.
bool ChildShapePairAllowed(const btCollisionShape* a, const btCollisionShape* b)
{
    const auto* shapeA = static_cast<const ShapeCore*>(a->getUserPointer());
    const auto* shapeB = static_cast<const ShapeCore*>(b->getUserPointer());
    // A child without a kit shape behind it has no filter data, so the pair is let through.
    if (!shapeA || !shapeB)
        return true;
    return ShapesMayCollide(*shapeA, *shapeB);
}

// Shared by the public isValid and createScene. Zero iterations or a zero timestep fail, as do NaN
// and infinity in the gravity or the timestep.
bool SceneDescIsValid(const PhysicsSceneDesc& desc)
{
    return IsFinite(desc.gravity) && std::isfinite(desc.maxTimestep) && desc.maxTimestep > 0 &&
           desc.maxIterations > 0 && desc.timeStepMethod <= kTimeStepVariable;
}

// The parameter array has room for more numbers than are accepted, so being in range is not
// enough. The three kept ones get no default in create, and setParameter refuses only NaN for
// them.
bool IsKnownParameter(uint32_t parameter)
{
    switch (parameter)
    {
    case kParamCollisionMargin:
    case kParamSleepLinearVelocitySquared:
    case kParamSleepAngularVelocitySquared:
    case kParamBounceThreshold:
    case kParamMaxAngularVelocity:
    case kParamKept8:
    case kParamKept73:
    case kParamKept98: return true;
    default: return false;
    }
}
} // namespace

bool PhysicsSceneDesc::isValid() const
{
    return SceneDescIsValid(*this);
}

// --- The SDK core ---

void PhysicsSDKCore::errorV(uint32_t code, const char* file, int line, const char* format, va_list args)
{
    // vsnprintf cuts a longer message at 511 characters and still ends it with a null.
    char message[512];
    vsnprintf(message, sizeof(message), format, args);
    if (output)
        output->reportError(code, message, file, line);
}

void PhysicsSDKCore::error(uint32_t code, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    errorV(code, file, line, format, args);
    va_end(args);
}

// True means the message went to the output stream just now; false means there is no stream or the
// message was muted earlier.
bool PhysicsSDKCore::assertion(const char* message, const char* file, int line)
{
    if (!output || ignoredAssertions.count(message))
        return false;
    // Muting goes by the message alone, whatever the file and line. It starts with the next
    // occurrence, so this one still returns true.
    if (output->reportAssertViolation(message, file, line) == kAssertIgnore)
        ignoredAssertions.insert(message);
    return true;
}

// Must be paired with RemoveBulletHooks. A second call in between would save the kit's own
// callbacks as the previous ones, and they could then never be taken out.
void InstallBulletHooks(PhysicsAllocator* allocator)
{
    // Set before the hook is registered, because Bullet may allocate from that moment on.
    s_Allocator = allocator;
    if (allocator)
        btAlignedAllocSetCustom(AllocateForBullet, ReleaseForBullet);
    s_PreviousContactAdded = gContactAddedCallback;
    s_PreviousChildPair = gCompoundChildShapePairCallback;
    s_PreviousCompoundPair = gCompoundCompoundChildShapePairCallback;
    gContactAddedCallback = ContactAdded;
    // Bullet has one callback for a compound against a single shape and another for two compounds;
    // both get the same filter.
    gCompoundChildShapePairCallback = ChildShapePairAllowed;
    gCompoundCompoundChildShapePairCallback = ChildShapePairAllowed;
}

// Bullet objects whose memory came from the caller's allocator must be gone by now: afterwards
// Bullet would free their blocks with its own function.
void RemoveBulletHooks()
{
    gContactAddedCallback = s_PreviousContactAdded;
    gCompoundChildShapePairCallback = s_PreviousChildPair;
    gCompoundCompoundChildShapePairCallback = s_PreviousCompoundPair;
    if (s_Allocator)
        btAlignedAllocSetCustom(nullptr, nullptr); // Bullet's own malloc and free again
    // Cleared only after the hooks are off, since they use the pointer without a test.
    s_Allocator = nullptr;
}

namespace
{
// An empty handle, one without a core, quietly gives null. A handle that has a core but no longer
// finds its object is reported as released, with the calling function and the kind of object in
// the message.
template <class T>
T* Resolve(const SlotTable<T>& table, const PhysicsHandle& handle, const char* function, const char* kind)
{
    if (!handle.core)
        return nullptr;
    T* object = table.find(handle);
    if (!object)
        VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidOperation, PhysicsKitMessages::kReleasedObject, function, kind);
    return object;
}
} // namespace

// The core is tested here as well as in Resolve because naming h.core->scenes already reads
// through the pointer. The resolvers below follow the same pattern; f is the public function's
// name for the error text.
SceneCore* ResolveScene(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->scenes, h, f, "scene") : nullptr;
}
ActorCore* ResolveActor(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->actors, h, f, "actor") : nullptr;
}
ShapeCore* ResolveShape(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->shapes, h, f, "shape") : nullptr;
}
MaterialCore* ResolveMaterial(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->materials, h, f, "material") : nullptr;
}
ConvexMeshCore* ResolveConvexMesh(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->convexMeshes, h, f, "convex mesh") : nullptr;
}
TriangleMeshCore* ResolveTriangleMesh(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->triangleMeshes, h, f, "triangle mesh") : nullptr;
}
HeightFieldCore* ResolveHeightField(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->heightFields, h, f, "height field") : nullptr;
}
JointCore* ResolveJoint(const PhysicsHandle& h, const char* f)
{
    return h.core ? Resolve(h.core->joints, h, f, "joint") : nullptr;
}

// This family of overloads keeps NaN and infinity away from Bullet, where one bad number spreads
// through the solver to other bodies.
bool IsFinite(float value)
{
    return std::isfinite(value);
}
bool IsFinite(const PhysicsVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool IsFinite(const PhysicsQuat& q)
{
    // Looks at the four components only, not at the quaternion's length.
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
bool IsFinite(const PhysicsPose& p)
{
    return IsFinite(p.position) && IsFinite(p.rotation);
}
// One bad number among the nine of the basis or the three of the origin fails the whole transform.
bool IsFinite(const btTransform& t)
{
    const btMatrix3x3& b = t.getBasis();
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(b[i].x()) || !std::isfinite(b[i].y()) || !std::isfinite(b[i].z()))
            return false;
    const btVector3& o = t.getOrigin();
    return std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.z());
}

// --- PhysicsSDK ---

std::unique_ptr<PhysicsSDK> PhysicsSDK::create(uint32_t version, PhysicsAllocator* allocator,
                                               PhysicsOutputStream* output)
{
    // With no stream there is nowhere to report to, so this failure is silent.
    if (!output)
        return nullptr;
    // No core exists yet, so this error and the next go straight to the stream instead of through
    // the error macro.
    if (version != kInterfaceVersion)
    {
        char message[128];
        snprintf(message, sizeof(message), PhysicsKitMessages::kWrongVersion, version, kInterfaceVersion);
        output->reportError(kErrorInvalidParameter, message, __FILE__, __LINE__);
        return nullptr;
    }
    if (s_LiveSDK)
    {
        output->reportError(kErrorInvalidOperation, PhysicsKitMessages::kSecondSDK, __FILE__, __LINE__);
        return nullptr;
    }
    auto core = std::make_unique<PhysicsSDKCore>();
    core->allocator = allocator;
    core->output = output;
    // Written straight into the array, so the defaults do not pass through setParameter's checks.
    core->parameters[kParamCollisionMargin] = kDefaultCollisionMargin;
    core->parameters[kParamSleepLinearVelocitySquared] = kDefaultSleepLinearVelocitySquared;
    core->parameters[kParamSleepAngularVelocitySquared] = kDefaultSleepAngularVelocitySquared;
    core->parameters[kParamBounceThreshold] = kDefaultBounceThreshold;
    core->parameters[kParamMaxAngularVelocity] = kDefaultMaxAngularVelocity;
    s_LiveSDK = core.get();
    // Installed before the first scene, so that a scene's Bullet objects take their memory from
    // the same allocator that gets it back.
    InstallBulletHooks(allocator);
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<PhysicsSDK>(new PhysicsSDK(std::move(core)));
}

PhysicsSDK::PhysicsSDK(std::unique_ptr<PhysicsSDKCore> core) : m_Core(std::move(core)) {}

PhysicsSDK::~PhysicsSDK()
{
    // Scenes go first because their shapes hold references to the meshes removed below.
    for (SceneCore* scene : m_Core->scenes.all())
    {
        // releaseScene clears the handle it is given, so it gets a local one and the record's own
        // handle stays intact while the scene is taken apart.
        PhysicsScene handle;
        static_cast<PhysicsHandle&>(handle) = scene->handle;
        releaseScene(handle);
    }
    // Removes directly, without the reference test of releaseConvexMesh; the shapes that used the
    // meshes went with their scenes.
    for (ConvexMeshCore* mesh : m_Core->convexMeshes.all())
        m_Core->convexMeshes.remove(mesh->handle);
    for (TriangleMeshCore* mesh : m_Core->triangleMeshes.all())
        m_Core->triangleMeshes.remove(mesh->handle);
    for (HeightFieldCore* field : m_Core->heightFields.all())
        m_Core->heightFields.remove(field->handle);
    // After the scenes and meshes, so that their memory still goes back through the caller's
    // allocator.
    RemoveBulletHooks();
    s_LiveSDK = nullptr;
}

bool PhysicsSDK::setParameter(uint32_t parameter, float value)
{
    // The range test keeps the index inside the array; the second test refuses the unused numbers
    // within it.
    if (parameter >= kParameterCount || !IsKnownParameter(parameter))
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidParameter, PhysicsKitMessages::kUnknownParameter,
                            "setParameter", parameter);
        return false;
    }
    // NaN is refused for every parameter. The tests below add a sign rule for five of them.
    bool valid = !std::isnan(value);
    if (parameter == kParamCollisionMargin || parameter == kParamSleepLinearVelocitySquared ||
        parameter == kParamSleepAngularVelocitySquared || parameter == kParamMaxAngularVelocity)
        valid = valid && value >= 0;
    // The bounce threshold runs the other way from the rest: -2 is accepted and 2 is refused.
    if (parameter == kParamBounceThreshold)
        valid = valid && value <= 0;
    if (!valid)
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidParameter, PhysicsKitMessages::kBadParameterValue, parameter,
                            double(value));
        return false;
    }
    // Only the stored number changes here; no scene or shape is updated.
    m_Core->parameters[parameter] = value;
    return true;
}

float PhysicsSDK::getParameter(uint32_t parameter) const
{
    if (parameter >= kParameterCount || !IsKnownParameter(parameter))
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidParameter, PhysicsKitMessages::kUnknownParameter,
                            "getParameter", parameter);
        // A stored value can also be 0, so only the reported error tells the two cases apart.
        return 0;
    }
    return m_Core->parameters[parameter];
}

PhysicsScene PhysicsSDK::createScene(const PhysicsSceneDesc& desc)
{
    PhysicsScene result;
    if (!SceneDescIsValid(desc))
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidParameter, "%s", PhysicsKitMessages::kInvalidSceneDesc);
        return result;
    }
    // Built from the bottom up: the dispatcher needs the configuration, and the world needs all
    // four parts. Bullet's world keeps plain pointers to them and does not own them, so they must
    // outlive it.
    auto scene = std::make_unique<SceneCore>();
    scene->sdk = m_Core.get();
    scene->configuration = std::make_unique<btDefaultCollisionConfiguration>();
    scene->dispatcher = std::make_unique<btCollisionDispatcher>(scene->configuration.get());
    scene->broadphase = std::make_unique<btDbvtBroadphase>();
    scene->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    scene->world = std::make_unique<btDiscreteDynamicsWorld>(scene->dispatcher.get(), scene->broadphase.get(),
                                                             scene->solver.get(), scene->configuration.get());
    InstallSceneFilter(*scene);
    // The scene keeps its own copy, which getGravity returns and setGravity hands to sleeping
    // bodies.
    scene->gravity = ToBt(desc.gravity);
    scene->world->setGravity(scene->gravity);
    scene->maxTimestep = desc.maxTimestep;
    scene->maxIterations = desc.maxIterations;
    scene->timeStepMethod = desc.timeStepMethod;
    // Bit h of row g says whether groups g and h collide. With all bits set, everything collides
    // until setGroupCollisionFlag clears a pair.
    for (uint32_t& row : scene->groupCollision)
        row = 0xFFFFFFFF;
    // Taken before the move; the table owns the scene from the next line on.
    SceneCore* raw = scene.get();
    static_cast<PhysicsHandle&>(result) = m_Core->scenes.add(m_Core.get(), std::move(scene));
    // Material 0, the scene's default.
    auto material = std::make_unique<MaterialCore>();
    // It must exist before the first actor, because materialValues falls back on it. Pushed into
    // an empty list, it lands at position 0. Its handle is not returned here, but
    // getMaterialFromIndex(0) gives it.
    material->scene = raw;
    material->index = kDefaultMaterialIndex;
    MaterialCore* rawMaterial = material.get();
    m_Core->materials.add(m_Core.get(), std::move(material));
    raw->materials.push_back(rawMaterial);
    return result;
}

void PhysicsSDK::releaseScene(PhysicsScene& handle)
{
    SceneCore* scene = ResolveScene(handle, "releaseScene");
    if (!scene)
        return;
    // Joints leave before the actors, since a Bullet constraint refers to the bodies it links.
    ReleaseSceneCloths(*scene);
    ReleaseSceneJoints(*scene);
    // releaseActor takes the actor off this list, so the loop picks the last one afresh each time.
    // It also resolves the scene's handle, so the scene has to stay in its table until the loop is
    // done.
    while (!scene->actors.empty())
    {
        PhysicsActor actor;
        static_cast<PhysicsHandle&>(actor) = scene->actors.back()->handle;
        PhysicsScene sceneHandle;
        static_cast<PhysicsHandle&>(sceneHandle) = scene->handle;
        sceneHandle.releaseActor(actor);
    }
    // Null entries are the slots of materials released earlier.
    for (MaterialCore* material : scene->materials)
        if (material)
            m_Core->materials.remove(material->handle);
    scene->materials.clear();
    m_Core->scenes.remove(scene->handle);
    // Empties the caller's handle only. Copies held elsewhere go stale and are reported when used.
    handle = PhysicsScene();
}

uint32_t PhysicsSDK::getNbScenes() const
{
    return m_Core->scenes.count();
}

void PhysicsSDK::releaseConvexMesh(PhysicsConvexMesh& handle)
{
    ConvexMeshCore* mesh = ResolveConvexMesh(handle, "releaseConvexMesh");
    if (!mesh)
        return;
    // Shapes point into the mesh data, so a mesh in use stays and the caller's handle remains
    // valid. The other mesh kinds follow the same rule.
    if (mesh->references)
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidOperation, PhysicsKitMessages::kMeshInUse, "releaseConvexMesh",
                            mesh->references);
        return;
    }
    m_Core->convexMeshes.remove(handle);
    handle = PhysicsConvexMesh();
}

void PhysicsSDK::releaseTriangleMesh(PhysicsTriangleMesh& handle)
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(handle, "releaseTriangleMesh");
    if (!mesh)
        return;
    if (mesh->references)
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidOperation, PhysicsKitMessages::kMeshInUse,
                            "releaseTriangleMesh", mesh->references);
        return;
    }
    m_Core->triangleMeshes.remove(handle);
    handle = PhysicsTriangleMesh();
}

// Reads either of two layouts: a plain array of 16-bit heights, or packed records with the height
// in bytes 0 and 1 and a material in each of bytes 2 and 3. All checks come before the first
// write, so a refused descriptor leaves the field as it was.
bool LoadHeightFieldCore(HeightFieldCore& field, const PhysicsHeightFieldDesc& desc)
{
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit below.
    const uint64_t count = uint64_t(desc.numRows) * desc.numColumns;
    if (desc.numRows < 2 || desc.numColumns < 2 || count > kMaxMeshVertices)
        return false;
    const bool packed = desc.sampleFormat == kHeightFieldS16TM;
    // A packed record needs a stride of at least 4, since bytes 0 to 3 of each are read.
    if (packed ? (!desc.sampleData || desc.sampleStride < 4) : (desc.sampleFormat != kHeightFieldS16 || !desc.samples))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(desc.sampleData);
    auto height = [&](size_t i) {
        if (!packed)
            return desc.samples[i];
        const uint8_t* record = bytes + i * desc.sampleStride;
        // Low byte first, joined by hand so that records need no alignment: 0x38, 0xFF becomes
        // 0xFF38, which is -200.
        return int16_t(uint16_t(record[0] | (record[1] << 8)));
    };
    field.rows = desc.numRows;
    field.columns = desc.numColumns;
    field.samples.resize(count);
    field.bulletSamples.resize(count);
    // Matters when a field is loaded again: a plain layout must not keep the materials of an
    // earlier packed one.
    field.materials.clear();
    if (packed)
    {
        field.materials.resize(count * 2);
        for (size_t i = 0; i < count; ++i)
        {
            field.materials[2 * i] = bytes[i * desc.sampleStride + 2];
            field.materials[2 * i + 1] = bytes[i * desc.sampleStride + 3];
        }
    }
    // Only the first record's flag is read, so one diagonal direction holds for the whole field.
    field.diagonalFromFirstCorner = packed && (bytes[2] & kHeightFieldTessFlag) != 0;
    // Seeded from a real sample. Starting at 0 would give heights of 100 to 300 a minimum of 0.
    field.minSample = field.maxSample = height(0);
    for (uint32_t r = 0; r < desc.numRows; ++r)
        for (uint32_t c = 0; c < desc.numColumns; ++c)
        {
            // The same sample is stored twice, by rows for the kit and by columns for Bullet. With
            // 3 rows and 4 columns, row 1 column 2 goes to samples[6] and bulletSamples[7].
            const int16_t sample = height(size_t(r) * desc.numColumns + c);
            field.samples[size_t(r) * desc.numColumns + c] = sample;
            field.bulletSamples[size_t(c) * desc.numRows + r] = sample;
            field.minSample = std::min(field.minSample, sample);
            field.maxSample = std::max(field.maxSample, sample);
        }
    return true;
}

PhysicsHeightField PhysicsSDK::createHeightField(const PhysicsHeightFieldDesc& desc)
{
    PhysicsHeightField result;
    // Filled before it enters the table, so a failed load leaves no handle or record behind.
    auto field = std::make_unique<HeightFieldCore>();
    if (!LoadHeightFieldCore(*field, desc))
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidParameter, "%s",
                            "createHeightField: needs at least 2 x 2 samples and no more than 2^24");
        return result;
    }
    static_cast<PhysicsHandle&>(result) = m_Core->heightFields.add(m_Core.get(), std::move(field));
    return result;
}

void PhysicsSDK::releaseHeightField(PhysicsHeightField& handle)
{
    HeightFieldCore* field = ResolveHeightField(handle, "releaseHeightField");
    if (!field)
        return;
    if (field->references)
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidOperation, PhysicsKitMessages::kMeshInUse,
                            "releaseHeightField", field->references);
        return;
    }
    m_Core->heightFields.remove(handle);
    handle = PhysicsHeightField();
}
