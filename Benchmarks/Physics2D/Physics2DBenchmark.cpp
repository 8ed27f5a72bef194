// 1,000 boxes, half resting on a floor (touching, kept awake) and half
// floating without gravity, made of engine objects and stepped by the 2D
// module's fixed update (world step, pose write-back into the transforms,
// contact messages to a handler on each resting box), against the raw
// b2World::Step of the same world built by hand. And the dispatch alone of
// 500 staying pairs against the same records kept in a std::unordered_map
// and sent the same messages.
#include <benchmark/benchmark.h>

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
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
constexpr int kBoxes = 1000;
constexpr float kStep = 0.02f;

/// Handles "OnCollisionStay2D" as a script would (a counter).
class StayCounter2D : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(MeshFilter, 33)
public:
    explicit StayCounter2D(int label) : Component(label) {}
    int stays = 0;
};

void CountStay(Object& receiver, int, MessageData& data)
{
    benchmark::DoNotOptimize(data.GetPointer<Collision2D>()->contactCount);
    ++static_cast<StayCounter2D&>(receiver).stays;
}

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
        SetManagerByIndex(slot, static_cast<GameManager*>(manager));
        manager->FinishLoad(kFinishLoadCreatedFromCode);
    }
    GetTimeManager()->SetFixedDeltaTime(kStep);
}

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
    const int column = resting ? i : i - kBoxes / 2;
    return Vector2f(float(column) * 1.5f - 375.0f, resting ? 0.5f : 20.0f);
}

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
                r.m_SleepingMode = 0;
                r.m_GravityScale = 0;
            });
    }
    auto* box = AddComponent<BoxCollider2D>(*gameObject, BoxCollider2D::kClassId);
    box->m_Size = size;
    box->Create(nullptr);
    if (resting)
        AddComponent<StayCounter2D>(*gameObject, StayCounter2D::kClassId);
    return gameObject;
}

void DestroyHierarchyOf(Vorna::GameObject* gameObject)
{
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
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        AddBox(*ground, Vector2f(0, -0.5f), Vector2f(1600, 1));
        for (int i = 0; i < kBoxes; ++i)
        {
            const Vector2f p = BoxPosition(i);
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(p.x, p.y);
            def.angularDamping = 0.05f;
            def.allowSleep = false;
            def.gravityScale = i < kBoxes / 2 ? 1.0f : 0.0f;
            b2Body* body = world.CreateBody(&def);
            AddBox(*body, Vector2f(0, 0), Vector2f(1, 1));
        }
    }

    static void AddBox(b2Body& body, Vector2f center, Vector2f size)
    {
        b2PolygonShape shape;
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
    for (auto _ : state)
        manager.FixedUpdate();
    state.counters["pairs"] = double(GetCollisionListener2D().GetMap().Size());
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

void StepBodies1000Box2D(benchmark::State& state)
{
    RawWorld raw;
    for (int step = 0; step < 30; ++step)
        raw.world.Step(kStep, 8, 3);
    for (auto _ : state)
        raw.world.Step(kStep, 8, 3);
    int touching = 0;
    for (b2Contact* c = raw.world.GetContactList(); c; c = c->GetNext())
        touching += c->IsTouching() ? 1 : 0;
    state.counters["pairs"] = double(touching);
}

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
    for (size_t i = 0; i < map.BucketCount(); ++i)
        if (map.IsLive(i))
            records.emplace(map.KeyAt(i), map.ValueAt(i));
    for (auto _ : state)
        for (auto& [key, record] : records)
        {
            if (record.state == Collision2D::kDead)
                continue;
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
}  // namespace

BENCHMARK(StepBodies1000Vorna)->Name("Step.Bodies1000/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(StepBodies1000Box2D)->Name("Step.Bodies1000/box2d")->Unit(benchmark::kMicrosecond);
BENCHMARK(ContactsDispatch500Vorna)->Name("Contacts.Dispatch500/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(ContactsDispatch500UnorderedMap)->Name("Contacts.Dispatch500/unordered_map")->Unit(benchmark::kMicrosecond);
