// Cloth meshes (cooking and creation), cloths in scenes, and the cloth
// handles' settings. The simulation itself is PhysicsClothSolver.cpp.
//
// The cooked cloth mesh, in the stream's byte order:
//   dword magic "VPHM", dword version, dword kind 3,
//   dword cooking flags, dword vertex count V, dword triangle count T,
//   V x (float x, y, z), T x 3 dwords
// Cooked data may come from files: creation checks the counts against the
// bytes left before it allocates, every index against the vertex count and
// every position for being finite.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kits/Physics/PhysicsClothInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"
#include "Kits/Physics/PhysicsSDK.h"

using namespace PhysicsKit;

namespace
{
// Both parts are text: the name of the calling function first, then the reason.
constexpr const char* kClothBadDesc = "%s: %s";

// Builds the cloth tables on first use, so an SDK that makes no cloth mesh has none. Readers such
// as ResolveIn and getNbClothMeshes test the pointer themselves instead of calling this, so that a
// query does not create the tables.
ClothTables& Tables(PhysicsSDKCore& core)
{
    if (!core.clothTables)
        core.clothTables = std::make_shared<ClothTables>();
    return *core.clothTables;
}

// The answer is false in every case, so that a bool function can log and leave in one statement.
// createCloth, which returns a handle, uses the comma operator to log and then return its empty
// result.
bool Failed(PhysicsSDKCore* core, const char* function, const char* what)
{
    VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, kClothBadDesc, function, what);
    return false;
}

bool Finite(float value)
{
    return std::isfinite(value);
}

// The pointer to member picks the table, so cloths and meshes share one lookup. A handle without a
// core yields null with no message; a handle that has a core but is not found in the table is
// logged as released. Callers need only test for null, since the message has already gone out.
template <class T>
T* ResolveIn(const PhysicsHandle& handle, const char* function, const char* kind,
             SlotTable<T> ClothTables::*table)
{
    if (!handle.core)
        return nullptr;
    // Tables that were never built count as "not found", so such a handle takes the same error
    // path.
    T* object = handle.core->clothTables ? (handle.core->clothTables.get()->*table).find(handle) : nullptr;
    if (!object)
        VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidOperation, PhysicsKitMessages::kReleasedObject, function, kind);
    return object;
}

// Copies the bytes instead of casting the pointer, because the caller's base address and stride
// may leave an index unaligned. A 16-bit index is widened, so the code after this handles a single
// index type.
uint32_t ReadIndex(const uint8_t* at, bool shortIndices)
{
    if (shortIndices)
    {
        uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Undoes what createCloth set up: the mesh's reference, the entry in the scene's list and the
// table record. The record goes last because the table owns the cloth and the steps before still
// read its mesh and scene pointers.
void ReleaseClothRecord(PhysicsSDKCore& core, ClothCore& cloth)
{
    if (cloth.mesh && cloth.mesh->references > 0)
        cloth.mesh->references--;
    std::vector<ClothCore*>& list = cloth.scene->cloths;
    list.erase(std::remove(list.begin(), list.end(), &cloth), list.end());
    Tables(core).cloths.remove(cloth.handle);
}
} // namespace

// The second argument is the public method's name and serves the error message alone.
ClothCore* ResolveCloth(const PhysicsHandle& h, const char* f)
{
    return ResolveIn(h, f, "cloth", &ClothTables::cloths);
}

ClothMeshCore* ResolveClothMesh(const PhysicsHandle& h, const char* f)
{
    return ResolveIn(h, f, "cloth mesh", &ClothTables::meshes);
}

// --- Cooking and cloth meshes ---

bool PhysicsSDK::cookClothMesh(const PhysicsClothMeshDesc& desc, PhysicsStream& stream)
{
    // Input is checked and copied in full before the first store, so a refused descriptor leaves
    // the stream as it was.
    PhysicsSDKCore* core = m_Core.get();
    const char* function = "cookClothMesh";
    const bool shortIndices = (desc.flags & kClothMesh16BitIndices) != 0;
    const uint32_t indexBytes = shortIndices ? 2 : 4;
    if (!desc.points || !desc.triangles || desc.numVertices == 0 || desc.numTriangles == 0)
        return Failed(core, function, "needs points and triangles");
    // Bounding the counts here also bounds the array sizes computed from them below.
    if (desc.numVertices > kMaxClothVertices || desc.numTriangles > kMaxClothTriangles)
        return Failed(core, function, "more vertices than 16-bit indices reach, or too many triangles");
    // A point takes three floats, 12 bytes. A triangle takes 6 bytes with 16-bit indices and 12
    // with 32-bit ones. Larger strides are fine and let the data sit inside bigger records.
    if (desc.pointStrideBytes < 12 || desc.triangleStrideBytes < 3 * indexBytes)
        return Failed(core, function, "a stride is smaller than its element");

    // Gathers the points without the gaps of the caller's stride, so that they can be stored as
    // one block.
    std::vector<float> points(size_t(desc.numVertices) * 3);
    for (uint32_t i = 0; i < desc.numVertices; ++i)
    {
        std::memcpy(&points[size_t(i) * 3], static_cast<const uint8_t*>(desc.points) + size_t(i) * desc.pointStrideBytes,
                    12);
        if (!Finite(points[size_t(i) * 3]) || !Finite(points[size_t(i) * 3 + 1]) || !Finite(points[size_t(i) * 3 + 2]))
            return Failed(core, function, "a point is infinite or NaN");
    }
    std::vector<uint32_t> indices(size_t(desc.numTriangles) * 3);
    const auto* bytes = static_cast<const uint8_t*>(desc.triangles);
    for (uint32_t t = 0; t < desc.numTriangles; ++t)
        for (uint32_t k = 0; k < 3; ++k)
        {
            // The stride moves between triangles and indexBytes within one. With 16-bit indices
            // and a stride of 6, corner 1 of triangle 2 is read at byte 2 * 6 + 1 * 2 = 14.
            const uint32_t index = ReadIndex(bytes + size_t(t) * desc.triangleStrideBytes + k * indexBytes, shortIndices);
            if (index >= desc.numVertices)
                return Failed(core, function, "an index is past the last vertex");
            indices[size_t(t) * 3 + k] = index;
        }

    // createClothMesh reads these fields back in this same order, so a change of order or size
    // here has to be made there too.
    stream.storeDword(kCookedMagic).storeDword(kCookedVersion).storeDword(kCookedClothMesh);
    // Unknown flag bits are dropped. The 16-bit flag describes the caller's source data: the
    // indices stored below take 32 bits either way.
    stream.storeDword(desc.flags & (kClothMesh16BitIndices | kClothMeshTearable));
    stream.storeDword(desc.numVertices).storeDword(desc.numTriangles);
    stream.storeBuffer(points.data(), uint32_t(points.size() * sizeof(float)));
    stream.storeBuffer(indices.data(), uint32_t(indices.size() * sizeof(uint32_t)));
    return true;
}

PhysicsClothMesh PhysicsSDK::createClothMesh(PhysicsStream& stream)
{
    PhysicsClothMesh result;
    PhysicsSDKCore* core = m_Core.get();
    const char* function = "createClothMesh";
    // Logs the reason and returns the handle while it is still null, so each failed check below
    // gives the caller an empty mesh handle.
    auto bad = [&](const char* what) {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kStreamBad, function, what);
        return result;
    };
    // The header is six dwords, 6 * 4 = 24 bytes. Reads past the end yield zeros, so without this
    // test a short stream would be reported as a wrong format.
    if (stream.bytesLeftToRead() < 24)
        return bad("the stream ends before the header");
    const uint32_t magic = stream.readDword();
    const uint32_t version = stream.readDword();
    const uint32_t kind = stream.readDword();
    if (magic != kCookedMagic || version != kCookedVersion || kind != kCookedClothMesh)
        return bad("not a cooked cloth mesh of this version");
    const uint32_t flags = stream.readDword();
    const uint32_t vertexCount = stream.readDword();
    const uint32_t triangleCount = stream.readDword();
    if (vertexCount == 0 || triangleCount == 0 || vertexCount > kMaxClothVertices || triangleCount > kMaxClothTriangles)
        return bad("vertex or triangle count out of range");
    // Vertices and triangles take 12 bytes each: 4 vertices and 2 triangles need 48 + 24 = 72
    // bytes. The sum is made in 64 bits so that it cannot wrap, and it comes before the arrays are
    // sized so that a false count cannot cause a large allocation.
    if (uint64_t(vertexCount) * 12 + uint64_t(triangleCount) * 12 > stream.bytesLeftToRead())
        return bad("the counts reach past the end of the stream");

    // The unique_ptr holds the mesh until the table takes it, so the early returns below free a
    // half-filled one.
    auto mesh = std::make_unique<ClothMeshCore>();
    mesh->flags = flags & (kClothMesh16BitIndices | kClothMeshTearable);
    std::vector<float> points(size_t(vertexCount) * 3);
    stream.readBuffer(points.data(), uint32_t(points.size() * sizeof(float)));
    mesh->vertices.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const float* p = &points[size_t(i) * 3];
        if (!Finite(p[0]) || !Finite(p[1]) || !Finite(p[2]))
            return bad("a vertex is infinite or NaN");
        // Vertices are read into plain floats first because a btVector3 has a fourth component,
        // which the stream does not hold.
        mesh->vertices[i] = btVector3(p[0], p[1], p[2]);
    }
    mesh->triangles.resize(size_t(triangleCount) * 3);
    stream.readBuffer(mesh->triangles.data(), uint32_t(mesh->triangles.size() * sizeof(uint32_t)));
    // Checked once here, since createCloth copies these indices into each cloth without testing
    // them again.
    for (uint32_t index : mesh->triangles)
        if (index >= vertexCount)
            return bad("an index is past the last vertex");
    // The mesh enters the table only after the last check, so a handle never refers to a partly
    // read one. The cast assigns the handle part of the typed result.
    static_cast<PhysicsHandle&>(result) = Tables(*core).meshes.add(core, std::move(mesh));
    return result;
}

void PhysicsSDK::releaseClothMesh(PhysicsClothMesh& handle)
{
    ClothMeshCore* mesh = ResolveClothMesh(handle, "releaseClothMesh");
    if (!mesh)
        return;
    // Cloths keep a plain pointer to their mesh, so a mesh in use must stay. createCloth raises
    // the count and ReleaseClothRecord lowers it; release the cloths first, then the mesh.
    if (mesh->references > 0)
    {
        VORNA_PHYSICS_ERROR(m_Core.get(), kErrorInvalidOperation, PhysicsKitMessages::kMeshInUse, "releaseClothMesh",
                            mesh->references);
        return;
    }
    Tables(*m_Core).meshes.remove(handle);
}

uint32_t PhysicsSDK::getNbClothMeshes() const
{
    return m_Core->clothTables ? m_Core->clothTables->meshes.count() : 0;
}

uint32_t PhysicsClothMesh::getNbVertices() const
{
    ClothMeshCore* mesh = ResolveClothMesh(*this, "getNbVertices");
    return mesh ? uint32_t(mesh->vertices.size()) : 0;
}

uint32_t PhysicsClothMesh::getNbTriangles() const
{
    ClothMeshCore* mesh = ResolveClothMesh(*this, "getNbTriangles");
    // The array holds three indices per triangle, so 6 entries make 2 triangles.
    return mesh ? uint32_t(mesh->triangles.size() / 3) : 0;
}

uint32_t PhysicsClothMesh::getFlags() const
{
    ClothMeshCore* mesh = ResolveClothMesh(*this, "getFlags");
    return mesh ? mesh->flags : 0;
}

uint32_t PhysicsClothMesh::getReferenceCount() const
{
    ClothMeshCore* mesh = ResolveClothMesh(*this, "getReferenceCount");
    return mesh ? mesh->references : 0;
}

// --- Descriptor ---

bool PhysicsClothDesc::isValid() const
{
    // Judges the descriptor by its own values. Whether the mesh handle still resolves, and whether
    // the receive buffers are large enough, is tested in createCloth.
    if (clothMesh.isNull() || collisionGroup >= kGroupCount || solverIterations == 0)
        return false;
    // Finiteness has to be settled before the ranges: a comparison such as pressure < 0 is false
    // for NaN, so a NaN would pass it.
    const float values[] = {thickness, selfCollisionThickness, density, bendingStiffness, stretchingStiffness,
                            dampingCoefficient, friction, pressure, tearFactor, collisionResponseCoefficient,
                            attachmentResponseCoefficient, attachmentTearFactor, wakeUpCounter, sleepLinearVelocity,
                            externalAcceleration.x, externalAcceleration.y, externalAcceleration.z};
    for (float value : values)
        if (!Finite(value))
            return false;
    // Thickness and density must be above zero, while self-collision thickness and pressure may be
    // zero.
    if (!(thickness > 0) || selfCollisionThickness < 0 || !(density > 0) || pressure < 0)
        return false;
    if (!(stretchingStiffness > 0) || stretchingStiffness > 1 || bendingStiffness < 0 || bendingStiffness > 1)
        return false;
    if (dampingCoefficient < 0 || dampingCoefficient > 1 || friction < 0 || friction > 1)
        return false;
    if (collisionResponseCoefficient < 0 || attachmentResponseCoefficient < 0 || attachmentResponseCoefficient > 1)
        return false;
    // Both tear factors must be strictly greater than 1, so exactly 1 is refused. The setters keep
    // the same limit.
    return tearFactor > 1 && attachmentTearFactor > 1 && wakeUpCounter >= 0 && IsFinite(globalPose);
}

// --- Cloths in scenes ---

PhysicsCloth PhysicsScene::createCloth(const PhysicsClothDesc& desc)
{
    PhysicsCloth result;
    SceneCore* scene = ResolveScene(*this, "createCloth");
    if (!scene)
        return result;
    // A mesh from another SDK core is treated as no mesh, because the new cloth will keep a
    // pointer into this core's table.
    ClothMeshCore* mesh = desc.clothMesh.core == core ? ResolveClothMesh(desc.clothMesh, "createCloth") : nullptr;
    if (!mesh || !desc.isValid())
        return Failed(core, "createCloth", "invalid cloth descriptor"), result;
    const uint32_t vertexCount = uint32_t(mesh->vertices.size());
    const PhysicsMeshData& data = desc.meshData;
    // A buffer is checked only when the caller gave one. maxIndices counts single indices, not
    // triangles: a mesh of 4 vertices and 2 triangles needs maxVertices of at least 4 and
    // maxIndices of at least 6.
    if ((data.verticesPosBegin && data.maxVertices < vertexCount) ||
        (data.indicesBegin && data.maxIndices < mesh->triangles.size()))
        return Failed(core, "createCloth", "the receive buffers are smaller than the mesh"), result;

    auto cloth = std::make_unique<ClothCore>();
    cloth->scene = scene;
    cloth->mesh = mesh;
    cloth->userData = desc.userData;
    cloth->flags = desc.flags;
    cloth->group = desc.collisionGroup;
    cloth->thickness = desc.thickness;
    cloth->selfCollisionThickness = desc.selfCollisionThickness;
    cloth->density = desc.density;
    cloth->bendingStiffness = desc.bendingStiffness;
    cloth->stretchingStiffness = desc.stretchingStiffness;
    cloth->damping = desc.dampingCoefficient;
    cloth->friction = desc.friction;
    cloth->pressure = desc.pressure;
    cloth->tearFactor = desc.tearFactor;
    cloth->collisionResponse = desc.collisionResponseCoefficient;
    cloth->attachmentResponse = desc.attachmentResponseCoefficient;
    cloth->attachmentTearFactor = desc.attachmentTearFactor;
    cloth->sleepVelocity = desc.sleepLinearVelocity;
    // Kept apart from the running counter: wakeUp falls back to this value when it is given one
    // that is not finite.
    cloth->wakeCounterReset = desc.wakeUpCounter;
    cloth->wakeCounter = desc.wakeUpCounter;
    cloth->solverIterations = desc.solverIterations;
    cloth->externalAcceleration = ToBt(desc.externalAcceleration);
    cloth->meshData = data;
    // A tearable cloth of a mesh cooked without tearing cannot tear.
    if (!(mesh->flags & kClothMeshTearable))
        cloth->flags &= ~kClothTearable;

    // The pose is applied to the particles once, here. From then on the cloth is described by its
    // particle positions and keeps no pose of its own.
    const btTransform pose = ToBt(desc.globalPose);
    cloth->positions.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        cloth->positions[i] = pose * mesh->vertices[i];
    // The rest shape is taken after posing, so at creation the rest, predicted and current
    // positions are the same.
    cloth->rest = cloth->positions;
    cloth->predicted = cloth->positions;
    cloth->velocities.assign(vertexCount, btVector3(0, 0, 0));
    // Each particle starts as its own parent. getParentIndex gives the same answer for a particle
    // it does not know.
    cloth->parents.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        cloth->parents[i] = i;
    cloth->touching.assign(vertexCount, 0);
    cloth->attached.assign(vertexCount, 0);
    // The cloth gets its own copy of the triangles, so a change to them does not reach the shared
    // mesh or its other cloths.
    cloth->triangles = mesh->triangles;
    cloth->originalParticles = vertexCount;
    // Needs the particles and triangles filled in above, so it and the volume below must stay
    // after them.
    BuildClothTopology(*cloth);
    cloth->restVolume = ClothVolume(*cloth);

    // Counted only once nothing above can refuse the cloth; an earlier increment would leave the
    // mesh unreleasable after a failed creation.
    mesh->references++;
    // Taken before the move, which leaves the unique_ptr empty. The table owns the cloth; the
    // scene's list merely points to it.
    ClothCore* made = cloth.get();
    static_cast<PhysicsHandle&>(result) = Tables(*core).cloths.add(core, std::move(cloth));
    // The buffers are written at the first fetch: until then they hold what
    // the caller put there.
    scene->cloths.push_back(made);
    return result;
}

void PhysicsScene::releaseCloth(PhysicsCloth& handle)
{
    ClothCore* cloth = ResolveCloth(handle, "releaseCloth");
    if (!cloth)
        return;
    // The cloth is taken out of the list of the scene it records as its own.
    ReleaseClothRecord(*core, *cloth);
}

uint32_t PhysicsScene::getNbCloths() const
{
    SceneCore* scene = ResolveScene(*this, "getNbCloths");
    return scene ? uint32_t(scene->cloths.size()) : 0;
}

PhysicsCloth PhysicsScene::getCloth(uint32_t index) const
{
    PhysicsCloth result;
    SceneCore* scene = ResolveScene(*this, "getCloth");
    // An index past the end gives a null handle without a message. Releasing a cloth moves the
    // later ones down by one, so a loop that releases by index should run from the last to the
    // first.
    if (scene && index < scene->cloths.size())
        static_cast<PhysicsHandle&>(result) = scene->cloths[index]->handle;
    return result;
}

void StepSceneCloths(SceneCore& scene, float seconds, uint32_t steps)
{
    // Steps form the outer loop, so all cloths finish one step before any begins the next. The
    // time is per step and is not divided: 4 steps with 0.005 seconds cover 0.02 seconds.
    for (uint32_t step = 0; step < steps; ++step)
        for (ClothCore* cloth : scene.cloths)
            StepCloth(*cloth, seconds);
}

void WriteSceneCloths(SceneCore& scene)
{
    // Clean cloths are skipped, so their receive buffers are left alone. setPositions marks a
    // cloth dirty to have its new positions written.
    for (ClothCore* cloth : scene.cloths)
        if (cloth->dirty)
            WriteClothBuffers(*cloth);
}

void ReleaseSceneCloths(SceneCore& scene)
{
    // Each release erases the cloth from this very list, which is what ends the loop. Iterating
    // over the list instead would leave the iterators invalid after the first erase.
    while (!scene.cloths.empty())
        ReleaseClothRecord(*scene.handle.core, *scene.cloths.back());
}

// --- Cloth handles ---

namespace
{
/// Resolves the cloth, then stores a value that passes `valid` (else logs).
template <class Setter>
void SetChecked(const PhysicsCloth& handle, const char* function, float value, bool valid, Setter setter)
{
    // The handle is resolved before the value is judged, so a released cloth is reported as such
    // even when the value is bad too.
    ClothCore* cloth = ResolveCloth(handle, function);
    if (!cloth)
        return;
    // NaN already fails the callers' range tests, but infinity passes an open one such as value >=
    // 0, so finiteness is tested here for all of them. A refused value leaves the old one in
    // place.
    if (!valid || !std::isfinite(value))
    {
        VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, function);
        return;
    }
    setter(*cloth, value);
}

// Runs the getter on the resolved cloth. When there is none, the result is a value-initialised
// object of the getter's return type: 0, false or a null pointer.
template <class Getter>
auto Get(const PhysicsCloth& handle, const char* function, Getter getter) -> decltype(getter(std::declval<ClothCore&>()))
{
    ClothCore* cloth = ResolveCloth(handle, function);
    return cloth ? getter(*cloth) : decltype(getter(*cloth))();
}
} // namespace

PhysicsScene PhysicsCloth::getScene() const
{
    PhysicsScene scene;
    if (ClothCore* cloth = ResolveCloth(*this, "getScene"))
        static_cast<PhysicsHandle&>(scene) = cloth->scene->handle;
    return scene;
}

PhysicsClothMesh PhysicsCloth::getClothMesh() const
{
    PhysicsClothMesh mesh;
    if (ClothCore* cloth = ResolveCloth(*this, "getClothMesh"))
        static_cast<PhysicsHandle&>(mesh) = cloth->mesh->handle;
    return mesh;
}

void* PhysicsCloth::getUserData() const
{
    return Get(*this, "getUserData", [](ClothCore& c) { return c.userData; });
}

void PhysicsCloth::setUserData(void* userData)
{
    if (ClothCore* cloth = ResolveCloth(*this, "setUserData"))
        cloth->userData = userData;
}

void PhysicsCloth::setFlags(uint32_t flags)
{
    if (ClothCore* cloth = ResolveCloth(*this, "setFlags"))
    {
        // Same rule as in createCloth. The bit is dropped without a message, so getFlags may
        // return fewer flags than were set.
        if (!(cloth->mesh->flags & kClothMeshTearable))
            flags &= ~kClothTearable;
        cloth->flags = flags;
    }
}

uint32_t PhysicsCloth::getFlags() const
{
    return Get(*this, "getFlags", [](ClothCore& c) { return c.flags; });
}

void PhysicsCloth::setBendingStiffness(float value)
{
    // Both ends are allowed: 0 and 1 pass, 1.01 is logged and ignored.
    SetChecked(*this, "setBendingStiffness", value, value >= 0 && value <= 1,
               [](ClothCore& c, float v) { c.bendingStiffness = v; });
}
float PhysicsCloth::getBendingStiffness() const
{
    return Get(*this, "getBendingStiffness", [](ClothCore& c) { return c.bendingStiffness; });
}
void PhysicsCloth::setStretchingStiffness(float value)
{
    SetChecked(*this, "setStretchingStiffness", value, value >= 0 && value <= 1,
               [](ClothCore& c, float v) { c.stretchingStiffness = v; });
}
float PhysicsCloth::getStretchingStiffness() const
{
    return Get(*this, "getStretchingStiffness", [](ClothCore& c) { return c.stretchingStiffness; });
}
void PhysicsCloth::setDampingCoefficient(float value)
{
    SetChecked(*this, "setDampingCoefficient", value, value >= 0 && value <= 1,
               [](ClothCore& c, float v) { c.damping = v; });
}
float PhysicsCloth::getDampingCoefficient() const
{
    return Get(*this, "getDampingCoefficient", [](ClothCore& c) { return c.damping; });
}
void PhysicsCloth::setThickness(float value)
{
    SetChecked(*this, "setThickness", value, value >= 0, [](ClothCore& c, float v) { c.thickness = v; });
}
float PhysicsCloth::getThickness() const
{
    return Get(*this, "getThickness", [](ClothCore& c) { return c.thickness; });
}
void PhysicsCloth::setSelfCollisionThickness(float value)
{
    SetChecked(*this, "setSelfCollisionThickness", value, value >= 0,
               [](ClothCore& c, float v) { c.selfCollisionThickness = v; });
}
float PhysicsCloth::getSelfCollisionThickness() const
{
    return Get(*this, "getSelfCollisionThickness", [](ClothCore& c) { return c.selfCollisionThickness; });
}
void PhysicsCloth::setFriction(float value)
{
    SetChecked(*this, "setFriction", value, value >= 0 && value <= 1, [](ClothCore& c, float v) { c.friction = v; });
}
float PhysicsCloth::getFriction() const
{
    return Get(*this, "getFriction", [](ClothCore& c) { return c.friction; });
}
float PhysicsCloth::getDensity() const
{
    return Get(*this, "getDensity", [](ClothCore& c) { return c.density; });
}
void PhysicsCloth::setPressure(float value)
{
    SetChecked(*this, "setPressure", value, value >= 0, [](ClothCore& c, float v) { c.pressure = v; });
}
float PhysicsCloth::getPressure() const
{
    return Get(*this, "getPressure", [](ClothCore& c) { return c.pressure; });
}
void PhysicsCloth::setTearFactor(float value)
{
    // Strictly above 1, as in the descriptor's check.
    SetChecked(*this, "setTearFactor", value, value > 1, [](ClothCore& c, float v) { c.tearFactor = v; });
}
float PhysicsCloth::getTearFactor() const
{
    return Get(*this, "getTearFactor", [](ClothCore& c) { return c.tearFactor; });
}
void PhysicsCloth::setCollisionResponseCoefficient(float value)
{
    // Has no upper limit, unlike the attachment response below, which stops at 1.
    SetChecked(*this, "setCollisionResponseCoefficient", value, value >= 0,
               [](ClothCore& c, float v) { c.collisionResponse = v; });
}
float PhysicsCloth::getCollisionResponseCoefficient() const
{
    return Get(*this, "getCollisionResponseCoefficient", [](ClothCore& c) { return c.collisionResponse; });
}
void PhysicsCloth::setAttachmentResponseCoefficient(float value)
{
    SetChecked(*this, "setAttachmentResponseCoefficient", value, value >= 0 && value <= 1,
               [](ClothCore& c, float v) { c.attachmentResponse = v; });
}
float PhysicsCloth::getAttachmentResponseCoefficient() const
{
    return Get(*this, "getAttachmentResponseCoefficient", [](ClothCore& c) { return c.attachmentResponse; });
}
void PhysicsCloth::setAttachmentTearFactor(float value)
{
    SetChecked(*this, "setAttachmentTearFactor", value, value > 1,
               [](ClothCore& c, float v) { c.attachmentTearFactor = v; });
}
float PhysicsCloth::getAttachmentTearFactor() const
{
    return Get(*this, "getAttachmentTearFactor", [](ClothCore& c) { return c.attachmentTearFactor; });
}

void PhysicsCloth::setExternalAcceleration(const PhysicsVec3& acceleration)
{
    ClothCore* cloth = ResolveCloth(*this, "setExternalAcceleration");
    if (!cloth)
        return;
    // SetChecked takes a single float, so the vector repeats its steps here: resolve, test, log,
    // store.
    if (!IsFinite(acceleration))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, "setExternalAcceleration");
        return;
    }
    cloth->externalAcceleration = ToBt(acceleration);
}

PhysicsVec3 PhysicsCloth::getExternalAcceleration() const
{
    return Get(*this, "getExternalAcceleration", [](ClothCore& c) { return FromBt(c.externalAcceleration); });
}

void PhysicsCloth::setGroup(uint16_t group)
{
    // A group out of range is ignored without a message, and the old group stays.
    if (ClothCore* cloth = ResolveCloth(*this, "setGroup"); cloth && group < kGroupCount)
        cloth->group = group;
}

uint16_t PhysicsCloth::getGroup() const
{
    return Get(*this, "getGroup", [](ClothCore& c) { return c.group; });
}

bool PhysicsCloth::isSleeping() const
{
    return Get(*this, "isSleeping", [](ClothCore& c) { return c.sleeping; });
}

void PhysicsCloth::putToSleep()
{
    ClothCore* cloth = ResolveCloth(*this, "putToSleep");
    if (!cloth)
        return;
    // Velocities are cleared along with the counter, so a cloth woken later does not resume its
    // old motion.
    cloth->sleeping = true;
    cloth->wakeCounter = 0;
    std::fill(cloth->velocities.begin(), cloth->velocities.end(), btVector3(0, 0, 0));
}

void PhysicsCloth::wakeUp(float wakeCounterValue)
{
    ClothCore* cloth = ResolveCloth(*this, "wakeUp");
    if (!cloth)
        return;
    cloth->sleeping = false;
    // Negative values become 0, so -1 gives 0. NaN and infinity give the wake counter from the
    // cloth's descriptor.
    cloth->wakeCounter = std::isfinite(wakeCounterValue) ? std::max(wakeCounterValue, 0.0f) : cloth->wakeCounterReset;
}

float PhysicsCloth::getSleepLinearVelocity() const
{
    return Get(*this, "getSleepLinearVelocity", [](ClothCore& c) { return c.sleepVelocity; });
}

void PhysicsCloth::attachToShape(const PhysicsShape& shapeHandle, uint32_t attachmentFlags)
{
    ClothCore* cloth = ResolveCloth(*this, "attachToShape");
    // A shape of another core counts as no shape, and the call then does nothing.
    ShapeCore* shape = shapeHandle.core == core ? ResolveShape(shapeHandle, "attachToShape") : nullptr;
    if (!cloth || !shape)
        return;
    // A shape has no scene pointer used here; its scene is reached through its actor.
    if (shape->actor->scene != cloth->scene)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, kClothBadDesc, "attachToShape",
                            "the shape is in another scene");
        return;
    }
    AttachClothToShape(*cloth, *shape, attachmentFlags);
}

void PhysicsCloth::detachFromShape(const PhysicsShape& shape)
{
    ClothCore* cloth = ResolveCloth(*this, "detachFromShape");
    if (!cloth)
        return;
    // The shape handle is compared, not resolved, so no live shape is needed to drop the
    // attachments that name it.
    std::vector<ClothAttachment>& list = cloth->attachments;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ClothAttachment& a) { return a.shape == shape; }),
               list.end());
    // The marks are rebuilt from what is left, because one particle can appear in several
    // attachments. If particle 5 is held by shapes A and B, detaching A must leave it marked for
    // B; clearing the marks of the removed entries would lose that.
    std::fill(cloth->attached.begin(), cloth->attached.end(), 0);
    for (const ClothAttachment& a : list)
        cloth->attached[a.particle] = 1;
}

uint32_t PhysicsCloth::getNbAttachedParticles() const
{
    return Get(*this, "getNbAttachedParticles", [](ClothCore& c) {
        // Counts marked particles, not attachments: one held by two shapes counts once.
        return uint32_t(std::count(c.attached.begin(), c.attached.end(), uint8_t(1)));
    });
}

namespace
{
// Reads one vector for each current particle, so the buffer must hold (count - 1) * stride + 12
// bytes. For 100 particles at a stride of 16 that is 99 * 16 + 12 = 1596. The length cannot be
// checked here.
void ReadVectors(const ClothCore& cloth, const void* buffer, uint32_t stride, std::vector<btVector3>& out)
{
    out.resize(cloth.positions.size());
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < out.size(); ++i)
    {
        float v[3];
        std::memcpy(v, bytes + i * stride, 12);
        out[i] = btVector3(v[0], v[1], v[2]);
    }
}

// True means the caller must stop; the error is already logged. The element size is 12 bytes for a
// vector and 16 for a coefficient set, so a stride of 0 is refused as well.
bool BadBuffer(const PhysicsCloth& handle, const void* buffer, uint32_t stride, uint32_t element, const char* function)
{
    if (buffer && stride >= element)
        return false;
    VORNA_PHYSICS_ERROR(handle.core, kErrorInvalidParameter, PhysicsKitMessages::kInvalidValue, function);
    return true;
}
} // namespace

void PhysicsCloth::setPositions(const void* buffer, uint32_t byteStride)
{
    ClothCore* cloth = ResolveCloth(*this, "setPositions");
    if (!cloth || BadBuffer(*this, buffer, byteStride, 12, "setPositions"))
        return;
    std::vector<btVector3> read;
    ReadVectors(*cloth, buffer, byteStride, read);
    // An entry that is not finite is skipped, and its particle keeps its position and velocity
    // while the others move.
    for (size_t i = 0; i < read.size(); ++i)
        if (IsFinite(FromBt(read[i])))
        {
            // Current and predicted positions are set together and the velocity is cleared, so the
            // particle sits at its new place without its old speed.
            cloth->positions[i] = cloth->predicted[i] = read[i];
            cloth->velocities[i] = btVector3(0, 0, 0);
        }
    cloth->dirty = true;
}

void PhysicsCloth::getPositions(void* buffer, uint32_t byteStride) const
{
    ClothCore* cloth = ResolveCloth(*this, "getPositions");
    if (!cloth || BadBuffer(*this, buffer, byteStride, 12, "getPositions"))
        return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < cloth->positions.size(); ++i)
    {
        // Goes through three floats because a btVector3 is 16 bytes wide. Only 12 bytes are
        // written per stride, so other data between the caller's positions is kept.
        const float v[3] = {cloth->positions[i].x(), cloth->positions[i].y(), cloth->positions[i].z()};
        std::memcpy(bytes + i * byteStride, v, 12);
    }
}

void PhysicsCloth::setConstrainPositions(const void* buffer, uint32_t byteStride)
{
    ClothCore* cloth = ResolveCloth(*this, "setConstrainPositions");
    // Replaces the whole earlier set, sized to the particles the cloth has at the time of the
    // call.
    if (cloth && !BadBuffer(*this, buffer, byteStride, 12, "setConstrainPositions"))
        ReadVectors(*cloth, buffer, byteStride, cloth->constrainPositions);
}

void PhysicsCloth::setConstrainNormals(const void* buffer, uint32_t byteStride)
{
    ClothCore* cloth = ResolveCloth(*this, "setConstrainNormals");
    if (cloth && !BadBuffer(*this, buffer, byteStride, 12, "setConstrainNormals"))
        ReadVectors(*cloth, buffer, byteStride, cloth->constrainNormals);
}

void PhysicsCloth::setConstrainCoefficients(const void* buffer, uint32_t byteStride)
{
    ClothCore* cloth = ResolveCloth(*this, "setConstrainCoefficients");
    if (!cloth || BadBuffer(*this, buffer, byteStride, 16, "setConstrainCoefficients"))
        return;
    // One set of four floats per particle, copied as given.
    cloth->coefficients.resize(cloth->positions.size());
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < cloth->coefficients.size(); ++i)
        std::memcpy(cloth->coefficients[i].data(), bytes + i * byteStride, 16);
}

uint32_t PhysicsCloth::getNumberOfParticles() const
{
    return Get(*this, "getNumberOfParticles", [](ClothCore& c) { return uint32_t(c.positions.size()); });
}

uint32_t PhysicsCloth::getNumberOfTriangles() const
{
    return Get(*this, "getNumberOfTriangles", [](ClothCore& c) { return uint32_t(c.triangles.size() / 3); });
}

void PhysicsCloth::getTriangle(uint32_t index, uint32_t outIndices[3]) const
{
    ClothCore* cloth = ResolveCloth(*this, "getTriangle");
    // A bad handle or index fills all three outputs with 0, so the caller never reads unset
    // values. Compare the index with getNumberOfTriangles to tell that from a real answer.
    for (uint32_t k = 0; k < 3; ++k)
        outIndices[k] = cloth && index < cloth->triangles.size() / 3 ? cloth->triangles[size_t(index) * 3 + k] : 0;
}

uint32_t PhysicsCloth::getParentIndex(uint32_t particle) const
{
    ClothCore* cloth = ResolveCloth(*this, "getParentIndex");
    return cloth && particle < cloth->parents.size() ? cloth->parents[particle] : particle;
}

float PhysicsCloth::getVolume() const
{
    // Worked out anew from the cloth on each call, unlike the rest volume stored at creation, so
    // keep the result if it is needed repeatedly.
    return Get(*this, "getVolume", [](ClothCore& c) { return ClothVolume(c); });
}
