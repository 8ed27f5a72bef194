#pragma once
// The clip constant: what an animator samples of an animation clip. Its
// curves are stored three ways (streamed keys, dense frames, constants),
// numbered in that order, next to the map from the 134 clip muscle slots to
// curve indices, the clip's time range, its loop and root-motion settings and
// its reference transforms. The records follow Records.h: they live in their
// owner's chained allocator, refer to one another by OffsetPtr and are
// released with it.
//
// The field order below is the stored order; nothing builds a constant from
// a clip's legacy curves.
#include <cstdint>

#include "Runtime/AnimationRuntime/Human.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"
#include "Runtime/AnimationRuntime/ValueArray.h"

namespace kelvora::clip
{
/// Curves as a stream of keys in time order; the word format belongs to the
/// sampler.
struct StreamedClip
{
    uint32_t m_DataCount = 0;
    OffsetPtr<uint32_t> m_Data;  // "data"
    uint32_t m_CurveCount = 0;   // "curveCount"

    static const char* GetTypeString() { return "StreamedClip"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_DataCount, m_Data, "data");
        transfer.Transfer(m_CurveCount, "curveCount");
    }
};

/// Curves sampled at a fixed rate: frame f holds m_CurveCount values.
struct DenseClip
{
    int32_t m_FrameCount = 0;
    uint32_t m_CurveCount = 0;
    float m_SampleRate = 0.0f;  // frames per second
    float m_BeginTime = 0.0f;   // time of frame 0
    uint32_t m_SampleArrayCount = 0;
    OffsetPtr<float> m_SampleArray;  // frame-major

    static const char* GetTypeString() { return "DenseClip"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_FrameCount, "m_FrameCount");
        transfer.Transfer(m_CurveCount, "m_CurveCount");
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        transfer.Transfer(m_BeginTime, "m_BeginTime");
        TransferBlobArray(transfer, m_SampleArrayCount, m_SampleArray, "m_SampleArray");
    }
};

/// Curves that hold one value for the whole clip.
struct ConstantClip
{
    uint32_t m_DataCount = 0;
    OffsetPtr<float> m_Data;  // "data"

    static const char* GetTypeString() { return "ConstantClip"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_DataCount, m_Data, "data");
    }
};

/// The curves of a clip. A fresh Clip is all zeros: every part empty.
struct Clip
{
    StreamedClip m_StreamedClip;
    DenseClip m_DenseClip;
    ConstantClip m_ConstantClip;
    OffsetPtr<ValueArrayConstant> m_Binding;  // the clip's values; null until read or written

    static const char* GetTypeString() { return "Clip"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StreamedClip, "m_StreamedClip");
        transfer.Transfer(m_DenseClip, "m_DenseClip");
        transfer.Transfer(m_ConstantClip, "m_ConstantClip");
        transfer.Transfer(m_Binding, "m_Binding");
    }
};

/// One curve's value at the clip's start and at its stop.
struct ValueDelta
{
    float m_Start = 0.0f;
    float m_Stop = 0.0f;

    static const char* GetTypeString() { return "ValueDelta"; }
    static constexpr size_t kMinSerializedBytes = 8;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Stop, "m_Stop");
    }
};

struct alignas(16) ClipMuscleConstant
{
    /// The stored form's version.
    static constexpr int kSerializedVersion = 2;

    human::HumanPose m_DeltaPose;
    math::xform m_StartX;          // body root at the start
    math::xform m_LeftFootStartX;
    math::xform m_RightFootStartX;
    math::xform m_MotionStartX;    // the motion transform at the start
    math::xform m_MotionStopX;     // and at the stop
    math::float4 m_AverageSpeed;
    OffsetPtr<Clip> m_Clip;        // null until read or written
    float m_StartTime = 0.0f;      // seconds
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;  // degrees
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;    // cycles
    float m_AverageAngularSpeed = 0.0f;
    staticvector<int32_t, kClipIndexArraySize> m_IndexArray;  // curve index per muscle slot; -1 none
    uint32_t m_ValueArrayDeltaCount = 0;
    OffsetPtr<ValueDelta> m_ValueArrayDelta;  // by curve index
    bool m_Mirror = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_KeepOriginalOrientation = false;
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;

    ClipMuscleConstant()
    {
        for (int32_t& index : m_IndexArray)
            index = -1;
    }

    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(kSerializedVersion);
        transfer.Transfer(m_DeltaPose, "m_DeltaPose");
        transfer.Transfer(m_StartX, "m_StartX");
        transfer.Transfer(m_LeftFootStartX, "m_LeftFootStartX");
        transfer.Transfer(m_RightFootStartX, "m_RightFootStartX");
        transfer.Transfer(m_MotionStartX, "m_MotionStartX");
        transfer.Transfer(m_MotionStopX, "m_MotionStopX");
        transfer.Transfer(m_AverageSpeed, "m_AverageSpeed");
        transfer.Transfer(m_Clip, "m_Clip");
        transfer.Transfer(m_StartTime, "m_StartTime");
        transfer.Transfer(m_StopTime, "m_StopTime");
        transfer.Transfer(m_OrientationOffsetY, "m_OrientationOffsetY");
        transfer.Transfer(m_Level, "m_Level");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_AverageAngularSpeed, "m_AverageAngularSpeed");
        transfer.Transfer(m_IndexArray, "m_IndexArray");
        TransferBlobArray(transfer, m_ValueArrayDeltaCount, m_ValueArrayDelta, "m_ValueArrayDelta");
        transfer.Transfer(m_Mirror, "m_Mirror");
        transfer.Transfer(m_LoopTime, "m_LoopTime");
        transfer.Transfer(m_LoopBlend, "m_LoopBlend");
        transfer.Transfer(m_LoopBlendOrientation, "m_LoopBlendOrientation");
        transfer.Transfer(m_LoopBlendPositionY, "m_LoopBlendPositionY");
        transfer.Transfer(m_LoopBlendPositionXZ, "m_LoopBlendPositionXZ");
        transfer.Transfer(m_KeepOriginalOrientation, "m_KeepOriginalOrientation");
        transfer.Transfer(m_KeepOriginalPositionY, "m_KeepOriginalPositionY");
        transfer.Transfer(m_KeepOriginalPositionXZ, "m_KeepOriginalPositionXZ");
        transfer.Transfer(m_HeightFromFeet, "m_HeightFromFeet");
        transfer.Align();
    }
};

static_assert(std::is_trivially_destructible_v<ClipMuscleConstant>, "released with its allocator");
static_assert(alignof(Clip) == 4 && alignof(ValueDelta) == 4 && alignof(ClipMuscleConstant) == 16);

/// A constant with its defaults, at alignment 16 from allocator; null when
/// the allocator has no memory.
ClipMuscleConstant* NewClipMuscleConstant(memory::Allocator& allocator);
}  // namespace kelvora::clip
