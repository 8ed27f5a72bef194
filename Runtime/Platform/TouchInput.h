#pragma once
// The engine's picture of the fingers on the screen: sixteen touch slots that
// the shell's touch events fill between frames and that the frame reads.
//
// Between two ticks the shell hands every touch event to ProcessTouches
// (through the VornaTouches* entry points). Once per tick, before the frame,
// UpdateTouches settles the slots (touches that did not move become
// stationary, ends that came in the frame a touch began are applied) and
// advances the input frame counter; from then until the next UpdateTouches
// the slots stamped in the frame just left behind are the frame's touches
// (GetActiveTouchCount, GetTouch).
//
// The shell's touches are plain records (PlatformTouch) that name the view
// they lie on; the shell keeps each touch's id unchanged for its whole life.
//
// Main thread only, apart from GetInputFrameCount.
#include <cstdint>
#include <span>

#include "Runtime/Math/Vector2.h"

enum TouchPhase : int32_t
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCanceled = 4,
};

inline constexpr int kTouchSlotCount = 16;

/// A view of the shell's, as touch processing sees it. Owned by the shell and
/// alive for as long as a touch or a banner registry names it.
struct PlatformView
{
    /// Top-left corner in window points, to measure a touch in another view.
    Vector2f origin;
    /// The bounds' width and height in points.
    Vector2f size;
};

/// One touch of a touch event, as the shell reports it.
struct PlatformTouch
{
    /// The touch's identity, the same in every event of its life; 0 is no
    /// touch (such records are skipped).
    uint64_t id = 0;
    const PlatformView* view = nullptr;  // the view the touch lies on; null skips the touch
    /// In the view's points, origin top left.
    Vector2f location;
    Vector2f previousLocation;
    double timestampSeconds = 0.0;
    int32_t tapCount = 0;
    int32_t phase = kTouchBegan;  // TouchPhase
};

/// What GetTouch hands out about one finger.
struct Touch
{
    int32_t fingerId = 0;   // the slot, 0 to 15
    Vector2f position;      // screen pixels, origin bottom left
    Vector2f rawPosition;   // view points, origin top left
    Vector2f deltaPosition; // screen pixels moved since the slot was last reset
    float deltaTime = 0.0f; // seconds between the touch's events since the last reset
    int32_t tapCount = 0;
    int32_t phase = kTouchBegan;  // TouchPhase
};

/// What touch input asks of the shell. Any entry may be null: without a main
/// view, banner touches are measured in their own view; the rest do nothing.
struct ShellInputHooks
{
    /// The main engine view.
    const PlatformView* (*getMainView)() = nullptr;
    /// Reads the game controllers into the input manager, once per tick.
    void (*pollGameControllers)() = nullptr;
    /// Stops the device's orientation notifications if they are being made.
    void (*stopOrientationNotifications)() = nullptr;
};

/// Installs the shell's hooks (copied); null restores the empty set.
void SetShellInputHooks(const ShellInputHooks* hooks);

// --- Life cycle ---

/// Empties every slot (finger id = slot index, phase canceled), sets the frame
/// counter to 1, empties the accelerometer queue and forgets the previous
/// sample time and the emulated mouse state. Called once at start-up.
void InitInput();
/// The same reset of slots and accelerometer queue, keeping the frame
/// counter; then stops the orientation notifications.
void ShutdownInput();

// --- Feeding and settling ---

/// One touch event: the touches that changed, and every touch the event
/// holds (a tracked touch missing there is canceled and reported as stale).
void ProcessTouches(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all);
/// Once per tick: settles the slots, advances the frame counter, emulates
/// the mouse from the touches and polls the game controllers.
void UpdateTouches();
/// The input frame counter; any thread.
uint32_t GetInputFrameCount();

// --- Reading ---

/// Slots holding a touch that has neither ended nor been canceled.
int GetTouchCount();
/// Slots holding a touch that was updated for the frame now running.
int GetActiveTouchCount();
/// The index-th of the frame's touches in slot order. False, leaving out
/// untouched, when the frame has no such touch.
bool GetTouch(int index, Touch& out);

/// View points (origin top left) to screen pixels (origin bottom left), over
/// the view's bounds and the screen's current size. A view with an empty
/// side maps that coordinate to 0.
Vector2f ViewPointToScreenPixels(const Vector2f& point, const PlatformView& view);

// --- Ad-banner views ---

/// Touches on views of registry 0 are ignored; touches on views of
/// registry 1 are measured in the main view. Registering moves the view into
/// the named registry; any other number only takes it out of both.
void RegisterBannerView(const PlatformView* view, int registry);
void UnregisterBannerView(const PlatformView* view);
