// The system object, its groups, sounds, DSP units and reverbs, and the
// graph that connects them. The mix itself is in AudioKitMixer.cpp, the
// outputs in AudioKitOutputs.cpp, the channel handles in AudioKitChannel.cpp.
//
// Sections: Graph, System state, Global, System (set-up, 3D, objects, clock
// and format), Channel groups, DSP units, Reverbs. Sounds are in
// AudioKitSound.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kits/Audio/AudioKitDecoders.h"
#include "Kits/Audio/AudioKitEffects.h"
#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
// Copied by the SystemState constructor, so a change reaches systems created afterwards and leaves
// existing ones as they are.
OutputType s_DefaultOutput = OutputType::Null;
HostClock* s_DefaultClock = nullptr;

using KitLock = std::scoped_lock<std::recursive_mutex>;

// Compares addresses and never reads through item, so it can be asked about a pointer that is not
// known to belong here. Null gives false.
template <class T>
bool Contains(const KitVector<T*>& list, const T* item)
{
    return item && std::find(list.begin(), list.end(), item) != list.end();
}

// Takes out each entry equal to item and keeps the order of the rest. An item that is not in the
// list leaves it unchanged.
template <class T>
void Erase(KitVector<T>& list, const T& item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void CopyName(char* destination, size_t capacity, const char* name)
{
    // snprintf cuts a long name to capacity - 1 characters and still ends it with a zero: "master"
    // into 4 bytes becomes "mas". A null name is stored as an empty one.
    snprintf(destination, capacity, "%s", name ? name : "");
}
}  // namespace

// --- Graph ---

void Connect(UnitState* from, UnitState* to)
{
    // A second link between the same two units would put the pointer in both lists twice, so a
    // repeated call does nothing. DSP::Remove relies on this when it joins neighbours that may
    // already be linked.
    if (std::find(from->outputs.begin(), from->outputs.end(), to) != from->outputs.end())
        return;
    // Each link is held twice, in the source's outputs and in the target's inputs. Both lists must
    // change together, or a later walk from one end would meet a unit that the other end has
    // forgotten.
    from->outputs.push_back(to);
    to->inputs.push_back(from);
}

// The pointers are passed by value, so callers may hand in outputs.front() or inputs.front()
// although the erase changes that same list. Units that are not linked are left alone.
void Disconnect(UnitState* from, UnitState* to)
{
    Erase(from->outputs, to);
    Erase(to->inputs, from);
}

// Finds the unit whose output is the parent's head. With no units added that is the group's own
// head; for head -> B -> A -> parent head it is A. Returns null for a group without a parent and
// for a chain that does not reach the parent.
UnitState* GroupTail(GroupState* group)
{
    if (!group->parent)
        return nullptr;
    UnitState* target = group->parent->head;
    // Follow the chain from the head; the units added to the group form a
    // line, so the walk is short and ends at the unit feeding the parent.
    UnitState* unit = group->head;
    // The step limit ends the walk even if the links form a loop, since a line cannot be longer
    // than the number of units in the system.
    for (size_t steps = 0; unit && steps <= group->system->units.size(); ++steps)
    {
        if (std::find(unit->outputs.begin(), unit->outputs.end(), target) != unit->outputs.end())
            return unit;
        unit = unit->outputs.empty() ? nullptr : unit->outputs.front();
    }
    return nullptr;
}

// --- System state ---

UnitState::~UnitState()
{
    // The unit owns its effect, so deleting the unit is what frees it.
    DestroyEffect(effect);
}

ReverbState::~ReverbState()
{
    // The engine made in CreateReverb belongs to the reverb and goes with it.
    ReverbEngine::Destroy(engine);
}

// Gives full weight up to minDistance, none from maxDistance on, and a straight line between. With
// distances 10 and 30, a listener 15 away gets (30 - 15) / (30 - 10) = 0.75.
float ReverbState::WeightAt(const Vector3& listener) const
{
    const float dx = listener.x - position.x, dy = listener.y - position.y, dz = listener.z - position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // These two tests also protect the division below: when both distances are equal, one of them
    // returns before the zero difference is used.
    if (distance <= minDistance)
        return 1.0f;
    if (distance >= maxDistance)
        return 0.0f;
    return (maxDistance - distance) / (maxDistance - minDistance);
}

SystemState::SystemState()
{
    // The serial is shared by all systems and fills the upper 32 bits of the stamp, so the first
    // system starts at 0x100000001 and the second at 0x200000001. Someone who compares remembered
    // stamps can thus tell a new system from an old one.
    static std::atomic<uint64_t> s_SystemSerial{0};
    channelStamp.store(((s_SystemSerial.fetch_add(1, std::memory_order_relaxed) + 1) << 32) | 1u,
                       std::memory_order_relaxed);
    output = s_DefaultOutput;
    clock = s_DefaultClock;
    LiveSystemCount().fetch_add(1);
}

SystemState::~SystemState()
{
    LiveSystemCount().fetch_sub(1);
}

// Ends a slot's use and makes it ready for the next. The unit and the generation outlive the
// reset; the rest goes back to its defaults. The sound or DSP that was playing is let go, not
// deleted.
void SystemState::FreeSlot(ChannelSlot& slot)
{
    // This link is an input of the slot's unit, so the loop over the outputs below would not cut
    // it.
    if (slot.playedDSP)
        Disconnect(slot.playedDSP, slot.unit);
    UnitState* unit = slot.unit;
    // Disconnect shortens this list on each pass, so the loop takes the front until none is left
    // instead of iterating over it.
    while (!unit->outputs.empty())
        Disconnect(unit, unit->outputs.front());
    // The generation marks the slot's next use apart from the last. The mask keeps it within the
    // bits that kSlotBits leaves free, and the final OR keeps it odd and so never zero: 1 becomes
    // 3, 3 becomes 5, and the highest value wraps to 1.
    const uint32_t generation = ((slot.generation + 1) & (UINT32_MAX >> kSlotBits)) | 1u;
    // This clears the unit pointer too, which is why it was saved above; without that the slot
    // would lose the unit it keeps from Init to ReleaseObjects.
    slot = ChannelSlot();
    slot.generation = generation;
    slot.unit = unit;
    ChannelsChanged();
}

// Takes the first unused slot, or frees one that is playing. The slot is not marked as used here,
// so the caller must fill it before letting go of the lock.
Result SystemState::AcquireSlot(size_t* outIndex)
{
    // The size of the list stands for "nothing chosen yet".
    size_t chosen = channels.size();
    for (size_t i = 0; i < channels.size(); ++i)
    {
        if (!channels[i].inUse)
        {
            chosen = i;
            break;
        }
    }
    if (chosen == channels.size())
    {
        // All taken: the least important priority goes, then the oldest.
        for (size_t i = 0; i < channels.size(); ++i)
        {
            // A higher number is a less important priority, and a lower serial is an older play.
            // Priorities 128, 200, 200 with serials 5, 9, 7 choose the third slot. The first test
            // accepts index 0 before channels[chosen] is read, which would otherwise be out of
            // range.
            if (chosen == channels.size() || channels[i].priority > channels[chosen].priority ||
                (channels[i].priority == channels[chosen].priority && channels[i].serial < channels[chosen].serial))
                chosen = i;
        }
        // Reached only when there are no channels at all.
        if (chosen == channels.size())
            return kErrInvalidParam;
        FreeSlot(channels[chosen]);
    }
    *outIndex = chosen;
    return kOk;
}

bool SystemState::Owns(const GroupState* group) const
{
    return Contains(groups, group);
}
// The unit list also holds the group heads, so being in it is not enough: IsUserUnit keeps those
// from being played or added to a group as if they were the user's.
bool SystemState::Owns(const UnitState* unit) const
{
    return Contains(units, unit) && unit->IsUserUnit();
}
bool SystemState::Owns(const SoundState* sound) const
{
    return Contains(sounds, sound);
}
bool SystemState::Owns(const ReverbState* reverb) const
{
    return Contains(reverbs, reverb);
}

// Deletes what the system owns, after a failed Init or in Close. Links are not undone one by one
// because the units at both ends go together. Pointers to groups, sounds, units and reverbs that
// callers still hold are dead afterwards, while the settings of the system stay.
void SystemState::ReleaseObjects()
{
    // Channel units belong to their slots and are not in the unit list, so they need a loop of
    // their own.
    for (ChannelSlot& slot : channels)
        KitDelete(slot.unit);
    channels.clear();
    ChannelsChanged();
    for (SoundState* sound : sounds)
        KitDelete(sound);
    sounds.clear();
    // This takes the group heads as well, so the loop over the groups deletes just the groups
    // themselves.
    for (UnitState* unit : units)
        KitDelete(unit);
    units.clear();
    for (GroupState* group : groups)
        KitDelete(group);
    groups.clear();
    // The master group was deleted with the others; GetMasterChannelGroup reports kErrNotReady
    // from a null here.
    master = nullptr;
    for (ReverbState* reverb : reverbs)
        KitDelete(reverb);
    reverbs.clear();
}

// --- Global ---

void SetDefaultOutput(OutputType output)
{
    s_DefaultOutput = output;
}

void SetDefaultClock(HostClock* clock)
{
    s_DefaultClock = clock;
}

// On kErrOutOfMemory the caller's pointer is set to null. A system that was created needs Init
// before it can hold objects or play.
Result CreateSystem(System** outSystem)
{
    AUDIOKIT_PROBE0("CreateSystem");
    if (!outSystem)
        return kErrInvalidParam;
    SystemState* state = KitNew<SystemState>();
    *outSystem = state;
    return state ? kOk : kErrOutOfMemory;
}

// --- System: set-up ---

#define SYSTEM_STATE()                           \
    SystemState* state = static_cast<SystemState*>(this); \
    KitLock lock(state->mutex)

Result System::SetOutput(OutputType output)
{
    AUDIOKIT_PROBE("System::SetOutput", "%d", int(output));
    // The macro declares state and a lock that lasts until the method returns, so the checks and
    // the change below are one step for other threads.
    SYSTEM_STATE();
    // The output can change only while the system is not initialized, because Init starts the one
    // that is set.
    if (state->initialized || int(output) < 0 || int(output) > int(OutputType::Sdl))
        return kErrInvalidParam;
    state->output = output;
    return kOk;
}

Result System::GetOutput(OutputType* outOutput)
{
    SYSTEM_STATE();
    if (!outOutput)
        return kErrInvalidParam;
    *outOutput = state->output;
    return kOk;
}

Result System::SetWavOutputPath(const char* path)
{
    AUDIOKIT_PROBE("System::SetWavOutputPath", "%s", path ? path : "");
    SYSTEM_STATE();
    if (state->initialized || !path)
        return kErrInvalidParam;
    // Copies the path with its closing zero, so the caller's string need not stay: "a.wav" takes 6
    // characters.
    state->wavPath.assign(path, path + strlen(path) + 1);
    return kOk;
}

Result System::SetClock(HostClock* clock)
{
    SYSTEM_STATE();
    if (state->initialized)
        return kErrInvalidParam;
    // Keeps the pointer, not a copy, and does not take ownership. Null is accepted, and is also
    // the default until SetDefaultClock is called.
    state->clock = clock;
    return kOk;
}

Result System::GetNumDrivers(int* outCount)
{
    AUDIOKIT_PROBE0("System::GetNumDrivers");
    SYSTEM_STATE();
    if (!outCount)
        return kErrInvalidParam;
    int count = 1;  // the null, offline and file outputs have one device each
    if (state->output == OutputType::Sdl)
        count = SdlDeviceCount();
    // ProbeDrivers works on both values, but just the count matters here; the speaker mode is
    // dropped.
    int speakerMode = kSpeakerModeStereo;
    ProbeDrivers(count, speakerMode);
    *outCount = count;
    return kOk;
}

Result System::GetDriver(int* outDriver)
{
    AUDIOKIT_PROBE0("System::GetDriver");
    SYSTEM_STATE();
    if (!outDriver)
        return kErrInvalidParam;
    *outDriver = state->driver;
    return kOk;
}

Result System::SetDriver(int driver)
{
    AUDIOKIT_PROBE("System::SetDriver", "%d", driver);
    SYSTEM_STATE();
    int count = 0;
    // GetNumDrivers locks the same mutex again, which works because it is recursive. Its count is
    // for the output set now, so choose the output before the driver: the null output accepts just
    // driver 0.
    if (const Result result = GetNumDrivers(&count); result != kOk)
        return result;
    if (driver < 0 || driver >= count)
        return kErrInvalidParam;
    state->driver = driver;
    return kOk;
}

Result System::GetDriverCaps(int driver, int* outCaps, int* outSpeakerMode)
{
    AUDIOKIT_PROBE("System::GetDriverCaps", "%d", driver);
    SYSTEM_STATE();
    const int count = state->output == OutputType::Sdl ? SdlDeviceCount() : 1;
    int speakerMode = kSpeakerModeStereo;
    int posedCount = count;  // a posed device changes what is listed, not what opens
    ProbeDrivers(posedCount, speakerMode);
    // Checked against the real count, not the posed one, so a caller can be refused for an index
    // that the posed list shows.
    if (driver < 0 || driver >= count)
        return kErrInvalidParam;
    if (outCaps)
        *outCaps = 0;
    if (outSpeakerMode)
        *outSpeakerMode = speakerMode;
    return kOk;
}

Result System::SetDSPBufferSize(uint32_t length, int bufferCount)
{
    AUDIOKIT_PROBE("System::SetDSPBufferSize", "%u, %d", length, bufferCount);
    SYSTEM_STATE();
    // Refused after Init because the scratch buffer was sized from the length there, and a longer
    // block would no longer fit.
    if (state->initialized || length < 16 || length > 16384 || bufferCount < 2 || bufferCount > 16)
        return kErrInvalidParam;
    state->bufferLength = length;
    state->bufferCount = bufferCount;
    return kOk;
}

Result System::GetDSPBufferSize(uint32_t* outLength, int* outBufferCount)
{
    AUDIOKIT_PROBE0("System::GetDSPBufferSize");
    SYSTEM_STATE();
    if (outLength)
        *outLength = state->bufferLength;
    if (outBufferCount)
        *outBufferCount = state->bufferCount;
    return kOk;
}

// Refused after Init, like the output and the buffer size.
Result System::SetSpeakerMode(int mode)
{
    AUDIOKIT_PROBE("System::SetSpeakerMode", "%d", mode);
    SYSTEM_STATE();
    // Every mode mixes to stereo here; the mode is kept for those who ask.
    if (state->initialized || mode < kSpeakerModeRaw || mode > kSpeakerModeLast)
        return kErrInvalidParam;
    state->speakerMode = mode;
    return kOk;
}

Result System::GetSpeakerMode(int* outMode)
{
    SYSTEM_STATE();
    if (!outMode)
        return kErrInvalidParam;
    *outMode = state->speakerMode;
    return kOk;
}

Result System::SetCallback(SystemCallback callback)
{
    AUDIOKIT_PROBE("System::SetCallback", "%s", callback ? "set" : "none");
    SYSTEM_STATE();
    state->callback = callback;
    return kOk;
}

Result System::SetStreamBufferSize(uint32_t size, TimeUnit unit)
{
    AUDIOKIT_PROBE("System::SetStreamBufferSize", "%u, %u", size, uint32_t(unit));
    SYSTEM_STATE();
    // Time units other than these four are refused, and so is an empty buffer. Unlike the DSP
    // buffer size, this one may also change after Init.
    if (size == 0 || (unit != TimeUnit::Ms && unit != TimeUnit::Pcm && unit != TimeUnit::PcmBytes &&
                      unit != TimeUnit::RawBytes))
        return kErrInvalidParam;
    state->streamBufferSize = size;
    state->streamBufferUnit = unit;
    return kOk;
}

Result System::GetStreamBufferSize(uint32_t* outSize, TimeUnit* outUnit)
{
    SYSTEM_STATE();
    if (outSize)
        *outSize = state->streamBufferSize;
    if (outUnit)
        *outUnit = state->streamBufferUnit;
    return kOk;
}

// Builds the fixed part of the graph: the master group with its head, and one unit for each
// channel slot. The output starts last. Each failure takes down what was built and leaves the
// system uninitialized, so Init can be tried again with other settings.
Result System::Init(int maxChannels, uint32_t flags, const PlatformRecord* record)
{
    AUDIOKIT_PROBE("System::Init", "%d, 0x%x, category %d, force speaker %d, mix with others %d", maxChannels,
                   flags, record ? record->sessionCategory : -1, record ? int(record->forceSpeakerOutput) : -1,
                   record ? int(record->mixWithOthers) : -1);
    SYSTEM_STATE();
    // The limit keeps slot indices below kSlotMask: with the largest count allowed, the last index
    // is kSlotMask - 1.
    if (state->initialized || maxChannels < 1 || maxChannels > int(SystemState::kSlotMask))
        return kErrInvalidParam;
    state->initFlags = flags;
    // The record is copied, so the caller's may go after the call. A null one gives the defaults.
    state->record = record ? *record : PlatformRecord();
    // The number of slots stays fixed until ReleaseObjects, so references to slots hold while
    // sounds are started and stopped.
    state->channels.resize(size_t(maxChannels));
    // Room for one block, with bufferLength frames of kOutputChannels samples each.
    state->scratch.assign(size_t(state->bufferLength) * SystemState::kOutputChannels, 0.0f);

    GroupState* master = KitNew<GroupState>();
    UnitState* head = KitNew<UnitState>(state, UnitState::Kind::GroupHead);
    // Both are allocated before the test, so that a failure of either frees the other. No slot has
    // a unit yet, and emptying the list is enough.
    if (!master || !head)
    {
        KitDelete(master);
        KitDelete(head);
        state->channels.clear();
        return kErrOutOfMemory;
    }
    master->system = state;
    CopyName(master->name, sizeof master->name, "master");
    master->head = head;
    master->head->group = master;
    state->master = master;
    // From here on ReleaseObjects finds the group and its head through these lists, which the
    // failure paths below depend on.
    state->groups.push_back(master);
    state->units.push_back(master->head);
    for (size_t i = 0; i < state->channels.size(); ++i)
    {
        // The unit stays with its slot through all its plays; FreeSlot cuts its links but keeps
        // it.
        state->channels[i].unit = KitNew<UnitState>(state, UnitState::Kind::ChannelUnit);
        if (!state->channels[i].unit)
        {
            state->ReleaseObjects();
            return kErrOutOfMemory;
        }
        // Lets code that starts from the unit find its slot again.
        state->channels[i].unit->channelSlot = int(i);
    }
    state->dspClock = 0;
    state->initialized = true;
    state->ChannelsChanged();
    // The system already counts as initialized when the output starts, so the flag has to be taken
    // back if that fails.
    if (const Result result = state->StartOutput(); result != kOk)
    {
        state->initialized = false;
        state->ReleaseObjects();
        return result;
    }
    return kOk;
}

Result System::Close()
{
    AUDIOKIT_PROBE0("System::Close");
    // SYSTEM_STATE is not used here because it would take the lock at once. Stopping the output
    // with the lock held could leave this thread waiting for the output thread, and that one for
    // the lock.
    SystemState* state = static_cast<SystemState*>(this);
    // The output thread takes the lock for every block: stop it first.
    state->StopOutput();
    KitLock lock(state->mutex);
    state->initialized = false;
    state->ReleaseObjects();
    state->ChannelsChanged();
    return kOk;
}

Result System::Release()
{
    AUDIOKIT_PROBE0("System::Release");
    // The destructor does not free the objects, so they have to go through Close first. Close has
    // also let go of the mutex when it returns, which must not be locked when it is destroyed with
    // the system.
    Close();
    KitDelete(static_cast<SystemState*>(this));
    return kOk;
}

// Has to be called regularly while such streams play, since this is where their data is read
// ahead.
Result System::Update()
{
    AUDIOKIT_PROBE0("System::Update");
    SYSTEM_STATE();
    if (!state->initialized)
        return kErrNotReady;
    // Streams through the user's file callbacks read ahead here, on the
    // caller's thread, never on the mixing thread.
    for (SoundState* sound : state->sounds)
        if (sound->source)
            sound->source->Prefetch();
    return kOk;
}

// --- System: 3D ---

Result System::Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    AUDIOKIT_PROBE("System::Set3DSettings", "%g, %g, %g", dopplerScale, distanceFactor, rolloffScale);
    SYSTEM_STATE();
    // Written as negated comparisons so that NaN is refused too: a comparison with NaN is false,
    // and a plain "less than zero" test would let it through. The distance factor may not be zero,
    // the other two may.
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
        return kErrInvalidParam;
    state->dopplerScale = dopplerScale;
    state->distanceFactor = distanceFactor;
    state->rolloffScale = rolloffScale;
    return kOk;
}

Result System::Get3DSettings(float* outDopplerScale, float* outDistanceFactor, float* outRolloffScale)
{
    SYSTEM_STATE();
    if (outDopplerScale)
        *outDopplerScale = state->dopplerScale;
    if (outDistanceFactor)
        *outDistanceFactor = state->distanceFactor;
    if (outRolloffScale)
        *outRolloffScale = state->rolloffScale;
    return kOk;
}

Result System::Set3DListenerAttributes(int listener, const Vector3* position, const Vector3* velocity,
                                       const Vector3* forward, const Vector3* up)
{
    AUDIOKIT_PROBE("System::Set3DListenerAttributes", "%d", listener);
    SYSTEM_STATE();
    // There is one listener, with index 0. A null pointer keeps the value set before, so a caller
    // may pass a new position alone.
    if (listener != 0)
        return kErrInvalidParam;
    if (position)
        state->listenerPosition = *position;
    if (velocity)
        state->listenerVelocity = *velocity;
    if (forward)
        state->listenerForward = *forward;
    if (up)
        state->listenerUp = *up;
    return kOk;
}

Result System::Set3DRolloffCallback(RolloffCallback callback)
{
    AUDIOKIT_PROBE("System::Set3DRolloffCallback", "%s", callback ? "set" : "none");
    SYSTEM_STATE();
    state->rolloff = callback;
    return kOk;
}

// --- System: objects ---

Result System::CreateChannelGroup(const char* name, ChannelGroup** outGroup)
{
    AUDIOKIT_PROBE("System::CreateChannelGroup", "%s", name ? name : "");
    SYSTEM_STATE();
    if (!outGroup)
        return kErrInvalidParam;
    *outGroup = nullptr;
    if (!state->initialized)
        return kErrNotReady;
    GroupState* group = KitNew<GroupState>();
    UnitState* head = KitNew<UnitState>(state, UnitState::Kind::GroupHead);
    // Either allocation may fail on its own, so both are released together before anything is
    // registered.
    if (!group || !head)
    {
        KitDelete(group);
        KitDelete(head);
        return kErrOutOfMemory;
    }
    group->system = state;
    CopyName(group->name, sizeof group->name, name);
    group->head = head;
    group->head->group = group;
    // A new group plays into the master group until it is moved.
    group->parent = state->master;
    Connect(group->head, state->master->head);
    // The group and its head go into separate lists, and ChannelGroup::Release has to take each
    // out of its own.
    state->groups.push_back(group);
    state->units.push_back(group->head);
    *outGroup = group;
    return kOk;
}

Result System::GetMasterChannelGroup(ChannelGroup** outGroup)
{
    AUDIOKIT_PROBE0("System::GetMasterChannelGroup");
    SYSTEM_STATE();
    if (!outGroup)
        return kErrInvalidParam;
    *outGroup = state->master;
    return state->master ? kOk : kErrNotReady;
}

// The new unit has no links and is not heard until it is added to a group or played. It belongs to
// the system until DSP::Release or Close.
Result System::CreateDSP(const DSPDescription* description, DSP** outDSP)
{
    AUDIOKIT_PROBE("System::CreateDSP", "%s", description ? description->name : "");
    SYSTEM_STATE();
    if (!outDSP || !description)
        return kErrInvalidParam;
    *outDSP = nullptr;
    if (!state->initialized)
        return kErrNotReady;
    UnitState* unit = KitNew<UnitState>(state, UnitState::Kind::Custom);
    if (!unit)
        return kErrOutOfMemory;
    CopyName(unit->name, sizeof unit->name, description->name);
    unit->read = description->read;
    unit->userData = description->userData;
    state->units.push_back(unit);
    *outDSP = unit;
    return kOk;
}

Result System::CreateDSPByType(int type, DSP** outDSP)
{
    AUDIOKIT_PROBE("System::CreateDSPByType", "%d", type);
    SYSTEM_STATE();
    if (!outDSP)
        return kErrInvalidParam;
    *outDSP = nullptr;
    if (!state->initialized)
        return kErrNotReady;
    // The table gives the default names and also decides which types are accepted. An unknown type
    // returns kErrFormat before anything is allocated.
    static constexpr struct
    {
        int type;
        const char* name;
    } kBuiltIn[] = {{kDSPTypeLowPass, "Lowpass"},     {kDSPTypeHighPass, "Highpass"}, {kDSPTypeEcho, "Echo"},
                    {kDSPTypeDistortion, "Distortion"}, {kDSPTypeChorus, "Chorus"},   {kDSPTypeSfxReverb, "SFX Reverb"}};
    const char* name = nullptr;
    for (const auto& entry : kBuiltIn)
        if (entry.type == type)
            name = entry.name;
    if (!name)
        return kErrFormat;
    UnitState* unit = KitNew<UnitState>(state, UnitState::Kind::Effect);
    // A failed unit leaves the effect null too, so the one test below covers both failures.
    Effect* effect = unit ? CreateEffect(type, SystemState::kSampleRate) : nullptr;
    if (!effect)
    {
        KitDelete(unit);
        return kErrOutOfMemory;
    }
    unit->effect = effect;
    CopyName(unit->name, sizeof unit->name, name);
    state->units.push_back(unit);
    *outDSP = unit;
    return kOk;
}

Result System::CreateReverb(Reverb** outReverb)
{
    AUDIOKIT_PROBE0("System::CreateReverb");
    SYSTEM_STATE();
    if (!outReverb)
        return kErrInvalidParam;
    *outReverb = nullptr;
    if (!state->initialized)
        return kErrNotReady;
    ReverbState* reverb = KitNew<ReverbState>();
    // As with effects, the engine is null if either allocation failed.
    ReverbEngine* engine = reverb ? ReverbEngine::Create(SystemState::kSampleRate) : nullptr;
    if (!engine)
    {
        KitDelete(reverb);
        return kErrOutOfMemory;
    }
    reverb->engine = engine;
    reverb->properties = GetReverbPreset(0);
    reverb->system = state;
    state->reverbs.push_back(reverb);
    *outReverb = reverb;
    return kOk;
}

// Starts a sound on a slot of the system's choice, playing into the master group. The handle is
// emptied first, so after an error the caller does not hold an earlier channel by mistake.
Result System::PlaySound(int channelIndex, Sound* sound, bool paused, Channel* outChannel)
{
    AUDIOKIT_PROBE("System::PlaySound", "%d, %s", channelIndex, paused ? "paused" : "playing");
    SYSTEM_STATE();
    if (outChannel)
        *outChannel = Channel();
    SoundState* soundState = static_cast<SoundState*>(sound);
    if (!state->initialized)
        return kErrNotReady;
    // Checked before AcquireSlot, because that may stop a playing channel and a refused call must
    // not do so. Only -1 is accepted as the index.
    if (channelIndex != -1 || !outChannel || !state->Owns(soundState))
        return kErrInvalidParam;
    size_t index = 0;
    if (const Result result = state->AcquireSlot(&index); result != kOk)
        return result;
    ChannelSlot& slot = state->channels[index];
    // A stream has one read position: it plays on one channel at a time,
    // from its start.
    if (soundState->decoder)
    {
        // Other channels on this stream are freed before it is rewound, so none of them goes on
        // reading from the moved position. The slot just taken is left out.
        for (ChannelSlot& other : state->channels)
            if (&other != &slot && other.inUse && other.sound == soundState)
                state->FreeSlot(other);
        RewindStream(*soundState);
    }
    slot.inUse = true;
    // Grows with each play, sounds and DSPs alike; AcquireSlot compares it to find the oldest
    // channel.
    slot.serial = ++state->playSerial;
    slot.sound = soundState;
    slot.paused = paused;
    // Copies of the sound's values, so that the channel's can differ from them afterwards.
    slot.frequency = soundState->frequency;
    slot.mode = soundState->mode;
    // The group pointer and the link made next describe the same fact and have to agree:
    // ChannelGroup::Release finds a group's channels by the pointer and then moves the link.
    slot.group = state->master;
    Connect(slot.unit, state->master->head);
    *outChannel = state->MakeChannel(index);
    return kOk;
}

// Works like PlaySound, but the slot has no sound: the DSP is linked in front of the slot's unit
// and supplies the input.
Result System::PlayDSP(int channelIndex, DSP* dsp, bool paused, Channel* outChannel)
{
    AUDIOKIT_PROBE("System::PlayDSP", "%d, %s", channelIndex, paused ? "paused" : "playing");
    SYSTEM_STATE();
    if (outChannel)
        *outChannel = Channel();
    UnitState* unit = static_cast<UnitState*>(dsp);
    if (!state->initialized)
        return kErrNotReady;
    if (channelIndex != -1 || !outChannel || !state->Owns(unit))
        return kErrInvalidParam;
    size_t index = 0;
    if (const Result result = state->AcquireSlot(&index); result != kOk)
        return result;
    ChannelSlot& slot = state->channels[index];
    slot.inUse = true;
    slot.serial = ++state->playSerial;
    // Remembered so that FreeSlot can cut the link to the DSP, and DSP::Release can find the
    // channels that play it.
    slot.playedDSP = unit;
    slot.paused = paused;
    // A DSP has no rate of its own, so it starts at the rate of the mix.
    slot.frequency = float(SystemState::kSampleRate);
    slot.group = state->master;
    Connect(unit, slot.unit);
    Connect(slot.unit, state->master->head);
    *outChannel = state->MakeChannel(index);
    return kOk;
}

// --- System: clock and format ---

uint64_t System::GetChannelChangeCount() const
{
    // Read without the lock, so polling does not wait for a block being mixed. Compare it with an
    // earlier value for change; it does not start at zero and is not a number of channels.
    return static_cast<const SystemState*>(this)->channelStamp.load(std::memory_order_acquire);
}

Result System::GetDSPClock(uint64_t* outClock)
{
    AUDIOKIT_PROBE0("System::GetDSPClock");
    SYSTEM_STATE();
    if (!outClock)
        return kErrInvalidParam;
    *outClock = state->dspClock;
    return kOk;
}

// The values are constants, so this needs neither the lock nor Init. Pointers that are null are
// skipped.
Result System::GetSoftwareFormat(int* outSampleRate, int* outOutputChannels, int* outMaxInputChannels)
{
    AUDIOKIT_PROBE0("System::GetSoftwareFormat");
    if (outSampleRate)
        *outSampleRate = SystemState::kSampleRate;
    if (outOutputChannels)
        *outOutputChannels = SystemState::kOutputChannels;
    if (outMaxInputChannels)
        *outMaxInputChannels = SystemState::kOutputChannels;
    return kOk;
}

Result System::Render(float* out, uint32_t frames)
{
    SYSTEM_STATE();
    if (!state->initialized)
        return kErrNotReady;
    // With these two outputs the caller drives the mix and sets its pace; the others are refused
    // here.
    if (!out || (state->output != OutputType::Offline && state->output != OutputType::WavWriter))
        return kErrInvalidParam;
    // The result is kept until the frames have gone to the file, so a write error is returned
    // ahead of a failed mix.
    const bool mixed = state->MixFrames(out, frames);
    if (state->output == OutputType::WavWriter)
        if (const Result result = state->WriteWavFrames(out, frames); result != kOk)
            return result;
    return mixed ? kOk : kErrOutOfMemory;
}

// --- Channel groups ---

#define GROUP_STATE()                                          \
    GroupState* group = static_cast<GroupState*>(this);        \
    SystemState* state = group->system;                        \
    KitLock lock(state->mutex);                                   \
    if (!state->Owns(group))                                   \
    return kErrInvalidHandle

Result ChannelGroup::Release()
{
    AUDIOKIT_PROBE("ChannelGroup::Release", "%s", static_cast<GroupState*>(this)->name);
    GROUP_STATE();
    // The master group is where channels and new groups go by default, so it lasts until the
    // system is closed.
    if (group == state->master)
        return kErrInvalidParam;
    // Its channels and child groups move to its parent, so that nothing is
    // left playing into a unit that no longer exists.
    GroupState* parent = group->parent ? group->parent : state->master;
    for (ChannelSlot& slot : state->channels)
    {
        if (slot.inUse && slot.group == group)
        {
            Disconnect(slot.unit, group->head);
            Connect(slot.unit, parent->head);
            slot.group = parent;
        }
    }
    for (GroupState* child : state->groups)
    {
        if (child->parent == group)
        {
            // GroupTail looks for the head of the child's current parent, so it has to run before
            // child->parent is changed.
            if (UnitState* tail = GroupTail(child))
                Disconnect(tail, group->head);
            child->parent = parent;
            Connect(child->head, parent->head);
        }
    }
    UnitState* head = group->head;
    // Cuts what is still linked to the head on both sides, so that no other unit's list keeps a
    // pointer to it once it is deleted.
    while (!head->inputs.empty())
        Disconnect(head->inputs.front(), head);
    while (!head->outputs.empty())
        Disconnect(head, head->outputs.front());
    Erase(state->units, head);
    Erase(state->groups, group);
    KitDelete(head);
    KitDelete(group);
    return kOk;
}

Result ChannelGroup::SetVolume(float volume)
{
    AUDIOKIT_PROBE("ChannelGroup::SetVolume", "%s, %g", static_cast<GroupState*>(this)->name, volume);
    GROUP_STATE();
    // Infinity and NaN are errors, while finite values out of range are clamped: 1.5 becomes 1 and
    // -0.2 becomes 0.
    if (!std::isfinite(volume))
        return kErrInvalidParam;
    group->volume = std::clamp(volume, 0.0f, 1.0f);
    return kOk;
}

Result ChannelGroup::GetVolume(float* outVolume)
{
    GROUP_STATE();
    if (!outVolume)
        return kErrInvalidParam;
    *outVolume = group->volume;
    return kOk;
}

// Moves a group with everything that plays into it. Only the last link of its chain is made anew,
// so units added to the child stay between its head and the new parent.
Result ChannelGroup::AddGroup(ChannelGroup* child)
{
    AUDIOKIT_PROBE("ChannelGroup::AddGroup", "%s, %s", static_cast<GroupState*>(this)->name,
                   child ? static_cast<GroupState*>(child)->name : "");
    GROUP_STATE();
    GroupState* childState = static_cast<GroupState*>(child);
    if (!state->Owns(childState) || childState == state->master || childState == group)
        return kErrInvalidParam;
    // Walks from this group up to the master. If B is a child of A, adding A to B meets A on the
    // way up and is refused; the mix could not resolve a group that feeds itself.
    for (GroupState* up = group; up; up = up->parent)
        if (up == childState)
            return kErrInvalidParam;  // would make a loop
    // Must come before the parent changes, since the tail is known by its link to the old parent's
    // head.
    UnitState* tail = GroupTail(childState);
    if (!tail)
        tail = childState->head;
    if (childState->parent)
        Disconnect(tail, childState->parent->head);
    childState->parent = group;
    Connect(tail, group->head);
    return kOk;
}

// The master group has no parent: the result is then kOk with a null pointer.
Result ChannelGroup::GetParentGroup(ChannelGroup** outGroup)
{
    GROUP_STATE();
    if (!outGroup)
        return kErrInvalidParam;
    *outGroup = group->parent;
    return kOk;
}

Result ChannelGroup::GetName(char* outName, int capacity)
{
    GROUP_STATE();
    if (!outName || capacity <= 0)
        return kErrInvalidParam;
    CopyName(outName, size_t(capacity), group->name);
    return kOk;
}

// The head is returned as a plain DSP, but the system keeps it: DSP::Release and DSP::Remove
// refuse it.
Result ChannelGroup::GetDSPHead(DSP** outDSP)
{
    AUDIOKIT_PROBE("ChannelGroup::GetDSPHead", "%s", static_cast<GroupState*>(this)->name);
    GROUP_STATE();
    if (!outDSP)
        return kErrInvalidParam;
    *outDSP = group->head;
    return kOk;
}

// The unit added last sits closest to the head. Adding A and then B turns head -> parent into head
// -> A -> parent and then head -> B -> A -> parent.
Result ChannelGroup::AddDSP(DSP* dsp)
{
    AUDIOKIT_PROBE("ChannelGroup::AddDSP", "%s", static_cast<GroupState*>(this)->name);
    GROUP_STATE();
    UnitState* unit = static_cast<UnitState*>(dsp);
    if (!state->Owns(unit))
        return kErrInvalidParam;
    // Out of wherever it was, then in right after the head.
    unit->Remove();
    UnitState* head = group->head;
    // A copy, because Disconnect changes head->outputs while the loop runs.
    KitVector<UnitState*> outputs = head->outputs;
    for (UnitState* output : outputs)
    {
        Disconnect(head, output);
        Connect(unit, output);
    }
    Connect(head, unit);
    return kOk;
}

// --- DSP units ---

#define UNIT_STATE()                                  \
    UnitState* unit = static_cast<UnitState*>(this);  \
    SystemState* state = unit->system;                \
    KitLock lock(state->mutex);                          \
    if (!Contains(state->units, unit))                \
    return kErrInvalidHandle

Result DSP::Release()
{
    AUDIOKIT_PROBE("DSP::Release", "%s", static_cast<UnitState*>(this)->name);
    UNIT_STATE();
    if (!unit->IsUserUnit())
        return kErrInvalidParam;
    // Channels playing the unit are stopped first. Remove leaves their links in place on purpose,
    // so without this they would keep a pointer to a deleted unit.
    for (ChannelSlot& slot : state->channels)
        if (slot.inUse && slot.playedDSP == unit)
            state->FreeSlot(slot);
    // Joins the neighbours, so the chain the unit was part of goes on playing without it.
    Remove();
    Erase(state->units, unit);
    KitDelete(unit);
    return kOk;
}

Result DSP::SetBypass(bool bypass)
{
    AUDIOKIT_PROBE("DSP::SetBypass", "%s, %d", static_cast<UnitState*>(this)->name, int(bypass));
    UNIT_STATE();
    unit->bypass = bypass;
    return kOk;
}

Result DSP::GetBypass(bool* outBypass)
{
    UNIT_STATE();
    if (!outBypass)
        return kErrInvalidParam;
    *outBypass = unit->bypass;
    return kOk;
}

Result DSP::Remove()
{
    AUDIOKIT_PROBE("DSP::Remove", "%s", static_cast<UnitState*>(this)->name);
    UNIT_STATE();
    if (!unit->IsUserUnit())
        return kErrInvalidParam;
    // Its inputs now feed its outputs directly; a channel playing it keeps
    // it (that connection is the channel's, not the graph's).
    KitVector<UnitState*> inputs = unit->inputs;
    // Copies of both lists, since the loops below change the originals.
    KitVector<UnitState*> outputs = unit->outputs;
    for (UnitState* output : outputs)
    {
        if (output->kind == UnitState::Kind::ChannelUnit)
            continue;
        Disconnect(unit, output);
        // Each input is joined to each output: with inputs x and y and the output z, both x and y
        // feed z afterwards.
        for (UnitState* input : inputs)
            Connect(input, output);
    }
    // Comes after the joining, and cuts the inputs even when a channel goes on playing the unit.
    for (UnitState* input : inputs)
        Disconnect(input, unit);
    return kOk;
}

// Unlike Remove, this does not join the neighbours, so the chain is left open where the unit was.
// It also works on group heads, and cuts the link to a channel that plays the unit.
Result DSP::DisconnectAll(bool inputs, bool outputs)
{
    AUDIOKIT_PROBE("DSP::DisconnectAll", "%s, %d, %d", static_cast<UnitState*>(this)->name, int(inputs),
                   int(outputs));
    UNIT_STATE();
    if (inputs)
        while (!unit->inputs.empty())
            Disconnect(unit->inputs.front(), unit);
    if (outputs)
        while (!unit->outputs.empty())
            Disconnect(unit, unit->outputs.front());
    return kOk;
}

Result DSP::GetNumInputs(int* outCount)
{
    UNIT_STATE();
    if (!outCount)
        return kErrInvalidParam;
    *outCount = int(unit->inputs.size());
    return kOk;
}

Result DSP::GetNumOutputs(int* outCount)
{
    UNIT_STATE();
    if (!outCount)
        return kErrInvalidParam;
    *outCount = int(unit->outputs.size());
    return kOk;
}

Result DSP::SetParameter(int index, float value)
{
    AUDIOKIT_PROBE("DSP::SetParameter", "%s, %d, %g", static_cast<UnitState*>(this)->name, index, double(value));
    UNIT_STATE();
    // Units made by CreateDSP and group heads have no effect, so they get the same error as an
    // index or value that the effect refuses.
    if (!unit->effect || !unit->effect->SetParameter(index, value))
        return kErrInvalidParam;
    return kOk;
}

Result DSP::GetParameter(int index, float* outValue)
{
    UNIT_STATE();
    if (!unit->effect || !outValue || !unit->effect->GetParameter(index, outValue))
        return kErrInvalidParam;
    return kOk;
}

Result DSP::SetUserData(void* userData)
{
    UNIT_STATE();
    // The same field that CreateDSP fills from the description. The pointer is kept as given, and
    // the unit does not free it.
    unit->userData = userData;
    return kOk;
}

Result DSP::GetUserData(void** outUserData)
{
    UNIT_STATE();
    if (!outUserData)
        return kErrInvalidParam;
    *outUserData = unit->userData;
    return kOk;
}

// --- Reverbs ---

#define REVERB_STATE()                                      \
    ReverbState* reverb = static_cast<ReverbState*>(this);  \
    SystemState* state = reverb->system;                    \
    KitLock lock(state->mutex);                                \
    if (!state->Owns(reverb))                               \
    return kErrInvalidHandle

Result Reverb::Release()
{
    AUDIOKIT_PROBE0("Reverb::Release");
    REVERB_STATE();
    // Out of the list first, so the system does not keep a pointer to a deleted reverb. The engine
    // is freed by the destructor.
    Erase(state->reverbs, reverb);
    KitDelete(reverb);
    return kOk;
}

Result Reverb::SetProperties(const ReverbProperties& properties)
{
    AUDIOKIT_PROBE("Reverb::SetProperties", "%d, room %d, roomHF %d, roomLF %d, decay %g, reflections %d, reverb %d, "
                   "diffusion %g, density %g, flags 0x%X", properties.environment, properties.room, properties.roomHF,
                   properties.roomLF, double(properties.decayTime), properties.reflections, properties.reverb,
                   double(properties.diffusion), double(properties.density), properties.flags);
    REVERB_STATE();
    // Kept here as well as passed to the engine, so GetProperties returns exactly what was set.
    reverb->properties = properties;
    reverb->engine->SetProperties(properties);
    return kOk;
}

Result Reverb::GetProperties(ReverbProperties* outProperties)
{
    REVERB_STATE();
    if (!outProperties)
        return kErrInvalidParam;
    *outProperties = reverb->properties;
    return kOk;
}

Result Reverb::Set3DAttributes(const Vector3* position, float minDistance, float maxDistance)
{
    AUDIOKIT_PROBE("Reverb::Set3DAttributes", "%g %g %g, %g, %g", position ? double(position->x) : 0.0,
                   position ? double(position->y) : 0.0, position ? double(position->z) : 0.0, double(minDistance),
                   double(maxDistance));
    REVERB_STATE();
    // The negated form refuses NaN as well. Equal distances are allowed and give a hard edge,
    // because WeightAt then returns before it divides. A null position keeps the one set before.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance))
        return kErrInvalidParam;
    if (position)
        reverb->position = *position;
    reverb->minDistance = minDistance;
    reverb->maxDistance = maxDistance;
    return kOk;
}

Result Reverb::SetActive(bool active)
{
    AUDIOKIT_PROBE("Reverb::SetActive", "%d", int(active));
    REVERB_STATE();
    // Just a flag: the reverb keeps its engine, properties and place while it is off.
    reverb->active = active;
    return kOk;
}

Result Reverb::GetActive(bool* outActive)
{
    REVERB_STATE();
    if (!outActive)
        return kErrInvalidParam;
    *outActive = reverb->active;
    return kOk;
}
}  // namespace AudioKit
