// Script assets and their caches over the fixture scripts of
// Tests/Fixtures/Managed/GameScripts/ScriptCacheScripts.cs: the stored form,
// the kinds and their texts, the fixed method entries with the coroutine and
// parameter rules, the message entries, the look-ups of the scripting
// manager, the cache's shared life, and scripts read on a loading thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// The namespace that the fixture scripts share. Loaded uses it by default and WriteScript always
// does, so a class name alone is enough to pick a script.
constexpr char kNamespace[] = "CacheScripts";
// Its 15 characters count in the byte offsets that the stored-form test checks.
constexpr char kAssembly[] = "GameScripts.dll";

// Gives each test script assets that are destroyed after it, and puts back the script list of the
// manager. That manager is one object for the whole process, so a registration left behind would
// be seen by later tests.
class MonoScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeMessageIdentifiers();
        // A copy, not a reference: tests clear and refill the live list.
        m_SavedScripts = mono_test::Manager().GetScripts();
    }
    void TearDown() override
    {
        // Slots that Forget set to null are skipped, since the test has already destroyed those
        // objects itself.
        for (Object* object : m_Objects)
            if (object)
                DestroySingleObject(object);
        // Drops whatever the test registered, including entries whose scripts were destroyed just
        // above.
        mono_test::Manager().GetScripts() = m_SavedScripts;
    }

    // Makes an empty script with no names and no cache, and keeps it for TearDown to destroy. A
    // test that destroys it earlier has to call Forget.
    MonoScript* NewScript()
    {
        auto* script =
            static_cast<MonoScript*>(CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, 0));
        m_Objects.push_back(script);
        return script;
    }
    /// A loaded script asset of the fixture class.
    MonoScript* Loaded(const char* className, const char* namespaceName = kNamespace)
    {
        // The names go in before FinishLoad, because that call builds the cache from them. The
        // class name also gives the asset name, so "Plain" becomes "Plain.cs".
        MonoScript* script = NewScript();
        script->SetName((std::string(className) + ".cs").c_str());
        script->SetNames(className, namespaceName, kAssembly);
        script->FinishLoad(kFinishLoadLoaded);
        return script;
    }
    // Takes an object that the test destroys itself off the clean-up list, so that TearDown does
    // not destroy it twice. Only addresses are compared and the object is not read, so the call
    // may come after the destruction.
    void Forget(Object* object)
    {
        for (Object*& held : m_Objects)
            if (held == object)
                held = nullptr;
    }

private:
    std::vector<Object*> m_Objects;
    MonoScriptSet m_SavedScripts;
};

// Reads four bytes in the machine's own byte order. The copy puts no alignment demand on the
// offset, but the caller must make sure that offset + 4 lies within the bytes.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Keeps the texts and drops the contexts, so that a whole log can be compared with one expected
// list.
std::vector<std::string> Messages(const LogContextCapture& log)
{
    std::vector<std::string> messages;
    for (const LogContextCapture::Entry& entry : log.Entries())
        messages.push_back(entry.message);
    return messages;
}

// Tells which class of a hierarchy supplied a method. A missing method gives null, so a failed
// look-up shows as an unequal class instead of a crash.
ScriptingClassPtr DeclaringClass(const ScriptingMethod* method)
{
    return method ? mono_method_get_class(method->monoMethod) : nullptr;
}
}  // namespace

// Checks the form from three sides: raw bytes at computed offsets, a read back into a second
// script, and the type tree that describes the fields.
TEST_F(MonoScriptTest, TheStoredFormIsTheNameOrderHashNamesAndEditorFlagWithoutTheText)
{
    MonoScript* script = NewScript();
    script->SetName("Spin.cs");
    // Set only to show that it stays out of the file: the size below has no room for it, and the
    // script read back has an empty text.
    script->AssignScriptText("class Spin {}");
    script->SetExecutionOrder(-5);
    script->SetNames("Spin", "Game", kAssembly);
    const std::vector<uint8_t> bytes = WriteObject(*script);

    // Name 4 + 7 + 1, order, hash, "Spin" and "Game" 4 + 4 each, the
    // assembly 4 + 15 + 1, the flag.
    ASSERT_EQ(bytes.size(), size_t(12 + 4 + 4 + 8 + 8 + 20 + 1));
    // The name fills bytes 0 to 11, so the order is at 12 and the hash at 16. The class name's
    // length is then at 20 with "Spin" up to 28, the namespace takes 28 to 36, and the assembly's
    // length is at 36.
    EXPECT_EQ(Int32At(bytes, 12), -5);
    EXPECT_EQ(Int32At(bytes, 20), 4);
    EXPECT_EQ(Int32At(bytes, 36), 15);
    // The 15 characters of the assembly name end at 55 and one byte pads them to 56, which leaves
    // the flag as the last of the 57 bytes.
    EXPECT_EQ(bytes.back(), 0);

    MonoScript* read = NewScript();
    // The read must use up exactly what was written. A field missing on one side would shift all
    // the fields after it.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_STREQ(read->GetName(), "Spin.cs");
    EXPECT_EQ(read->GetExecutionOrder(), -5);
    EXPECT_EQ(read->GetScriptClassName(), "Spin");
    EXPECT_EQ(read->GetNamespace(), "Game");
    EXPECT_EQ(read->GetAssemblyName(), kAssembly);
    EXPECT_FALSE(read->IsEditorScript());
    EXPECT_EQ(read->GetScript(), "");
    EXPECT_EQ(read->GetScriptFullClassName(), "Game.Spin");
    // With an empty namespace the full name has no leading dot.
    read->SetNames("Spin", "", kAssembly);
    EXPECT_EQ(read->GetScriptFullClassName(), "Spin");

    TypeTree tree;
    GenerateTypeTree(*read, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "MonoScript");
    EXPECT_EQ(tree.m_Version, 4);
    struct Field
    {
        std::string name, type;
        uint32_t metaFlags;
        // The defaulted comparison lets the two field lists be compared as whole vectors, order
        // included.
        bool operator==(const Field&) const = default;
    };
    std::vector<Field> fields;
    // The two alignment bits are masked out, so the list compares names, types and the remaining
    // flags only.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back({child.m_Name.c_str(), child.m_Type.c_str(),
                          child.m_MetaFlag & ~uint32_t(kMetaAlignBytes | kMetaAnyChildAligns)});
    const std::vector<Field> expected = {
        {"m_Name", "string", 1},          {"m_ExecutionOrder", "int", 16}, {"m_PropertiesHash", "unsigned int", 16},
        {"m_ClassName", "string", 16},    {"m_Namespace", "string", 16},   {"m_AssemblyName", "string", 16},
        {"m_IsEditorScript", "bool", 1},
    };
    EXPECT_EQ(fields, expected);
    // Strings are described as an array of characters, which is why the path goes through "Array"
    // to "data".
    const TypeTree* data = FindTypeTreeByPath(tree, "m_ClassName.Array.data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data->m_Type.c_str()), "char");
}

// Kinds from zero up can run and negative ones cannot. The test goes from the kinds of real
// fixture classes, through scripts without a cache, to the text and the validity of kind numbers
// given directly.
TEST_F(MonoScriptTest, TheKindSaysWhetherTheClassCanRunAndItsTextSaysWhyNot)
{
    struct Case
    {
        const char* className;
        int kind;
    };
    // An interface counts as abstract, like an abstract class. The generic class is named as in
    // metadata, with a backtick and the number of its type parameters.
    const std::vector<Case> cases = {
        {"Plain", kScriptKindBehaviour},         {"Settings", kScriptKindScriptableObject},
        {"NotAScript", kScriptKindNotDerived},   {"NoSuchClass", kScriptKindClassNotFound},
        {"AbstractScript", kScriptKindAbstract}, {"IScript", kScriptKindAbstract},
        {"GenericScript`1", kScriptKindGeneric},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        MonoScript* script = Loaded(c.className);
        EXPECT_EQ(script->GetScriptKind(), c.kind);
        // A usable script has one entry for each fixed method and each message, found or not, so
        // that an index is good for every usable script. An unusable one has an empty table, and
        // no index may be used on it.
        const bool usable = c.kind >= 0;
        EXPECT_EQ(script->GetScriptCache()->GetMethods().size(),
                  usable ? size_t(kScriptMethodCount + GetMessageCount()) : 0u);
        // The class is still known when the script cannot run, as for an abstract or generic one.
        // It is null only when no class of that name was found.
        EXPECT_EQ(script->GetClass() != nullptr, c.kind != kScriptKindClassNotFound);
    }
    // Without FinishLoad there is no cache, and both questions still have an answer: the kind says
    // not initialized and the class is null.
    MonoScript* unbuilt = NewScript();
    EXPECT_EQ(unbuilt->GetScriptKind(), kScriptKindNotInitialized);
    EXPECT_EQ(unbuilt->GetClass(), nullptr);
    // The loading thread's integration leaves the build to the awake.
    MonoScript* integrated = NewScript();
    integrated->SetNames("Plain", kNamespace, kAssembly);
    // The same names with kFinishLoadLoaded would have built the cache, so the mode alone makes
    // the difference.
    integrated->FinishLoad(kFinishLoadIntegrated);
    EXPECT_EQ(integrated->GetScriptCache(), nullptr);

    struct Text
    {
        int kind;
        std::string text;
    };
    // The file name is put into each text except that of -7, which names no file. Kinds that can
    // run give an empty text.
    const std::vector<Text> texts = {
        {-1, "The class in script file named 'Spin.cs' is not yet initialized!"},
        {-2, "The class defined in the script file named 'Spin.cs' is not derived from MonoBehaviour or "
             "ScriptableObject!"},
        {-3, "The class defined in script file named 'Spin.cs' does not match the file name!"},
        {-4, "The class in script file named 'Spin.cs' is abstract. The script class can't be abstract!"},
        {-6, "The class in script file named 'Spin.cs' is generic. Generic MonoBehaviours are not supported!"},
        {-7, "The referenced script on this Behaviour is missing!"},
        {0, ""},
        {1, ""},
    };
    for (const Text& t : texts)
        EXPECT_EQ(GetScriptErrorMessage(t.kind, "Spin.cs"), t.text) << t.kind;
    // Both ends of the valid range, 0 to 2, are tried, and then the nearest values outside it, -1
    // and 3.
    for (int kind : {0, 1, 2})
        EXPECT_TRUE(IsValidScriptKind(kind)) << kind;
    for (int kind : {-7, -1, 3})
        EXPECT_FALSE(IsValidScriptKind(kind)) << kind;
}

// Start and Main each have a plain entry and a coroutine entry. A method that breaks a rule leaves
// its own entry null and logs one error with the script as context, while the other methods of the
// class stay usable.
TEST_F(MonoScriptTest, StartMayBeACoroutineButNoOtherFixedMethodAndNoneTakesParameters)
{
    // Taken before the first load, since the errors are logged while FinishLoad builds the cache.
    // It covers all five scripts, so the order of the entries below is the order of loading.
    LogContextCapture log;
    MonoScript* coroutineStart = Loaded("CoroutineStart");
    MonoScriptCache* cache = coroutineStart->GetScriptCache();
    // A Start that is a coroutine fills only the coroutine entry. Code that reads kScriptStart
    // must therefore not take null to mean that the class has no Start.
    EXPECT_NE(cache->GetMethod(kScriptCoroutineStart), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptStart), nullptr);
    EXPECT_TRUE(log.Entries().empty());

    MonoScriptCache* plainStart = Loaded("PlainStart")->GetScriptCache();
    ASSERT_NE(plainStart->GetMethod(kScriptStart), nullptr);
    // An ordinary Start fills both entries with the same method, so the coroutine entry alone
    // finds either sort. Calling through both entries would run it twice.
    EXPECT_EQ(plainStart->GetMethod(kScriptCoroutineStart), plainStart->GetMethod(kScriptStart));
    ASSERT_NE(plainStart->GetMethod(kScriptMain), nullptr);
    EXPECT_EQ(plainStart->GetMethod(kScriptCoroutineMain), plainStart->GetMethod(kScriptMain));

    MonoScript* update = Loaded("UpdateWithParameter");
    EXPECT_EQ(update->GetScriptCache()->GetMethod(kScriptUpdate), nullptr);
    // LateUpdate is still found: the refused Update does not spoil the rest of the class.
    EXPECT_NE(update->GetScriptCache()->GetMethod(kScriptLateUpdate), nullptr);
    MonoScript* awake = Loaded("CoroutineAwake");
    EXPECT_EQ(awake->GetScriptCache()->GetMethod(kScriptAwake), nullptr);
    EXPECT_NE(awake->GetScriptCache()->GetMethod(kScriptFixedUpdate), nullptr);
    MonoScript* start = Loaded("StartWithParameter");
    EXPECT_EQ(start->GetScriptCache()->GetMethod(kScriptStart), nullptr);
    EXPECT_EQ(start->GetScriptCache()->GetMethod(kScriptCoroutineStart), nullptr);

    const std::vector<LogContextCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 3u);  // Start's two entries tell their error once
    EXPECT_EQ(entries[0].message, "Script error (UpdateWithParameter): Update() can not take parameters.");
    EXPECT_EQ(entries[0].context, update->GetInstanceId());
    EXPECT_EQ(entries[1].message, "Script error (CoroutineAwake): Awake() can not be a coroutine.");
    EXPECT_EQ(entries[1].context, awake->GetInstanceId());
    EXPECT_EQ(entries[2].message, "Script error (StartWithParameter): Start() can not take parameters.");
}

// DerivedPlain has an Update of its own and takes Awake from Plain, so the declaring class of each
// entry shows where the search found it.
TEST_F(MonoScriptTest, TheMostDerivedMethodOfANameWinsAndBaseMethodsAreFound)
{
    MonoScriptCache* cache = Loaded("DerivedPlain")->GetScriptCache();
    ScriptingClassPtr derived = mono_test::GameClass(kNamespace, "DerivedPlain");
    ScriptingClassPtr base = mono_test::GameClass(kNamespace, "Plain");
    EXPECT_EQ(DeclaringClass(cache->GetMethod(kScriptUpdate)), derived);
    EXPECT_EQ(DeclaringClass(cache->GetMethod(kScriptAwake)), base);
    const MonoScriptCache::MethodsByName& byName = cache->GetMethodsByName();
    // The map holds one method per name, even where base and derived class both have one, and for
    // Update it is the derived one.
    ASSERT_EQ(byName.count("Shared"), 1u);
    EXPECT_EQ(DeclaringClass(byName.at("Update")), derived);
    // Names in byte-wise order: upper case before lower case.
    std::vector<std::string> names;
    for (const auto& [name, method] : byName)
        names.push_back(name);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Each fixture class declares one message method. It is kept if the value sent with the message
// fits its parameter, and is otherwise dropped with an error that says what was expected.
TEST_F(MonoScriptTest, AMessageMethodIsKeptOnlyWithAParameterTheMessageCanPass)
{
    struct Case
    {
        const char* className;
        const char* message;
        std::string error;  // empty: accepted
    };
    const std::string ignored = "The message will be ignored.";
    // A base type of the sent value is accepted: Object for a collision, Component for a collider.
    // A narrower one is refused, since a collider need not be a box. Where the message has no
    // class to name, the text after "type: " stays empty, as for OnApplicationPause.
    const std::vector<Case> cases = {
        {"CollisionTakesCollider", "OnCollisionEnter",
         "Script error: OnCollisionEnter\nThis message parameter has to be of type: Collision\n" + ignored},
        {"CollisionTakesObject", "OnCollisionEnter", ""},
        {"CollisionTakesCollision", "OnCollisionEnter", ""},
        {"TriggerTakesComponent", "OnTriggerEnter", ""},
        {"TriggerTakesBox", "OnTriggerEnter",
         "Script error: OnTriggerEnter\nThis message parameter has to be of type: Collider\n" + ignored},
        {"PauseTakesInt", "OnApplicationPause",
         "Script error: OnApplicationPause\nThis message parameter has to be of type: \n" + ignored},
        {"PauseTakesBool", "OnApplicationPause", ""},
        {"LevelTakesInt", "OnLevelWasLoaded", ""},
        {"DisconnectTakesNamedType", "OnDisconnectedFromServer", ""},
        {"DisconnectTakesText", "OnDisconnectedFromServer",
         "Script error: OnDisconnectedFromServer\nThis message parameter has to be of type: \n" + ignored},
        {"VisibleTakesInt", "OnBecameVisible",
         "Script error: OnBecameVisible\nThe message may not have any parameters.\n" + ignored},
        {"TriggerTakesTwo", "OnTriggerEnter",
         "Script error: OnTriggerEnter\nThe message must have 0 or 1 parameters.\n" + ignored},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        // A new capture for each case, opened before the load, so that only this script's messages
        // are counted.
        LogContextCapture log;
        MonoScript* script = Loaded(c.className);
        const int messageId = FindMessageId(c.message);
        // Stops before the id is used as an index. A negative id would point back into the fixed
        // methods and test the wrong entry.
        ASSERT_GE(messageId, 0);
        // Message entries follow the fixed ones in the table, so message 0 sits at
        // kScriptMethodCount.
        ScriptingMethod* entry = script->GetScriptCache()->GetMethod(kScriptMethodCount + messageId);
        EXPECT_EQ(entry != nullptr, c.error.empty());
        if (c.error.empty())
            EXPECT_TRUE(log.Entries().empty());
        else
        {
            // Stops the test if the count is wrong, because the next two lines read the first
            // entry.
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, c.error);
            EXPECT_EQ(log.Entries()[0].context, script->GetInstanceId());
        }
    }
}

// OnRenderImage is a fixed entry with a rule of its own: the number of parameters is checked
// first, then their types. Either failure leaves the entry null and logs one text.
TEST_F(MonoScriptTest, OnRenderImageTakesTwoRenderTexturesOrTheirBases)
{
    struct Case
    {
        const char* className;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"RenderImageTextures", ""},
        {"RenderImageOne", "Script error (RenderImageOne): OnRenderImage.\n"
                           "The function must have exactly 2 parameters.\nThe function will be ignored."},
        {"RenderImageCamera", "Script error(RenderImageCamera): OnRenderImage.\nThe function parameters have to be "
                              "of type: RenderTexture and RenderTexture.\nThe function will be ignored."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.className);
        LogContextCapture log;
        MonoScript* script = Loaded(c.className);
        EXPECT_EQ(script->GetScriptCache()->GetMethod(kScriptOnRenderImage) != nullptr, c.error.empty());
        // Compares the whole list, so a second message or a missing one fails as well as a wrong
        // text.
        EXPECT_EQ(Messages(log), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}

// Four scripts are registered out of order and one of them is destroyed, to show that the list
// sorts by id and that a look-up removes dead entries on its way.
TEST_F(MonoScriptTest, LookUpsByClassWalkTheScriptsInIdOrderAndEraseDestroyedOnes)
{
    ScriptingManager& manager = mono_test::Manager();
    // Leaves only the scripts of this test in the list, so that its exact content can be checked.
    // TearDown puts the old list back.
    manager.GetScripts().clear();
    // Run-time ids count down: the script made last comes first in id order.
    MonoScript* settings = Loaded("Settings");
    MonoScript* derived = Loaded("DerivedPlain");
    MonoScript* first = Loaded("DerivedPlain");
    MonoScript* gone = Loaded("Plain");
    // This order matches neither the order of creation nor that of the ids, so the order found
    // below comes from the list itself.
    for (MonoScript* script : {settings, gone, derived, first})
        manager.RegisterRuntimeScript(*script);
    // The script about to be destroyed must stand first. Only then does the next look-up have to
    // pass it before it reaches a match.
    ASSERT_EQ(manager.GetScripts().front().GetInstanceId(), gone->GetInstanceId());
    DestroySingleObject(gone);
    Forget(gone);

    // Two scripts have this class, and the one with the lower id is returned, which is the one
    // made later.
    EXPECT_EQ(manager.FindRuntimeScriptByClass(mono_test::GameClass(kNamespace, "DerivedPlain")), first);
    std::vector<int> ids;
    for (const PPtr<MonoScript>& script : manager.GetScripts())
        ids.push_back(script.GetInstanceId());
    // Three ids are left: the look-up erased the destroyed script's entry and kept the order of
    // the others.
    EXPECT_EQ(ids, (std::vector<int>{first->GetInstanceId(), derived->GetInstanceId(), settings->GetInstanceId()}));

    EXPECT_EQ(manager.FindRuntimeScriptByClassName("Settings"), settings);
    // Names are compared with case.
    EXPECT_EQ(manager.FindRuntimeScriptByClassName("settings"), nullptr);
    EXPECT_EQ(manager.FindRuntimeScriptByClassName("Plain"), nullptr);
    // The remaining scripts of DerivedPlain do not answer for their base class: the look-up wants
    // the very class.
    EXPECT_EQ(manager.FindRuntimeScriptByClass(mono_test::GameClass(kNamespace, "Plain")), nullptr);
}

// CreateRuntimeScript does in one call what the other tests do in steps: it takes the names from
// the class, builds the cache and registers the script with the manager.
TEST_F(MonoScriptTest, ARuntimeScriptIsNamedFromItsClassRegisteredAndBuilt)
{
    ScriptingManager& manager = mono_test::Manager();
    ScriptingClassPtr klass = mono_test::GameClass(kNamespace, "Plain");
    MonoScript* script = CreateRuntimeScript(klass);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetScriptClassName(), "Plain");
    EXPECT_EQ(script->GetNamespace(), kNamespace);
    EXPECT_EQ(script->GetAssemblyName(), kAssembly);
    EXPECT_EQ(script->GetExecutionOrder(), 0);
    EXPECT_EQ(script->GetClass(), klass);
    EXPECT_EQ(script->GetScriptKind(), kScriptKindBehaviour);
    EXPECT_NE(script->GetScriptCache()->GetMethod(kScriptUpdate), nullptr);
    EXPECT_EQ(manager.FindRuntimeScriptByClass(klass), script);
    // A null class gives no script.
    EXPECT_EQ(CreateRuntimeScript(nullptr), nullptr);
    // The script was not made by NewScript, so the fixture does not know it and the test has to
    // destroy it.
    DestroySingleObject(script);
}

// The script holds one reference to its cache, and the cache lives until the last reference is
// dropped, whether or not the script still exists.
TEST_F(MonoScriptTest, TheCacheOutlivesItsScriptWhileAnotherHolderKeepsIt)
{
    MonoScript* script = Loaded("Plain");
    MonoScriptCache* cache = script->GetScriptCache();
    EXPECT_EQ(cache->GetRefCount(), 1);

    // Behaviours on several threads take and drop references at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([cache] {
            // Every thread takes all its references before it drops any, so the count cannot reach
            // zero along the way. Each keeps one of its 10000.
            for (int i = 0; i < 10000; ++i)
                cache->Retain();
            for (int i = 0; i < 9999; ++i)
                cache->Release();
        });
    for (std::thread& thread : threads)
        thread.join();
    // One from the script and one left by each of the four threads. A lost update between threads
    // would show as another number.
    EXPECT_EQ(cache->GetRefCount(), 5);
    // Leaves two references, the script's and one of the test's. The destruction below then drops
    // the script's.
    for (int i = 0; i < 3; ++i)
        cache->Release();

    DestroySingleObject(script);
    Forget(script);
    // One reference is left, so the cache is intact (the sanitizer would see
    // a freed one).
    EXPECT_EQ(cache->GetRefCount(), 1);
    EXPECT_EQ(cache->GetKind(), kScriptKindBehaviour);
    EXPECT_NE(cache->GetMethod(kScriptUpdate), nullptr);
    // Drops the last reference, after which the cache must not be touched.
    cache->Release();
}

// The bridge lets code that knows only general objects ask about scripts. Its answers must agree
// with those of the manager and of the assets themselves.
TEST_F(MonoScriptTest, TheScriptingBridgeAnswersForScriptAssetsThroughTheManager)
{
    ScriptingManager& manager = mono_test::Manager();
    manager.GetScripts().clear();
    MonoScript* settings = Loaded("Settings");
    MonoScript* abstractScript = Loaded("AbstractScript");
    manager.RegisterRuntimeScript(*settings);
    manager.RegisterRuntimeScript(*abstractScript);
    ScriptingBridge& bridge = GetScriptingBridge();

    EXPECT_EQ(bridge.FindRuntimeScriptByClassName("Settings"), settings);
    EXPECT_EQ(bridge.FindRuntimeScriptByClassName("Nothing"), nullptr);
    ScriptingClassPtr klass = mono_test::GameClass(kNamespace, "AbstractScript");
    // The bridge has its own opaque type for the same class pointer, so the cast changes the type
    // and not the value. The look-up works for an abstract class too, although its script cannot
    // run.
    EXPECT_EQ(bridge.FindScriptForClass(reinterpret_cast<ScriptingClass*>(klass)), abstractScript);
    EXPECT_EQ(bridge.GetScriptClass(*abstractScript), reinterpret_cast<ScriptingClass*>(klass));
    EXPECT_EQ(bridge.GetScriptTypeStatus(*abstractScript), kScriptKindAbstract);
    EXPECT_EQ(bridge.GetScriptTypeStatus(*settings), kScriptKindScriptableObject);
    EXPECT_FALSE(bridge.IsEditorScript(*settings));

    // Other objects keep the answers of a player without scripts.
    auto* text = static_cast<TextAsset*>(CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, 0));
    EXPECT_EQ(bridge.GetScriptClass(*text), nullptr);
    EXPECT_EQ(bridge.GetScriptTypeStatus(*text), -1);
    DestroySingleObject(text);
}

// --- Scripts read on a loading thread ---

namespace
{
/// The scripting manager's persistent manager, or one of the test's own.
class ScriptFileLoading
{
public:
    // Makes a persistent manager only if there is none, and remembers that, so that the destructor
    // removes just the one made here.
    ScriptFileLoading()
    {
        if (!GetPersistentManagerPtr())
        {
            CreatePersistentManager();
            m_MadeManager = true;
        }
    }
    ~ScriptFileLoading()
    {
        if (m_MadeManager)
            CleanupPersistentManager();
    }
    // A copy would carry the same flag and clean up the manager a second time.
    ScriptFileLoading(const ScriptFileLoading&) = delete;
    ScriptFileLoading& operator=(const ScriptFileLoading&) = delete;

    /// Writes a script asset of the fixture class into a new file of the data
    /// folder; its file name, and the script's local id in it.
    static std::string WriteScript(const char* className, int32_t& outLocalId)
    {
        // Gives each call a file of its own, so that no case meets a file that an earlier case has
        // already loaded.
        static int counter = 0;
        const std::string name = "threaded_script_" + std::to_string(++counter) + ".assets";
        auto* source = static_cast<MonoScript*>(CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, 0));
        source->SetName((std::string(className) + ".cs").c_str());
        source->SetNames(className, kNamespace, kAssembly);
        SerializedFileWriter writer;
        writer.AddObject(*source);
        // The file goes into the data folder while the bare name is returned. That name can be
        // opened because MonoEnvironment makes the folder the current one.
        EXPECT_TRUE(writer.WriteToFile(mono_test::DataFolder() + "/" + name, {}));
        // The writer was given a single object, so the first entry is the script.
        outLocalId = writer.GetEntries().front().localId;
        // The script now exists only in the file, so a script found later must have come from the
        // read.
        DestroySingleObject(source);
        return name;
    }

private:
    bool m_MadeManager = false;
};

/// Holds every slot of the thread table from other threads until released.
class ThreadTableFiller
{
public:
    // Returns only when as many threads as the table has slots have come back from attaching. A
    // thread started after that finds the table full.
    ThreadTableFiller()
    {
        for (int i = 0; i < kScriptingThreadSlots; ++i)
            m_Threads.emplace_back([this] {
                AttachScriptingThread(GetScriptingRootDomain());
                m_Attached.fetch_add(1);
                // The thread stays attached while it waits here, since its slot is free again once
                // it detaches.
                while (!m_Release.load())
                    std::this_thread::yield();
                // Done by the thread itself, because attaching and detaching concern the calling
                // thread.
                DetachScriptingThread();
            });
        while (m_Attached.load() < kScriptingThreadSlots)
            std::this_thread::yield();
    }
    ~ThreadTableFiller()
    {
        // Has to come before the joins: the threads wait for this flag, and a join without it
        // would never end.
        m_Release = true;
        for (std::thread& thread : m_Threads)
            thread.join();
    }

private:
    // The threads start in the constructor's body, when the two atomics below already exist, and
    // are joined in the destructor's body, before any member goes. Starting them in a member
    // initialiser would break this.
    std::vector<std::thread> m_Threads;
    std::atomic<int> m_Attached{0};
    std::atomic<bool> m_Release{false};
};
}  // namespace

// Each case writes a file, reads it on another thread and then brings the script in on the main
// thread. However it gets there, the script must end up with its class and a full cache.
TEST_F(MonoScriptTest, AScriptReadOnALoadingThreadHasItsClassAndCacheOnEveryIntegration)
{
    ScriptFileLoading loading;
    enum class Path
    {
        kIntegrateAll,
        kLoadedFromTheMainThread,
        kReadByAThreadThatCannotAttach,
    };
    const struct
    {
        const char* what;
        Path path;
    } cases[] = {
        {"integrated with the rest of the queue", Path::kIntegrateAll},
        {"taken from the queue by a load on the main thread", Path::kLoadedFromTheMainThread},
        {"read by a thread that finds the thread table full", Path::kReadByAThreadThatCannotAttach},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int32_t localId = 0;
        const std::string file = ScriptFileLoading::WriteScript("Plain", localId);
        int32_t id = 0;
        // Captures by reference, which is sound because each thread that runs it is joined before
        // the variables are used again. The script is asked for by its local id in the file, and
        // its instance id comes back in id.
        auto read = [&] {
            EXPECT_FALSE(GetPersistentManager().LoadFileCompletelyThreaded(file, &localId, &id, 1, false, nullptr));
        };
        if (c.path == Path::kReadByAThreadThatCannotAttach)
        {
            // The filler lives to the end of this block, so the table is full during the whole
            // read and free again before the integration below.
            ThreadTableFiller filler;
            std::thread(read).join();
        }
        else
            std::thread(read).join();
        ASSERT_NE(id, 0);
        // The script has been read and has an id, but look-ups do not find it until the main
        // thread integrates it.
        ASSERT_EQ(FindLoadedObject(id), nullptr);

        MonoScript* script = nullptr;
        // Asking for this one id takes the script out of the queue. The other two cases integrate
        // everything that is waiting.
        if (c.path == Path::kLoadedFromTheMainThread)
            script = dynamic_cast<MonoScript*>(ResolveInstanceId(id));
        else
        {
            GetPersistentManager().IntegrateAllThreadedObjects();
            script = dynamic_cast<MonoScript*>(FindLoadedObject(id));
        }
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->GetClass(), mono_test::GameClass(kNamespace, "Plain"));
        EXPECT_EQ(script->GetScriptKind(), kScriptKindBehaviour);
        ASSERT_NE(script->GetScriptCache(), nullptr);
        EXPECT_NE(script->GetScriptCache()->GetMethod(kScriptUpdate), nullptr);
        // The fixture did not make this script, so the test destroys it before the next case.
        DestroySingleObject(script);
    }
}
