/*
 * Advances game time from the platform's clock and splits it into equal fixed steps. m_ZeroTime
 * ties the frame clock to platform time: SetTime moves the two together, so Update measures from
 * wherever the clock was last put. The fixed clock has no such tie; StepFixedTime walks it after
 * the frame clock. ResetTime, DidFinishLoadingLevel and OnPauseChanged raise flags that choose the
 * branch the next Update takes.
 */
#include "Runtime/Player/TimeManager.h"

#include <cmath>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr float kDefaultFixedTimestep = 0.02f;
constexpr float kDefaultMaximumTimestep = 1.0f / 3.0f;
// The delta of a frame whose real length is unknown (the one after a reset,
// a level load or a pause), before the time scale.
constexpr float kDefaultFrameDelta = 0.02f;
constexpr float kMinimumFrameDelta = 1e-5f;
constexpr float kMinimumFixedTimestep = 0.0001f;
constexpr float kMaximumFixedTimestep = 10.0f;
constexpr float kMaximumTimeScale = 100.0f;
constexpr float kSmoothingRate = 0.2f;
constexpr uint32_t kTimeFieldFlags = 0x800;

void Smooth(TimeHolder& clock)
{
    // The weight makes up for missing history after a reset. From 0 it becomes 0.2, so the share
    // is 1 and the first delta is taken whole; next it is 0.36 and the share about 0.56; as it
    // nears 1 the share settles at 0.2.
    clock.smoothingWeight = clock.smoothingWeight * (1.0f - kSmoothingRate) + kSmoothingRate;
    const float share = kSmoothingRate / clock.smoothingWeight;
    clock.smoothDeltaTime = clock.deltaTime * share + (1.0f - share) * clock.smoothDeltaTime;
}

// The delayed calls and the input axes read the manager of slot 7 through
// these while the class is registered, so that a manager made or replaced
// later (a settings file loaded, a test's own) is the one they see.
class TimeManagerDelayedCallSource : public DelayedCallTimeSource
{
public:
    double GetCurrentTime() override
    {
        const TimeManager* time = GetTimeManager();
        return time ? time->GetCurTime() : 0.0;
    }
    int GetFrameCount() override
    {
        const TimeManager* time = GetTimeManager();
        return time ? time->GetFrameCount() : 0;
    }
};

class TimeManagerInputSource : public InputTimeSource
{
public:
    float GetDeltaTime() override
    {
        const TimeManager* time = GetTimeManager();
        return time ? time->GetDeltaTime() : 0.0f;
    }
};

TimeManagerDelayedCallSource s_DelayedCallSource;
TimeManagerInputSource s_InputSource;

void InitializeTimeManagerClass()
{
    SetDelayedCallTimeSource(&s_DelayedCallSource);
    SetInputTimeSource(&s_InputSource);
}

void CleanupTimeManagerClass()
{
    SetDelayedCallTimeSource(nullptr);
    SetInputTimeSource(nullptr);
}

constexpr ClassBinding kTimeManagerBinding =
    BindClass<TimeManager>(&InitializeTimeManagerClass, nullptr, &CleanupTimeManagerClass);
}  // namespace

float CalcInvDeltaTime(float delta)
{
    // A time scale of 0 gives a delta of 0, and SetTime can move backwards; both end in 1 here,
    // not in a division by zero or a negative rate.
    return delta > kMinimumFrameDelta ? 1.0f / delta : 1.0f;
}

TimeManager::TimeManager(int memoryLabel) : GlobalGameManager(memoryLabel)
{
    // Set before ResetTime, which divides by it.
    m_FixedTime.deltaTime = kDefaultFixedTimestep;
    m_TimeScale = 1.0f;
    m_MaximumTimestep = kDefaultMaximumTimestep;
    ResetTime();
}

// One field list serves the four overrides below, so they agree on names and order. Only settings
// pass through; FinishLoad rebuilds what derives from the fixed timestep.
template <class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    transfer.Transfer(m_FixedTime.deltaTime, "Fixed Timestep", kTimeFieldFlags);
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", kTimeFieldFlags);
    transfer.Transfer(m_TimeScale, "m_TimeScale", kTimeFieldFlags);
}

VORNA_INSTANTIATE_TRANSFER(TimeManager);

void TimeManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void TimeManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void TimeManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void TimeManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void TimeManager::FinishLoad(int mode)
{
    GlobalGameManager::FinishLoad(mode);
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
}

void TimeManager::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    // Written as "not inside the range" so that a NaN read from a file ends
    // up at a bound too.
    if (!(m_FixedTime.deltaTime >= kMinimumFixedTimestep))
        m_FixedTime.deltaTime = kMinimumFixedTimestep;
    if (m_FixedTime.deltaTime > kMaximumFixedTimestep)
        m_FixedTime.deltaTime = kMaximumFixedTimestep;
    // Compared last, against the already repaired timestep: a fixed timestep of 20 becomes 10, and
    // a maximum of 1/3 then rises to 10.
    if (!(m_MaximumTimestep >= m_FixedTime.deltaTime))
        m_MaximumTimestep = m_FixedTime.deltaTime;
}

void TimeManager::ResetTime()
{
    m_DynamicTime.currentTime = 0.0;
    m_DynamicTime.lastTime = 0.0;
    m_DynamicTime.deltaTime = kDefaultFrameDelta;
    m_DynamicTime.invDeltaTime = 1.0f / kDefaultFrameDelta;
    m_DynamicTime.smoothDeltaTime = 0.0f;
    m_DynamicTime.smoothingWeight = 0.0f;

    m_FixedTime.currentTime = 0.0;
    m_FixedTime.lastTime = 0.0;
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;

    m_ActiveTime = m_DynamicTime;

    m_FirstFrame = true;
    m_DefaultDeltaFrame = true;
    m_FirstFixedStep = true;
    m_FrameCount = 0;
    m_RenderFrameCount = 0;

    // Both zero times start equal. SetTime later shifts m_ZeroTime alone, which keeps
    // GetRealtimeSinceStartup free of scaling, pauses and the timestep limit.
    m_ZeroTime = GetTimeSinceStartup();
    m_RealZeroTime = m_ZeroTime;
    m_LevelLoadOffset = 0.0;
}

void TimeManager::SetTime(double time)
{
    m_DynamicTime.lastTime = m_DynamicTime.currentTime;
    m_DynamicTime.currentTime = time;
    m_DynamicTime.deltaTime = float(time - m_DynamicTime.lastTime);
    m_DynamicTime.invDeltaTime = CalcInvDeltaTime(m_DynamicTime.deltaTime);
    Smooth(m_DynamicTime);
    m_ActiveTime = m_DynamicTime;
    // Re-bases the clock so that platform time minus m_ZeroTime equals time right now. With the
    // platform at 100 and time 5 the zero is 95; half a second later Update reads 5.5 and finds
    // 0.5 elapsed.
    m_ZeroTime = GetTimeSinceStartup() - time;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_RenderFrameCount;

    if (m_FirstFrame)
    {
        m_FirstFrame = false;
        return;
    }

    if (m_DefaultDeltaFrame)
    {
        m_DefaultDeltaFrame = false;
        // No platform time is measured here, so a long load or pause is skipped, and SetTime
        // re-bases the zero to this moment.
        SetTime(m_DynamicTime.currentTime + double(kDefaultFrameDelta * m_TimeScale));
        // The guessed delta must not pull the smoothed delta towards it.
        m_ActiveTime.smoothingWeight = 0.0f;
        m_DynamicTime.smoothingWeight = 0.0f;
        return;
    }

    const double real = GetTimeSinceStartup() - m_ZeroTime;
    // Unscaled seconds since the clock last moved, because SetTime re-bases after each scaled
    // advance.
    const double elapsed = real - m_DynamicTime.currentTime;

    // The limit applies before scaling: after a stall of 2 s with a limit of 1/3, scale 1 advances
    // 1/3 and scale 2 advances 2/3. Re-basing drops the rest instead of carrying it into later
    // frames.
    if (elapsed > double(m_MaximumTimestep))
    {
        SetTime(m_DynamicTime.currentTime + double(m_MaximumTimestep * m_TimeScale));
        return;
    }
    // Also catches an elapsed time of zero or below, so the clock cannot run backwards.
    if (elapsed < double(kMinimumFrameDelta))
    {
        SetTime(m_DynamicTime.currentTime + double(kMinimumFrameDelta * m_TimeScale));
        return;
    }

    if (std::fabs(m_TimeScale - 1.0f) < 1e-6f)
    {
        // At real speed the frame clock takes the real time exactly, so it
        // cannot drift from it by rounding.
        m_DynamicTime.lastTime = m_DynamicTime.currentTime;
        m_DynamicTime.currentTime = real;
        m_DynamicTime.deltaTime = float(elapsed);
        m_DynamicTime.invDeltaTime = CalcInvDeltaTime(m_DynamicTime.deltaTime);
        Smooth(m_DynamicTime);
        m_ActiveTime = m_DynamicTime;
        return;
    }

    SetTime(m_DynamicTime.currentTime + elapsed * double(m_TimeScale));
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedTime.currentTime + double(m_FixedTime.deltaTime);
    // A step runs once the frame clock has reached its time. With a step of 0.02 and the frame
    // clock at 0.05, the calls after a reset run steps at 0, 0.02 and 0.04; 0.06 lies ahead, and
    // the remaining 0.01 waits for a later frame.
    if (next > m_DynamicTime.currentTime && !m_FirstFixedStep)
    {
        m_ActiveTime = m_DynamicTime;
        m_InFixedStep = false;
        return false;
    }

    m_FixedTime.lastTime = m_FixedTime.currentTime;
    if (!m_FirstFixedStep)
        m_FixedTime.currentTime = next;
    m_ActiveTime = m_FixedTime;
    m_InFixedStep = true;
    m_FirstFixedStep = false;
    return true;
}

void TimeManager::SetTimeScale(float scale)
{
    // A NaN fails both comparisons and is refused like any value out of range; 0 is allowed and
    // stops game time.
    if (scale >= 0.0f && scale <= kMaximumTimeScale)
        m_TimeScale = scale;
    else
        LogError(kTimeScaleOutOfRange);
}

double TimeManager::GetRealtimeSinceStartup() const
{
    return GetTimeSinceStartup() - m_RealZeroTime;
}

void TimeManager::DidFinishLoadingLevel()
{
    // The frame clock keeps its value across levels: at 12 s the offset becomes -12, so
    // GetTimeSinceLevelLoad reads 0 from it.
    m_LevelLoadOffset = -m_DynamicTime.currentTime;
    m_FirstFrame = true;
    m_DefaultDeltaFrame = true;
}

void TimeManager::OnPauseChanged()
{
    m_DefaultDeltaFrame = true;
}

void TimeManager::SetFixedDeltaTime(float fixedStep)
{
    m_FixedTime.deltaTime = fixedStep;
    // Runs before the division: a step of 0 becomes 0.0001 first. It may also raise the maximum
    // timestep.
    CheckConsistency();
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
}

void TimeManager::SetMaximumTimestep(float maximum)
{
    m_MaximumTimestep = maximum;
    CheckConsistency();
}

TimeManager* GetTimeManager()
{
    // Not by class id: where only the core's stand-in is bound, slot 7 holds
    // a manager of id 5 that is no TimeManager.
    return dynamic_cast<TimeManager*>(GetManagerByIndex(kTimeManagerSlot));
}

const ClassBinding& GetTimeManagerClassBinding()
{
    return kTimeManagerBinding;
}
