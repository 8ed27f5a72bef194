#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Core/GameObject/TransformMessages.h"
#include "Tests/Runtime/Scene/TransformTestSupport.h"

using Vorna::GameObject;

namespace
{
/// Records every log entry (text, line, context id) while it lives.
class LogLineRecorder
{
public:
    struct Entry
    {
        std::string message;
        int line;
        int context;
        bool operator==(const Entry&) const = default;
    };
    LogLineRecorder()
    {
        s_Entries.clear();
        SetLogRewriteHook(&Record);
    }
    ~LogLineRecorder() { SetLogRewriteHook(nullptr); }
    const std::vector<Entry>& Entries() const { return s_Entries; }

private:
    static void Record(std::string& message, std::string&, std::string&, int&, std::string&, int& line, int,
                       int context)
    {
        s_Entries.push_back({message, line, context});
    }
    static inline std::vector<Entry> s_Entries;
};

void PrintTo(const LogLineRecorder::Entry& entry, std::ostream* os)
{
    *os << "{\"" << entry.message << "\", line " << entry.line << ", context " << entry.context << "}";
}

std::vector<std::string> ChildNames(Transform& transform)
{
    std::vector<std::string> names;
    for (int i = 0; i < transform.GetChildCount(); ++i)
    {
        Transform* child = transform.GetChild(i);
        names.push_back(child ? child->GetName() : "<null>");
    }
    return names;
}

using Strings = std::vector<std::string>;
}  // namespace

// --- SetParent ---

TEST_F(TransformTest, SetParentKeepsTheWorldPose)
{
    Transform& oldFather = MakeTransform("Old");
    Transform& newFather = MakeTransform("New");
    Transform& moved = MakeTransform("Moved", &oldFather);
    SetPose(oldFather, {1, 2, 3}, TestRotation(0.4f, 0.1f, -0.3f), {2, 2, 2});
    SetPose(newFather, {-5, 0, 1}, TestRotation(-0.2f, 0.9f, 0.5f), {0.5f, 0.5f, 0.5f});
    SetPose(moved, {0.5f, 1, -2}, TestRotation(1.0f, 0.2f, 0.3f), {1, 1, 1});
    const glm::mat4 before = GlmWorldMatrix(moved);

    for (Transform* target : {&newFather, static_cast<Transform*>(nullptr)})
    {
        SCOPED_TRACE(target ? "under another father" : "to the root");
        ASSERT_TRUE(moved.SetParent(target, Transform::kWorldPositionStays));
        EXPECT_EQ(moved.GetParent(), target);
        EXPECT_TRUE(MatrixNear(moved.GetLocalToWorldMatrix(), before, 1e-5f));
        EXPECT_TRUE(VectorNear(moved.GetLossyScale(), Vector3f(2, 2, 2), 1e-5f));
    }
    EXPECT_EQ(ChildNames(oldFather), Strings{});
    EXPECT_EQ(ChildNames(newFather), Strings{});

    // Without the option the local pose stays and the world pose follows the father.
    ASSERT_TRUE(moved.SetParent(&oldFather, 0));
    const Vector3f local = moved.GetLocalPosition();
    ASSERT_TRUE(moved.SetParent(&newFather, 0));
    EXPECT_EQ(moved.GetLocalPosition(), local);
    EXPECT_TRUE(MatrixNear(moved.GetLocalToWorldMatrix(), GlmWorldMatrix(moved), 1e-5f));
}

/// True when the fathers above transform end at a root within maxSteps, so
/// that a hierarchy made cyclic by a broken refusal fails here instead of
/// looping in the next walk.
bool ReachesARootWithin(Transform& transform, int maxSteps)
{
    Transform* current = &transform;
    for (int step = 0; step <= maxSteps; ++step)
    {
        current = current->GetParent();
        if (!current)
            return true;
    }
    return false;
}

TEST_F(TransformTest, SetParentRefusesCyclesAndChangesNothing)
{
    Transform& a = MakeTransform("A");
    Transform& b = MakeTransform("B", &a);
    Transform& c = MakeTransform("C", &b);
    // Without notifications an accepted cycle only reaches the marking of the
    // changed subtree, whose recursion ends the run at once; the pose and
    // notice walks of the other options would loop over the cycle forever.
    // So the silent form goes first, and each attempt must leave an acyclic
    // hierarchy before the next one may walk it.
    for (int options : {int(Transform::kDisableNotifications), int(Transform::kWorldPositionStays), 0})
    {
        for (Transform* cycle : {&a, &b, &c})
        {
            SCOPED_TRACE(testing::Message() << cycle->GetName() << ", options " << options);
            LogLineRecorder log;
            EXPECT_FALSE(a.SetParent(cycle, options));
            for (Transform* t : {&a, &b, &c})
                ASSERT_TRUE(ReachesARootWithin(*t, 3)) << t->GetName();
            EXPECT_EQ(log.Entries().size(), 0u);
        }
    }
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(ChildNames(a), Strings{"B"});
    EXPECT_EQ(ChildNames(b), Strings{"C"});
}

TEST_F(TransformTest, SetParentToTheCurrentFatherMovesToTheEnd)
{
    Transform& father = MakeTransform("Father");
    Transform& first = MakeTransform("First", &father);
    MakeTransform("Second", &father);
    MakeTransform("Third", &father);
    ASSERT_TRUE(first.SetParent(&father));
    EXPECT_EQ(ChildNames(father), (Strings{"Second", "Third", "First"}));
}

// A component that runs a hook while its game object is deactivated, in the
// middle of the activation change.
class DeactivationHook : public Vorna::Component
{
public:
    static constexpr int kClassId = 23;  // MeshRenderer: some component class
    explicit DeactivationHook(int label) : Component(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
    void Deactivate(int) override
    {
        if (hook)
            hook();
    }
    std::function<void()> hook;
};

TEST_F(TransformTest, SetParentIsRefusedDuringActivationOfEitherFather)
{
    for (bool oldFatherChanges : {true, false})
    {
        SCOPED_TRACE(oldFatherChanges ? "old father deactivating" : "new father deactivating");
        Transform& oldFather = MakeTransform("Old");
        Transform& newFather = MakeTransform("New");
        Transform& moved = MakeTransform("Moved", &oldFather);
        GameObject& changing = *(oldFatherChanges ? oldFather : newFather).GetGameObject();
        auto* hook = NewObject<DeactivationHook>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*hook);
        changing.AttachComponent(*hook);
        bool result = true;
        hook->hook = [&] { result = moved.SetParent(&newFather); };

        LogLineRecorder log;
        changing.Deactivate(0);
        EXPECT_FALSE(result);
        EXPECT_EQ(log.Entries(),
                  (std::vector<LogLineRecorder::Entry>{{kHierarchyChangeDuringActivation, 250, moved.GetInstanceId()}}));
        EXPECT_EQ(moved.GetParent(), &oldFather);
        EXPECT_EQ(ChildNames(oldFather), Strings{"Moved"});
        EXPECT_EQ(newFather.GetChildCount(), 0);
        hook->hook = nullptr;
    }
}

TEST_F(TransformTest, SetParentIsRefusedSilentlyWhileAGameObjectIsBeingDestroyed)
{
    for (bool destroyMoved : {true, false})
    {
        SCOPED_TRACE(destroyMoved ? "moved object" : "new father");
        Transform& father = MakeTransform("Father");
        Transform& moved = MakeTransform("Moved");
        (destroyMoved ? moved : father).GetGameObject()->MarkBeingDestroyed();
        LogLineRecorder log;
        EXPECT_FALSE(moved.SetParent(&father));
        EXPECT_EQ(log.Entries().size(), 0u);
        EXPECT_EQ(moved.GetParent(), nullptr);
        EXPECT_EQ(father.GetChildCount(), 0);
    }
}

TEST_F(TransformTest, SetParentReevaluatesActivationUnderTheNewFather)
{
    Transform& inactiveFather = MakeTransform("Inactive");
    inactiveFather.GetGameObject()->Deactivate(0);
    Transform& moved = MakeTransform("Moved");
    Transform& below = MakeTransform("Below", &moved);
    ASSERT_TRUE(moved.GetGameObject()->IsActive());

    ASSERT_TRUE(moved.SetParent(&inactiveFather));
    EXPECT_FALSE(moved.GetGameObject()->IsActive());
    EXPECT_FALSE(below.GetGameObject()->IsActive());
    ASSERT_TRUE(moved.SetParent(nullptr, 0));
    EXPECT_TRUE(moved.GetGameObject()->IsActive());
    EXPECT_TRUE(below.GetGameObject()->IsActive());
}

// --- Reads of the hierarchy ---

TEST_F(TransformTest, RootDepthAndAncestry)
{
    Transform& a = MakeTransform("A");
    Transform& b = MakeTransform("B", &a);
    Transform& c = MakeTransform("C", &b);
    Transform& other = MakeTransform("Other");
    EXPECT_EQ(&c.GetRoot(), &a);
    EXPECT_EQ(&a.GetRoot(), &a);
    EXPECT_EQ(c.GetDepth(), 2);
    EXPECT_EQ(a.GetDepth(), 0);
    EXPECT_TRUE(c.IsChildOf(c));
    EXPECT_TRUE(c.IsChildOf(a));
    EXPECT_FALSE(a.IsChildOf(c));
    EXPECT_FALSE(c.IsChildOf(other));
    EXPECT_EQ(GetTransformChild(a, 0), &b);
    EXPECT_EQ(GetTransformChild(a, 1), nullptr);
}

TEST_F(TransformTest, RemoveFromParentKeepsTheOrderOfTheOthers)
{
    Transform& father = MakeTransform("Father");
    Transform& first = MakeTransform("First", &father);
    Transform& second = MakeTransform("Second", &father);
    Transform& third = MakeTransform("Third", &father);
    second.RemoveFromParent();
    EXPECT_EQ(ChildNames(father), (Strings{"First", "Third"}));
    EXPECT_EQ(second.GetParent(), &father) << "the father link itself stays";
    third.RemoveFromParent();
    first.RemoveFromParent();
    EXPECT_EQ(ChildNames(father), Strings{});
    first.RemoveFromParent();  // no longer listed: nothing
}

TEST_F(TransformTest, SendMessageToHierarchyIsDepthFirstInChildOrder)
{
    static Strings s_Order;
    s_Order.clear();
    RegisterMessageHandler(TestMeshFilter::kClassId, kOnLayersChanged,
                           [](Object& receiver, int, MessageData&) {
                               s_Order.push_back(static_cast<TestMeshFilter&>(receiver).label);
                           },
                           0);
    BuildMessageDispatchTable();
    Transform& root = MakeTransform("R");
    Transform& a = MakeTransform("A", &root);
    MakeTransform("A1", &a);
    Transform& b = MakeTransform("B", &root);
    for (Transform* t : {&root, &a, a.GetChild(0), &b})
        AddRecording<TestMeshFilter>(*t->GetGameObject(), t->GetName());
    MessageData data;
    root.SendMessageToHierarchy(kOnLayersChanged, data);
    EXPECT_EQ(s_Order, (Strings{"R", "A", "A1", "B"}));
}

// --- FindRelativeTransform ---

class TransformFindTest : public TransformTest
{
protected:
    // Root
    //   a        (first a: has only x)
    //     x
    //   a        (second a: has b)
    //     b
    //       c
    //   ..odd
    //   Car
    //   Cart
    //     wheel
    void SetUp() override
    {
        TransformTest::SetUp();
        root = &MakeTransform("Root");
        firstA = &MakeTransform("a", root);
        MakeTransform("x", firstA);
        secondA = &MakeTransform("a", root);
        b = &MakeTransform("b", secondA);
        c = &MakeTransform("c", b);
        odd = &MakeTransform("..odd", root);
        car = &MakeTransform("Car", root);
        cart = &MakeTransform("Cart", root);
        wheel = &MakeTransform("wheel", cart);
    }
    Transform* root = nullptr;
    Transform* firstA = nullptr;
    Transform* secondA = nullptr;
    Transform* b = nullptr;
    Transform* c = nullptr;
    Transform* odd = nullptr;
    Transform* car = nullptr;
    Transform* cart = nullptr;
    Transform* wheel = nullptr;
};

TEST_F(TransformFindTest, RelativePaths)
{
    struct PathCase
    {
        const char* from;  // name of the start, below
        const char* path;
        Transform* expected;
    };
    const PathCase cases[] = {
        {"root", "", root},
        {"root", "a", firstA},
        {"root", "a/x", firstA->GetChild(0)},
        {"root", "a/b", b},          // the first a has no b: the second one is tried
        {"root", "a/b/c", c},
        {"root", "a/", firstA},       // an empty rest is the transform itself
        {"root", "b", nullptr},       // only children are searched
        {"root", "Ca", nullptr},      // whole names only
        {"root", "Car", car},
        {"root", "Cart/wheel", wheel},
        {"root", "Car/wheel", nullptr},
        {"root", "..odd", odd},       // ".." followed by text is a name
        {"root", "..", nullptr},      // a root has no father
        {"root", "../a", nullptr},
        {"c", "..", b},
        {"c", "../..", secondA},
        {"c", "../../../Car", car},
        {"b", "../b/c", c},
        {"x", "../../Cart", cart},
    };
    for (const PathCase& pc : cases)
    {
        SCOPED_TRACE(std::string(pc.from) + " \"" + pc.path + "\"");
        Transform* start = std::string(pc.from) == "root" ? root
                           : std::string(pc.from) == "c"  ? c
                           : std::string(pc.from) == "b"  ? b
                                                          : firstA->GetChild(0);
        EXPECT_EQ(start->FindRelativeTransform(pc.path), pc.expected);
    }
}

TEST_F(TransformFindTest, RelativeSearchStopsPastTwoThousandLevels)
{
    // Each "b/../" returns to the same place two calls deeper: after 999 of
    // them the search is 1999 calls deep.
    std::string path;
    for (int i = 0; i < 999; ++i)
        path += "b/../";
    EXPECT_EQ(secondA->FindRelativeTransform(path.c_str()), secondA);
    EXPECT_EQ(secondA->FindRelativeTransform((path + "b/..").c_str()), secondA);
    EXPECT_EQ(secondA->FindRelativeTransform((path + "b/../").c_str()), nullptr);
    // The counter is back at zero afterwards.
    EXPECT_EQ(secondA->FindRelativeTransform("b/c"), c);
    EXPECT_EQ(secondA->FindRelativeTransform((path + "b/..").c_str()), secondA);
}

// --- FindGameObjectByPath ---

TEST_F(TransformFindTest, PathsFromActiveGameObjects)
{
    Transform& looseWheel = MakeTransform("wheel");  // a root of the same name as Cart's child
    Transform& unnamed = MakeTransform("");
    Transform& unnamedChild = MakeTransform("inside", &unnamed);
    // Car/t/wheel would be found for "Cart/wheel" if "Car" matched the start of "Cart".
    MakeTransform("wheel", &MakeTransform("t", car));
    struct Case
    {
        const char* path;
        Transform* expected;
    };
    const Case cases[] = {
        {"Root", root},
        {"/Root", root},
        {"Root/a/b/c", c},
        {"/Root/Cart/wheel", wheel},
        {"a/b", b},              // any active game object may start the path
        {"/a/b", nullptr},       // unless the path is rooted
        {"Cart/wheel", wheel},
        {"Car/wheel", nullptr},  // "Car" must not match the start of "Cart"
        {"Cart", cart},
        {"Ca", nullptr},
        {"/wheel", &looseWheel},
        {"", nullptr},
        {"/", nullptr},
        {"inside", &unnamedChild},
        {"/inside", nullptr},   // the unnamed root does not match every path
        {"x", firstA->GetChild(0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FindGameObjectByPath(c.path), c.expected);
    }
}

TEST_F(TransformFindTest, PathsSkipInactiveGameObjectsAndTryTaggedOnesFirst)
{
    // Two roots named "Twin": the untagged one came first, the tagged one is found.
    Transform& untagged = MakeTransform("Twin");
    Transform& tagged = MakeTransform("Twin");
    tagged.GetGameObject()->SetTag(5);
    EXPECT_EQ(FindGameObjectByPath("/Twin"), &tagged);
    tagged.GetGameObject()->Deactivate(0);
    EXPECT_EQ(FindGameObjectByPath("/Twin"), &untagged);

    // A match below an inactive game object does not count.
    c->GetGameObject()->Deactivate(0);
    EXPECT_EQ(FindGameObjectByPath("Root/a/b/c"), nullptr);
    EXPECT_EQ(FindGameObjectByPath("Root/a/b"), b);
    // An inactive start is never visited.
    cart->GetGameObject()->Deactivate(0);
    EXPECT_EQ(FindGameObjectByPath("Cart/wheel"), nullptr);
    EXPECT_EQ(root->FindRelativeTransform("Cart/wheel"), wheel) << "relative search ignores activation";
}

TEST_F(TransformFindTest, RootedRelativePathIsSearchedFromTheRoots)
{
    EXPECT_EQ(c->FindRelativeTransform("/Root/Car"), car);
}

// --- CheckConsistency ---

TEST_F(TransformTest, CheckConsistencyZeroesNonFinitePoseValues)
{
    struct Case
    {
        const char* name;
        Quaternionf rotation;
        Vector3f position;
        Vector3f scale;
        Quaternionf expectedRotation;
        Vector3f expectedPosition;
        Vector3f expectedScale;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        {"finite, normalized", {0, 0, 0, 2}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
        {"NaN position", {0, 0, 0, 1}, {NAN, 2, -inf}, {1, 1, 1}, {0, 0, 0, 1}, {0, 2, 0}, {1, 1, 1}},
        {"infinite scale", {0, 0, 0, 1}, {0, 0, 0}, {inf, 1, NAN}, {0, 0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
        {"NaN rotation", {NAN, NAN, NAN, NAN}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}},
        {"partly NaN rotation", {0, NAN, 0, 3}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}},
        {"infinite rotation", {inf, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform& t = MakeTransform("T");
        t.LocalRotationField() = c.rotation;
        t.LocalPositionField() = c.position;
        t.LocalScaleField() = c.scale;
        t.UpdateScaleKind();
        LogLineRecorder log;
        t.CheckConsistency();
        EXPECT_EQ(log.Entries().size(), 0u) << "repaired values are not reported";
        EXPECT_EQ(t.GetLocalRotation(), c.expectedRotation);
        EXPECT_EQ(t.GetLocalPosition(), c.expectedPosition);
        EXPECT_EQ(t.GetLocalScale(), c.expectedScale);
        EXPECT_EQ(t.GetLocalScaleKind(), ComputeScaleKind(c.expectedScale));
        const Matrix4x4f world = t.GetLocalToWorldMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(world[i]));
    }
}

TEST_F(TransformTest, CheckConsistencyRepairsChildLinks)
{
    Transform& father = MakeTransform("Father");
    Transform& kept = MakeTransform("Kept", &father);
    Transform& stranger = MakeTransform("Stranger", &kept);  // its father is Kept
    Transform& twice = MakeTransform("Twice", &father);
    dynamic_array<TaggedReference>& children = father.GetChildrenReferences();
    // Father lists: Kept, <missing id>, Stranger, Twice, Twice, Kept, Twice.
    children.Clear();
    children.PushBack(TaggedReference(&kept));
    children.PushBack(TaggedReference::FromInstanceId(-999998));
    children.PushBack(TaggedReference(&stranger));
    children.PushBack(TaggedReference(&twice));
    children.PushBack(TaggedReference(&twice));
    children.PushBack(TaggedReference(&kept));
    children.PushBack(TaggedReference(&twice));

    LogLineRecorder log;
    father.CheckConsistency();
    EXPECT_EQ(ChildNames(father), (Strings{"Kept", "Twice"}));
    EXPECT_EQ(log.Entries(), (std::vector<LogLineRecorder::Entry>{
                                 {kTransformChildLinkedMultipleTimes, 1385, kept.GetInstanceId()},
                                 {kTransformChildCannotBeLoaded, 1342, father.GetInstanceId()},
                                 {kTransformChildHasAnotherParent, 1366, stranger.GetInstanceId()},
                                 {kTransformChildLinkedMultipleTimes, 1385, twice.GetInstanceId()},
                             }));
    EXPECT_EQ(stranger.GetParent(), &kept);
    EXPECT_EQ(ChildNames(kept), Strings{"Stranger"});
}

namespace
{
/// The child-link repair of a wake, as a plain scan of each father's list
/// (every link resolved, erasures shifting the rest): the oracle of the
/// repair that indexes large families. Links are modelled as the objects
/// they resolve to (null for an id of nothing).
struct ChildLinkModel
{
    std::map<Transform*, std::vector<Object*>> lists;
    std::vector<std::pair<std::string, int>> log;

    void Wake(Transform& transform)
    {
        if (Transform* father = transform.GetParent())
        {
            std::vector<Object*>& siblings = lists[father];
            if (std::find(siblings.begin(), siblings.end(), &transform) == siblings.end())
                siblings.push_back(&transform);
        }
        Repair(transform);
    }
    void Repair(Transform& father)
    {
        std::vector<Object*>& links = lists[&father];
        for (size_t i = 0; i < links.size();)
        {
            Transform* child = ObjectCast<Transform>(links[i]);
            if (!child)
            {
                links.erase(links.begin() + std::ptrdiff_t(i));
                log.emplace_back(kTransformChildCannotBeLoaded, father.GetInstanceId());
                continue;
            }
            if (child->GetParent() != &father)
            {
                links.erase(links.begin() + std::ptrdiff_t(i));
                log.emplace_back(kTransformChildHasAnotherParent, child->GetInstanceId());
                continue;
            }
            bool repeated = false;
            for (size_t k = i + 1; k < links.size();)
                if (links[k] == child)
                {
                    links.erase(links.begin() + std::ptrdiff_t(k));
                    repeated = true;
                }
                else
                    ++k;
            if (repeated)
                log.emplace_back(kTransformChildLinkedMultipleTimes, child->GetInstanceId());
            ++i;
        }
    }
};

std::vector<Object*> LinkedObjects(Transform& father)
{
    std::vector<Object*> objects;
    for (TaggedReference& link : father.GetChildrenReferences())
        objects.push_back(link.Resolve());
    return objects;
}
}  // namespace

// Large families (well past the size from which a father's list is indexed,
// and more fathers than are indexed at once) with broken lists: children
// missing, listed twice or more, strangers, an id of nothing and an object
// that is no transform. The wake goes through children and fathers in a
// shuffled order, and now and then a father's list is rewritten in place (same
// storage, same length), as a script may reorder it between two loads. Each
// father's list and every error must come out as the plain scan's.
TEST_F(TransformTest, CheckConsistencyOfLargeBrokenFamiliesMatchesAPlainScan)
{
    std::mt19937 random(97);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        const int fatherCount = 3 + round;
        const int childrenEach = 10 + int(random() % 40);
        Transform& elsewhere = MakeTransform("Elsewhere");
        std::vector<Transform*> strangers;
        for (int i = 0; i < 4; ++i)
            strangers.push_back(&MakeTransform("Stranger", &elsewhere));
        GameObject* notATransform = MakeGameObject("NotATransform");

        std::vector<Transform*> fathers;
        std::vector<Transform*> all;
        ChildLinkModel model;
        for (int f = 0; f < fatherCount; ++f)
        {
            Transform& father = MakeTransform("Father");
            fathers.push_back(&father);
            all.push_back(&father);
            std::vector<Transform*> children;
            for (int c = 0; c < childrenEach; ++c)
            {
                children.push_back(&MakeTransform("Child", &father));
                all.push_back(children.back());
            }
            // The list as a broken file may hold it.
            dynamic_array<TaggedReference>& links = father.GetChildrenReferences();
            links.Clear();
            std::vector<Object*>& modelled = model.lists[&father];
            for (Transform* child : children)
            {
                const unsigned pick = random() % 16;
                if (pick < 3)
                    continue;  // not listed
                const int times = pick == 3 ? 3 : pick < 6 ? 2 : 1;
                for (int t = 0; t < times; ++t)
                {
                    links.PushBack(TaggedReference(child));
                    modelled.push_back(child);
                }
                if (pick == 7)
                {
                    links.PushBack(TaggedReference(strangers[random() % strangers.size()]));
                    modelled.push_back(links.back().Resolve());
                }
                else if (pick == 8)
                {
                    links.PushBack(TaggedReference::FromInstanceId(-999998));
                    modelled.push_back(nullptr);
                }
                else if (pick == 9)
                {
                    links.PushBack(TaggedReference(notATransform));
                    modelled.push_back(notATransform);
                }
            }
            // Repeats spread over the list, not only side by side.
            for (size_t i = links.size(); i > 1; --i)
            {
                const size_t j = random() % i;
                std::swap(links[i - 1], links[j]);
                std::swap(modelled[i - 1], modelled[j]);
            }
        }
        std::shuffle(all.begin(), all.end(), random);

        LogLineRecorder log;
        for (size_t step = 0; step < all.size(); ++step)
        {
            if (step % 7 == 6)
            {
                // Rewritten in place: the same storage and length, the links
                // reversed and the first one replaced by the last.
                Transform& father = *fathers[random() % fathers.size()];
                dynamic_array<TaggedReference>& links = father.GetChildrenReferences();
                std::vector<Object*>& modelled = model.lists[&father];
                if (!links.empty())
                {
                    std::reverse(links.begin(), links.end());
                    std::reverse(modelled.begin(), modelled.end());
                    links[0] = links.back();
                    modelled[0] = modelled.back();
                }
            }
            all[step]->CheckConsistency();
            model.Wake(*all[step]);
        }
        // A second wake, children before fathers, leaves every list whole
        // (and the hierarchy safe to destroy).
        std::stable_partition(all.begin(), all.end(), [](Transform* t) { return t->GetParent() != nullptr; });
        for (Transform* transform : all)
        {
            transform->CheckConsistency();
            model.Wake(*transform);
        }

        for (Transform* father : fathers)
            EXPECT_EQ(LinkedObjects(*father), model.lists[father]);
        std::vector<std::pair<std::string, int>> logged;
        for (const LogLineRecorder::Entry& entry : log.Entries())
            logged.emplace_back(entry.message, entry.context);
        EXPECT_EQ(logged, model.log);
    }
}

TEST_F(TransformTest, CheckConsistencyEntersATransformItsFatherLacks)
{
    Transform& father = MakeTransform("Father");
    Transform& first = MakeTransform("First", &father);
    Transform& lost = MakeTransform("Lost");
    lost.GetFatherReference().SetObject(&father);
    LogLineRecorder log;
    lost.CheckConsistency();
    EXPECT_EQ(ChildNames(father), (Strings{"First", "Lost"}));
    lost.CheckConsistency();
    first.CheckConsistency();
    EXPECT_EQ(ChildNames(father), (Strings{"First", "Lost"})) << "a listed transform is not added again";
    EXPECT_EQ(log.Entries().size(), 0u);
}
