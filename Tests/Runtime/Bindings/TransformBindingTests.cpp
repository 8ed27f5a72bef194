// The transform bindings, called from C# through the engine assembly's
// public Transform API; poses checked against GLM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// This is an absolute bound per component, wide enough for float rounding in the engine and in GLM
// to differ.
constexpr float kTolerance = 1e-4f;

template <class T>
T Unbox(const CallResult& result)
{
    // A raised exception is recorded without stopping the test, since the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(result.raised, "");
    // Boxed values are not aligned as the engine's matrices are.
    T value;
    if (result.value)
        std::memcpy(static_cast<void*>(&value), mono_object_unbox(result.value), sizeof(T));
    return value;
}

// The fixture methods read through this catch the exceptions under test and return them as
// "Type:message". The raised field must therefore be empty even where an exception is the expected
// answer.
std::string Text(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

void ExpectNear(const Vector3f& a, const Vector3f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, kTolerance) << what;
    EXPECT_NEAR(a.y, b.y, kTolerance) << what;
    EXPECT_NEAR(a.z, b.z, kTolerance) << what;
}

// GLM's constructor takes w first, while Quaternionf takes it last; mixing them up would compile
// and give a different rotation.
glm::quat ToGlm(const Quaternionf& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

/// A light that, once armed, detaches the children of its transform through
/// the script API when it leaves its manager (its game object turning
/// inactive, in the middle of that activation change).
class DetachingLight : public LightStandIn
{
public:
    explicit DetachingLight(int label) : LightStandIn(label) {}
    // Tests arm the light only around the change they study, so leaving the manager at any other
    // time does nothing.
    bool armed = false;
    int detaches = 0;

protected:
    void RemoveFromManager() override
    {
        if (!armed)
            return;
        // This counts before the script call, so the attempt is recorded even when the detaching
        // is refused.
        ++detaches;
        MonoObject* transform = ObjectToScriptingObject(GetGameObject()->GetTransform());
        CallFixture("Calls", "DetachChildren", {transform});
    }
};
}  // namespace

class TransformBindingTest : public BindingTest
{
protected:
    // This reads the game object's live transform, so a test that destroys the transform has to
    // take the wrapper beforehand.
    static MonoObject* T(Vorna::GameObject& gameObject) { return Wrap(*gameObject.GetTransform()); }
};

TEST_F(TransformBindingTest, GetChildRaisesOutsideTheChildren)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Parent(child, father);
    const std::string outOfBounds = "VornaException:Transform child out of bounds";
    // The indices cover the only valid child, the first index past it, a negative one, and index 0
    // on a transform without children.
    struct Case
    {
        Vorna::GameObject* of;
        int index;
        std::string expected;
    } cases[] = {{&father, 0, "Child"}, {&father, 1, outOfBounds}, {&father, -1, outOfBounds}, {&child, 0, outOfBounds}};
    for (const Case& c : cases)
    {
        // The call takes the address of a writable variable, which the const case cannot supply.
        int index = c.index;
        EXPECT_EQ(Text(CallFixture("Calls", "GetChild", {T(*c.of), &index})), c.expected) << c.index;
    }
    EXPECT_EQ(AsInt(CallFixture("Calls", "ChildCount", {T(father)}).value), 101);
}

TEST_F(TransformBindingTest, ParentingKeepsTheWorldPositionAndTheRootIsFoundFromAnywhere)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Vorna::GameObject& grandchild = MakeGameObject("Grandchild");
    father.GetTransform()->SetPosition(Vector3f(10, 0, 0));
    father.GetTransform()->SetLocalScale(Vector3f(2, 2, 2));
    // The child is placed while it is still a root, so this is the world position that each later
    // change of parent has to preserve.
    child.GetTransform()->SetPosition(Vector3f(1, 2, 3));
    CallFixture("Calls", "SetParent", {T(child), T(father)});
    // A second level makes Root climb more than one link.
    CallFixture("Calls", "SetParent", {T(grandchild), T(child)});
    EXPECT_EQ(child.GetTransform()->GetParent(), father.GetTransform());
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Position", {T(child)})), Vector3f(1, 2, 3), "kept in the parent");
    // The father's position is subtracted and its scale divided out: (1 - 10) / 2 = -4.5, 2 / 2 =
    // 1 and 3 / 2 = 1.5.
    ExpectNear(child.GetTransform()->GetLocalPosition(), Vector3f(-4.5f, 1, 1.5f), "local under the scaled father");

    // Comparing the native pointer behind the wrapper checks which transform was found, whichever
    // managed object stands for it.
    EXPECT_EQ(ScriptingObjectGetCachedPtr(CallFixture("Calls", "Root", {T(grandchild)}).value), father.GetTransform());
    EXPECT_EQ(ScriptingObjectGetCachedPtr(CallFixture("Calls", "Root", {T(father)}).value), father.GetTransform());

    // A null parent turns the child into a root, and its local values are recomputed so that it
    // stays in place.
    CallFixture("Calls", "SetParent", {T(child), nullptr});
    EXPECT_EQ(child.GetTransform()->GetParent(), nullptr);
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Position", {T(child)})), Vector3f(1, 2, 3), "kept when detached");
    EXPECT_EQ(CallFixture("Calls", "Parent", {T(child)}).value, nullptr);
}

TEST_F(TransformBindingTest, IsChildOfAndFind)
{
    Vorna::GameObject& ship = MakeGameObject("Ship");
    Vorna::GameObject& deck = MakeGameObject("Deck");
    Vorna::GameObject& gun = MakeGameObject("Gun");
    Parent(deck, ship);
    Parent(gun, deck);
    EXPECT_EQ(Text(CallFixture("Calls", "IsChildOf", {T(gun), T(ship)})), "true");
    // A transform counts as a child of itself.
    EXPECT_EQ(Text(CallFixture("Calls", "IsChildOf", {T(ship), T(ship)})), "true");
    EXPECT_EQ(Text(CallFixture("Calls", "IsChildOf", {T(ship), T(gun)})), "false");
    EXPECT_EQ(Text(CallFixture("Calls", "IsChildOf", {T(ship), nullptr})), "NullReferenceException:");

    // The path "../../Deck" climbs from the gun to the deck and on to the ship, then goes down
    // again. A bare "Gun" is looked up among the ship's direct children only, so the grandchild is
    // not found.
    struct Case
    {
        Vorna::GameObject* from;
        const char* path;
        Vorna::GameObject* expected;
    } cases[] = {{&ship, "Deck/Gun", &gun}, {&gun, "..", &deck}, {&gun, "../../Deck", &deck}, {&ship, "Gun", nullptr}};
    for (const Case& c : cases)
    {
        MonoObject* found = CallFixture("Calls", "FindBelow", {T(*c.from), NewString(c.path)}).value;
        EXPECT_EQ(ScriptingObjectGetCachedPtr(found), c.expected ? c.expected->GetTransform() : nullptr) << c.path;
    }
}

TEST_F(TransformBindingTest, LookAtTurnsTheForwardAxisOntoTheTargetAndIgnoresATargetAtItsOwnPosition)
{
    Vorna::GameObject& eye = MakeGameObject("Eye");
    eye.GetTransform()->SetPosition(Vector3f(1, 1, 1));
    // Seen from (1, 1, 1), the targets lie along +x, -z, +y and -y. The last two are parallel to
    // the up vector, where the cross product of up and forward vanishes and cannot supply a side
    // axis.
    struct Case
    {
        Vector3f target;
        Vector3f up;
    } cases[] = {{{5, 1, 1}, {0, 1, 0}}, {{1, 1, -4}, {0, 1, 0}}, {{1, 9, 1}, {0, 1, 0}}, {{1, -3, 1}, {0, 1, 0}}};
    for (const Case& c : cases)
    {
        Vector3f target = c.target, up = c.up;
        CallFixture("Calls", "LookAt", {T(eye), &target, &up});
        // Only the forward axis is compared, so the roll around it stays unchecked, notably for
        // the two vertical targets.
        const Vector3f forward = RotateVectorByQuat(eye.GetTransform()->GetRotation(), Vector3f(0, 0, 1));
        ExpectNear(forward, Normalize(c.target - Vector3f(1, 1, 1)), "forward onto the target");
    }

    // The eye still looks straight down from the last case, so a call that reset the rotation to
    // identity would be noticed.
    const Quaternionf before = eye.GetTransform()->GetRotation();
    LogCapture log;
    Vector3f self(1, 1, 1), up(0, 1, 0);
    CallFixture("Calls", "LookAt", {T(eye), &self, &up});
    EXPECT_EQ(eye.GetTransform()->GetRotation(), before);
    // The zero direction is ignored silently, without a warning.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(TransformBindingTest, RotateAroundTakesRadiansInEitherNameAndIgnoresATinyAxis)
{
    // The value selects which of the fixture's rotation calls is used. Each pass makes a new
    // spinner, so every turn starts from identity.
    for (int how : {0, 1, 2})
    {
        Vorna::GameObject& spinner = MakeGameObject("Spinner");
        // The axis has length 2, so the right angle comes out only if it is normalised first.
        Vector3f axis(0, 2, 0);
        float radians = 1.5707964f;
        CallFixture("Calls", "Rotate", {T(spinner), &how, &axis, &radians});
        const glm::quat expected = glm::angleAxis(radians, glm::vec3(0, 1, 0));
        const Quaternionf q = spinner.GetTransform()->GetLocalRotation();
        // q and -q are the same rotation, so the absolute value of the dot product is compared; 1
        // means equal.
        EXPECT_NEAR(std::fabs(glm::dot(ToGlm(q), expected)), 1.0f, kTolerance) << how;

        Vector3f tiny(0.001f, 0.001f, 0.001f);  // squared length 3e-6
        CallFixture("Calls", "Rotate", {T(spinner), &how, &tiny, &radians});
        // The comparison is exact: the tiny axis must leave the earlier quarter turn as it was,
        // bit for bit.
        EXPECT_EQ(spinner.GetTransform()->GetLocalRotation(), q) << how;
    }
}

TEST_F(TransformBindingTest, RotateAroundTurnsAboutTheWorldAxisUnderARotatedFather)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    // The father turns 90 degrees about y and the child 30 degrees about x. These turns do not
    // commute, so a product in the wrong order gives another result.
    const glm::quat fatherRotation = glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0));
    const glm::quat childRotation = glm::angleAxis(0.5235988f, glm::vec3(1, 0, 0));
    father.GetTransform()->SetLocalRotation(Quaternionf(fatherRotation.x, fatherRotation.y, fatherRotation.z,
                                                        fatherRotation.w));
    for (int how : {0, 1})
    {
        Vorna::GameObject& child = MakeGameObject("Child");
        Parent(child, father);
        child.GetTransform()->SetLocalRotation(Quaternionf(childRotation.x, childRotation.y, childRotation.z,
                                                           childRotation.w));
        Vector3f axis(0, 0, 3);
        float radians = 0.5f;
        // With the father's rotation F and the child's local rotation C, the world rotation
        // becomes turn * F * C, so the stored local one has to become inverse(F) * turn * F * C.
        // Applying the axis directly to the local rotation would fail here.
        CallFixture("Calls", "Rotate", {T(child), &how, &axis, &radians});
        // Turning about a world axis puts that turn in front of the world rotation.
        const glm::quat expected = glm::angleAxis(radians, glm::vec3(0, 0, 1)) * fatherRotation * childRotation;
        const Quaternionf world = Unbox<Quaternionf>(CallFixture("Calls", "Rotation", {T(child)}));
        EXPECT_NEAR(std::fabs(glm::dot(ToGlm(world), expected)), 1.0f, kTolerance) << how;
    }
}

TEST_F(TransformBindingTest, LocalValuesAreTheStoredOnesAndWorldValuesGoThroughTheFather)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Parent(child, father);
    const glm::quat turn = glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0));
    father.GetTransform()->SetPosition(Vector3f(10, 0, 0));
    father.GetTransform()->SetLocalRotation(Quaternionf(turn.x, turn.y, turn.z, turn.w));
    father.GetTransform()->SetLocalScale(Vector3f(2, 2, 2));
    // The order matters: a point is scaled first, then turned, then moved.
    const glm::mat4 fatherMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)) * glm::mat4_cast(turn) *
                                   glm::scale(glm::mat4(1.0f), glm::vec3(2));

    // These select the vector that the fixture reads or writes; the lossy scale is only read.
    int localPosition = 0, localScale = 1, lossyScale = 2;
    Vector3f local(1, 0, 0), scale(1, 3, 1);
    CallFixture("Calls", "SetVector", {T(child), &localPosition, &local});
    CallFixture("Calls", "SetVector", {T(child), &localScale, &scale});
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Vector", {T(child), &localPosition})), local, "local position");
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Vector", {T(child), &localScale})), scale, "local scale");
    // The father's 2 multiplies each component of (1, 3, 1). The child has no rotation of its own,
    // so the axes do not mix.
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Vector", {T(child), &lossyScale})), Vector3f(2, 6, 2),
               "lossy scale");
    // The local (1, 0, 0) is scaled to (2, 0, 0), turned by 90 degrees about y to (0, 0, -2) and
    // moved to (10, 0, -2).
    const glm::vec4 world = fatherMatrix * glm::vec4(1, 0, 0, 1);
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Position", {T(child)})), Vector3f(world.x, world.y, world.z),
               "world position");

    Vector3f target(10, 4, 0);
    CallFixture("Calls", "SetPosition", {T(child), &target});
    // Going back, (10, 4, 0) minus the father's position is (0, 4, 0), which the turn leaves alone
    // and the scale halves to (0, 2, 0).
    const glm::vec4 expectedLocal = glm::inverse(fatherMatrix) * glm::vec4(10, 4, 0, 1);
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Vector", {T(child), &localPosition})),
               Vector3f(expectedLocal.x, expectedLocal.y, expectedLocal.z), "local after a world move");
}

TEST_F(TransformBindingTest, EulerAnglesAreDegreesAndRotationSettersNormalise)
{
    Vorna::GameObject& gameObject = MakeGameObject("Turned");
    Vector3f degrees(30, 45, 60);
    CallFixture("Calls", "SetLocalEulerAngles", {T(gameObject), &degrees});
    ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "LocalEulerAngles", {T(gameObject)})), degrees, "round trip");
    Vector3f radians;
    // The native conversion returns radians, about 0.5236 for the 30 degrees, which shows that the
    // script side does the change of unit.
    QuaternionToEuler(gameObject.GetTransform()->GetLocalRotation(), radians);
    ExpectNear(radians * 57.295776f, degrees, "stored in radians");

    // A quaternion is divided by its length: (0, 3, 0, 4) has length 5 and is stored as (0, 0.6,
    // 0, 0.8). The tiny one has a squared length of 2e-12 and is replaced by identity instead of
    // being scaled up. It follows a turned case, so ignoring the call would fail too.
    struct Case
    {
        const char* setter;
        Quaternionf given;
        Quaternionf stored;
    } cases[] = {
        {"SetLocalRotation", {0, 0, 0, 2}, {0, 0, 0, 1}},
        {"SetLocalRotation", {0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},
        {"SetLocalRotation", {0, 0.000001f, 0, 0.000001f}, {0, 0, 0, 1}},
        {"SetRotation", {0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},
    };
    for (const Case& c : cases)
    {
        Quaternionf given = c.given;
        CallFixture("Calls", c.setter, {T(gameObject), &given});
        // The object has no parent, so SetRotation must leave the same local value as
        // SetLocalRotation.
        const Quaternionf stored = Unbox<Quaternionf>(CallFixture("Calls", "LocalRotation", {T(gameObject)}));
        // In every case x and z are 0, so y and w tell the results apart.
        EXPECT_NEAR(stored.y, c.stored.y, kTolerance) << c.setter;
        EXPECT_NEAR(stored.w, c.stored.w, kTolerance) << c.setter;
    }
}

TEST_F(TransformBindingTest, MatricesConversionsAndTheChangedFlag)
{
    Vorna::GameObject& gameObject = MakeGameObject("Posed");
    Transform& transform = *gameObject.GetTransform();
    transform.SetPosition(Vector3f(1, 2, 3));
    // This is already of unit length, since 0.36 + 0.64 = 1, so the GLM quaternion below can use
    // the same numbers.
    transform.SetLocalRotation(Quaternionf(0, 0.6f, 0, 0.8f));
    transform.SetLocalScale(Vector3f(2, 2, 2));
    const Matrix4x4f toWorld = Unbox<Matrix4x4f>(CallFixture("Calls", "LocalToWorld", {T(gameObject)}));
    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                               glm::mat4_cast(glm::quat(0.8f, 0, 0.6f, 0)) * glm::scale(glm::mat4(1.0f), glm::vec3(2));
    const Matrix4x4f toLocal = Unbox<Matrix4x4f>(CallFixture("Calls", "WorldToLocal", {T(gameObject)}));
    const glm::mat4 expectedInverse = glm::inverse(expected);
    for (int i = 0; i < 16; ++i)
    {
        // The elements are compared by index, which needs both matrices to store their columns one
        // after another.
        EXPECT_NEAR(toWorld.m_Data[i], glm::value_ptr(expected)[i], kTolerance) << i;
        EXPECT_NEAR(toLocal.m_Data[i], glm::value_ptr(expectedInverse)[i], kTolerance) << i;
    }

    Vector3f v(1, 0, 0);
    // The cases are a point to world, a point to local, a direction to world and a direction to
    // local. Points have w = 1 and take up the whole matrix: (1, 0, 0) becomes (1.56, 2, 1.08).
    // Directions use the rotation alone, so the scale of 2 does not lengthen them: (1, 0, 0)
    // becomes (0.28, 0, -0.96).
    struct Case
    {
        int how;
        glm::vec4 expected;
    } cases[] = {{0, expected * glm::vec4(1, 0, 0, 1)},
                 {1, expectedInverse * glm::vec4(1, 0, 0, 1)},
                 {2, glm::mat4_cast(glm::quat(0.8f, 0, 0.6f, 0)) * glm::vec4(1, 0, 0, 0)},
                 {3, glm::inverse(glm::mat4_cast(glm::quat(0.8f, 0, 0.6f, 0))) * glm::vec4(1, 0, 0, 0)}};
    for (const Case& c : cases)
    {
        int how = c.how;
        const Vector3f result = Unbox<Vector3f>(CallFixture("Calls", "Convert", {T(gameObject), &how, &v}));
        ExpectNear(result, Vector3f(c.expected.x, c.expected.y, c.expected.z), "conversion");
    }

    // The flag is written through script and read from both sides, so the two must share one
    // stored value.
    CallFixture("Calls", "SetHasChanged", {T(gameObject), &g_ManagedFalse});
    EXPECT_FALSE(AsBool(CallFixture("Calls", "HasChanged", {T(gameObject)}).value));
    EXPECT_FALSE(transform.GetHasChanged());
    CallFixture("Calls", "SetHasChanged", {T(gameObject), &g_ManagedTrue});
    EXPECT_TRUE(transform.GetHasChanged());
    // The flag is cleared again so that only the move below can raise it.
    CallFixture("Calls", "SetHasChanged", {T(gameObject), &g_ManagedFalse});
    Vector3f moved(0, 0, 9);
    CallFixture("Calls", "SetPosition", {T(gameObject), &moved});
    EXPECT_TRUE(AsBool(CallFixture("Calls", "HasChanged", {T(gameObject)}).value));
}

TEST_F(TransformBindingTest, DetachChildrenMakesEveryChildARootKeepingItsWorldPosition)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& a = MakeGameObject("A");
    Vorna::GameObject& b = MakeGameObject("B");
    father.GetTransform()->SetPosition(Vector3f(5, 0, 0));
    Parent(a, father);
    // Two children are needed: detaching shrinks the list being worked through, and a loop that
    // stepped by index could skip the second.
    Parent(b, father);
    a.GetTransform()->SetLocalPosition(Vector3f(1, 0, 0));
    CallFixture("Calls", "DetachChildren", {T(father)});
    EXPECT_EQ(father.GetTransform()->GetChildCount(), 0);
    EXPECT_EQ(a.GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(b.GetTransform()->GetParent(), nullptr);
    // The father's 5 is added to the local 1 as the child becomes a root.
    ExpectNear(a.GetTransform()->GetPosition(), Vector3f(6, 0, 0), "world position kept");
}

TEST_F(TransformBindingTest, DetachChildrenDuringAnActivationChangeEndsWhenTheChildStays)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Parent(child, father);
    // The light sits on the father itself, so its hook runs while that object's activation is
    // changing, when SetParent refuses to move a child.
    DetachingLight& light = Attach<DetachingLight>(father);
    light.armed = true;
    LogCapture log;
    // A detach loop that ran until no child was left would never return from here, because the
    // refused child stays in the list.
    father.Deactivate(0);  // the light detaches while the hierarchy deactivates
    // The light is disarmed before the scene is torn down, so a later removal does not call into
    // script again.
    light.armed = false;
    EXPECT_EQ(light.detaches, 1);
    EXPECT_EQ(father.GetTransform()->GetChildCount(), 1) << "the refused child stays";
    EXPECT_EQ(child.GetTransform()->GetParent(), father.GetTransform());
    EXPECT_EQ(log.Entries().size(), 1u) << "SetParent's own refusal only";
}

TEST_F(TransformBindingTest, ADestroyedTransformRaisesTheEmptyNullReferenceExceptionAndIsNoFatherForSetParent)
{
    Vorna::GameObject& gameObject = MakeGameObject("Doomed");
    // The wrapper is taken first because T dereferences the transform, which is gone after the
    // next line.
    MonoObject* transform = T(gameObject);
    DestroySingleObject(gameObject.GetTransform());
    // Index 0 is out of bounds as well, so the expected text also shows that the destroyed
    // transform is noticed before the index is checked.
    int index = 0;
    EXPECT_EQ(Text(CallFixture("Calls", "GetChild", {transform, &index})), "NullReferenceException:");
    // As an argument, a destroyed transform is no father for set_parent but
    // raises in IsChildOf.
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Vorna::GameObject& gone = MakeGameObject("Gone");
    father.GetTransform()->SetPosition(Vector3f(3, 0, 0));
    Parent(child, father);
    // Together with the father's 3 this gives the world position x = 4 that the detached child
    // must keep.
    child.GetTransform()->SetLocalPosition(Vector3f(1, 0, 0));
    MonoObject* goneTransform = T(gone);
    DestroySingleObject(gone.GetTransform());
    // The destroyed father acts like null: the child leaves its present father and nothing is
    // raised.
    EXPECT_EQ(CallFixture("Calls", "SetParent", {T(child), goneTransform}).raised, "");
    EXPECT_EQ(child.GetTransform()->GetParent(), nullptr);
    ExpectNear(child.GetTransform()->GetPosition(), Vector3f(4, 0, 0), "world position kept");
    EXPECT_EQ(Text(CallFixture("Calls", "IsChildOf", {T(child), goneTransform})), "NullReferenceException:");
}

// The position and TransformDirection of scripts try a quick path first;
// where it declines (a link not yet resolved, a destroyed transform) the
// full call answers, resolves or raises as before.
TEST_F(TransformBindingTest, PoseCallsAnswerThroughTheFullPathWhereTheQuickOneDeclines)
{
    Vorna::GameObject& father = MakeGameObject("Father");
    Vorna::GameObject& child = MakeGameObject("Child");
    Vorna::GameObject& below = MakeGameObject("Below");
    Parent(child, father);
    // This grandchild gives the child a link of its own to leave unresolved, and shows whether a
    // move marks the transforms underneath.
    Parent(below, child);
    const glm::quat turn = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
    father.GetTransform()->SetPosition(Vector3f(5, 0, 0));
    father.GetTransform()->SetLocalRotation(Quaternionf(turn.x, turn.y, turn.z, turn.w));
    child.GetTransform()->SetLocalPosition(Vector3f(1, 2, 0));
    // The father has no scale, so its turn and position alone give the expected world point.
    const glm::vec3 world = glm::vec3(5, 0, 0) + turn * glm::vec3(1, 2, 0);
    Transform& c = *child.GetTransform();
    struct Case
    {
        const char* name;
        // This must be a reference: the loop resets the link inside the live transform, and a copy
        // would leave that one resolved.
        TaggedReference& link;
    } cases[] = {{"father link", c.GetFatherReference()}, {"child link", c.GetChildrenReferences()[0]}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const int32_t id = k.link.GetInstanceId();
        // Writing back its own id keeps the target but drops the resolved pointer. It is repeated
        // before each call below, since the call before may have resolved the link again.
        k.link.SetInstanceId(id);
        ASSERT_FALSE(k.link.IsResolved());
        ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Position", {T(child)})), Vector3f(world.x, world.y, world.z),
                   "world position");
        k.link.SetInstanceId(id);
        int direction = 2;
        Vector3f x(1, 0, 0);
        // A direction takes the father's turn but not its position; the child adds no rotation.
        const glm::vec3 turned = turn * glm::vec3(1, 0, 0);
        ExpectNear(Unbox<Vector3f>(CallFixture("Calls", "Convert", {T(child), &direction, &x})),
                   Vector3f(turned.x, turned.y, turned.z), "direction");
        k.link.SetInstanceId(id);
        Vector3f target(5, 3, 0);
        // Both flags are cleared just before the move, so the checks below can only see what this
        // call raised.
        c.SetHasChanged(false);
        below.GetTransform()->SetHasChanged(false);
        EXPECT_EQ(CallFixture("Calls", "SetPosition", {T(child), &target}).raised, "");
        ExpectNear(c.GetPosition(), target, "moved");
        EXPECT_TRUE(c.GetHasChanged());
        EXPECT_TRUE(below.GetTransform()->GetHasChanged());
        // The full path has to leave the link resolved, so that later calls need not decline for
        // it.
        EXPECT_TRUE(k.link.IsResolved());
        // The local position is restored so that the second case starts from the same world point.
        c.SetLocalPosition(Vector3f(1, 2, 0));
    }

    MonoObject* gone = T(below);
    DestroySingleObject(below.GetTransform());
    int direction = 2;
    Vector3f v(0, 1, 0);
    // These fixture methods let the exception through, so it is read from the raised field instead
    // of from a returned text.
    EXPECT_EQ(CallFixture("Calls", "Position", {gone}).raised, "NullReferenceException:");
    EXPECT_EQ(CallFixture("Calls", "SetPosition", {gone, &v}).raised, "NullReferenceException:");
    EXPECT_EQ(CallFixture("Calls", "Convert", {gone, &direction, &v}).raised, "NullReferenceException:");
}
