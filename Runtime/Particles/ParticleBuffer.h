#pragma once
// ParticleBuffer: the live particles of one system as one array per
// attribute; index i of every array is particle i. Optional arrays (the
// rotation axis, the angular velocity, the birth sub-emitters' accumulators)
// are kept only while switched on and are ignored by every operation
// otherwise. Dead particles are removed by copying the last one over them,
// so particle order is not stable.
//
// ParticleRenderAttributes: the per-particle colours, sizes and sheet
// frames that the renderer asks the simulation for.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/ParticleCollisionEvents.h"

class ParticleBuffer
{
public:
    static constexpr int kMaxSubEmitterAccumulators = 2;
    /// The largest view layout: three vectors, seven floats or words, the
    /// rotation axis and both accumulators.
    static constexpr size_t kBytesPerParticle = 84;

    ParticleBuffer() = default;
    ParticleBuffer(const ParticleBuffer&) = delete;
    ParticleBuffer& operator=(const ParticleBuffer&) = delete;

    size_t GetParticleCount() const { return position.size(); }
    /// Every maintained array to n elements, reserving exactly n where the
    /// capacity is smaller (no doubling); new elements are not initialised.
    void Resize(size_t n);
    /// Accumulator arrays from the current count up to k are resized to the
    /// particle count and zero-filled; a smaller k only lowers the count.
    void SetSubEmitterAccumulatorCount(int k);
    int GetSubEmitterAccumulatorCount() const { return subEmitterAccumulatorCount; }
    /// Switches the rotation axis on: every particle gets (0, 1, 0).
    void EnableRotationAxis();
    bool HasRotationAxis() const { return hasRotationAxis; }
    /// Switches the angular velocity on: every particle gets 0.
    void EnableAngularVelocity();
    bool HasAngularVelocity() const { return hasAngularVelocity; }
    /// Off releases both event lists; no effect when already so.
    void SetCollisionEventsEnabled(bool enabled);
    bool HasCollisionEvents() const { return hasCollisionEvents; }

    void Swap(size_t i, size_t j);
    /// Particle dst becomes a copy of particle src.
    void Copy(size_t dst, size_t src);
    /// Copies every particle of other into this buffer from index at (this
    /// buffer already resized to hold them).
    void Append(const ParticleBuffer& other, size_t at, bool withAxis, bool withAccumulators);

    /// Makes every maintained array a borrowed view into block, which holds
    /// n particles array after array: position, velocity, moduleVelocity,
    /// rotation, angularVelocity (if maintained), size, color, seed,
    /// lifetime, startLifetime, rotationAxis (if maintained), then each
    /// maintained accumulator. Owned buffers are released first; a view
    /// array that must grow is copied into an owned one. The block must be
    /// 4-byte aligned and outlive the view.
    void SetViewOverBlock(void* block, size_t n);
    static size_t GetBytesPerParticle() { return kBytesPerParticle; }

    // Attribute arrays, all of the particle count's length while maintained.
    dynamic_array<Vector3f> position{kMemDynamicArray};
    dynamic_array<Vector3f> velocity{kMemDynamicArray};        // own velocity: start velocity plus gravity and forces
    dynamic_array<Vector3f> moduleVelocity{kMemDynamicArray};  // this step's module contributions
    dynamic_array<Vector3f> rotationAxis{kMemDynamicArray};    // optional
    dynamic_array<float> rotation{kMemDynamicArray};
    dynamic_array<float> angularVelocity{kMemDynamicArray};    // optional
    dynamic_array<float> size{kMemDynamicArray};
    dynamic_array<ColorRGBA32> color{kMemDynamicArray};
    dynamic_array<uint32_t> seed{kMemDynamicArray};
    dynamic_array<float> lifetime{kMemDynamicArray};           // remaining, seconds
    dynamic_array<float> startLifetime{kMemDynamicArray};
    dynamic_array<float> subEmitterAccumulator[kMaxSubEmitterAccumulators] = {
        dynamic_array<float>(kMemDynamicArray), dynamic_array<float>(kMemDynamicArray)};
    ParticleCollisionEventLists collisionEvents;
    bool hasRotationAxis = false;
    bool hasAngularVelocity = false;
    bool hasCollisionEvents = false;
    int subEmitterAccumulatorCount = 0;  // 0 to 2

private:
    /// Calls f(array) for every maintained float, vector, colour and word array.
    template <class F>
    void ForEachMaintained(F&& f);
};

struct ParticleRenderAttributes
{
    ColorRGBA32* colors = nullptr;
    float* sizes = nullptr;
    float* sheetFrames = nullptr;     // absent until the texture-sheet module needs it
    size_t sheetFrameCapacity = 0;    // particles the frame array holds

    /// All four to zero/null (the arrays belong to the renderer).
    void Clear() { *this = ParticleRenderAttributes(); }
    void Swap(size_t i, size_t j);
};
