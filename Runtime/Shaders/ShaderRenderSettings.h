#pragma once
// What the render pipeline and the build settings tell passes, as
// process-wide values that those higher layers set: the global fog mode the
// render settings last applied, whether the render loop currently allows
// stencil use, and whether the build enables the stencil feature at all.
// Main thread.

namespace Pennaform
{
/// FogMode of the render settings; 0 when fog is off (the default).
int GetGlobalFogMode();
void SetGlobalFogMode(int mode);

/// Set by the forward render loop while it draws the scene's passes; off by
/// default.
bool IsStencilAllowed();
void SetStencilAllowed(bool allowed);

/// The build's stencil feature; on unless the build turns it off.
bool IsStencilBuildFeatureEnabled();
void SetStencilBuildFeatureEnabled(bool enabled);
}  // namespace Pennaform
