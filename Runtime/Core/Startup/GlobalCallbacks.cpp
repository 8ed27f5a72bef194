/*
 * Stores plain function pointers in a fixed table of groups and calls a group's functions on
 * request. A null slot is a free one, and out-of-range groups are ignored throughout.
 */
#include "Runtime/Core/Startup/GlobalCallbacks.h"

namespace
{
GlobalCallbacks s_GlobalCallbacks;  // constant-initialised: all slots null

bool IsValidGroup(int group)
{
    return group >= 0 && group < kGlobalCallbackGroupCount;
}
}  // namespace

void GlobalCallbacks::Add(int group, GlobalCallback function)
{
    if (!IsValidGroup(group) || !function)
        return;
    // Duplicates are not checked: a function added twice is called twice, and Remove clears both.
    for (GlobalCallback& slot : m_Slots[group])
    {
        if (!slot)
        {
            slot = function;
            return;
        }
    }
}

void GlobalCallbacks::Remove(int group, GlobalCallback function)
{
    if (!IsValidGroup(group))
        return;
    for (GlobalCallback& slot : m_Slots[group])
    {
        // Leaves a gap that the next Add fills, so call order is not always order of adding: A, B,
        // C without A and then with D runs D, B, C.
        if (slot == function)
            slot = nullptr;
    }
}

void GlobalCallbacks::Invoke(int group) const
{
    if (!IsValidGroup(group))
        return;
    for (GlobalCallback slot : m_Slots[group])
    {
        if (slot)
            slot();
    }
}

void GlobalCallbacks::Clear()
{
    for (auto& group : m_Slots)
        for (GlobalCallback& slot : group)
            slot = nullptr;
}

int GlobalCallbacks::Count(int group) const
{
    if (!IsValidGroup(group))
        return 0;
    int count = 0;
    for (GlobalCallback slot : m_Slots[group])
        count += slot ? 1 : 0;
    return count;
}

GlobalCallbacks& GetGlobalCallbacks()
{
    return s_GlobalCallbacks;
}
