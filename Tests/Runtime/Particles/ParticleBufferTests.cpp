/*
 * Exercises the particle buffer as a set of parallel arrays that have to agree in length and
 * order, whether they own their memory or view one raw block. Fill resizes the buffer and gives
 * each particle values derived from its index, so that after a swap, copy or append a test can
 * tell which particle landed where. Optional arrays join only once switched on; Fill writes none
 * of them, so the tests set those values by hand. A last test covers the separate set of borrowed
 * render pointers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Particles/ParticleBuffer.h"

namespace
{
// Counts for the whole label, not for one buffer, so only the difference between two readings
// means something, and nothing else may allocate under the label in between.
int DynamicArrayAllocations()
{
    return GetMemoryManager().GetAllocatorForLabel(kMemDynamicArray)->GetAllocationCount();
}

// Particle i gets position (i, 0, 0), seed 100 + i, lifetime i.
void Fill(ParticleBuffer& buffer, size_t count)
{
    buffer.Resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        buffer.position[i] = Vector3f(float(i), 0, 0);
        buffer.velocity[i] = Vector3f(0, float(i), 0);
        buffer.moduleVelocity[i] = Vector3f(0, 0, float(i));
        buffer.rotation[i] = float(i) * 0.5f;
        buffer.size[i] = 1.0f + float(i);
        buffer.color[i] = ColorRGBA32(uint8_t(i), 0, 0, 255);
        buffer.seed[i] = uint32_t(100 + i);
        buffer.lifetime[i] = float(i);
        buffer.startLifetime[i] = 10.0f;
    }
}
}  // namespace

TEST(ParticleBuffer, ResizingToZeroKeepsTheAllocations)
{
    ParticleBuffer buffer;
    buffer.EnableAngularVelocity();
    Fill(buffer, 64);
    const Vector3f* positions = buffer.position.data();
    const float* angular = buffer.angularVelocity.data();
    const int allocations = DynamicArrayAllocations();
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetParticleCount(), 0u);
    EXPECT_EQ(DynamicArrayAllocations(), allocations);
    buffer.Resize(64);
    EXPECT_EQ(DynamicArrayAllocations(), allocations) << "growing back reallocated";
    // Unchanged addresses rule out a release paired with a new allocation, which could leave the
    // count the same.
    EXPECT_EQ(buffer.position.data(), positions);
    EXPECT_EQ(buffer.angularVelocity.data(), angular);
    // Growth reserves exactly what is asked, never doubling.
    buffer.Resize(65);
    // One past 64 gives a capacity of 65, where doubling would give 128.
    EXPECT_EQ(buffer.position.capacity(), 65u);
    EXPECT_EQ(buffer.angularVelocity.capacity(), 65u);
    EXPECT_EQ(buffer.rotationAxis.size(), 0u) << "an optional array stays off";
}

TEST(ParticleBuffer, SwitchingOptionalArraysOnFillsThem)
{
    ParticleBuffer buffer;
    Fill(buffer, 5);
    buffer.EnableRotationAxis();
    ASSERT_EQ(buffer.rotationAxis.size(), 5u);
    for (const Vector3f& axis : buffer.rotationAxis)
        EXPECT_EQ(axis, Vector3f(0, 1, 0));
    buffer.EnableAngularVelocity();
    ASSERT_EQ(buffer.angularVelocity.size(), 5u);
    for (float w : buffer.angularVelocity)
        EXPECT_EQ(w, 0.0f);

    // Lowering the accumulator count keeps the arrays; raising it again
    // zero-fills them to the particle count.
    buffer.SetSubEmitterAccumulatorCount(2);
    buffer.subEmitterAccumulator[0][3] = 7.0f;
    buffer.subEmitterAccumulator[1][3] = 8.0f;
    buffer.SetSubEmitterAccumulatorCount(1);
    EXPECT_EQ(buffer.GetSubEmitterAccumulatorCount(), 1);
    EXPECT_EQ(buffer.subEmitterAccumulator[0][3], 7.0f);
    Fill(buffer, 9);  // the unmaintained second array keeps its old length
    EXPECT_EQ(buffer.subEmitterAccumulator[1].size(), 5u);
    // The second array goes from its old five entries to nine, and the 8 left at index 3 must be
    // wiped as well; the first array was maintained throughout and keeps its 7.
    buffer.SetSubEmitterAccumulatorCount(2);
    ASSERT_EQ(buffer.subEmitterAccumulator[1].size(), 9u);
    for (float a : buffer.subEmitterAccumulator[1])
        EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(buffer.subEmitterAccumulator[0][3], 7.0f);
    buffer.SetSubEmitterAccumulatorCount(5);  // only two exist
    EXPECT_EQ(buffer.GetSubEmitterAccumulatorCount(), 2);
}

TEST(ParticleBuffer, CollisionEventsOffReleaseBothLists)
{
    ParticleBuffer buffer;
    buffer.SetCollisionEventsEnabled(true);
    ParticleCollisionEvent event;
    event.colliderInstanceId = 5;
    buffer.collisionEvents.Add(event);
    // The swap turns the one event added so far into the previous list, and the next two fill the
    // current one.
    buffer.collisionEvents.SwapLists();
    buffer.collisionEvents.Add(event);
    buffer.collisionEvents.Add(event);
    EXPECT_EQ(buffer.collisionEvents.GetCurrent().size(), 2u);
    EXPECT_EQ(buffer.collisionEvents.GetPrevious().size(), 1u);
    buffer.SetCollisionEventsEnabled(false);
    for (int list : {0, 1})
    {
        EXPECT_EQ(buffer.collisionEvents.GetList(list).size(), 0u);
        // Zero capacity, not only zero size, shows that the memory was given back.
        EXPECT_EQ(buffer.collisionEvents.GetList(list).capacity(), 0u);
    }
    buffer.SetCollisionEventsEnabled(true);
    EXPECT_TRUE(buffer.HasCollisionEvents());
    EXPECT_EQ(buffer.collisionEvents.GetCurrent().size(), 0u);
}

TEST(ParticleBuffer, SwapsCopiesAndAppendsTouchEveryMaintainedArray)
{
    ParticleBuffer buffer;
    buffer.EnableRotationAxis();
    buffer.SetSubEmitterAccumulatorCount(1);
    Fill(buffer, 4);
    buffer.rotationAxis[1] = Vector3f(1, 0, 0);
    buffer.subEmitterAccumulator[0][1] = 0.5f;
    buffer.Swap(1, 3);
    EXPECT_EQ(buffer.position[3], Vector3f(1, 0, 0));
    EXPECT_EQ(buffer.seed[3], 101u);
    EXPECT_EQ(buffer.rotationAxis[3], Vector3f(1, 0, 0));
    EXPECT_EQ(buffer.subEmitterAccumulator[0][3], 0.5f);
    EXPECT_EQ(buffer.seed[1], 103u);
    // Copy takes the target first. Slot 3 holds the original particle 1 after the swap, so slot 0
    // receives lifetime 1 and red 1.
    buffer.Copy(0, 3);
    EXPECT_EQ(buffer.lifetime[0], 1.0f);
    EXPECT_EQ(buffer.color[0], ColorRGBA32(1, 0, 0, 255));

    ParticleBuffer staging;
    staging.EnableRotationAxis();
    staging.SetSubEmitterAccumulatorCount(1);
    Fill(staging, 2);
    staging.rotationAxis[1] = Vector3f(0, 0, 1);
    staging.subEmitterAccumulator[0][1] = 9.0f;
    // Room is made first, since Append is given the first target index, 4: four particles plus two
    // staged make six. Staged particle 1 then lands at 5.
    buffer.Resize(6);
    buffer.Append(staging, 4, true, true);
    EXPECT_EQ(buffer.position[5], Vector3f(1, 0, 0));
    EXPECT_EQ(buffer.velocity[5], Vector3f(0, 1, 0));
    EXPECT_EQ(buffer.moduleVelocity[5], Vector3f(0, 0, 1));
    EXPECT_EQ(buffer.seed[4], 100u);
    EXPECT_EQ(buffer.rotationAxis[5], Vector3f(0, 0, 1));
    EXPECT_EQ(buffer.subEmitterAccumulator[0][5], 9.0f);
}

TEST(ParticleBuffer, AViewOverABlockLaysTheArraysOutInOrder)
{
    constexpr size_t n = 3;
    // The fullest layout: 60 bytes for three vectors and six 4-byte arrays, plus 12 for the axis,
    // 4 for the angular velocity and 2 × 4 for the accumulators.
    EXPECT_EQ(ParticleBuffer::GetBytesPerParticle(), 84u);
    struct Layout
    {
        bool axis, angular;
        int accumulators;
        size_t bytesPerParticle;
    };
    for (const Layout& layout : {Layout{false, false, 0, 60}, Layout{true, true, 2, 84}, Layout{false, true, 1, 68}})
    {
        SCOPED_TRACE(layout.bytesPerParticle);
        ParticleBuffer buffer;
        if (layout.axis)
            buffer.EnableRotationAxis();
        if (layout.angular)
            buffer.EnableAngularVelocity();
        buffer.SetSubEmitterAccumulatorCount(layout.accumulators);
        Fill(buffer, 2);  // owned arrays, released by the view
        // Sized for the fullest layout, so the leaner ones use only its front.
        alignas(16) uint8_t block[ParticleBuffer::kBytesPerParticle * n] = {};
        buffer.SetViewOverBlock(block, n);
        const uint8_t* cursor = block;
        // Checks that an array begins where the previous one ended, then moves the cursor past its
        // n elements. The calls have to follow the layout order; one array out of place makes the
        // later checks fail too.
        auto expectAt = [&](const void* data, size_t elementBytes, const char* name) {
            EXPECT_EQ(static_cast<const uint8_t*>(data), cursor) << name;
            cursor += elementBytes * n;
        };
        expectAt(buffer.position.data(), 12, "position");
        expectAt(buffer.velocity.data(), 12, "velocity");
        expectAt(buffer.moduleVelocity.data(), 12, "moduleVelocity");
        expectAt(buffer.rotation.data(), 4, "rotation");
        if (layout.angular)
            expectAt(buffer.angularVelocity.data(), 4, "angularVelocity");
        expectAt(buffer.size.data(), 4, "size");
        expectAt(buffer.color.data(), 4, "color");
        expectAt(buffer.seed.data(), 4, "seed");
        expectAt(buffer.lifetime.data(), 4, "lifetime");
        expectAt(buffer.startLifetime.data(), 4, "startLifetime");
        if (layout.axis)
            expectAt(buffer.rotationAxis.data(), 12, "rotationAxis");
        for (int k = 0; k < layout.accumulators; ++k)
            expectAt(buffer.subEmitterAccumulator[k].data(), 4, "accumulator");
        // With n = 3 the leanest layout ends at 180 bytes, so there is no padding between the
        // arrays.
        EXPECT_EQ(size_t(cursor - block), layout.bytesPerParticle * n);
        EXPECT_EQ(buffer.GetParticleCount(), n);
        EXPECT_FALSE(buffer.position.owns_data());

        // Growing past the block copies into owned memory; the block is left alone.
        buffer.position[2] = Vector3f(4, 5, 6);
        buffer.Resize(n + 1);
        EXPECT_TRUE(buffer.position.owns_data());
        EXPECT_NE(static_cast<void*>(buffer.position.data()), static_cast<void*>(block));
        EXPECT_EQ(buffer.position[2], Vector3f(4, 5, 6));
    }
}

TEST(ParticleRenderAttributes, SwapAndClear)
{
    ColorRGBA32 colors[2] = {ColorRGBA32(1, 1, 1, 1), ColorRGBA32(2, 2, 2, 2)};
    float sizes[2] = {1, 2};
    float frames[2] = {0.25f, 0.5f};
    // The null frame array has to be skipped by the first swap: frames still reads 0.25, 0.5 until
    // the array is attached, and the second swap brings 0.5 to the front.
    ParticleRenderAttributes attributes{colors, sizes, nullptr, 0};
    attributes.Swap(0, 1);
    EXPECT_EQ(colors[0], ColorRGBA32(2, 2, 2, 2));
    EXPECT_EQ(sizes[0], 2.0f);
    attributes.sheetFrames = frames;
    attributes.sheetFrameCapacity = 2;
    attributes.Swap(0, 1);
    EXPECT_EQ(frames[0], 0.5f);
    // Clear drops the pointers only; the arrays are the test's own locals, so there is nothing to
    // free.
    attributes.Clear();
    EXPECT_EQ(attributes.colors, nullptr);
    EXPECT_EQ(attributes.sheetFrames, nullptr);
    EXPECT_EQ(attributes.sheetFrameCapacity, 0u);
}
