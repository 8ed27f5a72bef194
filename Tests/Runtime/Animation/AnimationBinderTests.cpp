// The legacy curve binder over a small hierarchy: a renderer with two
// materials, a skinned renderer with blend shapes and a component with
// fields of every bindable type. Identifier hashes against libelf's
// elf_hash (and a Python model of the signed-byte form for high bytes);
// targets, kinds and the float writer by table.
#include <gtest/gtest.h>

#include <libelf.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Motion.h"
#include "Runtime/Mono/ManagedFieldTransfer.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/MeshRenderers/SkinnedMeshTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

using namespace SkinTesting;

namespace
{
// Nested record that gives the probe's type tree a second level. The binder reaches its members by
// a dotted attribute: "m_Settings.pitch" binds as a float, while "m_Settings.priority" is an
// integer and "m_Settings" alone names no single value, so neither of those binds.
struct ProbeSettings
{
    float pitch = 1.0f;
    int32_t priority = 0;
    static const char* GetTypeString() { return "ProbeSettings"; }
    // The names passed here become the part of the attribute after the dot, so renaming one breaks
    // the curves that address it, whatever the C++ member is called.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(pitch, "pitch");
        transfer.Transfer(priority, "priority");
    }
};

/// A component with one field of each bindable type and some that are not,
/// under a listed id whose real class this program does not link.
class AnimatedProbe : public Vorna::Component
{
    // Curves reach the probe through class id 82, which is why the tests below pass 82 whenever
    // they mean this component.
    VORNA_STAND_IN_CLASS(AudioSource, 82)
public:
    explicit AnimatedProbe(int label) : Component(label) {}
    // Lists the fields under the names curves use: a curve asks for "m_Volume", and the tests then
    // expect the bound address to be that of the member volume. A member left out here cannot be
    // bound.
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override
    {
        TransferComponent(*this, transfer);
        transfer.Transfer(volume, "m_Volume");
        transfer.Transfer(loop, "m_Loop");
        // This field and the next have the same C++ type, so the flag alone tells them apart: with
        // kMetaScriptBoolean the byte binds as a flag (kind 6), without it the byte does not bind.
        transfer.Transfer(flagByte, "m_FlagByte", kMetaScriptBoolean);
        transfer.Transfer(plainByte, "m_PlainByte");
        transfer.Transfer(count, "m_Count");
        // All three references are PPtr<Object> members, so only the type string can separate
        // them: PPtr<Material> binds as kind 9, PPtr<Sprite> as kind 10, and PPtr<Mesh> not at
        // all.
        transfer.TransferPPtr("m_Material", "PPtr<Material>", &material, 0);
        transfer.TransferPPtr("m_Sprite", "PPtr<Sprite>", &sprite, 0);
        transfer.TransferPPtr("m_Mesh", "PPtr<Mesh>", &mesh, 0);
        transfer.Transfer(settings, "m_Settings");
    }
    // Records the mode of each call after the base class has done its own work, so that a test can
    // count the calls as well as check the argument.
    void FinishLoad(int mode) override
    {
        Component::FinishLoad(mode);
        finishLoads.push_back(mode);
    }

    float volume = 0.5f;
    bool loop = false;
    uint8_t flagByte = 0;
    uint8_t plainByte = 0;
    int32_t count = 0;
    PPtr<Object> material;
    PPtr<Object> sprite;
    PPtr<Object> mesh;
    ProbeSettings settings;
    std::vector<int> finishLoads;
};

/// The ELF hash with each byte taken as signed, modelled in Python.
uint32_t SignedElfHashModel(const std::string& text)
{
    // The text travels as hex digits because its bytes need not be valid UTF-8, which a command
    // line argument read by Python would not hand back unchanged.
    std::string hex;
    // Two hex digits and the terminating null.
    char pair[3];
    // Reading each byte as unsigned keeps the format at two digits; a negative char would be
    // widened to an int and print as ffffffxx.
    for (unsigned char c : text)
    {
        std::snprintf(pair, sizeof(pair), "%02x", c);
        hex += pair;
    }
    // The masks stand in for 32-bit wraparound, as Python integers do not overflow. For the single
    // byte 0xff, c is -1 and h becomes 0xFFFFFFFF; g is 0xF0000000, the xor with g >> 24 gives
    // 0xFFFFFF0F, and clearing the top nibble leaves 0x0FFFFF0F. With unsigned bytes the result
    // would be plain 0xFF.
    const char* program =
        "import sys\n"
        "h = 0\n"
        "for b in bytes.fromhex(sys.argv[1]):\n"
        "    c = b - 256 if b >= 128 else b\n"
        "    h = ((h << 4) + c) & 0xFFFFFFFF\n"
        "    g = h & 0xF0000000\n"
        "    h ^= g >> 24\n"
        "    h &= ~g & 0xFFFFFFFF\n"
        "print(h)\n";
    ScratchFolder scratch;
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, {"-c", program, hex}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The trailing newline that print adds is ignored by stoul, which stops at the first character
    // that is no digit.
    return uint32_t(std::stoul(run.out));
}

// Gives each test the same small hierarchy and a binder. A new fixture object is built for every
// test, so the pointers are set again in SetUp and a test may change materials, weights or the
// mesh without affecting the next one.
class AnimationBinderTest : public SkinnedTest
{
protected:
    void AddClassBindings(std::vector<ClassBinding>& more) override
    {
        // The skinned fixture's own bindings are kept and the probe's is added to them, since the
        // hierarchy uses both kinds of component.
        SkinnedTest::AddClassBindings(more);
        more.push_back(BindClass<AnimatedProbe>());
    }
    void SetUp() override
    {
        SkinnedTest::SetUp();
        // root/arm (renderer with two materials, probe)/hand (skinned
        // renderer with shapes); root/leg.
        root = MakeBone("root", Vector3f(0, 0, 0));
        arm = MakeRenderer();
        // Curve paths are made of object names below the root, so this name and "hand" are what
        // "arm/hand" resolves by. The root's own name is not part of a path; an empty path means
        // the root itself.
        arm->GetGameObject()->SetName("arm");
        armTransform = arm->GetGameObject()->GetTransform();
        armTransform->SetParent(root);
        // Two separate copies with different shininess let a test tell which slot a write reached,
        // and whether it changed the shared material or a copy of it.
        first = Material::CreateMaterialCopy(*Material::GetDefault(), 0);
        second = Material::CreateMaterialCopy(*Material::GetDefault(), 0);
        first->SetFloat(FastPropertyName("_Shininess"), 0.25f);
        second->SetFloat(FastPropertyName("_Shininess"), 0.5f);
        // The count comes before the assignments so that slot 1 exists when it is filled.
        arm->SetMaterialCount(2);
        arm->SetMaterialPPtr(0, PPtr<Material>(first));
        arm->SetMaterialPPtr(1, PPtr<Material>(second));
        probe = New<AnimatedProbe>();
        arm->GetGameObject()->AttachComponent(*probe);
        Mesh* mesh = MakeMesh(4);
        // The order fixes the indices the tests expect: frown 0, smile 1, blink 2.
        AddShapes(*mesh, {"frown", "smile", "blink"});
        hand = MakeSkinned(mesh, armTransform, "hand");
        handTransform = hand->GetGameObject()->GetTransform();
        leg = MakeBone("leg", Vector3f(1, 0, 0), root);
    }

    AnimationBinder binder;
    Transform* root = nullptr;
    MeshRenderer* arm = nullptr;
    Transform* armTransform = nullptr;
    Material* first = nullptr;
    Material* second = nullptr;
    AnimatedProbe* probe = nullptr;
    SkinnedMeshRenderer* hand = nullptr;
    Transform* handTransform = nullptr;
    Transform* leg = nullptr;
};

}  // namespace

// ASCII bytes are below 0x80 and so have the same value signed or unsigned; that is why libelf and
// the signed model must both agree with the engine here. The long texts push bits into the top
// nibble, which exercises the folding step.
TEST(AnimationCurveID, ElfHashOfAsciiEqualsLibelf)
{
    const std::vector<std::string> kTexts = {
        "", "a", "m_LocalPosition", "Armature/Hips/Spine/Chest/Neck/Head", "blendShape.smile",
        "[1]._Color.a", "a rather long path that shifts many nibbles out of the top of the hash word",
        std::string(64, 'z'), "~~~~~~~~~~~~",
    };
    for (const std::string& text : kTexts)
    {
        EXPECT_EQ(ComputeElfHash(text.c_str()), uint32_t(elf_hash(text.c_str()))) << text;
        EXPECT_EQ(ComputeElfHash(text.c_str()), SignedElfHashModel(text)) << text;
    }
}

TEST(AnimationCurveID, HighBytesAreHashedAsSignedBytes)
{
    // The first literal is split after \xb6 because a hex escape takes every hex digit that
    // follows, and the c of "chel" would be read as part of it.
    for (const std::string& text : {std::string("Kn\xc3\xb6" "chel"), std::string("\xff\x80\x90\xa0/\xe2\x82\xac"),
                                    std::string(20, '\xf0')})
    {
        EXPECT_EQ(ComputeElfHash(text.c_str()), SignedElfHashModel(text));
        // libelf reads unsigned bytes: the two forms part here.
        EXPECT_NE(ComputeElfHash(text.c_str()), uint32_t(elf_hash(text.c_str())));
    }
}

TEST(AnimationCurveID, IdentifierHashAndEquality)
{
    for (auto [path, attribute] : {std::pair<const char*, const char*>{"arm/hand", "m_LocalRotation"},
                                   {"", "m_IsActive"}, {"leg", "material._Color.r"}})
    {
        // The 4 is a constant of the formula and not the curve's class id: the function receives
        // only the path and the attribute. Results 0 and 1 are both raised to 2, so no identifier
        // hash is below 2. For path "a" and attribute "b" it is 0x61 ^ 4 ^ 0x62 = 7, which stays
        // as it is.
        const uint32_t expected = uint32_t(elf_hash(path)) ^ 4u ^ uint32_t(elf_hash(attribute));
        EXPECT_EQ(ComputeCurveIDHash(path, attribute), expected < 2 ? 2u : expected);
    }
    // h(path) ^ 4 ^ h(attribute) is 0 or 1 for these: raised to 2.
    EXPECT_EQ(ComputeCurveIDHash("", "\x04"), 2u);
    EXPECT_EQ(ComputeCurveIDHash("\x05", ""), 2u);
    EXPECT_EQ(ComputeCurveIDHash("a", "e"), 2u);  // 0x61 ^ 4 ^ 0x65 = 0
    EXPECT_EQ(ComputeCurveIDHash("", ""), 4u);

    // Equality has to look at more than the hash, because the hash covers neither class nor
    // script: the ids with class 4 and class 21 below share path and attribute and must still
    // differ.
    const CurveID a("arm", 4, "m_LocalPosition", nullptr);
    EXPECT_TRUE(a == CurveID("arm", 4, "m_LocalPosition", nullptr));
    EXPECT_FALSE(a == CurveID("arm", 21, "m_LocalPosition", nullptr));
    // The address 8 holds no script, so the comparison may use only the pointer's value and must
    // not read through it.
    EXPECT_FALSE(a == CurveID("arm", 4, "m_LocalPosition", reinterpret_cast<MonoScript*>(uintptr_t(8))));
    // The optional last argument supplies the hash instead of having it computed. Flipping one bit
    // makes the ids unequal although every other part matches.
    EXPECT_FALSE(a == CurveID("arm", 4, "m_LocalPosition", nullptr, a.hash ^ 1));
}

TEST_F(AnimationBinderTest, ClipCurveIdentifiersCacheTheirHashInTheRecord)
{
    QuaternionCurve rotation;
    rotation.path = "arm/hand";
    Vector3Curve position;
    position.path = "arm";
    Vector3Curve scale;
    scale.path = "arm";
    FloatCurve fade;
    fade.path = "leg";
    fade.classID = 82;
    fade.attribute = "m_Volume";
    // Pairs each identifier with the address of the hash field in the curve it came from, so the
    // curves must stay alive and in place while the table is used.
    struct Case
    {
        CurveID id;
        uint32_t* cached;
        int classID;
        const char* attribute;
    };
    // The three transform curves get class 4 and a fixed attribute from the function that makes
    // the id; the float curve brings its own class and attribute.
    const Case kCases[] = {
        {MakeRotationCurveID(rotation), &rotation.hash, 4, "m_LocalRotation"},
        {MakePositionCurveID(position), &position.hash, 4, "m_LocalPosition"},
        {MakeScaleCurveID(scale), &scale.hash, 4, "m_LocalScale"},
        {MakeFloatCurveID(fade), &fade.hash, 82, "m_Volume"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(c.id.classID, c.classID);
        EXPECT_EQ(c.id.attribute, c.attribute);
        EXPECT_EQ(c.id.hash, ComputeCurveIDHash(c.id.path.c_str(), c.attribute));
        EXPECT_EQ(*c.cached, c.id.hash);
    }
    // The cached value is what later identifiers use.
    rotation.hash = 77;
    // 77 is not the computed hash, so getting it back shows that a filled cache is trusted as it
    // is. Code that changes a curve's path or attribute after the first use has to keep this in
    // mind.
    EXPECT_EQ(MakeRotationCurveID(rotation).hash, 77u);
}

TEST_F(AnimationBinderTest, CalculateTargetKinds)
{
    // One row per attribute. For rows that do not bind, only the return value is checked.
    // Component counts r, g, b, a (or x, y, z, w) as 0 to 3 for colours, and scale.x, scale.y,
    // offset.x, offset.y as 0 to 3 for textures.
    struct Case
    {
        int classID;
        Object* target;
        const char* attribute;
        bool binds;
        uint32_t kind;
        int component;   // -1: not checked
        int extra;       // material index (kinds 11-13), blend-shape index (7); -1 not checked
        const char* property;
    };
    Vorna::GameObject* armObject = arm->GetGameObject();
    // Material attributes read as an optional slot in brackets, a property name and an optional
    // component: "[1]._Color.a" gives slot 1, _Color and component 3, and without brackets the
    // slot is 0. The slot is not compared with the renderer's material count here, so "[12]._Glow"
    // binds on a renderer with two materials; the writer refuses it later.
    const Case kCases[] = {
        {1, armObject, "m_IsActive", true, 8, -1, -1, nullptr},
        {4, armTransform, "m_LocalPosition", true, 1, -1, -1, nullptr},
        {4, armTransform, "m_LocalRotation", true, 2, -1, -1, nullptr},
        {4, armTransform, "m_LocalScale", true, 3, -1, -1, nullptr},
        // Other transform attributes go to the type tree: one float field.
        {4, armTransform, "m_LocalPosition.y", true, 5, -1, -1, nullptr},
        {4, armTransform, "m_Children", false, 0, -1, -1, nullptr},
        {21, arm, "[1]._Color.a", true, 12, 3, 1, "_Color"},
        {21, arm, "_MainTex.offset.x", true, 13, 2, 0, "_MainTex"},
        {21, arm, "_MainTex.offset.y", true, 13, 3, 0, "_MainTex"},
        {21, arm, "_MainTex.scale.x", true, 13, 0, 0, "_MainTex"},
        {21, arm, "_MainTex.scale.y", true, 13, 1, 0, "_MainTex"},
        {21, arm, "_Shininess", true, 11, 0, 0, "_Shininess"},
        {21, arm, "[0]_Shininess.", false, 0, -1, -1, nullptr},
        {21, arm, "_Color.r", true, 12, 0, 0, "_Color"},
        {21, arm, "_Color.x", true, 12, 0, 0, "_Color"},
        {21, arm, "_Color.g", true, 12, 1, 0, "_Color"},
        {21, arm, "_Color.z", true, 12, 2, 0, "_Color"},
        {21, arm, "_Color.w", true, 12, 3, 0, "_Color"},
        {21, arm, "_Color.red", false, 0, -1, -1, nullptr},
        {21, arm, "_Color.q", false, 0, -1, -1, nullptr},
        {21, arm, "_Color.", false, 0, -1, -1, nullptr},
        {21, arm, "[1]", false, 0, -1, -1, nullptr},
        {21, arm, "[-1]._Color.a", false, 0, -1, -1, nullptr},
        {21, arm, "[x]._Color.a", false, 0, -1, -1, nullptr},
        {21, arm, "[99999999999]._Color.a", false, 0, -1, -1, nullptr},
        {21, arm, "[12]._Glow", true, 11, 0, 12, "_Glow"},
        {21, arm, "m_Enabled", true, 11, 0, 0, "m_Enabled"},  // never the type tree
        {137, hand, "blendShape.blink", true, 7, -1, 2, nullptr},
        {137, hand, "blendShape.frown", true, 7, -1, 0, nullptr},
        {137, hand, "blendShape.grin", false, 0, -1, -1, nullptr},
        {82, probe, "m_Volume", true, 5, -1, -1, nullptr},
        {82, probe, "m_Loop", true, 6, -1, -1, nullptr},
        {82, probe, "m_FlagByte", true, 6, -1, -1, nullptr},
        {82, probe, "m_PlainByte", false, 0, -1, -1, nullptr},
        {82, probe, "m_Count", false, 0, -1, -1, nullptr},
        {82, probe, "m_Material", true, 9, -1, -1, nullptr},
        {82, probe, "m_Sprite", true, 10, -1, -1, nullptr},
        {82, probe, "m_Mesh", false, 0, -1, -1, nullptr},
        {82, probe, "m_Settings.pitch", true, 5, -1, -1, nullptr},
        {82, probe, "m_Settings.priority", false, 0, -1, -1, nullptr},
        {82, probe, "m_Settings", false, 0, -1, -1, nullptr},
        {82, probe, "m_Nothing", false, 0, -1, -1, nullptr},
        {1, armObject, "m_Layer", false, 0, -1, -1, nullptr},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.classID) + " " + c.attribute);
        LegacyBoundCurve bound;
        // An assertion rather than an expectation, because the checks below read a result that is
        // meaningful only when the target was found.
        ASSERT_EQ(binder.CalculateTarget(c.classID, *c.target, c.attribute, bound), c.binds);
        if (!c.binds)
            continue;
        EXPECT_EQ(uint32_t(bound.GetKind()), c.kind);
        if (c.component >= 0)
        {
            EXPECT_EQ(bound.GetComponentIndex(), c.component);
        }
        // The extra column has two meanings: for kind 7 it is the blend shape's index, for the
        // material kinds the slot.
        if (c.kind == 7)
        {
            EXPECT_EQ(bound.GetBlendShapeIndex(), c.extra);
        }
        else if (c.extra >= 0)
        {
            EXPECT_EQ(bound.materialIndex, c.extra);
        }
        if (c.property)
        {
            // Names are interned to numbers, so a binding stores the number and the test compares
            // it with the one the same name gets here.
            EXPECT_EQ(bound.propertyID, FastPropertyName(c.property).index);
        }
    }

    // Value addresses: the transform's own fields, the probe's fields.
    LegacyBoundCurve bound;
    ASSERT_TRUE(binder.CalculateTarget(4, *armTransform, "m_LocalScale", bound));
    // The binding holds a raw address inside the live object, so it is usable only as long as that
    // object exists.
    EXPECT_EQ(bound.targetPtr, &armTransform->LocalScaleField());
    ASSERT_TRUE(binder.CalculateTarget(4, *armTransform, "m_LocalPosition.y", bound));
    EXPECT_EQ(bound.targetPtr, &armTransform->LocalPositionField().y);
    ASSERT_TRUE(binder.CalculateTarget(82, *probe, "m_Settings.pitch", bound));
    EXPECT_EQ(bound.targetPtr, &probe->settings.pitch);
    ASSERT_TRUE(binder.CalculateTarget(82, *probe, "m_FlagByte", bound));
    EXPECT_EQ(bound.targetPtr, &probe->flagByte);
    // A second probe reuses the cached tree at its own address.
    auto* other = New<AnimatedProbe>();
    ASSERT_TRUE(binder.CalculateTarget(82, *other, "m_Volume", bound));
    EXPECT_EQ(bound.targetPtr, &other->volume);
}

TEST_F(AnimationBinderTest, PropertyIdsKeepAllTheirBits)
{
    // An id beyond 20 bits would lose its top in a packed kind word.
    FastPropertyName builtin;
    builtin.Init("_MainTex");
    LegacyBoundCurve bound;
    ASSERT_TRUE(binder.CalculateTarget(21, *arm, "_MainTex.offset.y", bound));
    EXPECT_EQ(bound.propertyID, builtin.index);
    // The kind sits in the low bits and the component from bit 28 up: offset.y is component 3,
    // which gives 0x30000000 | 13 = 0x3000000D. The property id is kept in a field of its own and
    // takes no bits from this word.
    EXPECT_EQ(bound.targetType, 13u | (3u << 28));
}

// Binds a mixed list in one call, successes and failures together. Results keep the order of the
// ids, and a failed id still takes its place as an unbound entry, so an index into one list is
// valid for the other.
TEST_F(AnimationBinderTest, BindCurvesOverTheHierarchy)
{
    const std::vector<CurveID> ids = {
        CurveID("arm", 4, "m_LocalRotation", nullptr),
        CurveID("arm/hand", 4, "m_LocalPosition", nullptr),
        CurveID("missing", 4, "m_LocalPosition", nullptr),
        CurveID("leg", 21, "_Shininess", nullptr),  // leg has no renderer
        CurveID("arm", 21, "[1]._Shininess", nullptr),
        CurveID("arm", 137, "blendShape.smile", nullptr),  // arm has no skinned renderer
        CurveID("arm/hand", 137, "blendShape.smile", nullptr),
        CurveID("", 1, "m_IsActive", nullptr),
        CurveID("arm", 82, "m_Volume", nullptr),
        CurveID("arm", 82, "m_Unknown", nullptr),
        CurveID("arm", 114, "m_Enabled", nullptr),  // no script
        CurveID("leg", 4, "m_LocalScale", nullptr),
    };
    std::vector<LegacyBoundCurve> bound;
    // The list and the mask start with leftovers on purpose: the checks below pass only if the
    // call replaces both instead of adding to them.
    std::vector<Transform*> affected = {leg};
    uint32_t mask = 0xFF;
    // Has to exist before the call to catch anything the binder might log.
    LogCapture log;
    binder.BindCurves(ids, *root, bound, affected, mask);
    EXPECT_TRUE(log.Entries().empty()) << "failures are silent";
    ASSERT_EQ(bound.size(), ids.size());
    // Both tables run parallel to ids; kind 0 and a null target mark the curves that found nothing
    // to bind to.
    const uint32_t kinds[] = {2, 1, 0, 0, 11, 0, 7, 8, 5, 0, 0, 3};
    const Object* targets[] = {armTransform, handTransform, nullptr, nullptr, arm, nullptr, hand,
                               root->GetGameObject(), probe, nullptr, nullptr, leg};
    for (size_t i = 0; i < ids.size(); ++i)
    {
        SCOPED_TRACE(ids[i].path + " " + ids[i].attribute);
        EXPECT_EQ(uint32_t(bound[i].GetKind()), kinds[i]);
        EXPECT_EQ(bound[i].targetObject, targets[i]);
        EXPECT_EQ(bound[i].targetInstanceID, targets[i] ? targets[i]->GetInstanceId() : 0);
        EXPECT_EQ(bound[i].stateMask, 0u);
    }
    EXPECT_EQ(bound[4].materialIndex, 1);
    // The bits sum to 11, with nothing left of the initial 0xFF. The later call with a lone
    // position curve gives 1.
    EXPECT_EQ(mask, 2u | 1u | 8u);
    // arm is bound, so its child hand is not listed apart.
    EXPECT_EQ(affected, (std::vector<Transform*>{armTransform, leg}));

    // Only a position below the root: the mask and the list follow.
    binder.BindCurves({CurveID("arm/hand", 4, "m_LocalPosition", nullptr)}, *root, bound, affected, mask);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(affected, std::vector<Transform*>{handTransform});
    binder.BindCurves({CurveID("", 4, "m_LocalScale", nullptr), CurveID("leg", 4, "m_LocalScale", nullptr)}, *root,
                      bound, affected, mask);
    // Both transforms are bound, but leg lies below the root, so the root alone covers it.
    EXPECT_EQ(affected, std::vector<Transform*>{root});

    LegacyBoundCurve one;
    EXPECT_TRUE(binder.BindCurve(CurveID("arm/hand", 137, "blendShape.blink", nullptr), *root, one));
    EXPECT_EQ(one.GetBlendShapeIndex(), 2);
    EXPECT_FALSE(binder.BindCurve(CurveID("arm/nothing", 137, "blendShape.blink", nullptr), *root, one));
    // The same variable held a blend shape binding just before, so a failed call clears its output
    // and leaves no usable old target behind.
    EXPECT_EQ(one.GetKind(), kUnbound);
}

TEST_F(AnimationBinderTest, SetFloatValueByKind)
{
    // Binds afresh for each write and returns the binding by value. A failure is reported with the
    // attribute's name but does not stop the test.
    auto bind = [&](const char* path, int classID, const char* attribute) {
        LegacyBoundCurve bound;
        EXPECT_TRUE(binder.BindCurve(CurveID(path, classID, attribute, nullptr), *root, bound)) << attribute;
        return bound;
    };
    // Kind 5: the float as given.
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm", 82, "m_Settings.pitch"), -3.25f));
    EXPECT_EQ(probe->settings.pitch, -3.25f);
    // Kind 6: 1 beyond 0.001 either way, else 0.
    struct Flag
    {
        float value;
        uint8_t stored;
    };
    // The comparison is strict and ignores the sign: 0.0011 and -0.0011 store 1, while exactly
    // 0.001 stores 0.
    for (const Flag& f : {Flag{0.0011f, 1}, Flag{-0.0011f, 1}, Flag{0.001f, 0}, Flag{-0.0005f, 0}, Flag{7.0f, 1}})
    {
        EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm", 82, "m_Loop"), f.value));
        // Looks at the raw byte, since the stored value has to be exactly 1: for 7.0 a byte of 7
        // would be wrong, and reading it as a bool could hide that.
        EXPECT_EQ(std::bit_cast<uint8_t>(probe->loop), f.stored) << f.value;
        EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm", 82, "m_FlagByte"), f.value));
        EXPECT_EQ(probe->flagByte, f.stored) << f.value;
    }
    // Kind 7: the shape's weight.
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm/hand", 137, "blendShape.smile"), 42.0f));
    EXPECT_EQ(hand->GetBlendShapeWeight(1), 42.0f);
    // Kind 8: within 0.001 deactivates.
    Vorna::GameObject* legObject = leg->GetGameObject();
    // Deactivating comes first, so that the following write has a real change to make when it
    // turns the object on again.
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("leg", 1, "m_IsActive"), 0.0009f));
    EXPECT_FALSE(legObject->IsSelfActive());
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("leg", 1, "m_IsActive"), -0.5f));
    EXPECT_TRUE(legObject->IsSelfActive());
    // Transform and reference kinds are not the float writer's.
    EXPECT_FALSE(AnimationBinder::SetFloatValue(bind("arm", 4, "m_LocalPosition"), 1.0f));
    EXPECT_FALSE(AnimationBinder::SetFloatValue(bind("arm", 82, "m_Material"), 1.0f));
    EXPECT_FALSE(AnimationBinder::SetFloatValue(bind("arm", 82, "m_Sprite"), 1.0f));

    // Material kinds write the renderer's own copy of the indexed slot.
    const FastPropertyName shininess("_Shininess");
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm", 21, "[1]._Shininess"), 0.75f));
    // The slot is read again after the write because the write put a new material in it; the
    // pointer kept from SetUp still names the shared one.
    Material* own = arm->GetMaterial(1).Dereference();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, second);
    EXPECT_EQ(own->GetFloat(shininess), 0.75f);
    EXPECT_EQ(second->GetFloat(shininess), 0.5f) << "the shared material keeps its value";
    EXPECT_EQ(arm->GetMaterial(0).Dereference(), first) << "the other slot is left alone";

    const FastPropertyName color("_Color");
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm", 21, "_Color.a"), 0.3f));
    Material* ownFirst = arm->GetMaterial(0).Dereference();
    // No slot in the attribute means slot 0, which up to this write still held the shared
    // material.
    EXPECT_NE(ownFirst, first);
    EXPECT_FLOAT_EQ(ownFirst->GetColor(color).a, 0.3f);
    const FastPropertyName mainTex("_MainTex");
    EXPECT_TRUE(AnimationBinder::SetFloatValue(bind("arm", 21, "_MainTex.scale.y"), 4.0f));
    // Read through the pointer taken before this second write: the slot's copy is made once, and
    // later writes go to the same copy.
    EXPECT_EQ(ownFirst->GetTextureScale(mainTex).y, 4.0f);

    // A slot at or beyond the count writes nothing and adds no slot.
    EXPECT_FALSE(AnimationBinder::SetFloatValue(bind("arm", 21, "[2]._Shininess"), 9.0f));
    EXPECT_EQ(arm->GetMaterialCount(), 2);
    // A shape index the mesh no longer has writes nothing.
    LegacyBoundCurve stale = bind("arm/hand", 137, "blendShape.blink");
    hand->SetMesh(MakeMesh(4));
    EXPECT_FALSE(AnimationBinder::SetFloatValue(stale, 1.0f));
}

// After a field was written directly, its component is told through FinishLoad. Float and flag
// fields (kinds 5 and 6) lead to exactly one call with mode 0, a material reference to none.
TEST_F(AnimationBinderTest, FinishFieldWriteRunsForFieldKindsOnly)
{
    struct Case
    {
        const char* attribute;
        bool finishes;
    };
    for (const Case& c : {Case{"m_Volume", true}, Case{"m_Loop", true}, Case{"m_Material", false}})
    {
        LegacyBoundCurve bound;
        ASSERT_TRUE(binder.BindCurve(CurveID("arm", 82, c.attribute, nullptr), *root, bound));
        // Cleared after binding and right before the call under test, so calls from set-up or from
        // the previous case are not counted.
        probe->finishLoads.clear();
        AnimationBinder::FinishFieldWrite(bound);
        EXPECT_EQ(probe->finishLoads, c.finishes ? std::vector<int>{0} : std::vector<int>{}) << c.attribute;
    }
    // Despite its name this holds an m_IsActive binding (kind 8), whose target is leg's game
    // object.
    LegacyBoundCurve position;
    ASSERT_TRUE(binder.BindCurve(CurveID("leg", 1, "m_IsActive", nullptr), *root, position));
    AnimationBinder::FinishFieldWrite(position);  // a game object: nothing to finish
}
