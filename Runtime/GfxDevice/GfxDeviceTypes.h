#pragma once
// Render-state descriptions and the device-owned state objects made from
// them. Callers fill a description once (zero-filled first: the device keys
// its caches on the description's raw bytes), ask the device for the state
// object, and hand that object to the device for every draw. The enumeration
// values are those of the shader language's render-state commands.
#include <cstdint>
#include <cstring>

/// Comparison functions of the depth, stencil and alpha tests.
enum CompareFunction
{
    kFuncDisabled = 0,
    kFuncNever = 1,
    kFuncLess = 2,
    kFuncEqual = 3,
    kFuncLEqual = 4,
    kFuncGreater = 5,
    kFuncNotEqual = 6,
    kFuncGEqual = 7,
    kFuncAlways = 8,
    kFuncCount = 9,
};

enum BlendMode
{
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendDstColor = 2,
    kBlendSrcColor = 3,
    kBlendOneMinusDstColor = 4,
    kBlendSrcAlpha = 5,
    kBlendOneMinusSrcColor = 6,
    kBlendDstAlpha = 7,
    kBlendOneMinusDstAlpha = 8,
    kBlendSrcAlphaSaturate = 9,
    kBlendOneMinusSrcAlpha = 10,
    kBlendModeCount = 11,
};

enum BlendOp
{
    kBlendOpAdd = 0,
    kBlendOpSub = 1,
    kBlendOpRevSub = 2,
    kBlendOpMin = 3,
    kBlendOpMax = 4,
    kBlendOpCount = 5,
};

enum StencilOp
{
    kStencilOpKeep = 0,
    kStencilOpZero = 1,
    kStencilOpReplace = 2,
    kStencilOpIncrSat = 3,
    kStencilOpDecrSat = 4,
    kStencilOpInvert = 5,
    kStencilOpIncrWrap = 6,
    kStencilOpDecrWrap = 7,
    kStencilOpCount = 8,
};

enum CullMode
{
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
};

/// Colour write-mask bits; kColorWriteAll writes every channel.
enum ColorWriteMask
{
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15,
};

/// Clear flags of GfxDevice::Clear.
enum ClearFlags
{
    kClearColor = 1,
    kClearDepth = 2,
    kClearStencil = 4,
    kClearAll = 7,
};

// --- Descriptions ---------------------------------------------------------------
// Plain records; every field takes part in the cache key, so two descriptions
// that differ in any byte, even an unused one, give two state objects.

struct GfxBlendState
{
    int32_t srcBlend;
    int32_t dstBlend;
    int32_t srcBlendAlpha;
    int32_t dstBlendAlpha;
    int32_t blendOp;
    int32_t blendOpAlpha;
    uint32_t renderTargetWriteMask;  // ColorWriteMask bits
    int32_t alphaTest;               // CompareFunction
    uint32_t unusedFlags;            // kept for other devices; ignored here

    /// Opaque: one/zero factors, add, all channels written, no alpha test.
    GfxBlendState()
    {
        std::memset(this, 0, sizeof(*this));
        srcBlend = kBlendOne;
        dstBlend = kBlendZero;
        srcBlendAlpha = kBlendOne;
        dstBlendAlpha = kBlendZero;
        blendOp = kBlendOpAdd;
        blendOpAlpha = kBlendOpAdd;
        renderTargetWriteMask = kColorWriteAll;
        alphaTest = kFuncDisabled;
    }
};

struct GfxDepthState
{
    int32_t depthWrite;  // 0 or 1
    int32_t depthFunc;   // CompareFunction

    GfxDepthState()
    {
        std::memset(this, 0, sizeof(*this));
        depthWrite = 1;
        depthFunc = kFuncLEqual;
    }
};

struct GfxStencilState
{
    uint8_t stencilEnable;
    uint8_t readMask;
    uint8_t writeMask;
    uint8_t padding;  // always 0
    int32_t stencilFuncFront;
    int32_t stencilPassOpFront;
    int32_t stencilFailOpFront;
    int32_t stencilZFailOpFront;
    int32_t stencilFuncBack;
    int32_t stencilPassOpBack;
    int32_t stencilFailOpBack;
    int32_t stencilZFailOpBack;

    /// Off; masks 0xFF; always pass; keep on every outcome.
    GfxStencilState()
    {
        std::memset(this, 0, sizeof(*this));
        readMask = 0xFF;
        writeMask = 0xFF;
        stencilFuncFront = kFuncAlways;
        stencilFuncBack = kFuncAlways;
    }
};

struct GfxRasterState
{
    int32_t cullMode;  // CullMode
    float depthBias;
    float slopeScaledDepthBias;

    GfxRasterState()
    {
        std::memset(this, 0, sizeof(*this));
        cullMode = kCullBack;
    }
};

// --- Device-owned state objects ---------------------------------------------------
// Made by the device's Create... calls, owned by the device and never released
// before it; equal descriptions always give the same object.

struct DeviceBlendState
{
    GfxBlendState sourceState;
    // What a GL device issues for sourceState, translated once when made.
    uint32_t glSrcBlend = 0;
    uint32_t glDstBlend = 0;
    uint32_t glSrcBlendAlpha = 0;
    uint32_t glDstBlendAlpha = 0;
    uint32_t glBlendOp = 0;
    uint32_t glBlendOpAlpha = 0;
    bool blendOff = false;    // one, zero for colour and alpha
    bool usesMinMax = false;  // either equation is min or max
};

struct DeviceDepthState
{
    GfxDepthState sourceState;
    uint32_t glFunc = 0;  // the GL compare enum of sourceState.depthFunc
};

struct DeviceStencilState
{
    GfxStencilState sourceState;
    uint32_t glFuncFront = 0;
    uint32_t glFailFront = 0;
    uint32_t glZFailFront = 0;
    uint32_t glPassFront = 0;
    uint32_t glFuncBack = 0;
    uint32_t glFailBack = 0;
    uint32_t glZFailBack = 0;
    uint32_t glPassBack = 0;
};

struct DeviceRasterState
{
    GfxRasterState sourceState;
};

/// Fog of the fixed-function and generated programs. Mode -1 and values of
/// -1 mean "not set yet" (after InvalidateState).
enum FogMode
{
    kFogUnknown = -1,
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExp = 2,
    kFogExp2 = 3,
};

struct GfxFogParams
{
    int32_t mode = kFogDisabled;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float start = 0.0f;
    float end = 0.0f;
    float density = 0.0f;
};
