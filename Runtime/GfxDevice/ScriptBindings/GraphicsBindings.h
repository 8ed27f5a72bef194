#pragma once
// What the shell asks of the graphics device's script side.

/// The shell calls this when an overlay that drew into the engine's context
/// has gone: the device forgets its cached state and keeps its world, view
/// and projection matrices. Nothing without a device.
extern "C" void RestoreGraphicsStateAfterOverlay();
