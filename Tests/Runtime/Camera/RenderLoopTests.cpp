// The render loop on the recording device: queues, the five sort orders,
// replacement drawing, renderables at their queue positions, the forward
// pass filter, pass lists and batching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

using Lines = std::vector<std::string>;

namespace
{
const std::string kTransparentTags = "\"Queue\" = \"Transparent\"";
}  // namespace

// --- Queues ---

TEST_F(RenderLoopTest, QueuesSplitAt2500AndTakeTheShadersQueueForANegativeCustomQueue)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    Shader* opaque = PassShader("Opaque", {"ForwardBase"});
    Shader* transparent = PassShader("Transparent", {"ForwardBase"}, kTransparentTags);
    struct Row
    {
        Shader* shader;
        int customQueue;
        int queue;
        bool transparent;
    };
    // Queue numbers come from files: they saturate into 16 bits.
    const Row rows[] = {
        {opaque, 2500, 2500, false},          {opaque, 2501, 2501, true},
        {opaque, -1, 2000, false},            {transparent, -1, 3000, true},
        {transparent, 0, 0, false},           {opaque, 70000, 32767, true},
        {transparent, -70000, 3000, true},
    };
    CullResults results;
    results.visibleNodes.reserve(std::size(rows));
    for (const Row& row : rows)
        Add(results, Journaled("r", {NewMaterial(row.shader, row.customQueue)}));
    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    std::vector<RenderQueueEntry> all = loop.GetOpaqueQueue();
    all.insert(all.end(), loop.GetTransparentQueue().begin(), loop.GetTransparentQueue().end());
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const RenderQueueEntry* entry = nullptr;
        for (const RenderQueueEntry& e : all)
            if (e.node == &results.visibleNodes[i])
                entry = &e;
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->queue, rows[i].queue) << i;
        const auto& queue = rows[i].transparent ? loop.GetTransparentQueue() : loop.GetOpaqueQueue();
        EXPECT_TRUE(std::any_of(queue.begin(), queue.end(),
                                [&](const RenderQueueEntry& e) { return e.node == &results.visibleNodes[i]; }))
            << i;
    }
    EXPECT_EQ(SaturateQueue(-40000), -32768);
}

TEST_F(RenderLoopTest, AZeroScaleMakesNoEntryAndTwoMaterialsMakeTwoEntriesOfOneNode)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    Shader* shader = PassShader("Opaque", {"ForwardBase"});
    Material* first = NewMaterial(shader);
    Material* second = NewMaterial(shader);
    CullResults results;
    results.visibleNodes.reserve(3);
    JournalRenderer& flat = Journaled("flat", {first});
    Add(results, flat);
    results.visibleNodes[0].invScale = std::numeric_limits<float>::infinity();
    Add(results, flat);
    results.visibleNodes[1].invScale = std::numeric_limits<float>::quiet_NaN();
    JournalRenderer& two = Journaled("two", {first, second}, Vector3f(1, 2, 3));
    two.SetSortingWord(0x00050002u);
    Add(results, two);

    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    const std::vector<RenderQueueEntry>& queue = loop.GetOpaqueQueue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_TRUE(loop.GetTransparentQueue().empty());
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(queue[i].materialIndex, i);
        EXPECT_EQ(queue[i].subsetIndex, i);
        EXPECT_EQ(queue[i].node, &results.visibleNodes[2]);
        EXPECT_EQ(queue[i].sortingLayer, 2);
        EXPECT_EQ(queue[i].sortingOrder, 5);
        EXPECT_EQ(queue[i].subShaderIndex, -1);
        EXPECT_EQ(queue[i].lightmapIndex, 255);
        // Perspective: the negative squared distance; the view depth in
        // front of the camera.
        EXPECT_FLOAT_EQ(queue[i].distance, -(1.0f + 4.0f + 169.0f));
        EXPECT_FLOAT_EQ(queue[i].viewDepth, 13.0f);
    }
    EXPECT_EQ(queue[0].material, first);
    EXPECT_EQ(queue[1].material, second);

    // An orthographic camera sorts by view depth: equal depths, equal keys.
    camera->SetOrthographic(true);
    CullResults side;
    Add(side, Journaled("a", {first}, Vector3f(0, 0, 5)));
    Add(side, Journaled("b", {first}, Vector3f(4, 3, 5)));
    loop.PrepareFrame(side);
    loop.BuildQueues(side);
    ASSERT_EQ(loop.GetOpaqueQueue().size(), 2u);
    EXPECT_EQ(loop.GetOpaqueQueue()[0].distance, loop.GetOpaqueQueue()[1].distance);
    camera->SetTransparencySortMode(1);
    loop.PrepareFrame(side);
    loop.BuildQueues(side);
    EXPECT_GT(loop.GetOpaqueQueue()[0].distance, loop.GetOpaqueQueue()[1].distance);
}

TEST_F(RenderLoopTest, EachEntryTakesItsOwnSlotsMaterialAmongManySharedOnes)
{
    // Many renderers share forty materials (custom queues on both sides of
    // the split, or the shader's queue; two shaders, or none), with empty
    // slots, the id of a destroyed material and
    // of an object that is no material among them. Every entry names its
    // slot's material (the default one where there is none) with that
    // material's shader and queue, node by node and slot by slot.
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    Shader* opaque = PassShader("Opaque", {"ForwardBase"});
    Shader* late = NewShader("Shader \"Late\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { } } }");
    std::vector<PPtr<Material>> slots;
    for (int m = 0; m < 40; ++m)
    {
        Material* material = NewMaterial(m % 3 == 0 ? late : opaque, m % 4 == 0 ? -1 : 1900 + 25 * m);
        if (m == 7)
            material->SetShader(nullptr);
        slots.push_back(PPtr<Material>(material));
    }
    Material* doomed = NewMaterial(opaque, 2100);
    const PPtr<Material> gone(doomed);
    DestroyObjectHighLevel(doomed);
    slots.push_back(gone);
    slots.push_back(PPtr<Material>());
    slots.push_back(PPtr<Material>::FromInstanceId(MakeMesh()->GetInstanceId()));

    std::mt19937 random(81);
    CullResults results;
    constexpr int kRenderers = 90;
    results.visibleNodes.reserve(kRenderers);
    std::vector<JournalRenderer*> renderers;
    for (int r = 0; r < kRenderers; ++r)
    {
        std::vector<Material*> none;
        JournalRenderer& renderer = Journaled("r" + std::to_string(r), none, Vector3f(float(r % 9), 0, float(r / 9)));
        const int count = 1 + int(random() % 3);
        for (int i = 0; i < count; ++i)
            renderer.materials.push_back(slots[random() % slots.size()]);
        renderers.push_back(&renderer);
        Add(results, renderer);
    }

    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    struct Expected
    {
        Material* material;
        Shader* shader;
        int queue;
        int node;
        int slot;
    };
    std::vector<Expected> opaqueEntries, transparentEntries;
    for (int r = 0; r < kRenderers; ++r)
        for (int i = 0; i < int(renderers[size_t(r)]->materials.size()); ++i)
        {
            Material* material = renderers[size_t(r)]->materials[size_t(i)].Dereference();
            if (material == nullptr)
                material = Material::GetDefault();
            Shader* shader = material->GetShader();
            const int queue = material->GetCustomRenderQueue() >= 0 ? material->GetCustomRenderQueue()
                                                                     : shader->GetQueue();
            (queue > 2500 ? transparentEntries : opaqueEntries).push_back({material, shader, queue, r, i});
        }
    ASSERT_GT(opaqueEntries.size(), 20u);
    ASSERT_GT(transparentEntries.size(), 20u);
    const auto check = [&](const std::vector<RenderQueueEntry>& queue, const std::vector<Expected>& expected) {
        ASSERT_EQ(queue.size(), expected.size());
        for (size_t k = 0; k < queue.size(); ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(queue[k].material, expected[k].material);
            EXPECT_EQ(queue[k].shader, expected[k].shader);
            EXPECT_EQ(queue[k].queue, expected[k].queue);
            EXPECT_EQ(queue[k].node, &results.visibleNodes[size_t(expected[k].node)]);
            EXPECT_EQ(queue[k].materialIndex, expected[k].slot);
        }
    };
    check(loop.GetOpaqueQueue(), opaqueEntries);
    check(loop.GetTransparentQueue(), transparentEntries);
}

// --- Sort orders ---

namespace
{
/// One row: how the first and the second element differ; the first must
/// come first. Each row also sets a later key against that order.
struct OrderRow
{
    const char* key;
    std::function<void(RenderQueueEntry& first, RenderQueueEntry& second, uint32_t& firstFlags,
                       uint32_t& secondFlags)>
        set;
};

/// Sorts {second, first} and answers whether first comes out first.
bool FirstComesFirst(const OrderRow& row, bool forward, bool opaque, Vorna::Material* material, Shader* shader)
{
    std::vector<RenderQueueEntry> queue(2);
    for (RenderQueueEntry& entry : queue)
    {
        entry.material = material;
        entry.shader = shader;
        entry.queue = 2000;
    }
    uint32_t flags[2] = {forward ? kForwardFirstPassBit : kVertexLitFirstPassBit,
                         forward ? kForwardFirstPassBit : kVertexLitFirstPassBit};
    row.set(queue[1], queue[0], flags[1], flags[0]);
    std::vector<RenderPassItem> items = {{0, flags[0]}, {1, flags[1]}};
    if (forward)
        SortForwardPassItems(items, queue, opaque);
    else
        SortVertexLitPassItems(items, queue, opaque);
    return items[0].objectIndex == 1;
}
}  // namespace

TEST_F(RenderLoopTest, TheFourPassOrdersAreKeyTables)
{
    Shader* shaderLow = PassShader("Low", {"ForwardBase"});
    Shader* shaderHigh = PassShader("High", {"ForwardBase"});
    if (shaderHigh->GetInstanceId() < shaderLow->GetInstanceId())
        std::swap(shaderLow, shaderHigh);
    Material* materialLow = NewMaterial(shaderLow);
    Material* materialHigh = NewMaterial(shaderLow);
    if (materialHigh->GetInstanceId() < materialLow->GetInstanceId())
        std::swap(materialLow, materialHigh);
    const uint32_t fwdFirst = kForwardFirstPassBit;
    // Keys as rows; each row makes the first element win on its key and
    // lose on a later one (distance, or the object index).
    using E = RenderQueueEntry;
    const OrderRow layer{"layer", [](E& a, E& b, uint32_t&, uint32_t&) { a.sortingLayer = -1; a.distance = -9; }};
    const OrderRow order{"order", [](E& a, E& b, uint32_t&, uint32_t&) { a.sortingOrder = -1; a.distance = -9; }};
    const OrderRow queue{"queue", [](E& a, E& b, uint32_t&, uint32_t&) { a.queue = 1999; a.distance = -9; }};
    const OrderRow firstPass{"first pass", [](E& a, E& b, uint32_t& fa, uint32_t& fb) {
                                 fb &= ~(kForwardFirstPassBit | kVertexLitFirstPassBit);
                                 a.lightmapIndex = 9;
                             }};
    const OrderRow lightmap{"lightmap", [](E& a, E& b, uint32_t&, uint32_t&) {
                                a.lightmapIndex = 1;
                                b.lightmapIndex = 254;
                                a.staticBatchIndex = 3;
                                b.staticBatchIndex = 7;
                            }};
    const OrderRow batchDesc{"static batch 7 before 3", [](E& a, E& b, uint32_t&, uint32_t&) {
                                 a.staticBatchIndex = 7;
                                 b.staticBatchIndex = 3;
                                 a.materialIndex = 5;
                             }};
    const OrderRow batchAsc{"static batch 3 before 7", [](E& a, E& b, uint32_t&, uint32_t&) {
                                a.staticBatchIndex = 3;
                                b.staticBatchIndex = 7;
                                a.materialIndex = 5;
                            }};
    const OrderRow materialIndex{"material index", [](E& a, E& b, uint32_t& fa, uint32_t&) {
                                     b.materialIndex = 1;
                                     fa |= 3;  // a later pass index
                                 }};
    const OrderRow passIndex{"pass index", [](E& a, E& b, uint32_t&, uint32_t& fb) {
                                 fb |= 1;
                                 a.distance = -9;
                             }};
    const OrderRow nearFirst{"nearer first", [](E& a, E& b, uint32_t&, uint32_t&) { b.distance = -9; }};
    const OrderRow farFirst{"farther first", [](E& a, E& b, uint32_t&, uint32_t&) {
                                a.distance = -100;
                                b.distance = -25;
                                b.queue = 2000;
                                a.lightmapIndex = 7;
                            }};
    (void)fwdFirst;
    struct Case
    {
        const OrderRow* row;
        bool forward;
        bool opaque;
    };
    const Case cases[] = {
        {&layer, true, true},      {&order, true, true},          {&queue, true, true},
        {&firstPass, true, true},  {&lightmap, true, true},       {&batchDesc, true, true},
        {&materialIndex, true, true}, {&passIndex, true, true},   {&nearFirst, true, true},
        {&layer, true, false},     {&queue, true, false},         {&farFirst, true, false},
        {&batchDesc, true, false}, {&materialIndex, true, false}, {&passIndex, true, false},
        {&layer, false, true},     {&firstPass, false, true},     {&lightmap, false, true},
        {&batchAsc, false, true},  {&materialIndex, false, true}, {&passIndex, false, true},
        {&nearFirst, false, true}, {&queue, false, false},        {&farFirst, false, false},
        {&batchAsc, false, false}, {&passIndex, false, false},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(FirstComesFirst(*c.row, c.forward, c.opaque, materialLow, shaderLow))
            << c.row->key << (c.forward ? " forward" : " vertex-lit") << (c.opaque ? " opaque" : " transparent");

    // The forward order compares shaders before materials; vertex-lit has
    // no shader key.
    std::vector<RenderQueueEntry> entries(2);
    entries[0] = {materialHigh, 2000};
    entries[0].shader = shaderLow;
    entries[1] = {materialLow, 2000};
    entries[1].shader = shaderHigh;
    std::vector<RenderPassItem> items = {{1, fwdFirst}, {0, fwdFirst}};
    SortForwardPassItems(items, entries, true);
    EXPECT_EQ(items[0].objectIndex, 0);
    items = {{0, kVertexLitFirstPassBit}, {1, kVertexLitFirstPassBit}};
    SortVertexLitPassItems(items, entries, true);
    EXPECT_EQ(items[0].objectIndex, 1);

    // A forward object with two passes: its first pass sorts with the other
    // objects' first passes.
    std::vector<RenderQueueEntry> three(3);
    for (int i = 0; i < 3; ++i)
    {
        three[i].material = materialLow;
        three[i].shader = shaderLow;
        three[i].queue = 2000;
        three[i].distance = -float(i + 1);
    }
    items = {{0, fwdFirst | kForwardMultiPassBit}, {0, 1 | kForwardMultiPassBit}, {1, fwdFirst}, {2, fwdFirst}};
    SortForwardPassItems(items, three, true);
    std::vector<std::pair<int, int>> order3;
    for (const RenderPassItem& item : items)
        order3.emplace_back(item.objectIndex, int(item.flags & 0xFF));
    EXPECT_EQ(order3, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}}));
}

namespace
{
/// The float whose bits are value's plus steps (a finite value stays finite
/// for the steps used).
float Neighbour(float value, int32_t steps)
{
    if (!std::isfinite(value))
        return value;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits += uint32_t(steps);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return std::isfinite(out) ? out : value;
}
}  // namespace

TEST_F(RenderLoopTest, TheKeyedForwardSortAgreesWithTheFieldByFieldOrderOverSeededQueues)
{
    std::vector<Shader*> shaders = {PassShader("A", {"ForwardBase"}), PassShader("B", {"ForwardBase"}), nullptr};
    std::vector<Material*> materials = {nullptr};
    for (int m = 0; m < 4; ++m)
        materials.push_back(NewMaterial(shaders[size_t(m % 2)]));
    // Few values per key, so that most pairs tie on most keys: both zeros,
    // negative and positive distances, infinities, equal distances.
    const float distances[] = {0.0f, -0.0f, -1.0f, -1.0f, -4.5f, 2.0f, -100.0f, 1e30f,
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    const int16_t layers[] = {-1, 0, 0, 2};
    const int16_t orders[] = {0, 0, 3, -2};
    const int16_t queues[] = {1999, 2000, 2000, 2450, 2501, 3000, -32768, 32767};
    const uint16_t lightmaps[] = {255, 255, 0, 3, 254, 65535};
    const int32_t batches[] = {0, 0, 0, 3, 7, -2};
    std::mt19937 random(81);
    // In a table each key either takes any of its values or one drawn for
    // the whole table, so that in many tables the later keys decide.
    uint32_t fixedKeys = 0;
    uint32_t fixedChoice = 0;
    int key = 0;
    auto pick = [&](const auto& values) {
        const bool fixed = (fixedKeys >> (key % 32) & 1u) != 0;
        const size_t index = fixed ? size_t(fixedChoice * 2654435761u >> (key % 16)) : size_t(random());
        ++key;
        return values[index % std::size(values)];
    };
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    const int32_t steps[] = {1, 2, 255, 256, 1 << 16, -(1 << 16) - 1, 1 << 24};

    for (int table = 0; table < 300; ++table)
    {
        // Short lists and lists long enough for the radix passes.
        std::vector<RenderQueueEntry> queue(1 + random() % (table % 2 == 0 ? 20 : 200));
        fixedKeys = table % 4 == 1 ? 0u : uint32_t(random());
        fixedChoice = uint32_t(random());
        std::vector<RenderPassItem> items;
        for (size_t k = 0; k < queue.size(); ++k)
        {
            key = 0;
            RenderQueueEntry& entry = queue[k];
            entry.material = pick(materials);
            entry.shader = pick(shaders);
            entry.queue = pick(queues);
            entry.sortingLayer = pick(layers);
            entry.sortingOrder = pick(orders);
            entry.lightmapIndex = pick(lightmaps);
            entry.staticBatchIndex = pick(batches);
            entry.materialIndex = uint16_t(random() % 3);
            // Listed values tie; drawn ones differ in every byte; neighbours
            // of a listed value differ from it in one byte of its bits.
            entry.distance = pick(distances);
            if (random() % 3 == 0)
                entry.distance = spread(random);
            else if (random() % 3 == 0)
                entry.distance = Neighbour(entry.distance, pick(steps));
            const int passes = 1 + int(random() % 3);
            for (int j = 0; j < passes; ++j)
            {
                uint32_t flags = uint32_t(j * 2 + int(random() % 2)) | uint32_t(random() % 12) << 8;
                if (j == 0)
                    flags |= kForwardFirstPassBit;
                if (passes > 1)
                    flags |= kForwardMultiPassBit;
                items.push_back({int32_t(k), flags});
            }
        }
        // Some lists as the drawing code makes them, in object order.
        if (table % 8 < 5)
            std::shuffle(items.begin(), items.end(), random);
        // Every third table holds items equal on every key (they differ in
        // the light mode only): those keep their order in the list.
        const bool ties = table % 3 == 0;
        if (ties)
            for (size_t i = 0, n = items.size(); i < n; i += 2)
                items.push_back({items[i].objectIndex, items[i].flags ^ (1u << 12)});
        for (bool opaque : {true, false})
        {
            std::vector<RenderPassItem> keyed = items;
            SortForwardPassItems(keyed, queue, opaque);
            std::vector<RenderPassItem> plain = items;
            SortForwardPassItemsByComparison(plain, queue, opaque);
            ASSERT_EQ(keyed.size(), plain.size());
            for (size_t i = 0; i < keyed.size(); ++i)
            {
                const uint32_t keyFlags = ~(0xFFu << 8) & ~kForwardMultiPassBit;
                ASSERT_EQ(keyed[i].objectIndex, plain[i].objectIndex)
                    << "table " << table << (opaque ? " opaque" : " transparent") << " at " << i;
                ASSERT_EQ(keyed[i].flags & keyFlags, plain[i].flags & keyFlags)
                    << "table " << table << (opaque ? " opaque" : " transparent") << " at " << i;
                if (!ties)
                {
                    ASSERT_EQ(keyed[i].flags, plain[i].flags) << "table " << table << " at " << i;
                }
            }
            if (ties)
            {
                // Equal items in the order of the unsorted list.
                auto placeOf = [&](const RenderPassItem& item) {
                    for (size_t p = 0; p < items.size(); ++p)
                        if (items[p].objectIndex == item.objectIndex && items[p].flags == item.flags)
                            return p;
                    return items.size();
                };
                for (size_t i = 1; i < keyed.size(); ++i)
                    if (keyed[i].objectIndex == keyed[i - 1].objectIndex &&
                        (keyed[i].flags & 0xFFu) == (keyed[i - 1].flags & 0xFFu))
                    {
                        ASSERT_LT(placeOf(keyed[i - 1]), placeOf(keyed[i])) << "table " << table << " at " << i;
                    }
            }
        }
    }
}
TEST_F(RenderLoopTest, TheKeyedForwardSortKeepsEveryDifferingByteAtTheSizesWhereItsWordsChange)
{
    // Lists whose keys differ in a chosen number of bytes (random batch
    // bytes above random distances), of lengths on both sides of a power of
    // two, so that the bytes and the item's place just fit or just miss a
    // word: the keyed order is the field-by-field one.
    Shader* shader = PassShader("S", {"ForwardBase"});
    Material* material = NewMaterial(shader);
    std::mt19937 random(1881);
    for (int batchBytes : {1, 2, 3, 4})
        for (size_t count : {size_t(64), size_t(65), size_t(256), size_t(257), size_t(300)})
        {
            SCOPED_TRACE(std::to_string(batchBytes) + " batch bytes, " + std::to_string(count) + " items");
            std::vector<RenderQueueEntry> queue(count);
            std::vector<RenderPassItem> items;
            for (size_t k = 0; k < count; ++k)
            {
                RenderQueueEntry& entry = queue[k];
                entry.material = material;
                entry.shader = shader;
                entry.queue = 2000;
                entry.lightmapIndex = 255;
                // Never zero: the whole batch word takes part.
                const uint32_t top = 1u << (8 * batchBytes - 1);
                entry.staticBatchIndex = int32_t(top | (random() & (top - 1u)));
                if (batchBytes == 4)
                    entry.staticBatchIndex = int32_t(random() | 1u);
                entry.distance = std::uniform_real_distribution<float>(-500.0f, 500.0f)(random);
                items.push_back({int32_t(k), kForwardFirstPassBit});
            }
            std::shuffle(items.begin(), items.end(), random);
            for (bool opaque : {true, false})
            {
                std::vector<RenderPassItem> keyed = items;
                SortForwardPassItems(keyed, queue, opaque);
                std::vector<RenderPassItem> plain = items;
                SortForwardPassItemsByComparison(plain, queue, opaque);
                std::vector<int32_t> keyedOrder, plainOrder;
                for (size_t i = 0; i < count; ++i)
                {
                    keyedOrder.push_back(keyed[i].objectIndex);
                    plainOrder.push_back(plain[i].objectIndex);
                }
                EXPECT_EQ(keyedOrder, plainOrder) << (opaque ? "opaque" : "transparent");
            }
        }
}

TEST_F(RenderLoopTest, TheKeyedForwardSortKeepsEveryDifferingBitAsTheDifferingBitsGrowAndShrink)
{
    // Queue after queue whose keys differ in a chosen number of bits: the
    // low bits of the distances, with random static batches (32 bits) or
    // none, in object order or shuffled (the object indices then count too),
    // so that the differing bits and the item's place fill one word, just
    // fit or just miss it, in more bits than the queue before, in fewer, or
    // in the same. The keyed order is the field-by-field one each time.
    Shader* shader = PassShader("S", {"ForwardBase"});
    Material* material = NewMaterial(shader);
    std::mt19937 random(4242);
    const int distanceBits[] = {2, 9, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25, 29, 23, 22, 21, 20, 12, 12, 3, 0, 0, 21};
    for (bool batched : {true, false})
        for (bool shuffled : {false, true})
            for (bool opaque : {true, false})
                for (size_t count : {size_t(300), size_t(1024), size_t(1025)})
                    for (int bits : distanceBits)
                    {
                        SCOPED_TRACE(std::to_string(bits) + " distance bits, " + std::to_string(count) + " items" +
                                     (batched ? ", batched" : "") + (shuffled ? ", shuffled" : "") +
                                     (opaque ? ", opaque" : ", transparent"));
                        std::vector<RenderQueueEntry> queue(count);
                        std::vector<RenderPassItem> items;
                        for (size_t k = 0; k < count; ++k)
                        {
                            RenderQueueEntry& entry = queue[k];
                            entry.material = material;
                            entry.shader = shader;
                            entry.queue = 2000;
                            entry.lightmapIndex = 255;
                            entry.staticBatchIndex = batched ? int32_t(random() | 0x80000001u) : 0;
                            const uint32_t low = bits == 0 ? 0u : uint32_t(random()) & ((1u << bits) - 1u);
                            const uint32_t pattern = 0x20000000u | low;  // positive and finite below 2^30
                            std::memcpy(&entry.distance, &pattern, sizeof pattern);
                            items.push_back({int32_t(k), kForwardFirstPassBit});
                        }
                        if (shuffled)
                            std::shuffle(items.begin(), items.end(), random);
                        std::vector<RenderPassItem> keyed = items;
                        SortForwardPassItems(keyed, queue, opaque);
                        std::vector<RenderPassItem> plain = items;
                        SortForwardPassItemsByComparison(plain, queue, opaque);
                        for (size_t i = 0; i < count; ++i)
                            ASSERT_EQ(keyed[i].objectIndex, plain[i].objectIndex) << "at " << i;
                    }
}

TEST_F(RenderLoopTest, QueuesSortedOneAfterAnotherKeepTheFieldByFieldOrder)
{
    // Queue after queue as frames make them: the keys of the next queue
    // differ in the same bytes, in fewer (all distances equal), in more (a
    // second shader, a static batch), or in the same again.
    std::vector<Shader*> shaders = {PassShader("S", {"ForwardBase"}), PassShader("T", {"ForwardBase"})};
    std::vector<Material*> materials;
    for (int m = 0; m < 4; ++m)
        materials.push_back(NewMaterial(shaders[0]));
    std::mt19937 random(97);
    std::uniform_real_distribution<float> spread(-900.0f, -1.0f);
    constexpr size_t kCount = 300;
    std::vector<RenderQueueEntry> queue(kCount);
    std::vector<RenderPassItem> items;
    for (size_t k = 0; k < kCount; ++k)
    {
        queue[k].material = materials[k % 4];
        queue[k].shader = shaders[0];
        queue[k].queue = 2000;
        items.push_back({int32_t(k), kForwardFirstPassBit});
    }
    const char* const frames[] = {"first", "new distances", "the same again", "equal distances", "new distances",
                                  "a second shader", "a static batch", "back to one shader", "the same again"};
    for (bool opaque : {true, false})
        for (const char* frame : frames)
        {
            SCOPED_TRACE(std::string(frame) + (opaque ? ", opaque" : ", transparent"));
            const std::string change = frame;
            for (size_t k = 0; k < kCount; ++k)
            {
                RenderQueueEntry& entry = queue[k];
                if (change == "equal distances")
                    entry.distance = -5.0f;
                else if (change != "the same again")
                    entry.distance = spread(random);
                entry.shader = change == "a second shader" || change == "a static batch" ? shaders[k % 2] : shaders[0];
                entry.staticBatchIndex = change == "a static batch" ? int32_t(k % 3) : 0;
            }
            std::vector<RenderPassItem> keyed = items;
            SortForwardPassItems(keyed, queue, opaque);
            std::vector<RenderPassItem> plain = items;
            SortForwardPassItemsByComparison(plain, queue, opaque);
            for (size_t i = 0; i < kCount; ++i)
                ASSERT_EQ(keyed[i].objectIndex, plain[i].objectIndex) << "at " << i;
        }
}

TEST_F(RenderLoopTest, ThePrePassAndReplacementOrders)
{
    Shader* shader = PassShader("S", {"ForwardBase"});
    Material* low = NewMaterial(shader);
    Material* high = NewMaterial(shader);
    if (high->GetInstanceId() < low->GetInstanceId())
        std::swap(low, high);
    std::vector<RenderQueueEntry> entries(4);
    for (RenderQueueEntry& entry : entries)
    {
        entry.material = low;
        entry.queue = 2000;
    }
    entries[0].distance = -20;  // farther: after the nearer of its material
    entries[1].material = high;  // the higher material id: last, though nearest
    entries[1].distance = -1;
    entries[2].staticBatchIndex = 4;  // static batch descending: first, though farthest
    entries[2].distance = -50;
    entries[3].distance = -2;
    SortPrePassEntries(entries);
    EXPECT_EQ(entries[0].staticBatchIndex, 4);
    EXPECT_FLOAT_EQ(entries[1].distance, -2.0f);
    EXPECT_FLOAT_EQ(entries[2].distance, -20.0f);
    EXPECT_EQ(entries[3].material, high);

    ReplacementItem a;
    a.subShaderIndex = 1;
    a.distance = 5;
    ReplacementItem b;
    b.subShaderIndex = 0;
    b.distance = -5;
    EXPECT_TRUE(ReplacementItemLess(b, a));  // sub-shader before distance
    b.sortingOrder = 1;
    EXPECT_TRUE(ReplacementItemLess(a, b));  // order before sub-shader
    b = a;
    b.distance = 1;
    EXPECT_TRUE(ReplacementItemLess(a, b));  // nearer (larger) first
}

// --- Replacement ---

TEST_F(RenderLoopTest, ReplacementByRenderTypeSkipsUntaggedAndUnmatchedMaterials)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    GetRenderManager().SetCurrentCamera(camera);
    Shader* tagged = PassShader("Tagged", {""}, "\"RenderType\" = \"Opaque\"");
    Shader* untagged = PassShader("Untagged", {""});
    Shader* unmatched = PassShader("Unmatched", {""}, "\"RenderType\" = \"Strange\"");
    // The replacement's "Opaque" sub-shader is its second; it has two passes.
    Shader* replacement = NewShader(
        "Shader \"R\" { SubShader { Tags { \"RenderType\" = \"Transparent\" } Pass { SetTexture [_MainTex] { combine "
        "texture } } } SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { SetTexture [_MainTex] { combine "
        "texture } } Pass { SetTexture [_MainTex] { combine texture } } } }");
    CullResults results;
    results.visibleNodes.reserve(3);
    Add(results, Journaled("tagged", {NewMaterial(tagged)}, Vector3f(0, 0, 5)));
    Add(results, Journaled("untagged", {NewMaterial(untagged)}));
    Add(results, Journaled("unmatched", {NewMaterial(unmatched)}));
    m_Device->ClearLog();
    RenderSceneWithReplacement(results.visibleNodes.data(), results.visibleNodes.size(), *replacement, "RenderType");
    EXPECT_EQ(m_Journal, (Lines{"tagged", "tagged"}));  // both passes of sub-shader 1
    EXPECT_EQ(m_Device->CountCalls("SetInverseScale"), 1);

    // The per-material step: the sub-shader by tag, or 0 without a tag.
    std::vector<ReplacementItem> list;
    const int tag = GetShaderTagID("RenderType");
    for (VisibleNode& node : results.visibleNodes)
        AddReplacementItem(list, node.renderer->GetMaterial(0).Dereference(), *replacement, false, tag, node, 0, 0,
                           0.0f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subShaderIndex, 1);
    list.clear();
    for (VisibleNode& node : results.visibleNodes)
        AddReplacementItem(list, node.renderer->GetMaterial(0).Dereference(), *replacement, true, tag, node, 0, 0,
                           0.0f);
    ASSERT_EQ(list.size(), 3u);
    for (const ReplacementItem& item : list)
        EXPECT_EQ(item.subShaderIndex, 0);

    m_Journal.clear();
    RenderSceneWithReplacement(results.visibleNodes.data(), results.visibleNodes.size(), *replacement, "");
    EXPECT_EQ(m_Journal.size(), 3u);

    // Culling with a replacement shader and tag fills the queues the same way.
    results.replacementShader = replacement;
    results.replacementTag = tag;
    results.hasReplacementTag = 1;
    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    ASSERT_EQ(loop.GetOpaqueQueue().size(), 1u);
    EXPECT_EQ(loop.GetOpaqueQueue()[0].subShaderIndex, 1);
    EXPECT_EQ(loop.GetOpaqueQueue()[0].shader, replacement);
    results.hasReplacementTag = 0;
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    EXPECT_EQ(loop.GetOpaqueQueue().size(), 3u);
}

// --- Renderables ---

namespace
{
class JournalRenderable final : public Renderable
{
public:
    explicit JournalRenderable(std::vector<std::string>& journal) : m_Journal(journal) {}
    void RenderRenderable(Camera&) override { m_Journal.push_back("renderable"); }

private:
    std::vector<std::string>& m_Journal;
};
}  // namespace

TEST_F(RenderLoopTest, ARenderableRunsOnceAtItsQueuePosition)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    Shader* shader = PassShader("S", {"ForwardBase"});
    JournalRenderable renderable(m_Journal);
    GetRenderManager().AddRenderable(renderable, 3000);
    for (const std::vector<int>& queues : {std::vector<int>{2000, 2999, 3000, 3100}, std::vector<int>{2000},
                                            std::vector<int>{3100}})
    {
        m_Journal.clear();
        CullResults results;
        results.visibleNodes.reserve(queues.size());
        Lines expected;
        for (int queue : queues)
        {
            const std::string name = std::to_string(queue);
            Add(results, Journaled(name, {NewMaterial(shader, queue)}));
            if (queue >= 3000 && std::find(expected.begin(), expected.end(), "renderable") == expected.end())
                expected.push_back("renderable");
            expected.push_back(name);
        }
        if (std::find(expected.begin(), expected.end(), "renderable") == expected.end())
            expected.push_back("renderable");  // after the transparent queue's list
        camera->GetRenderLoop()->Run(kRenderPathForward, results);
        EXPECT_EQ(m_Journal, expected);
        // The forward loop allows stencil use while it draws, and only then.
        EXPECT_TRUE(m_Renderers.back()->stencilAllowedAtDraw);
        EXPECT_FALSE(Pennaform::IsStencilAllowed());
    }
    GetRenderManager().RemoveRenderable(renderable);
}

// --- Forward passes ---

TEST(ForwardPassFilter, UsablePassesByLightModeAndFallback)
{
    using namespace Pennaform;
    struct Row
    {
        int lightMode;
        bool lightmapped;
        bool rgbm;
        bool fallback;
        bool additive;
        bool usable;
    };
    const Row rows[] = {
        {kLightModeAlways, false, false, false, false, true},
        {kLightModeForwardBase, true, false, false, false, true},
        {kLightModeForwardAdd, false, false, false, false, false},
        {kLightModeForwardAdd, false, false, false, true, true},
        {kLightModeVertex, false, false, false, false, false},
        {kLightModePrepassBase, false, false, false, false, false},
        {kLightModeShadowCaster, false, false, false, false, false},
        {kLightModeAlways, true, false, true, false, true},
        {kLightModeVertex, false, false, true, false, true},
        {kLightModeVertex, true, false, true, false, false},
        {kLightModeVertexLM, true, false, true, false, true},
        {kLightModeVertexLM, false, false, true, false, false},
        {kLightModeVertexLM, true, true, true, false, false},
        {kLightModeVertexLMRGBM, true, true, true, false, true},
        {kLightModeVertexLMRGBM, true, false, true, false, false},
        {kLightModeForwardBase, false, false, true, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsForwardPassUsable(0, 0, row.lightMode, row.lightmapped, row.rgbm, row.fallback, row.additive),
                  row.usable)
            << GetLightModeName(row.lightMode) << " lightmapped " << row.lightmapped << " rgbm " << row.rgbm
            << " fallback " << row.fallback << " additive " << row.additive;
    // A pass that needs soft vegetation is usable only where the quality
    // level gives it.
    EXPECT_FALSE(IsForwardPassUsable(0, 1, kLightModeForwardBase, false, false, false, false));
    EXPECT_TRUE(IsForwardPassUsable(1, 1, kLightModeForwardBase, false, false, false, false));
    EXPECT_FALSE(IsForwardPassUsable(1, 2, kLightModeForwardBase, false, false, false, false));
    EXPECT_TRUE(IsVertexPassUsable(0, 0, kLightModeVertex, false, false));
    EXPECT_FALSE(IsVertexPassUsable(0, 0, kLightModeForwardBase, false, false));
}

TEST_F(RenderLoopTest, AVertexOnlyShaderDrawsItsVertexPassAndAnObjectWithoutEitherIsSkipped)
{
    Shader* vertexOnly = NewShader(
        "Shader \"V\" { SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } SetTexture [_MainTex] { combine texture "
        "} } Pass { Tags { \"LightMode\" = \"VertexLM\" } SetTexture [_MainTex] { combine texture } } } }");
    Shader* forward = PassShader("F", {"ForwardBase", "ForwardAdd", "Always"});
    Shader* prepassOnly = PassShader("P", {"PrepassBase", "PrepassFinal"});
    CullResults results;
    results.visibleNodes.reserve(4);
    Add(results, Journaled("plain", {NewMaterial(vertexOnly)}));
    JournalRenderer& lightmapped = Journaled("lightmapped", {NewMaterial(vertexOnly)});
    lightmapped.SetLightmapIndex(3);
    Add(results, lightmapped);
    Add(results, Journaled("forward", {NewMaterial(forward)}));
    Add(results, Journaled("prepass", {NewMaterial(prepassOnly)}));
    std::vector<RenderQueueEntry> queue(4);
    for (size_t i = 0; i < 4; ++i)
    {
        queue[i].node = &results.visibleNodes[i];
        queue[i].material = results.visibleNodes[i].renderer->GetMaterial(0).Dereference();
        queue[i].shader = queue[i].material->GetShader();
    }
    ForwardPreparation prepared;
    PrepareForwardQueue(queue, prepared);
    std::vector<std::pair<int, uint32_t>> items;
    for (const RenderPassItem& item : prepared.items)
        items.emplace_back(item.objectIndex, item.flags);
    using namespace Pennaform;
    const uint32_t first = kForwardFirstPassBit;
    const uint32_t more = kForwardMultiPassBit;
    EXPECT_EQ(items, (std::vector<std::pair<int, uint32_t>>{
                         {0, 0 | kLightModeVertex << 8 | first},
                         {1, 1 | kLightModeVertexLM << 8 | first},
                         {2, 0 | kLightModeForwardBase << 8 | first | more},
                         {2, 2 | kLightModeAlways << 8 | more},
                     }));
    EXPECT_EQ(prepared.objects[3].subShaderIndex, -1);

    // The vertex-lit loop's own lightmap test: index 3 is past an empty list.
    PrepareVertexLitQueue(queue, prepared);
    items.clear();
    for (const RenderPassItem& item : prepared.items)
        items.emplace_back(item.objectIndex, item.flags);
    // A shader with only a forward sub-shader has nothing to draw there.
    EXPECT_EQ(items, (std::vector<std::pair<int, uint32_t>>{{0, 0 | kVertexLitFirstPassBit},
                                                            {1, 0 | kVertexLitFirstPassBit}}));

    // Drawn: the vertex-lit object, the lightmapped one, both forward passes;
    // the pre-pass-only object is not drawn.
    Camera* camera = MakeCamera("drawing", 0.0f, Vector3f(0, 0, -10));
    camera->GetRenderLoop()->Run(kRenderPathForward, results);
    std::vector<std::string> drawn = m_Journal;
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (Lines{"forward", "forward", "lightmapped", "plain"}));
}

TEST_F(RenderLoopTest, ThePassesFollowTheRenderersLightmapIndexWhateverHappensToTheQueueAfterItsBuild)
{
    // The queue build keeps a copy of each renderer's lightmap index; the
    // forward preparation picks VERTEX or VERTEXLM passes as the renderer's
    // own index says, as when it reads every renderer (entries without a
    // stamp): after the build, after renderers change their index, with
    // entries whose index or node was changed, and with entries copied.
    Shader* vertexOnly = NewShader(
        "Shader \"V\" { SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } SetTexture [_MainTex] { combine texture "
        "} } Pass { Tags { \"LightMode\" = \"VertexLM\" } SetTexture [_MainTex] { combine texture } } } }");
    Material* material = NewMaterial(vertexOnly);
    constexpr int kRenderers = 12;
    CullResults results;
    results.visibleNodes.reserve(kRenderers);
    std::vector<JournalRenderer*> renderers;
    for (int r = 0; r < kRenderers; ++r)
    {
        JournalRenderer& renderer = Journaled("r" + std::to_string(r), {material}, Vector3f(float(r), 0, 0));
        renderer.SetLightmapIndex(r % 3 == 0 ? 3 : r % 3 == 1 ? -1 : 254);
        renderers.push_back(&renderer);
        Add(results, renderer);
    }
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    // Pass index per entry, and that of the same entries read from the
    // renderers.
    const auto passes = [](const std::vector<RenderQueueEntry>& queue) {
        ForwardPreparation prepared;
        PrepareForwardQueue(queue, prepared);
        std::vector<std::pair<int, uint32_t>> out;
        for (const RenderPassItem& item : prepared.items)
            out.emplace_back(item.objectIndex, item.flags & 0xFFu);
        return out;
    };
    const auto plain = [&](std::vector<RenderQueueEntry> queue) {
        for (RenderQueueEntry& entry : queue)
            entry.lightmapStamp = 0;
        return passes(queue);
    };
    const auto lightmappedCount = [](const std::vector<std::pair<int, uint32_t>>& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& item) { return item.second == 1u; });
    };

    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    std::vector<RenderQueueEntry> queue = loop.GetOpaqueQueue();
    ASSERT_EQ(queue.size(), size_t(kRenderers));
    EXPECT_EQ(passes(queue), plain(queue));
    EXPECT_EQ(lightmappedCount(passes(queue)), kRenderers / 3);

    // Renderers change after the build: some lightmapped now, some no more.
    renderers[0]->SetLightmapIndex(-1);
    renderers[1]->SetLightmapIndex(0);
    renderers[5]->SetLightmapIndex(253);
    EXPECT_EQ(passes(queue), plain(queue));
    EXPECT_EQ(lightmappedCount(passes(queue)), kRenderers / 3 + 1);

    // A fresh build, then entries changed by hand: an index that is not the
    // renderer's, an index past a byte, a node of another renderer.
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    queue = loop.GetOpaqueQueue();
    queue[2].lightmapIndex = 7;     // renderer 2 is not lightmapped (254)
    queue[3].lightmapIndex = 255;   // renderer 3 is (3)
    queue[4].lightmapIndex = 0x103; // renderer 4 is not
    std::swap(queue[6].node, queue[7].node);
    EXPECT_EQ(passes(queue), plain(queue));

    // Copies of the entries in another list, in another order.
    std::vector<RenderQueueEntry> copied(loop.GetOpaqueQueue().rbegin(), loop.GetOpaqueQueue().rend());
    EXPECT_EQ(passes(copied), plain(copied));
}

TEST_F(RenderLoopTest, EqualStatesShareOneBatchAndMultiPassObjectsFlushUnlessStaticallyBatched)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    Mesh* mesh = MakeMesh();
    Material* single = NewMaterial(PassShader("One", {"ForwardBase"}));
    Material* twoPass = NewMaterial(PassShader("Two", {"ForwardBase", "Always"}));
    RenderLoop& loop = *camera->GetRenderLoop();
    struct Row
    {
        Material* material;
        bool staticBatch;
        bool prepassRemainder;
        int runs;         // batches of more than one draw
        int lonelyDraws;  // draws of a flushed batch of one
    };
    const Row rows[] = {
        {single, false, false, 1, 0},   // one run of three
        {single, false, true, 0, 3},    // the pre-pass remainder flushes each
        {twoPass, false, false, 0, 6},  // two passes: each draw alone
        {twoPass, true, false, 2, 0},   // statically batched: one run per pass
    };
    for (const Row& row : rows)
    {
        CullResults results;
        results.visibleNodes.reserve(3);
        for (int i = 0; i < 3; ++i)
        {
            MeshRenderer* renderer = MakeMeshRenderer(mesh, row.material, Vector3f(float(i), 0, 0));
            if (row.staticBatch)
                renderer->SetSubsetIndex(0, 0);
            renderer->GetWorldAABB();
            Add(results, *renderer);
        }
        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        m_Device->ClearLog();
        RenderForward(loop, loop.GetOpaqueQueue(), true, row.prepassRemainder, false, false);
        EXPECT_EQ(m_Device->CountCalls("BeginDynamicBatching") + m_Device->CountCalls("BeginStaticBatching"), row.runs)
            << &row - rows;
        EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), row.lonelyDraws) << &row - rows;
    }
}
