#pragma once
// The main display's rendering-surface record and the request for a
// (re)build of it. The GL surface code owns the record; render plug-ins only
// receive a pointer to it, so its definition is not needed here.

/// The rendering-surface record of one display connection (GL names, sizes,
/// formats, the engine's surface handles); defined by the GL surface code.
struct VornaRenderingSurface;

/// A request for a (re)build of a surface. A render delegate may change it
/// before the main surface is rebuilt.
struct RenderingSurfaceParams
{
    int msaaSampleCount = 0;
    int renderW = 0;  // pixels; 0 or below: the screen's width
    int renderH = 0;  // pixels; 0 or below: the screen's height
    bool use32bitColor = false;
    bool use24bitDepth = false;
    bool useCVTextureCache = false;
};
