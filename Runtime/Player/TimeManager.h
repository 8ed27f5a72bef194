#pragma once
// TimeManager: game time (class id 5, manager-table slot 7).
//
// Once per frame the player loop calls Update, which advances the frame
// clock from the platform's time since start-up, scaled by the time scale
// and limited by the maximum allowed timestep; then it calls StepFixedTime
// until it answers false, and each true answer runs one fixed step. Every
// query reads the active clock: a copy of the fixed clock during a fixed
// step, of the frame clock otherwise.
//
// The manager is also the time source of the delayed calls and of the input
// axes: while its class is registered they read the manager of slot 7
// (time 0, frame 0 and delta 0 while the slot is empty).
//
// Three settings are serialized: "Fixed Timestep", "Maximum Allowed
// Timestep" and "m_TimeScale". Main thread only, apart from
// GetRealtimeSinceStartup.
#include <cstdint>

#include "Runtime/Core/Managers/GameManager.h"

struct ClassBinding;

/// One clock.
struct TimeHolder
{
    double currentTime = 0.0;  // game time of this frame or fixed step, seconds
    double lastTime = 0.0;
    float deltaTime = 0.0f;        // current minus last
    float smoothDeltaTime = 0.0f;  // exponentially smoothed delta
    float smoothingWeight = 0.0f;  // 0 after a reset, converging to 1
    float invDeltaTime = 0.0f;     // CalcInvDeltaTime(deltaTime)
};

/// 1 / delta when delta > 1e-5, else 1.
float CalcInvDeltaTime(float delta);

class TimeManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(TimeManager, 5)
public:
    /// Time scale 1, fixed timestep 0.02, maximum allowed timestep 1/3, then
    /// ResetTime.
    explicit TimeManager(int memoryLabel);

    /// Sets the fixed clock's inverse delta and smooth delta from the fixed
    /// timestep.
    void FinishLoad(int mode) override;
    /// Fixed timestep into [0.0001, 10]; then a maximum allowed timestep
    /// below the fixed timestep becomes the fixed timestep.
    void CheckConsistency() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Once per frame: counts the frame and advances the frame clock.
    virtual void Update();
    /// True: run one fixed step now (the active clock is then the fixed
    /// clock); false ends the frame's fixed steps (back to the frame clock).
    bool StepFixedTime();
    /// Game time back to 0; the next two frames advance by nothing and by
    /// 0.02 s times the scale, and the first fixed step runs at time 0.
    void ResetTime();
    /// Moves the frame clock to time (seconds) and the zero time with it.
    void SetTime(double time);
    /// Accepted in [0, 100]; otherwise logs an error and keeps the old scale.
    void SetTimeScale(float scale);
    /// Platform seconds since the last ResetTime.
    double GetRealtimeSinceStartup() const;
    /// At the end of a single level load: time since level load starts at
    /// 0, and the new level's first two frames advance as after a reset.
    void DidFinishLoadingLevel();
    /// The frame after a pause or a resume advances by 0.02 s times the
    /// scale, however long the pause lasted.
    void OnPauseChanged();

    // --- Queries (of the active clock unless named otherwise) ---
    double GetCurTime() const { return m_ActiveTime.currentTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime.currentTime + m_LevelLoadOffset; }
    float GetDeltaTime() const { return m_ActiveTime.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.invDeltaTime; }
    float GetFixedDeltaTime() const { return m_FixedTime.deltaTime; }
    /// Sets the fixed timestep, repaired as a loaded one is
    /// (CheckConsistency), with the fixed clock's inverse and smooth delta.
    void SetFixedDeltaTime(float fixedStep);
    double GetFixedTime() const { return m_FixedTime.currentTime; }
    float GetTimeScale() const { return m_TimeScale; }
    float GetMaximumTimestep() const { return m_MaximumTimestep; }
    /// Repaired as a loaded value is: never below the fixed timestep.
    void SetMaximumTimestep(float maximum);
    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderFrameCount() const { return m_RenderFrameCount; }
    bool IsUsingFixedTimeStep() const { return m_InFixedStep; }

    const TimeHolder& GetFrameClock() const { return m_DynamicTime; }
    const TimeHolder& GetFixedClock() const { return m_FixedTime; }
    const TimeHolder& GetActiveClock() const { return m_ActiveTime; }

private:
    TimeHolder m_FixedTime;    // its deltaTime is the fixed timestep ("Fixed Timestep")
    TimeHolder m_DynamicTime;  // the frame clock
    TimeHolder m_ActiveTime;
    bool m_FirstFrame = true;
    bool m_DefaultDeltaFrame = true;
    bool m_FirstFixedStep = true;
    int32_t m_FrameCount = 0;
    int32_t m_RenderFrameCount = 0;
    double m_ZeroTime = 0.0;      // platform time at which the frame clock read 0
    double m_RealZeroTime = 0.0;  // platform time of the last reset
    double m_LevelLoadOffset = 0.0;
    bool m_InFixedStep = false;
    float m_TimeScale = 1.0f;                    // "m_TimeScale"
    float m_MaximumTimestep = 1.0f / 3.0f;       // "Maximum Allowed Timestep"
};

/// The manager of slot 7; null when the slot is empty or holds another
/// class's manager of the same id (the core's stand-in).
TimeManager* GetTimeManager();

/// The class binding of TimeManager, for RegisterAllClasses. Its initialise
/// callback makes the manager the time source of the delayed calls and of
/// the input axes; its clean-up callback restores their defaults.
const ClassBinding& GetTimeManagerClassBinding();
