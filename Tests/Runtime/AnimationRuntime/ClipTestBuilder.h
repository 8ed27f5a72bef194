#pragma once
// Builds clip constants for tests in one chained allocator: a key stream
// from (curve, time, a, b, c, d) keys (grouped into frames by time, closed by
// the +infinity frame), dense frames, constants, value deltas and the
// muscle-slot bindings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/AnimationRuntime/Clip/ClipMuscleConstant.h"
#include "Runtime/AnimationRuntime/RecordAllocation.h"

namespace clip_test
{
namespace clip = kelvora::clip;

struct Key
{
    uint32_t curve;
    float time;
    float a, b, c, d;
};

inline uint32_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

/// The words of a key stream: frames in time order (keys of one time share a
/// frame, in the order given), then the closing frame unless left out.
inline std::vector<uint32_t> KeyStreamWords(std::vector<Key> keys, bool closed = true)
{
    std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) { return x.time < y.time; });
    std::vector<uint32_t> words;
    for (size_t i = 0; i < keys.size();)
    {
        size_t j = i;
        while (j < keys.size() && keys[j].time == keys[i].time)
            ++j;
        words.push_back(FloatWord(keys[i].time));
        words.push_back(uint32_t(j - i));
        for (; i < j; ++i)
            for (uint32_t w : {keys[i].curve, FloatWord(keys[i].a), FloatWord(keys[i].b), FloatWord(keys[i].c),
                               FloatWord(keys[i].d)})
                words.push_back(w);
    }
    if (closed)
    {
        words.push_back(FloatWord(INFINITY));
        words.push_back(0);
    }
    return words;
}

class ClipBuilder
{
public:
    kelvora::memory::ChainedAllocator allocator{1 << 16};
    clip::ClipMuscleConstant* constant = nullptr;
    clip::Clip* data = nullptr;

    ClipBuilder()
    {
        constant = clip::NewClipMuscleConstant(allocator);
        data = kelvora::record_allocation::NewRecord<clip::Clip>(allocator);
        constant->m_Clip.Set(data);
        // The flags a test names; the stored default keeps the original height.
        constant->m_KeepOriginalPositionY = false;
    }

    template <class T>
    T* Copy(const std::vector<T>& items)
    {
        T* out = kelvora::record_allocation::NewArray<T>(allocator, uint32_t(items.size()));
        if (!items.empty())
            std::memcpy(static_cast<void*>(out), items.data(), sizeof(T) * items.size());
        return out;
    }

    void SetStreamWords(const std::vector<uint32_t>& words, uint32_t curveCount)
    {
        data->m_StreamedClip.m_DataCount = uint32_t(words.size());
        data->m_StreamedClip.m_Data.Set(Copy(words));
        data->m_StreamedClip.m_CurveCount = curveCount;
    }
    void SetStreamed(const std::vector<Key>& keys, uint32_t curveCount, bool closed = true)
    {
        SetStreamWords(KeyStreamWords(keys, closed), curveCount);
    }
    /// frames x curves samples, frame-major.
    void SetDense(uint32_t curveCount, float sampleRate, float beginTime, const std::vector<float>& samples)
    {
        clip::DenseClip& dense = data->m_DenseClip;
        dense.m_CurveCount = curveCount;
        dense.m_FrameCount = curveCount ? int32_t(samples.size() / curveCount) : 0;
        dense.m_SampleRate = sampleRate;
        dense.m_BeginTime = beginTime;
        dense.m_SampleArrayCount = uint32_t(samples.size());
        dense.m_SampleArray.Set(Copy(samples));
    }
    void SetConstants(const std::vector<float>& values)
    {
        data->m_ConstantClip.m_DataCount = uint32_t(values.size());
        data->m_ConstantClip.m_Data.Set(Copy(values));
    }
    /// A zero value delta per curve of the three parts.
    void CoverDeltas()
    {
        const uint32_t curves = data->m_StreamedClip.m_CurveCount + data->m_DenseClip.m_CurveCount +
                                data->m_ConstantClip.m_DataCount;
        constant->m_ValueArrayDeltaCount = curves;
        constant->m_ValueArrayDelta.Set(Copy(std::vector<clip::ValueDelta>(curves)));
    }
    /// Slots base .. base + count - 1 bound to curves first .. first + count - 1.
    void Bind(uint32_t baseSlot, uint32_t firstCurve, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            constant->m_IndexArray[baseSlot + i] = int32_t(firstCurve + i);
    }
};
}  // namespace clip_test
