// The managed-heap liveness walk over the real runtime: fixture scripts
// (Tests/Fixtures/Managed/GameScripts/LivenessScripts.cs) keep engine
// objects one way each; the walk, called directly or through the unloading
// of unused assets, must find exactly those.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ManagedHeapLiveness.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/UnloadUnusedAssets.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/LivenessTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using namespace liveness_test;

namespace
{
using Ids = std::vector<int32_t>;

class LivenessWalk : public testing::Test
{
protected:
    void TearDown() override
    {
        // Managed statics outlive a test, so a wrapper left in one of these holders would be
        // reported by the statics pass of the next test.
        for (const char* holder : {"StaticList", "StaticStruct", "GenericStaticHolder", "BoxedStatic", "SpecialStatics",
                                   "DomainData", "CoreLibraryStatic"})
            mono_test::CallGame("Liveness", holder, "Clear", nullptr);
        for (Object* object : m_Objects)
            if (FindLoadedObject(object->GetInstanceId()) == object)
                DestroySingleObject(object);
    }

    /// A text asset made in code and its wrapper.
    TextAsset* NewAsset()
    {
        auto* asset = static_cast<TextAsset*>(CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, 0));
        m_Objects.push_back(asset);
        return asset;
    }
    // Hands back a bare managed pointer that nothing holds yet, so callers store it in a pinned
    // array or pass it to a holder. The id goes out separately because it is what the walks are
    // compared by.
    MonoObject* NewWrapper(int32_t* outId = nullptr)
    {
        TextAsset* asset = NewAsset();
        if (outId)
            *outId = asset->GetInstanceId();
        return ObjectToScriptingObject(asset);
    }

    std::vector<Object*> m_Objects;
};
}  // namespace

TEST_F(LivenessWalk, MatchesArriveInBatchesOfSixtyFourWithTheRemainderLast)
{
    struct Case
    {
        int wrappers;
        std::vector<int> batches;
    };
    // 130 wrappers fill two batches and leave 2 over. Exactly 64 give one full batch with no empty
    // one after it, and with none the callback is not called at all.
    for (const Case& c : std::vector<Case>{{130, {64, 64, 2}}, {64, {64}}, {1, {1}}, {0, {}}})
    {
        SCOPED_TRACE(c.wrappers);
        Ids expected;
        // One slot more than the wrappers, for the string below. The array is pinned because every
        // new wrapper allocates, and a collection in the middle of the loop must not move the
        // array.
        Pinned root(mono_array_new(mono_domain_get(), mono_get_object_class(), uintptr_t(c.wrappers) + 1));
        for (int i = 0; i < c.wrappers; ++i)
        {
            int32_t id = 0;
            mono_array_setref(root.Array(), i, NewWrapper(&id));
            expected.push_back(id);
        }
        // Objects that are not engine objects are walked but never reported.
        mono_array_setref(root.Array(), c.wrappers, mono_string_new(mono_domain_get(), "not an engine object"));
        Walk walk;
        walk.FromRoot(root.Get());
        EXPECT_EQ(walk.Batches(), c.batches);
        // Both sides are sorted, since the order in which the walk meets the objects is not part
        // of what is tested. Sorting keeps duplicates, so an id reported twice would still fail.
        EXPECT_EQ(walk.SortedIds(), Sorted(expected));
    }
}

TEST_F(LivenessWalk, AnObjectIsReportedOncePerStateAndTheRootOnlyWhenReachedAgain)
{
    int32_t shared = 0, own = 0;
    MonoObject* sharedWrapper = NewWrapper(&shared);
    void* args[] = {sharedWrapper};
    mono_test::CallGame("Liveness", "StaticList", "Hold", args);

    Pinned root(mono_array_new(mono_domain_get(), mono_get_object_class(), 2));
    mono_array_setref(root.Array(), 0, sharedWrapper);
    mono_array_setref(root.Array(), 1, NewWrapper(&own));

    // One state serves all the passes up to the second walk below. The shared wrapper is met in
    // the static list and again in the array's slot 0, and still counts once, because the state
    // remembers across passes what it has reported.
    Walk walk;
    walk.FromStatics();
    EXPECT_EQ(walk.Count(shared), 1);
    walk.FromRoot(root.Get());
    walk.FromRoot(root.Get());
    EXPECT_EQ(walk.Count(shared), 1);
    EXPECT_EQ(walk.Count(own), 1);

    // A root is scanned, not recorded: a wrapper given as the root alone
    // is not reported.
    int32_t alone = 0;
    MonoObject* aloneWrapper = NewWrapper(&alone);
    walk.FromRoot(aloneWrapper);
    EXPECT_EQ(walk.Count(alone), 0);

    // A second state starts afresh.
    Walk second;
    second.FromRoot(root.Get());
    // No statics pass ran on this state, so the shared wrapper is found through the array alone.
    EXPECT_EQ(second.SortedIds(), Sorted({shared, own}));
}

TEST_F(LivenessWalk, ALongChainIsWalkedAndASecondStateFindsTheSameObjects)
{
    int32_t end = 0;
    // Long enough that a walk using one nested call per link would go 100000 calls deep and risk
    // running out of stack.
    int32_t length = 100000;
    void* args[] = {&length, NewWrapper(&end)};
    Pinned head(mono_test::CallGame("Liveness", "Chain", "Build", args));
    ASSERT_NE(head.Get(), nullptr);
    // If the first state left its marks on the objects when it ended, the second would take the
    // whole chain for visited and report nothing.
    for (int state = 0; state < 2; ++state)
    {
        SCOPED_TRACE(state);
        Walk walk;
        walk.FromRoot(head.Get());
        EXPECT_EQ(walk.SortedIds(), Ids{end});
    }
}

TEST_F(LivenessWalk, EachFilterClassReportsExactlyItsOwnObjectsWhenTheFilterChangesBetweenWalks)
{
    // Text assets and game objects side by side, under roots of two shapes:
    // what a class records depends on the filter, so a walk with another
    // filter must not reuse what the last one worked out.
    Ids texts, gameObjects;
    // Slots 0 to 2 take the text assets and 3 to 5 the game objects, so every walk below sees the
    // same six objects and only the filter differs.
    Pinned root(mono_array_new(mono_domain_get(), mono_get_object_class(), 6));
    for (int i = 0; i < 3; ++i)
    {
        int32_t id = 0;
        mono_array_setref(root.Array(), i, NewWrapper(&id));
        texts.push_back(id);
        auto* gameObject = static_cast<Vorna::GameObject*>(
            CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, 0));
        m_Objects.push_back(gameObject);
        mono_array_setref(root.Array(), 3 + i, ObjectToScriptingObject(gameObject));
        gameObjects.push_back(gameObject->GetInstanceId());
    }
    struct Case
    {
        const char* filter;
        Ids expected;
    };
    // No filter follows itself, and TextAsset and GameObject both come back after another one has
    // run. Results kept from the walk before would show as ids of the wrong kind, or as missing
    // ones. Object, the base of both, must give all six.
    const Case cases[] = {
        {"TextAsset", texts},
        {"GameObject", gameObjects},
        {"TextAsset", texts},
        {"Object", Sorted([&] {
             Ids all = texts;
             all.insert(all.end(), gameObjects.begin(), gameObjects.end());
             return all;
         }())},
        {"GameObject", gameObjects},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filter);
        MonoClass* filter = mono_test::EngineClass(c.filter);
        ASSERT_NE(filter, nullptr);
        // The walk ends with each turn of the loop, so no two states with different filters are
        // open at the same time.
        Walk walk(filter);
        walk.FromRoot(root.Get());
        EXPECT_EQ(walk.SortedIds(), Sorted(c.expected));
    }
}

// Two-dimensional arrays take the reflection path, the rest compiled scanners.
TEST_F(LivenessWalk, StructFieldsAndArraysOfStructsAreWalked)
{
    int32_t ids[7] = {};
    MonoObject* wrappers[7];
    for (int i = 0; i < 7; ++i)
        wrappers[i] = NewWrapper(&ids[i]);
    void* args[] = {wrappers[0], wrappers[1], wrappers[2], wrappers[3], wrappers[4], wrappers[5], wrappers[6]};
    Pinned holder(mono_test::CallGame("Liveness", "StructHolder", "Make", args));
    ASSERT_NE(holder.Get(), nullptr);

    Walk walk;
    walk.FromRoot(holder.Get());
    // Each wrapper went to Make as its own argument, so a place the scan misses shows up as one
    // absent id out of the seven.
    EXPECT_EQ(walk.SortedIds(), Sorted(Ids(ids, ids + 7)));
}

TEST_F(LivenessWalk, StaticsCountOutsideTheCoreLibraryAndNotPerThread)
{
    struct Case
    {
        const char* holder;
        bool reported;
    };
    // The first four holders must be reported. The last three keep the wrapper alive just as well,
    // but in places the statics pass leaves out.
    for (const Case& c : {Case{"StaticList", true}, Case{"StaticStruct", true}, Case{"GenericStaticHolder", true},
                          Case{"BoxedStatic", true}, Case{"SpecialStatics", false}, Case{"DomainData", false},
                          Case{"CoreLibraryStatic", false}})
    {
        SCOPED_TRACE(c.holder);
        int32_t id = 0;
        void* args[] = {NewWrapper(&id)};
        mono_test::CallGame("Liveness", c.holder, "Hold", args);
        Walk walk;
        walk.FromStatics();
        // Only this id is counted, because other statics in the process may hold engine objects of
        // their own.
        EXPECT_EQ(walk.Count(id), c.reported ? 1 : 0);
        mono_test::CallGame("Liveness", c.holder, "Clear", nullptr);
    }
}

TEST_F(LivenessWalk, ALocalOfAWaitingThreadIsNoRoot)
{
    int32_t id = 0;
    void* args[] = {NewWrapper(&id)};
    mono_test::CallGame("Liveness", "WaitingThread", "Start", args);
    Walk walk;
    // The walk has to run between Start and Release, while the thread still has the wrapper in its
    // local. Stacks are not scanned: a walk starts from statics and from the roots it is given.
    walk.FromStatics();
    mono_test::CallGame("Liveness", "WaitingThread", "Release", nullptr);
    EXPECT_EQ(walk.Count(id), 0);
}

TEST_F(LivenessWalk, TheStaticsPassRunsNoTypeInitializer)
{
    auto runs = [] {
        return *static_cast<int32_t*>(mono_object_unbox(mono_test::CallGame("Liveness", "InitProbe", "Runs", nullptr)));
    };
    // The class gets its static storage, as compiling a method that uses
    // it would do, but its initializer has not run.
    ASSERT_NE(mono_class_vtable(mono_domain_get(), mono_test::GameClass("Liveness", "LoudInit")), nullptr);
    bool really = false;
    // Value arguments are passed by address, so setting really to true further down changes what
    // the next Touch receives without building the array again.
    void* args[] = {&really};
    mono_test::CallGame("Liveness", "InitProbe", "Touch", args);
    // Touch with false must leave the initializer alone, or the count after the walk would say
    // nothing about the walk.
    ASSERT_EQ(runs(), 0);
    {
        Walk walk;
        walk.FromStatics();
    }
    EXPECT_EQ(runs(), 0);
    // The probe does see a run.
    really = true;
    mono_test::CallGame("Liveness", "InitProbe", "Touch", args);
    // Without this a probe that never counted anything would pass the checks above.
    EXPECT_EQ(runs(), 1);
}

TEST_F(LivenessWalk, AWalkNeedsACallback)
{
    EXPECT_EQ(ScriptingLivenessBegin(mono_test::EngineClass("Object"), 0, nullptr, nullptr), nullptr);
    // Nothing to end, and ending nothing is harmless.
    ScriptingLivenessEnd(nullptr);
}

// --- Through the unloading of unused assets ---

namespace
{
/// Text assets in a serialized file, loaded; behaviours that hold them.
class LivenessUnload : public testing::Test
{
protected:
    // Writes the assets to a file, destroys the originals and then loads them back by path and
    // local id, so that the tests work on objects that came from a file. Local ids run from 1 to
    // 6, while m_Ids and the helpers below count from 0: index 0 is local id 1.
    void SetUp() override
    {
        if (!GetPersistentManagerPtr())
            CreatePersistentManager();
        std::vector<TextAsset*> written;
        SerializedFileWriter writer;
        for (int local = 1; local <= kAssets; ++local)
        {
            auto* asset = static_cast<TextAsset*>(CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, 0));
            asset->SetName(("text " + std::to_string(local)).c_str());
            asset->AssignScriptText("line " + std::to_string(local));
            writer.AddObject(*asset, local);
            written.push_back(asset);
        }
        ASSERT_TRUE(writer.WriteToFile(mono_test::DataFolder() + "/" + kFile, {}));
        // The originals go before any id is resolved, so what the ids lead to below are the copies
        // read from the file.
        for (TextAsset* asset : written)
            DestroySingleObject(asset);
        for (int local = 1; local <= kAssets; ++local)
        {
            m_Ids.push_back(GetPersistentManager().InstanceIDFromPathAndLocalID(kFile, local));
            ASSERT_NE(ResolveInstanceId(m_Ids.back()), nullptr) << local;
        }
    }
    void TearDown() override
    {
        mono_test::CallGame("Liveness", "StaticList", "Clear", nullptr);
        mono_test::CallGame("Liveness", "DomainData", "Clear", nullptr);
    }

    MonoObject* WrapperOf(int index) { return ResolveInstanceIdToScriptingObject(m_Ids[size_t(index)]); }
    // Asks only for what is loaded now. Resolving the id, as WrapperOf does, could load an
    // unloaded asset again and make it look kept.
    bool Kept(int index) { return FindLoadedObject(m_Ids[size_t(index)]) != nullptr; }
    std::string Unload()
    {
        LogCapture capture;
        UnloadUnusedAssets(true);
        return capture.ConsoleText();
    }

    static constexpr int kAssets = 6;
    static constexpr char kFile[] = "liveness.assets";
    behaviour_test::BehaviourWorld m_World;
    std::vector<int32_t> m_Ids;
};

MonoObject* InvokeOn(MonoObject* target, const char* method, void** args)
{
    // The -1 accepts any number of parameters, so the name alone picks the method and should not
    // be overloaded. A missing method fails the test and gives null instead of a call.
    MonoMethod* found = mono_class_get_method_from_name(mono_object_get_class(target), method, -1);
    EXPECT_NE(found, nullptr) << method;
    MonoObject* exception = nullptr;
    MonoObject* result = found ? mono_runtime_invoke(found, target, args, &exception) : nullptr;
    EXPECT_EQ(exception, nullptr) << method;
    return result;
}
}  // namespace

TEST_F(LivenessUnload, AssetsScriptsReachAreKeptAndTheOthersUnloaded)
{
    // 0: a static list; 1: a behaviour's private field; 2: a running
    // coroutine's local; 3: a waiting thread's local; 4: the core library's
    // domain data; 5: nothing.
    void* first[] = {WrapperOf(0)};
    mono_test::CallGame("Liveness", "StaticList", "Hold", first);

    Vorna::GameObject* holder = behaviour_test::MakeGameObject("Holder");
    MonoBehaviour* fields =
        behaviour_test::AddScript(*holder, behaviour_test::MakeScript(mono_test::GameClass("Liveness", "FieldHolder")));
    void* second[] = {WrapperOf(1)};
    InvokeOn(fields->GetInstance(), "Hold", second);

    MonoBehaviour* coroutines = behaviour_test::AddScript(
        *holder, behaviour_test::MakeScript(mono_test::GameClass("Liveness", "CoroutineHolder")));
    MonoClass* coroutineClass = mono_test::GameClass("Liveness", "CoroutineHolder");
    // For a field of reference type the runtime takes the object pointer itself, not the address
    // of a variable holding it. The wrapper travels through a static because StartCoroutine is
    // given nothing but the method's name.
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), coroutineClass),
                                mono_class_get_field_from_name(coroutineClass, "s_Next"), WrapperOf(2));
    ASSERT_NE(coroutines->StartCoroutine("Keep"), nullptr);

    void* fourth[] = {WrapperOf(3)};
    mono_test::CallGame("Liveness", "WaitingThread", "Start", fourth);
    void* fifth[] = {WrapperOf(4)};
    mono_test::CallGame("Liveness", "DomainData", "Hold", fifth);
    // This asset gets a wrapper too, but nobody holds it. Having a wrapper must not be enough to
    // keep an asset.
    ASSERT_NE(WrapperOf(5), nullptr);

    // The waiting thread is released only after this, so asset 3 is still in its local while the
    // unused assets are worked out.
    Unload();
    mono_test::CallGame("Liveness", "WaitingThread", "Release", nullptr);
    // Comparing whole vectors shows the fate of all six assets in one failure message. Assets 3
    // and 4 go although managed code still holds them, in line with the walk tests for a waiting
    // thread and for domain data.
    EXPECT_EQ((std::vector<bool>{Kept(0), Kept(1), Kept(2), Kept(3), Kept(4), Kept(5)}),
              (std::vector<bool>{true, true, true, false, false, false}));

    // Without their holders the kept ones go as well.
    mono_test::CallGame("Liveness", "StaticList", "Clear", nullptr);
    InvokeOn(fields->GetInstance(), "Clear", nullptr);
    // Stopping the coroutine drops the last holder of asset 2, as the two Clear calls do for 0 and
    // 1. That the second unload takes all three shows that nothing but those holders kept them.
    coroutines->StopAllCoroutines();
    Unload();
    EXPECT_EQ((std::vector<bool>{Kept(0), Kept(1), Kept(2)}), (std::vector<bool>{false, false, false}));
}
