// Reads bytes as an animation clip's stored form (plain or compressed
// rotations, an animator constant and its bindings), then repairs and wakes
// it as loading does and uses it: the range, every curve evaluated, events
// swept, the animator constant's arrays walked, a range copied, and a write
// read back into a second clip.
//
// Nothing may crash or read outside an array, and what a read keeps must be
// sound: curve keys in strictly increasing time, every counted array of the
// constant present for its count.
//
// Byte 0 picks the form: low bit clear, the rest is the stored form as it
// is; low bit set, the next four bytes seed a sample clip that the writer
// stores, and the rest are (two-byte offset, value) pairs that damage it.
// Seeds: vorna-animation-clip-corpus writes sample clips with the
// serialized-file writer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Tools/Fuzz/AnimationClipSamples.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;

void SetUp()
{
    static const bool done = [] {
        SetConsolePrintHook(&FuzzSupport::SilenceConsole);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetAnimationClassBindings().begin(), GetAnimationClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        return true;
    }();
    (void)done;
}

AnimationClip* NewClip()
{
    return static_cast<AnimationClip*>(
        CreateObjectFromCode(AnimationClip::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}

template <class Records>
void CheckCurves(Records& records)
{
    volatile float sink = 0.0f;
    for (auto& record : records)
    {
        const auto& keys = record.curve.GetKeys();
        for (size_t i = 1; i < keys.size(); ++i)
            Check(keys[i - 1].time < keys[i].time);
        for (const auto& key : keys)
            Check(std::isfinite(key.time));
        auto value = record.curve.Evaluate(0.37f);
        float first;
        std::memcpy(&first, &value, sizeof(float));
        sink = sink + first;
    }
}

template <class T>
void Walk(const OffsetPtr<T>& elements, uint32_t count)
{
    Check(count == 0 || !elements.IsNull());
    volatile uint8_t sink = 0;
    const T* data = elements.Get();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, data + i, sizeof(T));
        sink = sink + bytes[0];
    }
}

void Use(AnimationClip& clip)
{
    clip.CheckConsistency();
    clip.FinishLoad(kFinishLoadLoaded);
    const std::pair<float, float> range = clip.GetRange();
    (void)range;
    CheckCurves(clip.GetRotationCurves());
    CheckCurves(clip.GetPositionCurves());
    CheckCurves(clip.GetScaleCurves());
    CheckCurves(clip.GetFloatCurves());
    std::vector<size_t> fired;
    clip.EventsInSweep(0.0f, 1.0f, fired);
    clip.EventsInSweep(0.9f, 0.1f, fired);
    for (size_t i : fired)
        Check(i < clip.GetEvents().size());
    if (const kelvora::clip::ClipMuscleConstant* constant = clip.GetClipConstant())
    {
        Walk(constant->m_ValueArrayDelta, constant->m_ValueArrayDeltaCount);
        Check(!constant->m_Clip.IsNull());
        const kelvora::clip::Clip& data = *constant->m_Clip;
        Walk(data.m_StreamedClip.m_Data, data.m_StreamedClip.m_DataCount);
        Walk(data.m_DenseClip.m_SampleArray, data.m_DenseClip.m_SampleArrayCount);
        Walk(data.m_ConstantClip.m_Data, data.m_ConstantClip.m_DataCount);
        Check(!data.m_Binding.IsNull());
        Walk(data.m_Binding->m_ValueArray, data.m_Binding->m_Count);
    }
    clip.EnsureQuaternionContinuity();
}

dynamic_array<uint8_t> Write(AnimationClip& clip)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { clip.TransferWrite(transfer); });
}

void Read(AnimationClip& clip, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { clip.TransferRead(transfer); });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUp();
    dynamic_array<uint8_t> bytes;
    if (size > 0 && (data[0] & 1) != 0 && size >= 5)
    {
        uint32_t seed;
        std::memcpy(&seed, data + 1, 4);
        AnimationClip* sample = NewClip();
        BuildSampleClip(*sample, seed);
        bytes = Write(*sample);
        DestroySingleObject(sample);
        for (size_t at = 5; at + 3 <= size && !bytes.empty(); at += 3)
        {
            const size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8) % bytes.size();
            bytes[offset] = data[at + 2];
        }
    }
    else if (size > 0)
        bytes.assign(data + 1, data + size);

    AnimationClip* clip = NewClip();
    Read(*clip, bytes);
    Use(*clip);

    // What a read kept writes and reads back as a sound clip, into a clip
    // that already holds a constant.
    const dynamic_array<uint8_t> written = Write(*clip);
    AnimationClip* again = NewClip();
    Read(*again, written);
    Read(*again, written);
    Use(*again);
    Check(again->GetRotationCurves().size() == clip->GetRotationCurves().size());

    AnimationClip* copy = NewClip();
    CopyClipRange(*again, *copy, 0.05f, 0.35f, true);
    CheckCurves(copy->GetFloatCurves());

    DestroySingleObject(copy);
    DestroySingleObject(again);
    DestroySingleObject(clip);
    return 0;
}
