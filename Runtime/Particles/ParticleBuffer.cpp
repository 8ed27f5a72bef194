/*
 * Keeps parallel attribute arrays in step so that one index means the same particle in each
 * maintained array. Resizing, swapping and copying go through ForEachMaintained, which leaves out
 * optional arrays that are switched off. Append and SetViewOverBlock name the arrays themselves,
 * so a new attribute has to be added in those two places as well. The particle count is the length
 * of position, which the switches for optional arrays use to size what they fill.
 */
#include "Runtime/Particles/ParticleBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
template <class T>
void ResizeExactly(dynamic_array<T>& array, size_t n)
{
    // No doubling: a buffer's arrays are sized for the particles it holds.
    if (n > array.capacity())
        array.Reserve(n);
    array.ResizeUninitialized(n);
}

// Overwrites existing elements too, not just those added by the resize.
template <class T>
void Fill(dynamic_array<T>& array, size_t n, const T& value)
{
    ResizeExactly(array, n);
    std::fill(array.begin(), array.end(), value);
}

template <class T>
void SwapElements(dynamic_array<T>& array, size_t i, size_t j)
{
    std::swap(array[i], array[j]);
}

// Raw byte copy, so T must be trivially copyable and dst must already hold at + src.size()
// elements: 3 elements at 5 need a length of 8. The empty test keeps a possibly null pointer away
// from memcpy.
template <class T>
void CopyRange(dynamic_array<T>& dst, const dynamic_array<T>& src, size_t at)
{
    if (!src.empty())
        std::memcpy(dst.data() + at, src.data(), src.size() * sizeof(T));
}

// Moves cursor past the n elements taken, so the order of calls alone fixes where each array
// starts. For n = 10 and 12-byte vectors, the second array begins at byte 120.
template <class T>
T* Borrow(dynamic_array<T>& array, uint8_t*& cursor, size_t n)
{
    T* data = reinterpret_cast<T*>(cursor);
    array = dynamic_array<T>(data, n, array.label());
    cursor += n * sizeof(T);
    return data;
}
}  // namespace

template <class F>
void ParticleBuffer::ForEachMaintained(F&& f)
{
    f(position);
    f(velocity);
    f(moduleVelocity);
    f(rotation);
    if (hasAngularVelocity)
        f(angularVelocity);
    f(size);
    f(color);
    f(seed);
    f(lifetime);
    f(startLifetime);
    if (hasRotationAxis)
        f(rotationAxis);
    for (int k = 0; k < subEmitterAccumulatorCount; ++k)
        f(subEmitterAccumulator[k]);
}

void ParticleBuffer::Resize(size_t n)
{
    ForEachMaintained([n](auto& array) { ResizeExactly(array, n); });
}

void ParticleBuffer::SetSubEmitterAccumulatorCount(int k)
{
    k = std::clamp(k, 0, kMaxSubEmitterAccumulators);
    // Starting from the current count preserves accumulators already in use. Going from 2 to 1 and
    // back to 2 zeroes the second again, so old values do not return.
    for (int i = subEmitterAccumulatorCount; i < k; ++i)
        Fill(subEmitterAccumulator[i], GetParticleCount(), 0.0f);
    subEmitterAccumulatorCount = k;
}

// Calling this again resets axes that were already set.
void ParticleBuffer::EnableRotationAxis()
{
    hasRotationAxis = true;
    Fill(rotationAxis, GetParticleCount(), Vector3f(0.0f, 1.0f, 0.0f));
}

void ParticleBuffer::EnableAngularVelocity()
{
    hasAngularVelocity = true;
    Fill(angularVelocity, GetParticleCount(), 0.0f);
}

void ParticleBuffer::SetCollisionEventsEnabled(bool enabled)
{
    if (hasCollisionEvents == enabled)
        return;
    hasCollisionEvents = enabled;
    if (!enabled)
        collisionEvents.Clear();
}

void ParticleBuffer::Swap(size_t i, size_t j)
{
    ForEachMaintained([i, j](auto& array) { SwapElements(array, i, j); });
}

// The removal step for a dead particle: the caller copies the last one over it, then shrinks the
// buffer.
void ParticleBuffer::Copy(size_t dst, size_t src)
{
    ForEachMaintained([dst, src](auto& array) { array[dst] = array[src]; });
}

// The caller decides on the axis and accumulators, and may pass true just when this buffer's
// arrays are sized for them; an empty source array copies nothing.
void ParticleBuffer::Append(const ParticleBuffer& other, size_t at, bool withAxis, bool withAccumulators)
{
    CopyRange(position, other.position, at);
    CopyRange(velocity, other.velocity, at);
    CopyRange(moduleVelocity, other.moduleVelocity, at);
    CopyRange(rotation, other.rotation, at);
    if (hasAngularVelocity)
        CopyRange(angularVelocity, other.angularVelocity, at);
    CopyRange(size, other.size, at);
    CopyRange(color, other.color, at);
    CopyRange(seed, other.seed, at);
    CopyRange(lifetime, other.lifetime, at);
    CopyRange(startLifetime, other.startLifetime, at);
    if (withAxis)
        CopyRange(rotationAxis, other.rotationAxis, at);
    if (withAccumulators)
        for (int k = 0; k < subEmitterAccumulatorCount; ++k)
            CopyRange(subEmitterAccumulator[k], other.subEmitterAccumulator[k], at);
}

// The optional flags and accumulator count must be set beforehand and match the block's writer,
// since each one shifts all later arrays. A particle takes 60 bytes with no optional array and 84
// with all of them.
void ParticleBuffer::SetViewOverBlock(void* block, size_t n)
{
    // The block's order, which differs from the members' (rotation before
    // the optional angular velocity, the axis after the start lifetime).
    uint8_t* cursor = static_cast<uint8_t*>(block);
    Borrow(position, cursor, n);
    Borrow(velocity, cursor, n);
    Borrow(moduleVelocity, cursor, n);
    Borrow(rotation, cursor, n);
    if (hasAngularVelocity)
        Borrow(angularVelocity, cursor, n);
    Borrow(size, cursor, n);
    Borrow(color, cursor, n);
    Borrow(seed, cursor, n);
    Borrow(lifetime, cursor, n);
    Borrow(startLifetime, cursor, n);
    if (hasRotationAxis)
        Borrow(rotationAxis, cursor, n);
    for (int k = 0; k < subEmitterAccumulatorCount; ++k)
        Borrow(subEmitterAccumulator[k], cursor, n);
}

// Colours and sizes must be present; just the sheet frames may be null.
void ParticleRenderAttributes::Swap(size_t i, size_t j)
{
    std::swap(colors[i], colors[j]);
    std::swap(sizes[i], sizes[j]);
    if (sheetFrames)
        std::swap(sheetFrames[i], sheetFrames[j]);
}
