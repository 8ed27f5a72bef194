// 1,000 boxes, half resting on a floor (touching, kept awake) and half
// floating without gravity, made of engine objects and stepped by the 2D
// module's fixed update (world step, pose write-back into the transforms,
// contact messages to a handler on each resting box), against the raw
// b2World::Step of the same world built by hand. And the dispatch alone of
// 500 staying pairs against the same records kept in a std::unordered_map
// and sent the same messages. A 40-point concave outline made into polygon
// fixtures against the same outline through libGLU's tessellator alone
// (triangles, no merge, no fixtures); 1,000 ray intersections over 500
// colliders against raw all-hits b2World ray casts of the same segments.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/EdgeCollider2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
// Sets the engine's 2D physics against plain alternatives in four pairs: the world step, contact
// message dispatch, polygon building and ray queries. Both sides of a pair draw on the same helper
// for their input (BoxPosition, MakeDispatchPairs, ConcaveOutline40 or QueryRay), and most report
// a count that shows whether they did like work. Cases that use the engine call StartEngine first
// and share one world, manager and collision listener, so they destroy their objects before they
// return. RawWorld stands apart, with a Box2D world of its own.
constexpr int kBoxes = 1000;
// Given to the time manager and to the raw world's Step, so both sides advance by the same time.
constexpr float kStep = 0.02f;

/// Handles "OnCollisionStay2D" as a script would (a counter).
class StayCounter2D : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(MeshFilter, 33)
public:
    explicit StayCounter2D(int label) : Component(label) {}
    int stays = 0;
};

// The unchecked downcast holds because this handler is registered under StayCounter2D's class id
// alone. Reading contactCount makes the handler touch the record it is sent.
void CountStay(Object& receiver, int, MessageData& data)
{
    benchmark::DoNotOptimize(data.GetPointer<Collision2D>()->contactCount);
    ++static_cast<StayCounter2D&>(receiver).stays;
}

// Runs its body once per process, since the tables and managers it creates are global and the
// library may enter a case more than once.
void StartEngine()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), GetPhysics2DClassBindings().begin(), GetPhysics2DClassBindings().end());
        all.push_back(BindClass<StayCounter2D>());
        return all;
    }();
    // The order matters: tables, then classes, then message identifiers and manager slots. Both
    // handler registrations come before the dispatch table is built from them.
    CreateObjectRegistryTables(4096);
    RegisterAllClasses(bindings);
    RegisterPhysics2DModuleClasses();
    InitializeAllClasses();
    InitializeMessageIdentifiers();
    InitializeManagerTableClassIds();
    CallClassInitializers();
    RegisterPhysics2DMessageHandlers();
    RegisterMessageHandler(StayCounter2D::kClassId, kOnCollisionStay2D, &CountStay, 0);
    BuildMessageDispatchTable();
    CreateTagsAndLayers();
    for (int slot : {kTimeManagerSlot, kPhysics2DSettingsSlot})
    {
        Object* manager = CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
        manager->Reset();
        // The slot is filled before FinishLoad, so code run there can already look the manager up.
        SetManagerByIndex(slot, static_cast<GameManager*>(manager));
        manager->FinishLoad(kFinishLoadCreatedFromCode);
    }
    GetTimeManager()->SetFixedDeltaTime(kStep);
}

// setUp runs after Reset, which would overwrite its values, and before attaching, so the component
// joins the game object already configured. It is a plain function pointer, so a lambda passed
// here can't capture anything. classId must name the class T.
template <class T>
T* AddComponent(Vorna::GameObject& gameObject, int classId, void (*setUp)(T&) = nullptr)
{
    auto* component = static_cast<T*>(CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault));
    component->Reset();
    if (setUp)
        setUp(*component);
    gameObject.AttachComponent(*component);
    return component;
}

/// Where box i lies: the first half on the floor, the rest in the air.
Vector2f BoxPosition(int i)
{
    const bool resting = i < kBoxes / 2;
    // The column starts again at 0 for the second half. Box 499 lies at (373.5, 0.5) and box 500
    // at (-375, 20). Unit boxes 1.5 apart leave gaps of 0.5, so a resting box touches the floor
    // and no neighbour.
    const int column = resting ? i : i - kBoxes / 2;
    return Vector2f(float(column) * 1.5f - 375.0f, resting ? 0.5f : 20.0f);
}

// size is the full edge length, not half of it. A box that is not dynamic gets no body, and
// resting has an effect on the body for dynamic boxes only.
Vorna::GameObject* MakeBox(Vector2f position, Vector2f size, bool dynamic, bool resting)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("box");
    Transform* transform = AddComponent<Transform>(*gameObject, Transform::kClassId);
    transform->SetPosition(Vector3f(position.x, position.y, 0));
    gameObject->Activate();
    if (dynamic)
    {
        if (resting)
            AddComponent<Rigidbody2D>(*gameObject, Rigidbody2D::kClassId,
                                      [](Rigidbody2D& r) { r.m_SleepingMode = 0; });
        else
            AddComponent<Rigidbody2D>(*gameObject, Rigidbody2D::kClassId, [](Rigidbody2D& r) {
                // These two values are the counterparts of allowSleep = false and gravityScale = 0
                // in RawWorld. Changing one side alone would make the step cases compare different
                // work.
                r.m_SleepingMode = 0;
                r.m_GravityScale = 0;
            });
    }
    auto* box = AddComponent<BoxCollider2D>(*gameObject, BoxCollider2D::kClassId);
    // The size is a run-time argument, which a captureless setUp can't carry. It is therefore set
    // after attaching, and Create then builds the fixtures from it.
    box->m_Size = size;
    box->Create(nullptr);
    // The floor gets no counter, so of the two messages a touching pair causes, the one to the box
    // finds this handler.
    if (resting)
        AddComponent<StayCounter2D>(*gameObject, StayCounter2D::kClassId);
    return gameObject;
}

void DestroyHierarchyOf(Vorna::GameObject* gameObject)
{
    // Goes from the last component to the first, so removals don't shift the indices still to
    // come. The game object is destroyed when its components are gone.
    for (int i = gameObject->GetComponentCount() - 1; i >= 0; --i)
        DestroySingleObject(gameObject->GetComponentAt(i));
    DestroySingleObject(gameObject);
}

/// The same world built directly on Box2D, as the module builds its own.
struct RawWorld
{
    b2World world{b2Vec2(0.0f, -9.81f)};

    RawWorld()
    {
        // A default Box2D body is static and sits at the origin. The floor's offset is in its
        // shape: centre -0.5 and height 1 put the top at y = 0.
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        AddBox(*ground, Vector2f(0, -0.5f), Vector2f(1600, 1));
        for (int i = 0; i < kBoxes; ++i)
        {
            const Vector2f p = BoxPosition(i);
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(p.x, p.y);
            // Damping here, and friction and density in AddBox, have to follow the values the
            // engine's components use, or the two step cases would no longer simulate the same
            // world.
            def.angularDamping = 0.05f;
            def.allowSleep = false;
            def.gravityScale = i < kBoxes / 2 ? 1.0f : 0.0f;
            b2Body* body = world.CreateBody(&def);
            AddBox(*body, Vector2f(0, 0), Vector2f(1, 1));
        }
    }

    static void AddBox(b2Body& body, Vector2f center, Vector2f size)
    {
        // The shape can live on the stack, because CreateFixture makes its own copy.
        b2PolygonShape shape;
        // Box2D takes half extents: the 1600 wide floor is passed as 800.
        shape.SetAsBox(size.x * 0.5f, size.y * 0.5f, b2Vec2(center.x, center.y), 0.0f);
        b2FixtureDef def;
        def.shape = &shape;
        def.friction = 0.4f;
        def.density = 1.0f;
        body.CreateFixture(&def);
    }
};

std::vector<Vorna::GameObject*> MakeEngineWorld()
{
    std::vector<Vorna::GameObject*> objects;
    // The floor reaches from -800 to 800, well past the outermost boxes at -375 and 373.5.
    objects.push_back(MakeBox(Vector2f(0, -0.5f), Vector2f(1600, 1), false, false));
    for (int i = 0; i < kBoxes; ++i)
        objects.push_back(MakeBox(BoxPosition(i), Vector2f(1, 1), true, i < kBoxes / 2));
    return objects;
}

void StepBodies1000Vorna(benchmark::State& state)
{
    StartEngine();
    std::vector<Vorna::GameObject*> objects = MakeEngineWorld();
    Physics2DManager& manager = *GetPhysics2DManager();
    for (int step = 0; step < 30; ++step)  // settle the resting contacts
        manager.FixedUpdate();
    // The world carries over from one iteration to the next. That works because resting and
    // floating boxes give each step about the same load.
    for (auto _ : state)
        manager.FixedUpdate();
    // Read before the objects are destroyed, while their pairs are still in the map.
    state.counters["pairs"] = double(GetCollisionListener2D().GetMap().Size());
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

void StepBodies1000Box2D(benchmark::State& state)
{
    RawWorld raw;
    // The same 30 settling steps as the engine case. 8 and 3 are Box2D's velocity and position
    // iterations.
    for (int step = 0; step < 30; ++step)
        raw.world.Step(kStep, 8, 3);
    for (auto _ : state)
        raw.world.Step(kStep, 8, 3);
    // Box2D's list also holds contacts whose bounding boxes merely overlap, so the touching ones
    // are counted one by one.
    int touching = 0;
    for (b2Contact* c = raw.world.GetContactList(); c; c = c->GetNext())
        touching += c->IsTouching() ? 1 : 0;
    state.counters["pairs"] = double(touching);
}

// Uses the engine's own pair hash, so the two dispatch cases differ in the container and not in
// the hash function. It reads the ids through the collider pointers, so both colliders must be
// alive when a key is hashed.
struct PairHash
{
    size_t operator()(const ColliderPair2D& key) const
    {
        return HashColliderPair2D(key.first->GetInstanceId(), key.second->GetInstanceId());
    }
};

/// 500 touching pairs settled into the listener's records.
std::vector<Vorna::GameObject*> MakeDispatchPairs()
{
    // Needs a started engine; both callers see to that. The steps fill the listener's map, and the
    // objects must outlive its use by the caller.
    std::vector<Vorna::GameObject*> objects = MakeEngineWorld();
    Physics2DManager& manager = *GetPhysics2DManager();
    for (int step = 0; step < 30; ++step)
        manager.FixedUpdate();
    return objects;
}

void ContactsDispatch500Vorna(benchmark::State& state)
{
    StartEngine();
    std::vector<Vorna::GameObject*> objects = MakeDispatchPairs();
    CollisionListener2D& listener = GetCollisionListener2D();
    // The world isn't stepped between calls, so the same pairs are sent each time and no
    // simulation cost gets in.
    for (auto _ : state)
        listener.SendPendingMessages();
    state.counters["pairs"] = double(listener.GetMap().Size());
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

/// The same staying records in a std::unordered_map, sent the same two
/// messages each, with the same ageing.
void ContactsDispatch500UnorderedMap(benchmark::State& state)
{
    StartEngine();
    std::vector<Vorna::GameObject*> objects = MakeDispatchPairs();
    CollisionMap2D& map = GetCollisionListener2D().GetMap();
    std::unordered_map<ColliderPair2D, Collision2D, PairHash> records;
    // Walks the engine's buckets and skips those without a live entry. The records are copied, so
    // the loop below changes its own copies and not the listener's.
    for (size_t i = 0; i < map.BucketCount(); ++i)
        if (map.IsLive(i))
            records.emplace(map.KeyAt(i), map.ValueAt(i));
    for (auto _ : state)
        for (auto& [key, record] : records)
        {
            if (record.state == Collision2D::kDead)
                continue;
            // Both messages point to this one record, so the flag must be set before each send:
            // true for the first collider, false for the other. data needn't be rebuilt, as it
            // holds the record's address.
            record.flipped = true;
            MessageData data = MessageData::Pointer(&record, kMessageParameterCollision2D);
            SendMessageToComponentGameObject(*record.collider, kOnCollisionStay2D, data);
            record.flipped = false;
            SendMessageToComponentGameObject(*record.otherCollider, kOnCollisionStay2D, data);
            record.state = Collision2D::kStaying;
        }
    state.counters["pairs"] = double(records.size());
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

// --- Polygon outlines and ray queries ---

/// A concave 40-point star outline around the origin.
std::vector<Vector2f> ConcaveOutline40()
{
    std::vector<Vector2f> points;
    for (int i = 0; i < 40; ++i)
    {
        const float angle = 6.2831853f * float(i) / 40.0f;
        // Odd points lie at radius 1 and even ones at 2 to 3.2, which makes the inner points
        // dents. Point 4 gets 2 + 0.3 * 4 = 3.2 and point 6 gets 2.3. The angle grows by 9 degrees
        // a point, so the outline doesn't cross itself.
        const float r = i % 2 ? 1.0f : 2.0f + 0.3f * float(i % 5);
        points.push_back(Vector2f(r * std::cos(angle), r * std::sin(angle)));
    }
    return points;
}

void PolygonCreate40Vorna(benchmark::State& state)
{
    StartEngine();
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("outline");
    AddComponent<Transform>(*gameObject, Transform::kClassId);
    gameObject->Activate();
    auto* polygon = AddComponent<PolygonCollider2D>(*gameObject, PolygonCollider2D::kClassId);
    const std::vector<Vector2f> outline = ConcaveOutline40();
    // The path is set once before the loop, so the timed part is Create alone: it turns the stored
    // outline into fixtures again in each iteration.
    polygon->GetPolygon().SetPath(0, outline.data(), outline.size());
    for (auto _ : state)
    {
        polygon->Create(nullptr);
        benchmark::DoNotOptimize(polygon->GetFixtures().data());
        // Box2D keeps every new proxy in a move buffer until the next step
        // and scans it on each removal: a game steps between rebuilds.
        state.PauseTiming();
        // A step of zero seconds moves nothing, but it still lets Box2D work off the new proxies.
        GetPhysics2DWorld()->Step(0.0f, 1, 1);
        state.ResumeTiming();
    }
    state.counters["fixtures"] = double(polygon->GetFixtures().size());
    DestroyHierarchyOf(gameObject);
}

// The second argument is the pointer given to gluTessBeginPolygon, here the address of emitted.
void GLAPIENTRY CountGluVertex(void*, void* count)
{
    ++*static_cast<int*>(count);
}
void GLAPIENTRY IgnoreGluBegin(GLenum, void*) {}
// Does nothing, yet it must be registered: with an edge flag callback GLU emits separate
// triangles, no fans or strips. The vertex count divided by 3 is the triangle count for that
// reason.
void GLAPIENTRY IgnoreGluEdgeFlag(GLboolean, void*) {}
// GLU calls this when it needs a vertex the outline doesn't have, and the result must stay valid
// until the polygon is finished. The static ring keeps the last 64; a 65th in one polygon would
// overwrite the first.
void GLAPIENTRY KeepGluCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void*)
{
    static GLdouble spare[64][3];
    static int next = 0;
    GLdouble* vertex = spare[next++ % 64];
    vertex[0] = coords[0];
    vertex[1] = coords[1];
    vertex[2] = coords[2];
    *out = vertex;
}

void PolygonCreate40Glu(benchmark::State& state)
{
    const std::vector<Vector2f> outline = ConcaveOutline40();
    // Flat x, y, z triples: point i starts at index i * 3. The array is complete before the loop,
    // so the pointers handed to GLU stay valid.
    std::vector<GLdouble> vertices;
    for (const Vector2f& p : outline)
        vertices.insert(vertices.end(), {GLdouble(p.x), GLdouble(p.y), 0.0});
    using Callback = void(GLAPIENTRY*)();
    int emitted = 0;
    for (auto _ : state)
    {
        // Creating and deleting the tessellator are part of the timed work.
        GLUtesselator* tess = gluNewTess();
        gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&IgnoreGluBegin));
        gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&CountGluVertex));
        gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&IgnoreGluEdgeFlag));
        gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&KeepGluCombine));
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
        // With the normal given, GLU doesn't have to work out the plane of the outline itself.
        gluTessNormal(tess, 0, 0, 1);
        // Reset for each polygon, so the counter at the end describes one outline and not the sum
        // of the iterations.
        emitted = 0;
        gluTessBeginPolygon(tess, &emitted);
        gluTessBeginContour(tess);
        for (size_t i = 0; i < outline.size(); ++i)
            gluTessVertex(tess, &vertices[i * 3], &vertices[i * 3]);
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        gluDeleteTess(tess);
        benchmark::DoNotOptimize(emitted);
    }
    state.counters["triangles"] = double(emitted / 3);
}

constexpr int kQueryColliders = 500;
constexpr int kQueryRays = 1000;

/// 500 boxes on a 25 x 20 grid at depths 0 to 4, on the ground body.
std::vector<Vorna::GameObject*> MakeQueryScene()
{
    std::vector<Vorna::GameObject*> objects;
    for (int i = 0; i < kQueryColliders; ++i)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("target");
        Transform* transform = AddComponent<Transform>(*gameObject, Transform::kClassId);
        // Boxes of 1.5 at a pitch of 2 leave gaps of 0.5. Box 27 has column 2 and row 1, so it
        // lies at (-21, -18) with depth 2.
        transform->SetPosition(Vector3f(float(i % 25) * 2.0f - 25.0f, float(i / 25) * 2.0f - 20.0f, float(i % 5)));
        gameObject->Activate();
        AddComponent<BoxCollider2D>(*gameObject, BoxCollider2D::kClassId,
                                    [](BoxCollider2D& box) { box.m_Size = Vector2f(1.5f, 1.5f); });
        objects.push_back(gameObject);
    }
    return objects;
}

/// Slanted rays through the grid, from in front of it.
Ray QueryRay(int i)
{
    // 40 rays to a row and 25 rows. Ray 45 starts at x = 5 * 1.25 - 25 = -18.75 and y = 1.6 - 20 =
    // -18.4.
    const float x = float(i % 40) * 1.25f - 25.0f;
    const float y = float(i / 40) * 1.6f - 20.0f;
    // The direction isn't of unit length (about 1.06). Over a length of 30 the ray climbs about 28
    // in depth, from -10 to 18, and so passes the deepest boxes at 4.
    return Ray{Vector3f(x, y, -10.0f), Vector3f(0.3f, 0.2f, 1.0f)};
}

void QueryRay1000Vorna(benchmark::State& state)
{
    StartEngine();
    std::vector<Vorna::GameObject*> objects = MakeQueryScene();
    // One vector serves all the queries, so its storage can be used again from ray to ray.
    std::vector<RaycastHit2D> hits;
    size_t total = 0;
    for (auto _ : state)
    {
        total = 0;
        for (int i = 0; i < kQueryRays; ++i)
            total += GetPhysics2DManager()->GetRayIntersectionAll(QueryRay(i), 30.0f, -1, hits);
        benchmark::DoNotOptimize(total);
    }
    state.counters["hits"] = double(total);
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

/// Every fixture along the segment (the fraction is not clipped).
class AllHits2D : public b2RayCastCallback
{
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2&, float fraction) override
    {
        hits.push_back({fixture, point, fraction});
        // Returning 1 tells Box2D to go on with the full segment. Returning the fraction would
        // shorten it to this hit, and 0 would end the cast. Hits arrive in the order the tree is
        // searched, not by distance.
        return 1.0f;
    }
    struct Hit
    {
        b2Fixture* fixture;
        b2Vec2 point;
        float fraction;
    };
    std::vector<Hit> hits;
};

void QueryRay1000Box2D(benchmark::State& state)
{
    StartEngine();
    std::vector<Vorna::GameObject*> objects = MakeQueryScene();
    // The raw casts run in the engine's own world, so they meet the very fixtures made by
    // MakeQueryScene.
    b2World& world = *GetPhysics2DWorld();
    AllHits2D callback;
    size_t total = 0;
    for (auto _ : state)
    {
        total = 0;
        for (int i = 0; i < kQueryRays; ++i)
        {
            const Ray ray = QueryRay(i);
            // Normalized, so that 30 is the true length of the segment in space.
            const Vector3f direction = Normalize(ray.m_Direction);
            const Vector3f end = ray.m_Origin + direction * 30.0f;
            // Empties the list but keeps its storage, so later rays seldom allocate.
            callback.hits.clear();
            // Depth is dropped: the cast follows the ray's projection onto the x-y plane and
            // reports the fixtures there, whatever depth their boxes have.
            world.RayCast(&callback, b2Vec2(ray.m_Origin.x, ray.m_Origin.y), b2Vec2(end.x, end.y));
            total += callback.hits.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["hits"] = double(total);
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}
}  // namespace

// The part of the name before the slash is shared by the two sides of a comparison, and the part
// after it names the side.
BENCHMARK(StepBodies1000Vorna)->Name("Step.Bodies1000/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(StepBodies1000Box2D)->Name("Step.Bodies1000/box2d")->Unit(benchmark::kMicrosecond);
BENCHMARK(ContactsDispatch500Vorna)->Name("Contacts.Dispatch500/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(ContactsDispatch500UnorderedMap)->Name("Contacts.Dispatch500/unordered_map")->Unit(benchmark::kMicrosecond);
BENCHMARK(PolygonCreate40Vorna)->Name("Polygon.Create40/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(PolygonCreate40Glu)->Name("Polygon.Create40/glu")->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryRay1000Vorna)->Name("Query.Ray1000/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryRay1000Box2D)->Name("Query.Ray1000/box2d")->Unit(benchmark::kMicrosecond);
