// Threaded loading and integration, driven from one thread: a clock whose
// sleep runs the main thread's integration stands in for the frames that
// pass while the loading thread waits.
#include <algorithm>
#include <climits>
#include <functional>
#include <map>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Serialize/Persistence/PersistentManagerMessages.h"
#include "Tests/Runtime/Serialize/Persistence/PersistentManagerTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Time moves only when told; each sleep runs onSleep instead of waiting.
class FrameClock : public Clock
{
public:
    // Members initialise in declaration order and m_Previous comes last, so now, sleeps and
    // onSleep already hold their values when SetClock makes this object the current clock.
    FrameClock() : m_Previous(SetClock(this)) {}
    // Puts back the clock that was current before, so two of these must be destroyed in the
    // reverse order of their construction.
    ~FrameClock() override { SetClock(m_Previous); }
    uint64_t NowNanoseconds() override { return now; }
    void Sleep(double) override
    {
        // Counted before the callback runs, so a callback sees 1 during the first sleep.
        // AnIncompleteFirstEntryStallsIntegration picks its step by that number.
        ++sleeps;
        // Calling an empty std::function throws, so a clock without a callback just counts the
        // sleep.
        if (onSleep)
            onSleep();
    }
    // Milliseconds to nanoseconds, widened before the multiplication: 3 ms adds 3,000,000 to now.
    void AdvanceMilliseconds(int ms) { now += uint64_t(ms) * 1000000u; }

    uint64_t now = 1000000000u;
    int sleeps = 0;
    std::function<void()> onSleep;

private:
    Clock* m_Previous;
};

// The load hook observer is a plain function and can capture nothing, so it reaches the test's
// clock through this pointer. A test that sets it must reset it to null before its clock goes out
// of scope.
FrameClock* s_Clock = nullptr;

/// Each integration hook costs 3 ms of the frame clock.
void SpendThreeMilliseconds(Object&, int mode)
{
    // Other modes cost nothing, so reading on the loading side takes no time on the frame clock
    // and a budget is used up by integration alone.
    if (mode == kFinishLoadIntegrated && s_Clock)
        s_Clock->AdvanceMilliseconds(3);
}

class ThreadedLoading : public PersistentManagerTest
{
protected:
    // Instance ids in the order their integration hooks ran, counted since the last
    // ClearLoadHookCalls. Tests compare the whole vector, so order and repeats matter as well as
    // membership.
    std::vector<int32_t> IntegratedIds() const
    {
        std::vector<int32_t> ids;
        for (const LoadHookCall& call : LoadHookCalls())
            if (call.mode == kFinishLoadIntegrated)
                ids.push_back(call.instanceId);
        return ids;
    }
    // Mode -1 marks the hook that runs on the loading side once an object is read, so this tells
    // how many objects were really read rather than skipped.
    size_t ThreadedHookCount() const
    {
        size_t n = 0;
        for (const LoadHookCall& call : LoadHookCalls())
            n += call.mode == -1;
        return n;
    }
    // The text carries the local id, so a test can tell that an object got the data of its own
    // record: local id 5 reads back as "asset 5".
    void WriteAssets(const std::string& name, std::vector<int32_t> localIds)
    {
        std::vector<FileObjectSpec> specs;
        for (int32_t id : localIds)
            specs.push_back({id, "asset " + std::to_string(id)});
        WriteFile(name, specs);
    }
};

// A scene load gives its objects ids from a block reserved above the highest id in use, and
// records no mapping back to the file. The test follows the objects from read and queued to
// integrated and findable.
TEST_F(ThreadedLoading, SceneFileFillsAPreallocatedRange)
{
    WriteAssets("level.scene", {1, 2, 5});
    // Set after the file is written, so whatever ids the writing uses, the range starts from
    // exactly 100.
    Manager().GetRemapper().SetHighestInstanceID(100);
    const size_t mapped = Manager().GetRemapper().GetMappedCount();

    const int32_t locals[] = {1, 2, 5};
    int32_t ids[3] = {};
    float fraction = 0;
    // The third value is the total, given up front here, and the fourth is what is done so far.
    // The fraction ends as done / total times the second value: 3 / 3 * 1.
    LoadProgress progress{&fraction, 1.0f, 3.0f, 0.0f};
    // The result is true on failure, so EXPECT_FALSE means that the load worked. The ids come back
    // in the order of the local ids passed in.
    EXPECT_FALSE(Manager().LoadFileCompletelyThreaded("level.scene", locals, ids, 3, true, &progress));
    // An id is the highest id + 2 + 2 * local id. With 100 that gives 102 + 2 = 104, 102 + 4 = 106
    // and 102 + 10 = 112; the unused local ids 3 and 4 leave 108 and 110 as gaps.
    EXPECT_EQ(ids[0], 104);
    EXPECT_EQ(ids[1], 106);
    EXPECT_EQ(ids[2], 112);
    EXPECT_FLOAT_EQ(fraction, 1.0f);
    // The highest id moves to the end of the range, so later ids do not fall inside it.
    EXPECT_EQ(Manager().GetRemapper().GetHighestInstanceID(), 112);
    EXPECT_EQ(Manager().GetRemapper().GetMappedCount(), mapped);
    SerializedObjectIdentifier where;
    EXPECT_FALSE(Manager().InstanceIDToSerializedObjectIdentifier(104, where));

    // Read, not yet visible.
    EXPECT_EQ(ThreadedHookCount(), 3u);
    EXPECT_TRUE(IntegratedIds().empty());
    // Until integration an object is reachable through the manager's queue but not through
    // FindLoadedObject, which is how the main thread is kept from seeing it early.
    Object* queued = Manager().FindQueuedObject(106);
    ASSERT_NE(queued, nullptr);
    EXPECT_FALSE(queued->IsPersistent());
    EXPECT_EQ(FindLoadedObject(106), nullptr);
    EXPECT_TRUE(Manager().IsQueuedOrLoadedInBatch(106));

    // Takes everything at once, with no time budget and without AllowIntegrationAndWait around it.
    // The pointer stays the same: integration publishes the queued object and does not copy it.
    Manager().IntegrateAllThreadedObjects();
    EXPECT_FALSE(Manager().HasObjectsToIntegrate());
    EXPECT_EQ(FindLoadedObject(106), queued);
    EXPECT_EQ(IntegratedIds(), (std::vector<int32_t>{104, 106, 112}));
    EXPECT_EQ(static_cast<ProbeAsset*>(FindLoadedObject(112))->m_Text, "asset 5");
}

// References become ids by arithmetic on the local id, so object 1 can refer to object 5 before 5
// has been read. Both ends of the range are used because an off-by-one in a bounds check would
// show there first.
TEST_F(ThreadedLoading, ReferencesIntoTheRangeReachTheFilesHighestLocalId)
{
    // Objects 1 and 2 refer to 5, the file's highest local id (the range's
    // last), and to 1, its lowest.
    WriteFile("level.scene", {{1, "first", ProbeAsset::kClassId, "", 5},
                              {2, "second", ProbeAsset::kClassId, "", 1},
                              {5, "last"}});
    Manager().GetRemapper().SetHighestInstanceID(100);
    const int32_t locals[] = {1, 2, 5};
    int32_t ids[3] = {};
    LogCapture log;
    ASSERT_FALSE(Manager().LoadFileCompletelyThreaded("level.scene", locals, ids, 3, true, nullptr));
    Manager().IntegrateAllThreadedObjects();
    // dynamic_cast turns both a missing object and one of the wrong type into null, so the asserts
    // below cover both.
    auto* first = dynamic_cast<ProbeAsset*>(FindLoadedObject(ids[0]));
    auto* second = dynamic_cast<ProbeAsset*>(FindLoadedObject(ids[1]));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_Other.GetInstanceId(), ids[2]);
    EXPECT_EQ(second->m_Other.GetInstanceId(), ids[0]);
    EXPECT_EQ(log.Count("is corrupted"), 0);
}

TEST_F(ThreadedLoading, SceneRangesThatDoNotFitFailAsCorrupt)
{
    struct Case
    {
        const char* name;
        // The remapper's highest instance id just before the load; the range starts 2 above it.
        int32_t highest;
        int32_t local;
        bool fits;
    };
    // Each id is highest + 2 + 2 * local. For late.scene that is (2^31 - 22) + 2 + 20 = 2^31, one
    // more than INT32_MAX; for negative.scene it is 2 - 8 = -6, below the start of the range.
    const Case cases[] = {
        {"huge.scene", 0, 1 << 30, false},                 // 2 + 2^31 overflows
        {"edge.scene", 0, (1 << 30) - 2, true},            // last = 2^31 - 2
        {"late.scene", INT32_MAX - 21, 10, false},         // the highest id is near the top
        {"negative.scene", 0, -4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteAssets(c.name, {c.local});
        Manager().GetRemapper().SetHighestInstanceID(c.highest);
        LogCapture log;
        int32_t id = 0;
        const bool failed = Manager().LoadFileCompletelyThreaded(c.name, &c.local, &id, 1, true, nullptr);
        EXPECT_EQ(failed, !c.fits);
        EXPECT_EQ(log.Count("is corrupted: its local ids do not fit"), c.fits ? 0 : 1);
        EXPECT_EQ(Manager().HasObjectsToIntegrate(), c.fits);
        // Holds after success and failure alike: a range left behind would still be in force when
        // the next file is loaded.
        EXPECT_FALSE(Manager().GetRemapper().HasPreallocatedRange());
        if (c.fits)
        {
            EXPECT_GT(id, 0);
            // Empties the queue, so the next case can check HasObjectsToIntegrate from a clean
            // start.
            Manager().IntegrateAllThreadedObjects();
            EXPECT_NE(FindLoadedObject(id), nullptr);
        }
        else
        {
            // A refused load must use up no ids, so the counter is where the case put it.
            EXPECT_EQ(Manager().GetRemapper().GetHighestInstanceID(), c.highest);
        }
    }
}

/// Writes references the writer never makes itself: a forged id is written
/// as (0, the local id it stands for), whatever that local id is.
class ForgingWriter : public SerializedFileWriter
{
public:
    // Ids without an entry in forgedLocalIds go to the base class, so sound and forged references
    // can sit in the same file.
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override
    {
        auto forged = forgedLocalIds.find(instanceId);
        if (forged != forgedLocalIds.end())
            return SerializedReference{0, forged->second};
        return SerializedFileWriter::InstanceIdToSerialized(instanceId);
    }
    std::map<int32_t, int32_t> forgedLocalIds;
};

// A reference that leaves the loaded range must become 0 without failing the load, and sound
// references beside it must still work. Otherwise it could land on an unrelated live object.
TEST_F(ThreadedLoading, HostileReferencesInASceneFileResolveToNothing)
{
    // Each level holds assets 1 to 4: asset 1 refers soundly to asset 2,
    // assets 2 and 3 refer to the hostile local ids (3 without one).
    struct Case
    {
        const char* name;
        std::vector<int32_t> hostile;
        // Every list starts with 1, 2, 3, so ids[1 + h] is the holder of hostile reference h in
        // each case.
        std::vector<int32_t> requested;
    };
    const Case cases[] = {
        {"negative", {-3}, {1, 2, 3, 4}},             // would be an id handed out before the range
        {"overflowing", {1 << 30}, {1, 2, 3, 4}},     // first + 2^31 overflows
        {"above the file", {9}, {1, 2, 3, 4, 9}},     // inside the range, but no object of the file
        {"past the range", {4}, {1, 2, 3}},           // an object of the file, not being loaded
        {"two at once", {-3, 1 << 30}, {1, 2, 3, 4}}, // one error for the file
    };
    int level = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "hostile" + std::to_string(level++) + ".scene";
        // Objects of another file hold the ids just below the range.
        const std::string before = name + ".before";
        WriteAssets(before, {1, 2, 3});
        // Resolving makes these objects live, so a wrongly translated reference would find a real
        // object. With highest id H, local id -3 would give H + 2 - 6 = H - 4, which is not above
        // H and so was open to earlier objects.
        for (int32_t local : {1, 2, 3})
            ASSERT_NE(Resolve(before, local), nullptr);

        ForgingWriter writer;
        std::vector<ProbeAsset*> assets;
        for (int i = 0; i < 4; ++i)
            assets.push_back(static_cast<ProbeAsset*>(
                CreateObjectFromCode(ProbeAsset::kClassId, 0, kMemBaseObject, kCreateObjectDefault)));
        assets[0]->m_Other.SetInstanceId(assets[1]->GetInstanceId());
        for (size_t h = 0; h < c.hostile.size(); ++h)
        {
            // Each hostile reference needs its own key in the map: -3000000 for the first and
            // -3000002 for the second.
            const int32_t forged = -3000000 - 2 * int32_t(h);
            writer.forgedLocalIds[forged] = c.hostile[h];
            assets[1 + h]->m_Other.SetInstanceId(forged);
        }
        for (int i = 0; i < 4; ++i)
            writer.AddObject(*assets[size_t(i)], i + 1);
        ASSERT_TRUE(writer.WriteToFile(m_Data.Join(name), {}));
        // The source objects are needed only until the file is written; the load below creates its
        // own.
        for (ProbeAsset* asset : assets)
            DestroySingleObject(asset);

        LogCapture log;
        std::vector<int32_t> ids(c.requested.size(), 0);
        ASSERT_FALSE(Manager().LoadFileCompletelyThreaded(name, c.requested.data(), ids.data(), int(ids.size()),
                                                          true, nullptr));
        Manager().IntegrateAllThreadedObjects();
        auto* sound = dynamic_cast<ProbeAsset*>(FindLoadedObject(ids[0]));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->m_Other.GetInstanceId(), ids[1]) << "a sound reference still resolves";
        for (size_t h = 0; h < c.hostile.size(); ++h)
        {
            // Hostile reference 0 was put into asset 2 and reference 1 into asset 3, matching
            // assets[1 + h] above.
            auto* holder = dynamic_cast<ProbeAsset*>(FindLoadedObject(ids[1 + h]));
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->m_Other.GetInstanceId(), 0) << "local id " << c.hostile[h];
        }
        EXPECT_EQ(log.Count("' is corrupted: it references local id"), 1);
        // The message names the first bad reference and the highest local id allowed, the lower of
        // the file's last object and the last one requested: min(4, 9) = 4 for "above the file",
        // min(4, 3) = 3 for "past the range". With two bad references, -3 is the one named.
        EXPECT_EQ(log.Count(FormatLogText(kSceneReferenceOutsideRange, m_Data.Join(name).c_str(), c.hostile[0],
                                          std::min(4, c.requested.back()))),
                  1);
    }
}

TEST_F(ThreadedLoading, WholeFileSkipsObjectsAlreadyAliveButCountsThem)
{
    WriteAssets("shared.assets", {1, 2, 3});
    ProbeAsset* alive = Resolve("shared.assets", 2);
    ASSERT_NE(alive, nullptr);
    // Resolving asset 2 may have recorded hook calls of its own; clearing them leaves just those
    // of the threaded load to count.
    ClearLoadHookCalls();

    float fraction = 0;
    // The total starts at 0 and is expected to reach 3, so a whole-file load adds its own object
    // count. The second value scales the result: 3 / 3 * 0.5 = 0.5.
    LoadProgress progress{&fraction, 0.5f, 0.0f, 0.0f};
    // Null lists with a count of -1 ask for every object in the file.
    EXPECT_FALSE(Manager().LoadFileCompletelyThreaded("shared.assets", nullptr, nullptr, -1, false, &progress));
    EXPECT_FLOAT_EQ(progress.total, 3.0f);
    EXPECT_FLOAT_EQ(progress.done, 3.0f);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(ThreadedHookCount(), 2u);
    EXPECT_EQ(Manager().FindQueuedObject(alive->GetInstanceId()), nullptr);
    Object* first = Manager().FindQueuedObject(IdOf("shared.assets", 1));
    ASSERT_NE(first, nullptr);
    // Unlike the scene load above, which passes true for the fifth argument, these objects stay
    // tied to their file.
    EXPECT_TRUE(first->IsPersistent());

    EXPECT_TRUE(Manager().LoadFileCompletelyThreaded("missing.assets", nullptr, nullptr, -1, false, nullptr));
}

TEST_F(ThreadedLoading, LoadObjectsThreadedReadsEachIdOnce)
{
    WriteAssets("shared.assets", {1, 2, 3, 4});
    const int32_t a = IdOf("shared.assets", 1);
    const int32_t b = IdOf("shared.assets", 2);
    const int32_t c = IdOf("shared.assets", 3);
    const int32_t d = IdOf("shared.assets", 4);
    ASSERT_NE(ResolveInstanceId(c), nullptr);
    const int32_t first[] = {d};
    Manager().LoadObjectsThreaded(first, 1, nullptr);
    ClearLoadHookCalls();

    // Repeats, a zero, an alive id, an already queued one and an id of no file.
    const int32_t ids[] = {a, b, a, 0, c, d, b, 999998};
    float fraction = 0;
    // Skipped ids count as done too. If they did not, the fraction would stop short of its end
    // whenever a list holds repeats or live objects.
    LoadProgress progress{&fraction, 1.0f, 8.0f, 0.0f};
    Manager().LoadObjectsThreaded(ids, 8, &progress);
    EXPECT_FLOAT_EQ(progress.done, 8.0f);
    EXPECT_EQ(ThreadedHookCount(), 2u);

    Manager().IntegrateAllThreadedObjects();
    // The order expected is a, b, d although d was queued first, so IntegrateAllThreadedObjects
    // does not follow queue order as the frame-by-frame integration does.
    EXPECT_EQ(IntegratedIds(), (std::vector<int32_t>{a, b, d}));
    EXPECT_NE(FindLoadedObject(a), nullptr);
    EXPECT_NE(FindLoadedObject(b), nullptr);
}

TEST_F(ThreadedLoading, ReadObjectQueuesAndTheMainThreadTakesItOver)
{
    WriteAssets("shared.assets", {1});
    const int32_t id = IdOf("shared.assets", 1);
    Object* read = Manager().ReadObject(id);
    ASSERT_NE(read, nullptr);
    // A second read of a queued id returns the waiting object; the single threaded hook below
    // shows that nothing was read twice.
    EXPECT_EQ(Manager().ReadObject(id), read);
    EXPECT_EQ(FindLoadedObject(id), nullptr);
    EXPECT_TRUE(Manager().IsObjectAvailable(id));
    EXPECT_EQ(ThreadedHookCount(), 1u);

    // Dereferenced on the main thread, the complete entry is integrated.
    EXPECT_EQ(ResolveInstanceId(id), read);
    // ResolveInstanceId takes the entry out of the queue and integrates it on the spot, so no
    // later frame can integrate it again.
    EXPECT_EQ(FindLoadedObject(id), read);
    EXPECT_FALSE(Manager().HasObjectsToIntegrate());
    EXPECT_EQ(IntegratedIds(), (std::vector<int32_t>{id}));
}

TEST_F(ThreadedLoading, EntriesTakenOutOfOrderLeaveTheRestIntact)
{
    // Queued in falling id order, so every entry lands before the others in
    // the id index; the main thread then takes both ends and every third
    // entry from the middle before the frames integrate what is left.
    constexpr int32_t kCount = 300;
    std::vector<int32_t> locals;
    for (int32_t local = 1; local <= kCount; ++local)
        locals.push_back(local);
    WriteAssets("shared.assets", locals);
    std::vector<int32_t> queued;
    for (int32_t local = kCount; local >= 1; --local)
        queued.push_back(IdOf("shared.assets", local));
    Manager().LoadObjectsThreaded(queued.data(), int(queued.size()), nullptr);
    ClearLoadHookCalls();

    std::vector<int32_t> taken;
    std::vector<int32_t> left;
    // Picks the target vector, then appends to it. k = 0, k = 299 and the hundred values 1, 4,
    // ..., 298 go to taken, which makes 102 entries, and the other 198 stay in left.
    for (size_t k = 0; k < queued.size(); ++k)
        (k == 0 || k + 1 == queued.size() || k % 3 == 1 ? taken : left).push_back(queued[k]);
    for (int32_t id : taken)
    {
        Object* object = ResolveInstanceId(id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(FindLoadedObject(id), object);
        EXPECT_EQ(Manager().FindQueuedObject(id), nullptr);
    }
    for (size_t k = 0; k < queued.size(); ++k)
    {
        if (std::find(left.begin(), left.end(), queued[k]) == left.end())
            continue;
        auto* object = static_cast<ProbeAsset*>(Manager().FindQueuedObject(queued[k]));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetInstanceId(), queued[k]);
        // Position k holds local id 300 - k, so position 2 must still read "asset 298". A mix-up
        // in the index after the removals would show as another object's text.
        EXPECT_EQ(object->m_Text, "asset " + std::to_string(kCount - int32_t(k)));
        EXPECT_TRUE(Manager().IsQueuedOrLoadedInBatch(queued[k]));
    }
    EXPECT_EQ(IntegratedIds(), taken);
    // The frames below use the number of recorded calls as an index into left, so the calls made
    // for taken must go first.
    ClearLoadHookCalls();

    // One entry a frame, from the front: the largest ids go first.
    FrameClock clock;
    s_Clock = &clock;
    SetLoadHookObserver(&SpendThreeMilliseconds);
    int frames = 0;
    clock.onSleep = [&] {
        ++frames;
        // With a budget of 0, the first entry's 3 ms already exceed it, so a frame integrates one
        // entry and stops.
        Manager().IntegrateThreadedObjects(0.0f);
        // Each lookup still finds exactly the entries not integrated yet.
        const size_t done = IntegratedIds().size();
        // After the last frame done equals left.size() and there is no next entry to look up.
        if (done < left.size())
        {
            EXPECT_NE(Manager().FindQueuedObject(left[done]), nullptr);
        }
        if (done > 0)
        {
            EXPECT_EQ(Manager().FindQueuedObject(left[done - 1]), nullptr);
        }
    };
    // Sleeps until the queue is empty. Each sleep runs the callback above, so the number of sleeps
    // is the number of frames.
    Manager().AllowIntegrationAndWait();
    SetLoadHookObserver(nullptr);
    s_Clock = nullptr;
    EXPECT_EQ(frames, int(left.size()));
    EXPECT_EQ(IntegratedIds(), left);
    EXPECT_FALSE(Manager().HasObjectsToIntegrate());
    for (int32_t id : queued)
        EXPECT_NE(FindLoadedObject(id), nullptr);
}

// The time is checked after an entry, not before it, so every frame makes progress even with a
// budget of 0 and may overrun by one entry.
TEST_F(ThreadedLoading, IntegrationBudgets)
{
    struct Case
    {
        float budget;
        std::vector<int> perFrame;
    };
    // Five entries of 3 ms each; a frame stops once its time exceeds the budget.
    const Case cases[] = {
        {0.0f, {1, 1, 1, 1, 1}},
        {0.004f, {2, 2, 1}},
        {0.010f, {4, 1}},
        {0.050f, {5}},
    };
    FrameClock clock;
    s_Clock = &clock;
    SetLoadHookObserver(&SpendThreeMilliseconds);
    WriteAssets("shared.assets", {1, 2, 3, 4, 5});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.budget);
        ASSERT_FALSE(Manager().LoadFileCompletelyThreaded("shared.assets", nullptr, nullptr, -1, false, nullptr));
        // Not allowed outside AllowIntegrationAndWait, however large the budget.
        Manager().IntegrateThreadedObjects(10.0f);
        EXPECT_TRUE(IntegratedIds().empty());

        std::vector<int> perFrame;
        clock.onSleep = [&] {
            // The hook list grows over the whole case, so a frame's share is the difference before
            // and after it.
            const size_t before = IntegratedIds().size();
            Manager().IntegrateThreadedObjects(c.budget);
            perFrame.push_back(int(IntegratedIds().size() - before));
        };
        Manager().AllowIntegrationAndWait();
        EXPECT_EQ(perFrame, c.perFrame);
        EXPECT_FALSE(Manager().HasObjectsToIntegrate());
        std::vector<int32_t> expected;
        for (int32_t local = 1; local <= 5; ++local)
            expected.push_back(IdOf("shared.assets", local));
        EXPECT_EQ(IntegratedIds(), expected);

        // Unload for the next case: forget the objects so the file reads again.
        for (int32_t id : expected)
        {
            // A whole-file load skips objects that are alive, so without this the next case would
            // queue nothing.
            Manager().MakeObjectUnpersistent(id, 0);
            DestroySingleObject(FindLoadedObject(id));
        }
        // The next case expects no integrated ids before its wait begins.
        ClearLoadHookCalls();
    }
    SetLoadHookObserver(nullptr);
    s_Clock = nullptr;

    // The engine's budgets by loading priority.
    EXPECT_FLOAT_EQ(PersistentManager::IntegrationBudgetForPriority(0), 0.002f);
    EXPECT_FLOAT_EQ(PersistentManager::IntegrationBudgetForPriority(1), 0.004f);
    EXPECT_FLOAT_EQ(PersistentManager::IntegrationBudgetForPriority(2), 0.010f);
    // Priority 3 gets the same budget as priority 1, so the budgets do not simply rise with the
    // number.
    EXPECT_FLOAT_EQ(PersistentManager::IntegrationBudgetForPriority(3), 0.004f);
    EXPECT_FLOAT_EQ(PersistentManager::IntegrationBudgetForPriority(4), 0.050f);
}

int32_t s_StallId = 0;
bool s_StallSeen = false;

/// While the stalling object's loading-thread hook runs (its entry not yet
/// complete), a frame integrates and the main thread asks for it.
void FrameDuringThreadedHook(Object& object, int mode)
{
    if (mode != -1 || object.GetInstanceId() != s_StallId || s_StallSeen)
        return;
    // Set before the calls below, so if the main thread's own load of the same id reaches this
    // observer again, it returns at once.
    s_StallSeen = true;
    GetPersistentManager().IntegrateThreadedObjects(1.0f);
    // The queued object is still inside its hook and cannot be handed over, so the main thread
    // must get a separate copy.
    Object* loaded = GetPersistentManager().LoadObject(s_StallId);
    EXPECT_NE(loaded, nullptr);
    EXPECT_NE(loaded, &object);
}

TEST_F(ThreadedLoading, AnIncompleteFirstEntryStallsIntegration)
{
    WriteAssets("shared.assets", {1, 2});
    const int32_t ready = IdOf("shared.assets", 1);
    s_StallId = IdOf("shared.assets", 2);
    s_StallSeen = false;
    // Puts a finished entry in the queue first, which gives AllowIntegrationAndWait something to
    // wait for when the stalling read starts inside its first sleep.
    Manager().LoadObjectsThreaded(&ready, 1, nullptr);

    LogCapture log;
    // s_Clock is not set here, so time stands still and the 1 second budget never ends a frame;
    // only the incomplete entry can.
    FrameClock clock;
    SetLoadHookObserver(&FrameDuringThreadedHook);
    clock.onSleep = [&] {
        // The first sleep plays the loading thread, with a frame nested in its hook. Later sleeps
        // are plain frames that find the entry complete and clear the queue.
        if (clock.sleeps == 1)
            Manager().ReadObject(s_StallId);
        else
            Manager().IntegrateThreadedObjects(1.0f);
    };
    Manager().AllowIntegrationAndWait();
    SetLoadHookObserver(nullptr);

    EXPECT_TRUE(s_StallSeen);
    // The nested frame and load run once, so each message is expected once; the later frames must
    // add none.
    EXPECT_EQ(log.Count(kStallingIntegration), 1);
    EXPECT_EQ(log.Count(kThreadActivationError), 1);
    EXPECT_NE(FindLoadedObject(ready), nullptr);
    // The main thread's copy stays; the queued one, whose id was taken by
    // then, is dropped rather than left unowned.
    Object* kept = FindLoadedObject(s_StallId);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(static_cast<ProbeAsset*>(kept)->m_Text, "asset 2");
    EXPECT_FALSE(Manager().HasObjectsToIntegrate());
    EXPECT_GE(clock.sleeps, 2);
}

TEST_F(ThreadedLoading, IntegratedObjectsWakeInBucketOrder)
{
    WriteFile("level.assets", {{1, "", ProbeBehaviour::kClassId},
                               {2, "", ProbeMeshFilter::kClassId},
                               {3, "", ProbeRigidbody::kClassId},
                               {4, "asset"},
                               {5, "", ProbeBehaviour::kClassId}});
    ASSERT_FALSE(Manager().LoadFileCompletelyThreaded("level.assets", nullptr, nullptr, -1, false, nullptr));
    auto id = [&](int32_t local) { return IdOf("level.assets", local); };

    LoadedObjectAwakeQueue queue(kMemSerialization);
    // Hands the entries over without publishing them: the manager's queue is empty, yet the
    // objects cannot be found until ForEachQueued runs.
    Manager().MoveQueueToAwakeQueue(queue);
    EXPECT_FALSE(Manager().HasObjectsToIntegrate());
    EXPECT_EQ(queue.GetBucketSize(1), 1u);
    EXPECT_EQ(queue.GetBucketSize(2), 1u);
    EXPECT_EQ(queue.GetBucketSize(3), 1u);
    // The two behaviours share bucket 6, the last one used here, so they wake after the asset, the
    // rigidbody and the mesh filter.
    EXPECT_EQ(queue.GetBucketSize(6), 2u);
    EXPECT_EQ(FindLoadedObject(id(4)), nullptr);

    queue.ForEachQueued();
    EXPECT_NE(FindLoadedObject(id(4)), nullptr);
    // Waking is a separate step after publishing. Lower buckets go first, and within bucket 6
    // local id 1 stays ahead of 5.
    Manager().AwakeLoadedObjects(queue);
    EXPECT_EQ(IntegratedIds(), (std::vector<int32_t>{id(4), id(3), id(2), id(1), id(5)}));
}

// Entries that were never integrated still belong to the manager, so destroying it must destroy
// them too. Manager() must not be used after the cleanup.
TEST_F(ThreadedLoading, QueuedObjectsDieWithTheManager)
{
    WriteAssets("shared.assets", {1, 2});
    ASSERT_FALSE(Manager().LoadFileCompletelyThreaded("shared.assets", nullptr, nullptr, -1, false, nullptr));
    ASSERT_TRUE(Manager().HasObjectsToIntegrate());
    // Leak detection checks that nothing queued outlives it.
    CleanupPersistentManager();
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
}
}  // namespace
