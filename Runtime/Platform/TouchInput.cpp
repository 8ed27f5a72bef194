#include "Runtime/Platform/TouchInput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/AccelerometerQueue.h"
#include "Runtime/Platform/MouseEmulation.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/PlatformMessages.h"

namespace
{
struct TouchSlot
{
    Touch touch;               // what GetTouch hands out; fingerId never changes after reset
    uint64_t platformTouch = 0;  // the shell's touch id; 0 marks an empty slot
    uint32_t frameStamp = 0;   // the frame counter when the slot was last updated
    // The touch's last timestamp, never negative; kept in double so that time
    // deltas stay exact long after the device started.
    double timestampSeconds = 0.0;
    int32_t pendingEndPhase = 0;    // 0, or ended / canceled arriving in the frame the touch began
};

std::array<TouchSlot, kTouchSlotCount> s_Slots;
// Slots whose platformTouch is not 0: with none, a tick has no slot to
// settle or count.
int s_SlotsInUse = 0;
// Read by the sensor thread to tell the accelerometer queue's frames apart.
std::atomic<uint32_t> s_FrameCounter{1};
ShellInputHooks s_Hooks;
// Two registries: 0 ignored, 1 measured in the main view. A handful of
// banners at most, so a linear search.
std::array<std::vector<const PlatformView*>, 2> s_BannerViews;

bool IsFinished(int32_t phase)
{
    return phase == kTouchEnded || phase == kTouchCanceled;
}

bool InBannerRegistry(const PlatformView* view, int registry)
{
    const auto& views = s_BannerViews[size_t(registry)];
    return std::find(views.begin(), views.end(), view) != views.end();
}

void ResetSlots()
{
    for (size_t i = 0; i < s_Slots.size(); ++i)
    {
        s_Slots[i] = TouchSlot();
        s_SlotsInUse = 0;
        s_Slots[i].touch.fingerId = int32_t(i);
        s_Slots[i].touch.phase = kTouchCanceled;
    }
}

void ResetSlotForNewPhase(TouchSlot& slot, int32_t phase)
{
    slot.touch.deltaPosition = Vector2f();
    slot.touch.deltaTime = 0.0f;
    slot.touch.tapCount = 0;
    slot.touch.phase = phase;
    slot.pendingEndPhase = 0;
}

/// The slot for a touch of this event, or null when all sixteen are taken.
TouchSlot* FindSlot(uint64_t touchId, uint32_t frame)
{
    for (TouchSlot& slot : s_Slots)
    {
        if (slot.platformTouch != touchId)
            continue;
        // A touch that already finished in this frame, or waits to finish,
        // cannot take more events; the shell's next touch with the same id
        // gets a slot of its own.
        const bool usable = slot.frameStamp >= frame
                                ? !IsFinished(slot.touch.phase) && slot.pendingEndPhase == 0
                                : slot.pendingEndPhase == 0;
        if (usable)
            return &slot;
    }
    for (TouchSlot& slot : s_Slots)
    {
        if (slot.platformTouch == 0)
        {
            slot.platformTouch = touchId;
            ++s_SlotsInUse;
            return &slot;
        }
    }
    return nullptr;
}

void ApplyPhase(TouchSlot& slot, const PlatformTouch& touch, uint32_t frame)
{
    const int32_t phase = touch.phase;
    if (phase == kTouchBegan)
    {
        slot.timestampSeconds = touch.timestampSeconds;
        ResetSlotForNewPhase(slot, phase);
    }
    else if (slot.frameStamp < frame)
    {
        ResetSlotForNewPhase(slot, phase);
    }
    else if (IsFinished(phase))
    {
        // The frame must still see the touch begin; the end follows a frame later.
        if (slot.touch.phase == kTouchBegan)
            slot.pendingEndPhase = phase;
        else
            slot.touch.phase = phase;
    }
    else if (phase == kTouchMoved && slot.touch.phase == kTouchStationary)
    {
        slot.touch.phase = kTouchMoved;
    }
}

Vector2f LocationInView(const Vector2f& location, const PlatformView& from, const PlatformView& to)
{
    return location + from.origin - to.origin;
}

void ApplyPositions(TouchSlot& slot, const PlatformTouch& touch, uint32_t frame)
{
    const PlatformView* reference = touch.view;
    if (InBannerRegistry(touch.view, 1) && s_Hooks.getMainView)
    {
        if (const PlatformView* mainView = s_Hooks.getMainView())
            reference = mainView;
    }
    const Vector2f location = LocationInView(touch.location, *touch.view, *reference);
    const Vector2f previous = LocationInView(touch.previousLocation, *touch.view, *reference);
    const Vector2f position = ViewPointToScreenPixels(location, *reference);
    slot.touch.position = position;
    slot.touch.rawPosition = location;
    slot.touch.deltaPosition = slot.touch.deltaPosition + (position - ViewPointToScreenPixels(previous, *reference));

    slot.touch.tapCount = touch.tapCount;
    const double timestamp = touch.timestampSeconds;
    const float elapsed = float(std::max(0.0, timestamp - slot.timestampSeconds));
    slot.touch.deltaTime = std::max(0.0f, slot.touch.deltaTime + elapsed);
    slot.frameStamp = frame;
    slot.timestampSeconds = std::max(0.0, timestamp);
}

bool EventHolds(std::span<const PlatformTouch> all, uint64_t touchId)
{
    return std::any_of(all.begin(), all.end(), [touchId](const PlatformTouch& t) { return t.id == touchId; });
}

bool IsActive(const TouchSlot& slot, uint32_t frame)
{
    return slot.platformTouch != 0 && slot.frameStamp + 1 == frame;
}
}  // namespace

void SetShellInputHooks(const ShellInputHooks* hooks)
{
    s_Hooks = hooks ? *hooks : ShellInputHooks();
}

void InitInput()
{
    ResetSlots();
    s_FrameCounter.store(1);
    ResetAccelerometerInput();
    ResetEmulatedMouse();
}

void ShutdownInput()
{
    ResetSlots();
    ClearAccelerometerQueue();
    if (s_Hooks.stopOrientationNotifications)
        s_Hooks.stopOrientationNotifications();
}

void ProcessTouches(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all)
{
    const uint32_t frame = s_FrameCounter.load();

    for (TouchSlot& slot : s_Slots)
        if (slot.frameStamp < frame && slot.platformTouch != 0 && IsFinished(slot.touch.phase))
        {
            slot.platformTouch = 0;
            --s_SlotsInUse;
        }

    for (const PlatformTouch& touch : changed)
    {
        if (touch.id == 0 || touch.view == nullptr || touch.phase < kTouchBegan || touch.phase > kTouchCanceled)
            continue;
        if (InBannerRegistry(touch.view, 0))
            continue;
        TouchSlot* slot = FindSlot(touch.id, frame);
        if (!slot)
            continue;  // all sixteen slots are taken: the touch is ignored until one is released
        ApplyPhase(*slot, touch, frame);
        ApplyPositions(*slot, touch, frame);
    }

    for (TouchSlot& slot : s_Slots)
    {
        if (slot.platformTouch == 0 || IsFinished(slot.touch.phase) || slot.pendingEndPhase != 0)
            continue;
        if (!EventHolds(all, slot.platformTouch))
        {
            slot.touch.phase = kTouchCanceled;
            LogError(kStaleTouchDetected);
        }
    }
}

void UpdateTouches()
{
    const uint32_t frame = s_FrameCounter.load();
    // The walk also counts what GetTouchCount and GetActiveTouchCount would
    // answer once the counter has moved on, so that the mouse emulation
    // does not walk the slots twice more. With no slot in use (the usual
    // tick) there is nothing to walk.
    int touchCount = 0;
    int activeCount = 0;
    for (TouchSlot& slot : s_SlotsInUse != 0 ? std::span<TouchSlot>(s_Slots) : std::span<TouchSlot>())
    {
        if (slot.platformTouch == 0)
            continue;
        if (slot.frameStamp < frame && !IsFinished(slot.touch.phase))
        {
            if (IsFinished(slot.pendingEndPhase))
            {
                slot.touch.phase = slot.pendingEndPhase;
                slot.pendingEndPhase = 0;
            }
            else
            {
                slot.touch.phase = kTouchStationary;
            }
            // The time delta keeps what the last reset left.
            slot.touch.deltaPosition = Vector2f();
            slot.frameStamp = frame;
        }
        touchCount += IsFinished(slot.touch.phase) ? 0 : 1;
        activeCount += IsActive(slot, frame + 1) ? 1 : 0;
    }
    s_FrameCounter.store(frame + 1);

    EmulateMouseFromTouches(touchCount, activeCount);
    if (s_Hooks.pollGameControllers)
        s_Hooks.pollGameControllers();
}

uint32_t GetInputFrameCount()
{
    return s_FrameCounter.load();
}

int GetTouchCount()
{
    return int(std::count_if(s_Slots.begin(), s_Slots.end(), [](const TouchSlot& slot) {
        return slot.platformTouch != 0 && !IsFinished(slot.touch.phase);
    }));
}

int GetActiveTouchCount()
{
    const uint32_t frame = s_FrameCounter.load();
    return int(std::count_if(s_Slots.begin(), s_Slots.end(),
                             [frame](const TouchSlot& slot) { return IsActive(slot, frame); }));
}

bool GetTouch(int index, Touch& out)
{
    const uint32_t frame = s_FrameCounter.load();
    int seen = 0;
    for (const TouchSlot& slot : s_Slots)
    {
        if (!IsActive(slot, frame))
            continue;
        if (seen == index)
        {
            out = slot.touch;
            return true;
        }
        ++seen;
    }
    return false;
}

Vector2f ViewPointToScreenPixels(const Vector2f& point, const PlatformView& view)
{
    const PlatformInputBridge& bridge = GetPlatformInputBridge();
    const float screenWidth = float(bridge.GetScreenWidth());
    const float screenHeight = float(bridge.GetScreenHeight());
    const float x = view.size.x > 0.0f ? point.x / view.size.x * screenWidth : 0.0f;
    const float y = view.size.y > 0.0f ? screenHeight * (1.0f - point.y / view.size.y) : 0.0f;
    return Vector2f(x, y);
}

void RegisterBannerView(const PlatformView* view, int registry)
{
    UnregisterBannerView(view);
    if (view && (registry == 0 || registry == 1))
        s_BannerViews[size_t(registry)].push_back(view);
}

void UnregisterBannerView(const PlatformView* view)
{
    for (auto& views : s_BannerViews)
        views.erase(std::remove(views.begin(), views.end(), view), views.end());
}
