// The mix: each block renders the graph from the master group's head, every
// unit once (its buffer is kept for the block), in 32-bit float stereo at
// the output rate. A channel resamples its sound linearly from a 32.32
// fixed-point position, so that a rate of exactly 1 or 2 reads exact samples
// and a played length is exact to the frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kits/Audio/AudioKitEffects.h"
#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
constexpr double kFixedOne = 4294967296.0;  // 2^32
constexpr float kFracScale = 1.0f / 4294967296.0f;
constexpr float kSpeedOfSound = 340.0f;  // units per second at doppler scale 1
constexpr float kPi = 3.14159265358979323846f;

template <SoundFormat F>
inline float Sample(const uint8_t* data, size_t index)
{
    if constexpr (F == kSoundFormatPcm8)
    {
        return float(int8_t(data[index])) * (1.0f / 128.0f);
    }
    else if constexpr (F == kSoundFormatPcm16)
    {
        int16_t value;
        memcpy(&value, data + index * 2, 2);
        return float(value) * (1.0f / 32768.0f);
    }
    else if constexpr (F == kSoundFormatPcm24)
    {
        const uint8_t* p = data + index * 3;
        int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(value) * (1.0f / 8388608.0f);
    }
    else if constexpr (F == kSoundFormatPcm32)
    {
        int32_t value;
        memcpy(&value, data + index * 4, 4);
        return float(double(value) * (1.0 / 2147483648.0));
    }
    else
    {
        float value;
        memcpy(&value, data + index * 4, 4);
        return value;
    }
}

struct ChannelGains
{
    float left = 0.0f;
    float right = 0.0f;
    uint64_t step = 0;  // frames of the sound per output frame, 32.32
};

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 Sub(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vector3& v)
{
    return std::sqrt(Dot(v, v));
}

/// Snaps the rounding residue of cos(π/2) to the silence the pan asks for.
float Snap(float gain)
{
    return std::fabs(gain) < 1.0e-6f ? 0.0f : gain;
}

/// Mixes [begin, frames) of the slot's sound into out; false once the
/// sound ended (not looping).
template <SoundFormat F, int C>
bool MixSound(ChannelSlot& slot, float* out, uint32_t begin, uint32_t frames, const ChannelGains& gains)
{
    const SoundState& sound = *slot.sound;
    const uint8_t* data = sound.data.data();
    const uint32_t count = sound.frames;
    const bool loop = (slot.mode & kModeLoopNormal) != 0;
    const uint64_t end = uint64_t(count) << 32;
    // Below this position the next frame is inside the sound too.
    const uint64_t safeEnd = uint64_t(count - 1) << 32;
    const uint64_t step = gains.step;
    const float gl = gains.left;
    const float gr = gains.right;
    // Sounds of more than two channels play their first two as a pair.
    const size_t stride = size_t(sound.channels);
    uint64_t pos = slot.position;
    uint32_t f = begin;
    while (f < frames)
    {
        if (pos >= end)
        {
            if (!loop)
            {
                slot.position = pos;
                return false;
            }
            pos %= end;
        }
        if (pos < safeEnd)
        {
            uint32_t run = frames - f;
            if (step != 0)
                run = uint32_t(std::min<uint64_t>(run, (safeEnd - pos + step - 1) / step));
            float* o = out + size_t(f) * 2;
            for (uint32_t i = 0; i < run; ++i)
            {
                const size_t index = size_t(pos >> 32);
                const float frac = float(uint32_t(pos)) * kFracScale;
                if constexpr (C == 1)
                {
                    const float s0 = Sample<F>(data, index);
                    const float s = s0 + (Sample<F>(data, index + 1) - s0) * frac;
                    o[0] += s * gl;
                    o[1] += s * gr;
                }
                else
                {
                    const float l0 = Sample<F>(data, index * stride);
                    const float r0 = Sample<F>(data, index * stride + 1);
                    o[0] += (l0 + (Sample<F>(data, (index + 1) * stride) - l0) * frac) * gl;
                    o[1] += (r0 + (Sample<F>(data, (index + 1) * stride + 1) - r0) * frac) * gr;
                }
                o += 2;
                pos += step;
            }
            f += run;
            continue;
        }
        // The last frame: its neighbour is the start when looping, else silence.
        const size_t index = size_t(pos >> 32);
        const float frac = float(uint32_t(pos)) * kFracScale;
        for (int c = 0; c < C; ++c)
        {
            const float s0 = Sample<F>(data, index * stride + c);
            const float s1 = loop ? Sample<F>(data, size_t(c)) : 0.0f;
            const float s = s0 + (s1 - s0) * frac;
            if constexpr (C == 1)
            {
                out[size_t(f) * 2] += s * gl;
                out[size_t(f) * 2 + 1] += s * gr;
            }
            else
            {
                out[size_t(f) * 2 + c] += s * (c == 0 ? gl : gr);
            }
        }
        ++f;
        pos += step;
    }
    slot.position = pos;
    return loop || pos < end;
}

/// The same for a sound that decodes while it plays: the frames come from
/// its window, filled as the position moves on. A starved source leaves the
/// rest of the block silent and the position where it was.
bool MixStream(ChannelSlot& slot, float* out, uint32_t begin, uint32_t frames, const ChannelGains& gains)
{
    SoundState& sound = *slot.sound;
    const bool loop = (slot.mode & kModeLoopNormal) != 0;
    const size_t stride = size_t(sound.channels);
    const bool stereo = sound.channels >= 2;
    uint64_t pos = slot.position;
    for (uint32_t f = begin; f < frames; ++f)
    {
        const uint64_t index = pos >> 32;
        if (index + 2 > sound.windowStart + sound.windowFrames && !FillStream(sound, index + 2, loop))
            break;
        const uint64_t windowEnd = sound.windowStart + sound.windowFrames;
        if (index >= windowEnd || index < sound.windowStart)
        {
            slot.position = pos;
            return false;  // the stream ended
        }
        const float* frame = sound.window.data() + size_t(index - sound.windowStart) * stride;
        const bool hasNext = index + 1 < windowEnd;
        const float frac = float(uint32_t(pos)) * kFracScale;
        const float l0 = frame[0];
        const float l1 = hasNext ? frame[stride] : 0.0f;
        const float l = l0 + (l1 - l0) * frac;
        if (stereo)
        {
            const float r0 = frame[1];
            const float r1 = hasNext ? frame[stride + 1] : 0.0f;
            out[size_t(f) * 2] += l * gains.left;
            out[size_t(f) * 2 + 1] += (r0 + (r1 - r0) * frac) * gains.right;
        }
        else
        {
            out[size_t(f) * 2] += l * gains.left;
            out[size_t(f) * 2 + 1] += l * gains.right;
        }
        pos += gains.step;
    }
    slot.position = pos;
    return true;
}

template <int C>
bool MixSoundOfFormat(ChannelSlot& slot, float* out, uint32_t begin, uint32_t frames, const ChannelGains& gains)
{
    switch (slot.sound->format)
    {
        case kSoundFormatPcm8: return MixSound<kSoundFormatPcm8, C>(slot, out, begin, frames, gains);
        case kSoundFormatPcm16: return MixSound<kSoundFormatPcm16, C>(slot, out, begin, frames, gains);
        case kSoundFormatPcm24: return MixSound<kSoundFormatPcm24, C>(slot, out, begin, frames, gains);
        case kSoundFormatPcm32: return MixSound<kSoundFormatPcm32, C>(slot, out, begin, frames, gains);
        case kSoundFormatPcmFloat: return MixSound<kSoundFormatPcmFloat, C>(slot, out, begin, frames, gains);
        default: return false;
    }
}
}  // namespace

namespace
{
/// The channel's gains and rate for this block, with its 3D placement.
ChannelGains ComputeGains(SystemState& system, size_t index, bool stereoSource)
{
    ChannelSlot& slot = system.channels[index];
    float volume = slot.mute ? 0.0f : slot.volume;
    float pan = slot.pan;
    double doppler = 1.0;
    if (slot.mode & kMode3D)
    {
        const Vector3 offset = Sub(slot.position3D, system.listenerPosition);
        const float distance = Length(offset);
        float attenuation = 1.0f;
        if (system.rolloff && (slot.mode & kMode3DCustomRolloff))
        {
            attenuation = system.rolloff(system.MakeChannel(index), distance);
            attenuation = std::isfinite(attenuation) ? std::clamp(attenuation, 0.0f, 1.0f) : 0.0f;
        }
        else if (distance > slot.minDistance)
        {
            const float clamped = std::min(distance, slot.maxDistance);
            const float scaled = slot.minDistance + (clamped - slot.minDistance) * system.rolloffScale;
            attenuation = scaled > 0.0f ? std::min(1.0f, slot.minDistance / scaled) : 1.0f;
        }

        float cone = 1.0f;
        float pan3D = 0.0f;
        if (distance > 1.0e-6f)
        {
            const Vector3 toListener{-offset.x / distance, -offset.y / distance, -offset.z / distance};
            if (slot.coneInside < 360.0f || slot.coneOutside < 360.0f)
            {
                const float orientationLength = Length(slot.coneOrientation);
                if (orientationLength > 1.0e-6f)
                {
                    const float cosine = std::clamp(Dot(slot.coneOrientation, toListener) / orientationLength, -1.0f, 1.0f);
                    // The cone angles are whole apertures: twice the angle off the axis.
                    const float angle = 2.0f * std::acos(cosine) * (180.0f / kPi);
                    if (angle >= slot.coneOutside)
                        cone = slot.coneOutsideVolume;
                    else if (angle > slot.coneInside)
                        cone = 1.0f + (slot.coneOutsideVolume - 1.0f) * (angle - slot.coneInside) /
                                          (slot.coneOutside - slot.coneInside);
                }
            }
            Vector3 right = Cross(system.listenerUp, system.listenerForward);
            const float rightLength = Length(right);
            if (rightLength > 1.0e-6f)
                pan3D = std::clamp(Dot(offset, right) / (rightLength * distance), -1.0f, 1.0f);
            pan3D *= 1.0f - slot.spread / 360.0f;

            const float speed = kSpeedOfSound * system.dopplerScale;
            if (speed > 0.0f && slot.dopplerLevel > 0.0f)
            {
                const float sourceSpeed = Dot(slot.velocity3D, toListener) * slot.dopplerLevel;
                const float listenerSpeed = Dot(system.listenerVelocity, toListener) * slot.dopplerLevel;
                // Bounded so that a source at the speed of sound stays finite.
                const double denominator = std::max(double(speed - sourceSpeed), 0.1 * speed);
                doppler = std::clamp(double(speed - listenerSpeed) / denominator, 0.0, 10.0);
            }
        }
        const float level = slot.panLevel;
        pan = level * pan3D + (1.0f - level) * pan;
        volume *= level * attenuation * cone + (1.0f - level);
    }

    ChannelGains gains;
    if (stereoSource)
    {
        gains.left = std::min(1.0f, 1.0f - pan) * volume;
        gains.right = std::min(1.0f, 1.0f + pan) * volume;
    }
    else
    {
        const float angle = (pan + 1.0f) * (kPi / 4.0f);
        gains.left = Snap(std::cos(angle)) * volume;
        gains.right = Snap(std::sin(angle)) * volume;
    }
    const double rate = double(slot.frequency) * doppler / double(SystemState::kSampleRate);
    gains.step = uint64_t(std::llround(rate * kFixedOne));
    return gains;
}

struct BlockContext
{
    SystemState& system;
    uint32_t frames;
    KitVector<uint32_t>& ended;
};

const float* RenderUnit(BlockContext& context, UnitState* unit);

void SumInputs(BlockContext& context, UnitState* unit, float* out)
{
    const size_t samples = size_t(context.frames) * SystemState::kOutputChannels;
    for (UnitState* input : unit->inputs)
    {
        const float* in = RenderUnit(context, input);
        for (size_t i = 0; i < samples; ++i)
            out[i] += in[i];
    }
}

void MixChannel(BlockContext& context, UnitState* unit, float* out)
{
    SystemState& system = context.system;
    const size_t index = size_t(unit->channelSlot);
    ChannelSlot& slot = system.channels[index];
    if (!slot.inUse || slot.paused)
        return;
    uint32_t begin = 0;
    if (slot.startClock > system.dspClock)
    {
        const uint64_t wait = slot.startClock - system.dspClock;
        if (wait >= context.frames)
            return;
        begin = uint32_t(wait);
    }
    if (slot.playedDSP)
    {
        // A played unit's output is stereo: balance, volume and 3D as for a stereo sound.
        const ChannelGains gains = ComputeGains(system, index, true);
        KitVector<float>& mixed = unit->side;
        mixed.assign(size_t(context.frames) * 2, 0.0f);
        SumInputs(context, unit, mixed.data());
        for (uint32_t f = begin; f < context.frames; ++f)
        {
            out[f * 2] += mixed[f * 2] * gains.left;
            out[f * 2 + 1] += mixed[f * 2 + 1] * gains.right;
        }
        return;
    }
    if (!slot.sound)
        return;
    const bool stereo = slot.sound->channels >= 2;
    const ChannelGains gains = ComputeGains(system, index, stereo);
    bool going = false;
    if (slot.sound->decoder)
        going = MixStream(slot, out, begin, context.frames, gains);
    else
        going = stereo ? MixSoundOfFormat<2>(slot, out, begin, context.frames, gains)
                       : MixSoundOfFormat<1>(slot, out, begin, context.frames, gains);
    if (!going)
        context.ended.push_back(uint32_t(index));
}

const float* RenderUnit(BlockContext& context, UnitState* unit)
{
    const size_t samples = size_t(context.frames) * SystemState::kOutputChannels;
    if (unit->renderedBlock == context.system.blockCounter)
        return unit->buffer.data();
    // Marked first: a unit reached again through a cycle reads what it has.
    unit->renderedBlock = context.system.blockCounter;
    unit->buffer.resize(samples);
    float* out = unit->buffer.data();
    std::fill(out, out + samples, 0.0f);
    switch (unit->kind)
    {
        case UnitState::Kind::ChannelUnit: MixChannel(context, unit, out); break;
        case UnitState::Kind::GroupHead:
        {
            SumInputs(context, unit, out);
            const float volume = unit->group->volume;
            if (volume != 1.0f)
                for (size_t i = 0; i < samples; ++i)
                    out[i] *= volume;
            break;
        }
        case UnitState::Kind::Custom:
        {
            SumInputs(context, unit, out);
            if (unit->read && !unit->bypass)
            {
                // The callback reads its input from a copy and writes the unit's buffer.
                unit->side.assign(out, out + samples);
                unit->read(unit, unit->side.data(), out, context.frames, SystemState::kOutputChannels,
                           SystemState::kOutputChannels);
            }
            break;
        }
        case UnitState::Kind::Effect:
        {
            SumInputs(context, unit, out);
            if (!unit->bypass)
                unit->effect->Process(out, context.frames, SystemState::kOutputChannels);
            break;
        }
    }
    return out;
}

/// Adds the 3D reverbs to out: every channel rendered this block sends its
/// signal at its room level, and each active reverb takes the sends at its
/// weight for the listener's position. An inactive or distant reverb still
/// runs on silence, so its tail dies away instead of stopping.
void MixReverbs(SystemState& system, float* out, uint32_t frames)
{
    const size_t samples = size_t(frames) * SystemState::kOutputChannels;
    system.reverbSend.assign(samples, 0.0f);
    float* send = system.reverbSend.data();
    for (ChannelSlot& slot : system.channels)
    {
        if (!slot.inUse || slot.unit->renderedBlock != system.blockCounter)
            continue;
        const float gain = MillibelsToGain(float(slot.reverb.room));
        if (gain <= 0.0f)
            continue;
        const float* in = slot.unit->buffer.data();
        for (size_t i = 0; i < samples; ++i)
            send[i] += in[i] * gain;
    }
    system.scratch.resize(samples);
    float* weighted = system.scratch.data();
    for (ReverbState* reverb : system.reverbs)
    {
        const float weight = reverb->active ? reverb->WeightAt(system.listenerPosition) : 0.0f;
        for (size_t i = 0; i < samples; ++i)
            weighted[i] = send[i] * weight;
        reverb->engine->Process(weighted, out, frames);
    }
}
}  // namespace

void SystemState::MixBlock(float* out, uint32_t frames)
{
    const size_t samples = size_t(frames) * kOutputChannels;
    ++blockCounter;
    KitVector<uint32_t> ended;
    BlockContext context{*this, frames, ended};
    // The master group's units follow its head: the output is the last one.
    UnitState* last = master->head;
    for (size_t steps = 0; !last->outputs.empty() && steps <= units.size(); ++steps)
        last = last->outputs.front();
    const float* mixed = RenderUnit(context, last);
    memcpy(out, mixed, samples * sizeof(float));
    // Channels that play into a group cut off from the master still move on.
    for (ChannelSlot& slot : channels)
        if (slot.inUse && slot.unit->renderedBlock != blockCounter)
            RenderUnit(context, slot.unit);
    if (!reverbs.empty())
        MixReverbs(*this, out, frames);
    for (uint32_t index : ended)
        FreeSlot(channels[index]);
    dspClock += frames;
}

bool SystemState::MixFrames(float* out, uint32_t frames)
{
    bool mixed = true;
    while (frames > 0)
    {
        const uint32_t block = std::min(frames, bufferLength);
        try
        {
            MixBlock(out, block);
        }
        catch (const std::bad_alloc&)
        {
            // The memory callbacks refused a block's buffers: this block is
            // silence and the clock moves on, so the output keeps its pace.
            std::fill(out, out + size_t(block) * kOutputChannels, 0.0f);
            dspClock += block;
            mixed = false;
        }
        out += size_t(block) * kOutputChannels;
        frames -= block;
    }
    return mixed;
}
}  // namespace AudioKit
