/*
 * Exercises the rules that decide which components a game object may take, which ones are brought
 * along with them, and which may leave again. The table tests compare the engine's lookups with a
 * second list kept here, while the other tests drive the add, add-by-name, create and remove
 * functions on small scenes. Those compare the returned pointer, the error text, the log and the
 * list of component class ids in order. Many expectations use bare class ids: 4 is Transform, 54
 * Rigidbody, 65 BoxCollider, and 114 the behaviour that carries a script. The scene fixture
 * supplies the objects, the scripting double and the journal of awake calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Scene/ComponentRequirements.h"
#include "Runtime/Scene/ComponentRuleMessages.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Scene/SceneTestSupport.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
// The rule tables as the design lists them, kept apart from the engine's
// copy so that a slip in either shows.
struct NamePair
{
    // The class that holds the rule. Classes derived from it are covered too, because ExpectedSet
    // tests derivation and not equality.
    const char* a;
    // The class that a requires or conflicts with, depending on which table the pair is in.
    const char* b;
};

const std::vector<NamePair>& DesignRequired()
{
    // Built once on the first call and shared by reference afterwards. The order of the entries
    // carries no meaning, since ExpectedSet sorts what it collects.
    static const std::vector<NamePair> pairs = [] {
        std::vector<NamePair> all;
        for (const char* a : {"Renderer", "MeshFilter", "ParticleAnimator", "EllipsoidParticleEmitter",
                              "WorldParticleCollider", "ParticleSystem", "ParticleSystemRenderer", "Camera", "Light",
                              "SpriteRenderer", "Rigidbody", "Rigidbody2D", "Collider2D", "Joint2D", "GUIElement",
                              "AudioSource", "AudioListener", "AudioReverbZone", "TextMesh", "Collider", "Halo",
                              "Cloth"})
            all.push_back({a, "Transform"});
        all.push_back({"Joint2D", "Rigidbody2D"});
        for (const char* a : {"AudioLowPassFilter", "AudioEchoFilter", "AudioDistortionFilter", "AudioReverbFilter",
                              "AudioHighPassFilter", "AudioChorusFilter"})
            all.push_back({a, "AudioBehaviour"});
        // TextMesh is also in the Transform list above, so its expected set is the union of both
        // entries: 4 and 23.
        all.push_back({"TextMesh", "MeshRenderer"});
        all.push_back({"Joint", "Rigidbody"});
        all.push_back({"ConstantForce", "Rigidbody"});
        all.push_back({"FlareLayer", "Camera"});
        all.push_back({"GUILayer", "Camera"});
        all.push_back({"ClothRenderer", "InteractiveCloth"});
        all.push_back({"SkinnedCloth", "SkinnedMeshRenderer"});
        return all;
    }();
    return pairs;
}

const std::vector<NamePair>& DesignConflicting()
{
    static const std::vector<NamePair> pairs = [] {
        std::vector<NamePair> all;
        // A lookup reads a pair only from a to b, so each conflict has to be entered in both
        // directions. With one direction alone, the refusal would depend on which of the two
        // components was there first.
        for (const char* a : {"MeshFilter", "MeshRenderer"})
            all.push_back({a, "SpriteRenderer"});
        for (const char* b : {"MeshFilter", "MeshRenderer"})
            all.push_back({"SpriteRenderer", b});
        // Four 3D classes against three 2D ones give 12 combinations, entered both ways for 24
        // pairs. Naming the bases is enough: BoxCollider2D gets its conflicts through Collider2D.
        for (const char* a : {"Rigidbody", "Collider", "Joint", "ConstantForce"})
            for (const char* b : {"Rigidbody2D", "Collider2D", "Joint2D"})
            {
                all.push_back({a, b});
                all.push_back({b, a});
            }
        return all;
    }();
    return pairs;
}

// Looked up by the class's own name, with no walk up to its bases. A new class derived from one of
// these has to be listed itself before it may repeat.
const std::set<std::string> kDesignMultiple = {
    "SpringJoint2D", "DistanceJoint2D", "HingeJoint2D", "HingeJoint", "FixedJoint", "CharacterJoint",
    "ConfigurableJoint", "SpringJoint", "AudioSource", "OffMeshLink", "Skybox", "MonoBehaviour", "NetworkView",
    "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "CircleCollider2D", "BoxCollider2D",
    "EdgeCollider2D", "PolygonCollider2D"};

// What the design's pairs give a class: every b whose a the class derives from.
std::vector<int> ExpectedSet(const std::vector<NamePair>& pairs, int classId)
{
    // The set drops duplicates and yields ascending ids, which is the order the engine's tables
    // are expected to answer in, so the two vectors can be compared directly.
    std::set<int> result;
    for (const NamePair& pair : pairs)
    {
        const int a = StringToClassId(pair.a);
        const int b = StringToClassId(pair.b);
        // A name that resolves to a negative id leaves its pair out of the expectation. For
        // HingeJoint, the pair Joint and Rigidbody matches by derivation and gives 54.
        if (a >= 0 && b >= 0 && IsDerivedFrom(classId, a))
            result.insert(b);
    }
    return std::vector<int>(result.begin(), result.end());
}

// std::span has no operator==, so the answer is copied into a vector that EXPECT_EQ can compare.
std::vector<int> AsVector(std::span<const int> set)
{
    return std::vector<int>(set.begin(), set.end());
}

// Ids come back in component order with repeats kept, so one comparison checks what was added, how
// many times, and in which sequence.
std::vector<int> ComponentClassIds(GameObject& gameObject)
{
    std::vector<int> ids;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        ids.push_back(gameObject.GetComponentClassIdAt(i));
    return ids;
}

// Adds nothing to SceneTest; it gives these tests a suite name of their own.
class ComponentRulesTest : public SceneTest
{
};
}  // namespace

// --- Tables ---

TEST_F(ComponentRulesTest, TablesMatchTheDesignForEveryRegisteredClass)
{
    for (int classId = 0; classId < kClassCount; ++classId)
    {
        // Class ids have gaps, and only registered ids take part in the comparison.
        if (!IsClassRegistered(classId))
            continue;
        SCOPED_TRACE(ClassIdToName(classId));
        EXPECT_EQ(AsVector(FindRequiredComponents(classId)), ExpectedSet(DesignRequired(), classId));
        EXPECT_EQ(AsVector(FindConflictingComponentClasses(classId)), ExpectedSet(DesignConflicting(), classId));
        // The expected value is a bool built from count, which is 0 or 1 for a set.
        EXPECT_EQ(DoesComponentAllowMultipleInstances(classId), kDesignMultiple.count(ClassIdToName(classId)) == 1);
    }
}

TEST_F(ComponentRulesTest, TablesReachDerivedClassesAndStaySorted)
{
    // Hinge joints inherit the joint's rule; the 2D collider its base's
    // conflicts, in ascending id whatever order they were entered in.
    EXPECT_EQ(AsVector(FindRequiredComponents(kHingeJointClassId)), (std::vector<int>{54}));
    EXPECT_EQ(AsVector(FindRequiredComponents(kTextMeshClassId)), (std::vector<int>{4, 23}));
    // The ids are Rigidbody, Collider, Joint and ConstantForce, the four 3D classes that conflict
    // with Collider2D, the base of BoxCollider2D.
    EXPECT_EQ(AsVector(FindConflictingComponentClasses(kBoxCollider2DClassId)),
              (std::vector<int>{54, 56, 57, kConstantForceClassId}));
    EXPECT_EQ(AsVector(FindConflictingComponentClasses(65)), (std::vector<int>{50, 53, 230}));
    // The multiple set holds exact classes: a collider's base is not in it.
    EXPECT_TRUE(DoesComponentAllowMultipleInstances(65));
    EXPECT_FALSE(DoesComponentAllowMultipleInstances(56));
    // The lookups have to accept any int. Ids below zero and from kClassCount upwards lie outside
    // the table, while 0 and 7 lie inside it and still have no rules; all of them answer with an
    // empty set and false.
    for (int id : {-1, 0, 7, kClassCount, 100000})
    {
        EXPECT_TRUE(FindRequiredComponents(id).empty()) << id;
        EXPECT_TRUE(FindConflictingComponentClasses(id).empty()) << id;
        EXPECT_FALSE(DoesComponentAllowMultipleInstances(id)) << id;
    }
}

// --- Refusals ---

TEST_F(ComponentRulesTest, RefusalsCarryTheExactTexts)
{
    struct Case
    {
        const char* what;
        std::vector<int> present;  // attached before the add
        int classId;
        const char* expected;
    };
    // A conflict message names the class from the rule, not the component that is present: with a
    // BoxCollider2D attached, the text says 'Collider2D'. The last row gets its text because the
    // loop passes a null script for class 114.
    const Case cases[] = {
        {"not a component", {}, 21, "Can't add component because 'Material' is not derived from Component."},
        {"game object", {}, 1, "Can't add component because 'GameObject' is not derived from Component."},
        {"conflict", {kBoxCollider2DClassId}, 54,
         "Can't add component 'Rigidbody' to Crate because it conflicts with the existing 'Collider2D' derived "
         "component!"},
        {"conflict both ways", {65}, 50,
         "Can't add component 'Rigidbody2D' to Crate because it conflicts with the existing 'Collider' derived "
         "component!"},
        {"second of a kind", {54}, 54,
         "Can't add component 'Rigidbody' to Crate because such a component is already added to the game object!"},
        {"abstract", {}, 56,
         "Cannot add component of type 'Collider' because it is abstract. Add component of type that is derived "
         "from 'Collider' instead."},
        {"no binding", {}, 95, "Can't add component because the component 'Animator' can't be produced."},
        {"no script", {}, 114, "Can't add script behaviour because the script couldn't be found."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameObject* go = MakeGameObject("Crate");
        for (int id : c.present)
            ASSERT_NE(Attach(*go, id), nullptr);
        // Taken after the setup and before the add, so the comparison below shows that these
        // refusals leave the component list as it was.
        const std::vector<int> before = ComponentClassIds(*go);
        std::string error;
        EXPECT_EQ(AddComponentToGameObject(*go, c.classId, nullptr, &error), nullptr);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(ComponentClassIds(*go), before);
        // Without an error string the refusal is silent.
        SceneLogRecorder log;
        EXPECT_EQ(AddComponentToGameObject(*go, c.classId, nullptr, nullptr), nullptr);
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST_F(ComponentRulesTest, GeneratedPrefabRefusesOnlyWhenPersistent)
{
    GameObject* go = MakeGameObject("Imported", false);
    go->SetHideFlags(8);
    // Hide flag 8 alone does not block the add. The refusal below needs the flag and persistence
    // together.
    ASSERT_NE(AddComponentToGameObject(*go, 54, nullptr, nullptr), nullptr);

    GameObject* persistent = MakeGameObject("Imported", false);
    persistent->SetHideFlags(8);
    persistent->SetPersistentFlag(true);
    std::string error;
    EXPECT_EQ(AddComponentToGameObject(*persistent, 54, nullptr, &error), nullptr);
    EXPECT_EQ(error,
              "Can't add component 'Rigidbody' to Imported because the game object is a generated prefab and can "
              "only be modified through an AssetPostprocessor.");
    persistent->SetPersistentFlag(false);
}

TEST_F(ComponentRulesTest, CollidersAndJointsMayRepeatOthersMayNot)
{
    GameObject* go = MakeGameObject("Crate");
    EXPECT_NE(AddComponentToGameObject(*go, 65, nullptr, nullptr), nullptr);
    EXPECT_NE(AddComponentToGameObject(*go, 65, nullptr, nullptr), nullptr);
    // The first joint brings in a Rigidbody, which lands in front of it. The second joint finds
    // that one and adds none, so the final list holds a single 54 between the colliders and the
    // joints.
    EXPECT_NE(AddComponentToGameObject(*go, kHingeJointClassId, nullptr, nullptr), nullptr);
    EXPECT_NE(AddComponentToGameObject(*go, kHingeJointClassId, nullptr, nullptr), nullptr);
    EXPECT_EQ(AddComponentToGameObject(*go, 54, nullptr, nullptr), nullptr);  // the joints added one
    EXPECT_EQ(AddComponentToGameObject(*go, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 65, 65, 54, kHingeJointClassId, kHingeJointClassId}));
}

// The order of the checks shows in rows that meet two conditions. Status -3 with the editor flag
// still gives the file name text, so it is tested before the flag. Status -5 gives the editor text
// with the flag and the interface text without it, so the flag is tested before that status. A
// status with no text of its own, such as 9, ends in the same message as -2.
TEST_F(ComponentRulesTest, ScriptRefusalsFollowTheirPrecedence)
{
    struct Case
    {
        int status;
        bool editor;
        const char* expected;
    };
    const Case cases[] = {
        {-3, true, "Can't add script behaviour Mover. The scripts file name does not match the name of the class "
                   "defined in the script!"},
        {-5, true, "Can't add script behaviour Mover because it is an editor script. To attach a script it needs to "
                   "be outside the 'Editor' folder."},
        {-5, false, "Can't add script behaviour Mover. The script can't be an interface!"},
        {-4, false, "Can't add script behaviour Mover. The script class can't be abstract!"},
        {-1, false, "Script Mover has not finished compilation yet. Please wait until compilation of the script has "
                    "finished and try again."},
        {-6, false, "Can't add script behaviour Mover. Generic MonoBehaviours are not supported!"},
        {-2, false, "Can't add script behaviour Mover. The script needs to derive from MonoBehaviour!"},
        {9, false, "Can't add script behaviour Mover. The script needs to derive from MonoBehaviour!"},
    };
    ScriptingClass* mover = m_Scripting.MakeClass("Mover");
    GameObject* go = MakeGameObject("Crate");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        // The scripts of all rows share one class and one game object. That works because each row
        // is refused; the count of 2 at the end is the Transform plus the single usable script.
        TestScript* script = m_Scripting.MakeScript(mover, c.status);
        script->editorScript = c.editor;
        std::string error;
        EXPECT_EQ(AddComponentToGameObject(*go, 114, script, &error), nullptr);
        EXPECT_EQ(error, c.expected);
    }
    // An editor flag alone does not refuse a usable script.
    TestScript* usable = m_Scripting.MakeScript(mover, 0);
    usable->editorScript = true;
    EXPECT_NE(AddComponentToGameObject(*go, 114, usable, nullptr), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 2);
}

// --- Requirements ---

TEST_F(ComponentRulesTest, RequiredComponentsArriveFirstAndAwake)
{
    GameObject* go = MakeGameObject("Sign");
    Component* text = AddComponentToGameObject(*go, kTextMeshClassId, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    // TextMesh requires 4 and 23. The Transform is already there, so only the MeshRenderer is
    // added, and it goes in front of the text that asked for it.
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 23, kTextMeshClassId}));
    EXPECT_EQ(go->GetComponentAt(2), text);
    // Both awake steps of the MeshRenderer come before the first one of the TextMesh, so a
    // component can count on its requirements being awake when its own awake runs.
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"Sign.MeshRenderer:load8", "Sign.MeshRenderer:load4",
                                                         "Sign.TextMesh:load8", "Sign.TextMesh:load4"}));
}

TEST_F(ComponentRulesTest, RequirementsChainThroughRequiredClasses)
{
    // A game object without even a transform: the GUI layer needs a camera,
    // which needs a transform.
    GameObject* go = Vorna::CreateGameObjectFromCode("Eye");
    // Each required class is added with its own requirements first. Adding 92 asks for 20, which
    // asks for 4, so the order of arrival is 4, 20, 92.
    ASSERT_NE(AddComponentToGameObject(*go, 92, nullptr, nullptr), nullptr);
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 20, 92}));
    // A requirement met by a derived class is not added again.
    GameObject* rig = MakeGameObject("Rig");
    ASSERT_NE(Attach(*rig, 54), nullptr);
    ASSERT_NE(AddComponentToGameObject(*rig, kConstantForceClassId, nullptr, nullptr), nullptr);
    EXPECT_EQ(ComponentClassIds(*rig), (std::vector<int>{4, 54, kConstantForceClassId}));
}

// AudioLowPassFilter requires AudioBehaviour, which is abstract and so can't be created on the
// caller's behalf. The add fails and names the concrete classes to choose from. The text goes to
// the log even though the caller passed an error string, so a caller that also logs the string
// would report it twice.
TEST_F(ComponentRulesTest, AbstractRequirementListsItsConcreteClassesAndIsLogged)
{
    GameObject* go = MakeGameObject("Radio");
    SceneLogRecorder log;
    std::string error;
    EXPECT_EQ(AddComponentToGameObject(*go, kAudioLowPassFilterClassId, nullptr, &error), nullptr);
    const std::string expected =
        "Adding component failed. Add required component of type 'AudioListener' or 'AudioSource' to the game "
        "object 'Radio' first.";
    EXPECT_EQ(error, expected);
    EXPECT_EQ(log.Entries(), (std::vector<SceneLogRecorder::Entry>{{expected, 319, 0}}));
    EXPECT_EQ(go->GetComponentCount(), 1);

    // With an audio source there (a class derived from the requirement) the filter goes on.
    ASSERT_NE(Attach(*go, 82), nullptr);
    EXPECT_NE(AddComponentToGameObject(*go, kAudioLowPassFilterClassId, nullptr, nullptr), nullptr);
}

// Requirements are handled before the check for an abstract class, and nothing is rolled back. A
// null answer therefore does not mean that the game object is unchanged.
TEST_F(ComponentRulesTest, RequiredComponentsAddedBeforeARefusalStay)
{
    GameObject* go = MakeGameObject("Hinge");
    std::string error;
    // The joint base is abstract, but its rigidbody requirement is met first.
    EXPECT_EQ(AddComponentToGameObject(*go, 57, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Cannot add component of type 'Joint' because it is abstract. Add component of type that is "
                     "derived from 'Joint' instead.");
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 54}));
}

// --- Script requirements ---

TEST_F(ComponentRulesTest, ScriptRequirementsAddEngineClassesAndScriptsOnceEvenInACycle)
{
    ScriptingClass* behaviourBase = m_Scripting.MakeClass("MonoBehaviour", nullptr, "VornaEngine");
    ScriptingClass* driver = m_Scripting.MakeClass("Driver", behaviourBase);
    ScriptingClass* engine = m_Scripting.MakeClass("Engine", behaviourBase);
    // The two scripts require each other. Adding the driver first adds 54, then the engine; the
    // engine asks for the driver, which is already being added, so the recursion ends there. The
    // engine lands before the driver, giving 4, 54, 114, 114.
    driver->required = {m_Scripting.EngineClass(54), engine};
    engine->required = {driver};
    TestScript* driverScript = m_Scripting.MakeScript(driver);
    TestScript* engineScript = m_Scripting.MakeScript(engine);

    GameObject* go = MakeGameObject("Car");
    auto* added = dynamic_cast<TestBehaviour*>(AddComponentToGameObject(*go, 114, driverScript, nullptr));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->script, driverScript);
    ASSERT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 54, 114, 114}));
    // Both behaviours have class id 114, so only their script tells them apart.
    EXPECT_EQ(dynamic_cast<TestBehaviour*>(go->GetComponentAt(2))->script, engineScript);
    EXPECT_EQ(go->GetComponentAt(3), added);
    // One query for each of the two script classes: the cycle does not ask the driver for its
    // requirements again.
    EXPECT_EQ(m_Scripting.requiredTypeQueries, 2);

    // A second add of the driver finds its requirements met.
    ASSERT_NE(AddComponentToGameObject(*go, 114, driverScript, nullptr), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 5);
}

// Requirements of a script are looser than those of an engine class. One that can't be met is
// logged or skipped, and the remaining ones and the script itself are still added. An engine class
// with an unmet abstract requirement is refused instead.
TEST_F(ComponentRulesTest, ScriptRequirementChoicesAndFailuresGoOn)
{
    ScriptingClass* collider = m_Scripting.EngineClass(56);
    ScriptingClass* unknown = m_Scripting.MakeClass("Unknown", nullptr, "Plugins");
    // An engine name outside the engine's namespace is a script class; with
    // no script for it, it is skipped.
    ScriptingClass* fakeBody = m_Scripting.MakeClass("Rigidbody", nullptr, "Plugins");
    // The odd spelling is deliberate input: the namespace is matched without regard to case, so
    // this resolves to the engine's Light, class 108.
    ScriptingClass* light = m_Scripting.MakeClass("Light", nullptr, "vornaENGINE");
    ScriptingClass* lamp = m_Scripting.MakeClass("Lamp");
    // Taken in this order: no script exists for unknown, so it is skipped; the collider is
    // abstract and gets logged; fakeBody is skipped and does not become a 54; the light is added.
    // That leaves 4, 108, 114 and one log entry.
    lamp->required = {unknown, collider, fakeBody, light};
    TestScript* lampScript = m_Scripting.MakeScript(lamp);

    GameObject* go = MakeGameObject("Lamp");
    SceneLogRecorder log;
    ASSERT_NE(AddComponentToGameObject(*go, 114, lampScript, nullptr), nullptr);
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 108, 114}));
    EXPECT_EQ(log.Entries(),
              (std::vector<SceneLogRecorder::Entry>{
                  {"Adding component failed. Add required component of type 'MeshCollider' or 'BoxCollider' or "
                   "'SphereCollider' or 'CharacterController' or 'WheelCollider' to the game object 'Lamp' first.",
                   193, 0}}));

    // A component that derives from the required class meets it.
    GameObject* boxed = MakeGameObject("Boxed");
    ASSERT_NE(Attach(*boxed, 65), nullptr);
    SceneLogRecorder quiet;
    ASSERT_NE(AddComponentToGameObject(*boxed, 114, lampScript, nullptr), nullptr);
    EXPECT_EQ(ComponentClassIds(*boxed), (std::vector<int>{4, 65, 108, 114}));
    EXPECT_TRUE(quiet.Entries().empty());
}

TEST_F(ComponentRulesTest, BehaviourDestroyedBySettingItsScriptAnswersNull)
{
    TestScript* script = m_Scripting.MakeScript(m_Scripting.MakeClass("SelfDestruct"));
    // The hook runs inside the add, while the new behaviour is being given its script. The add
    // must notice that the behaviour is gone and answer null, or the caller would receive a
    // dangling pointer.
    m_Scripting.onSetScript = [](TestBehaviour& behaviour) { DestroySingleObject(&behaviour); };
    GameObject* go = MakeGameObject("Bomb");
    EXPECT_EQ(AddComponentToGameObject(*go, 114, script, nullptr), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(ComponentRulesTest, ComponentWhoseAddNoticeDestroysTheGameObjectAnswersNull)
{
    // Makes each BoxCollider a trap: when a Rigidbody joins the same game object, the collider's
    // handler destroys the whole object in the middle of the add. Other additions pass through,
    // which lets the setup below attach the collider itself.
    RegisterMessageHandler(65, kOnDidAddComponent,
                           [](Object& receiver, int, MessageData& data) {
                               if (data.GetPointer<Object>()->GetClassId() == 54)
                                   DestroyObjectHighLevel(static_cast<Component&>(receiver).GetGameObject());
                           },
                           Component::kClassId);
    // Has to follow the registration, so that the table is built with the new handler in it.
    BuildMessageDispatchTable();
    GameObject* go = MakeGameObject("Trap");
    ASSERT_NE(AddComponentToGameObject(*go, 65, nullptr, nullptr), nullptr);
    // Read before the fatal add, because go may not be dereferenced afterwards. Alive takes the
    // id, not the pointer.
    const int32_t id = go->GetInstanceId();
    EXPECT_EQ(AddComponentToGameObject(*go, 54, nullptr, nullptr), nullptr);
    EXPECT_FALSE(Alive(id));

    // A required component's notice: the requesting add stops there.
    GameObject* chained = MakeGameObject("Trap");
    ASSERT_NE(AddComponentToGameObject(*chained, 65, nullptr, nullptr), nullptr);
    const int32_t chainedId = chained->GetInstanceId();
    SceneLogRecorder quiet;
    // ConstantForce requires a Rigidbody, and adding that one springs the trap. The outer add must
    // not go on to attach the force to a destroyed object.
    EXPECT_EQ(AddComponentToGameObject(*chained, kConstantForceClassId, nullptr, nullptr), nullptr);
    EXPECT_FALSE(Alive(chainedId));
    EXPECT_TRUE(quiet.Entries().empty());

    // The same through a script's requirements.
    ScriptingClass* rider = m_Scripting.MakeClass("Rider");
    // The Rigidbody comes first in the list, so the second requirement is still pending when the
    // object dies and must not be tried.
    rider->required = {m_Scripting.EngineClass(54), m_Scripting.EngineClass(135)};
    TestScript* riderScript = m_Scripting.MakeScript(rider);
    GameObject* scripted = MakeGameObject("Trap");
    ASSERT_NE(AddComponentToGameObject(*scripted, 65, nullptr, nullptr), nullptr);
    const int32_t scriptedId = scripted->GetInstanceId();
    EXPECT_EQ(AddComponentToGameObject(*scripted, 114, riderScript, nullptr), nullptr);
    EXPECT_FALSE(Alive(scriptedId));
    EXPECT_TRUE(quiet.Entries().empty());

    // Creating: the names after the fatal one are not added to freed memory.
    SceneLogRecorder log;
    EXPECT_EQ(CreateGameObject("Trap", "Transform", "BoxCollider", "Rigidbody", "SphereCollider", nullptr), nullptr);
    EXPECT_TRUE(log.Entries().empty());
}

// --- By name ---

TEST_F(ComponentRulesTest, AddByNameResolvesEngineClassesThenScripts)
{
    TestScript* script = m_Scripting.MakeScript(m_Scripting.MakeClass("Wheel"));
    struct Case
    {
        const char* name;
        int classId;  // -1: refused
        const char* error;
    };
    // The prefix "VornaEngine." is cut off before the lookup, which is why the error for
    // "VornaEngine.Nope" speaks only of 'Nope'. A name that matches an engine class which is no
    // component gets the derivation message, not the one for unknown names.
    const Case cases[] = {
        {"VornaEngine.Rigidbody", 54, ""},
        {"BoxCollider", 65, ""},
        {"Wheel", 114, ""},
        {"Nope", -1, "Can't add component because class 'Nope' doesn't exist!"},
        {"VornaEngine.Nope", -1, "Can't add component because class 'Nope' doesn't exist!"},
        {"Material", -1, "Can't add component because 'Material' is not derived from Component."},
        {"VornaEngine.GameObject", -1, "Can't add component because 'GameObject' is not derived from Component."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* go = MakeGameObject("Cart");
        std::string error;
        Component* component = AddComponentByName(*go, c.name, &error);
        EXPECT_EQ(error, c.error);
        if (c.classId < 0)
        {
            EXPECT_EQ(component, nullptr);
            continue;
        }
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->GetClassId(), c.classId);
        if (c.classId == 114)
        {
            EXPECT_EQ(static_cast<TestBehaviour*>(component)->script, script);
        }
    }
}

TEST_F(ComponentRulesTest, AddingSeveralNamesLogsEachFailureAndGoesOn)
{
    GameObject* go = Vorna::CreateGameObjectFromCode("Cart");
    SceneLogRecorder log;
    // The nullptr marks the end of the names. Of the five, three fail: an unknown class, a class
    // that is no component, and the second Rigidbody. Each failure is logged and the next name is
    // still tried.
    AddComponentsByName(*go, "Nope", "Transform", "Material", "Rigidbody", "Rigidbody", nullptr);
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 54}));
    EXPECT_EQ(log.Entries(),
              (std::vector<SceneLogRecorder::Entry>{
                  {"Can't add component because class 'Nope' doesn't exist!", 397, 0},
                  {"Can't add component because 'Material' is not derived from Component.", 405, 0},
                  {"Can't add component 'Rigidbody' to Cart because such a component is already added to the game "
                   "object!",
                   405, 0}}));
    // A null first name ends the list at once, so nothing is added.
    AddComponentsByName(*go, nullptr, nullptr);
    EXPECT_EQ(go->GetComponentCount(), 2);
}

// --- Creating game objects ---

TEST_F(ComponentRulesTest, CreateGameObjectMakesAnActiveRegisteredObjectWithItsComponents)
{
    GameObject* go = CreateGameObject("Player", "Transform", "Rigidbody", "BoxCollider", nullptr);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(FindLoadedObject(go->GetInstanceId()), go);
    // Objects created from code get negative instance ids.
    EXPECT_LT(go->GetInstanceId(), 0);
    EXPECT_STREQ(go->GetName(), "Player");
    EXPECT_TRUE(go->IsActive());
    EXPECT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 54, 65}));
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"Player.Rigidbody:load8", "Player.Rigidbody:load4",
                                                         "Player.BoxCollider:load8", "Player.BoxCollider:load4"}));

    GameObject* bare = CreateGameObject("Empty", nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    // Creation adds only the classes it is given; with no names, not even a Transform is there.
    EXPECT_EQ(bare->GetComponentCount(), 0);
}

// The order of the steps is visible in the Rigidbody: it carries flag value 3 itself, so the flags
// were on the game object before its components were added. The active argument is compared with 1
// and not treated as a truth value, so 2 leaves the object inactive.
TEST_F(ComponentRulesTest, CreateWithHideFlagsSetsThemFirstAndActivatesOnlyOnOne)
{
    GameObject* hidden = CreateGameObjectWithHideFlags("Hidden", 0, 3, "Transform", "Rigidbody", nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->IsActive());
    EXPECT_EQ(hidden->GetHideFlags(), 3);
    EXPECT_EQ(hidden->GetComponentAt(1)->GetHideFlags(), 3);
    // On an inactive object the first awake step is recorded as load0, where the active object in
    // the test above gives load8.
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"Hidden.Rigidbody:load0", "Hidden.Rigidbody:load4"}));

    for (int active : {1, 2})
    {
        GameObject* go = CreateGameObjectWithHideFlags("Shown", active, 1, "Transform", nullptr);
        EXPECT_EQ(go->IsActive(), active == 1) << active;
    }
}

// --- Removing ---

TEST_F(ComponentRulesTest, RemovalIsRefusedWhileAnotherComponentRequiresIt)
{
    GameObject* go = MakeGameObject("Cart");
    Component* body = Attach(*go, 54);
    Attach(*go, kConstantForceClassId);
    // Starts with text in it to show that the string is overwritten on refusal and, further down,
    // emptied when removal is allowed.
    std::string error = "stale";
    EXPECT_FALSE(CanRemoveComponent(*body, &error));
    EXPECT_EQ(error, "Can't remove Rigidbody because ConstantForce depends on it");

    Attach(*go, kHingeJointClassId);
    EXPECT_FALSE(CanRemoveComponent(*body, &error));
    // The message lists every dependent in component order, separated by commas.
    EXPECT_EQ(error, "Can't remove Rigidbody because ConstantForce, HingeJoint depends on it");

    // A second rigidbody serves them.
    Component* second = Attach(*go, 54);
    EXPECT_TRUE(CanRemoveComponent(*body, &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(CanRemoveComponent(*second, nullptr));
    // Nobody depends on the dependents.
    EXPECT_TRUE(CanRemoveComponent(*go->GetComponentAt(2), nullptr));
}

// Adding and removing judge a requirement differently. The filter may be added because the
// AudioSource derives from the required AudioBehaviour, but removal looks for a dependent that
// requires the source's exact class. None does, so the source can go while the filter stays.
TEST_F(ComponentRulesTest, RemovalComparesExactRequiredClasses)
{
    // The filter requires the audio base class, which the source only derives from.
    GameObject* go = MakeGameObject("Radio");
    Component* source = Attach(*go, 82);
    ASSERT_NE(AddComponentToGameObject(*go, kAudioLowPassFilterClassId, nullptr, nullptr), nullptr);
    EXPECT_TRUE(CanRemoveComponent(*source, nullptr));
}

// A Transform is refused even though nothing else on the object depends on it. A component without
// a game object is refused too, but the error string is left alone, so callers can't expect a text
// with every false.
TEST_F(ComponentRulesTest, TransformAndDetachedComponentsAreNeverRemovable)
{
    GameObject* go = MakeGameObject("Crate");
    std::string error;
    EXPECT_FALSE(CanRemoveComponent(*go->GetTransform(), &error));
    EXPECT_EQ(error,
              "Can't destroy Transform component of 'Crate'. If you want to destroy the game object, please call "
              "'Destroy' on the game object instead. Destroying the transform component is not allowed.");

    Component* loose = ObjectCast<Component>(CreateObjectFromCode(54, 0, kMemBaseObject, kCreateObjectDefault));
    error = "untouched";
    EXPECT_FALSE(CanRemoveComponent(*loose, &error));
    EXPECT_EQ(error, "untouched");
}

// Scripts are told apart by script class. The Driver also has class id 114, yet it does not stand
// in for the Mover, which stays held until a second Mover arrives. Messages show a script as its
// class name followed by "(Script)".
TEST_F(ComponentRulesTest, ScriptsHoldWhatTheyRequire)
{
    ScriptingClass* mover = m_Scripting.MakeClass("Mover");
    ScriptingClass* driver = m_Scripting.MakeClass("Driver");
    driver->required = {m_Scripting.EngineClass(54), mover};
    TestScript* moverScript = m_Scripting.MakeScript(mover);
    TestScript* driverScript = m_Scripting.MakeScript(driver);

    GameObject* go = MakeGameObject("Car");
    ASSERT_NE(AddComponentToGameObject(*go, 114, driverScript, nullptr), nullptr);
    ASSERT_EQ(ComponentClassIds(*go), (std::vector<int>{4, 54, 114, 114}));
    std::string error;
    EXPECT_FALSE(CanRemoveComponent(*go->GetComponentAt(1), &error));
    EXPECT_EQ(error, "Can't remove Rigidbody because Driver (Script) depends on it");
    EXPECT_FALSE(CanRemoveComponent(*go->GetComponentAt(2), &error));
    EXPECT_EQ(error, "Can't remove Mover (Script) because Driver (Script) depends on it");
    EXPECT_TRUE(CanRemoveComponent(*go->GetComponentAt(3), nullptr));

    // A second mover of the same script class lets either go.
    ASSERT_NE(AddComponentToGameObject(*go, 114, moverScript, nullptr), nullptr);
    EXPECT_TRUE(CanRemoveComponent(*go->GetComponentAt(2), nullptr));
}

TEST_F(ComponentRulesTest, ResetToDefaultsRunsBothResetsAndCreationFinish)
{
    GameObject* go = MakeGameObject("Box");
    Component* box = Attach(*go, 65);
    // Drops the entries from attaching the box, so that only what the reset causes is compared: a
    // single load0.
    SceneJournal().clear();
    ResetObjectToDefaults(*box);
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"Box.BoxCollider:load0"}));
}
