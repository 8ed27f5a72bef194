#pragma once
// The shell's copy of its lower-resolution target onto the screen, drawn by
// the render pipeline's BlitCopy through the shared blit texture.
// Main thread.

/// Installs the pipeline's copy as the shell's BlitCopyMaterial.
void InstallPipelineBlitCopy();
/// Removes it again (when it is the installed one).
void UninstallPipelineBlitCopy();
