#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
// A small start makes the map rebuild many times while the other thread reads.
constexpr size_t kSmallMap = 32;
constexpr int kObjects = 20000;

class ObjectRegistryStress : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        ResetObjectModel(kSmallMap);
    }
};
}  // namespace

// A loading thread enters objects with fresh ids (creation from code in the
// loading mode) while the main thread resolves ids through the thread-safe
// form: ids already published must resolve to their objects, ids not handed
// out yet to null, across every rebuild of the map.
TEST_F(ObjectRegistryStress, LoadingThreadInsertsWhileTheMainThreadResolves)
{
    std::vector<std::atomic<Object*>> published(kObjects);
    std::atomic<int> publishedCount{0};
    std::thread loader([&] {
        for (int i = 0; i < kObjects; ++i)
        {
            Object* object = CreateObjectFromCode(EditorExtension::kClassId, 0, kMemBaseObject,
                                                  kCreateObjectFromLoadingThread);
            published[i].store(object, std::memory_order_relaxed);
            publishedCount.store(i + 1, std::memory_order_release);
            // The loading thread reads its own objects back the same way.
            if (ResolveInstanceIdThreadSafe(object->GetInstanceId()) != object)
                ADD_FAILURE() << "loading thread lost object " << i;
        }
    });

    int checked = 0;
    while (checked < kObjects)
    {
        const int count = publishedCount.load(std::memory_order_acquire);
        for (; checked < count; ++checked)
        {
            Object* object = published[checked].load(std::memory_order_relaxed);
            ASSERT_EQ(ResolveInstanceIdThreadSafe(-12 - 2 * checked), object) << checked;
        }
        // Far below the counter: never handed out, never loaded.
        ASSERT_EQ(ResolveInstanceIdThreadSafe(-12 - 2 * (kObjects + 10)), nullptr);
    }
    loader.join();
    EXPECT_EQ(GetInstanceIdMap()->Size(), size_t(kObjects));
    EXPECT_TRUE(GetInstanceIdMap()->Validate());
}

// The usual direction: the main thread creates and destroys objects while a
// loading thread resolves them. Each id resolves to its object or, once
// destroyed, to null, never to anything else.
TEST_F(ObjectRegistryStress, MainThreadCreatesAndDestroysWhileALoadingThreadResolves)
{
    FakeLoader loader;  // serves nothing: the loading thread's misses read nothing
    SetObjectLoader(&loader);
    std::vector<std::atomic<Object*>> objects(kObjects);
    std::atomic<int> created{0};
    std::atomic<bool> done{false};
    std::vector<bool> destroyed(kObjects, false);  // main thread only

    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire))
        {
            const int count = created.load(std::memory_order_acquire);
            for (int i = 0; i < count; ++i)
            {
                Object* found = ResolveInstanceIdThreadSafe(-12 - 2 * i);
                if (found && found != objects[i].load(std::memory_order_relaxed))
                {
                    ADD_FAILURE() << "id " << -12 - 2 * i << " resolved to another object";
                    return;
                }
            }
        }
    });

    for (int i = 0; i < kObjects; ++i)
    {
        EditorExtension* object = NewObject<EditorExtension>(kMemBaseObject);
        objects[i].store(object, std::memory_order_relaxed);
        AllocateInstanceIdAndInsert(*object);
        created.store(i + 1, std::memory_order_release);
        // The reader only compares pointers, so destroyed slots keep theirs.
        if (i % 3 == 0 && !destroyed[i / 2])
        {
            destroyed[i / 2] = true;
            DestroySingleObject(objects[i / 2].load(std::memory_order_relaxed));
        }
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_TRUE(GetInstanceIdMap()->Validate());
    EXPECT_TRUE(loader.loads.empty());
}
