#pragma once
// Fixed hook points to which modules attach functions that the engine calls
// at defined moments. No allocation; main thread only.

using GlobalCallback = void (*)();

constexpr int kGlobalCallbackGroupCount = 8;
constexpr int kGlobalCallbackSlotsPerGroup = 6;

/// The groups the engine calls.
enum GlobalCallbackGroup : int
{
    kAfterLevelLoaded = 0,            // the level loader, after a level has loaded
    kAnimationCallbacks = 1,          // added and removed by the animation module
    kAfterSceneUnloaded = 2,          // level unload, after the old level's objects are gone
    kAfterGlobalManagersLoaded = 4,   // once the global game managers are loaded
    kAfterGraphicsInitialized = 6,    // the engine's graphics initialisation
};

class GlobalCallbacks
{
public:
    /// Puts the function in the first empty slot; a full group ignores it.
    void Add(int group, GlobalCallback function);
    /// Clears every slot that holds the function.
    void Remove(int group, GlobalCallback function);
    /// Calls every filled slot of the group in slot order.
    void Invoke(int group) const;
    /// Clears all slots.
    void Clear();
    /// Filled slots of the group.
    int Count(int group) const;

private:
    GlobalCallback m_Slots[kGlobalCallbackGroupCount][kGlobalCallbackSlotsPerGroup] = {};
};

GlobalCallbacks& GetGlobalCallbacks();

inline void CallbackArrayAdd(int group, GlobalCallback function)
{
    GetGlobalCallbacks().Add(group, function);
}
inline void CallbackArrayRemove(int group, GlobalCallback function)
{
    GetGlobalCallbacks().Remove(group, function);
}
inline void CallbackArrayInvoke(int group)
{
    GetGlobalCallbacks().Invoke(group);
}
inline void ClearGlobalCallbacks()
{
    GetGlobalCallbacks().Clear();
}
