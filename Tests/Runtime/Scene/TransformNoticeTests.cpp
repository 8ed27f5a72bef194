#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "Runtime/Math/Matrix3x3.h"
#include "Tests/Runtime/Scene/TransformTestSupport.h"

using Strings = std::vector<std::string>;

namespace
{
// A father with a listening child and an unlistened grandchild below it.
class TransformNoticeTest : public TransformTest
{
protected:
    void SetUp() override
    {
        TransformTest::SetUp();
        father = &MakeTransform("F");
        child = &MakeTransform("C", father);
        grandchild = &MakeTransform("G", child);
        Listen(*father);
        Listen(*child);
        Notices().clear();
    }
    Transform* father = nullptr;
    Transform* child = nullptr;
    Transform* grandchild = nullptr;

    /// Registers a listener class ("killer") whose first notice destroys
    /// victim's transform and game object; add it to a game object after.
    static void ListenAndKill(Transform& victim)
    {
        s_Victim = &victim;
        s_VictimObject = victim.GetGameObject();
        RegisterMessageHandler(TestMeshFilter::kClassId, kOnTransformChanged,
                               [](Object&, int, MessageData& data) {
                                   Notices().push_back("killer:" + std::to_string(data.GetInt()));
                                   if (!s_Victim)
                                       return;
                                   DestroySingleObject(std::exchange(s_Victim, nullptr));
                                   DestroySingleObject(std::exchange(s_VictimObject, nullptr));
                               },
                               0);
    }
    static inline Transform* s_Victim = nullptr;
    static inline Vorna::GameObject* s_VictimObject = nullptr;
};
}  // namespace

TEST_F(TransformNoticeTest, EverySetterSendsItsBitsAndChildrenGetPositionAdded)
{
    Matrix3x3f identity;
    identity.SetIdentity();
    struct Case
    {
        const char* name;
        std::function<void(Transform&)> change;
        int bits;  // 0: nothing is sent
    };
    const Case cases[] = {
        {"SetLocalPosition", [](Transform& t) { t.SetLocalPosition({1, 2, 3}); }, 1},
        {"SetLocalRotation", [](Transform& t) { t.SetLocalRotation(TestRotation(0.1f, 0, 0)); }, 2},
        {"SetLocalEulerAngles", [](Transform& t) { t.SetLocalEulerAngles({10, 0, 0}); }, 2},
        {"SetLocalScale", [](Transform& t) { t.SetLocalScale({2, 2, 2}); }, 11},
        {"SetPosition", [](Transform& t) { t.SetPosition({1, 0, 0}); }, 1},
        {"SetRotation", [](Transform& t) { t.SetRotation(TestRotation(0, 0.2f, 0)); }, 2},
        {"SetRotationNoNormalize", [](Transform& t) { t.SetRotationNoNormalize(TestRotation(0, 0.2f, 0)); }, 2},
        {"SetWorldRotationAndScale", [&](Transform& t) { t.SetWorldRotationAndScale(identity); }, 11},
        {"SetPositionAndRotation", [](Transform& t) { t.SetPositionAndRotation({1, 1, 1}, Quaternionf()); }, 3},
        {"SetPositionAndRotationSafe", [](Transform& t) { t.SetPositionAndRotationSafe({1, 1, 1}, Quaternionf()); }, 3},
        {"MoveLocalPointTo", [](Transform& t) { t.MoveLocalPointTo({1, 0, 0}, {5, 5, 5}); }, 1},
        {"RotateAroundLocal", [](Transform& t) { t.RotateAroundLocal({0, 1, 0}, 0.3f); }, 2},
        {"RotateAroundLocalSafe", [](Transform& t) { t.RotateAroundLocalSafe({0, 2, 0}, 0.3f); }, 2},
        {"RotateAroundLocalSafe, zero axis", [](Transform& t) { t.RotateAroundLocalSafe({0, 0, 0}, 0.3f); }, 0},
        {"RotateAround", [](Transform& t) { t.RotateAround({0, 1, 0}, 0.3f); }, 2},
        {"RotateAround, zero axis", [](Transform& t) { t.RotateAround({0, 0, 0}, 0.3f); }, 0},
        {"Reset", [](Transform& t) { t.Reset(); }, 43},
        {"SetPositionAndRotationWithoutNotification",
         [](Transform& t) { t.SetPositionAndRotationWithoutNotification({1, 2, 3}, TestRotation(1, 0, 0)); }, 0},
        {"SetPositionWithoutNotification", [](Transform& t) { t.SetPositionWithoutNotification({1, 2, 3}); }, 0},
        {"SetRotationWithoutNotification",
         [](Transform& t) { t.SetRotationWithoutNotification(TestRotation(1, 0, 0)); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Notices().clear();
        const Quaternionf rotationBefore = father->GetLocalRotation();
        (void)father->GetLocalToWorldMatrix();
        (void)grandchild->GetLocalToWorldMatrix();
        for (Transform* t : {father, child, grandchild})
            t->SetHasChanged(false);

        c.change(*father);

        if (c.bits == 0)
        {
            EXPECT_EQ(Notices(), Strings{});
            EXPECT_FALSE(father->GetHasChanged());
            EXPECT_TRUE(father->IsCacheValid());
            EXPECT_TRUE(grandchild->IsCacheValid());
            if (std::string(c.name).find("zero axis") != std::string::npos)
            {
                EXPECT_EQ(father->GetLocalRotation(), rotationBefore);
            }
            continue;
        }
        // The father's own game object hears first; the unlistened
        // grandchild hears nothing but is invalidated all the same.
        EXPECT_EQ(Notices(), (Strings{"F:" + std::to_string(c.bits), "C:" + std::to_string(c.bits | 1)}));
        for (Transform* t : {father, child, grandchild})
        {
            SCOPED_TRACE(t->GetName());
            EXPECT_TRUE(t->GetHasChanged());
            EXPECT_FALSE(t->IsCacheValid());
        }
    }
}

TEST_F(TransformNoticeTest, AnUnlistenedSubtreeIsStillInvalidated)
{
    Transform& lone = MakeTransform("Lone");
    Transform& below = MakeTransform("Below", &lone);
    (void)below.GetLocalToWorldMatrix();
    lone.SetHasChanged(false);
    below.SetHasChanged(false);
    Notices().clear();

    lone.SetLocalPosition({0, 5, 0});
    EXPECT_EQ(Notices(), Strings{});
    EXPECT_TRUE(lone.GetHasChanged());
    EXPECT_TRUE(below.GetHasChanged());
    EXPECT_FALSE(below.IsCacheValid());
    EXPECT_EQ(below.GetLocalToWorldMatrix().GetPosition(), Vector3f(0, 5, 0));
}

TEST_F(TransformNoticeTest, MarkChangedRecursiveSendsNothing)
{
    (void)grandchild->GetLocalToWorldMatrix();
    for (Transform* t : {father, child, grandchild})
        t->SetHasChanged(false);
    father->MarkChangedRecursive();
    EXPECT_EQ(Notices(), Strings{});
    for (Transform* t : {father, child, grandchild})
    {
        EXPECT_TRUE(t->GetHasChanged());
        EXPECT_FALSE(t->IsCacheValid());
    }
}

TEST_F(TransformNoticeTest, SetParentKeepingTheWorldPoseSendsRotationPositionScaleThenFather)
{
    Transform& other = MakeTransform("Other");
    other.SetLocalPosition({3, 0, 0});
    Notices().clear();
    ASSERT_TRUE(child->SetParent(&other, Transform::kWorldPositionStays));
    // The grandchild does not listen: only the moved transform's game object
    // reports, then its listening children (none here but the moved one).
    EXPECT_EQ(Notices(), (Strings{"C:2", "C:1", "C:11", "C:32"}));

    // A listening child of the moved transform hears each notice with 1 added.
    Listen(*grandchild);
    Notices().clear();
    ASSERT_TRUE(child->SetParent(father, Transform::kWorldPositionStays));
    EXPECT_EQ(Notices(), (Strings{"C:2", "G:3", "C:1", "G:1", "C:11", "G:11", "C:32", "G:33"}));
}

TEST_F(TransformNoticeTest, SetParentWithoutKeepingThePoseSendsEverything)
{
    Transform& other = MakeTransform("Other");
    Notices().clear();
    ASSERT_TRUE(child->SetParent(&other, 0));
    EXPECT_EQ(Notices(), (Strings{"C:43"}));
}

TEST_F(TransformNoticeTest, SetParentWithNotificationsOffSendsNothingButInvalidates)
{
    Transform& other = MakeTransform("Other");
    other.SetLocalPosition({0, 0, 9});
    (void)grandchild->GetLocalToWorldMatrix();
    for (Transform* t : {child, grandchild})
        t->SetHasChanged(false);
    Notices().clear();

    ASSERT_TRUE(child->SetParent(&other, Transform::kDisableNotifications | Transform::kWorldPositionStays));
    EXPECT_EQ(Notices(), Strings{});
    for (Transform* t : {child, grandchild})
    {
        SCOPED_TRACE(t->GetName());
        EXPECT_TRUE(t->GetHasChanged());
        EXPECT_FALSE(t->IsCacheValid());
    }
    // Without the notices the local pose stays and the new father's move shows.
    EXPECT_EQ(grandchild->GetLocalToWorldMatrix().GetPosition(), Vector3f(0, 0, 9));
}

TEST_F(TransformNoticeTest, ListenersFollowTheComponentList)
{
    Transform& quiet = MakeTransform("Q");
    EXPECT_FALSE(quiet.HasTransformChangedListeners());
    EXPECT_EQ(quiet.GetSupportedMessages(), 0u);
    Listen(quiet);
    EXPECT_EQ(quiet.GetSupportedMessages(), uint32_t(kSupportsTransformChanged));

    // Removing the listener ends the notices.
    Vorna::GameObject& gameObject = *quiet.GetGameObject();
    DestroySingleObject(gameObject.GetComponentAt(1));
    EXPECT_FALSE(quiet.HasTransformChangedListeners());
    Notices().clear();
    quiet.SetLocalPosition({1, 0, 0});
    EXPECT_EQ(Notices(), Strings{});
}

TEST_F(TransformNoticeTest, FinishLoadNoticesUnlessLoaded)
{
    struct Case
    {
        int mode;
        Strings notices;
    };
    const Case cases[] = {
        {kFinishLoadCreatedFromCode, {"F:11", "C:11"}},
        {kFinishLoadLoaded, {}},
        {kFinishLoadIntegrated, {}},
        {kFinishLoadMadeAtRunTime, {"F:11", "C:11"}},
        {kFinishLoadActivation, {"F:11", "C:11"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        (void)grandchild->GetLocalToWorldMatrix();
        for (Transform* t : {father, child, grandchild})
            t->SetHasChanged(false);
        // A scale kind the read would have computed; FinishLoad recomputes it
        // only outside loading.
        father->LocalScaleField() = Vector3f(2, 2, 2);
        Notices().clear();
        father->FinishLoad(c.mode);
        EXPECT_EQ(Notices(), c.notices);
        EXPECT_EQ(father->GetLocalScaleKind(), (c.mode & 1) ? 0 : 1);
        for (Transform* t : {father, child, grandchild})
        {
            EXPECT_TRUE(t->GetHasChanged());
            EXPECT_FALSE(t->IsCacheValid());
        }
        father->LocalScaleField() = Vector3f(1, 1, 1);
        father->UpdateScaleKind();
    }
}

TEST_F(TransformNoticeTest, AListenerMayDestroyTheSubtreeItHears)
{
    // The father's listener destroys the child's game object and transform
    // on the first notice; the send must not walk into them. (Rebuilding the
    // dispatch table leaves this listener as the only one.)
    ListenAndKill(*child);
    BuildMessageDispatchTable();
    AddRecording<TestMeshFilter>(*father->GetGameObject(), "killer");
    Notices().clear();

    father->SetLocalPosition({1, 0, 0});
    EXPECT_EQ(father->GetChildCount(), 0);
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    EXPECT_EQ(Notices(), Strings{"killer:1"});
}

TEST_F(TransformNoticeTest, AListenerMayDestroyAnAncestorOfWhatItHears)
{
    // The grandchild's listener destroys the child (its father) while the
    // walk started at the root is still below the child. The walk must not
    // go on through the child's freed list of children; the grandchild's
    // sibling, which comes after it, is left unheard as it now has no tie
    // to the root.
    Transform& sibling = MakeTransform("S", child);
    Listen(sibling);
    ListenAndKill(*child);
    RegisterMessageHandler(TransformListener::kClassId, kOnTransformChanged,
                           [](Object&, int, MessageData& data) {
                               Notices().push_back("heard:" + std::to_string(data.GetInt()));
                           },
                           0);
    BuildMessageDispatchTable();
    AddRecording<TestMeshFilter>(*grandchild->GetGameObject(), "killer");
    Notices().clear();

    father->SetLocalPosition({1, 0, 0});
    EXPECT_EQ(father->GetChildCount(), 0);
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    EXPECT_EQ(sibling.GetParent(), nullptr);
    // Father, child, then the grandchild whose listener ends the walk.
    EXPECT_EQ(Notices(), (Strings{"heard:1", "heard:1", "killer:1"}));
}

TEST_F(TransformNoticeTest, ARootWalkedBeforeMayBeDestroyedByAListenerBelow)
{
    // A root walked several times already (a listened one keeps where its
    // walks went) is destroyed by a listener two levels down during a walk:
    // the walk ends there, nothing of the gone root is touched after (the
    // sanitizers watch it), and the orphaned subtree still hears its own
    // notices, whether or not the root itself listens.
    for (bool rootListens : {false, true})
    {
        SCOPED_TRACE(rootListens);
        Transform& root = MakeTransform("R");
        Transform& a = MakeTransform("A", &root);
        Transform& b = MakeTransform("B", &a);
        if (rootListens)
            Listen(root);
        Listen(a);
        ListenAndKill(root);
        s_Victim = nullptr;
        s_VictimObject = nullptr;
        RegisterMessageHandler(TransformListener::kClassId, kOnTransformChanged,
                               [](Object& receiver, int, MessageData& data) {
                                   Notices().push_back(static_cast<TransformListener&>(receiver).label + ":" +
                                                       std::to_string(data.GetInt()));
                               },
                               0);
        BuildMessageDispatchTable();
        AddRecording<TestMeshFilter>(*b.GetGameObject(), "killer");
        const Strings heard = rootListens ? Strings{"R:1", "A:1", "killer:1"} : Strings{"A:1", "killer:1"};
        for (int i = 0; i < 4; ++i)
        {
            Notices().clear();
            root.SetLocalPosition({float(i), 0, 0});
            EXPECT_EQ(Notices(), heard) << "walk " << i;
        }

        s_Victim = &root;
        s_VictimObject = root.GetGameObject();
        Notices().clear();
        root.SetLocalPosition({5, 0, 0});
        EXPECT_EQ(Notices(), heard);
        EXPECT_EQ(a.GetParent(), nullptr);
        Notices().clear();
        a.SetLocalPosition({0, 1, 0});
        EXPECT_EQ(Notices(), (Strings{"A:1", "killer:1"}));
        EXPECT_TRUE(b.GetHasChanged());
        EXPECT_FALSE(b.IsCacheValid());
    }
}

TEST_F(TransformNoticeTest, ABranchedTreeHearsDepthFirstInChildOrder)
{
    // R has three children, the first with two of its own: both lists grow
    // past a single child while the tree is built.
    Transform& root = MakeTransform("R");
    Transform& a = MakeTransform("A", &root);
    Transform& a1 = MakeTransform("A1", &a);
    Transform& a2 = MakeTransform("A2", &a);
    Transform& b = MakeTransform("B", &root);
    Transform& b1 = MakeTransform("B1", &b);
    Transform& c = MakeTransform("C", &root);
    const std::vector<Transform*> all = {&root, &a, &a1, &a2, &b, &b1, &c};
    for (Transform* t : all)
        Listen(*t);
    for (Transform* t : all)
    {
        (void)t->GetLocalToWorldMatrix();
        t->SetHasChanged(false);
    }
    Notices().clear();

    root.SetLocalRotation(TestRotation(0, 0.5f, 0));
    EXPECT_EQ(Notices(), (Strings{"R:2", "A:3", "A1:3", "A2:3", "B:3", "B1:3", "C:3"}));
    for (Transform* t : all)
    {
        SCOPED_TRACE(t->GetName());
        EXPECT_TRUE(t->GetHasChanged());
        EXPECT_FALSE(t->IsCacheValid());
        EXPECT_TRUE(MatrixNear(t->GetLocalToWorldMatrix(), GlmWorldMatrix(*t), 1e-5f));
    }
    EXPECT_EQ(root.GetChild(0), &a);
    EXPECT_EQ(root.GetChild(1), &b);
    EXPECT_EQ(root.GetChild(2), &c);
    EXPECT_EQ(a.GetChild(1), &a2);
}

TEST_F(TransformNoticeTest, RepeatedNoticesFollowTheTreeAsItIsNow)
{
    // Notices from the same root, with the tree changed in between: a leaf
    // destroyed with its game object, a subtree moved away, a child added,
    // a listener removed. Each notice reaches the tree as it is then, in
    // depth-first order, and nothing of what an earlier walk met is read.
    Transform& root = MakeTransform("R");
    Transform& a = MakeTransform("A", &root);
    Transform& a1 = MakeTransform("A1", &a);
    Transform& b = MakeTransform("B", &root);
    Transform& b1 = MakeTransform("B1", &b);
    for (Transform* t : {&root, &a, &a1, &b, &b1})
        Listen(*t);
    Notices().clear();
    for (int i = 0; i < 3; ++i)
        root.SetLocalPosition({float(i), 0, 0});
    EXPECT_EQ(Notices().size(), 15u);

    Vorna::GameObject* a1Object = a1.GetGameObject();
    DestroySingleObject(&a1);
    DestroySingleObject(a1Object);
    b.SetParent(nullptr, Transform::kDisableNotifications);
    Transform& c = MakeTransform("C", &root);
    Listen(c);
    Notices().clear();
    root.SetLocalRotation(TestRotation(0, 0.5f, 0));
    EXPECT_EQ(Notices(), (Strings{"R:2", "A:3", "C:3"}));

    Vorna::GameObject& aObject = *a.GetGameObject();
    DestroySingleObject(aObject.GetComponentAt(aObject.GetComponentCount() - 1));
    Notices().clear();
    root.SetLocalPosition({0, 0, 1});
    b.SetLocalPosition({0, 1, 0});
    EXPECT_EQ(Notices(), (Strings{"R:1", "C:1", "B:1", "B1:1"}));
}

TEST_F(TransformNoticeTest, AVeryDeepChainIsInvalidatedAndHeardTopDown)
{
    // Deeper than any fixed walk stack: every level must still be reached,
    // in order, listened or not.
    constexpr int kDepth = 300;
    std::vector<Transform*> chain = {&MakeTransform("L0")};
    for (int i = 1; i < kDepth; ++i)
        chain.push_back(&MakeTransform(("L" + std::to_string(i)).c_str(), chain.back()));
    Strings expected = {"L0:1"};
    Listen(*chain[0]);
    for (int i = 7; i < kDepth; i += 7)
    {
        Listen(*chain[size_t(i)]);
        expected.push_back("L" + std::to_string(i) + ":1");
    }
    for (Transform* t : chain)
    {
        (void)t->GetLocalToWorldMatrix();
        t->SetHasChanged(false);
    }
    Notices().clear();

    chain[0]->SetLocalPosition({0, 1, 0});
    EXPECT_EQ(Notices(), expected);
    for (int i = 0; i < kDepth; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(chain[size_t(i)]->GetHasChanged());
        EXPECT_FALSE(chain[size_t(i)]->IsCacheValid());
    }
}

TEST_F(TransformNoticeTest, AChildAddedByAListenerDuringTheWalkIsReachedToo)
{
    // The child's listener moves a new transform under the father while the
    // notice is below the father: the father's list is read afresh after
    // each child, so the newcomer hears the same notice.
    static Transform* s_Newcomer;
    static Transform* s_Father;
    Transform& newcomer = MakeTransform("N");
    (void)newcomer.GetLocalToWorldMatrix();
    newcomer.SetHasChanged(false);
    s_Newcomer = &newcomer;
    s_Father = father;
    RegisterMessageHandler(TestMeshFilter::kClassId, kOnTransformChanged,
                           [](Object&, int, MessageData& data) {
                               Notices().push_back("adder:" + std::to_string(data.GetInt()));
                               if (Transform* moved = std::exchange(s_Newcomer, nullptr))
                                   moved->SetParent(s_Father, Transform::kDisableNotifications);
                           },
                           0);
    BuildMessageDispatchTable();
    AddRecording<TestMeshFilter>(*grandchild->GetGameObject(), "adder");
    Notices().clear();

    father->SetLocalPosition({1, 0, 0});
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().front(), "adder:1");
    ASSERT_EQ(father->GetChildCount(), 2);
    EXPECT_EQ(father->GetChild(1), &newcomer);
    EXPECT_TRUE(newcomer.GetHasChanged());
    EXPECT_FALSE(newcomer.IsCacheValid());
}

namespace
{
struct PoseBits
{
    uint32_t x, y, z;
    bool operator==(const PoseBits&) const = default;
};
PoseBits Bits(const Vector3f& v)
{
    return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z)};
}

/// A turned, scaled chain of four, its links resolved; pose as the twin's.
std::vector<Transform*> MakePosedChain(const char* prefix, Transform& (*make)(const char*, Transform*))
{
    std::vector<Transform*> chain;
    for (int i = 0; i < 4; ++i)
    {
        Transform& t = make((std::string(prefix) + std::to_string(i)).c_str(), chain.empty() ? nullptr : chain.back());
        t.SetLocalPosition({float(i) + 0.25f, -1.5f, 2.0f * float(i)});
        t.SetLocalRotation(TestRotation(0.3f * float(i + 1), 0.7f, -0.2f * float(i)));
        t.SetLocalScale(i == 1 ? Vector3f(2.0f, 0.5f, 3.0f) : Vector3f(1.0f, 1.0f, 1.0f));
        chain.push_back(&t);
    }
    for (Transform* t : chain)
        (void)t->GetParent();
    return chain;
}
}  // namespace

TEST_F(TransformNoticeTest, AForestMovedAgainAndAgainHearsWhatAFreshTwinHears)
{
    // A seeded forest, some of it listened, takes moves, turns, scales (to
    // zero, mirrored, non-uniform), world-pose writes and re-parenting, and
    // now and then loses a leaf. Its transforms have been walked many times,
    // so its notices follow what earlier walks kept; before each operation
    // a twin of the forest as it is then is built and never walked. The
    // same operation on both must send the same notices in the same order
    // and leave the same flags, poses and world matrices, bit for bit.
    std::mt19937 random(20261218);
    auto pick = [&](int count) { return int(random() % unsigned(count)); };
    auto value = [&] { return float(pick(2001) - 1000) / 250.0f; };
    std::vector<Transform*> lived;
    for (int i = 0; i < 28; ++i)
    {
        Transform* father = i == 0 || pick(4) == 0 ? nullptr : lived[size_t(pick(i))];
        Transform& t = MakeTransform(("T" + std::to_string(i)).c_str(), father);
        if (pick(3) != 0)
            Listen(t);
        lived.push_back(&t);
    }
    auto indexOf = [](const std::vector<Transform*>& nodes, const Transform* t) {
        return t ? int(std::find(nodes.begin(), nodes.end(), t) - nodes.begin()) : -1;
    };
    auto prepare = [](const std::vector<Transform*>& nodes) {
        for (Transform* t : nodes)
        {
            (void)t->GetLocalToWorldMatrix();
            t->SetHasChanged(false);
        }
    };
    const Vector3f scales[] = {{0, 0, 0}, {2, 0.5f, 3}, {-1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {1.5f, 1.5f, 1.5f}};

    for (int step = 0; step < 160; ++step)
    {
        SCOPED_TRACE(step);
        if (step % 12 == 11)
        {
            // A leaf goes with its game object; the walks that met it are
            // left with hints to a freed transform.
            std::vector<Transform*> leaves;
            for (Transform* t : lived)
                if (t->GetChildCount() == 0)
                    leaves.push_back(t);
            Transform* leaf = leaves[size_t(pick(int(leaves.size())))];
            lived.erase(std::find(lived.begin(), lived.end(), leaf));
            Vorna::GameObject* leafObject = leaf->GetGameObject();
            DestroySingleObject(leaf);
            DestroySingleObject(leafObject);
        }

        // The twin, fathers first and children in their order, with the
        // poses copied field by field so that nothing is sent or walked.
        std::vector<Transform*> twin(lived.size(), nullptr);
        std::function<void(Transform&)> copy = [&](Transform& original) {
            const int i = indexOf(lived, &original);
            Transform* father = original.GetParent() ? twin[size_t(indexOf(lived, original.GetParent()))] : nullptr;
            Transform& t = MakeTransform(original.GetGameObject()->GetName(), father);
            if (original.HasTransformChangedListeners())
                Listen(t);
            t.LocalPositionField() = original.GetLocalPosition();
            t.LocalRotationField() = original.GetLocalRotation();
            t.LocalScaleField() = original.GetLocalScale();
            t.UpdateScaleKind();
            twin[size_t(i)] = &t;
            for (int c = 0; c < original.GetChildCount(); ++c)
                copy(*original.GetChild(c));
        };
        for (Transform* t : lived)
            if (t->GetParent() == nullptr)
                copy(*t);
        prepare(lived);
        prepare(twin);

        const int target = pick(int(lived.size()));
        const int operation = pick(6);
        const Vector3f v(value(), value(), value());
        const Quaternionf q = TestRotation(value(), value(), value());
        const Vector3f scale = scales[pick(6)];
        int newFather = -1;
        if (operation == 5)
        {
            const int candidate = pick(int(lived.size()) + 1) - 1;
            if (candidate >= 0 && !lived[size_t(candidate)]->IsChildOf(*lived[size_t(target)]))
                newFather = candidate;
        }
        const int options = pick(2) == 0 ? Transform::kWorldPositionStays : 0;
        auto apply = [&](const std::vector<Transform*>& nodes) {
            Transform& t = *nodes[size_t(target)];
            switch (operation)
            {
            case 0: t.SetLocalPosition(v); break;
            case 1: t.SetLocalRotation(q); break;
            case 2: t.SetLocalScale(scale); break;
            case 3: t.SetPosition(v); break;
            case 4: t.SetRotation(q); break;
            default: t.SetParent(newFather >= 0 ? nodes[size_t(newFather)] : nullptr, options); break;
            }
            return std::exchange(Notices(), {});
        };
        Notices().clear();
        const Strings livedHeard = apply(lived);
        const Strings twinHeard = apply(twin);
        EXPECT_EQ(livedHeard, twinHeard) << "operation " << operation << " on T" << target;
        for (size_t i = 0; i < lived.size(); ++i)
        {
            SCOPED_TRACE(lived[i]->GetGameObject()->GetName());
            const Transform& a = *lived[i];
            const Transform& b = *twin[i];
            EXPECT_EQ(a.GetHasChanged(), b.GetHasChanged());
            EXPECT_EQ(a.IsCacheValid(), b.IsCacheValid());
            EXPECT_EQ(indexOf(lived, a.GetParent()), indexOf(twin, b.GetParent()));
            EXPECT_EQ(Bits(a.GetLocalPosition()), Bits(b.GetLocalPosition()));
            EXPECT_EQ(Bits(a.GetLocalScale()), Bits(b.GetLocalScale()));
            const Matrix4x4f am = lived[i]->GetLocalToWorldMatrix();
            const Matrix4x4f bm = twin[i]->GetLocalToWorldMatrix();
            EXPECT_EQ(std::memcmp(&am, &bm, sizeof am), 0);
        }
        for (size_t i = twin.size(); i-- > 0;)
        {
            Vorna::GameObject* object = twin[i]->GetGameObject();
            DestroySingleObject(twin[i]);
            DestroySingleObject(object);
        }
    }
}

TEST_F(TransformNoticeTest, RootsMovedInTurnRoundAfterRoundHearWhatAFreshTwinHears)
{
    // A game's update moves the same roots in the same order frame after
    // frame: each walk then keeps where the walk after it started and asks
    // for it early. Seeded roots with subtrees of 1 to 40 transforms (past
    // what one walk keeps), most of them listened, move in turn round after
    // round; now and then the order changes, a subtree grows, or a root is
    // destroyed with its subtree right after it moved (it was the last one
    // walked, and the root before it keeps its start). Before each round a
    // twin of the forest as it is then is built and never walked twice; the
    // same round on both sends the same notices in the same order and
    // leaves the same flags and world matrices, bit for bit.
    std::mt19937 random(20261219);
    auto pick = [&](int count) { return int(random() % unsigned(count)); };
    auto value = [&] { return float(pick(2001) - 1000) / 250.0f; };
    std::vector<Transform*> lived;
    std::vector<Transform*> roots;
    int made = 0;
    auto make = [&](Transform* father) {
        Transform& t = MakeTransform(("T" + std::to_string(made++)).c_str(), father);
        if (father == nullptr || pick(4) != 0)
            Listen(t);
        t.SetLocalRotation(TestRotation(value(), value(), value()));
        lived.push_back(&t);
        return &t;
    };
    for (int r = 0; r < 9; ++r)
    {
        std::vector<Transform*> subtree{make(nullptr)};
        roots.push_back(subtree.back());
        const int size = 1 + pick(40);
        for (int i = 1; i < size; ++i)
            subtree.push_back(make(subtree[size_t(pick(int(subtree.size())))]));
    }
    auto indexOf = [](const std::vector<Transform*>& nodes, const Transform* t) {
        return t ? int(std::find(nodes.begin(), nodes.end(), t) - nodes.begin()) : -1;
    };
    // The subtree, fathers first and children in their order.
    std::function<void(Transform&, std::vector<Transform*>&)> gather = [&](Transform& t, std::vector<Transform*>& out) {
        out.push_back(&t);
        for (int c = 0; c < t.GetChildCount(); ++c)
            gather(*t.GetChild(c), out);
    };
    auto destroySubtree = [&](Transform& root) {
        std::vector<Transform*> subtree;
        gather(root, subtree);
        for (size_t i = subtree.size(); i-- > 0;)
        {
            Vorna::GameObject* object = subtree[i]->GetGameObject();
            DestroySingleObject(subtree[i]);
            DestroySingleObject(object);
        }
        return subtree;
    };

    for (int round = 0; round < 48 && roots.size() > 1; ++round)
    {
        SCOPED_TRACE(round);
        if (round % 6 == 5)
            std::shuffle(roots.begin(), roots.end(), random);
        if (round % 4 == 2)
            make(lived[size_t(pick(int(lived.size())))]);
        const int destroyedAt = round % 7 == 3 ? pick(int(roots.size())) : -1;

        std::vector<Transform*> twin(lived.size(), nullptr);
        std::function<void(Transform&)> copy = [&](Transform& original) {
            Transform* father = original.GetParent() ? twin[size_t(indexOf(lived, original.GetParent()))] : nullptr;
            Transform& t = MakeTransform(original.GetGameObject()->GetName(), father);
            if (original.HasTransformChangedListeners())
                Listen(t);
            t.LocalPositionField() = original.GetLocalPosition();
            t.LocalRotationField() = original.GetLocalRotation();
            t.LocalScaleField() = original.GetLocalScale();
            t.UpdateScaleKind();
            twin[size_t(indexOf(lived, &original))] = &t;
            for (int c = 0; c < original.GetChildCount(); ++c)
                copy(*original.GetChild(c));
        };
        for (Transform* root : roots)
            copy(*root);
        for (std::vector<Transform*>* nodes : {&lived, &twin})
            for (Transform* t : *nodes)
            {
                (void)t->GetLocalToWorldMatrix();
                t->SetHasChanged(false);
            }

        std::vector<Vector3f> moves;
        for (size_t r = 0; r < roots.size(); ++r)
            moves.emplace_back(value(), value(), value());
        std::vector<int> order;
        for (Transform* root : roots)
            order.push_back(indexOf(lived, root));
        // Moves the roots in turn; the one at destroyedAt goes right after
        // its move. Returns the notices and the transforms that went.
        auto play = [&](std::vector<Transform*>& nodes, std::vector<int>& gone) {
            Notices().clear();
            for (size_t r = 0; r < order.size(); ++r)
            {
                Transform& root = *nodes[size_t(order[r])];
                root.SetLocalPosition(moves[r]);
                if (int(r) == destroyedAt)
                    for (Transform* t : destroySubtree(root))
                        gone.push_back(indexOf(nodes, t));
            }
            return std::exchange(Notices(), {});
        };
        std::vector<int> livedGone;
        std::vector<int> twinGone;
        const Strings livedHeard = play(lived, livedGone);
        const Strings twinHeard = play(twin, twinGone);
        EXPECT_EQ(livedHeard, twinHeard);
        ASSERT_EQ(livedGone, twinGone);
        for (size_t i = 0; i < lived.size(); ++i)
        {
            if (std::find(livedGone.begin(), livedGone.end(), int(i)) != livedGone.end())
                continue;
            SCOPED_TRACE(lived[i]->GetGameObject()->GetName());
            EXPECT_EQ(lived[i]->GetHasChanged(), twin[i]->GetHasChanged());
            EXPECT_EQ(lived[i]->IsCacheValid(), twin[i]->IsCacheValid());
            const Matrix4x4f a = lived[i]->GetLocalToWorldMatrix();
            const Matrix4x4f b = twin[i]->GetLocalToWorldMatrix();
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }

        // The twin goes; so do the destroyed transforms from the lists.
        for (size_t i = twin.size(); i-- > 0;)
            if (std::find(twinGone.begin(), twinGone.end(), int(i)) == twinGone.end())
            {
                Vorna::GameObject* object = twin[i]->GetGameObject();
                DestroySingleObject(twin[i]);
                DestroySingleObject(object);
            }
        if (destroyedAt >= 0)
        {
            std::sort(livedGone.begin(), livedGone.end());
            for (size_t g = livedGone.size(); g-- > 0;)
                lived.erase(lived.begin() + livedGone[g]);
            roots.erase(roots.begin() + destroyedAt);
        }
    }
}

// The scripts' quick position write does the full SetPosition's work to the
// bit, or declines having changed nothing the full call would not: a
// listener anywhere below, or a link that would need a look-up.
TEST_F(TransformNoticeTest, TheQuietPositionSetMatchesTheFullOneOrDeclinesUntouched)
{
    const std::vector<Transform*> quick = MakePosedChain("Q", &MakeTransform);
    const std::vector<Transform*> full = MakePosedChain("R", &MakeTransform);
    const Vector3f target(3.125f, -7.5f, 0.3f);
    for (size_t level = 0; level < quick.size(); ++level)
    {
        SCOPED_TRACE(level);
        for (Transform* t : quick)
        {
            (void)t->GetLocalToWorldMatrix();
            t->SetHasChanged(false);
        }
        ASSERT_TRUE(quick[level]->HasResolvedFathers());
        ASSERT_TRUE(quick[level]->SetPositionIfQuiet(target));
        full[level]->SetPosition(target);
        EXPECT_EQ(Bits(quick[level]->GetLocalPosition()), Bits(full[level]->GetLocalPosition()));
        for (size_t i = 0; i < quick.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(quick[i]->GetHasChanged(), i >= level);
            EXPECT_EQ(quick[i]->IsCacheValid(), i < level);
        }
    }
    EXPECT_EQ(Notices(), Strings{});

    // The fixture: F and C listen, G below them does not.
    struct Case
    {
        const char* name;
        std::function<Transform&()> prepare;  // the transform to move
        bool quiet;
    };
    Transform* lone = &MakeTransform("Lone");
    Transform* leaf = &MakeTransform("Leaf", lone);
    (void)leaf->GetParent();
    const Case cases[] = {
        {"unlistened leaf under listeners", [&]() -> Transform& { return *grandchild; }, true},
        {"listened itself", [&]() -> Transform& { return *father; }, false},
        {"a listener below", [&]() -> Transform& { Listen(*leaf); return *lone; }, false},
        {"father link not resolved",
         [&]() -> Transform& {
             grandchild->GetFatherReference().SetInstanceId(child->GetInstanceId());
             return *grandchild;
         },
         false},
        {"child link not resolved",
         [&]() -> Transform& {
             Transform& top = MakeTransform("Top");
             Transform& below = MakeTransform("Below", &top);
             top.GetChildrenReferences()[0].SetInstanceId(below.GetInstanceId());
             return top;
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Transform& moved = c.prepare();
        Notices().clear();
        const Vector3f before = moved.GetLocalPosition();
        EXPECT_EQ(moved.SetPositionIfQuiet(target), c.quiet);
        EXPECT_EQ(Notices(), Strings{});
        if (!c.quiet)
        {
            EXPECT_EQ(Bits(moved.GetLocalPosition()), Bits(before));
        }
    }
    // What a look-up resolves, the quick path then follows.
    EXPECT_FALSE(grandchild->HasResolvedFathers());
    (void)grandchild->GetParent();
    EXPECT_TRUE(grandchild->HasResolvedFathers());
}

TEST_F(TransformNoticeTest, AGameObjectWithOneReceiverHearsWhatItsListAndTheTableSayNow)
{
    // From its second notice on, a game object whose one receiver has a
    // native handler is called without a walk: a receiver added or removed,
    // or the class switched off and on, must reach the next notice as the
    // walk would have it.
    Transform& quiet = MakeTransform("Q");
    Listen(quiet);
    Vorna::GameObject& gameObject = *quiet.GetGameObject();
    Notices().clear();
    quiet.SetLocalPosition({1, 0, 0});
    quiet.SetLocalPosition({2, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"Q:1", "Q:1"}));

    TransformListener* second = AddRecording<TransformListener>(gameObject, "Q2");
    Notices().clear();
    quiet.SetLocalPosition({3, 0, 0});
    quiet.SetLocalPosition({4, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"Q:1", "Q2:1", "Q:1", "Q2:1"}));

    DestroySingleObject(second);
    Notices().clear();
    quiet.SetLocalPosition({5, 0, 0});
    quiet.SetLocalPosition({6, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"Q:1", "Q:1"}));

    SetClassReceivesMessage(TransformListener::kClassId, kOnTransformChanged.messageId, false);
    Notices().clear();
    quiet.SetLocalPosition({7, 0, 0});
    EXPECT_EQ(Notices(), Strings{});
    SetClassReceivesMessage(TransformListener::kClassId, kOnTransformChanged.messageId, true);
    quiet.SetLocalPosition({8, 0, 0});
    quiet.SetLocalPosition({9, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"Q:1", "Q:1"}));

    // The one receiver taken off and put back behind a newcomer: the
    // newcomer is first now.
    Vorna::Component& first = *gameObject.GetComponentAt(1);
    AddRecording<TransformListener>(gameObject, "R");
    gameObject.DetachComponentAt(1);
    gameObject.AttachComponent(first);
    Notices().clear();
    quiet.SetLocalPosition({10, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"R:1", "Q:1"}));
}

TEST_F(TransformNoticeTest, AReceiverCalledAloneMayAddAReceiverOrDestroyWhatItHears)
{
    // The adder's second notice adds a receiver to its game object, which
    // hears that same notice, as the walk restarted over the changed list
    // would have it. The destroyer's second notice destroys the transform it
    // hears: nothing more is sent, and nothing destroyed is read.
    static int s_AdderCalls;
    static int s_DestroyerCalls;
    s_AdderCalls = 0;
    s_DestroyerCalls = 0;
    RegisterMessageHandler(TestMeshFilter::kClassId, kOnTransformChanged,
                           [](Object& receiver, int, MessageData& data) {
                               Notices().push_back("adder:" + std::to_string(data.GetInt()));
                               if (++s_AdderCalls == 2)
                                   AddRecording<TestBoxCollider>(
                                       *static_cast<TestMeshFilter&>(receiver).GetGameObject(), "late");
                           },
                           0);
    RegisterMessageHandler(TestBoxCollider::kClassId, kOnTransformChanged,
                           [](Object& receiver, int, MessageData& data) {
                               Notices().push_back(static_cast<TestBoxCollider&>(receiver).label + ":" +
                                                   std::to_string(data.GetInt()));
                           },
                           0);
    RegisterMessageHandler(TestAnimator::kClassId, kOnTransformChanged,
                           [](Object& receiver, int, MessageData& data) {
                               Notices().push_back("destroyer:" + std::to_string(data.GetInt()));
                               if (++s_DestroyerCalls == 2)
                                   DestroySingleObject(static_cast<TestAnimator&>(receiver).GetGameObject()->GetTransform());
                           },
                           0);
    BuildMessageDispatchTable();

    Transform& adding = MakeTransform("A");
    AddRecording<TestMeshFilter>(*adding.GetGameObject(), "adder");
    ASSERT_TRUE(adding.HasTransformChangedListeners());
    Notices().clear();
    adding.SetLocalPosition({1, 0, 0});
    adding.SetLocalPosition({2, 0, 0});
    adding.SetLocalPosition({3, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"adder:1", "adder:1", "late:1", "adder:1", "late:1"}));

    Transform& destroyed = MakeTransform("D");
    const int32_t destroyedId = destroyed.GetInstanceId();
    Vorna::GameObject& destroyedObject = *destroyed.GetGameObject();
    AddRecording<TestAnimator>(destroyedObject, "destroyer");
    Notices().clear();
    destroyed.SetLocalPosition({1, 0, 0});
    destroyed.SetLocalPosition({2, 0, 0});
    EXPECT_EQ(Notices(), (Strings{"destroyer:1", "destroyer:1"}));
    EXPECT_EQ(FindLoadedObject(destroyedId), nullptr);
    EXPECT_EQ(destroyedObject.GetTransform(), nullptr);
}
