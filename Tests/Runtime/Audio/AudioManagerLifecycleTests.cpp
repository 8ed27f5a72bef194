// The manager's lists, update modes, pause, restart and shutdown, with the
// audio objects' handlers and the kit's calls recorded in one trace.
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioList.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"

namespace
{
// Stands in for the rigid body (class 54) until the physics module lands.
class TestRigidbody : public Vorna::Component
{
public:
    // GetClassIdVirtual returns this id, so a search by class can find the component without
    // knowing its C++ type. The update-mode test expects mode 1 instead of 2 once one of these is
    // attached.
    static constexpr int kClassId = 54;
    explicit TestRigidbody(int label) : Vorna::Component(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

// Builds the objects the tests hang their list nodes on, and can hand over a manager whose
// start-up calls are already gone from the trace. The tests compare whole traces, so anything left
// over from the setup would make them fail.
class AudioManagerLifecycleTest : public AudioManagerTest
{
protected:
    /// A registered game object with a transform, under father when given.
    Vorna::GameObject* MakeGameObject(const char* name, Vorna::GameObject* father = nullptr)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        auto* transform = NewObject<Transform>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*transform);
        transform->Reset();
        gameObject->AttachComponent(*transform);
        // A father must have a transform of its own, as one made by this helper does. Each new
        // child goes in at index 0.
        if (father)
            EXPECT_TRUE(transform->SetParent(father->GetTransform(), 0));
        return gameObject;
    }
    void AddRigidbody(Vorna::GameObject& gameObject)
    {
        auto* body = NewObject<TestRigidbody>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*body);
        gameObject.AttachComponent(*body);
    }

    AudioManager* StartedManager()
    {
        // FinishLoad is what brings the kit up; MakeManager alone leaves GetSystem null. The trace
        // is cleared last, so it starts empty for the caller. The check is an EXPECT because
        // gtest's ASSERT macros return without a value and so cannot be used in a function that
        // returns one.
        MakeManager();
        m_Manager->FinishLoad(0);
        EXPECT_NE(m_Manager->GetSystem(), nullptr);
        AudioTrace().clear();
        return m_Manager;
    }
};

// --- Lists ---

TEST_F(AudioManagerLifecycleTest, ListsRunOldestFirstAndAppendingALinkedNodeMovesIt)
{
    Vorna::GameObject* a = MakeGameObject("a");
    Vorna::GameObject* b = MakeGameObject("b");
    Vorna::GameObject* c = MakeGameObject("c");
    AudioListNode na(a), nb(b), nc(c);
    AudioList first, second;
    // Joins the owners' names in visiting order, so one string checks both order and membership.
    // The cast holds only because each node here was given a game object as its owner.
    auto names = [](AudioList& list) {
        std::string out;
        list.ForEach([&](Object& owner) { out += static_cast<Vorna::GameObject&>(owner).GetName(); });
        return out;
    };
    first.Append(na);
    first.Append(nb);
    first.Append(nc);
    EXPECT_EQ(names(first), "abc");
    EXPECT_EQ(first.Newest(), c);
    // Appending needs no Unlink first. The list a, b, c becomes b, c, a, with "a" present once and
    // not twice.
    first.Append(na);
    EXPECT_EQ(names(first), "bca") << "appended again: moved to the end";
    // The same rule across two lists: appending nb to the second takes it out of the first, which
    // goes from b, c, a to c, a.
    second.Append(nb);
    EXPECT_EQ(names(first), "ca") << "a node is in one list at most";
    EXPECT_EQ(names(second), "b");
    // Taking out the last two nodes by hand leaves the first list empty, and Newest then returns
    // null, so callers have to check for it.
    nc.Unlink();
    na.Unlink();
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(first.Newest(), nullptr);
    {
        // A second node for an owner that already has one: the link belongs to the node and not to
        // the object. When the block ends, the destructor must take it out of the list, or the
        // list would go on pointing at a dead stack variable.
        AudioListNode scoped(c);
        second.Append(scoped);
    }
    EXPECT_EQ(names(second), "b") << "a node unlinks itself when it dies";
}

TEST_F(AudioManagerLifecycleTest, TheListenerIsTheNewestAndUpdatesRunInListOrder)
{
    StartedManager();
    Vorna::GameObject* l1 = MakeGameObject("listener1");
    Vorna::GameObject* l2 = MakeGameObject("listener2");
    Vorna::GameObject* s1 = MakeGameObject("source1");
    Vorna::GameObject* s2 = MakeGameObject("source2");
    Vorna::GameObject* zone = MakeGameObject("zone");
    // These nodes live on the stack and unlink themselves when the test body ends, so the
    // manager's lists do not keep pointers to them.
    AudioListNode nl1(l1), nl2(l2), ns1(s1), ns2(s2), nz(zone);
    m_Manager->AddListener(nl1);
    m_Manager->AddListener(nl2);
    EXPECT_EQ(m_Manager->GetListener(), l2);
    // The second argument says whether the source is filed as paused. Source2 is, and so it must
    // be missing from both traces below.
    m_Manager->FileSource(ns1, false);
    m_Manager->FileSource(ns2, true);
    m_Manager->AddReverbZone(nz);

    // A frame update visits listeners, then playing sources, then reverb zones, and calls the
    // kit's own update last, after the handlers have run.
    m_Manager->Update();
    EXPECT_EQ(AudioTrace(), (std::vector<std::string>{
                                "handler:UpdateListener(frame) listener1",
                                "handler:UpdateListener(frame) listener2",
                                "handler:UpdateSource(frame) source1",
                                "handler:UpdateZone zone",
                                "System::Update()",
                            }))
        << "the paused source has no update";
    AudioTrace().clear();
    // The fixed step visits listeners and playing sources only: the exact trace has neither a zone
    // nor a System::Update entry.
    m_Manager->FixedUpdate();
    EXPECT_EQ(AudioTrace(), (std::vector<std::string>{
                                "handler:UpdateListener(fixed) listener1",
                                "handler:UpdateListener(fixed) listener2",
                                "handler:UpdateSource(fixed) source1",
                            }));
    // With the newest listener gone, the one added before it takes over without being added again.
    m_Manager->RemoveListener(nl2);
    EXPECT_EQ(m_Manager->GetListener(), l1);
}

TEST_F(AudioManagerLifecycleTest, WithoutASystemTheUpdatesDoNothingButThePauseIsKept)
{
    // FinishLoad is not called, so there is no system. The listener is linked to show that the
    // updates skip even objects that are waiting in the lists.
    MakeManager();
    Vorna::GameObject* l1 = MakeGameObject("listener1");
    AudioListNode node(l1);
    m_Manager->AddListener(node);
    m_Manager->Update();
    m_Manager->FixedUpdate();
    EXPECT_EQ(AudioTrace(), std::vector<std::string>{});
    m_Manager->SetPause(true);
    EXPECT_TRUE(m_Manager->IsPaused());
}

TEST_F(AudioManagerLifecycleTest, UpdateModeIsTheFixedStepWithARigidbodyOnTheObjectOrAnAncestor)
{
    // The body goes on the grandparent and the parent between has none, so mode 1 for the child
    // proves that the search climbs more than one level. The loner shows that a body elsewhere in
    // the scene does not count.
    Vorna::GameObject* grandparent = MakeGameObject("grandparent");
    Vorna::GameObject* parent = MakeGameObject("parent", grandparent);
    Vorna::GameObject* child = MakeGameObject("child", parent);
    Vorna::GameObject* loner = MakeGameObject("loner");
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(*child), 2);
    AddRigidbody(*grandparent);
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(*child), 1) << "on the grandparent";
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(*grandparent), 1) << "on the object itself";
    EXPECT_EQ(AudioManager::GetAutomaticUpdateMode(*loner), 2);
}

// --- Pause ---

TEST_F(AudioManagerLifecycleTest, PausingTwiceOrResumingWhenNotPausedChangesNothing)
{
    StartedManager();
    Vorna::GameObject* source = MakeGameObject("source");
    AudioListNode node(source);
    m_Manager->FileSource(node, false);

    // A call that does not change the state must return before it reads the DSP clock; the empty
    // trace rules out the clock call as well as the handlers.
    m_Manager->SetPause(false);
    EXPECT_EQ(AudioTrace(), std::vector<std::string>{}) << "resuming when not paused";
    // A real change reads the clock first and then visits the sources; resuming below keeps the
    // same order.
    m_Manager->SetPause(true);
    EXPECT_EQ(AudioTrace(), (std::vector<std::string>{"System::GetDSPClock()", "handler:PauseSource source"}));
    AudioTrace().clear();
    m_Manager->SetPause(true);
    EXPECT_EQ(AudioTrace(), std::vector<std::string>{}) << "pausing twice";
    EXPECT_TRUE(m_Manager->IsPaused());

    m_Manager->FileSource(node, true);  // as the source's pause would file it
    m_Manager->SetPause(false);
    EXPECT_EQ(AudioTrace(), (std::vector<std::string>{"System::GetDSPClock()", "handler:ResumeSource source"}));
    EXPECT_FALSE(m_Manager->IsPaused());
}

// --- Restart and shutdown ---

TEST_F(AudioManagerLifecycleTest, ShutdownAndRestartVisitTheirObjectsInOrder)
{
    StartedManager();
    Vorna::GameObject* listener = MakeGameObject("listener");
    Vorna::GameObject* zone = MakeGameObject("zone");
    AudioListNode listenerNode(listener), zoneNode(zone);
    m_Manager->AddListener(listenerNode);
    m_Manager->AddReverbZone(zoneNode);

    m_Manager->RestartAudioSystem();
    std::vector<std::string> visits;
    // A restart traces more calls than this test is about, so only the handlers and the main
    // teardown and start-up steps are kept. Calling rfind with position 0 matches at the start of
    // the entry only, which makes it a prefix test.
    for (const std::string& entry : AudioTrace())
        if (entry.rfind("handler:", 0) == 0 || entry.rfind("ChannelGroup::Release", 0) == 0 ||
            entry.rfind("System::Close", 0) == 0 || entry.rfind("System::Init", 0) == 0 ||
            entry.rfind("System::GetDSPBufferSize", 0) == 0)
            visits.push_back(entry);
    // The order is the point here. Sources, filters and reverbs go before the channel groups, and
    // clip sounds before the system closes. After Init, clips are reloaded before the sources
    // wake, and listener filters and zone reverbs come last.
    EXPECT_EQ(visits, (std::vector<std::string>{
                          "handler:CleanupSources",
                          "handler:ReleaseListenerFilters",
                          "handler:ReleaseZoneReverbs",
                          "ChannelGroup::Release(FX_IgnoreVol)",
                          "ChannelGroup::Release(NoFX_IgnoreVol)",
                          "ChannelGroup::Release(FX_UseVol)",
                          "ChannelGroup::Release(NoFX_UseVol)",
                          "handler:ReleaseClipSounds",
                          "System::Close()",
                          "System::Init(100, 0x0, category 1, force speaker 0, mix with others 1)",
                          "System::GetDSPBufferSize()",
                          "handler:ReloadClips",
                          "handler:RestoreScriptFilters",
                          "handler:AwakeSources",
                          "handler:ApplyListenerFilters listener",
                          "handler:CreateZoneReverb zone",
                      }));
    // An ASSERT, because the next lines read through the pointer. The filter length is 1024 × 2 =
    // 2048, from the buffer size asked of the kit after Init.
    ASSERT_NE(m_Manager->GetScriptBuffers(), nullptr);
    EXPECT_EQ(m_Manager->GetScriptBuffers()->readerLength, 4096u);
    EXPECT_EQ(m_Manager->GetScriptBuffers()->filterLength, 1024u * 2) << "the kit's buffer × its two channels";
    EXPECT_NE(m_Manager->GetFXUseVolGroup(), nullptr) << "a new tree";

    // Clearing drops the restart's entries, so the search sees only the destruction. Comparing
    // with a list of one also proves that the system is released just once.
    AudioTrace().clear();
    DestroyManager();
    EXPECT_EQ(TraceStartingWith("System::Release"), std::vector<std::string>{"System::Release()"})
        << "the destructor releases the system after the shutdown";
}
}  // namespace
