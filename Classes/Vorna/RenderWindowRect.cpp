/*
 * Keeps one window rect for the process and stores it before telling the target, so a target
 * reading it back sees the new value.
 */
#include "Classes/Vorna/RenderWindowRect.h"

namespace
{
RenderWindowRectTarget* s_Target = nullptr;
Rectf s_WindowRect;
}  // namespace

void InstallRenderWindowRectTarget(RenderWindowRectTarget* target)
{
    s_Target = target;
}

void SetRenderWindowRect(const Rectf& rect)
{
    s_WindowRect = rect;
    if (s_Target != nullptr)
        s_Target->SetWindowRect(rect);
}

Rectf GetRenderWindowRect()
{
    return s_WindowRect;
}
