// Reading animation clips.
//   Clip.Read60Bones/<impl>  a clip of 60 rotation, 60 position and 20 float
//                            curves of 100 keys each, read from its stored
//                            form: rotations compressed (vorna) against the
//                            same clip stored plain
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Benchmarks/Animation/AnimationBenchmarkSupport.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"

namespace
{
constexpr int kBones = 60;
constexpr int kFloatCurves = 20;
// With 60 rotation, 60 position and 20 float curves, one read restores 140 * 100 = 14,000 keys.
constexpr int kKeys = 100;

// The classes must be registered before this runs. The unchecked cast holds because the class id
// passed in is AnimationClip's own, and the caller has to destroy the clip.
AnimationClip* NewClip()
{
    return static_cast<AnimationClip*>(
        CreateObjectFromCode(AnimationClip::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}

/// The stored forms of one clip, compressed and plain, made once.
struct StoredClips
{
    dynamic_array<uint8_t> compressed;
    dynamic_array<uint8_t> plain;
};

// Serialises the clip in its current state, so the caller picks the stored form by setting the
// compressed flag first. The writer is opened on the cacher before the transfer and completed
// before the bytes are returned; leaving out the completion could lose output still held in the
// cache.
dynamic_array<uint8_t> Write(AnimationClip& clip)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    clip.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return bytes;
}

const StoredClips& Stored()
{
    // Runs once, on the first benchmark that asks for either form. The object model comes first
    // because creating the clip depends on it.
    static const StoredClips stored = [] {
        EnsureAnimationObjectModel();

        AnimationClip* clip = NewClip();
        clip->SetName("Run");
        for (int bone = 0; bone < kBones; ++bone)
        {
            const std::string path = "Hips/Spine/Bone" + std::to_string(bone);
            clip->GetRotationCurves().emplace_back();
            clip->GetRotationCurves().back().path = path;
            clip->GetPositionCurves().emplace_back();
            clip->GetPositionCurves().back().path = path;
            for (int k = 0; k < kKeys; ++k)
            {
                // Keys lie 1/30 s apart, so the last of the 100 is at 99 / 30 = 3.3 s.
                const float time = float(k) / 30.0f;
                // Each bone runs one key ahead of the previous one: bone 1 at key 0 has the angle
                // that bone 0 reaches at key 1, 0.05.
                const float angle = 0.05f * float(k + bone);
                // The axis part (0.6, 0.8, 0) has length 1, since 0.36 + 0.64 = 1, so sine and
                // cosine of one angle make this a unit quaternion.
                KeyframeTpl<Quaternionf> rotation(time, Quaternionf(std::sin(angle) * 0.6f, std::sin(angle) * 0.8f,
                                                                    0.0f, std::cos(angle)));
                // The tangents are fixed non-zero values, not derivatives of the rotation, so the
                // slopes are real data in both stored forms.
                rotation.inSlope = rotation.outSlope = Quaternionf(0.1f, -0.2f, 0.0f, 0.05f);
                clip->GetRotationCurves().back().curve.AddKey(rotation);
                clip->GetPositionCurves().back().curve.AddKey(
                    KeyframeTpl<Vector3f>(time, Vector3f(float(bone), std::sin(angle), 0.0f)));
            }
        }
        for (int f = 0; f < kFloatCurves; ++f)
        {
            AnimationCurve curve;
            for (int k = 0; k < kKeys; ++k)
                curve.AddKey(Keyframe(float(k) / 30.0f, float(k % 7)));
            // The attribute name differs for each curve, \"m_Value0\" to \"m_Value19\", which
            // keeps the 20 curves on the same path apart.
            clip->SetCurve("Hips", 114, PPtr<MonoScript>(), "m_Value" + std::to_string(f), &curve);
        }
        StoredClips out;
        // Both forms come from the same object with only the flag changed between the writes, so
        // the curves behind them are identical.
        out.plain = Write(*clip);
        clip->SetCompressed(true);
        out.compressed = Write(*clip);
        DestroySingleObject(clip);
        return out;
    }();
    return stored;
}

void ReadClip(benchmark::State& state, const dynamic_array<uint8_t>& bytes)
{
    // One clip receives all the reads. Creating it is not timed, and from the second iteration on
    // the data is read into a clip that already holds curves.
    AnimationClip* clip = NewClip();
    for (auto _ : state)
    {
        // The reader and transfer are rebuilt for each iteration so that reading starts again at
        // offset 0; this small set-up is part of the measured time.
        MemoryCacheReader cacher(bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        clip->TransferRead(transfer);
        transfer.GetCachedReader().End();
        benchmark::DoNotOptimize(clip->GetRotationCurves().data());
    }
    // Throughput counts stored bytes, and the two forms may differ in size. Compare the times of
    // the two benchmarks, not their bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    DestroySingleObject(clip);
}

void ClipReadCompressed(benchmark::State& state)
{
    // The argument is evaluated before ReadClip starts, so the object model exists by the time
    // ReadClip creates its clip, and building the stored forms stays outside the timing.
    ReadClip(state, Stored().compressed);
}

void ClipReadPlain(benchmark::State& state)
{
    ReadClip(state, Stored().plain);
}
}  // namespace

BENCHMARK(ClipReadCompressed)->Name("Clip.Read60Bones/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(ClipReadPlain)->Name("Clip.Read60Bones/plain")->Unit(benchmark::kMicrosecond);
