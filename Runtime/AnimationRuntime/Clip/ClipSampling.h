#pragma once
// Sampling of a clip's curves. Curve indices run over the three parts in
// order: streamed (piecewise cubics read from a time-ordered key stream),
// dense (frames at a fixed rate) and constant. Streamed sampling keeps the
// current segment of every streamed curve in a ClipMemory, so that playing
// forward reads only the key frames passed since the previous call.
//
// Key stream words, little-endian: a frame is (time float, key count k) and
// k keys of (curve index, a, b, c, d); a key starts its curve's segment at
// the frame's time, value = ((a u + b) u + c) u + d with u = t - time. A
// stream ends with a +infinity frame without keys; the seek is bounded by the
// stream's word count as well, so a stream without it stops at its end.
#include <cmath>  // INFINITY, the cached time before the first seek
#include <cstdint>

#include "Runtime/AnimationRuntime/Clip/ClipMuscleConstant.h"

namespace kelvora::clip
{
/// The sampling state of one clip for one animator. Not thread-safe: one
/// evaluation job owns it.
struct ClipMemory
{
    /// The streamed segments in blocks of four curves: block b holds four
    /// start times, then four a, four b, four c and four d (20 floats,
    /// 16-aligned). Zeroed at creation and on a rewind, so a curve without a
    /// key yet reads 0.
    float* m_Segments = nullptr;
    uint32_t m_StreamedCurveCount = 0;
    float m_CachedTime = -INFINITY;
    uint32_t m_CursorWord = 0;  // the next unread frame, as a word index into the stream
    uint32_t m_ConstantCurveCount = 0;  // constants SampleClip copies
    uint32_t m_FramesRead = 0;  // key frames applied since creation; a cost counter
};

/// Values of all evaluated curves of a clip, in curve-index order.
struct ClipOutput
{
    float* m_Values = nullptr;
    uint32_t m_Count = 0;
};

/// The four curves of a segment block; kSegmentBlockFloats floats per block.
inline constexpr uint32_t kSegmentBlockCurves = 4;
inline constexpr uint32_t kSegmentBlockFloats = 20;

/// evaluatedCurveCount sets how many constants SampleClip copies:
/// max(0, evaluated - streamed - dense). Null when the allocator has no memory.
ClipMemory* CreateClipMemory(const Clip& clip, uint32_t evaluatedCurveCount, memory::Allocator& allocator);
void DestroyClipMemory(ClipMemory* memory, memory::Allocator& allocator);
/// length floats, all 0; null when the allocator has no memory.
ClipOutput* CreateClipOutput(uint32_t length, memory::Allocator& allocator);
void DestroyClipOutput(ClipOutput* output, memory::Allocator& allocator);

/// The streamed, dense and constant curves in that order from the start of
/// output; nothing is written past output's length.
void SampleClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output);
/// One curve by clip curve index; 0 for an index past the three parts.
float SampleClipCurve(const Clip& clip, float time, ClipMemory& memory, uint32_t curveIndex);
/// The number of curves over the three parts.
uint32_t ClipCurveCount(const Clip& clip);

// --- The parts -------------------------------------------------------------------

/// Brings memory's segments to time: a time before the cached one rewinds to
/// the first frame; then every frame with a time <= time is applied.
void SeekStreamedClip(const StreamedClip& streamed, ClipMemory& memory, float time);
/// Seeks, then writes the memory's streamed curves to output (count values at most).
void SampleStreamedClip(const StreamedClip& streamed, ClipMemory& memory, float time, float* output, uint32_t count);
float SampleStreamedCurve(const StreamedClip& streamed, ClipMemory& memory, float time, uint32_t curve);

struct DenseFrames
{
    int32_t lower = 0;
    int32_t upper = 0;
    float fraction = 0.0f;  // with the sign of the frame position, as modff gives it
};
/// The frames around time, both clamped to the clip's frames.
DenseFrames DenseClipFrames(const DenseClip& dense, float time);
/// The dense curves at time (count values at most); 0 for a clip without frames.
void SampleDenseClip(const DenseClip& dense, float time, float* output, uint32_t count);
float SampleDenseCurve(const DenseClip& dense, float time, uint32_t curve);

/// Copies the first count constants (no more than the part holds).
void SampleConstantClip(const ConstantClip& constants, uint32_t count, float* output);
float ConstantClipValue(const ConstantClip& constants, uint32_t curve);
}  // namespace kelvora::clip
