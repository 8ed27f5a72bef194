// Contact records and their messages: one sequence table per case, the
// receiver's view of a collision, and the order of simultaneous pairs
// against a Python model of the records' map.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Tests/Runtime/Physics2D/Physics2DTestSupport.h"

namespace
{
using Messages = std::vector<std::string>;

class Contacts2D : public Physics2DWorldTest
{
protected:
    void SetUp() override
    {
        Physics2DWorldTest::SetUp();
        Time().SetFixedDeltaTime(0.02f);
        Settings().SetGravity(Vector2f(0, 0));
    }

    /// A fixed box at x on the ground body and a free box of its own body,
    /// each with a recorder.
    void MakePair(float fixedX, float freeX, bool trigger = false)
    {
        fixedObject = MakeObject("fixed", Vector3f(fixedX, 0, 0));
        fixedBox = AddBox(*fixedObject, Vector2f(1, 1), Vector2f(0, 0), trigger);
        fixedRecorder = AddRecorder(*fixedObject);
        freeObject = MakeObject("free", Vector3f(freeX, 0, 0));
        freeBody = AddBody(*freeObject);
        freeBox = AddBox(*freeObject);
        freeRecorder = AddRecorder(*freeObject);
    }

    /// Moves the free box from outside, then one step; the fixed box's
    /// messages of that step.
    Messages StepAt(float x)
    {
        freeObject->GetTransform()->SetPosition(Vector3f(x, 0, 0));
        freeBody->GetBody()->SetLinearVelocity(b2Vec2(0, 0));
        fixedRecorder->received.clear();
        Steps(1);
        return fixedRecorder->received;
    }

    /// The listener's own contact between the two boxes (touching).
    b2Contact* TouchingContact()
    {
        for (b2Contact* c = World().GetContactList(); c; c = c->GetNext())
            if (c->IsTouching())
                return c;
        return nullptr;
    }

    Vorna::GameObject* fixedObject = nullptr;
    Vorna::GameObject* freeObject = nullptr;
    BoxCollider2D* fixedBox = nullptr;
    BoxCollider2D* freeBox = nullptr;
    Rigidbody2D* freeBody = nullptr;
    Recorder2D* fixedRecorder = nullptr;
    Recorder2D* freeRecorder = nullptr;
};
}  // namespace

TEST_F(Contacts2D, TouchThenSeparateIsEnterThenExit)
{
    MakePair(0, 5);
    struct Row
    {
        float x;
        Messages expected;
    };
    const std::vector<Row> rows = {
        {5.0f, {}},
        {0.9f, {"OnCollisionEnter2D free"}},
        {4.0f, {"OnCollisionExit2D free"}},
        {4.0f, {}},
        {0.9f, {"OnCollisionEnter2D free"}},
        {0.9f, {"OnCollisionStay2D free"}},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(StepAt(rows[i].x), rows[i].expected) << "step " << i;
    EXPECT_EQ(freeRecorder->received.back(), "OnCollisionStay2D fixed");
}

TEST_F(Contacts2D, ListenerStatesForEndsAndBeginsInsideOneStep)
{
    MakePair(0, 0.9f);
    EXPECT_EQ(StepAt(0.9f), Messages{"OnCollisionEnter2D free"});
    b2Contact* contact = TouchingContact();
    ASSERT_NE(contact, nullptr);
    CollisionListener2D& listener = GetCollisionListener2D();
    struct Row
    {
        const char* what;
        std::function<void()> calls;
        Messages expected;
    };
    const std::vector<Row> rows = {
        // Separating and touching again within one step: only Stay.
        {"end, begin", [&] { listener.EndContact(contact); listener.BeginContact(contact); },
         {"OnCollisionStay2D free"}},
        // A second fixture pair of staying colliders: Enter again.
        {"second begin", [&] { listener.BeginContact(contact); }, {"OnCollisionEnter2D free"}},
        // One of the two pairs ends: the colliders still touch.
        {"one end", [&] { listener.EndContact(contact); }, {"OnCollisionStay2D free"}},
        {"nothing", [] {}, {"OnCollisionStay2D free"}},
    };
    for (const Row& row : rows)
    {
        fixedRecorder->received.clear();
        row.calls();
        listener.SendPendingMessages();
        EXPECT_EQ(fixedRecorder->received, row.expected) << row.what;
    }
    // An end arriving while messages go out is ignored.
    fixedRecorder->onMessage = [&](const std::string&) { listener.EndContact(contact); };
    listener.SendPendingMessages();
    fixedRecorder->onMessage = nullptr;
    fixedRecorder->received.clear();
    listener.SendPendingMessages();
    EXPECT_EQ(fixedRecorder->received, Messages{"OnCollisionStay2D free"});
}

TEST_F(Contacts2D, AnEndWithoutARecordIsIgnored)
{
    MakePair(0, 0.9f);
    StepAt(0.9f);
    b2Contact* contact = TouchingContact();
    ASSERT_NE(contact, nullptr);
    CollisionListener2D& listener = GetCollisionListener2D();
    listener.RemoveCollider(fixedBox);
    EXPECT_EQ(listener.GetMap().Size(), 0u);
    listener.EndContact(contact);  // must not touch a missing record
    EXPECT_EQ(listener.GetMap().Size(), 0u);
    fixedRecorder->received.clear();
    listener.SendPendingMessages();
    EXPECT_TRUE(fixedRecorder->received.empty());
}

TEST_F(Contacts2D, TriggerOnSolidTellsBothWithTheOtherCollider)
{
    MakePair(0, 5, true);
    EXPECT_EQ(StepAt(0.9f), Messages{"OnTriggerEnter2D free"});
    EXPECT_EQ(freeRecorder->received, Messages{"OnTriggerEnter2D fixed"});
    EXPECT_EQ(StepAt(0.9f), Messages{"OnTriggerStay2D free"});
    EXPECT_EQ(StepAt(4.0f), Messages{"OnTriggerExit2D free"});
    EXPECT_EQ(freeRecorder->received,
              (Messages{"OnTriggerEnter2D fixed", "OnTriggerStay2D fixed", "OnTriggerExit2D fixed"}));
    EXPECT_TRUE(fixedRecorder->collisions.empty());
}

TEST_F(Contacts2D, DisablingWhileTouchingSendsNoExit)
{
    MakePair(0, 5);
    StepAt(0.9f);
    StepAt(0.9f);
    fixedBox->SetEnabled(false);
    EXPECT_TRUE(fixedBox->GetFixtures().empty());
    EXPECT_EQ(StepAt(0.9f), Messages{});
    EXPECT_EQ(StepAt(4.0f), Messages{});
    EXPECT_EQ(freeRecorder->received, (Messages{"OnCollisionEnter2D fixed", "OnCollisionStay2D fixed"}));
    // Enabled again: a new pair.
    fixedBox->SetEnabled(true);
    EXPECT_EQ(StepAt(0.9f), Messages{"OnCollisionEnter2D free"});
}

TEST_F(Contacts2D, ADisabledColliderMakesNoContact)
{
    MakePair(0, 5);
    // The flag alone, with the fixtures left in place: the filter refuses
    // the pair.
    freeBox->EnabledField() = 0;
    ASSERT_FALSE(freeBox->GetFixtures().empty());
    EXPECT_EQ(StepAt(0.9f), Messages{});
    EXPECT_EQ(World().GetContactCount(), 0);
    EXPECT_EQ(GetCollisionListener2D().GetMap().Size(), 0u);
}

TEST_F(Contacts2D, OnlyTheFirstFixturesLayerEntryDecides)
{
    MakePair(0, 5);
    fixedObject->SetLayer(1);
    freeObject->SetLayer(2);
    // Layer 1 collides with layer 2, but layer 2 not with layer 1.
    Settings().m_LayerCollisionMatrix[1] = 1u << 2;
    Settings().m_LayerCollisionMatrix[2] = 0;
    b2Fixture* fixed = fixedBox->GetFixtures().front();
    b2Fixture* free = freeBox->GetFixtures().front();
    ContactFilter2D filter;
    struct Row
    {
        b2Fixture* a;
        b2Fixture* b;
        bool expected;
    };
    for (const Row& row : {Row{fixed, free, true}, Row{free, fixed, false}, Row{fixed, fixed, false}})
        EXPECT_EQ(filter.ShouldCollide(row.a, row.b), row.expected);
    Settings().m_LayerCollisionMatrix[1] = 0;
    EXPECT_EQ(StepAt(0.9f), Messages{});
}

TEST_F(Contacts2D, ReceiversSeeThemselvesAsOtherColliderAndTheNormalTowardsThem)
{
    MakePair(0, 5);
    freeObject->GetTransform()->SetPosition(Vector3f(0.95f, 0.1f, 0));
    freeBody->GetBody()->SetLinearVelocity(b2Vec2(-3, 0.5f));
    freeBody->GetBody()->SetAngularVelocity(1.0f);
    Steps(1);
    ASSERT_EQ(fixedRecorder->collisions.size(), 1u);
    ASSERT_EQ(freeRecorder->collisions.size(), 1u);
    const Recorder2D::SeenCollision& atFixed = fixedRecorder->collisions[0];
    const Recorder2D::SeenCollision& atFree = freeRecorder->collisions[0];
    EXPECT_EQ(atFixed.collider, freeBox);
    EXPECT_EQ(atFixed.ownCollider, fixedBox);
    EXPECT_EQ(atFree.collider, fixedBox);
    EXPECT_EQ(atFree.ownCollider, freeBox);
    EXPECT_GE(atFixed.contactCount, 1);
    // The free box lies at +x of the fixed one: the fixed box's normal
    // points from the free box to it (−x), the free box's the other way.
    EXPECT_LT(atFixed.normal.x, -0.9f);
    EXPECT_GT(atFree.normal.x, 0.9f);
    // Relative velocity: the receiver's own minus the other's; the free box
    // approached in −x, so the fixed box sees the other coming at it.
    EXPECT_GT(atFixed.relativeVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(atFree.relativeVelocity.x, -atFixed.relativeVelocity.x);
    EXPECT_FLOAT_EQ(atFree.relativeVelocity.y, -atFixed.relativeVelocity.y);
}

// --- The map and the order of pairs ---

namespace
{
/// Runs the model on the commands; its output lines.
std::vector<std::string> RunModel(const std::string& commands)
{
    // One file per process and call: ctest runs the tests side by side.
    static int calls = 0;
    const std::string path = testing::TempDir() + "/pair_map_commands_" + std::to_string(getpid()) + "_" +
                             std::to_string(++calls) + ".txt";
    std::ofstream(path) << commands;
    const std::string command = std::string(VORNA_PAIR_MAP_PYTHON) + " " + std::string(VORNA_PAIR_MAP_MODEL) + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (!pipe)
        return lines;
    char line[128];
    while (fgets(line, sizeof line, pipe))
    {
        std::string text(line);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        lines.push_back(text);
    }
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(path.c_str());
    return lines;
}

std::vector<std::string> BucketOrder(CollisionMap2D& map)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < map.BucketCount(); ++i)
        if (map.IsLive(i))
            lines.push_back(std::to_string(map.KeyAt(i).first->GetInstanceId()) + " " +
                            std::to_string(map.KeyAt(i).second->GetInstanceId()));
    lines.push_back("---");
    return lines;
}
}  // namespace

TEST_F(Contacts2D, TheMapsBucketOrderThroughGrowthAndShrinkMatchesTheModel)
{
    std::vector<BoxCollider2D*> colliders;
    for (int i = 0; i < 80; ++i)
        colliders.push_back(
            static_cast<BoxCollider2D*>(CreateObjectFromCode(BoxCollider2D::kClassId, 0, kMemBaseObject, 0)));
    CollisionMap2D map;
    std::ostringstream commands;
    std::vector<std::string> ours;
    const auto key = [&](int i) { return MakeColliderPair2D(colliders[size_t(i)], colliders[size_t(i + 1)]); };
    const auto ids = [&](int i) {
        const ColliderPair2D k = key(i);
        return std::to_string(k.first->GetInstanceId()) + " " + std::to_string(k.second->GetInstanceId());
    };
    const auto insert = [&](int i) {
        map.Insert(key(i));
        commands << "i " << ids(i) << "\n";
    };
    const auto erase = [&](int i) {
        for (size_t b = 0; b < map.BucketCount(); ++b)
            if (map.IsLive(b) && map.KeyAt(b) == key(i))
                map.EraseAt(b);
        commands << "e " << ids(i) << "\n";
    };
    const auto print = [&] {
        const std::vector<std::string> lines = BucketOrder(map);
        ours.insert(ours.end(), lines.begin(), lines.end());
        commands << "p\n";
    };
    for (int i = 0; i < 3; ++i)
        insert(i);
    print();
    for (int i = 3; i < 70; ++i)  // grows to 256 buckets
        insert(i);
    print();
    EXPECT_EQ(map.BucketCount(), 256u);
    for (int i = 0; i < 60; ++i)  // erasures leave tombstones
        erase(i);
    print();
    insert(75);  // halves while under a fifth live
    print();
    EXPECT_EQ(map.BucketCount(), 32u);
    for (int i = 0; i < 20; ++i)  // reuses and re-grows
        insert(i);
    print();
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(map.Find(key(i)), nullptr) << i;
    EXPECT_EQ(map.Find(key(40)), nullptr);
    EXPECT_EQ(RunModel(commands.str()), ours);
}

TEST_F(Contacts2D, SimultaneousPairsAreReportedInTheModelsBucketOrder)
{
    std::vector<std::string> log;
    std::vector<std::pair<BoxCollider2D*, BoxCollider2D*>> pairs;
    for (int i = 0; i < 3; ++i)
    {
        const float x = float(i) * 10.0f;
        Vorna::GameObject* a = MakeObject("a" + std::to_string(i), Vector3f(x, 0, 0));
        BoxCollider2D* boxA = AddBox(*a);
        Recorder2D* recorderA = AddRecorder(*a);
        Vorna::GameObject* b = MakeObject("b" + std::to_string(i), Vector3f(x + 0.9f, 0, 0));
        AddBody(*b);
        BoxCollider2D* boxB = AddBox(*b);
        Recorder2D* recorderB = AddRecorder(*b);
        for (auto [recorder, name] : {std::pair{recorderA, a->GetName()}, std::pair{recorderB, b->GetName()}})
            recorder->onMessage = [&log, name = std::string(name)](const std::string& m) {
                log.push_back(m + " to " + name);
            };
        pairs.push_back({boxA, boxB});
    }
    Steps(1);
    // Box2D began the pairs in the order of its contact list (new contacts
    // go to its head and none was made after the step's collision pass):
    // the model inserts them in that order.
    std::ostringstream commands;
    for (b2Contact* c = World().GetContactList(); c; c = c->GetNext())
    {
        ASSERT_TRUE(c->IsTouching());
        const ColliderPair2D key =
            MakeColliderPair2D(Box2DBridge::GetUserData<Collider2D>(c->GetFixtureA()),
                               Box2DBridge::GetUserData<Collider2D>(c->GetFixtureB()));
        commands << "i " << key.first->GetInstanceId() << " " << key.second->GetInstanceId() << "\n";
    }
    commands << "p\n";
    const std::vector<std::string> modelled = RunModel(commands.str());
    ASSERT_EQ(modelled.size(), 4u);
    std::vector<std::string> expected;
    for (size_t p = 0; p < 3; ++p)
        for (const auto& [a, b] : pairs)
        {
            const ColliderPair2D key = MakeColliderPair2D(a, b);
            if (modelled[p] !=
                std::to_string(key.first->GetInstanceId()) + " " + std::to_string(key.second->GetInstanceId()))
                continue;
            // Collider's game object first (fixture A's), then the other's.
            const Collision2D* record = GetCollisionListener2D().GetMap().Find(key);
            ASSERT_NE(record, nullptr);
            expected.push_back(std::string("OnCollisionEnter2D to ") + record->collider->GetGameObject()->GetName());
            expected.push_back(std::string("OnCollisionEnter2D to ") +
                               record->otherCollider->GetGameObject()->GetName());
        }
    EXPECT_EQ(log, expected);
}

TEST_F(Contacts2D, ADestroyedTouchingColliderLeavesNoRecordForLaterGrowth)
{
    MakePair(0, 5);
    StepAt(0.9f);
    ASSERT_EQ(GetCollisionListener2D().GetMap().Size(), 1u);
    DestroySingleObject(fixedBox);
    fixedBox = nullptr;
    EXPECT_EQ(GetCollisionListener2D().GetMap().Size(), 0u);
    // Enough new pairs in one step to grow the map: the rebuild must not
    // read the destroyed collider (the sanitizer watches).
    for (int i = 0; i < 24; ++i)
    {
        Vorna::GameObject* a = MakeObject("pa", Vector3f(float(i) * 4.0f + 20.0f, 0, 0));
        AddBox(*a);
        Vorna::GameObject* b = MakeObject("pb", Vector3f(float(i) * 4.0f + 20.9f, 0, 0));
        AddBody(*b);
        AddBox(*b);
    }
    Steps(1);
    EXPECT_EQ(GetCollisionListener2D().GetMap().Size(), 24u);
    EXPECT_EQ(GetCollisionListener2D().GetMap().BucketCount(), 64u);
}
