// A transform whose game object has one native receiver of
// "OnTransformChanged" calls it without walking the component list, and
// without reading the game object while no component list changed anywhere;
// a root moved again and again asks for what its walk will read without
// walking it first. Every notice must still be what a plain walk of the
// component lists, as they are at that moment, sends.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"

using Strings = std::vector<std::string>;

namespace
{
using Receiver = TestRigidbody;         // receives, recorded as "<label>:<bits>"
using OtherReceiver = TestBoxCollider;  // receives, recorded the same way
using Bystander = TestMeshFilter;       // receives nothing

Strings& Heard()
{
    static Strings heard;
    return heard;
}

template <class T>
void Record(Object& receiver, int, MessageData& data)
{
    Heard().push_back(static_cast<T&>(receiver).label + ":" + std::to_string(data.GetInt()));
}

// The same record under another handler, for a table rebuilt with it.
void RecordRenamed(Object& receiver, int, MessageData& data)
{
    Heard().push_back("renamed " + static_cast<Receiver&>(receiver).label + ":" + std::to_string(data.GetInt()));
}

class NoticeReceiverTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterMessageHandler(Receiver::kClassId, kOnTransformChanged, &Record<Receiver>, 0);
        RegisterMessageHandler(OtherReceiver::kClassId, kOnTransformChanged, &Record<OtherReceiver>, 0);
        BuildMessageDispatchTable();
        Heard().clear();
    }
    void TearDown() override
    {
        GameObjectTest::TearDown();
        Heard().clear();
    }

    static Transform& MakeTransform(const std::string& name, Transform* father = nullptr)
    {
        Transform& transform = *MakeGameObject(name.c_str())->GetTransform();
        transform.Reset();
        if (father)
        {
            EXPECT_TRUE(transform.SetParent(father, 0));
        }
        return transform;
    }

    /// The label of a recording component, whichever class it is.
    static std::string LabelOf(Vorna::Component& component)
    {
        switch (component.GetClassId())
        {
        case Receiver::kClassId: return static_cast<Receiver&>(component).label;
        case OtherReceiver::kClassId: return static_cast<OtherReceiver&>(component).label;
        case Bystander::kClassId: return static_cast<Bystander&>(component).label;
        default: return "?";
        }
    }

    /// What a plain walk sends for a notice of bits from root: each transform
    /// before its children, children in order, and on each game object every
    /// component whose class receives the message now, in list order. The
    /// handler of a receiving class is named by prefix. A transform whose
    /// game object's supported messages said nobody listens (they are not
    /// asked again when a class is switched back on) sends nothing.
    static void PlainNotices(Transform& root, int bits, Strings& out, const char* receiverPrefix = "")
    {
        Vorna::GameObject& gameObject = *root.GetGameObject();
        for (int i = 0; i < gameObject.GetComponentCount() && root.HasTransformChangedListeners(); ++i)
        {
            const int classId = gameObject.GetComponentClassIdAt(i);
            if (!ClassReceivesMessage(classId, kOnTransformChanged.messageId))
                continue;
            Vorna::Component& component = *gameObject.GetComponentAt(i);
            out.push_back((classId == Receiver::kClassId ? receiverPrefix : "") + LabelOf(component) + ":" +
                          std::to_string(bits));
        }
        for (int c = 0; c < root.GetChildCount(); ++c)
            PlainNotices(*root.GetChild(c), bits | kPositionChanged, out, receiverPrefix);
    }

    static void Gather(Transform& root, std::vector<Transform*>& out)
    {
        out.push_back(&root);
        for (int c = 0; c < root.GetChildCount(); ++c)
            Gather(*root.GetChild(c), out);
    }
};
}  // namespace

TEST_F(NoticeReceiverTest, RootsMovedInTurnHearWhatThePlainWalkOfTheListsSaysNow)
{
    // Seeded roots with small subtrees, most game objects with one receiver
    // (learnt from the second notice on), some with two or none, move in the
    // same order round after round, so that receivers stay learnt and the
    // walks' kept lines are asked for again without walking. Between rounds
    // one change from the table: none, a component that receives nothing
    // added somewhere (every learnt receiver must then confirm against its
    // own list), a receiver added, destroyed or taken off, a class switched
    // off or on, the dispatch table rebuilt with another handler, a leaf
    // added or destroyed, a receiver put behind a newcomer. Each round's notices must be the plain walk's.
    std::mt19937 random(20261219);
    auto pick = [&](int count) { return int(random() % unsigned(count)); };
    std::vector<Transform*> roots;
    std::vector<Transform*> all;
    int made = 0;
    auto listen = [&](Transform& t) {
        Vorna::GameObject& gameObject = *t.GetGameObject();
        const int receivers = pick(6) == 0 ? 0 : pick(5) == 0 ? 2 : 1;
        for (int r = 0; r < receivers; ++r)
        {
            const std::string label = std::string(gameObject.GetName()) + (r == 0 ? "" : "'");
            if (pick(2) == 0)
                AddRecording<Receiver>(gameObject, label);
            else
                AddRecording<OtherReceiver>(gameObject, label);
        }
    };
    auto make = [&](Transform* father) {
        Transform& t = MakeTransform("T" + std::to_string(made++), father);
        listen(t);
        all.push_back(&t);
        return &t;
    };
    for (int r = 0; r < 7; ++r)
    {
        std::vector<Transform*> subtree{make(nullptr)};
        roots.push_back(subtree.back());
        const int size = 1 + pick(6);
        for (int i = 1; i < size; ++i)
            subtree.push_back(make(subtree[size_t(pick(int(subtree.size())))]));
    }
    auto refresh = [&] {
        all.clear();
        for (Transform* root : roots)
            Gather(*root, all);
    };
    std::vector<Vorna::Component*> takenOff;
    const char* receiverPrefix = "";
    bool otherSwitchedOff = false;
    std::vector<int> seen(10, 0);

    for (int round = 0; round < 90; ++round)
    {
        const int change = round < 4 ? 0 : pick(10);
        SCOPED_TRACE(testing::Message() << "round " << round << ", change " << change);
        ++seen[size_t(change)];
        Vorna::GameObject& someObject = *all[size_t(pick(int(all.size())))]->GetGameObject();
        switch (change)
        {
        case 0: break;
        case 1: AddRecording<Bystander>(someObject, "bystander"); break;
        case 2: AddRecording<Receiver>(someObject, std::string(someObject.GetName()) + "+"); break;
        case 3:
        case 4:
            for (int i = someObject.GetComponentCount(); i-- > 0;)
                if (ClassReceivesMessage(someObject.GetComponentClassIdAt(i), kOnTransformChanged.messageId) ||
                    someObject.GetComponentClassIdAt(i) == OtherReceiver::kClassId)
                {
                    Vorna::Component* component = someObject.GetComponentAt(i);
                    if (change == 3)
                        DestroySingleObject(component);
                    else
                    {
                        someObject.DetachComponentAt(i);
                        takenOff.push_back(component);
                    }
                    break;
                }
            break;
        case 5:
            otherSwitchedOff = !otherSwitchedOff;
            SetClassReceivesMessage(OtherReceiver::kClassId, kOnTransformChanged.messageId, !otherSwitchedOff);
            break;
        case 6:
            // A rebuild starts from the registrations made since: the
            // receiving classes are registered again, one with another
            // handler.
            receiverPrefix = *receiverPrefix == 0 ? "renamed " : "";
            RegisterMessageHandler(Receiver::kClassId, kOnTransformChanged,
                                   *receiverPrefix ? &RecordRenamed : &Record<Receiver>, 0);
            RegisterMessageHandler(OtherReceiver::kClassId, kOnTransformChanged, &Record<OtherReceiver>, 0);
            BuildMessageDispatchTable();
            otherSwitchedOff = false;
            break;
        case 7: make(all[size_t(pick(int(all.size())))]); break;
        case 9:
        {
            // A newcomer, then the first receiver taken off and put back
            // behind it: the newcomer is heard first now.
            AddRecording<OtherReceiver>(someObject, std::string(someObject.GetName()) + "*");
            for (int i = 0; i < someObject.GetComponentCount(); ++i)
                if (someObject.GetComponentClassIdAt(i) == Receiver::kClassId)
                {
                    Vorna::Component& first = *someObject.GetComponentAt(i);
                    someObject.DetachComponentAt(i);
                    someObject.AttachComponent(first);
                    break;
                }
            break;
        }
        case 8:
        {
            std::vector<Transform*> leaves;
            for (Transform* t : all)
                if (t->GetChildCount() == 0 && t->GetParent() != nullptr)
                    leaves.push_back(t);
            if (leaves.empty())
                break;
            Transform* leaf = leaves[size_t(pick(int(leaves.size())))];
            Vorna::GameObject* leafObject = leaf->GetGameObject();
            DestroySingleObject(leaf);
            DestroySingleObject(leafObject);
            break;
        }
        }
        refresh();
        // A component taken off now and then goes to another game object.
        if (!takenOff.empty() && pick(3) == 0)
        {
            all[size_t(pick(int(all.size())))]->GetGameObject()->AttachComponent(*takenOff.back());
            takenOff.pop_back();
        }

        Strings expected;
        for (Transform* t : all)
        {
            (void)t->GetLocalToWorldMatrix();
            t->SetHasChanged(false);
        }
        for (Transform* root : roots)
            PlainNotices(*root, kPositionChanged, expected, receiverPrefix);
        Heard().clear();
        for (size_t r = 0; r < roots.size(); ++r)
            roots[r]->SetLocalPosition(Vector3f(float(round), float(r), 0.0f));
        EXPECT_EQ(Heard(), expected);
        for (Transform* t : all)
        {
            EXPECT_TRUE(t->GetHasChanged());
            EXPECT_FALSE(t->IsCacheValid());
        }
    }
    // Every change of the table was made, most of them more than once.
    for (int change = 0; change < 10; ++change)
        EXPECT_GE(seen[size_t(change)], 3) << change;
}

TEST_F(NoticeReceiverTest, AReceiverCalledAloneMayChangeComponentListsWhileItHears)
{
    // Each case's receiver is learnt by its first two notices, then changes
    // component lists from inside its handler on its third notice (the one
    // watched): another game object's, its own, or destroys itself. What
    // hears the watched notice and the one after is what a plain walk of
    // the lists as they are at each moment would reach: a receiver added to
    // its own game object hears the notice it was added in; one added
    // elsewhere changes nothing here.
    struct Case
    {
        const char* name;
        std::function<void(Receiver&, Vorna::GameObject& elsewhere)> change;
        Strings watched;
        Strings after;
    };
    static std::function<void(Receiver&)> s_Change;
    static int s_Calls;
    RegisterMessageHandler(Receiver::kClassId, kOnTransformChanged,
                           [](Object& receiver, int, MessageData& data) {
                               auto& self = static_cast<Receiver&>(receiver);
                               Heard().push_back(self.label + ":" + std::to_string(data.GetInt()));
                               if (++s_Calls == 3 && s_Change)
                                   s_Change(self);
                           },
                           0);
    // A rebuild starts from the registrations made since.
    RegisterMessageHandler(OtherReceiver::kClassId, kOnTransformChanged, &Record<OtherReceiver>, 0);
    BuildMessageDispatchTable();
    const std::vector<Case> cases = {
        {"bystander added elsewhere",
         [](Receiver&, Vorna::GameObject& elsewhere) { AddRecording<Bystander>(elsewhere, "b"); },
         {"A:1", "C:1"},
         {"A:1", "C:1"}},
        {"receiver added elsewhere",
         [](Receiver&, Vorna::GameObject& elsewhere) { AddRecording<OtherReceiver>(elsewhere, "E"); },
         {"A:1", "C:1"},
         {"A:1", "C:1"}},
        {"receiver added to its own game object",
         [](Receiver& self, Vorna::GameObject&) { AddRecording<OtherReceiver>(*self.GetGameObject(), "late"); },
         {"A:1", "late:1", "C:1"},
         {"A:1", "late:1", "C:1"}},
        {"receiver added to its own game object and elsewhere",
         [](Receiver& self, Vorna::GameObject& elsewhere) {
             AddRecording<Bystander>(elsewhere, "b");
             AddRecording<OtherReceiver>(*self.GetGameObject(), "late");
         },
         {"A:1", "late:1", "C:1"},
         {"A:1", "late:1", "C:1"}},
        {"bystander taken off its own game object",
         [](Receiver& self, Vorna::GameObject&) {
             Vorna::GameObject& own = *self.GetGameObject();
             own.DetachComponentAt(own.GetComponentIndex(*QueryComponentExactType(own, Bystander::kClassId)));
         },
         {"A:1", "C:1"},
         {"A:1", "C:1"}},
        {"receiver destroys itself",
         [](Receiver& self, Vorna::GameObject&) { DestroySingleObject(&self); },
         {"A:1", "C:1"},
         {"C:1"}},
        {"receiver destroys a receiver elsewhere",
         [](Receiver&, Vorna::GameObject& elsewhere) {
             DestroySingleObject(QueryComponentExactType(elsewhere, OtherReceiver::kClassId));
         },
         {"A:1", "C:1"},
         {"A:1", "C:1"}},
        {"receiver destroys a receiver elsewhere and adds one to its own game object",
         [](Receiver& self, Vorna::GameObject& elsewhere) {
             DestroySingleObject(QueryComponentExactType(elsewhere, OtherReceiver::kClassId));
             AddRecording<OtherReceiver>(*self.GetGameObject(), "late");
         },
         {"A:1", "late:1", "C:1"},
         {"A:1", "late:1", "C:1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform& watched = MakeTransform("A");
        Transform& child = MakeTransform("C", &watched);
        Transform& other = MakeTransform("E");
        Vorna::GameObject& elsewhere = *other.GetGameObject();
        AddRecording<OtherReceiver>(elsewhere, "E0");
        Receiver* receiver = AddRecording<Receiver>(*watched.GetGameObject(), "A");
        AddRecording<Bystander>(*watched.GetGameObject(), "own bystander");
        AddRecording<OtherReceiver>(*child.GetGameObject(), "C");
        s_Calls = 0;
        s_Change = [&](Receiver& self) { c.change(self, elsewhere); };
        watched.SetLocalPosition({1, 0, 0});
        watched.SetLocalPosition({2, 0, 0});
        Heard().clear();
        watched.SetLocalPosition({3, 0, 0});
        EXPECT_EQ(Heard(), c.watched);
        Heard().clear();
        watched.SetLocalPosition({4, 0, 0});
        EXPECT_EQ(Heard(), c.after);
        s_Change = nullptr;
        (void)receiver;
        for (Transform* t : {&child, &watched, &other})
        {
            Vorna::GameObject* object = t->GetGameObject();
            DestroySingleObject(t);
            DestroySingleObject(object);
        }
    }
}

TEST_F(NoticeReceiverTest, ARootWithKeptLinesMayBeDestroyedByWhatItsNoticeReaches)
{
    // Roots moved in turn keep where their walks went and where the next one
    // starts; then a listener below one of them destroys that root and its
    // game object in the middle of its walk. Nothing destroyed may be
    // touched after (the sanitizers watch), the rest of the round is heard
    // as before, and so are the rounds after it.
    static Transform* s_Victim;
    static Vorna::GameObject* s_VictimObject;
    s_Victim = nullptr;
    RegisterMessageHandler(OtherReceiver::kClassId, kOnTransformChanged,
                           [](Object& receiver, int, MessageData& data) {
                               Heard().push_back(static_cast<OtherReceiver&>(receiver).label + ":" +
                                                 std::to_string(data.GetInt()));
                               if (s_Victim != nullptr)
                               {
                                   DestroySingleObject(std::exchange(s_Victim, nullptr));
                                   DestroySingleObject(s_VictimObject);
                               }
                           },
                           0);
    // A rebuild starts from the registrations made since.
    RegisterMessageHandler(Receiver::kClassId, kOnTransformChanged, &Record<Receiver>, 0);
    BuildMessageDispatchTable();
    std::vector<Transform*> roots;
    Transform* killerChild = nullptr;
    for (int r = 0; r < 3; ++r)
    {
        Transform& root = MakeTransform("R" + std::to_string(r));
        AddRecording<Receiver>(*root.GetGameObject(), "R" + std::to_string(r));
        Transform& child = MakeTransform("K" + std::to_string(r), &root);
        if (r == 1)
        {
            AddRecording<OtherReceiver>(*child.GetGameObject(), "K1");
            killerChild = &child;
        }
        else
            AddRecording<Receiver>(*child.GetGameObject(), "K" + std::to_string(r));
        roots.push_back(&root);
    }
    ASSERT_NE(killerChild, nullptr);
    for (int round = 0; round < 6; ++round)
        for (Transform* root : roots)
            root->SetLocalPosition({float(round), 0, 0});
    Heard().clear();
    s_Victim = roots[1];
    s_VictimObject = roots[1]->GetGameObject();
    for (Transform* root : roots)
        root->SetLocalPosition({7, 0, 0});
    EXPECT_EQ(Heard(), (Strings{"R0:1", "K0:1", "R1:1", "K1:1", "R2:1", "K2:1"}));
    roots.erase(roots.begin() + 1);
    for (int round = 0; round < 3; ++round)
    {
        Heard().clear();
        for (Transform* root : roots)
            root->SetLocalPosition({float(round), 1, 0});
        EXPECT_EQ(Heard(), (Strings{"R0:1", "K0:1", "R2:1", "K2:1"}));
    }
}
