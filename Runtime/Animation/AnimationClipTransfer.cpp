// AnimationClip's stored form (version 4), one field walk for the four
// transfer kinds: its curve records, the compression of rotation curves for
// writing and their decoding after reading, and the loading of the clip
// constant into the clip's allocator with the one check it passes before
// the clip keeps it.
#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationMessages.h"
#include "Runtime/AnimationRuntime/Clip/ClipMuscle.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/CompressedAnimationCurve.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

namespace
{
constexpr uint32_t kMetaCurveList = 0x1;   // the curve and event vectors
constexpr uint32_t kMetaClipFlag = 0x10;   // "m_Compressed", "m_UseHighQualityCurve"
/// A first key earlier than this is a negative time for compression.
constexpr float kNegativeTimeTolerance = -0.00001f;

/// A packed vector in its full stored form (item count, range and start,
/// bytes, bit size) under the type name "PackedBitVector": the form the
/// clip stores its key times and slopes in.
template <class TransferFunction>
void TransferFullPackedVector(PackedBitVector& vector, const char* name, TransferFunction& transfer)
{
    if constexpr (TransferFunction::kIsBuildingTypeTree)
        transfer.BeginNode(name, "PackedBitVector", &vector, 0);
    transfer.Transfer(vector.m_NumItems, "m_NumItems");
    transfer.Transfer(vector.m_Range, "m_Range");
    transfer.Transfer(vector.m_Start, "m_Start");
    transfer.Transfer(vector.m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(vector.m_BitSize, "m_BitSize");
    transfer.Align();
    if constexpr (TransferFunction::kIsBuildingTypeTree)
        transfer.EndNode();
}

/// Whether the stored vectors agree with one another, so that decoding
/// allocates no more than the stored bytes can fill: one time and one
/// 32-bit value per key, four or eight slopes per key.
bool IsDecodable(const CompressedAnimationCurve& stored)
{
    const uint64_t keys = stored.m_Values.m_NumItems;
    if (!stored.m_Values.IsConsistent(PackedBitVector::Form::Quaternion) || stored.m_Times.m_NumItems != keys)
        return false;
    if (!stored.m_Times.IsConsistent(PackedBitVector::Form::Integer) ||
        !stored.m_Slopes.IsConsistent(PackedBitVector::Form::Float))
        return false;
    const uint64_t slopes = stored.m_Slopes.m_NumItems;
    return slopes == 4 * keys || slopes == 8 * keys;
}
}  // namespace

// --- The curve records' walks ---

template <>
struct SerializeTraits<CompressedAnimationCurve>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "CompressedAnimationCurve"; }
    // Path 4, times 20, values 8, slopes 20, the two modes 8.
    static constexpr size_t kMinBytes = 60;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = false;
    template <class TransferFunction>
    static void Transfer(CompressedAnimationCurve& curve, TransferFunction& transfer)
    {
        transfer.Transfer(curve.m_Path, "m_Path");
        TransferFullPackedVector(curve.m_Times, "m_Times", transfer);
        transfer.Transfer(curve.m_Values, "m_Values");
        TransferFullPackedVector(curve.m_Slopes, "m_Slopes", transfer);
        transfer.Transfer(curve.m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(curve.m_PostInfinity, "m_PostInfinity");
    }
};

template <>
struct SerializeTraits<QuaternionCurve> : SerializeValueStructTraitsBase<QuaternionCurve, 16, false>
{
    static const char* TypeName() { return "QuaternionCurve"; }
    template <class TransferFunction>
    static void Transfer(QuaternionCurve& record, TransferFunction& transfer)
    {
        transfer.Transfer(record.curve, "curve");
        transfer.Transfer(record.path, "path");
        if constexpr (TransferFunction::kIsReading)
            record.hash = 0;  // the path may have changed
    }
};

template <>
struct SerializeTraits<Vector3Curve> : SerializeValueStructTraitsBase<Vector3Curve, 16, false>
{
    static const char* TypeName() { return "Vector3Curve"; }
    template <class TransferFunction>
    static void Transfer(Vector3Curve& record, TransferFunction& transfer)
    {
        transfer.Transfer(record.curve, "curve");
        transfer.Transfer(record.path, "path");
        if constexpr (TransferFunction::kIsReading)
            record.hash = 0;
    }
};

template <>
struct SerializeTraits<FloatCurve>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "FloatCurve"; }
    static constexpr size_t kMinBytes = 32;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = true;
    template <class TransferFunction>
    static void Transfer(FloatCurve& record, TransferFunction& transfer)
    {
        transfer.Transfer(record.curve, "curve");
        transfer.Transfer(record.attribute, "attribute");
        transfer.Transfer(record.path, "path");
        transfer.Transfer(record.classID, "classID");
        transfer.Transfer(record.script, "script");
        if constexpr (TransferFunction::kIsReading)
            record.hash = 0;
    }
};

template <>
struct SerializeTraits<PPtrKeyframe>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "PPtrKeyframe"; }
    static constexpr size_t kMinBytes = 12;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = true;
    template <class TransferFunction>
    static void Transfer(PPtrKeyframe& key, TransferFunction& transfer)
    {
        transfer.Transfer(key.time, "time");
        transfer.Transfer(key.value, "value");
    }
};

template <>
struct SerializeTraits<PPtrCurve>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "PPtrCurve"; }
    static constexpr size_t kMinBytes = 24;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = true;
    template <class TransferFunction>
    static void Transfer(PPtrCurve& record, TransferFunction& transfer)
    {
        transfer.Transfer(record.curve, "curve");
        transfer.Transfer(record.attribute, "attribute");
        transfer.Transfer(record.path, "path");
        transfer.Transfer(record.classID, "classID");
        transfer.Transfer(record.script, "script");
    }
};

template <>
struct SerializeTraits<AnimationClipBindingConstant>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "AnimationClipBindingConstant"; }
    static constexpr size_t kMinBytes = 8;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = true;
    template <class TransferFunction>
    static void Transfer(AnimationClipBindingConstant& constant, TransferFunction& transfer)
    {
        transfer.Transfer(constant.genericBindings, "genericBindings");
        transfer.Transfer(constant.pptrCurveMapping, "pptrCurveMapping");
    }
};

// --- The clip's walk ---

template <class TransferFunction>
void AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    using StoredList = std::vector<CompressedAnimationCurve>;
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        // Both lists are always described.
        StoredList none;
        transfer.Transfer(m_RotationCurves, "m_RotationCurves", kMetaCurveList);
        transfer.Transfer(none, "m_CompressedRotationCurves", kMetaCurveList);
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        if (m_Compressed)
        {
            QuaternionCurves none;
            transfer.Transfer(none, "m_RotationCurves", kMetaCurveList);
            StoredList compressed(m_RotationCurves.size());
            bool warned = false;
            for (size_t i = 0; i < m_RotationCurves.size(); ++i)
            {
                const AnimationCurveQuaternion& curve = m_RotationCurves[i].curve;
                if (!warned && curve.GetKeyCount() > 0 && curve.GetKey(0).time < kNegativeTimeTolerance)
                {
                    LogMessage(FormatLogText(animation_messages::kCompressedNegativeTimeKeys, GetName()),
                               GetInstanceId());
                    warned = true;
                }
                compressed[i].FromQuaternionCurve(m_RotationCurves[i].path, curve);
            }
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kMetaCurveList);
        }
        else
        {
            StoredList none;
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kMetaCurveList);
            transfer.Transfer(none, "m_CompressedRotationCurves", kMetaCurveList);
        }
    }
    else if constexpr (TransferFunction::kIsReading)
    {
        if (m_Compressed)
        {
            // Plain rotations stored beside compressed ones are not used.
            QuaternionCurves ignored;
            transfer.Transfer(ignored, "m_RotationCurves", kMetaCurveList);
            ignored = QuaternionCurves();
            // PERF: clips are read one after another; the stored records of
            // the last one keep their storage for the next.
            static thread_local StoredList compressed;
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kMetaCurveList);
            // The curves at each index are replaced whole by their decoding.
            m_RotationCurves.resize(compressed.size());
            for (size_t i = 0; i < compressed.size(); ++i)
            {
                QuaternionCurve& rotation = m_RotationCurves[i];
                rotation.hash = 0;
                if (IsDecodable(compressed[i]))
                {
                    compressed[i].ToQuaternionCurve(rotation.path, rotation.curve);
                    continue;
                }
                if (!transfer.GetCachedReader().HasFailed())
                    LogError(FormatLogText(animation_messages::kCompressedCurveDamaged, GetName(),
                                           compressed[i].m_Path.c_str()),
                             GetInstanceId());
                rotation = QuaternionCurve();
                rotation.path = compressed[i].m_Path;
            }
        }
        else
        {
            StoredList ignored;
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kMetaCurveList);
            transfer.Transfer(ignored, "m_CompressedRotationCurves", kMetaCurveList);
        }
    }
    // Remapping: rotations hold no references.
}

template <class TransferFunction>
void AnimationClip::TransferClipConstant(TransferFunction& transfer)
{
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        // Described from default instances: the clip's own data are not
        // touched.
        transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
        kelvora::clip::ClipMuscleConstant layout;
        transfer.Transfer(layout, "m_MuscleClip");
        AnimationClipBindingConstant bindings;
        transfer.Transfer(bindings, "m_ClipBindingConstant");
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        kelvora::TransferConstant(transfer, m_ClipAllocator, m_MuscleClipSize, "m_MuscleClipSize", m_MuscleClip,
                                  "m_MuscleClip");
        transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");
    }
    else if constexpr (TransferFunction::kIsReading)
    {
        CacheBlockReader& reader = transfer.GetCachedReader();
        transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
        // The stored size is outside input: it is reserved only when the
        // bytes left could expand to it in memory, before anything else.
        const size_t bytesLeft = reader.BytesRemaining();
        constexpr size_t kExpansion = kelvora::record_detail::kMaxMemoryPerStoredByte;
        const size_t limit = bytesLeft > (SIZE_MAX - kClipAllocatorBlockSize) / kExpansion
                                 ? SIZE_MAX
                                 : bytesLeft * kExpansion + kClipAllocatorBlockSize;
        const bool sizeFits = m_MuscleClipSize <= limit;
        if (!m_MuscleClip && sizeFits)
            m_ClipAllocator.Reserve(m_MuscleClipSize);
        {
            kelvora::memory::TransferAllocatorScope scope(&m_ClipAllocator);
            if (!m_MuscleClip)
                m_MuscleClip = kelvora::clip::NewClipMuscleConstant(m_ClipAllocator);
            if (m_MuscleClip)
                transfer.Transfer(*m_MuscleClip, "m_MuscleClip");
        }
        transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");

        // The one check a read constant passes before the clip keeps it; a
        // clip that fails it keeps its legacy curves and has no animator
        // data. A damaged stream has been reported by the reader already.
        const char* problem = nullptr;
        if (!m_MuscleClip)
            problem = "no memory for its constant";
        else if (!sizeFits)
            problem = "a constant size larger than the data left can hold";
        else if (!reader.HasFailed())
            kelvora::clip::ValidateClipMuscleConstant(*m_MuscleClip, &problem);
        if (reader.HasFailed() || problem)
        {
            if (problem && !reader.HasFailed())
                LogError(FormatLogText(animation_messages::kClipConstantDropped, GetName(), problem), GetInstanceId());
            DiscardAnimatorData();
        }
    }
    else
    {
        // Remapping: the constant holds no references.
        transfer.Transfer(m_ClipBindingConstant, "m_ClipBindingConstant");
    }
}

template <class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_AnimationType, "m_AnimationType");
    transfer.Transfer(m_Compressed, "m_Compressed", kMetaClipFlag);
    transfer.Transfer(m_UseHighQualityCurve, "m_UseHighQualityCurve", kMetaClipFlag);
    transfer.Align();
    TransferRotationCurves(transfer);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kMetaCurveList);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kMetaCurveList);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kMetaCurveList);
    transfer.Transfer(m_PPtrCurves, "m_PPtrCurves", kMetaCurveList);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_Bounds, "m_Bounds");
    TransferClipConstant(transfer);
    transfer.Transfer(m_Events, "m_Events", kMetaCurveList);
}

void AnimationClip::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void AnimationClip::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void AnimationClip::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void AnimationClip::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}
