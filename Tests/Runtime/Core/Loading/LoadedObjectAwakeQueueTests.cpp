/*
 * Checks which queued objects LoadedObjectAwakeQueue wakes, and in what order. The wake tests make
 * labelled objects, add them to a queue, clear the shared journal and compare the lines the wake
 * writes, such as "box:load8"; the number follows the mode passed in, 8 for kFinishLoadActivation
 * and 3 for kFinishLoadIntegrated. TestOrders supplies the script order through global slots,
 * which the fixture empties after each test. Objects made without being registered go through
 * ForEachQueued between Add and the wake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Object/ObjectInternal.h"
#include "Runtime/Core/Object/ScriptingSlots.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"

namespace
{
// Execution orders by label, for the script bucket.
class TestOrders : public ScriptExecutionOrderSource
{
public:
    // A label missing from the map counts as order 0, so it sorts after negative orders and before
    // positive ones. The cast holds only while every behaviour the queue asks about is a
    // TestScript.
    int GetExecutionOrder(Object& behaviour) override
    {
        auto it = orders.find(static_cast<TestScript&>(behaviour).label);
        return it == orders.end() ? 0 : it->second;
    }
    std::map<std::string, int> orders;
};

class AwakeQueueTest : public GameObjectTest
{
protected:
    void TearDown() override
    {
        // The slots may still point at a TestOrders that was a local of the test body and is gone
        // by now, so they are emptied before the base class tears anything down.
        FillCoreScriptingSlots(nullptr, nullptr);
        GameObjectTest::TearDown();
    }

    // Registers the object under a fresh run-time id. Those ids count down, so of two objects made
    // in a row the second has the lower id; the expected orders below depend on the order of the
    // Make calls.
    template <class T>
    T* Make(const std::string& label)
    {
        T* object = NewObject<T>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*object);
        object->label = label;
        return object;
    }
};
}  // namespace

TEST_F(AwakeQueueTest, ClassesGoToTheirBuckets)
{
    struct Case
    {
        int classId;
        int bucket;
    };
    // Pairs of class id and expected bucket. The table reaches each bucket from 0 to 6, and
    // classes may share one: 50 and 54 both go to bucket 2.
    const Case cases[] = {
        {1, 3},   {95, 4}, {114, 6}, {156, 5}, {50, 2},  {54, 2}, {4, 3},  {65, 3},
        {8, 3},   {5, 0},  {78, 0},  {29, 0},  {9, 0},   {28, 1}, {43, 1}, {18, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadedObjectAwakeQueue::BucketForClass(c.classId), c.bucket) << c.classId;
}

TEST_F(AwakeQueueTest, AwakeAllGoesByBucketThenScriptOrderThenDescendingId)
{
    TestOrders orders;
    orders.orders = {{"early", -10}, {"late", 5}};
    FillCoreScriptingSlots(nullptr, &orders);

    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    auto* late = Make<TestScript>("late");
    auto* zero1 = Make<TestScript>("zero1");
    auto* zero2 = Make<TestScript>("zero2");  // lower id than zero1
    auto* early = Make<TestScript>("early");
    auto* animator = Make<TestAnimator>("animator");
    auto* box = Make<TestBoxCollider>("box");
    auto* body = Make<TestRigidbody>("body");
    // The scripts go in first and the body last, so a queue that merely kept the order of adding
    // would fail the check below.
    for (Object* o : std::initializer_list<Object*>{late, zero1, zero2, early, animator, box, body})
        queue.Add(*o);
    Journal().clear();

    queue.AwakeAll(kFinishLoadActivation);
    // Buckets come first: body, box, animator, then the scripts. Among the scripts -10 precedes 0
    // and 0 precedes 5; zero1 and zero2 tie at 0, and zero1 wins because its id is higher.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"body:load8", "box:load8", "animator:load8", "early:load8",
                                                   "zero1:load8", "zero2:load8", "late:load8"}));
}

TEST_F(AwakeQueueTest, SortedByInstanceIdAscendsInEveryBucket)
{
    TestOrders orders;
    orders.orders = {{"a", 100}};
    FillCoreScriptingSlots(nullptr, &orders);
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    auto* a = Make<TestScript>("a");
    auto* b = Make<TestScript>("b");
    auto* c = Make<TestBoxCollider>("c");
    auto* d = Make<TestBoxCollider>("d");
    queue.Add(*b);
    queue.Add(*a);
    queue.Add(*c);
    queue.Add(*d);
    Journal().clear();
    // Run-time ids count down: d < c and b < a.
    queue.AwakeAllSortedByInstanceId(kFinishLoadIntegrated);
    // The colliders were added c, then d, and come out the other way round because d has the lower
    // id. Buckets are still taken in turn, so both precede the scripts.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"d:load3", "c:load3", "b:load3", "a:load3"}));
}

TEST_F(AwakeQueueTest, AnObjectDestroyedBeforeItsTurnIsSkipped)
{
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    auto* gone = Make<TestBoxCollider>("gone");
    auto* kept = Make<TestBoxCollider>("kept");
    queue.Add(*gone);
    queue.Add(*kept);
    // The object goes after it was queued and nothing here tells the queue, so the wake itself has
    // to notice and carry on with the next item.
    DestroySingleObject(gone);
    Journal().clear();
    queue.AwakeAll(kFinishLoadActivation);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"kept:load8"}));
}

TEST_F(AwakeQueueTest, ReserveLeavesTheManagerBucketAloneAndClearEmpties)
{
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    queue.Reserve(8);
    auto* box = Make<TestBoxCollider>("box");
    queue.Add(*box);
    // Reserve may only make room: after reserving 8 and adding one box, the bucket counts 1 item,
    // not 9.
    EXPECT_EQ(queue.GetBucketSize(3), 1u);
    EXPECT_EQ(queue.GetItem(3, 0).instanceId, box->GetInstanceId());
    EXPECT_EQ(queue.GetItem(3, 0).classId, TestBoxCollider::kClassId);
    queue.ClearBucket(3);
    EXPECT_EQ(queue.GetBucketSize(3), 0u);
    // A cleared bucket must accept items again; this second Add also gives Clear something to
    // remove.
    queue.Add(*box);
    queue.Clear();
    for (int bucket = 0; bucket < LoadedObjectAwakeQueue::kBucketCount; ++bucket)
        EXPECT_EQ(queue.GetBucketSize(bucket), 0u);
}

TEST_F(AwakeQueueTest, ForEachQueuedRegistersObjectsReadOnTheLoadingThread)
{
    // As the loading thread leaves an object: made under a file's id, not registered.
    Object* read = CreateObjectFromCode(Transform::kClassId, 5000, kMemBaseObject, kCreateObjectFromLoadingThread);
    ASSERT_NE(read, nullptr);
    // A precondition of the test: were the id registered already, finding it after ForEachQueued
    // would prove nothing.
    ASSERT_EQ(FindLoadedObject(5000), nullptr);

    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    queue.Add(*read);
    EXPECT_EQ(queue.GetItem(3, 0).classId, Transform::kClassId);
    // This is the step that enters the object in the registry, under the id it already carries;
    // the lookup below must give back the same pointer, not a second object.
    queue.ForEachQueued();
    EXPECT_EQ(FindLoadedObject(5000), read);
    EXPECT_EQ(read->GetClassId(), Transform::kClassId);
}

namespace
{
// Tells the onFinishLoad lambda in the next test which object to destroy, as the lambda captures
// nothing. The test sets it back to null at its end, so no pointer to a destroyed object is left
// here.
TestBoxCollider* s_DestroyedByFirst = nullptr;

// Keeps the lines containing ":load", in their order, so that other journal lines written during a
// wake do not disturb the comparison.
std::vector<std::string> LoadsOnly(const std::vector<std::string>& journal)
{
    std::vector<std::string> loads;
    for (const std::string& line : journal)
        if (line.find(":load") != std::string::npos)
            loads.push_back(line);
    return loads;
}
}  // namespace

TEST_F(AwakeQueueTest, ObjectsItRegisteredAndThatAreDestroyedBeforeTheirTurnAreSkipped)
{
    // As the loading thread leaves objects: made under their ids, unregistered.
    // Run-time ids, so that a miss cannot load anything back.
    const auto unregistered = [](const char* label, int32_t id) {
        auto* object = NewObject<TestBoxCollider>(kMemBaseObject);
        ObjectInternals::SetInstanceId(*object, id);
        object->label = label;
        return object;
    };
    // Woken in rising id order: first, before, during, last.
    auto* first = unregistered("first", -900008);
    auto* before = unregistered("before", -900006);
    auto* during = unregistered("during", -900004);
    auto* last = unregistered("last", -900002);
    s_DestroyedByFirst = during;
    // Runs in the middle of the wake: the first object destroys one whose turn is still to come,
    // so looking the objects up once before the loop would not be enough.
    first->onFinishLoad = [](TestBoxCollider&, int) { DestroySingleObject(s_DestroyedByFirst); };

    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    for (TestBoxCollider* object : {first, before, during, last})
        queue.Add(*object);
    queue.ForEachQueued();
    ASSERT_EQ(FindLoadedObject(-900006), before);
    DestroySingleObject(before);  // between registration and awake
    Journal().clear();
    queue.AwakeAllSortedByInstanceId(kFinishLoadIntegrated);
    // One object was gone before the wake began and one went during it. That "last" still appears
    // shows the walk goes on past both gaps.
    EXPECT_EQ(LoadsOnly(Journal()), (std::vector<std::string>{"first:load3", "last:load3"}));
    s_DestroyedByFirst = nullptr;
}

TEST_F(AwakeQueueTest, AnObjectTheRegistryAlreadyHeldUnderItsIdIsNotWokenInItsPlace)
{
    // The registry keeps the object that had the id first; the queue's copy
    // is never entered, so the one registered is the one woken.
    auto* held = Make<TestBoxCollider>("held");
    auto* copy = NewObject<TestBoxCollider>(kMemBaseObject);
    ObjectInternals::SetInstanceId(*copy, held->GetInstanceId());
    copy->label = "copy";
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    queue.Add(*copy);
    queue.ForEachQueued();
    Journal().clear();
    queue.AwakeAll(kFinishLoadIntegrated);
    EXPECT_EQ(LoadsOnly(Journal()), (std::vector<std::string>{"held:load3"}));
    // The copy never entered the registry, so the test deletes it itself. It gives up the shared
    // id first, so that its deletion cannot act on the entry that belongs to held.
    ObjectInternals::SetInstanceId(*copy, 0);
    DeleteObject(copy);
}

TEST_F(AwakeQueueTest, SortedWakesMatchAPlainSortAfterAnyMixOfAppendsSortsAndClears)
{
    // The queue remembers which buckets are in id order already; whatever
    // happened to a bucket before (appends in and out of order, a wake that
    // sorted it, the script order's sort, a clear), a sorted wake must give
    // what sorting its items by id gives.
    TestOrders orders;  // every script at order 0: the script sort runs by descending id
    FillCoreScriptingSlots(nullptr, &orders);
    std::vector<Object*> boxes;
    std::vector<Object*> scripts;
    for (int i = 0; i < 6; ++i)
    {
        boxes.push_back(Make<TestBoxCollider>("box" + std::to_string(i)));
        scripts.push_back(Make<TestScript>("script" + std::to_string(i)));
    }
    const int boxBucket = LoadedObjectAwakeQueue::BucketForClass(TestBoxCollider::kClassId);
    const int scriptBucket = LoadedObjectAwakeQueue::kScriptBehaviourBucket;

    // The fixed seed makes a build draw the same rounds on each run, so a failing round number can
    // be reproduced.
    std::mt19937 random(97);
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE(round);
        LoadedObjectAwakeQueue queue(kMemTempAlloc);
        // The plain model: each bucket's objects as added.
        std::vector<Object*> queued[LoadedObjectAwakeQueue::kBucketCount];
        // Takes the first 1 to 6 objects of the list, sorts them up or down by id and shuffles
        // them about one time in three. Later calls may pick the same objects again, so a bucket
        // can hold an object more than once, and the model expects one wake for each entry.
        const auto add = [&](std::vector<Object*>& from, int bucket, bool ascending) {
            std::vector<Object*> picked(from.begin(), from.begin() + 1 + random() % from.size());
            std::sort(picked.begin(), picked.end(), [&](Object* a, Object* b) {
                // For the descending case this is a valid sort order only because picked holds
                // distinct objects, so no two ids in it are equal.
                return ascending == (a->GetInstanceId() < b->GetInstanceId());
            });
            if (random() % 3 == 0)
                std::shuffle(picked.begin(), picked.end(), random);
            for (Object* object : picked)
            {
                queue.Add(*object);
                queued[bucket].push_back(object);
            }
        };
        const auto expectSortedWake = [&](int bucket) {
            std::vector<Object*> expected = queued[bucket];
            std::stable_sort(expected.begin(), expected.end(),
                             [](Object* a, Object* b) { return a->GetInstanceId() < b->GetInstanceId(); });
            std::vector<std::string> labels;
            for (Object* object : expected)
                labels.push_back((bucket == scriptBucket ? static_cast<TestScript*>(object)->label
                                                         : static_cast<TestBoxCollider*>(object)->label) +
                                 ":load3");
            Journal().clear();
            queue.AwakeBucketSortedByInstanceId(bucket, kFinishLoadIntegrated);
            EXPECT_EQ(Journal(), labels) << "bucket " << bucket;
            // A wake leaves its items queued, now in id order. The model keeps them as well, and a
            // later wake must give them all again.
            queued[bucket] = expected;
        };
        for (int step = 0; step < 6; ++step)
        {
            switch (random() % 6)
            {
                case 0: add(boxes, boxBucket, random() % 2 == 0); break;
                case 1: add(scripts, scriptBucket, random() % 2 == 0); break;
                case 2: expectSortedWake(random() % 2 ? boxBucket : scriptBucket); break;
                case 3:
                {
                    // The script order's sort leaves the scripts by descending id.
                    Journal().clear();
                    // The journal of this wake is not compared; the step is there for the order it
                    // leaves in the buckets.
                    queue.AwakeAll(kFinishLoadIntegrated);
                    std::stable_sort(queued[scriptBucket].begin(), queued[scriptBucket].end(),
                                     [](Object* a, Object* b) { return a->GetInstanceId() > b->GetInstanceId(); });
                    break;
                }
                case 4:
                {
                    const int bucket = random() % 2 ? boxBucket : scriptBucket;
                    queue.ClearBucket(bucket);
                    queued[bucket].clear();
                    break;
                }
                // An ascending run can still break the order where it meets older items: adding
                // box1, box0 twice gives low, high, low, high.
                default: add(boxes, boxBucket, true); break;
            }
        }
        // Each round ends by checking both buckets, since its six steps may have drawn no sorted
        // wake. An empty bucket must leave the journal empty.
        expectSortedWake(boxBucket);
        expectSortedWake(scriptBucket);
    }
}
