// The keyed forward pass sort against the field-by-field order, over
// queues shaped to reach each way the keyed sort makes and sorts its words:
// distances of both signs and both zeros, batched and unbatched material
// indices, few and many keys that differ, differing bits too far apart for
// one word, digits shared by every key, lists across the sizes where the
// digits widen, and queue after queue whose differing bits grow and shrink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
/// The field-by-field order, made stable: a goes before b when the
/// field-by-field sort of the pair {b, a} moves a first. The items of a
/// list differ in their flags or object index, so a pair of items equal on
/// every key stays as it is.
std::vector<RenderPassItem> StableFieldOrder(std::vector<RenderPassItem> items,
                                             const std::vector<RenderQueueEntry>& queue, bool opaque)
{
    std::vector<RenderPassItem> pair(2);
    std::stable_sort(items.begin(), items.end(), [&](const RenderPassItem& a, const RenderPassItem& b) {
        pair[0] = b, pair[1] = a;
        SortForwardPassItemsByComparison(pair, queue, opaque);
        return pair[0].objectIndex == a.objectIndex && pair[0].flags == a.flags;
    });
    return items;
}

/// The keyed order of items is the stable field-by-field one, item for item.
void ExpectStableFieldOrder(const std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                            bool opaque)
{
    std::vector<RenderPassItem> keyed = items;
    SortForwardPassItems(keyed, queue, opaque);
    const std::vector<RenderPassItem> expected = StableFieldOrder(items, queue, opaque);
    ASSERT_EQ(keyed.size(), expected.size());
    for (size_t i = 0; i < keyed.size(); ++i)
    {
        ASSERT_EQ(keyed[i].objectIndex, expected[i].objectIndex) << (opaque ? "opaque" : "transparent") << " at " << i;
        ASSERT_EQ(keyed[i].flags, expected[i].flags) << (opaque ? "opaque" : "transparent") << " at " << i;
    }
}

float FloatOfBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/// One first pass per entry, in object order.
std::vector<RenderPassItem> FirstPasses(size_t count)
{
    std::vector<RenderPassItem> items;
    for (size_t k = 0; k < count; ++k)
        items.push_back({int32_t(k), kForwardFirstPassBit});
    return items;
}

class RenderQueueSortTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        shaders = {PassShader("S", {"ForwardBase"}), PassShader("T", {"ForwardBase"})};
        for (int m = 0; m < 6; ++m)
            materials.push_back(NewMaterial(shaders[0]));
    }

    /// count entries of the queue every sort order starts with, four
    /// materials taking turns, distances left 0.
    std::vector<RenderQueueEntry> PlainQueue(size_t count) const
    {
        std::vector<RenderQueueEntry> queue(count);
        for (size_t k = 0; k < count; ++k)
        {
            queue[k].material = materials[k % 4];
            queue[k].shader = shaders[0];
            queue[k].queue = 2000;
        }
        return queue;
    }

    std::vector<Shader*> shaders;
    std::vector<Material*> materials;
};
}  // namespace

TEST_F(RenderQueueSortTest, QueuesOfEachShapeTakeTheStableFieldByFieldOrder)
{
    // Each row shapes the entries of a queue (and may shuffle or repeat the
    // items); every row is sorted opaque and transparent at several lengths
    // on both sides of the comparison sort's threshold.
    struct Row
    {
        const char* shape;
        std::function<void(RenderQueueEntry& entry, size_t k, std::mt19937& random)> shapeEntry;
        std::function<void(std::vector<RenderPassItem>& items, std::mt19937& random)> shapeItems;
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto frameDistance = [&](std::mt19937& random) {
        const float z = 10.0f + 80.0f * unit(random);
        return -(z * z);
    };
    const Row rows[] = {
        {"a frame's queue: four materials, squared distances",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) { e.distance = frameDistance(r); }, nullptr},
        {"both zeros among negative distances",
         [&](RenderQueueEntry& e, size_t k, std::mt19937& r) {
             e.distance = k % 5 == 0 ? -0.0f : k % 7 == 0 ? 0.0f : -(1.0f + 8.0f * unit(r));
         },
         nullptr},
        {"both zeros among positive distances",
         [&](RenderQueueEntry& e, size_t k, std::mt19937& r) {
             e.distance = k % 5 == 0 ? -0.0f : k % 7 == 0 ? 0.0f : 1.0f + 8.0f * unit(r);
         },
         nullptr},
        {"distances of both signs",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) { e.distance = 100.0f * (unit(r) - 0.5f); }, nullptr},
        {"batched and unbatched entries of several material indices",
         [&](RenderQueueEntry& e, size_t k, std::mt19937& r) {
             e.staticBatchIndex = k % 3 == 0 ? 5 : 0;
             e.materialIndex = uint16_t(r() % 4);
             e.distance = -float(r() % 8);
         },
         nullptr},
        {"batched and unbatched entries of one material index",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) {
             e.staticBatchIndex = r() % 2 == 0 ? 3 : 0;
             e.materialIndex = 2;
             e.distance = -float(r() % 8);
         },
         nullptr},
        {"one static batch for all, material indices differing (they do not count)",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) {
             e.staticBatchIndex = 7;
             e.materialIndex = uint16_t(r() % 4);
             e.distance = -float(r() % 8);
         },
         nullptr},
        {"layers and orders of both signs",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) {
             e.sortingLayer = int16_t(int(r() % 3) - 1);
             e.sortingOrder = int16_t(r() % 2 == 0 ? -2 : 0);
             e.distance = -float(1 + r() % 4);
         },
         nullptr},
        {"layer, order, queue, lightmap, shader, material and distance differ (too many bits for one word)",
         [&](RenderQueueEntry& e, size_t k, std::mt19937& r) {
             e.sortingLayer = int16_t(int(r() % 3) - 1);
             e.sortingOrder = int16_t(int(r() % 3) - 1);
             e.queue = int16_t(1999 + r() % 3);
             e.lightmapIndex = uint16_t(r() % 2 == 0 ? 255 : r() % 4);
             e.shader = shaders[r() % 2];
             e.material = materials[(k * 7 + r() % 2) % materials.size()];
             e.distance = frameDistance(r);
         },
         nullptr},
        {"batches differing in their lowest and highest bits only (far apart for one word)",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) {
             e.staticBatchIndex = r() % 2 == 0 ? 1 : 0x40000000;
             e.distance = FloatOfBits(0x3F800000u | (uint32_t(r()) & 0x3FFFFFFu));
         },
         nullptr},
        {"shuffled items of two passes each",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) { e.distance = float(r() % 16); },
         [](std::vector<RenderPassItem>& items, std::mt19937& r) {
             const size_t n = items.size();
             for (size_t i = 0; i < n; ++i)
             {
                 items[i].flags |= kForwardMultiPassBit;
                 items.push_back({items[i].objectIndex, 1u | kForwardMultiPassBit});
             }
             std::shuffle(items.begin(), items.end(), r);
         }},
        {"items equal on every key (they differ in their light mode)",
         [&](RenderQueueEntry& e, size_t, std::mt19937& r) { e.distance = float(r() % 4); },
         [](std::vector<RenderPassItem>& items, std::mt19937& r) {
             const size_t n = items.size();
             for (size_t i = 0; i < n; ++i)
                 items.push_back({items[i].objectIndex, items[i].flags | (uint32_t(1 + r() % 3) << 8)});
             std::shuffle(items.begin() + 1, items.end(), r);
         }},
    };
    std::mt19937 random(5150);
    for (const Row& row : rows)
        for (size_t count : {size_t(47), size_t(48), size_t(300), size_t(5000)})
        {
            SCOPED_TRACE(std::string(row.shape) + ", " + std::to_string(count) + " entries");
            std::vector<RenderQueueEntry> queue = PlainQueue(count);
            for (size_t k = 0; k < count; ++k)
                row.shapeEntry(queue[k], k, random);
            std::vector<RenderPassItem> items = FirstPasses(count);
            if (row.shapeItems)
                row.shapeItems(items, random);
            for (bool opaque : {true, false})
            {
                ExpectStableFieldOrder(items, queue, opaque);
                if (HasFatalFailure())
                    return;
            }
        }
}

TEST_F(RenderQueueSortTest, DigitsOfEveryWidthAndDigitsSharedByEveryKeyKeepTheOrder)
{
    // Distances whose bits differ in a low run and a high run with a run
    // every key shares between them, in lists of lengths where the digits
    // widen (256 values up to 2048): the shared bits may fill a whole digit,
    // whose pass is left out.
    struct Bits
    {
        int low;      // random bits from bit 0
        int gap;      // bits above them every key shares
        int high;     // random bits above the gap
    };
    const Bits patterns[] = {{7, 0, 0}, {8, 0, 0}, {11, 0, 0}, {16, 0, 0}, {22, 0, 0},
                             {10, 10, 9}, {8, 8, 8}, {11, 11, 1}, {3, 20, 3}};
    std::mt19937 random(6061);
    for (size_t count : {size_t(64), size_t(255), size_t(1023), size_t(1024), size_t(2048), size_t(4096), size_t(5000)})
        for (const Bits& bits : patterns)
        {
            SCOPED_TRACE(std::to_string(count) + " entries, bits " + std::to_string(bits.low) + "/" +
                         std::to_string(bits.gap) + "/" + std::to_string(bits.high));
            std::vector<RenderQueueEntry> queue = PlainQueue(count);
            for (size_t k = 0; k < count; ++k)
            {
                const uint32_t low = uint32_t(random()) & ((1u << bits.low) - 1u);
                const uint32_t high = uint32_t(random()) & ((1u << bits.high) - 1u);
                // Positive and finite: below 2^30, the gap's bits all set.
                const uint32_t gap = ((1u << bits.gap) - 1u) << bits.low;
                queue[k].distance = FloatOfBits(0x20000000u | high << (bits.low + bits.gap) | gap | low);
            }
            for (bool opaque : {true, false})
            {
                ExpectStableFieldOrder(FirstPasses(count), queue, opaque);
                if (HasFatalFailure())
                    return;
            }
        }
}

TEST_F(RenderQueueSortTest, QueueAfterQueueWhoseDifferingBitsGrowAndShrinkKeepsTheOrder)
{
    // The keyed sort makes each queue's words with the bits that differed in
    // the queue before: queues whose keys differ in a bit outside those, in
    // the same bits, in fewer, in many more fields, and back.
    constexpr size_t kCount = 2000;
    std::vector<RenderQueueEntry> queue = PlainQueue(kCount);
    std::mt19937 random(7272);
    auto lowDistances = [&](int bits) {
        for (RenderQueueEntry& entry : queue)
            entry.distance = FloatOfBits(0x20000000u | (uint32_t(random()) & ((1u << bits) - 1u)));
    };
    struct Step
    {
        const char* change;
        std::function<void()> apply;
        bool shuffled;
    };
    const Step steps[] = {
        {"12 low distance bits", [&] { lowDistances(12); }, false},
        {"the same bits, new values", [&] { lowDistances(12); }, false},
        {"one entry differs in a higher bit", [&] { queue[kCount / 2].distance = FloatOfBits(0x20100000u); }, false},
        {"4 low distance bits", [&] { lowDistances(4); }, false},
        {"equal distances", [&] { lowDistances(0); }, false},
        {"the objects out of order", [&] { lowDistances(6); }, true},
        {"back in order", [&] { lowDistances(6); }, false},
        {"many fields differ",
         [&] {
             lowDistances(9);
             for (size_t k = 0; k < kCount; ++k)
             {
                 queue[k].shader = shaders[k % 3 == 0 ? 1 : 0];
                 queue[k].lightmapIndex = uint16_t(k % 5 == 0 ? 3 : 255);
                 queue[k].sortingOrder = int16_t(k % 7 == 0 ? -1 : 0);
             }
         },
         false},
        {"fewer fields again",
         [&] {
             lowDistances(9);
             for (RenderQueueEntry& entry : queue)
             {
                 entry.shader = shaders[0];
                 entry.lightmapIndex = 255;
             }
         },
         false},
        {"the last of them gone", [&] {
             for (RenderQueueEntry& entry : queue)
                 entry.sortingOrder = 0;
         },
         false},
    };
    for (bool opaque : {true, false})
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::string(step.change) + (opaque ? ", opaque" : ", transparent"));
            step.apply();
            std::vector<RenderPassItem> items = FirstPasses(kCount);
            if (step.shuffled)
                std::shuffle(items.begin(), items.end(), random);
            ExpectStableFieldOrder(items, queue, opaque);
            if (HasFatalFailure())
                return;
        }
}
