// Channel handles: each call finds its slot by handle, and a slot whose
// generation moved on (the channel ended, was stopped or was stolen) answers
// kErrInvalidHandle.
#include <algorithm>
#include <cmath>

#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
using KitLock = std::scoped_lock<std::recursive_mutex>;

// One NaN or infinite component fails the whole vector, so the setters refuse it before any part
// reaches a slot.
bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

// Declares state and slot, or returns kErrInvalidHandle.
#define CHANNEL_SLOT()                                                \
    if (!m_System)                                                    \
        return kErrInvalidHandle;                                     \
    SystemState* state = static_cast<SystemState*>(m_System);         \
    KitLock lock(state->mutex);                                       \
    ChannelSlot* slot = state->FindSlot(m_Handle);                    \
    if (!slot)                                                        \
    return kErrInvalidHandle

Result Channel::Stop()
{
    // The probe stands ahead of the handle check and the lock, here and in the other probed
    // setters, so it also sees calls made on a dead handle.
    AUDIOKIT_PROBE("Channel::Stop", "%u", m_Handle);
    CHANNEL_SLOT();
    // The slot is released while the lock from CHANNEL_SLOT is still held, so no other call under
    // that mutex can see it half freed.
    state->FreeSlot(*slot);
    return kOk;
}

Result Channel::SetPaused(bool paused)
{
    AUDIOKIT_PROBE("Channel::SetPaused", "%u, %d", m_Handle, int(paused));
    CHANNEL_SLOT();
    slot->paused = paused;
    // The pause flag is what GetPausedAndKeep copies into a caller's memo, so a change to it is
    // announced through the state. The volume, pan and mute setters below store their value
    // without this step.
    state->ChannelsChanged();
    return kOk;
}

Result Channel::GetPaused(bool* outPaused)
{
    // The handle is checked before the out pointer: a dead handle with a null pointer gives
    // kErrInvalidHandle, not kErrInvalidParam. The other plain getters keep the same order.
    CHANNEL_SLOT();
    if (!outPaused)
        return kErrInvalidParam;
    *outPaused = slot->paused;
    return kOk;
}

// Reads the pause flag as GetPaused does and also fills memo with the answer, its result code and
// the channel stamp it belongs to. A dead handle is remembered too, as kErrInvalidHandle with
// paused false, while *outPaused is left alone. The two early returns leave memo untouched.
Result Channel::GetPausedAndKeep(bool* outPaused, ChannelPauseMemo& memo)
{
    if (!m_System)
        return kErrInvalidHandle;
    // Tested before the look-up, so here a null pointer on a dead handle gives kErrInvalidParam,
    // the reverse of GetPaused.
    if (!outPaused)
        return kErrInvalidParam;
    SystemState* state = static_cast<SystemState*>(m_System);
    KitLock lock(state->mutex);
    const ChannelSlot* slot = state->FindSlot(m_Handle);
    // The memo keeps a pointer into the system's state, so it must not be followed once that
    // system is gone. Stamp and flag are read under one lock, so they describe the same moment.
    memo.systemStamp = &state->channelStamp;
    // Relaxed order is enough, because the mutex held here already orders this read against
    // changes made under the same lock.
    memo.stamp = state->channelStamp.load(std::memory_order_relaxed);
    memo.channel = *this;
    memo.result = slot ? kOk : kErrInvalidHandle;
    memo.paused = slot && slot->paused;
    if (slot)
        *outPaused = slot->paused;
    return memo.result;
}

Result Channel::SetVolume(float volume)
{
    AUDIOKIT_PROBE("Channel::SetVolume", "%u, %g", m_Handle, volume);
    CHANNEL_SLOT();
    // std::clamp hands a NaN straight through, since its comparisons are all false, so the value
    // is tested first. Infinities are refused as well rather than pulled to the nearest limit.
    if (!std::isfinite(volume))
        return kErrInvalidParam;
    // Finite values outside the range are pulled in, not refused: 1.5 is stored as 1 and -0.2 as
    // 0, both with kOk.
    slot->volume = std::clamp(volume, 0.0f, 1.0f);
    return kOk;
}

Result Channel::GetVolume(float* outVolume)
{
    CHANNEL_SLOT();
    if (!outVolume)
        return kErrInvalidParam;
    *outVolume = slot->volume;
    return kOk;
}

Result Channel::SetFrequency(float frequency)
{
    AUDIOKIT_PROBE("Channel::SetFrequency", "%u, %g", m_Handle, frequency);
    CHANNEL_SLOT();
    // An infinite rate is an error, while a merely large one is limited: 2,000,000 is stored as
    // 1,000,000 with kOk.
    if (!std::isfinite(frequency))
        return kErrInvalidParam;
    // Backwards play is not mixed: a negative rate holds the channel still.
    slot->frequency = std::clamp(frequency, 0.0f, 1.0e6f);
    return kOk;
}

Result Channel::GetFrequency(float* outFrequency)
{
    CHANNEL_SLOT();
    if (!outFrequency)
        return kErrInvalidParam;
    *outFrequency = slot->frequency;
    return kOk;
}

Result Channel::SetPan(float pan)
{
    AUDIOKIT_PROBE("Channel::SetPan", "%u, %g", m_Handle, pan);
    CHANNEL_SLOT();
    if (!std::isfinite(pan))
        return kErrInvalidParam;
    // The range runs from -1 to 1, so -3 is stored as -1.
    slot->pan = std::clamp(pan, -1.0f, 1.0f);
    return kOk;
}

Result Channel::SetDelay(uint64_t startClock)
{
    AUDIOKIT_PROBE("Channel::SetDelay", "%u, %llu", m_Handle, static_cast<unsigned long long>(startClock));
    CHANNEL_SLOT();
    // The clock value is stored as given; one that is already past is not refused here.
    slot->startClock = startClock;
    return kOk;
}

Result Channel::GetDelay(uint64_t* outStartClock)
{
    CHANNEL_SLOT();
    if (!outStartClock)
        return kErrInvalidParam;
    *outStartClock = slot->startClock;
    return kOk;
}

Result Channel::SetMute(bool mute)
{
    AUDIOKIT_PROBE("Channel::SetMute", "%u, %d", m_Handle, int(mute));
    CHANNEL_SLOT();
    slot->mute = mute;
    return kOk;
}

Result Channel::GetMute(bool* outMute)
{
    CHANNEL_SLOT();
    if (!outMute)
        return kErrInvalidParam;
    *outMute = slot->mute;
    return kOk;
}

Result Channel::SetPriority(int priority)
{
    AUDIOKIT_PROBE("Channel::SetPriority", "%u, %d", m_Handle, priority);
    CHANNEL_SLOT();
    // Both ends are allowed, and a value outside them is refused rather than clamped: 257 leaves
    // the old priority in place, unlike the volume and pan setters.
    if (priority < 0 || priority > 256)
        return kErrInvalidParam;
    slot->priority = priority;
    return kOk;
}

Result Channel::GetPriority(int* outPriority)
{
    CHANNEL_SLOT();
    if (!outPriority)
        return kErrInvalidParam;
    *outPriority = slot->priority;
    return kOk;
}

Result Channel::SetPosition(uint32_t position, TimeUnit unit)
{
    AUDIOKIT_PROBE("Channel::SetPosition", "%u, %u", m_Handle, position);
    CHANNEL_SLOT();
    // PCM frames are the one unit taken; GetPosition has the same limit.
    if (unit != TimeUnit::Pcm)
        return kErrFormat;
    // The position must name an existing frame: a sound of 100 frames takes 0 to 99, and 100
    // itself is refused.
    if (slot->sound && position >= slot->sound->frames)
        return kErrInvalidParam;
    // A sound with a decoder has to move its stream as well. That comes before the slot's own
    // position is written, so a failed seek returns its error and leaves the slot's position as it
    // was.
    if (slot->sound && slot->sound->decoder)
        if (const Result result = SeekStream(*slot->sound, position); result != kOk)
            return result;
    // The position is fixed point, with the whole frame in the upper 32 bits and the fraction
    // below. Frame 3 becomes 3 << 32 with the fraction cleared, and GetPosition shifts it back to
    // 3. The widening must come before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    slot->position = uint64_t(position) << 32;
    return kOk;
}

Result Channel::GetPosition(uint32_t* outPosition, TimeUnit unit)
{
    CHANNEL_SLOT();
    if (!outPosition)
        return kErrInvalidParam;
    if (unit != TimeUnit::Pcm)
        return kErrFormat;
    // Drops the fraction, so a channel halfway between frames 7 and 8 reports 7.
    uint64_t frame = slot->position >> 32;
    // The frame count is tested for zero because a fed MPEG stream can have an unknown length,
    // stored as 0, and the remainder would then divide by zero. With 1000 frames, a running count
    // of 2500 reports 500.
    if (slot->sound && slot->sound->decoder && slot->sound->frames)
        frame %= slot->sound->frames;  // a stream's frames count on across its loops
    *outPosition = uint32_t(frame);
    return kOk;
}

Result Channel::SetReverbProperties(const ChannelReverbProperties& properties)
{
    AUDIOKIT_PROBE("Channel::SetReverbProperties", "%u, %d", m_Handle, properties.room);
    CHANNEL_SLOT();
    // The record is stored whole, with no range check on its fields.
    slot->reverb = properties;
    return kOk;
}

Result Channel::GetReverbProperties(ChannelReverbProperties* outProperties)
{
    CHANNEL_SLOT();
    if (!outProperties)
        return kErrInvalidParam;
    *outProperties = slot->reverb;
    return kOk;
}

Result Channel::SetChannelGroup(ChannelGroup* group)
{
    AUDIOKIT_PROBE("Channel::SetChannelGroup", "%u", m_Handle);
    CHANNEL_SLOT();
    // A null group means the master group, so a channel is put back there rather than left without
    // a group.
    GroupState* target = group ? static_cast<GroupState*>(group) : state->master;
    // The target must belong to this system before its head is touched; a refused group leaves the
    // old connection standing.
    if (!state->Owns(target))
        return kErrInvalidParam;
    // The old group's head is needed for the disconnect, so this must run before slot->group is
    // overwritten. Without it the unit would stay connected to the old group as well as the new
    // one.
    if (slot->group)
        Disconnect(slot->unit, slot->group->head);
    slot->group = target;
    Connect(slot->unit, target->head);
    return kOk;
}

Result Channel::GetChannelGroup(ChannelGroup** outGroup)
{
    CHANNEL_SLOT();
    if (!outGroup)
        return kErrInvalidParam;
    *outGroup = slot->group;
    return kOk;
}

Result Channel::Set3DAttributes(const Vector3* position, const Vector3* velocity)
{
    AUDIOKIT_PROBE("Channel::Set3DAttributes", "%u", m_Handle);
    CHANNEL_SLOT();
    // Both vectors are checked before either is stored, so a good position sent with a NaN
    // velocity changes nothing. A null pointer means that value stays as it is.
    if ((position && !IsFinite(*position)) || (velocity && !IsFinite(*velocity)))
        return kErrInvalidParam;
    if (position)
        slot->position3D = *position;
    if (velocity)
        slot->velocity3D = *velocity;
    return kOk;
}

// Applies position, velocity, pan level, spread and volume to many channels under one lock, with
// the checks and ranges of the single setters. The call returns kOk even when entries fail; what
// happened to entry i is told only in outResults[i], if that array is given. Entries are applied
// in order, so when two name the same channel the later value stands.
Result System::SetChannelValues(const ChannelValues* values, uint32_t count, Result* outResults)
{
    AUDIOKIT_PROBE("System::SetChannelValues", "%u", count);
    if (count > 0 && !values)
        return kErrInvalidParam;
    SystemState* state = static_cast<SystemState*>(this);
    KitLock lock(state->mutex);
    // A pass sends values for many channels at once, each slot on a line of
    // its own: asked for a few entries ahead.
    constexpr uint32_t kSlotLookAhead = 8;
    // The slot table does not change under the lock: FindSlot's look-up
    // with the table's place and size read once for the call.
    ChannelSlot* const slots = state->channels.data();
    // Before the system is initialized the count is zero, so every handle fails the index test and
    // no slot is read.
    const size_t slotCount = state->initialized ? state->channels.size() : 0;
    // The low bits of a handle are the slot index and the bits above kSlotBits its generation. If
    // kSlotBits were 12, handle 0x5003 would mean slot 3, generation 5, and would match only while
    // slot 3 is in use with generation 5. This must stay in step with FindSlot.
    const auto findSlot = [slots, slotCount](uint32_t handle) -> ChannelSlot* {
        const size_t index = handle & SystemState::kSlotMask;
        if (index >= slotCount)
            return nullptr;
        ChannelSlot& slot = slots[index];
        if (!slot.inUse || slot.generation != (handle >> SystemState::kSlotBits))
            return nullptr;
        return &slot;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        // The bound keeps the look-ahead inside values. With a count of 10, entries 8 and 9 are
        // asked for at i = 0 and 1, and nothing from i = 2 on.
        if (i + kSlotLookAhead < count)
        {
            // Only the index is worked out here. The prefetch is a hint for a coming write, so the
            // generation can wait for the real look-up, but the address must lie inside the table.
            const size_t ahead = values[i + kSlotLookAhead].channel.m_Handle & SystemState::kSlotMask;
            if (ahead < slotCount)
                __builtin_prefetch(&slots[ahead], 1);
        }
        const ChannelValues& entry = values[i];
        Result result = kOk;
        // Keeps the first refusal of an entry; later ones do not replace it.
        const auto refuse = [&result](Result refusal) {
            if (result == kOk)
                result = refusal;
        };
        // The probe of each value's own call, so that a batched value is
        // recorded (and can be failed) as a single call would be.
        const uint32_t handle = entry.channel.m_Handle;
        // Position and velocity share one flag because the single call, Set3DAttributes, sends
        // them together.
        bool sendAttributes = (entry.fields & (ChannelValues::kPosition | ChannelValues::kVelocity)) != 0;
        bool sendPanLevel = (entry.fields & ChannelValues::kPanLevel) != 0;
        bool sendSpread = (entry.fields & ChannelValues::kSpread) != 0;
        bool sendVolume = (entry.fields & ChannelValues::kVolume) != 0;
#ifdef VORNA_AUDIO_KIT_PROBES
        // A probe that fails drops just its own value; the entry's other values still go through.
        const auto probed = [&refuse](bool& send, Result probe) {
            if (send && probe != kOk)
            {
                refuse(probe);
                send = false;
            }
        };
        // The test comes before ProbeCall because arguments are evaluated first: without it, a
        // value the entry does not carry would be recorded too.
        if (sendAttributes)
            probed(sendAttributes, ProbeCall("Channel::Set3DAttributes", "%u", handle));
        if (sendPanLevel)
            probed(sendPanLevel, ProbeCall("Channel::Set3DPanLevel", "%u, %g", handle, entry.panLevel));
        if (sendSpread)
            probed(sendSpread, ProbeCall("Channel::Set3DSpread", "%u, %g", handle, entry.spread));
        if (sendVolume)
            probed(sendVolume, ProbeCall("Channel::SetVolume", "%u, %g", handle, entry.volume));
#endif
        // A handle made by another system could match a slot here by chance, so the owner is
        // compared before the table is used.
        ChannelSlot* slot = entry.channel.m_System == this ? findSlot(handle) : nullptr;
        if (!slot)
        {
            if (outResults)
                outResults[i] = kErrInvalidHandle;
            continue;
        }
        if (sendAttributes)
        {
            const bool position = (entry.fields & ChannelValues::kPosition) != 0;
            const bool velocity = (entry.fields & ChannelValues::kVelocity) != 0;
            // Position and velocity stand or fall together, as in the single call. The values
            // below are judged one by one, so a bad spread does not hold back the volume of the
            // same entry.
            if ((position && !IsFinite(entry.position)) || (velocity && !IsFinite(entry.velocity)))
                refuse(kErrInvalidParam);
            else
            {
                if (position)
                    slot->position3D = entry.position;
                if (velocity)
                    slot->velocity3D = entry.velocity;
            }
        }
        if (sendPanLevel)
        {
            if (std::isfinite(entry.panLevel))
                slot->panLevel = std::clamp(entry.panLevel, 0.0f, 1.0f);
            else
                refuse(kErrInvalidParam);
        }
        if (sendSpread)
        {
            if (std::isfinite(entry.spread))
                slot->spread = std::clamp(entry.spread, 0.0f, 360.0f);
            else
                refuse(kErrInvalidParam);
        }
        if (sendVolume)
        {
            if (std::isfinite(entry.volume))
                slot->volume = std::clamp(entry.volume, 0.0f, 1.0f);
            else
                refuse(kErrInvalidParam);
        }
        if (outResults)
            outResults[i] = result;
    }
    return kOk;
}

// The same batch for pan level and spread alone, using the field bits of ChannelValues; other bits
// in fields are ignored. As in SetChannelValues, kOk covers the call and outResults the entries.
Result System::SetChannelLevels(const ChannelLevels* levels, uint32_t count, Result* outResults)
{
    AUDIOKIT_PROBE("System::SetChannelLevels", "%u", count);
    if (count > 0 && !levels)
        return kErrInvalidParam;
    SystemState* state = static_cast<SystemState*>(this);
    KitLock lock(state->mutex);
    // The table read once for the call. No slot is asked for ahead: with
    // these small entries the look-ahead cost more than it saved.
    ChannelSlot* const slots = state->channels.data();
    const size_t slotCount = state->initialized ? state->channels.size() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ChannelLevels& entry = levels[i];
        Result result = kOk;
        const uint32_t handle = entry.channel.m_Handle;
        bool sendPanLevel = (entry.fields & ChannelValues::kPanLevel) != 0;
        bool sendSpread = (entry.fields & ChannelValues::kSpread) != 0;
#ifdef VORNA_AUDIO_KIT_PROBES
        // The probe of each value's own call, as SetChannelValues records it.
        const auto probed = [&result](bool& send, Result probe) {
            if (send && probe != kOk)
            {
                if (result == kOk)
                    result = probe;
                send = false;
            }
        };
        if (sendPanLevel)
            probed(sendPanLevel, ProbeCall("Channel::Set3DPanLevel", "%u, %g", handle, entry.panLevel));
        if (sendSpread)
            probed(sendSpread, ProbeCall("Channel::Set3DSpread", "%u, %g", handle, entry.spread));
#endif
        const size_t index = handle & SystemState::kSlotMask;
        // The index is tested before the address is formed, and the next line checks use and
        // generation, so together they repeat the look-up of SetChannelValues without its lambda.
        ChannelSlot* slot = entry.channel.m_System == this && index < slotCount ? &slots[index] : nullptr;
        if (!slot || !slot->inUse || slot->generation != (handle >> SystemState::kSlotBits))
        {
            if (outResults)
                outResults[i] = kErrInvalidHandle;
            continue;
        }
        if (sendPanLevel)
        {
            if (std::isfinite(entry.panLevel))
                slot->panLevel = std::clamp(entry.panLevel, 0.0f, 1.0f);
            else if (result == kOk)
                result = kErrInvalidParam;
        }
        if (sendSpread)
        {
            if (std::isfinite(entry.spread))
                slot->spread = std::clamp(entry.spread, 0.0f, 360.0f);
            else if (result == kOk)
                result = kErrInvalidParam;
        }
        if (outResults)
            outResults[i] = result;
    }
    return kOk;
}

Result Channel::Get3DAttributes(Vector3* outPosition, Vector3* outVelocity)
{
    CHANNEL_SLOT();
    // Either pointer may be null when that value is not wanted; with both null the call just tells
    // whether the handle is live.
    if (outPosition)
        *outPosition = slot->position3D;
    if (outVelocity)
        *outVelocity = slot->velocity3D;
    return kOk;
}

Result Channel::Set3DMinMaxDistance(float minDistance, float maxDistance)
{
    AUDIOKIT_PROBE("Channel::Set3DMinMaxDistance", "%u, %g, %g", m_Handle, minDistance, maxDistance);
    CHANNEL_SLOT();
    // Written as negated comparisons so that a NaN, which compares false, is refused. Equal
    // distances pass, and so does an infinite maximum.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance))
        return kErrInvalidParam;
    slot->minDistance = minDistance;
    slot->maxDistance = maxDistance;
    return kOk;
}

Result Channel::Get3DMinMaxDistance(float* outMin, float* outMax)
{
    CHANNEL_SLOT();
    if (outMin)
        *outMin = slot->minDistance;
    if (outMax)
        *outMax = slot->maxDistance;
    return kOk;
}

Result Channel::Set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    AUDIOKIT_PROBE("Channel::Set3DConeSettings", "%u, %g, %g, %g", m_Handle, insideAngle, outsideAngle,
                   outsideVolume);
    CHANNEL_SLOT();
    // An outside angle smaller than the inside one is refused: 90 and 45 fail, 45 and 90 pass. The
    // negated form catches NaN as well.
    if (!(insideAngle >= 0.0f) || !(outsideAngle >= insideAngle) || !std::isfinite(outsideVolume))
        return kErrInvalidParam;
    // Limiting both angles to 360 keeps their order: 400 and 500 both become 360.
    slot->coneInside = std::min(insideAngle, 360.0f);
    slot->coneOutside = std::min(outsideAngle, 360.0f);
    slot->coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    return kOk;
}

Result Channel::Set3DConeOrientation(const Vector3* orientation)
{
    AUDIOKIT_PROBE("Channel::Set3DConeOrientation", "%u", m_Handle);
    CHANNEL_SLOT();
    // Unlike Set3DAttributes, null is an error here, as there would be nothing to set. The vector
    // is stored without being normalized.
    if (!orientation || !IsFinite(*orientation))
        return kErrInvalidParam;
    slot->coneOrientation = *orientation;
    return kOk;
}

Result Channel::Set3DSpread(float angle)
{
    AUDIOKIT_PROBE("Channel::Set3DSpread", "%u, %g", m_Handle, angle);
    CHANNEL_SLOT();
    if (!std::isfinite(angle))
        return kErrInvalidParam;
    // The same range as in SetChannelValues and SetChannelLevels; change them together, or a
    // batched value will differ from a single one.
    slot->spread = std::clamp(angle, 0.0f, 360.0f);
    return kOk;
}

Result Channel::Set3DPanLevel(float level)
{
    AUDIOKIT_PROBE("Channel::Set3DPanLevel", "%u, %g", m_Handle, level);
    CHANNEL_SLOT();
    if (!std::isfinite(level))
        return kErrInvalidParam;
    slot->panLevel = std::clamp(level, 0.0f, 1.0f);
    return kOk;
}

Result Channel::Set3DDopplerLevel(float level)
{
    AUDIOKIT_PROBE("Channel::Set3DDopplerLevel", "%u, %g", m_Handle, level);
    CHANNEL_SLOT();
    if (!std::isfinite(level))
        return kErrInvalidParam;
    // The doppler level reaches up to 5, not 1 as the pan level does.
    slot->dopplerLevel = std::clamp(level, 0.0f, 5.0f);
    return kOk;
}

Result Channel::IsPlaying(bool* outPlaying)
{
    CHANNEL_SLOT();
    if (!outPlaying)
        return kErrInvalidParam;
    // A live slot plays (paused or not) until it ends; an ended one has no
    // handle any more.
    *outPlaying = true;
    return kOk;
}

Result Channel::GetCurrentSound(Sound** outSound)
{
    CHANNEL_SLOT();
    if (!outSound)
        return kErrInvalidParam;
    *outSound = slot->sound;
    // The slot's sound can be null, as SetPosition allows for, so a caller may get null together
    // with kOk.
    return kOk;
}

Result Channel::SetMode(uint32_t mode)
{
    AUDIOKIT_PROBE("Channel::SetMode", "%u, 0x%x", m_Handle, mode);
    CHANNEL_SLOT();
    constexpr uint32_t kLoopBits = kModeLoopOff | kModeLoopNormal;
    constexpr uint32_t kDimensionBits = kMode2D | kMode3D;
    // Asking for both flags of a pair contradicts itself and is refused before anything changes.
    if ((mode & kLoopBits) == kLoopBits || (mode & kDimensionBits) == kDimensionBits)
        return kErrInvalidParam;
    // Each pair is replaced as a unit, and a pair not named in mode is kept. On a looping 3D
    // channel, kModeLoopOff alone turns the loop off and leaves it 3D. Bits outside the two pairs
    // are ignored, so a mode of 0 changes nothing and gives kOk.
    if (mode & kLoopBits)
        slot->mode = (slot->mode & ~kLoopBits) | (mode & kLoopBits);
    if (mode & kDimensionBits)
        slot->mode = (slot->mode & ~kDimensionBits) | (mode & kDimensionBits);
    return kOk;
}

Result Channel::GetMode(uint32_t* outMode)
{
    CHANNEL_SLOT();
    if (!outMode)
        return kErrInvalidParam;
    *outMode = slot->mode;
    return kOk;
}

Result Channel::SetUserData(void* userData)
{
    CHANNEL_SLOT();
    // The pointer is kept for the caller and is not followed or freed in this setter or its
    // getter.
    slot->userData = userData;
    return kOk;
}

Result Channel::GetUserData(void** outUserData)
{
    CHANNEL_SLOT();
    if (!outUserData)
        return kErrInvalidParam;
    *outUserData = slot->userData;
    return kOk;
}
}  // namespace AudioKit
