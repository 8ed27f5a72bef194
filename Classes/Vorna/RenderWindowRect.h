#pragma once
// The render manager's window rect: the part of the screen the cameras draw
// into, in pixels. The shell's screen code sets it whenever the rendering
// size changes and saves and restores it around a blit. The render pipeline
// installs a target at start-up so that each change refreshes its cameras;
// until then the rect is only kept here. Main thread only.
#include "Runtime/Math/Rect.h"

class RenderWindowRectTarget
{
public:
    virtual ~RenderWindowRectTarget() = default;
    virtual void SetWindowRect(const Rectf& rect) = 0;
};

/// Installs the target (not owned; null removes it). The current rect is not
/// replayed to a newly installed target.
void InstallRenderWindowRectTarget(RenderWindowRectTarget* target);
/// Keeps rect as the window rect and hands it to the target.
void SetRenderWindowRect(const Rectf& rect);
/// The last rect set; (0, 0, 0, 0) before any.
Rectf GetRenderWindowRect();
