/*
 * Keeps one process-wide pointer to the GUI's queue, for installer and callers.
 */
#include "Runtime/Platform/GuiEventQueue.h"

namespace
{
GuiEventQueue* s_Queue = nullptr;
}

void InstallGuiEventQueue(GuiEventQueue* queue)
{
    s_Queue = queue;
}

GuiEventQueue* GetGuiEventQueue()
{
    return s_Queue;
}
