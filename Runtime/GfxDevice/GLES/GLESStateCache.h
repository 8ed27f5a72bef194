#pragma once
// GLESStateCache: the GL ES device's copy of the GL state it last set, so
// that a setter calls GL only when a value really changes. After Invalidate
// every entry is "unknown" (-1, or a value no caller passes), so the next
// setter issues its call whatever it asks for.
#include <cstdint>

struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;

struct GLESStateCache
{
    static constexpr int kUnknown = -1;
    static constexpr float kUnknownFloat = -1.0f;
    static constexpr float kUnknownOffset = -1000.0f;

    int depthFunc = kUnknown;   // GL compare enum; GL_NEVER means the test is off
    int depthWrite = kUnknown;  // 0 or 1
    int blending = kUnknown;    // 0 or 1
    int srcBlend = kUnknown;    // GL blend factors
    int dstBlend = kUnknown;
    int srcBlendAlpha = kUnknown;
    int dstBlendAlpha = kUnknown;
    int blendOp = kUnknown;  // GL blend equations
    int blendOpAlpha = kUnknown;
    int alphaFunc = kUnknown;  // engine CompareFunction, after the near-zero quirk
    float alphaValue = kUnknownFloat;
    int culling = kUnknown;  // CullMode
    float offsetFactor = kUnknownOffset;
    float offsetUnits = kUnknownOffset;
    int colorWriteMask = kUnknown;  // ColorWriteMask bits

    const DeviceBlendState* blendState = nullptr;
    const DeviceDepthState* depthState = nullptr;
    const DeviceStencilState* stencilState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    int stencilRef = kUnknown;

    int viewport[4] = {0, 0, 0, 0};
    int scissorRect[4] = {0, 0, 0, 0};
    int scissor = kUnknown;  // 0 off, 1 on

    // Front-face inputs; GL_CW when both are equal, GL_CCW otherwise.
    bool oddNegativeScale = false;
    bool userBackface = false;

    /// Every entry unknown again, and no state object current.
    void Invalidate() { *this = GLESStateCache(); }
};
