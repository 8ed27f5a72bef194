/*
 * Tests the open-addressing map from instance ids to objects: hashing, probing, growth, shrinking,
 * reserved keys and erasure. Literal bucket counts pin down when the table is rebuilt, and
 * Validate checks its internal consistency after larger changes. Erasing leaves deleted buckets
 * behind that lookups must pass and that later insertions reuse or a rebuild clears. A long random
 * run finally compares the map with std::unordered_map step by step.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "Runtime/Core/Object/InstanceIdMap.h"

namespace
{
// Distinct fake object addresses: the map never dereferences them.
Object* Fake(int32_t id)
{
    // The cast to uint32_t gives negative ids distinct addresses, given a 64-bit uintptr_t, and
    // adding 16 keeps id 0 from becoming null. Id 2, for example, gives 48.
    return reinterpret_cast<Object*>(uintptr_t(uint32_t(id)) * 16 + 16);
}

int32_t RunTimeId(int index)
{
    // Gives -12, -14, -16 and so on: even, negative ids that never repeat for the indices used
    // here.
    return -12 - 2 * index;
}
}  // namespace

TEST(InstanceIdMap, JenkinsHashMatchesReferenceValues)
{
    // Computed by an independent Python implementation of the same mix.
    struct Case
    {
        int32_t id;
        uint32_t hash;
    };
    const Case kCases[] = {
        {0, 0x6b4ed927u},     {2, 0xe267b84cu},      {-12, 0x8a5e3b9bu},         {-14, 0xfee39558u},
        {10000, 0xf4d2674du}, {-10002, 0xcbd28c1fu}, {0x7ffffffe, 0x034e4791u},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(JenkinsHash32(uint32_t(c.id)), c.hash);
    }
}

TEST(InstanceIdMap, HomeBucketIsTheHashMaskedByTheCount)
{
    InstanceIdMap map(64);
    for (int32_t id : {-12, -14, 2, 10000})
    {
        ASSERT_TRUE(map.Insert(id, Fake(id)));
        // With 64 buckets the mask is 63. The hash of -12 ends in 0x9b, which gives bucket 27; the
        // other ids land in 24, 12 and 13, so no collision moves an entry away from its home.
        EXPECT_EQ(map.BucketIndexOf(id), ptrdiff_t(JenkinsHash32(uint32_t(id)) & 63));
    }
}

TEST(InstanceIdMap, SizeHintIsRoundedToAPowerOfTwoOfAtLeast32)
{
    EXPECT_EQ(InstanceIdMap(0).BucketCount(), 32u);
    // 33 is just above a power of two and must round up; 0 falls back to the minimum, and 0x20000
    // is already a power of two and stays.
    EXPECT_EQ(InstanceIdMap(33).BucketCount(), 64u);
    EXPECT_EQ(InstanceIdMap(0x20000).BucketCount(), 0x20000u);
}

TEST(InstanceIdMap, GrowsAtThe65537thEntryAndKeepsEveryObjectFindable)
{
    InstanceIdMap map(0x20000);
    // 65536 entries are exactly half of 131072 buckets, which the table still accepts; the next
    // insertion doubles it.
    for (int i = 0; i < 65536; ++i)
        ASSERT_TRUE(map.Insert(RunTimeId(i), Fake(RunTimeId(i))));
    EXPECT_EQ(map.BucketCount(), 131072u);
    ASSERT_TRUE(map.Insert(RunTimeId(65536), Fake(RunTimeId(65536))));
    EXPECT_EQ(map.BucketCount(), 262144u);
    EXPECT_EQ(map.Size(), 65537u);
    for (int i = 0; i <= 65536; ++i)
        ASSERT_EQ(map.Find(RunTimeId(i)), Fake(RunTimeId(i))) << i;
    EXPECT_TRUE(map.Validate());
}

TEST(InstanceIdMap, ShrinksOnTheFirstInsertionAfterErasing)
{
    InstanceIdMap map(32);
    for (int i = 0; i < 1000; ++i)
        map.Insert(RunTimeId(i), Fake(RunTimeId(i)));
    // 1024 buckets would allow only 512 entries, so 1000 entries need 2048.
    EXPECT_EQ(map.BucketCount(), 2048u);  // smallest power of two whose half exceeds 1000
    for (int i = 0; i < 990; ++i)
        map.Erase(RunTimeId(i));
    EXPECT_EQ(map.BucketCount(), 2048u);  // erasing alone never rebuilds
    EXPECT_EQ(map.DeletedCount(), 990u);
    // The insertion finds 10 live entries and halves repeatedly. At 64 buckets 10 is still under a
    // fifth (12.8), so the table reaches its floor of 32 and the new entry makes 11. The rebuild
    // also drops all 990 deleted buckets.
    ASSERT_TRUE(map.Insert(2, Fake(2)));
    // 10 live entries: halved while above 32 and under a fifth full.
    EXPECT_EQ(map.BucketCount(), 32u);
    EXPECT_EQ(map.DeletedCount(), 0u);
    EXPECT_EQ(map.Size(), 11u);
    for (int i = 990; i < 1000; ++i)
        EXPECT_EQ(map.Find(RunTimeId(i)), Fake(RunTimeId(i)));
    EXPECT_TRUE(map.Validate());
}

TEST(InstanceIdMap, ReserveMakesRoomOnceAndSettlesThePendingShrink)
{
    // From a small table: one rebuild to the size the entries need, then
    // none while they go in.
    {
        InstanceIdMap map(32);
        map.Insert(RunTimeId(0), Fake(RunTimeId(0)));
        map.Reserve(1000);
        // The existing entry counts too: 1 + 1000 is below 1024, half of 2048.
        EXPECT_EQ(map.BucketCount(), 2048u);  // holds 1001 under half full
        for (int i = 1; i <= 1000; ++i)
        {
            ASSERT_TRUE(map.Insert(RunTimeId(i), Fake(RunTimeId(i))));
            ASSERT_EQ(map.BucketCount(), 2048u) << i;
        }
        EXPECT_TRUE(map.Validate());
    }
    // A table left large and full of tombstones by a level just destroyed:
    // the tombstones go, the size stays, and the next insert does not halve it.
    {
        InstanceIdMap map(32);
        for (int i = 0; i < 1000; ++i)
            map.Insert(RunTimeId(i), Fake(RunTimeId(i)));
        for (int i = 0; i < 990; ++i)
            map.Erase(RunTimeId(i));
        // The 10 survivors plus 1000 make 1010, still under 1024, so 2048 buckets are enough and
        // the rebuild only clears the deleted ones.
        map.Reserve(1000);
        EXPECT_EQ(map.BucketCount(), 2048u);
        EXPECT_EQ(map.DeletedCount(), 0u);
        // Positive ids can't clash with the ten negative survivors, so each insertion must succeed
        // and the total is 1010.
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(map.Insert(2 + 2 * i, Fake(2 + 2 * i)));
        EXPECT_EQ(map.BucketCount(), 2048u);
        EXPECT_EQ(map.Size(), 1010u);
        for (int i = 990; i < 1000; ++i)
            EXPECT_EQ(map.Find(RunTimeId(i)), Fake(RunTimeId(i)));
        EXPECT_TRUE(map.Validate());
    }
    // Room already there: nothing moves.
    {
        InstanceIdMap map(0x1000);
        map.Insert(5, Fake(5));
        map.Reserve(10);
        EXPECT_EQ(map.BucketCount(), 0x1000u);
        EXPECT_EQ(map.Find(5), Fake(5));
    }
}

TEST(InstanceIdMap, AnInsertionTakesTheFirstDeletedBucketOnItsPath)
{
    InstanceIdMap map(32);
    // Three ids with the same home bucket probe home, home + 1, home + 3.
    std::vector<int32_t> sameHome;
    const uint32_t home = JenkinsHash32(uint32_t(-12)) & 31;
    // Searches downwards from -12, which is always the first hit, until three ids share its home
    // bucket. In a table of 32 that home is 27, so the probes go to 27, 28 and 30.
    for (int32_t id = -12; sameHome.size() < 3; id -= 2)
        if ((JenkinsHash32(uint32_t(id)) & 31) == home)
            sameHome.push_back(id);
    map.Insert(sameHome[0], Fake(sameHome[0]));
    map.Insert(sameHome[1], Fake(sameHome[1]));
    // Read before the erase, because afterwards the id no longer has a bucket to ask for.
    const ptrdiff_t freed = map.BucketIndexOf(sameHome[0]);
    EXPECT_EQ(map.BucketIndexOf(sameHome[1]), ptrdiff_t((home + 1) & 31));

    ASSERT_TRUE(map.Erase(sameHome[0]));
    EXPECT_EQ(map.Find(sameHome[1]), Fake(sameHome[1]));  // still found past the deleted bucket
    ASSERT_TRUE(map.Insert(sameHome[2], Fake(sameHome[2])));
    // The third id passes over its own probe sequence and settles in the deleted bucket at home,
    // not in a free one further on. Reusing it brings the deleted count back to 0.
    EXPECT_EQ(map.BucketIndexOf(sameHome[2]), freed);
    EXPECT_EQ(map.DeletedCount(), 0u);
    EXPECT_TRUE(map.Validate());
}

TEST(InstanceIdMap, DuplicateAndReservedKeysAreRefused)
{
    InstanceIdMap map;
    ASSERT_TRUE(map.Insert(-12, Fake(-12)));
    // The duplicate carries a different object, so the lookup that follows shows that the first
    // pointer was kept.
    EXPECT_FALSE(map.Insert(-12, Fake(-14)));
    EXPECT_EQ(map.Find(-12), Fake(-12));
    EXPECT_FALSE(map.Insert(InstanceIdMap::kEmptyKey, Fake(1)));
    EXPECT_FALSE(map.Insert(InstanceIdMap::kDeletedKey, Fake(1)));
    EXPECT_EQ(map.Find(InstanceIdMap::kEmptyKey), nullptr);
    // The erased bucket now carries the deleted marker, so a lookup of that very key must not take
    // it for an entry.
    map.Erase(-12);
    EXPECT_EQ(map.Find(InstanceIdMap::kDeletedKey), nullptr);
    EXPECT_EQ(map.Size(), 0u);
}

TEST(InstanceIdMap, EraseWithAnObjectOnlyErasesThatObject)
{
    InstanceIdMap map;
    map.Insert(-12, Fake(-12));
    // The second argument must equal the stored pointer; a mismatch leaves the entry alone and
    // reports false.
    EXPECT_FALSE(map.Erase(-12, Fake(-14)));
    EXPECT_EQ(map.Find(-12), Fake(-12));
    EXPECT_TRUE(map.Erase(-12, Fake(-12)));
    EXPECT_FALSE(map.Erase(-12));
}

TEST(InstanceIdMap, RandomOperationsAgreeWithStdUnorderedMap)
{
    // A fixed seed makes the sequence of operations the same on each run.
    std::mt19937 random(1234);
    InstanceIdMap map(32);
    std::unordered_map<int32_t, Object*> oracle;
    for (int step = 0; step < 200000; ++step)
    {
        // Gives even ids from -4000 to 3998. The deleted key falls in that range and is refused by
        // the map, so it is swapped for 4000, which the formula can't produce.
        int32_t id = int32_t(random() % 4000) * 2 - 4000;  // even, both signs
        if (id == InstanceIdMap::kDeletedKey)
            id = 4000;
        // Two of three operations insert. With about 4000 ids and 200000 steps, duplicate
        // insertions and erasures of absent ids come up often, and both containers must report
        // them alike.
        switch (random() % 3)
        {
        case 0:
        case 1:
            ASSERT_EQ(map.Insert(id, Fake(id)), oracle.emplace(id, Fake(id)).second);
            break;
        default:
            ASSERT_EQ(map.Erase(id), oracle.erase(id) == 1);
        }
        ASSERT_EQ(map.Find(id), oracle.count(id) ? oracle[id] : nullptr);
        if (step % 10000 == 0)
        {
            ASSERT_TRUE(map.Validate());
        }
    }
    ASSERT_EQ(map.Size(), oracle.size());
    size_t visited = 0;
    // The lookup with at throws for an id the oracle doesn't hold, and the count afterwards shows
    // that no entry was left out.
    map.ForEach([&](int32_t id, Object* object) {
        ++visited;
        EXPECT_EQ(oracle.at(id), object);
    });
    EXPECT_EQ(visited, oracle.size());
    EXPECT_TRUE(map.Validate());
}
