#pragma once
// Reading the capabilities from the GL context current on the calling
// thread. Devices that run over GL call it once, before they are made.
struct GraphicsCaps;

/// Fills the renderer, vendor, version, driver and extension texts, the
/// video memory, the varying limit, the non-power-of-two levels, depth
/// textures, shadow samplers, sRGB and the render-texture formats those
/// decide; prints the renderer, vendor and version lines and the extension
/// list on the console. False, with caps untouched, when no GL context is
/// current.
bool ReadGraphicsCapsFromCurrentGLContext(GraphicsCaps& caps);
