// The object, component, behaviour and assorted bindings, called from C#.
#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/AssetBundleRequestRecord.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/ComponentShortcuts.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

using namespace binding_test;

class ObjectBindingTest : public BindingTest
{
};

TEST_F(ObjectBindingTest, CompareBaseObjectsInternalComparesByEngineIdentity)
{
    Vorna::GameObject& a = MakeGameObject("A");
    Vorna::GameObject& b = MakeGameObject("B");
    Vorna::GameObject& doomed = MakeGameObject("Doomed");
    // The wrapper has to be taken while the object lives. After the destroy call the reference is
    // stale and only the wrapper may be used, as a managed reference whose engine object is gone.
    MonoObject* dead = Wrap(doomed);
    DestroySingleObject(&doomed);
    // A second managed object carrying the same instance id. Comparing managed references would
    // call the pair different, so the row that uses it passes only when the ids or engine objects
    // are compared.
    MonoObject* otherWrapperOfA = UnboundWrapper("GameObject", a.GetInstanceId());
    struct Case
    {
        const char* name;
        MonoObject* lhs;
        MonoObject* rhs;
        bool equal;
    } cases[] = {
        {"two nulls", nullptr, nullptr, true},
        {"null and a dead object", nullptr, dead, true},
        {"a dead object and null", dead, nullptr, true},
        {"null and a live object", nullptr, Wrap(a), false},
        {"two wrappers of one object", Wrap(a), otherWrapperOfA, true},
        {"one wrapper twice", Wrap(a), Wrap(a), true},
        {"two objects", Wrap(a), Wrap(b), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsBool(Call("Same", {c.lhs, c.rhs})), c.equal) << c.name;
}

TEST_F(ObjectBindingTest, AComponentWithoutAGameObjectHasNoGameObjectNoTransformAndIsInactive)
{
    // Made without Attach, so no game object stands behind it: the first call answers null, the
    // second raises and the third answers false.
    LightStandIn& loose = MakeObject<LightStandIn>();
    EXPECT_EQ(Call("GameObjectOf", {Wrap(loose)}), nullptr);
    EXPECT_EQ(ToUTF8(Call("Transform", {Wrap(loose)})), std::string("VornaException:") + kComponentWithoutGameObject);
    EXPECT_FALSE(AsBool(Call("Active", {Wrap(loose)})));

    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& attached = Attach<LightStandIn>(gameObject);
    EXPECT_EQ(ToUTF8(Call("Transform", {Wrap(attached)})), "transform");
    EXPECT_TRUE(AsBool(Call("Active", {Wrap(attached)})));
    // Only the game object is switched off and the light itself is not touched, yet its answer
    // changes, so a component's active state comes from its holder.
    gameObject.Deactivate(0);
    EXPECT_FALSE(AsBool(Call("Active", {Wrap(attached)})));
}

TEST_F(ObjectBindingTest, AComponentsLookupsAndMessageGoThroughItsGameObject)
{
    LightStandIn& loose = MakeObject<LightStandIn>();
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    Attach<LightStandIn>(gameObject);
    // The lookups start from the transform and not from the light, which shows that any component
    // reaches its siblings through the shared game object.
    Transform& transform = *gameObject.GetTransform();
    const struct
    {
        const char* how;
        // The answer expected when a game object is there. One light is attached, so GetComponents
        // gives Light[1]; the loose component raises the same exception for all three ways.
        const char* attached;
    } cases[] = {{"GetComponent", "Light"}, {"GetComponents", "Light[1]"}, {"SendMessage", "sent"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(ToUTF8(Call("Sibling", {Wrap(loose), NewString(c.how)})),
                  std::string("VornaException:") + kComponentWithoutGameObject)
            << c.how;
        EXPECT_EQ(ToUTF8(Call("Sibling", {Wrap(transform), NewString(c.how)})), c.attached) << c.how;
    }
}

TEST_F(ObjectBindingTest, ShortcutsFindTheirClassExactlyOrByKindAndClassesNotBuiltAnswerNull)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    MeshRendererStandIn& renderer = Attach<MeshRendererStandIn>(gameObject);
    CameraStandIn& camera = Attach<CameraStandIn>(gameObject);
    struct Case
    {
        const char* shortcut;
        Object* expected;
    } cases[] = {
        {"transform", gameObject.GetTransform()},
        {"light", &light},
        {"renderer", &renderer},  // kind: a mesh renderer is a renderer
        {"camera", &camera},
        {"rigidbody", nullptr},  // not part of this build
        {"animation", nullptr},
        {"audio", nullptr},
        {"guiText", nullptr},
        {"guiTexture", nullptr},
        {"collider", nullptr},
    };
    for (const Case& c : cases)
    {
        // The cached engine pointer is compared and not the wrapper, so one check serves both
        // kinds of row: a found component must be the very object attached above, and a missing
        // one must give a null pointer.
        MonoObject* found = Call("Shortcut", {Wrap(light), NewString(c.shortcut)});
        EXPECT_EQ(ScriptingObjectGetCachedPtr(found), c.expected) << c.shortcut;
    }
}

TEST(ComponentShortcuts, TheTableNamesEachShortcutsClassAndMatch)
{
    struct Row
    {
        // One expected table row. With exact set, only that class id matches; otherwise derived
        // classes do too, which is how renderer (25) finds a mesh renderer in the test above.
        const char* name;
        int classId;
        bool exact;
    } expected[] = {
        {"transform", 4, true},   {"rigidbody", 54, false}, {"camera", 20, true},     {"light", 108, true},
        {"animation", 111, true}, {"renderer", 25, false},  {"audio", 82, false},     {"guiText", 132, false},
        {"guiTexture", 131, false}, {"collider", 56, false},
    };
    // Stops the test on a different row count, since the loop indexes both arrays with one
    // counter. Rows are compared by position, so the order of the table is fixed here as well.
    ASSERT_EQ(std::size(kComponentShortcuts), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_STREQ(kComponentShortcuts[i].name, expected[i].name);
        EXPECT_EQ(kComponentShortcuts[i].classId, expected[i].classId) << expected[i].name;
        EXPECT_EQ(kComponentShortcuts[i].exact, expected[i].exact) << expected[i].name;
    }
}

TEST_F(ObjectBindingTest, ToStringNamesTheObjectAndItsTypeOrSaysNull)
{
    Vorna::GameObject& gameObject = MakeGameObject("Hero");
    ScriptBehaviourStandIn& script = Attach<ScriptBehaviourStandIn>(gameObject);
    // Differs on purpose from the bound managed class, Ticker: the answer "Hero (Game.Ticker)"
    // shows that the type name comes from the script's own class name.
    script.scriptClassName = "Game.Ticker";
    MonoObject* instance = BindScriptInstance(script, "Ticker");
    Vorna::GameObject& doomed = MakeGameObject("Doomed");
    MonoObject* dead = Wrap(doomed);
    DestroySingleObject(&doomed);
    EXPECT_EQ(ToUTF8(Call("Describe", {Wrap(*gameObject.GetTransform())})), "Hero (VornaEngine.Transform)");
    EXPECT_EQ(ToUTF8(Call("Describe", {Wrap(gameObject)})), "Hero (VornaEngine.GameObject)");
    EXPECT_EQ(ToUTF8(Call("Describe", {instance})), "Hero (Game.Ticker)");
    EXPECT_EQ(ToUTF8(Call("Describe", {dead})), "null");
}

TEST_F(ObjectBindingTest, InstantiateCopiesAtThePositionAndRotation)
{
    Vorna::GameObject& source = MakeGameObject("Crate");
    Attach<LightStandIn>(source);
    float x = 1.0f, y = 2.0f, z = 3.0f;
    // A quarter turn about the y axis: the half angle is 45 degrees, and its sine (y) and cosine
    // (w) are both about 0.7071.
    float qx = 0.0f, qy = 0.70710677f, qz = 0.0f, qw = 0.70710677f;
    // Numbers are passed by address and the wrapper as the object pointer itself, so the locals
    // must stay in place until the call returns.
    MonoObject* copy = Call("Instantiate", {Wrap(source), &x, &y, &z, &qx, &qy, &qz, &qw});
    // The cast gives null if the copy is missing or is no game object, and the assertion then ends
    // the test before the clone is used.
    auto* clone = dynamic_cast<Vorna::GameObject*>(ScriptingObjectToObject<Object>(copy));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &source);
    EXPECT_STREQ(clone->GetName(), "Crate(Clone)");
    EXPECT_NE(Vorna::QueryComponentExactType(*clone, LightStandIn::kClassId), nullptr);
    Vector3f position;
    Quaternionf rotation;
    clone->GetTransform()->GetPositionAndRotation(position, rotation);
    EXPECT_NEAR(position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(rotation.y, 0.70710677f, 1e-5f);
    EXPECT_NEAR(rotation.w, 0.70710677f, 1e-5f);
}

TEST_F(ObjectBindingTest, SetHideFlagsKeepsTheLowFourBitsAndADeadObjectRaises)
{
    Vorna::GameObject& gameObject = MakeGameObject("Hidden");
    // The value 4 lies within the low four bits (0 to 15), so it reads back unchanged.
    int flags = 4;
    EXPECT_EQ(ToUTF8(Call("SetHideFlags", {Wrap(gameObject), &flags})), "ok");
    EXPECT_EQ(gameObject.GetHideFlags(), 4);
    MonoObject* wrapper = Wrap(gameObject);
    DestroySingleObject(&gameObject);
    // Nothing follows the colon because this exception is expected with an empty message.
    EXPECT_EQ(ToUTF8(Call("SetHideFlags", {wrapper, &flags})), "NullReferenceException:");
}

TEST_F(ObjectBindingTest, BehavioursEnableAndDisableThroughTheirFlag)
{
    Vorna::GameObject& gameObject = MakeGameObject("Holder");
    LightStandIn& light = Attach<LightStandIn>(gameObject);
    EXPECT_EQ(ToUTF8(Call("GetEnabled", {Wrap(light)})), "true");
    EXPECT_EQ(ToUTF8(Call("SetEnabled", {Wrap(light), &g_ManagedFalse})), "ok");
    EXPECT_FALSE(light.GetEnabled());
    EXPECT_EQ(ToUTF8(Call("GetEnabled", {Wrap(light)})), "false");
    // A game object's id in a behaviour's wrapper is the wrong class.
    EXPECT_EQ(ToUTF8(Call("GetEnabled", {UnboundWrapper("Behaviour", gameObject.GetInstanceId())})),
              "NullReferenceException:");
}

// --- Assorted ---

TEST(AnimatorHash, StringToHashIsZlibsCrc32OfTheText)
{
    // The reference value: zlib's CRC-32 started from 0, cast to a signed 32-bit number because
    // the managed method returns an int.
    auto zlib = [](const std::string& bytes) {
        return int32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    };
    struct Case
    {
        const char* name;
        std::u16string units;
        // The bytes that should enter the checksum. Pure ASCII text is hashed in full, so ab, NUL,
        // cd counts five bytes; other text goes in as UTF-8 and ends at the first NUL, so the last
        // row hashes three bytes of its four units. Strings with a NUL need an explicit length, or
        // their constructor would stop there.
        std::string hashedBytes;
    } cases[] = {
        {"abc", u"abc", "abc"},
        {"empty", u"", ""},
        {"ASCII with a NUL: every unit counts", std::u16string(u"ab\0cd", 5), std::string("ab\0cd", 5)},
        {"non-ASCII: its UTF-8 bytes", u"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},
        {"non-ASCII with a NUL: up to the NUL", std::u16string(u"\u00e9t\0\u00e9", 4), "\xc3\xa9t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsInt(Call("Hash", {NewStringFromUnits(c.units)})), zlib(c.hashedBytes)) << c.name;
    // Null and empty text agree, as a CRC started from 0 over no bytes is 0.
    EXPECT_EQ(AsInt(Call("Hash", {nullptr})), 0);
    EXPECT_EQ(AsInt(Call("Hash", {NewString("")})), 0);
    // A written-out value, so the check does not rest on the linked zlib alone.
    EXPECT_EQ(AsInt(Call("Hash", {NewString("abc")})), int32_t(0x352441C2u));
}

TEST(Layers, NameToLayerFindsTheIndexOfExactlyThatNameOrMinusOne)
{
    EXPECT_EQ(AsInt(Call("Layer", {NewString("Default")})), 0);
    // Case counts. A miss has to be -1 because 0 is the index of a real layer.
    EXPECT_EQ(AsInt(Call("Layer", {NewString("default")})), -1);
    EXPECT_EQ(AsInt(Call("Layer", {NewString("No Such Layer")})), -1);
}

TEST_F(ObjectBindingTest, ClipInstanceToScriptingObjectResolvesClipsOnly)
{
    int zero = 0;
    EXPECT_EQ(Call("Clip", {&zero}), nullptr);
    ClipStandIn& clip = MakeObject<ClipStandIn>();
    int id = clip.GetInstanceId();
    EXPECT_EQ(ScriptingObjectGetCachedPtr(Call("Clip", {&id})), &clip);
    Vorna::GameObject& notAClip = MakeGameObject("NotAClip");
    // The id of a live object of another class: the lookup must check the class and not just that
    // the id resolves.
    int other = notAClip.GetInstanceId();
    EXPECT_EQ(Call("Clip", {&other}), nullptr);
}

TEST_F(ObjectBindingTest, TheAssetBundleRequestAnswersFromItsRecordAndNeutrallyWithoutOne)
{
    MonoObject* request = mono_object_new(mono_domain_get(), EngineClass("AssetBundleCreateRequest"));
    // A pinned handle keeps the collector from freeing or moving the request while native code
    // holds its pointer and its record.
    uint32_t handle = mono_gchandle_new(request, true);
    // No record exists yet, so the getter answers null and the setter below must simply return.
    EXPECT_EQ(Call("BundleOf", {request}), nullptr);
    Call("DisableChecks", {request});

    auto* record = InitNativeRecord<AssetBundleCreateRequestRecord>(request);
    ClipStandIn& bundle = MakeObject<ClipStandIn>();  // any object stands in for the bundle
    // The record holds an instance id, not a pointer; the getter resolves it to the live object.
    record->assetBundleInstanceId = bundle.GetInstanceId();
    EXPECT_EQ(record->checkCompatibility, 1);
    EXPECT_EQ(ScriptingObjectGetCachedPtr(Call("BundleOf", {request})), &bundle);
    Call("DisableChecks", {request});
    EXPECT_EQ(record->checkCompatibility, 0);
    // The record is reached through the request, so it is released before the handle that keeps
    // the request alive.
    CleanupNativeRecord<AssetBundleCreateRequestRecord>(request);
    mono_gchandle_free(handle);
}
