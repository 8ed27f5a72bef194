#include "Runtime/Scene/CloneObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Scene/BlockMemoryCacheWriter.h"
#include "Runtime/Scene/ComponentRequirements.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Runtime/Scene/SceneAssetTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

const char* NameOf(Object* object)
{
    return object ? object->GetName() : "null";
}

/// A material-like asset: outside every copied hierarchy.
class TestMaterial : public NamedObject
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    explicit TestMaterial(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Shininess, "m_Shininess");
    }
    SCENE_TEST_TRANSFERS
    void FinishLoad(int mode) override
    {
        NamedObject::FinishLoad(mode);
        Journal().push_back(std::string(GetName()) + ":load" + std::to_string(mode));
    }

    int32_t m_Shininess = 0;
};

/// An asset of a listed class whose code this build does not bind: the
/// factory cannot make one.
class UnboundTexture : public NamedObject
{
    VORNA_OBJECT_CLASS(Texture2D, 28)
public:
    explicit UnboundTexture(int label) : NamedObject(label) {}
};

/// A renderer-like component referring to a material.
class TestRenderer : public Component
{
    VORNA_OBJECT_CLASS(MeshRenderer, 23)
public:
    explicit TestRenderer(int label) : Component(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferComponent(*this, transfer);
        transfer.Transfer(m_Material, "m_Material");
    }
    SCENE_TEST_TRANSFERS
    void FinishLoad(int mode) override
    {
        Component::FinishLoad(mode);
        Journal().push_back(std::string(GetName()) + ".renderer:load" + std::to_string(mode));
    }

    PPtr<Object> m_Material;
};

/// A script behaviour with a value and two references. Its script is held
/// by the scripting bridge double, not serialized.
class TestScript : public Behaviour
{
    VORNA_OBJECT_CLASS(MonoBehaviour, 114)
public:
    explicit TestScript(int label) : Behaviour(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBehaviour(*this, transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Target, "m_Target");
        transfer.Transfer(m_Asset, "m_Asset");
    }
    SCENE_TEST_TRANSFERS
    // What the script sees when it wakes: its data and whether its target
    // is there with its own data (its name).
    void FinishLoad(int mode) override
    {
        Behaviour::FinishLoad(mode);
        Journal().push_back(std::string(GetName()) + ".script:load" + std::to_string(mode) + " value " +
                            std::to_string(m_Value) + " target " + NameOf(m_Target));
    }

    int32_t m_Value = 0;
    PPtr<Object> m_Target;
    PPtr<Object> m_Asset;
    Object* script = nullptr;

protected:
    void AddToManager() override { Journal().push_back(std::string(GetName()) + ".script:registered"); }
    void RemoveFromManager() override {}
};

/// The bridge double: a script behaviour's script, and what the shell held
/// when it got it.
class ScriptStore : public ScriptingBridge
{
public:
    Object* GetBehaviourScript(Component& behaviour) override
    {
        auto* script = dynamic_cast<TestScript*>(&behaviour);
        return script ? script->script : nullptr;
    }
    void SetBehaviourScript(Component& behaviour, Object* script) override
    {
        auto* test = dynamic_cast<TestScript*>(&behaviour);
        if (!test)
            return;
        test->script = script;
        Journal().push_back(std::string("script set to ") + NameOf(script) + " with value " +
                            std::to_string(test->m_Value));
    }
};

std::span<const ClassBinding> CloneBindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(GetBehaviourClassBinding());
        all.push_back(BindClass<TestMaterial>());
        all.push_back(BindClass<TestScriptAsset>());
        all.push_back(BindClass<TestRenderer>());
        all.push_back(BindClass<TestScript>());
        return all;
    }();
    return bindings;
}

/// A three-level hierarchy: Root (renderer, script) > Middle (script) >
/// Leaf, and a material none of them owns. The root's script refers to the
/// leaf and the material, the middle's to the root's transform.
struct Prefab
{
    GameObject* root;
    GameObject* middle;
    GameObject* leaf;
    TestMaterial* material;
    TestScriptAsset* scriptAsset;

    Transform* T(GameObject* go) const { return go->GetTransform(); }
    static TestScript* Script(GameObject* go)
    {
        return static_cast<TestScript*>(Vorna::QueryComponentExactType(*go, TestScript::kClassId));
    }
    static TestRenderer* Renderer(GameObject* go)
    {
        return static_cast<TestRenderer*>(Vorna::QueryComponentExactType(*go, TestRenderer::kClassId));
    }
};

GameObject* MakeNode(const char* name, GameObject* father, const Vector3f& localPosition)
{
    GameObject* go = Vorna::CreateGameObjectFromCode(name);
    go->AttachComponent(*Make<Transform>());
    go->Activate();
    if (father)
    {
        EXPECT_TRUE(go->GetTransform()->SetParent(father->GetTransform(), 0));
    }
    go->GetTransform()->SetLocalPosition(localPosition);
    return go;
}

Prefab MakePrefab()
{
    Prefab p;
    p.material = Make<TestMaterial>("Stone");
    p.material->m_Shininess = 7;
    p.scriptAsset = Make<TestScriptAsset>("Spinner");
    p.root = MakeNode("Root", nullptr, Vector3f(5.0f, 0.0f, 0.0f));
    p.middle = MakeNode("Middle", p.root, Vector3f(0.0f, 1.0f, 0.0f));
    p.leaf = MakeNode("Leaf", p.middle, Vector3f(0.0f, 0.0f, 2.0f));

    auto* renderer = Make<TestRenderer>();
    renderer->m_Material = PPtr<Object>(p.material);
    p.root->AttachComponent(*renderer);
    auto* rootScript = Make<TestScript>();
    rootScript->m_Value = 11;
    rootScript->m_Target = PPtr<Object>(p.leaf);
    rootScript->m_Asset = PPtr<Object>(p.material);
    rootScript->script = p.scriptAsset;
    p.root->AttachComponent(*rootScript);
    auto* middleScript = Make<TestScript>();
    middleScript->m_Value = 22;
    middleScript->m_Target = PPtr<Object>(p.root->GetTransform());
    middleScript->m_Asset = PPtr<Object>(p.material);
    middleScript->script = p.scriptAsset;
    p.middle->AttachComponent(*middleScript);
    return p;
}

void ExpectNear(const Vector3f& actual, const Vector3f& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

/// Each of the game object's components points back at it, and the first
/// one is its transform.
void ExpectWellFormed(GameObject& go)
{
    ASSERT_GT(go.GetComponentCount(), 0);
    EXPECT_EQ(go.GetComponentClassIdAt(0), Transform::kClassId);
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component* component = go.GetComponentAt(i);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->GetGameObject(), &go);
        EXPECT_EQ(component->GetClassIdVirtual(), go.GetComponentClassIdAt(i));
    }
}

GameObject* OnlyChild(GameObject& go)
{
    Transform* transform = go.GetTransform();
    EXPECT_EQ(transform->GetChildCount(), 1);
    Transform* child = transform->GetChildCount() == 1 ? transform->GetChild(0) : nullptr;
    EXPECT_TRUE(child == nullptr || child->GetParent() == transform);
    return child ? child->GetGameObject() : nullptr;
}

const Quaternionf kQuarterTurnAboutY(0.0f, 0.70710678f, 0.0f, 0.70710678f);

class CloneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetObjectLoader(nullptr);
        InstallScriptingBridge(&m_Scripts);
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables(64);
        RegisterAllClasses(CloneBindings());
        InitializeAllClasses();
        CallClassInitializers();
        CreateTagsAndLayers();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        DestroyComponentRequirementTables();
        Journal().clear();
    }
    void TearDown() override
    {
        CleanupPersistentManager();
        DestroyAllRegisteredObjects();
        SetObjectLoader(nullptr);
        DestroyObjectRegistryTables();
        DestroyEventManager();
        CleanupBehaviourManagers();
        DestroyComponentRequirementTables();
        DestroyTagsAndLayers();
        InstallScriptingBridge(nullptr);
        ReleaseMessageHandler();
        Journal().clear();
    }

    ScriptStore m_Scripts;
};

// --- A hierarchy from a file ---

class ClonePrefabFile : public CloneTest
{
protected:
    void SetUp() override
    {
        CloneTest::SetUp();
        SetCurrentDirectory(m_Data.Path());
        CreatePersistentManager();
    }
    void TearDown() override
    {
        CloneTest::TearDown();
        ClearCurrentDirectory();
    }

    /// Writes the prefab into "prefab.assets" with the writer, forgets the
    /// run-time objects and loads the file's root: every object below it
    /// comes from the file (persistent, so inactive prefab data).
    Prefab WriteAndLoad()
    {
        Prefab made = MakePrefab();
        SerializedFileWriter writer;
        std::vector<Object*> objects = {made.root, made.middle, made.leaf, made.material};
        for (GameObject* go : {made.root, made.middle, made.leaf})
            for (int i = 0; i < go->GetComponentCount(); ++i)
                objects.push_back(go->GetComponentAt(i));
        for (Object* object : objects)
            writer.AddObject(*object);
        EXPECT_TRUE(writer.WriteToFile(m_Data.Join("prefab.assets"), {}));
        std::vector<int32_t> localIds;
        for (const SerializedFileWriter::Entry& entry : writer.GetEntries())
            localIds.push_back(entry.localId);
        DestroyGameObjectHierarchy(*made.root);
        DestroySingleObject(made.material);

        Prefab loaded{};
        loaded.scriptAsset = made.scriptAsset;
        loaded.root = ObjectCast<GameObject>(ResolveInstanceId(IdOf(localIds[0])));
        loaded.middle = ObjectCast<GameObject>(ResolveInstanceId(IdOf(localIds[1])));
        loaded.leaf = ObjectCast<GameObject>(ResolveInstanceId(IdOf(localIds[2])));
        loaded.material = ObjectCast<TestMaterial>(ResolveInstanceId(IdOf(localIds[3])));
        EXPECT_TRUE(loaded.root && loaded.middle && loaded.leaf && loaded.material);
        // The bridge's part of a script behaviour is not in the file.
        Prefab::Script(loaded.root)->script = made.scriptAsset;
        Prefab::Script(loaded.middle)->script = made.scriptAsset;
        return loaded;
    }
    int32_t IdOf(int32_t localId)
    {
        return GetPersistentManager().InstanceIDFromPathAndLocalID("prefab.assets", localId);
    }

    ScratchFolder m_Data;
};

TEST_F(ClonePrefabFile, InstantiatingRemapsInnerReferencesAndKeepsOuterOnes)
{
    Prefab source = WriteAndLoad();
    ASSERT_TRUE(source.root->IsPersistent());
    const size_t before = LiveCount();

    Object* result = InstantiateObject(*source.root, Vector3f(1.0f, 2.0f, 3.0f), kQuarterTurnAboutY);
    auto* root = ObjectCast<GameObject>(result);
    ASSERT_NE(root, nullptr);
    // Three game objects, three transforms, two scripts, one renderer.
    EXPECT_EQ(LiveCount(), before + 9);
    EXPECT_FALSE(root->IsPersistent());
    EXPECT_STREQ(root->GetName(), "Root(Clone)");
    EXPECT_STREQ(source.root->GetName(), "Root");

    GameObject* middle = OnlyChild(*root);
    ASSERT_NE(middle, nullptr);
    GameObject* leaf = OnlyChild(*middle);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(middle->GetName(), "Middle");
    EXPECT_STREQ(leaf->GetName(), "Leaf");
    for (GameObject* copy : {root, middle, leaf})
    {
        SCOPED_TRACE(copy->GetName());
        ExpectWellFormed(*copy);
        EXPECT_NE(copy, source.root);
        EXPECT_NE(copy, source.middle);
        EXPECT_NE(copy, source.leaf);
    }
    EXPECT_EQ(root->GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(root->GetComponentCount(), source.root->GetComponentCount());

    // Inside the copied set: to the copies. Outside: unchanged.
    TestScript* rootScript = Prefab::Script(root);
    TestScript* middleScript = Prefab::Script(middle);
    ASSERT_TRUE(rootScript && middleScript);
    EXPECT_EQ(rootScript->m_Target.Dereference(), leaf);
    EXPECT_EQ(middleScript->m_Target.Dereference(), root->GetTransform());
    EXPECT_EQ(rootScript->m_Asset.Dereference(), source.material);
    EXPECT_EQ(Prefab::Renderer(root)->m_Material.Dereference(), source.material);
    EXPECT_EQ(rootScript->m_Value, 11);
    EXPECT_EQ(middleScript->m_Value, 22);
    EXPECT_EQ(rootScript->script, source.scriptAsset);

    // The source is as it was.
    EXPECT_EQ(Prefab::Script(source.root)->m_Target.Dereference(), source.leaf);
    EXPECT_EQ(OnlyChild(*source.root), source.middle);
}

TEST_F(ClonePrefabFile, TheCopyIsPlacedAtThePositionAndRotation)
{
    Prefab source = WriteAndLoad();
    auto* root = ObjectCast<GameObject>(InstantiateObject(*source.root, Vector3f(1.0f, 2.0f, 3.0f), kQuarterTurnAboutY));
    ASSERT_NE(root, nullptr);
    Transform* transform = root->GetTransform();
    ExpectNear(transform->GetPosition(), Vector3f(1.0f, 2.0f, 3.0f));
    const Quaternionf rotation = transform->GetRotation();
    EXPECT_NEAR(std::abs(rotation.x * kQuarterTurnAboutY.x + rotation.y * kQuarterTurnAboutY.y +
                         rotation.z * kQuarterTurnAboutY.z + rotation.w * kQuarterTurnAboutY.w),
                1.0f, 1e-5f);
    // The children keep their local poses: the middle one sits one unit up
    // (a turn about y leaves y alone), the leaf two units along the turned z.
    GameObject* middle = OnlyChild(*root);
    ASSERT_NE(middle, nullptr);
    ExpectNear(middle->GetTransform()->GetLocalPosition(), Vector3f(0.0f, 1.0f, 0.0f));
    ExpectNear(middle->GetTransform()->GetPosition(), Vector3f(1.0f, 3.0f, 3.0f));
    GameObject* leaf = OnlyChild(*middle);
    ASSERT_NE(leaf, nullptr);
    ExpectNear(leaf->GetTransform()->GetPosition(), Vector3f(3.0f, 3.0f, 3.0f));
    // The source stays where it was.
    ExpectNear(source.root->GetTransform()->GetLocalPosition(), Vector3f(5.0f, 0.0f, 0.0f));
}

TEST_F(ClonePrefabFile, CopiesWakeInAwakeOrderWithScriptsLastAndFindEverythingInPlace)
{
    Prefab source = WriteAndLoad();
    Journal().clear();
    ASSERT_NE(InstantiateObject(*source.root, Vector3f(), Quaternionf(0, 0, 0, 1)), nullptr);

    // Shells get their script before any data is read into them.
    const std::vector<std::string> expectedScripts = {"script set to Spinner with value 0",
                                                      "script set to Spinner with value 0"};
    std::vector<std::string> scriptsSet, loads;
    for (const std::string& entry : Journal())
        (entry.rfind("script set", 0) == 0 ? scriptsSet : loads).push_back(entry);
    EXPECT_EQ(scriptsSet, expectedScripts);

    // The renderer wakes with mode 4 before either script; each script,
    // when it wakes, already holds its data and finds its target copied;
    // both copies are active, so both scripts register.
    auto position = [&](const std::string& entry) {
        return std::find(loads.begin(), loads.end(), entry) - loads.begin();
    };
    const auto renderer = position("Root(Clone).renderer:load4");
    const auto rootScript = position("Root(Clone).script:load4 value 11 target Leaf");
    const auto middleScript = position("Middle.script:load4 value 22 target Root(Clone)");
    ASSERT_LT(size_t(renderer), loads.size());
    ASSERT_LT(size_t(rootScript), loads.size());
    ASSERT_LT(size_t(middleScript), loads.size());
    EXPECT_LT(renderer, rootScript);
    EXPECT_LT(renderer, middleScript);
    EXPECT_NE(position("Root(Clone).script:registered"), std::ptrdiff_t(loads.size()));
    EXPECT_NE(position("Middle.script:registered"), std::ptrdiff_t(loads.size()));
    for (const std::string& entry : loads)
        EXPECT_TRUE(entry.find(":load") == std::string::npos || entry.find(":load4") != std::string::npos) << entry;
}

// --- Scene hierarchies ---

TEST_F(CloneTest, AComponentClonesItsGameObjectsSubtreeAsARoot)
{
    Prefab source = MakePrefab();
    TestScript* middleScript = Prefab::Script(source.middle);
    const size_t before = LiveCount();

    auto* copy = ObjectCast<TestScript>(InstantiateObject(*middleScript, Vector3f(0.0f, 0.0f, 9.0f), Quaternionf(0, 0, 0, 1)));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, middleScript);
    // Middle and Leaf with their transforms, and the script: not the root.
    EXPECT_EQ(LiveCount(), before + 5);
    GameObject* middle = copy->GetGameObject();
    ASSERT_NE(middle, nullptr);
    EXPECT_STREQ(middle->GetName(), "Middle(Clone)");
    GameObject* leaf = OnlyChild(*middle);
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf->GetName(), "Leaf");
    // The source's father is outside the copy: still referred to by the
    // script, but the copy is a root, and the father lists only its own child.
    EXPECT_EQ(copy->m_Target.Dereference(), source.root->GetTransform());
    EXPECT_EQ(middle->GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(OnlyChild(*source.root), source.middle);
    ExpectNear(middle->GetTransform()->GetPosition(), Vector3f(0.0f, 0.0f, 9.0f));

    // The copy outlives the source's father without a dangling link.
    const int32_t fatherId = source.root->GetTransform()->GetInstanceId();
    DestroyObjectHighLevel(source.root);
    ASSERT_EQ(FindLoadedObject(fatherId), nullptr);
    EXPECT_EQ(middle->GetTransform()->GetParent(), nullptr);
    ExpectNear(middle->GetTransform()->GetPosition(), Vector3f(0.0f, 0.0f, 9.0f));
    ExpectNear(leaf->GetTransform()->GetPosition(), Vector3f(0.0f, 0.0f, 11.0f));
    EXPECT_EQ(copy->m_Target.Dereference(), nullptr);
}

TEST_F(CloneTest, AnAssetIsCopiedAloneWithTheSuffix)
{
    TestMaterial* material = Make<TestMaterial>("Stone");
    material->m_Shininess = 7;
    Journal().clear();
    const size_t before = LiveCount();
    auto* copy = ObjectCast<TestMaterial>(InstantiateObject(*material, Vector3f(4.0f, 4.0f, 4.0f), Quaternionf(0, 0, 0, 1)));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, material);
    EXPECT_EQ(LiveCount(), before + 1);
    EXPECT_STREQ(copy->GetName(), "Stone(Clone)");
    EXPECT_STREQ(material->GetName(), "Stone");
    EXPECT_EQ(copy->m_Shininess, 7);
    EXPECT_EQ(Journal(), std::vector<std::string>({"Stone(Clone):load4"}));
}

TEST_F(CloneTest, AnObjectWhoseClassCannotBeMadeFromCodeGivesNoCopy)
{
    UnboundTexture* texture = Make<UnboundTexture>("Albedo");
    const size_t before = LiveCount();
    EXPECT_EQ(InstantiateObject(*texture, Vector3f(), Quaternionf(0, 0, 0, 1)), nullptr);
    EXPECT_EQ(LiveCount(), before);
    EXPECT_STREQ(texture->GetName(), "Albedo");
}

TEST_F(CloneTest, AChildListedTwiceIsCopiedOnce)
{
    GameObject* a = MakeNode("A", nullptr, Vector3f());
    GameObject* b = MakeNode("B", a, Vector3f());
    a->GetTransform()->GetChildrenReferences().PushBack(TaggedReference(b->GetTransform()));
    const size_t before = LiveCount();
    auto* copy = ObjectCast<GameObject>(InstantiateObject(*a, Vector3f(), Quaternionf(0, 0, 0, 1)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LiveCount(), before + 4);
    // The copy lists its one child as often as the source did.
    Transform* copyA = copy->GetTransform();
    ASSERT_EQ(copyA->GetChildCount(), 2);
    EXPECT_EQ(copyA->GetChild(0), copyA->GetChild(1));
    EXPECT_NE(copyA->GetChild(0), b->GetTransform());
    a->GetTransform()->GetChildrenReferences().PopBack();
    copyA->GetChildrenReferences().PopBack();
}

// --- The block writer ---

TEST(BlockMemoryCacheWriter, KeepsBlocksForReuseAndTrimsToTheFinalSize)
{
    BlockMemoryCacheWriter writer(kMemTempAlloc);
    EXPECT_EQ(writer.GetCacheSize(), 256u);
    EXPECT_EQ(writer.GetPathName(), "MemoryStream");
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    writer.LockCacheBlock(3, begin, end);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(end - begin, 256);
    EXPECT_EQ(writer.GetBlockCount(), 4u);
    EXPECT_EQ(writer.GetLockCount(), 1);
    writer.UnlockCacheBlock(3);
    EXPECT_EQ(writer.GetLockCount(), 0);
    EXPECT_TRUE(writer.CompleteWriting(300));
    EXPECT_EQ(writer.GetFileLength(), 300u);
    EXPECT_EQ(writer.GetBlockCount(), 2u);
    LogCapture log;
    EXPECT_EQ(writer.GetAddressOfMemory(), nullptr);
    EXPECT_NE(log.ConsoleText().find("GetAddressOfMemory called on CacheWriterBase which does not support it"),
              std::string::npos);
}

TEST(TempRemapTable, FindsCopiesBySourceIdAfterSorting)
{
    TempRemapTable table;
    // More than the reserved room, in an order that is not sorted.
    for (int32_t i = 0; i < 300; ++i)
    {
        const int32_t source = ((i * 37) % 300 + 1) * 2;
        EXPECT_FALSE(table.Contains(source));
        table.Add(source, -source);
        EXPECT_TRUE(table.Contains(source));
    }
    table.Sort();
    for (int32_t source = 2; source <= 600; source += 2)
        EXPECT_EQ(table.Find(source), -source);
    EXPECT_EQ(table.Find(601), 0);
    EXPECT_EQ(table.Find(-2), 0);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.source < b.source; }));
}
}  // namespace
