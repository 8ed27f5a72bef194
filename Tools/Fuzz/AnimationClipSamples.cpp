/*
 * Turns a 32-bit seed into an animation clip whose contents follow from that seed alone, so a seed
 * can stand for a whole clip. BuildSampleClip fills the curves and events first. When seed bit 2
 * is set it ends with FillConstant, which runs a throwaway write so that the clip holds a
 * constant, then hangs filled arrays on it. Those arrays come from the clip's own allocator
 * through Pieces, and each count is set beside its array, because readers walk the arrays by these
 * counts.
 */
#include "Tools/Fuzz/AnimationClipSamples.h"

#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"

namespace
{
// Takes one block from the allocator and value-initializes each element in place, so numbers start
// at zero. FillConstant relies on this for the constant clip's floats, which it never fills
// itself. Nothing here frees the block.
template <class T>
T* Pieces(kelvora::memory::ChainedAllocator& allocator, uint32_t count)
{
    T* items = static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignof(T)));
    for (uint32_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

/// The constant a write makes, then filled the way a clip's importer would.
void FillConstant(AnimationClip& clip, uint32_t seed)
{
    // FillConstant is reached only with seed bit 2 set, so seed & 7 is 4 to 7 and the size runs
    // from 2112 to 2160.
    clip.SetMuscleClipSize(2048 + 16 * (seed & 7));
    dynamic_array<uint8_t> scratch;
    // The bytes in scratch are dropped; the write is run for the constant it leaves in the clip.
    MemoryCacheWriter cacher(scratch);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    clip.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    kelvora::clip::ClipMuscleConstant* constant = clip.GetHeldClipConstant();
    if (!constant || constant->m_Clip.IsNull())
        return;
    kelvora::memory::ChainedAllocator& allocator = clip.GetClipAllocator();
    kelvora::clip::Clip& data = *constant->m_Clip;
    const uint32_t curves = 1 + (seed >> 4) % 5;
    // One key frame at 0 with a key per curve, then the closing +infinity
    // frame.
    const uint32_t wordCount = 2 + 5 * curves + 2;
    // Two words of frame header, five per curve (its index and four floats), then two for the
    // closing frame. Seed 0x24 gives 3 curves and 19 words, with infinity at index 17 and a zero
    // curve count at 18.
    data.m_StreamedClip.m_DataCount = wordCount;
    uint32_t* words = Pieces<uint32_t>(allocator, wordCount);
    const float infinity = INFINITY;
    words[0] = 0;
    words[1] = curves;
    for (uint32_t c = 0; c < curves; ++c)
    {
        words[2 + 5 * c] = c;
        // The product's low 16 bits touch only the mantissa of 0.25, so each float stays finite
        // and below 0.252.
        for (uint32_t k = 1; k < 5; ++k)
            words[2 + 5 * c + k] = 0x3E800000u + ((c * 5 + k) * 2654435761u & 0xFFFFu);  // 0.25 and a little
    }
    // Copied as bits, since assigning the float to a uint32_t would convert its value.
    std::memcpy(&words[2 + 5 * curves], &infinity, sizeof(infinity));
    words[3 + 5 * curves] = 0;
    data.m_StreamedClip.m_Data.Set(words);
    data.m_StreamedClip.m_CurveCount = curves;
    data.m_DenseClip.m_FrameCount = 3;
    data.m_DenseClip.m_CurveCount = curves;
    data.m_DenseClip.m_SampleRate = 30.0f;
    data.m_DenseClip.m_SampleArrayCount = 3 * curves;
    float* samples = Pieces<float>(allocator, 3 * curves);
    for (uint32_t i = 0; i < 3 * curves; ++i)
        samples[i] = 0.5f * float(i);
    data.m_DenseClip.m_SampleArray.Set(samples);
    data.m_ConstantClip.m_DataCount = curves;
    data.m_ConstantClip.m_Data.Set(Pieces<float>(allocator, curves));
    kelvora::ValueArrayConstant* values = data.m_Binding.Get();
    if (values)
    {
        values->m_Count = curves;
        values->m_ValueArray.Set(Pieces<kelvora::ValueConstant>(allocator, curves));
    }
    constant->m_ValueArrayDeltaCount = 3 * curves;
    constant->m_ValueArrayDelta.Set(Pieces<kelvora::clip::ValueDelta>(allocator, 3 * curves));
    // Both entries name a curve from 0 to curves - 1, so they stay inside the arrays sized above.
    constant->m_IndexArray[0] = 0;
    constant->m_IndexArray[7] = int32_t(curves - 1);
    constant->m_LoopTime = (seed & 8) != 0;
    // The same variable is pushed twice, so the object-reference binding keeps the first one's
    // path and attribute. The single mapping entry goes with that second binding.
    GenericBinding binding;
    binding.path = seed * 2246822519u;
    binding.attribute = 1 + seed % 3;
    binding.classID = 4;
    clip.GetBindingConstant().genericBindings.push_back(binding);
    binding.isPPtrCurve = 1;
    binding.customType = 21;
    binding.classID = 25;
    clip.GetBindingConstant().genericBindings.push_back(binding);
    clip.GetBindingConstant().pptrCurveMapping.push_back(PPtr<Object>());
}
}  // namespace

// Curves are appended, so a clip that is not fresh would keep its old ones too. Some choices share
// seed bits: seed 6 gives 3 keys, 2 rotation curves, an event and a constant.
void BuildSampleClip(AnimationClip& clip, uint32_t seed)
{
    clip.SetName("sample");
    clip.SetCompressed((seed & 1) != 0);
    clip.SetSampleRate((seed & 64) ? 0.0f : 30.0f);
    clip.SetWrapMode(int32_t(seed % 3) * 2);
    const int keys = 2 + int(seed % 5);
    for (int c = 0; c < 1 + int((seed >> 2) % 3); ++c)
    {
        // The reference is taken anew in each pass, because emplace_back may move the earlier
        // curves.
        clip.GetRotationCurves().emplace_back();
        QuaternionCurve& rotation = clip.GetRotationCurves().back();
        rotation.path = c == 0 ? "" : "root/bone" + std::to_string(c);
        for (int k = 0; k < keys; ++k)
        {
            const float angle = 0.4f * float(k + c);
            // A first key at -0.25 s on some seeds: compressed writes shift it.
            const float time = float(k) * 0.1f - ((seed & 32) ? 0.25f : 0.0f);
            rotation.curve.AddKey(KeyframeTpl<Quaternionf>(time, Quaternionf(0, std::sin(angle), 0, std::cos(angle))));
        }
        clip.GetPositionCurves().emplace_back();
        clip.GetPositionCurves().back().path = rotation.path;
        for (int k = 0; k < keys; ++k)
            clip.GetPositionCurves().back().curve.AddKey(
                KeyframeTpl<Vector3f>(float(k) * 0.1f, Vector3f(float(k), float(c), 0)));
    }
    AnimationCurve fade;
    for (int k = 0; k < keys; ++k)
        fade.AddKey(Keyframe(float(k) * 0.2f, float(k % 2)));
    clip.SetCurve("root", 23, PPtr<MonoScript>(), "m_Enabled", &fade);
    if (seed & 2)
    {
        clip.GetPPtrCurves().emplace_back();
        clip.GetPPtrCurves().back().attribute = "m_Sprite";
        clip.GetPPtrCurves().back().classID = 212;
        clip.GetPPtrCurves().back().curve.push_back(PPtrKeyframe{0.5f, PPtr<Object>()});
        AnimationEvent event;
        event.time = 0.25f;
        event.functionName = "Footstep";
        clip.AddEvent(event);
    }
    if (seed & 4)
    {
        // Comes last, so that the write inside FillConstant sees a generic clip with its curves
        // and events complete.
        clip.SetAnimationType(AnimationClip::kGeneric);
        FillConstant(clip, seed);
    }
}
