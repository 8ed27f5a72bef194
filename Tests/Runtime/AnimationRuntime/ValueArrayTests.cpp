// Value constants, arrays and masks, and the four blends: the edge cases of
// their description and numpy float32 models (VocabularyTables.h, written by
// make_vocabulary_tables.py) of the lanes and the blends.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "Runtime/AnimationRuntime/ValueArray.h"
#include "Tests/Runtime/AnimationRuntime/CountingAllocator.h"
#include "Tests/Runtime/AnimationRuntime/VocabularyTables.h"

using namespace kelvora;
using kelvora::math::float4;
using record_test::CountingAllocator;

namespace
{
// The reference-to-array parameter accepts only arrays of exactly four floats, so a table row of
// another width fails to compile.
float4 F4(const float (&v)[4]) { return float4(v[0], v[1], v[2], v[3]); }

// The tolerance is absolute and applies to each component. Quaternions are compared this way too,
// so q and -q count as different although they are the same rotation; the sign of a result matters
// to these tests.
void ExpectNear4(const float4& a, const float4& b, float tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
    EXPECT_NEAR(a.w, b.w, tolerance) << what;
}

/// A constant, its values and a full mask over one list of kinds.
struct Set
{
    // The values and the mask are both laid out from the constant, so it has to come first. The
    // create calls are not checked here, so the fixture needs an allocator that succeeds.
    explicit Set(CountingAllocator& a, std::vector<uint32_t> types) : allocator(a)
    {
        constant = CreateValueArrayConstant(types.data(), uint32_t(types.size()), allocator);
        values = CreateValueArray(*constant, allocator);
        mask = CreateValueArrayMask(*constant, allocator);
        // A new mask has its flags cleared. The fixture opens them so that an operation reaches
        // every slot unless a test closes some.
        ValueArrayMaskSet(*mask, true);
    }
    // Releases in the reverse order of creation, through the allocator that made the blocks, so a
    // test can check its live blocks once the sets are gone.
    ~Set()
    {
        DestroyValueArrayMask(mask, allocator);
        DestroyValueArray(values, allocator);
        DestroyValueArrayConstant(constant, allocator);
    }
    // The accessors take a slot within one storage kind, not an entry of the constant. For the
    // kinds float, position, float, value(1) is entry 2. The index is not range checked.
    float4& position(uint32_t i) { return values->m_PositionValues.Get()[i]; }
    float4& quaternion(uint32_t i) { return values->m_QuaternionValues.Get()[i]; }
    float4& scale(uint32_t i) { return values->m_ScaleValues.Get()[i]; }
    float& value(uint32_t i) { return values->m_FloatValues.Get()[i]; }
    int32_t& integer(uint32_t i) { return values->m_IntValues.Get()[i]; }

    // Held by reference and used in the destructor, so the allocator must outlive the set. The
    // tests declare it first for that reason.
    CountingAllocator& allocator;
    ValueArrayConstant* constant;
    ValueArray* values;
    ValueArrayMask* mask;
};

// Each kind occurs once, so its only slot is 0. There is no bool or trigger here.
const std::vector<uint32_t> kOneOfEach = {kPositionType, kQuaternionType, kScaleType, kFloatType, kInt32Type};
}  // namespace

// --- Lanes ---

TEST(Float4LanesTest, NormalisationAndReciprocalsMatchNumpyAndZeroGivesTheLargestFiniteFloat)
{
    for (const auto& c : vocabulary_tables::kNormalise)
        ExpectNear4(math::normalize(F4(c.in)), F4(c.out), 1e-6f, "normalise");
    for (const auto& c : vocabulary_tables::kRcp)
    {
        const float r = math::rcp(float4(c.in, c.in, c.in, c.in)).x;
        // The quotient makes the tolerance relative, so large and small reciprocals are held to
        // the same precision.
        EXPECT_NEAR(r / c.out, 1.0f, 1e-6f) << c.in;
    }
    // The sign of the zero picks the sign of the result, and the magnitude stops at the largest
    // finite float where a plain division would give infinity.
    const float4 zero = math::rcp(float4(0.0f, -0.0f, 0.0f, -0.0f));
    EXPECT_EQ(zero.x, 3.4028235e38f);
    EXPECT_EQ(zero.y, -3.4028235e38f);
    EXPECT_EQ(zero.z, FLT_MAX);
    EXPECT_EQ(zero.w, -FLT_MAX);
    // A zero quaternion stays zero rather than becoming NaN.
    const float4 degenerate = math::normalize(float4(0, 0, 0, 0));
    EXPECT_FALSE(std::isnan(degenerate.x) || std::isnan(degenerate.w));
}

// --- Constants ---

TEST(ValueArrayConstantTest, IndicesCountPerStorageKindAndBoolsShareTheirCountWithTriggers)
{
    CountingAllocator allocator;
    // Bools and triggers draw from one counter: entries 1, 3, 7 and 12 get 0, 1, 2 and 3. The
    // floats at 0 and 4 get 0 and 1, and so do the positions at 6 and 11. The types 2 and 10 have
    // no storage, so they get index 0 and add to none of the counts below.
    const uint32_t types[] = {kFloatType, kBoolType, kInt32Type, kTriggerType, kFloatType, 2, kPositionType,
                              kBoolType,  kScaleType, 10,       kQuaternionType, kPositionType, kTriggerType};
    const uint32_t expected[] = {0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 1, 3};
    ValueArrayConstant* constant = CreateValueArrayConstant(types, 13, allocator);
    ASSERT_NE(constant, nullptr);
    ASSERT_EQ(constant->m_Count, 13u);
    for (uint32_t i = 0; i < 13; ++i)
    {
        EXPECT_EQ(constant->m_ValueArray.Get()[i].m_Type, types[i]);
        EXPECT_EQ(constant->m_ValueArray.Get()[i].m_Index, expected[i]) << i;
        EXPECT_EQ(constant->m_ValueArray.Get()[i].m_ID, 0u);
    }
    ValueArray* values = CreateValueArray(*constant, allocator);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->m_BoolCount, 4u);
    EXPECT_EQ(values->m_IntCount, 1u);
    EXPECT_EQ(values->m_FloatCount, 2u);
    EXPECT_EQ(values->m_PositionCount, 2u);
    EXPECT_EQ(values->m_QuaternionCount, 1u);
    EXPECT_EQ(values->m_ScaleCount, 1u);
    // Fresh values are neutral: zero for bools, ints, floats and positions, the identity rotation
    // for quaternions and one for scales. A slot that nobody writes therefore leaves a transform
    // unchanged.
    EXPECT_EQ(values->m_BoolValues.Get()[3], 0);
    EXPECT_EQ(values->m_IntValues.Get()[0], 0);
    EXPECT_EQ(values->m_FloatValues.Get()[1], 0.0f);
    EXPECT_EQ(values->m_PositionValues.Get()[1], float4(0, 0, 0, 0));
    EXPECT_EQ(values->m_QuaternionValues.Get()[0], float4(0, 0, 0, 1));
    EXPECT_EQ(values->m_ScaleValues.Get()[0], float4(1, 1, 1, 1));
    ValueArrayMask* mask = CreateValueArrayMask(*constant, allocator);
    ASSERT_NE(mask, nullptr);
    // The constant has four entries of bool storage, yet the mask keeps no flags for them. Masked
    // operations therefore have nothing to select bools with.
    EXPECT_EQ(mask->m_BoolCount, 0u);
    EXPECT_TRUE(mask->m_BoolValues.IsNull());
    EXPECT_EQ(mask->m_FloatCount, 2u);
    EXPECT_EQ(mask->m_FloatValues.Get()[1], 0);

    // Clones and uniform constants.
    ValueArrayConstant* clone = CloneValueArrayConstant(*constant, 5, allocator);
    // The count asks for a prefix, here the first 5 of 13 entries. Indices are carried over: entry
    // 4 is the second float and keeps index 1. The clone has an entry array of its own, so it
    // needs its own destroy.
    ASSERT_EQ(clone->m_Count, 5u);
    EXPECT_EQ(clone->m_ValueArray.Get()[4].m_Index, 1u);
    EXPECT_NE(clone->m_ValueArray.Get(), constant->m_ValueArray.Get());
    ValueArrayConstant* uniform = CreateUniformValueArrayConstant(kScaleType, 3, allocator);
    // With a single kind the index simply counts up with the entry, so the last of three scales
    // has index 2.
    ASSERT_EQ(uniform->m_Count, 3u);
    EXPECT_EQ(uniform->m_ValueArray.Get()[2].m_Type, uint32_t(kScaleType));
    EXPECT_EQ(uniform->m_ValueArray.Get()[2].m_Index, 2u);

    DestroyValueArrayConstant(uniform, allocator);
    DestroyValueArrayConstant(clone, allocator);
    DestroyValueArrayMask(mask, allocator);
    DestroyValueArray(values, allocator);
    DestroyValueArrayConstant(constant, allocator);
    // Nothing may be left allocated, and no block may have been freed twice or without belonging
    // to the allocator.
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.badFrees, 0);
}

TEST(ValueArrayConstantTest, NewEntriesAreUnsetAndZeroOrFailedAllocationsGiveNull)
{
    CountingAllocator allocator;
    ValueConstant* entries = NewValueConstantArray(allocator, 3, 16);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entries) % 16, 0u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(entries[i].m_ID, 0u);
        EXPECT_EQ(entries[i].m_TypeID, 0u);
        // 10 is the type of an entry that has not been filled in. The list in the test above shows
        // that such an entry takes up no storage.
        EXPECT_EQ(entries[i].m_Type, 10u);
        EXPECT_EQ(entries[i].m_Index, 0u);
    }
    // A bare entry array has no header to pass to DestroyValueArrayConstant, so it goes straight
    // back to the allocator.
    allocator.Deallocate(entries);
    // A count of zero also answers null, so null alone does not tell a caller that the allocator
    // failed.
    EXPECT_EQ(NewValueConstantArray(allocator, 0, 4), nullptr);
    ValueArrayConstant* header = NewValueArrayConstant(allocator);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->m_Count, 0u);
    EXPECT_TRUE(header->m_ValueArray.IsNull());
    allocator.Deallocate(header);

    // Allocations are numbered from 0, so the number made so far is the number of the next one.
    // That one and those after it fail.
    allocator.failFrom = allocator.allocations;
    EXPECT_EQ(NewValueArrayConstant(allocator), nullptr);
    EXPECT_EQ(NewValueConstantArray(allocator, 3, 4), nullptr);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(ValueArrayConstantTest, EveryCreateIsUndoneByItsDestroyEvenWhenTheAllocatorRunsOutPartWay)
{
    const uint32_t types[] = {kBoolType, kInt32Type, kFloatType, kPositionType, kQuaternionType, kScaleType};
    // failAt is the first allocation refused. At 0 not even the constant exists; higher values let
    // more of the chain succeed before it breaks.
    for (int failAt = 0; failAt <= 8; ++failAt)
    {
        SCOPED_TRACE(failAt);
        CountingAllocator allocator;
        allocator.failFrom = failAt;
        ValueArrayConstant* constant = CreateValueArrayConstant(types, 6, allocator);
        // Values and mask are laid out from the constant by reference, so they are only attempted
        // when there is one.
        ValueArray* values = constant ? CreateValueArray(*constant, allocator) : nullptr;
        ValueArrayMask* mask = constant ? CreateValueArrayMask(*constant, allocator) : nullptr;
        // The destroys run on whatever the creates returned, null included. Blocks obtained before
        // the failure must be gone as well, or the live list below is not empty.
        DestroyValueArrayMask(mask, allocator);
        DestroyValueArray(values, allocator);
        DestroyValueArrayConstant(constant, allocator);
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(allocator.badFrees, 0);
    }
    // The alignments the storage asks for: bools and masks 1, ints and
    // floats 4, the float4 arrays 16.
    CountingAllocator allocator;
    ValueArrayConstant* constant = CreateValueArrayConstant(types, 6, allocator);
    ValueArray* values = CreateValueArray(*constant, allocator);
    ValueArrayMask* mask = CreateValueArrayMask(*constant, allocator);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(values->m_PositionValues.Get()) % 16, 0u);
    // One bool array plus the five flag arrays of the mask, for ints, floats, positions,
    // quaternions and scales.
    EXPECT_EQ(allocator.aligns[1], 1 + 5);
    EXPECT_EQ(allocator.aligns[16], 3);
    // Only a lower bound: the int and float arrays account for two, and other blocks may ask for
    // an alignment of 4 as well.
    EXPECT_GE(allocator.aligns[4], 2);
    DestroyValueArrayMask(mask, allocator);
    DestroyValueArray(values, allocator);
    DestroyValueArrayConstant(constant, allocator);
    EXPECT_TRUE(allocator.live.empty());
    // Null is ignored.
    DestroyValueArrayMask(nullptr, allocator);
    DestroyValueArray(nullptr, allocator);
    DestroyValueArrayConstant(nullptr, allocator);
}

TEST(ValueArrayConstantTest, FindValueIndexAnswersTheFirstOfEqualIdsAndMinusOneForNullOrMissing)
{
    CountingAllocator allocator;
    Set set(allocator, {kFloatType, kFloatType, kFloatType});
    // New entries have the ID 0, so the test assigns its own. Entries 1 and 2 share the ID 9 to
    // show that the lower one is found.
    set.constant->m_ValueArray.Get()[0].m_ID = 7;
    set.constant->m_ValueArray.Get()[1].m_ID = 9;
    set.constant->m_ValueArray.Get()[2].m_ID = 9;
    // Null and a missing ID both answer -1, the same number that gather and scatter skip in their
    // index tables.
    EXPECT_EQ(FindValueIndex(nullptr, 9), -1);
    EXPECT_EQ(FindValueIndex(set.constant, 9), 1);
    EXPECT_EQ(FindValueIndex(set.constant, 7), 0);
    EXPECT_EQ(FindValueIndex(set.constant, 8), -1);
}

// --- Copies ---

TEST(ValueArrayCopyTest, AnEmptyConstantGivesSixEmptyArraysAndEveryOperationIsANoOp)
{
    CountingAllocator allocator;
    Set a(allocator, {}), b(allocator, {});
    for (ValueArray* v : {a.values, b.values})
    {
        EXPECT_EQ(v->m_BoolCount + v->m_IntCount + v->m_FloatCount + v->m_PositionCount + v->m_QuaternionCount +
                      v->m_ScaleCount,
                  0u);
        EXPECT_TRUE(v->m_BoolValues.IsNull() && v->m_PositionValues.IsNull() && v->m_ScaleValues.IsNull());
    }
    const ValueArray* inputs[] = {a.values, b.values};
    const float weights[] = {0.5f, 0.5f};
    ValueArrayCopy(*a.values, *b.values);
    ValueArrayMaskedCopy(*a.values, *b.values, *a.mask);
    // Null defaults are allowed. They mean that no default share is mixed in, as the blend tests
    // below show with real slots.
    ValueArrayBlend(nullptr, *b.values, *a.mask, inputs, weights, 2);
    ValueArrayLayerBlend(*a.values, *b.values, *a.mask, 0.7f, false, *b.values, *b.mask);
    ValueArraySubtract(*a.values, *b.values, *a.mask);
    ValueArrayAdditive(*a.values, *b.values, 0.5f, *b.values, *a.mask);
    ValueArrayMaskInvert(*a.mask);
    ValueArrayMaskOr(*a.mask, *b.mask);
    // The index table may be null here because there is no destination entry to look up in it.
    ValueArrayGather(*a.constant, *a.values, *b.constant, *b.values, nullptr);
    EXPECT_EQ(allocator.badFrees, 0);
}

TEST(ValueArrayCopyTest, CopiesTakeTheCommonPrefixAndGathersSkipMissingOrMismatchedEntries)
{
    CountingAllocator allocator;
    // Copies pair slots by storage kind, not by entry. These two sets share one float, one
    // position and one bool slot, although their entry lists differ in length and order.
    Set big(allocator, {kFloatType, kFloatType, kFloatType, kPositionType, kPositionType, kBoolType, kBoolType});
    Set small(allocator, {kFloatType, kPositionType, kBoolType});
    big.value(0) = 1, big.value(1) = 2, big.value(2) = 3;
    big.position(0) = float4(1, 1, 1, 0), big.position(1) = float4(2, 2, 2, 0);
    big.values->m_BoolValues.Get()[0] = 0xFF;  // only bit 0 is meaningful
    ValueArrayCopy(*big.values, *small.values);
    EXPECT_EQ(small.value(0), 1.0f);
    EXPECT_EQ(small.position(0), float4(1, 1, 1, 0));
    // The copy stores just bit 0, so 0xFF arrives as 1.
    EXPECT_EQ(small.values->m_BoolValues.Get()[0], 1);
    ValueArrayCopy(*small.values, *big.values);  // the other way: only slot 0
    EXPECT_EQ(big.value(1), 2.0f);

    // Gather: destination entry i from source entry sourceIndexOf[i].
    Set to(allocator, {kFloatType, kPositionType, kFloatType});
    // Entries 0, 1 and 2 of this set are float slot 0, position slot 0 and float slot 1. The odd
    // starting values show which slots the gather leaves alone.
    to.value(0) = -1, to.value(1) = -2, to.position(0) = float4(9, 9, 9, 9);
    // The numbers are entries of the source constant, not slots. Entry 0 takes source entry 2, the
    // third float, which holds 3; entry 1 names a float and keeps its position; entry 2 is -1 and
    // keeps -2.
    const int32_t fromBig[] = {2, 0 /* a float for a position: skipped */, -1};
    ValueArrayGather(*big.constant, *big.values, *to.constant, *to.values, fromBig);
    EXPECT_EQ(to.value(0), 3.0f);
    EXPECT_EQ(to.position(0), float4(9, 9, 9, 9));
    EXPECT_EQ(to.value(1), -2.0f);
    // Scatter: source entry i to destination entry destinationIndexOf[i].
    const int32_t intoBig[] = {1, 4, -1};
    ValueArrayScatter(*to.constant, *to.values, *big.constant, *big.values, intoBig);
    EXPECT_EQ(big.value(1), 3.0f);
    EXPECT_EQ(big.position(1), float4(9, 9, 9, 9));
    EXPECT_EQ(big.value(2), 3.0f);
}

TEST(ValueArrayMaskTest, MaskOperationsAndTheMaskedCopyLeaveBoolsAlone)
{
    CountingAllocator allocator;
    Set a(allocator, {kFloatType, kFloatType, kInt32Type, kBoolType, kTriggerType});
    Set b(allocator, {kFloatType, kFloatType, kInt32Type, kBoolType, kTriggerType});
    // The mask a now opens float slot 1 alone. Its float flags are 0 and 1 and its int flag is 0,
    // which the steps below start from.
    ValueArrayMaskSet(*a.mask, false);
    a.mask->m_FloatValues.Get()[1] = 1;
    ValueArrayMaskCopy(*b.mask, *a.mask);
    EXPECT_EQ(b.mask->m_FloatValues.Get()[0], 0);
    EXPECT_EQ(b.mask->m_FloatValues.Get()[1], 1);
    // Inverting turns the float flags into 1 and 0 and the int flag into 1. b is now the
    // complement of a, so the And leaves nothing set and the Or brings back just float slot 1.
    ValueArrayMaskInvert(*b.mask);
    EXPECT_EQ(b.mask->m_FloatValues.Get()[0], 1);
    EXPECT_EQ(b.mask->m_IntValues.Get()[0], 1);
    ValueArrayMaskAnd(*b.mask, *a.mask);
    EXPECT_EQ(b.mask->m_FloatValues.Get()[0] + b.mask->m_FloatValues.Get()[1] + b.mask->m_IntValues.Get()[0], 0);
    ValueArrayMaskOr(*b.mask, *a.mask);
    EXPECT_EQ(b.mask->m_FloatValues.Get()[1], 1);

    a.value(0) = 5, a.value(1) = 6, a.integer(0) = 7;
    // Slot 0 is the bool and slot 1 the trigger, which share one array. Both are set in the source
    // so that a copy of either would show up in the destination.
    a.values->m_BoolValues.Get()[0] = 1;
    a.values->m_BoolValues.Get()[1] = 1;
    // Only float slot 1 is open, so 6 arrives and the other slots of b keep the zeros they were
    // created with. The bools have no flags and are not copied.
    ValueArrayMaskedCopy(*a.values, *b.values, *a.mask);
    EXPECT_EQ(b.value(0), 0.0f);
    EXPECT_EQ(b.value(1), 6.0f);
    EXPECT_EQ(b.integer(0), 0);
    EXPECT_EQ(b.values->m_BoolValues.Get()[0], 0);
    EXPECT_EQ(b.values->m_BoolValues.Get()[1], 0);
}

// --- Blends ---

TEST(ValueArrayBlendTest, TheDescribedCasesOfPositionsScalesWeightsAndInts)
{
    CountingAllocator allocator;
    Set a(allocator, kOneOfEach), b(allocator, kOneOfEach), defaults(allocator, kOneOfEach), out(allocator, kOneOfEach);
    a.position(0) = float4(1, 2, 3, 0), b.position(0) = float4(5, 5, 5, 0);
    defaults.position(0) = float4(9, 9, 9, 0);
    a.scale(0) = float4(2, 4, 8, 1), b.scale(0) = float4(1, 1, 1, 1), defaults.scale(0) = float4(4, 4, 4, 1);
    a.value(0) = 2, b.value(0) = 4, defaults.value(0) = 10;
    a.integer(0) = 11, b.integer(0) = 22;
    const ValueArray* inputs[] = {a.values, b.values};

    // Weights 0.3 and 0.5 leave 0.2, which goes to the defaults: x is 0.3 * 1 + 0.5 * 5 + 0.2 * 9
    // = 4.6. Without defaults the 0.2 is dropped and the sum is not divided by 0.8, so x is 2.8.
    // Weights of 0.6 and 0.6 leave nothing for the defaults, and x is 0.6 + 3 = 3.6. Ints are not
    // mixed: the input with the largest weight wins, and the first one on a tie.
    struct Case
    {
        const char* name;
        float wa, wb;
        bool withDefaults;
        float4 position;
        float value;
        int32_t integer;
    } cases[] = {
        {"0.3 and 0.5 with defaults", 0.3f, 0.5f, true, float4(4.6f, 4.9f, 5.2f, 0), 0.6f + 2.0f + 2.0f, 22},
        {"0.3 and 0.5 without", 0.3f, 0.5f, false, float4(2.8f, 3.1f, 3.4f, 0), 2.6f, 22},
        {"0.6 and 0.6: not renormalised", 0.6f, 0.6f, true, float4(3.6f, 4.2f, 4.8f, 0), 3.6f, 11},
        {"equal weights take the first input's ints", 0.5f, 0.5f, false, float4(3, 3.5f, 4, 0), 3.0f, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float weights[] = {c.wa, c.wb};
        ValueArrayBlend(c.withDefaults ? defaults.values : nullptr, *out.values, *out.mask, inputs, weights, 2);
        ExpectNear4(out.position(0), c.position, 1e-5f);
        EXPECT_NEAR(out.value(0), c.value, 1e-5f);
        EXPECT_EQ(out.integer(0), c.integer);
    }
    const float weights[] = {0.3f, 0.5f};
    ValueArrayBlend(defaults.values, *out.values, *out.mask, inputs, weights, 2);
    // Scales are multiplied as powers of their weights, not added: x is 2^0.3 * 1^0.5 * 4^0.2 =
    // 2^0.7 = 1.6245, y is 4^0.3 * 4^0.2 = 2 and z is 8^0.3 * 4^0.2 = 2^1.3 = 2.4623.
    ExpectNear4(out.scale(0), float4(1.6245f, 2.0f, 2.4623f, 1.0f), 1e-4f);

    // A cleared flag leaves its slot untouched.
    out.position(0) = float4(-1, -1, -1, -1);
    out.mask->m_PositionValues.Get()[0] = 0;
    ValueArrayBlend(defaults.values, *out.values, *out.mask, inputs, weights, 2);
    EXPECT_EQ(out.position(0), float4(-1, -1, -1, -1));
}

TEST(ValueArrayBlendTest, FourInputsWithATermInTheOtherHemisphereMatchTheNumpyModelInEverySlot)
{
    namespace t = vocabulary_tables;
    // 13 slots: the blend takes quaternions eight, then four at a time across
    // the lanes, then one by one; every slot holds the model's data.
    constexpr uint32_t kSlots = 13;
    // Three runs of 13 entries, one for each kind. 13 is 8 + 4 + 1, so each of the three
    // quaternion paths is taken once.
    const std::vector<uint32_t> kinds = [] {
        std::vector<uint32_t> k(kSlots, kPositionType);
        k.insert(k.end(), kSlots, kQuaternionType);
        k.insert(k.end(), kSlots, kScaleType);
        return k;
    }();
    CountingAllocator allocator;
    Set defaults(allocator, kinds), out(allocator, kinds);
    // Sets are held by pointer because each one frees raw pointers in its destructor. If the
    // vector copied sets while growing, the same blocks would be freed twice.
    std::vector<std::unique_ptr<Set>> sets;
    const ValueArray* inputs[4];
    for (int k = 0; k < 4; ++k)
    {
        sets.push_back(std::make_unique<Set>(allocator, kinds));
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            sets[k]->position(i) = F4(t::kBlendPositions[k]);
            sets[k]->quaternion(i) = F4(t::kBlendQuaternions[k]);
            sets[k]->scale(i) = F4(t::kBlendScales[k]);
        }
        inputs[k] = sets[k]->values;
    }
    for (uint32_t i = 0; i < kSlots; ++i)
    {
        defaults.position(i) = F4(t::kBlendDefaultPosition);
        defaults.quaternion(i) = F4(t::kBlendDefaultQuaternion);
        defaults.scale(i) = F4(t::kBlendDefaultScale);
    }
    // Slots 5 and 9 are masked out and keep what they held.
    const float4 kept(7, 7, 7, 7);
    // Slot 5 lies in the group of eight and slot 9 in the group of four, so both grouped paths
    // must leave one lane alone while they write its neighbours. The scale flags stay open at
    // these slots.
    for (uint32_t i : {5u, 9u})
    {
        out.mask->m_PositionValues.Get()[i] = 0;
        out.mask->m_QuaternionValues.Get()[i] = 0;
        out.position(i) = out.quaternion(i) = kept;
    }
    // Both passes write to the same output, so the masked slots must hold their contents through
    // two blends.
    for (bool withDefaults : {true, false})
    {
        SCOPED_TRACE(withDefaults ? "defaults" : "no defaults");
        ValueArrayBlend(withDefaults ? defaults.values : nullptr, *out.values, *out.mask, inputs, t::kBlendWeights, 4);
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            SCOPED_TRACE(i);
            if (i == 5 || i == 9)
            {
                EXPECT_EQ(out.position(i), kept);
                EXPECT_EQ(out.quaternion(i), kept);
                continue;
            }
            ExpectNear4(out.quaternion(i), F4(withDefaults ? t::kBlendQuaternion : t::kBlendQuaternionNoDefaults),
                        1e-6f, "quaternions");
            // Positions and scales are compared with the model only in the pass with defaults; the
            // other pass checks the quaternions.
            if (withDefaults)
            {
                ExpectNear4(out.position(i), F4(t::kBlendPosition), 1e-5f, "positions");
                ExpectNear4(out.scale(i), F4(t::kBlendScale), 1e-5f, "scales (one mirrored axis)");
            }
        }
    }
}

TEST(ValueArrayLayerBlendTest, IntsSwitchAboveHalfScaleSignsFollowTheLayerAboveHalfAndWrittenSlotsCloseTheirFlag)
{
    namespace t = vocabulary_tables;
    CountingAllocator allocator;
    Set base(allocator, kOneOfEach), layer(allocator, kOneOfEach), out(allocator, kOneOfEach);
    // The ints differ in all three sets and the positions too, so each result shows which set the
    // blend read as its source.
    base.integer(0) = 1, layer.integer(0) = 2, out.integer(0) = 3;
    base.position(0) = float4(10, 0, 0, 0), out.position(0) = float4(20, 0, 0, 0), layer.position(0) = float4(30, 0, 0, 0);
    base.scale(0) = float4(2, -2, 2, 1), layer.scale(0) = float4(-8, 8, 8, 1);

    // Unwritten set: src is base; each written slot clears its flag.
    ValueArrayMaskSet(*out.mask, true);
    // out.mask marks the slots that no layer has written yet, while the full base.mask selects
    // what this layer affects. For an unwritten slot the source is base: x is 10 + 0.5 * (30 - 10)
    // = 20. Starting from the old destination would have given 25.
    ValueArrayLayerBlend(*base.values, *layer.values, *base.mask, 0.5f, false, *out.values, *out.mask);
    EXPECT_EQ(out.integer(0), 1);  // 0.5 keeps the lower layers'
    EXPECT_EQ(out.position(0), float4(20, 0, 0, 0));
    // |2|^0.5 |8|^0.5 = 4, signs from base at 0.5.
    ExpectNear4(out.scale(0), float4(4, -4, 4, 1), 1e-5f);
    // All three flags must be closed, so that the next layer builds on the output and not on base
    // again.
    EXPECT_EQ(out.mask->m_IntValues.Get()[0] + out.mask->m_PositionValues.Get()[0] + out.mask->m_ScaleValues.Get()[0],
              0);

    // Flags clear: src is the destination.
    out.integer(0) = 3;
    ValueArrayLayerBlend(*base.values, *layer.values, *base.mask, 0.51f, false, *out.values, *out.mask);
    EXPECT_EQ(out.integer(0), 2);  // 0.51 takes the layer's
    // The source is now the 20 left by the first call and the layer holds 30, so x is 25.1.
    EXPECT_NEAR(out.position(0).x, 20 + 0.51f * 10, 1e-4f);
    EXPECT_LT(out.scale(0).x, 0.0f);  // the layer's sign above 0.5
    EXPECT_GT(out.scale(0).y, 0.0f);

    // Quaternions against the numpy model, override and additive; weight 1
    // replaces.
    struct Case
    {
        const char* name;
        float weight;
        bool additive;
        float4 expected;
    } cases[] = {
        {"override 0.3", 0.3f, false, F4(t::kLayerOverride)},
        {"additive 0.3", 0.3f, true, F4(t::kLayerAdditive)},
        {"override 1", 1.0f, false, F4(t::kLayerValue)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        base.quaternion(0) = F4(t::kLayerSource);
        layer.quaternion(0) = F4(t::kLayerValue);
        // The flags are opened again for each case. Otherwise the source would be the result of
        // the previous case and not base.
        ValueArrayMaskSet(*out.mask, true);
        ValueArrayLayerBlend(*base.values, *layer.values, *base.mask, c.weight, c.additive, *out.values, *out.mask);
        ExpectNear4(out.quaternion(0), c.expected, 1e-6f);
    }
    // Additive positions and floats add the weighted layer.
    layer.value(0) = 4, base.value(0) = 1;
    ValueArrayMaskSet(*out.mask, true);
    ValueArrayLayerBlend(*base.values, *layer.values, *base.mask, 0.25f, true, *out.values, *out.mask);
    // The additive mode adds the weighted layer without first taking the source away: 1 + 0.25 * 4
    // = 2 for the float, and 10 + 0.25 * 30 = 17.5 for the position below.
    EXPECT_FLOAT_EQ(out.value(0), 2.0f);
    EXPECT_FLOAT_EQ(out.position(0).x, 10 + 0.25f * 30);
}

TEST(ValueArrayAdditiveTest, TheDescribedScalesAndPositionsAndASubtractAgainstAZeroScaleStaysFinite)
{
    CountingAllocator allocator;
    Set values(allocator, kOneOfEach), reference(allocator, kOneOfEach), out(allocator, kOneOfEach);
    values.scale(0) = float4(1, 1, 1, 1), reference.scale(0) = float4(2, 4, 8, 1);
    values.position(0) = float4(5, 5, 5, 0), reference.position(0) = float4(1, 2, 3, 0);
    // The additive blend builds on what the destination already holds, so it starts from neutral
    // values to make the contribution readable by itself.
    out.scale(0) = float4(1, 1, 1, 1), out.position(0) = float4(0, 0, 0, 0);
    // Scales are multiplied by the ratio of value to reference raised to the weight: (1/2)^0.5 =
    // 0.7071, (1/4)^0.5 = 0.5 and (1/8)^0.5 = 0.3536. Positions add the weighted difference: 0.5 *
    // (5 - 1) = 2, then 1.5 and 1.
    ValueArrayAdditive(*values.values, *reference.values, 0.5f, *out.values, *out.mask);
    ExpectNear4(out.scale(0), float4(0.70710678f, 0.5f, 0.35355339f, 1.0f), 1e-5f);
    ExpectNear4(out.position(0), float4(2, 1.5f, 1, 0), 1e-6f);

    // The rotation part: the delta from reference to value, weighted.
    const float h = std::sqrt(0.5f);
    values.quaternion(0) = float4(0, 0, h, h);  // 90 degrees about z
    reference.quaternion(0) = float4(0, 0, 0, 1);
    out.quaternion(0) = float4(0, 0, 0, 1);
    // With an identity reference, an identity destination and full weight, the output must be
    // exactly the rotation of the value.
    ValueArrayAdditive(*values.values, *reference.values, 1.0f, *out.values, *out.mask);
    ExpectNear4(out.quaternion(0), float4(0, 0, h, h), 1e-6f);

    // Subtract: differences from the reference; a zero scale stays finite.
    reference.scale(0) = float4(0, 2, 1, 1);
    values.scale(0) = float4(3, 3, 3, 1);
    values.value(0) = 5, reference.value(0) = 2;
    // The reference comes first and the values are overwritten with their differences, which is
    // why this step is the last to use them. The float becomes 5 - 2 = 3, the position 5 - 1, 5 -
    // 2 and 5 - 3, and the scale a ratio, 3 / 2 = 1.5 in y.
    ValueArraySubtract(*reference.values, *values.values, *values.mask);
    EXPECT_TRUE(std::isfinite(values.scale(0).x));
    // Dividing 3 by a reference scale of 0 has no finite answer, so the result is a very large
    // number. Infinity here would turn into NaN in later multiplications by zero.
    EXPECT_GT(values.scale(0).x, 1e38f);
    EXPECT_FLOAT_EQ(values.scale(0).y, 1.5f);
    ExpectNear4(values.position(0), float4(4, 3, 2, 0), 1e-6f);
    EXPECT_EQ(values.value(0), 3.0f);
    // The reference rotation is the identity, so the difference is the original quarter turn
    // unchanged.
    ExpectNear4(values.quaternion(0), float4(0, 0, h, h), 1e-6f);
}
