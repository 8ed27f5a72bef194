#pragma once
// PlayerLoop: one engine frame. It advances time, runs the frame's fixed
// steps, sends the scripts' update messages, updates animation, particles
// and audio, renders, presents and closes the frame's bookkeeping. The
// shell's frame driver calls it once per display tick while the player is
// not paused, and afterwards looks at the input manager's quit request.
//
// The optional modules (physics, 2D physics, animators, legacy animation,
// navigation) reach the loop only through PlayerLoopCallbacks; audio through
// its module slot (ModuleInterfaces.h); the systems of libraries above the
// player through PlayerLoopHooks (PlayerLoopHooks.h); the graphics device
// through the core's device queries, and without a device every device
// check passes and the device's frame operations are skipped.
//
// Main thread only. The loop allocates nothing of its own.
#include <cstdint>

/// The optional modules' entry points. Each module sets its own entries
/// when its classes are set up and never clears them; the loop skips a null
/// entry.
struct PlayerLoopCallbacks
{
    using Entry = void (*)();

    /// Second pass of the animators that animate in the fixed step.
    Entry AnimatorFixedUpdateSecondPass = nullptr;
    /// Second pass of the other animators, with the frame delta time.
    Entry AnimatorUpdateSecondPass = nullptr;
    /// First pass of the other animators, with the frame delta time.
    Entry AnimatorUpdateFirstPass = nullptr;
    /// First pass of the fixed-step animators.
    Entry AnimatorFixedUpdateFirstPass = nullptr;
    /// One physics step with the fixed delta time.
    Entry PhysicsFixedUpdate = nullptr;
    /// Per-frame interpolation or extrapolation of interpolated bodies.
    Entry PhysicsInterpolateBodies = nullptr;
    /// Simulates for zero time and reports contacts and triggers (frames
    /// whose time scale is 0).
    Entry PhysicsZeroTimeStep = nullptr;
    /// Steps the additional physics scenes and waits for their jobs.
    Entry PhysicsUpdateSecondaryScenes = nullptr;
    /// Writes every awake interpolated body's pose back to its transform.
    Entry PhysicsResetInterpolatedPoses = nullptr;
    /// Per-frame interpolation of interpolated 2D bodies.
    Entry Physics2DDynamicUpdate = nullptr;
    /// One 2D physics step with the fixed delta time.
    Entry Physics2DFixedUpdate = nullptr;
    /// Writes every interpolated 2D body's pose to its transform.
    Entry Physics2DResetInterpolations = nullptr;
    /// Agents and obstacles, once per frame.
    Entry NavMeshUpdate = nullptr;
    /// The legacy animations of the list matching the time manager's
    /// in-fixed-step flag.
    Entry LegacyAnimationUpdate = nullptr;
};

/// The process's record.
PlayerLoopCallbacks& GetPlayerLoopCallbacks();

/// One frame. True when it ran, and also for a call made from inside a
/// frame, which is refused (logged as an error) and does nothing; false
/// when the frame was skipped because the graphics device is lost.
bool PlayerLoop();

/// The rendering half of a frame: opens the device's frame (recovering a
/// lost device when it can), renders the cameras and repaints the GUI.
/// False, with nothing rendered, when the device stays lost. Only the loop
/// calls it.
bool PlayerRender();

/// PlayerFrameCounter: frames completed since start-up; grows by exactly
/// one per frame that got past the device check. Other systems read it as
/// the number of the current frame.
int32_t GetPlayerFrameCounter();
