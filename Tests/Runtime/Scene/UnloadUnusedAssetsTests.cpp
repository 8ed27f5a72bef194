/*
 * Tests which objects an unload pass keeps and which it destroys. A typical test builds a small
 * object graph, counts the live objects, runs the pass under a clock that stands still, and
 * compares both the console text and the surviving ids. The counts in that text catch a wrongly
 * unloaded object even when the test does not name it. Later fixtures add one collaborator each to
 * the common one: an object loader, a managed-heap double, or files on disk. They install it after
 * the common set-up, which clears the loader and the scripting bridge. Ids are noted before a
 * pass, because an unloaded object can no longer be asked for its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Scene/UnloadUnusedAssets.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Runtime/Scene/SceneAssetTestSupport.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
// --- Small asset and component classes with their field walks ---

/// A texture-like leaf asset. Its source reference must keep nothing alive.
class TestTexture : public NamedObject
{
    VORNA_OBJECT_CLASS(Texture2D, 28)
public:
    explicit TestTexture(int label) : NamedObject(label) {}
    // Visits the base fields first and then its own under their serialized names. A reference
    // missing from such a walk would be unknown to anything that finds fields through it.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_Source, "m_Source");
    }
    SCENE_TEST_TRANSFERS

    int32_t m_Width = 0;
    // Visited by the walk like any other field, so it is the class being a leaf, not a hidden
    // field, that makes the pass disregard it.
    PPtr<Object> m_Source;
};

/// A material-like asset holding its texture and any further references.
class TestMaterial : public NamedObject
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    explicit TestMaterial(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_Others, "m_Others");
    }
    SCENE_TEST_TRANSFERS

    PPtr<Object> m_Texture;
    // Holds any number of references, among them ids for which no object exists.
    std::vector<PPtr<Object>> m_Others;
};

/// A renderer-like component holding its materials.
class TestRenderer : public Component
{
    VORNA_OBJECT_CLASS(MeshRenderer, 23)
public:
    explicit TestRenderer(int label) : Component(label) {}
    // The materials are the renderer's link to assets; in these tests a scene renderer is the
    // usual way to keep an asset in use.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferComponent(*this, transfer);
        transfer.Transfer(m_Materials, "m_Materials");
    }
    SCENE_TEST_TRANSFERS

    std::vector<PPtr<Object>> m_Materials;
};

/// A script behaviour with its script and one serialized reference.
class TestScriptBehaviour : public Component
{
    VORNA_OBJECT_CLASS(MonoBehaviour, 114)
public:
    explicit TestScriptBehaviour(int label) : Component(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferComponent(*this, transfer);
        transfer.Transfer(m_Script, "m_Script");
        transfer.Transfer(m_Target, "m_Target");
    }
    SCENE_TEST_TRANSFERS

    PPtr<Object> m_Script;
    // Counts as a use when the pass runs without managed references; with them, the managed fields
    // decide instead.
    PPtr<Object> m_Target;
};

/// The one class that is a root wherever it comes from; also a leaf. This
/// build's class list lacks it, so the fixture registers it.
class TestRootAsset : public TestMaterial
{
public:
    // Hides the id inherited from the material class, so helpers that create by T::kClassId make
    // this class. The virtual getter below has to agree with it.
    static constexpr int kClassId = 142;
    explicit TestRootAsset(int label) : TestMaterial(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

// The list is built on the first call and lives in a static, so the returned span stays valid for
// later calls. The core classes come first, followed by the test classes; the root class is
// registered separately by the fixture.
std::span<const ClassBinding> UnloadBindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.push_back(BindClass<TestTexture>());
        all.push_back(BindClass<TestMaterial>());
        all.push_back(BindClass<TestRenderer>());
        all.push_back(BindClass<TestScriptBehaviour>());
        all.push_back(BindClass<TestScriptAsset>());
        return all;
    }();
    return bindings;
}

// The second number is the count after the pass, so callers pass the earlier count minus what they
// expect to go.
std::string CountLine(int unloaded, int loadedNow)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded,
                  loadedNow);
    return text;
}

// Under the fake clock every step takes no time.
constexpr char kZeroTimings[] =
    "Total: 0.000000 ms (FindLiveObjects: 0.000000 ms CreateObjectMapping: 0.000000 ms MarkObjects: 0.000000 ms  "
    "DeleteObjects: 0.000000 ms)\n\n";

bool Alive(int32_t id)
{
    // Looks among loaded objects without loading. Resolving the id instead could bring an unloaded
    // file object back and make it seem to have survived.
    return FindLoadedObject(id) != nullptr;
}

/// A registered object under a given id, as a file's objects are.
template <class T>
T* MakeWithId(int32_t id, bool persistent = true)
{
    // The cast relies on the class having been registered under T::kClassId, so this can be used
    // only after the fixture's set-up.
    auto* object = static_cast<T*>(CreateObjectFromCode(T::kClassId, id, kMemBaseObject, kCreateObjectDefault));
    object->Reset();
    // The flag marks the object as coming from a file, which stops a component from being a root.
    object->SetPersistentFlag(persistent);
    return object;
}
/// A scene game object with its transform.
GameObject* MakeSceneObject(const char* name)
{
    GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    // The transform is attached by hand because code that parents or lists these objects asks for
    // it.
    gameObject->AttachComponent(*Make<Transform>());
    return gameObject;
}
/// A scene renderer using the given objects as materials.
TestRenderer* MakeSceneRenderer(std::initializer_list<Object*> materials)
{
    // The renderer sits on a scene game object, which is a root, so the given objects are in use
    // until the renderer is destroyed.
    GameObject* gameObject = MakeSceneObject("renderer");
    auto* renderer = Make<TestRenderer>();
    for (Object* material : materials)
        renderer->m_Materials.push_back(PPtr<Object>(material));
    gameObject->AttachComponent(*renderer);
    return renderer;
}
TestMaterial* MakeMaterial(Object* texture)
{
    auto* material = Make<TestMaterial>("material");
    // A null texture gives an empty reference, which callers use for a material that stands alone.
    material->m_Texture = PPtr<Object>(texture);
    return material;
}

/// One pass under the fake clock; the console text it printed.
std::string Unload(bool includeManaged = true)
{
    // Clock and log are in force until the function returns, so the pass sees no time go by and
    // the text holds this pass alone.
    FakeClock clock;
    LogCapture log;
    UnloadUnusedAssets(includeManaged);
    return log.ConsoleText();
}

class UnloadUnusedAssetsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from nothing, so that a loader, bridge or registry left by an earlier test cannot
        // influence this one.
        SetObjectLoader(nullptr);
        InstallScriptingBridge(nullptr);
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables(64);
        // Classes have to be registered before any object is created, and the message table is
        // built last because it depends on the registered classes.
        RegisterAllClasses(UnloadBindings());
        InitializeAllClasses();
        // Registered with NamedObject as its base, although the C++ class derives from the
        // material, so for the registry it is not a kind of material.
        RegisterClass(TestRootAsset::kClassId, NamedObject::kClassId, "AssetBundle", int(sizeof(TestRootAsset)),
                      &ProduceObject<TestRootAsset>, false);
        InitializeAllClasses();  // the derivation matrix with the extra class
        CallClassInitializers();
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
    }

    void TearDown() override
    {
        // The bridge goes first so that destroying the remaining objects does not call into a
        // test's double. The objects are destroyed while the registry tables still exist.
        InstallScriptingBridge(nullptr);
        CleanupPersistentManager();
        DestroyAllRegisteredObjects();
        SetObjectLoader(nullptr);
        DestroyObjectRegistryTables();
        DestroyEventManager();
        CleanupBehaviourManagers();
        ReleaseMessageHandler();
    }

};

// --- What the pass keeps and what it unloads ---

TEST_F(UnloadUnusedAssetsTest, TextureUsedThroughAMaterialSurvivesUntilItsRendererIsDestroyed)
{
    TestTexture* texture = Make<TestTexture>("albedo");
    TestMaterial* material = MakeMaterial(texture);
    TestRenderer* renderer = MakeSceneRenderer({material});
    // Nothing references this texture, so it is the one object the first pass should take.
    const int32_t unusedTexture = Make<TestTexture>("unused")->GetInstanceId();
    const int32_t textureId = texture->GetInstanceId();
    const int32_t materialId = material->GetInstanceId();

    // Counted after the whole graph is built, so the expected line needs no knowledge of how many
    // objects the engine itself keeps.
    const int before = int(LiveCount());
    EXPECT_EQ(Unload(), CountLine(1, before - 1) + kZeroTimings);
    EXPECT_FALSE(Alive(unusedTexture));
    EXPECT_TRUE(Alive(textureId));
    EXPECT_TRUE(Alive(materialId));

    DestroySingleObject(renderer);
    // Counted again after the renderer is gone; the pass should then take two more, the material
    // and the texture it alone kept in use.
    const int afterRenderer = int(LiveCount());
    EXPECT_EQ(Unload(), CountLine(2, afterRenderer - 2) + kZeroTimings);
    EXPECT_FALSE(Alive(textureId));
    EXPECT_FALSE(Alive(materialId));

    // Nothing is left to unload.
    EXPECT_EQ(Unload(), CountLine(0, afterRenderer - 2) + kZeroTimings);
}

// What roots a pass, and what a root keeps. Each case builds a few objects,
// naming the ones that must survive and the ones that must go.
struct RootCase
{
    const char* name;
    // Building is deferred to the test body because the parameters are created before any fixture
    // has set up the registry. The function fills both lists with ids.
    std::function<void(std::vector<int32_t>& survivors, std::vector<int32_t>& unloaded)> build;
};

// GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const RootCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnloadRoots : public UnloadUnusedAssetsTest, public testing::WithParamInterface<RootCase>
{
};

template <class T>
int32_t Id(T* object)
{
    return object->GetInstanceId();
}

TEST_P(UnloadRoots, KeepsWhatTheRootsReach)
{
    std::vector<int32_t> survivors;
    std::vector<int32_t> unloaded;
    GetParam().build(survivors, unloaded);
    const int before = int(LiveCount());
    // The number must equal the length of the list, so a case has to name each object it expects
    // to lose; one unloaded beyond that fails here.
    EXPECT_EQ(Unload(), CountLine(int(unloaded.size()), before - int(unloaded.size())) + kZeroTimings);
    for (int32_t id : survivors)
        EXPECT_TRUE(Alive(id)) << "instance " << id << " should survive";
    for (int32_t id : unloaded)
        EXPECT_FALSE(Alive(id)) << "instance " << id << " should be unloaded";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadRoots,
    testing::Values(
        RootCase{"SceneGameObjectWithoutReferencesStays",
                 [](auto& keep, auto&) {
                     // A game object that is not persistent belongs to the scene and needs no
                     // reference to stay.
                     GameObject* gameObject = MakeSceneObject("lonely");
                     keep = {Id(gameObject), Id(gameObject->GetTransform())};
                 }},
        RootCase{"UnreferencedPrefabHierarchyGoesWithItsComponents",
                 [](auto&, auto& gone) {
                     // Built like scene objects and turned into a prefab by the flags set at the
                     // end of the case.
                     GameObject* root = MakeSceneObject("prefab");
                     GameObject* child = MakeSceneObject("child");
                     child->GetTransform()->SetParent(root->GetTransform());
                     auto* renderer = Make<TestRenderer>();
                     child->AttachComponent(*renderer);
                     TestMaterial* material = MakeMaterial(nullptr);
                     renderer->m_Materials.push_back(PPtr<Object>(material));
                     gone = {Id(root), Id(root->GetTransform()), Id(child), Id(child->GetTransform()),
                             Id(renderer), Id(material)};
                     // The material is left without the persistent flag to show that a run-time
                     // asset goes too once its last user is unused.
                     for (int32_t id : gone)
                         if (id != Id(material))
                             FindLoadedObject(id)->SetPersistentFlag(true);
                 }},
        RootCase{"PrefabReachedThroughAChildKeepsItsWholeHierarchy",
                 [](auto& keep, auto& gone) {
                     GameObject* root = MakeSceneObject("prefab");
                     GameObject* child = MakeSceneObject("child");
                     child->GetTransform()->SetParent(root->GetTransform());
                     GameObject* grandchild = MakeSceneObject("grandchild");
                     grandchild->GetTransform()->SetParent(child->GetTransform());
                     auto* renderer = Make<TestRenderer>();
                     grandchild->AttachComponent(*renderer);
                     TestMaterial* material = MakeMaterial(nullptr);
                     renderer->m_Materials.push_back(PPtr<Object>(material));
                     keep = {Id(root),       Id(root->GetTransform()),       Id(child), Id(child->GetTransform()),
                             Id(grandchild), Id(grandchild->GetTransform()), Id(renderer), Id(material)};
                     // The flags are set before the scene renderer joins the list, since a
                     // persistent renderer would no longer be a root and nothing would hold the
                     // prefab.
                     for (int32_t id : keep)
                         if (id != Id(material))
                             FindLoadedObject(id)->SetPersistentFlag(true);
                     // The scene references the middle game object only: its
                     // transform leads up to the father and down to the child.
                     TestRenderer* user = MakeSceneRenderer({child});
                     keep.push_back(Id(user));
                     // Something unused has to be present, so that the pass is seen to unload and
                     // not merely to keep.
                     gone = {Id(Make<TestTexture>())};
                 }},
        RootCase{"DetachedRunTimeComponentIsARoot",
                 [](auto& keep, auto&) {
                     TestTexture* texture = Make<TestTexture>();
                     TestMaterial* material = MakeMaterial(texture);
                     // Attached to no game object and not from a file: such a component is kept
                     // for its own sake, and its material and texture with it.
                     auto* renderer = Make<TestRenderer>();
                     renderer->m_Materials.push_back(PPtr<Object>(material));
                     keep = {Id(renderer), Id(material), Id(texture)};
                 }},
        RootCase{"PersistentComponentIsNoRoot",
                 [](auto&, auto& gone) {
                     // The same graph as in the case before, but loaded as from a file, so nothing
                     // holds it.
                     auto* renderer = MakeWithId<TestRenderer>(1000);
                     auto* material = MakeWithId<TestMaterial>(1002);
                     renderer->m_Materials.push_back(PPtr<Object>(material));
                     gone = {Id(renderer), Id(material)};
                 }},
        RootCase{"HideFlagFourKeepsAnAssetAndWhatItReferences",
                 [](auto& keep, auto&) {
                     TestTexture* texture = Make<TestTexture>();
                     TestMaterial* material = MakeMaterial(texture);
                     material->SetHideFlags(4);
                     auto* persistent = MakeWithId<TestMaterial>(1000);
                     // Combined with another flag, 4 | 1 = 5, to show that the bit is tested and
                     // not the whole value.
                     persistent->SetHideFlags(4 | 1);
                     auto* fileTexture = MakeWithId<TestTexture>(1002);
                     persistent->m_Texture = PPtr<Object>(fileTexture);
                     keep = {Id(material), Id(texture), Id(persistent), Id(fileTexture)};
                 }},
        RootCase{"OtherHideFlagsKeepNothing",
                 [](auto&, auto& gone) {
                     // Covers each other flag alone and the three together, 1 | 2 | 8 = 11, which
                     // still lacks the 4.
                     for (int flags : {1, 2, 8, 1 | 2 | 8})
                     {
                         TestMaterial* material = MakeMaterial(nullptr);
                         material->SetHideFlags(flags);
                         gone.push_back(Id(material));
                     }
                 }},
        RootCase{"LeafReferencesKeepNothing",
                 [](auto& keep, auto& gone) {
                     TestMaterial* orphan = MakeMaterial(nullptr);
                     TestTexture* texture = Make<TestTexture>();
                     // The texture itself is in use, so the orphan could survive only if the pass
                     // followed a leaf's reference.
                     texture->m_Source = PPtr<Object>(orphan);
                     keep = {Id(texture), Id(MakeSceneRenderer({texture}))};
                     gone = {Id(orphan)};
                 }},
        RootCase{"AlwaysRootClassSurvivesButIsNotFollowed",
                 [](auto& keep, auto& gone) {
                     TestMaterial* held = MakeMaterial(nullptr);
                     // One root asset from a file and one made at run time, neither referenced:
                     // the class alone keeps them, while the material one of them holds is still
                     // unloaded.
                     auto* bundle = MakeWithId<TestRootAsset>(1000);
                     bundle->m_Texture = PPtr<Object>(held);
                     auto* runTimeBundle = Make<TestRootAsset>();
                     keep = {Id(bundle), Id(runTimeBundle)};
                     gone = {Id(held)};
                 }},
        RootCase{"ReferenceCyclesOfUnusedAssetsGo",
                 [](auto&, auto& gone) {
                     TestMaterial* a = MakeMaterial(nullptr);
                     TestMaterial* b = MakeMaterial(a);
                     // Closes the circle after both exist. Each is referenced by the other, but no
                     // root reaches either, and reachability is what counts.
                     a->m_Texture = PPtr<Object>(b);
                     gone = {Id(a), Id(b)};
                 }},
        RootCase{"ReferencesToMissingObjectsAreIgnored",
                 [](auto& keep, auto& gone) {
                     TestMaterial* material = MakeMaterial(nullptr);
                     // No object has these ids. They cover a negative id, a large one and one just
                     // below the existing 64, which must not be mistaken for its neighbour.
                     material->m_Others = {PPtr<Object>::FromInstanceId(-424242), PPtr<Object>::FromInstanceId(777776),
                                           PPtr<Object>::FromInstanceId(62)};
                     keep = {Id(material), Id(MakeSceneRenderer({material}))};
                     gone = {Id(MakeWithId<TestTexture>(64))};
                 }}),
    [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

TEST_F(UnloadUnusedAssetsTest, ManagersOfTheTableSurviveWithWhatTheyKeep)
{
    // Two objects of one class, of which one goes into the table, show that the slot and not the
    // class keeps a manager alive.
    auto* inTable = static_cast<RenderSettingsStandIn*>(
        CreateObjectFromCode(RenderSettingsStandIn::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    auto* stray = static_cast<RenderSettingsStandIn*>(
        CreateObjectFromCode(RenderSettingsStandIn::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerByIndex(kRenderSettingsSlot, inTable);
    const int32_t inTableId = inTable->GetInstanceId();
    const int32_t strayId = stray->GetInstanceId();

    const int before = int(LiveCount());
    EXPECT_EQ(Unload(), CountLine(1, before - 1) + kZeroTimings);
    EXPECT_TRUE(Alive(inTableId));
    EXPECT_FALSE(Alive(strayId));
    EXPECT_EQ(GetManagerFromTable(kRenderSettingsSlot), inTable);
    // Empties the slot before the tear-down destroys the object, so the table is not left pointing
    // at freed memory.
    SetManagerByIndex(kRenderSettingsSlot, nullptr);
}

TEST_F(UnloadUnusedAssetsTest, MarkingAVeryLongChainNeedsNoRecursion)
{
    // Each material references the next; a recursive walk would go a
    // hundred thousand frames deep.
    constexpr int kLength = 100000;
    std::vector<TestMaterial*> chain;
    chain.reserve(kLength);
    for (int i = 0; i < kLength; ++i)
        chain.push_back(Make<TestMaterial>());
    // A second loop, because an element can refer to the next one only after that has been
    // created.
    for (int i = 0; i + 1 < kLength; ++i)
        chain[size_t(i)]->m_Texture = PPtr<Object>(chain[size_t(i) + 1]);
    const int32_t first = chain.front()->GetInstanceId();
    const int32_t last = chain.back()->GetInstanceId();
    TestRenderer* renderer = MakeSceneRenderer({chain.front()});

    const int before = int(LiveCount());
    EXPECT_EQ(Unload(), CountLine(0, before) + kZeroTimings);
    // The far end being alive shows that marking followed the chain to its last link.
    EXPECT_TRUE(Alive(last));

    DestroySingleObject(renderer);
    const int withoutRenderer = int(LiveCount());
    // Without the renderer the head of the chain is unreachable, and all 100,000 materials go in
    // one pass.
    EXPECT_EQ(Unload(), CountLine(kLength, withoutRenderer - kLength) + kZeroTimings);
    EXPECT_FALSE(Alive(first));
    EXPECT_FALSE(Alive(last));
}

// --- Console ---

/// Each reading advances the time by a quarter millisecond.
class SteppingClock : public Clock
{
public:
    // Installs itself and remembers the clock it replaced, which the destructor puts back; such
    // clocks must therefore end in the reverse order of their creation.
    SteppingClock() : m_Previous(SetClock(this)) {}
    ~SteppingClock() override { SetClock(m_Previous); }
    // The time is advanced before it is returned, so the first reading is already 0.25 ms and two
    // readings are never equal.
    uint64_t NowNanoseconds() override { return m_Now += 250000; }
    void Sleep(double) override {}

private:
    Clock* m_Previous;
    uint64_t m_Now = 0;
};

TEST_F(UnloadUnusedAssetsTest, TimingLineGivesTheStepsInMilliseconds)
{
    MakeSceneRenderer({MakeMaterial(Make<TestTexture>())});
    Make<TestTexture>();
    // Declared outside the block so that the clock and the log are gone again before the text is
    // examined.
    std::string text;
    {
        SteppingClock clock;
        LogCapture log;
        UnloadUnusedAssets(true);
        text = log.ConsoleText();
    }
    const std::string countLine = CountLine(1, int(LiveCount()));
    ASSERT_EQ(text.substr(0, countLine.size()), countLine);
    const std::string timings = text.substr(countLine.size());
    double total = 0, find = 0, mapping = 0, mark = 0, deletion = 0;
    int consumed = 0;
    // The result is 5 because %n stores the number of characters read without counting as a
    // conversion. If the text departs from the format earlier, consumed stays 0 and the next check
    // fails too.
    ASSERT_EQ(std::sscanf(timings.c_str(),
                          "Total: %lf ms (FindLiveObjects: %lf ms CreateObjectMapping: %lf ms MarkObjects: %lf ms  "
                          "DeleteObjects: %lf ms)\n\n%n",
                          &total, &find, &mapping, &mark, &deletion, &consumed),
              5)
        << timings;
    // Nothing may follow the parsed line.
    EXPECT_EQ(size_t(consumed), timings.size()) << timings;
    // Every step was timed by the clock, in milliseconds (a quarter per
    // reading), and the total spans them all.
    for (double step : {find, mapping, mark, deletion})
    {
        // Two neighbouring readings lie 250,000 ns apart, so 0.25 is the smallest possible step. A
        // value printed in seconds would be 0.00025 and one in nanoseconds 250000; both fall
        // outside the range.
        EXPECT_GE(step, 0.25);
        EXPECT_LT(step, 10.0);
    }
    // Strictly greater, because readings also pass between the steps and those gaps belong to the
    // total alone.
    EXPECT_GT(total, find + mapping + mark + deletion);
}

// --- Loads during marking ---

/// Serves one component by id, as a file would, counting the loads.
class ComponentLoader : public ObjectLoader
{
public:
    Object* LoadObject(int32_t id) override
    {
        // Recorded before the id is checked, so a request for an unexpected id shows up in the
        // list as well.
        loads.push_back(id);
        if (id != servedId)
            return nullptr;
        return CreateObjectFromCode(TestRenderer::kClassId, id, kMemBaseObject, kCreateObjectDefault);
    }
    bool IsObjectAvailable(int32_t id) override { return id == servedId; }

    int32_t servedId = 5000;
    std::vector<int32_t> loads;
};

class UnloadDuringMarking : public UnloadUnusedAssetsTest
{
protected:
    void SetUp() override
    {
        UnloadUnusedAssetsTest::SetUp();
        // The common set-up removes any loader, so this one has to be installed after it.
        SetObjectLoader(&loader);
    }

    ComponentLoader loader;
};

TEST_F(UnloadDuringMarking, ALoadDuringMarkingIsReportedAndThePassGoesOn)
{
    // A prefab game object whose component is not loaded yet: following its
    // component list resolves the link, which loads the component.
    GameObject* prefab = Vorna::CreateGameObjectFromCode("prefab");
    prefab->SetPersistentFlag(true);
    // The pair is added by id instead of attaching a component, because no such object exists
    // until the loader creates it.
    prefab->GetComponentPairs().PushBack(
        Vorna::ComponentPair{TestRenderer::kClassId, TaggedReference::FromInstanceId(loader.servedId)});
    // Puts the prefab in use, so that marking gets as far as its component list.
    MakeSceneRenderer({prefab});
    const int32_t unused = Make<TestTexture>()->GetInstanceId();

    const int before = int(LiveCount());
    // Set up here and not through Unload, since the test needs the log entries as well as the
    // console text.
    FakeClock clock;
    LogCapture log;
    UnloadUnusedAssets(true);

    // One load for the one unresolved link: once loaded, the component must not be requested
    // again.
    EXPECT_EQ(loader.loads, std::vector<int32_t>({loader.servedId}));
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              "UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.");
    EXPECT_EQ(entries[0].type, LogType_Error);
    // The pass went on: the unused texture is gone, the loaded component
    // (unknown to the mapping) stays, and the count compares with the start.
    EXPECT_FALSE(Alive(unused));
    EXPECT_TRUE(Alive(loader.servedId));
    EXPECT_TRUE(Alive(prefab->GetInstanceId()));
    // One texture went and one component came, so the number of live objects is back where it
    // started.
    EXPECT_EQ(int(LiveCount()), before);
    const std::string console = log.ConsoleText();
    // The printed count is the difference between start and end, hence 0 although a texture was
    // unloaded. The line is searched for because the console also shows the error.
    EXPECT_NE(console.find(CountLine(0, before) + kZeroTimings), std::string::npos) << console;
    // The loaded component never learnt its game object; unlink it by hand.
    prefab->GetComponentPairs().Clear();
}

TEST_F(UnloadUnusedAssetsTest, NoErrorWithoutLoads)
{
    MakeSceneRenderer({MakeMaterial(Make<TestTexture>())});
    // Leaves the pass something to unload, so the silence is not due to idleness.
    Make<TestMaterial>();
    LogCapture log;
    UnloadUnusedAssets(true);
    EXPECT_TRUE(log.Entries().empty());
}

// --- Id lookup: the direct table and the hash map give the same answers ---

class UnloadIdLookup : public UnloadUnusedAssetsTest, public testing::WithParamInterface<int32_t>
{
};

TEST_P(UnloadIdLookup, SameResultWhateverTheLargestFileId)
{
    const int32_t largest = GetParam();
    // File objects: a used chain up to the largest id, an unused pair, and a
    // few small ids; run-time objects on both sides of them.
    auto* top = MakeWithId<TestMaterial>(largest);
    // The high id refers to a low one, so marking has to look up both ends of the id range.
    auto* usedTexture = MakeWithId<TestTexture>(4);
    top->m_Texture = PPtr<Object>(usedTexture);
    // The unused pair lies just under the largest id, so that for the values around 64,000 the
    // lookup is tested at its edge.
    auto* unusedMaterial = MakeWithId<TestMaterial>(largest - 3);
    auto* unusedTexture = MakeWithId<TestTexture>(largest - 5);
    unusedMaterial->m_Texture = PPtr<Object>(unusedTexture);
    auto* smallUnused = MakeWithId<TestTexture>(2);
    TestMaterial* runTime = MakeMaterial(MakeWithId<TestTexture>(6));
    // The first three ids belong to no object: one just above the largest, one at 70,000 and one
    // negative. The fourth is the real link that keeps top in use.
    runTime->m_Others = {PPtr<Object>::FromInstanceId(largest + 2), PPtr<Object>::FromInstanceId(70000),
                         PPtr<Object>::FromInstanceId(-77777777), PPtr<Object>(top)};
    TestMaterial* runTimeUnused = MakeMaterial(MakeWithId<TestTexture>(8));
    // A root with an id far beyond the table still has its references found.
    auto* farRoot = MakeWithId<TestMaterial>(90000);
    farRoot->SetHideFlags(4);
    auto* farRootTexture = MakeWithId<TestTexture>(10);
    farRoot->m_Texture = PPtr<Object>(farRootTexture);
    MakeSceneRenderer({runTime});

    // Collected before the pass, while the objects can still be asked. The bare 6 and 8 are the
    // textures created inline above.
    const std::vector<int32_t> kept = {Id(top), Id(usedTexture), Id(runTime), 6, Id(farRoot), Id(farRootTexture)};
    const std::vector<int32_t> gone = {Id(unusedMaterial), Id(unusedTexture), Id(smallUnused), Id(runTimeUnused), 8};
    const int before = int(LiveCount());
    EXPECT_EQ(Unload(), CountLine(int(gone.size()), before - int(gone.size())) + kZeroTimings);
    for (int32_t id : kept)
        EXPECT_TRUE(Alive(id)) << id;
    for (int32_t id : gone)
        EXPECT_FALSE(Alive(id)) << id;
}

// 63,999 and below: the direct table; 64,000 and up: the hash map for all.
INSTANTIATE_TEST_SUITE_P(LargestIds, UnloadIdLookup, testing::Values(1000, 63998, 63999, 64000, 64002, 1 << 30));

// --- The managed heap ---

/// A managed object of the double: an engine object's wrapper (its instance
/// id) or a plain managed object (id 0), with the objects its fields hold.
struct ManagedObject
{
    int32_t instanceId = 0;
    // Plain pointers into objects owned by the heap double; they may form cycles, because a walk
    // visits an object once.
    std::vector<ManagedObject*> fields;
};

ScriptingObject* AsScripting(ManagedObject* object)
{
    // The engine passes these handles on without seeing what is behind them, and AsManaged casts
    // them back to their true type before use.
    return reinterpret_cast<ScriptingObject*>(object);
}
ManagedObject* AsManaged(ScriptingObject* object)
{
    return reinterpret_cast<ManagedObject*>(object);
}

/// The managed-heap double: statics, behaviours' instances and held
/// objects, and a walk that reports each reachable wrapper once per walk.
class FakeManagedHeap : public ScriptingBridge
{
public:
    ManagedObject* New(int32_t instanceId = 0, std::vector<ManagedObject*> fields = {})
    {
        // Each object has its own allocation, so the returned pointers stay valid while the vector
        // grows. Fields are given at creation, so inner objects are made first.
        m_Objects.push_back(std::make_unique<ManagedObject>(ManagedObject{instanceId, std::move(fields)}));
        return m_Objects.back().get();
    }

    ScriptingClass* GetEngineObjectClass() override { return EngineObjectClass(); }
    LivenessState* LivenessBegin(ScriptingClass* filter, int expectedCount, LivenessCallback callback,
                                 void* userData) override
    {
        // The count and a wrong filter are written into the call list, where a single comparison
        // in a test catches them.
        calls.push_back("begin " + std::to_string(expectedCount) + (filter == EngineObjectClass() ? "" : " bad filter"));
        m_Callback = callback;
        m_UserData = userData;
        // The visited set is emptied at the start and kept across the walks that follow, so an
        // object reachable from several roots is reported once.
        m_Visited.clear();
        return State();
    }
    void LivenessFromStatics(LivenessState* state) override
    {
        calls.push_back(state == State() ? "statics" : "statics bad state");
        for (ManagedObject* root : statics)
            Walk(root);
    }
    void LivenessFromRoot(ScriptingObject* root, LivenessState* state) override
    {
        calls.push_back(state == State() ? "root" : "root bad state");
        Walk(AsManaged(root));
    }
    void LivenessEnd(LivenessState* state) override
    {
        calls.push_back(state == State() ? "end" : "end bad state");
        m_Visited.clear();
    }
    // Gives 0 for null, the same answer as for a plain managed object, which stands for no engine
    // object.
    int32_t GetScriptingObjectInstanceId(ScriptingObject* object) override { return object ? AsManaged(object)->instanceId : 0; }

    ScriptingObject* GetBehaviourInstance(Component& behaviour) override
    {
        auto found = instances.find(behaviour.GetInstanceId());
        // A behaviour without an entry has no managed instance, and null says so.
        return found == instances.end() ? nullptr : AsScripting(found->second);
    }
    void GetBehaviourHeldObjects(Component& behaviour, dynamic_array<ScriptingObject*>& out) override
    {
        // For a behaviour without an entry the index operator adds an empty list, so nothing is
        // appended.
        for (ManagedObject* object : held[behaviour.GetInstanceId()])
            out.PushBack(AsScripting(object));
    }
    int32_t GetBehaviourScriptInstanceId(Component& behaviour) override
    {
        auto* script = dynamic_cast<TestScriptBehaviour*>(&behaviour);
        return script ? script->m_Script.GetInstanceId() : 0;
    }
    bool WillUnloadScriptableObject(Component& behaviour) override
    {
        // Noted before the callback runs, so the list shows the order of preparation even when the
        // callback destroys other behaviours.
        prepared.push_back(behaviour.GetInstanceId());
        if (onPrepare)
            onPrepare(behaviour);
        // True only for behaviours that have a managed instance; the tests expect the others to be
        // destroyed as well.
        return instances.count(behaviour.GetInstanceId()) != 0;
    }

    std::vector<ManagedObject*> statics;
    std::map<int32_t, ManagedObject*> instances;
    std::map<int32_t, std::vector<ManagedObject*>> held;
    std::vector<std::string> calls;
    std::vector<int32_t> prepared;
    std::function<void(Component&)> onPrepare;

private:
    static ScriptingClass* EngineObjectClass()
    {
        static int tag;
        // The address of a static serves as a unique handle for the class; nothing reads what it
        // points to.
        return reinterpret_cast<ScriptingClass*>(&tag);
    }
    // The double hands out its own address as the state, which is enough to check that the same
    // state comes back in each call.
    LivenessState* State() { return reinterpret_cast<LivenessState*>(this); }

    // Uses a list of pending objects instead of recursion, so depth is no concern. Wrappers are
    // gathered and reported in one callback at the end of the walk.
    void Walk(ManagedObject* root)
    {
        std::vector<ScriptingObject*> batch;
        std::vector<ManagedObject*> pending = {root};
        while (!pending.empty())
        {
            ManagedObject* object = pending.back();
            pending.pop_back();
            // Skips null fields and objects seen before; the latter also ends the walk of a cycle.
            if (!object || !m_Visited.insert(object).second)
                continue;
            // Plain managed objects are walked through but not reported.
            if (object->instanceId != 0)
                batch.push_back(AsScripting(object));
            pending.insert(pending.end(), object->fields.begin(), object->fields.end());
        }
        // A walk that finds no new wrapper makes no callback.
        if (!batch.empty())
            m_Callback(batch.data(), int(batch.size()), m_UserData);
    }

    std::vector<std::unique_ptr<ManagedObject>> m_Objects;
    std::set<ManagedObject*> m_Visited;
    LivenessCallback m_Callback = nullptr;
    void* m_UserData = nullptr;
};

class UnloadManagedHeap : public UnloadUnusedAssetsTest
{
protected:
    void SetUp() override
    {
        UnloadUnusedAssetsTest::SetUp();
        // Comes after the common set-up, which takes any bridge out.
        InstallScriptingBridge(&heap);
    }

    /// A scene behaviour with a script, one serialized reference, a managed
    /// instance and a held object, and assets reached only one way each.
    void BuildScene()
    {
        script = Make<TestScriptAsset>("Mover")->GetInstanceId();
        GameObject* gameObject = MakeSceneObject("player");
        auto* behaviour = Make<TestScriptBehaviour>();
        // References are made from ids here, which resolve to the objects just created.
        behaviour->m_Script = PPtr<Object>::FromInstanceId(script);
        serialized = MakeMaterial(nullptr)->GetInstanceId();
        behaviour->m_Target = PPtr<Object>::FromInstanceId(serialized);
        gameObject->AttachComponent(*behaviour);

        fromStatic = MakeMaterial(nullptr)->GetInstanceId();
        fromInstance = MakeMaterial(nullptr)->GetInstanceId();
        fromHeld = MakeMaterial(nullptr)->GetInstanceId();
        TestTexture* deepTexture = Make<TestTexture>();
        fromInstanceDeep = deepTexture->GetInstanceId();
        // The managed side reaches an asset whose own references are then
        // followed by the engine.
        static_cast<TestMaterial*>(FindLoadedObject(fromInstance))->m_Texture = PPtr<Object>(deepTexture);
        unused = MakeMaterial(nullptr)->GetInstanceId();

        // The wrapper sits one level below a plain object, so the walk has to look through objects
        // that stand for nothing themselves.
        heap.statics = {heap.New(0, {heap.New(fromStatic)})};
        heap.instances[behaviour->GetInstanceId()] = heap.New(behaviour->GetInstanceId(), {heap.New(fromInstance)});
        // The wrapper with the id -123456 belongs to no object; the pass has to ignore it without
        // losing the valid one beside it.
        heap.held[behaviour->GetInstanceId()] = {heap.New(0, {heap.New(fromHeld), heap.New(-123456)})};
    }

    FakeManagedHeap heap;
    int32_t script = 0, serialized = 0, fromStatic = 0, fromInstance = 0, fromInstanceDeep = 0, fromHeld = 0,
            unused = 0;
};

TEST_F(UnloadManagedHeap, WithManagedReferencesTheHeapDecidesForBehaviours)
{
    BuildScene();
    // Listed: everything but the scene's game object and transform.
    const int listed = int(LiveCount()) - 2;
    Unload(true);
    // Two root walks for the one behaviour: first one starting point, then the other, out of its
    // managed instance and its held object. The statics come before both.
    EXPECT_EQ(heap.calls, std::vector<std::string>({"begin " + std::to_string(listed), "statics", "root", "root", "end"}));
    // The deep texture shows that an asset found on the managed side has its engine references
    // followed as well.
    for (int32_t id : {script, fromStatic, fromInstance, fromInstanceDeep, fromHeld})
        EXPECT_TRUE(Alive(id)) << id;
    // Only the managed fields count for a behaviour walked on the managed
    // side; its serialized reference alone keeps nothing.
    EXPECT_FALSE(Alive(serialized));
    EXPECT_FALSE(Alive(unused));
}

TEST_F(UnloadManagedHeap, WithoutManagedReferencesOnlySerializedFieldsCount)
{
    BuildScene();
    Unload(false);
    // The bridge is installed, yet no liveness walk may begin when managed references are left
    // out.
    EXPECT_TRUE(heap.calls.empty());
    EXPECT_TRUE(Alive(script));
    EXPECT_TRUE(Alive(serialized));
    // The deep texture goes as well, because the material that refers to it is reached from the
    // managed instance alone.
    for (int32_t id : {fromStatic, fromInstance, fromInstanceDeep, fromHeld, unused})
        EXPECT_FALSE(Alive(id)) << id;
}

TEST_F(UnloadManagedHeap, UnusedBehavioursArePreparedBeforeTheyAreDestroyed)
{
    auto* attached = Make<TestScriptBehaviour>();
    MakeSceneObject("scene")->AttachComponent(*attached);
    auto* asset = MakeWithId<TestScriptBehaviour>(2000);  // a file's behaviour without game object
    auto* runTime = Make<TestScriptBehaviour>();           // neither attached nor referenced
    auto* destroyedByPeer = Make<TestScriptBehaviour>();
    // Just one of the unused behaviours has an instance, so both answers of
    // WillUnloadScriptableObject occur.
    heap.instances[asset->GetInstanceId()] = heap.New(asset->GetInstanceId());
    const int32_t assetId = asset->GetInstanceId();
    const int32_t runTimeId = runTime->GetInstanceId();
    const int32_t peerId = destroyedByPeer->GetInstanceId();

    // The first behaviour prepared destroys the other unused one; the other
    // is then neither prepared nor destroyed twice.
    std::vector<bool> aliveWhenPrepared;
    heap.onPrepare = [&](Component& behaviour) {
        aliveWhenPrepared.push_back(Alive(behaviour.GetInstanceId()));
        const int32_t id = behaviour.GetInstanceId();
        // The two run-time behaviours name each other, and the file's behaviour names 0, for which
        // nothing is destroyed. Whichever of the pair comes first therefore removes the second.
        const int32_t other = id == peerId ? runTimeId : id == runTimeId ? peerId : 0;
        if (Object* object = FindLoadedObject(other))
            DestroySingleObject(object);
    };
    const int before = int(LiveCount());
    const std::string console = Unload(true);

    // Two of the three unused behaviours: the file's one and the first of the pair. The order
    // between them is left open.
    ASSERT_EQ(heap.prepared.size(), 2u);
    EXPECT_EQ(heap.prepared[0] == assetId || heap.prepared[1] == assetId, true);
    EXPECT_EQ(aliveWhenPrepared, std::vector<bool>({true, true}));
    for (int32_t id : {assetId, runTimeId, peerId})
        EXPECT_FALSE(Alive(id)) << id;
    EXPECT_TRUE(Alive(attached->GetInstanceId()));
    // The behaviour destroyed by its peer counts as unloaded too, since it was alive when the pass
    // began.
    EXPECT_EQ(console, CountLine(3, before - 3) + kZeroTimings);
}

TEST_F(UnloadManagedHeap, IdsTheMappingDoesNotKnowAreIgnored)
{
    TestRenderer* renderer = MakeSceneRenderer({});
    const int32_t unusedId = MakeMaterial(nullptr)->GetInstanceId();
    // The renderer and its game object are loaded and kept as scene objects already; being
    // reported by the heap as well must not upset the pass.
    heap.statics = {heap.New(0, {heap.New(renderer->GetInstanceId()), heap.New(renderer->GetGameObjectInstanceId()),
                                 heap.New(31415926), heap.New(-2)})};
    Unload(true);
    EXPECT_TRUE(Alive(renderer->GetInstanceId()));
    EXPECT_TRUE(Alive(renderer->GetGameObjectInstanceId()));
    EXPECT_FALSE(Alive(unusedId));
}

// --- Assets from files ---

class UnloadFileAssets : public UnloadUnusedAssetsTest
{
protected:
    void SetUp() override
    {
        UnloadUnusedAssetsTest::SetUp();
        // The tests name the file by a relative path, so the scratch folder has to be the current
        // directory before the manager opens anything.
        SetCurrentDirectory(m_Data.Path());
        CreatePersistentManager();
    }
    void TearDown() override
    {
        // The base closes the persistent manager first, while the directory its relative paths
        // depend on is still set.
        UnloadUnusedAssetsTest::TearDown();
        ClearCurrentDirectory();
    }

    /// "shared.assets": a material (1) with its texture (2), and a second
    /// texture (3), written by the serialized-file writer.
    void WriteSharedFile()
    {
        auto* texture = Make<TestTexture>("albedo");
        texture->m_Width = 256;
        auto* other = Make<TestTexture>("detail");
        other->m_Width = 64;
        auto* material = MakeMaterial(texture);
        SerializedFileWriter writer;
        writer.AddObject(*material, 1);
        writer.AddObject(*texture, 2);
        writer.AddObject(*other, 3);
        ASSERT_TRUE(writer.WriteToFile(m_Data.Join("shared.assets"), {}));
        // Removes the originals, so that later lookups can get these assets from the file alone.
        DestroySingleObject(material);
        DestroySingleObject(texture);
        DestroySingleObject(other);
    }
    // The id for a path and local id is the same on each call, before and after the object is
    // unloaded, which lets the tests compare them.
    int32_t IdOf(int32_t localId) { return GetPersistentManager().InstanceIDFromPathAndLocalID("shared.assets", localId); }

    ScratchFolder m_Data;
};

TEST_F(UnloadFileAssets, UnloadedFileAssetsLoadAgainFromDisk)
{
    WriteSharedFile();
    // Resolving loads the material, dereferencing loads its texture, and the third asset is
    // resolved by itself, so the three are in memory before the pass.
    auto* material = ObjectCast<TestMaterial>(ResolveInstanceId(IdOf(1)));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->m_Texture.Dereference(), nullptr);
    ASSERT_NE(ResolveInstanceId(IdOf(3)), nullptr);
    EXPECT_TRUE(material->IsPersistent());
    TestRenderer* renderer = MakeSceneRenderer({material});

    const int before = int(LiveCount());
    // The file is closed although two of its objects stay loaded; its line is printed before the
    // counts.
    EXPECT_EQ(Unload(),
              "Unloading 1 Unused Serialized files (Serialized files now loaded: 0 / Dirty serialized files: 0)\n" +
                  CountLine(1, before - 1) + kZeroTimings);
    EXPECT_FALSE(Alive(IdOf(3)));
    EXPECT_TRUE(Alive(IdOf(2)));
    EXPECT_FALSE(GetPersistentManager().IsStreamLoaded("shared.assets"));

    // The unloaded texture comes back, from the closed file, under its id.
    auto* detail = ObjectCast<TestTexture>(ResolveInstanceId(IdOf(3)));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->GetInstanceId(), IdOf(3));
    EXPECT_EQ(detail->m_Width, 64);
    EXPECT_STREQ(detail->GetName(), "detail");

    DestroySingleObject(renderer);
    const int withoutRenderer = int(LiveCount());
    // The file line appears again because loading the second texture had reopened the file. The
    // three unloaded objects are the material and both textures.
    EXPECT_EQ(Unload(),
              "Unloading 1 Unused Serialized files (Serialized files now loaded: 0 / Dirty serialized files: 0)\n" +
                  CountLine(3, withoutRenderer - 3) + kZeroTimings);
    for (int32_t local : {1, 2, 3})
        EXPECT_FALSE(Alive(IdOf(local))) << local;

    // Dereferencing the material's id loads it again, and its texture after it.
    material = ObjectCast<TestMaterial>(ResolveInstanceId(IdOf(1)));
    ASSERT_NE(material, nullptr);
    // The reference was read back from the file, so dereferencing it has to load the texture under
    // the id it had before.
    auto* albedo = ObjectCast<TestTexture>(material->m_Texture.Dereference());
    ASSERT_NE(albedo, nullptr);
    EXPECT_EQ(albedo->GetInstanceId(), IdOf(2));
    EXPECT_EQ(albedo->m_Width, 256);
}
}  // namespace
