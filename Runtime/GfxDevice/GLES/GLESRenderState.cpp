/*
 * Turns engine descriptions of blend, depth, stencil and raster state into GL ES calls, leaving
 * out many that would set what is already in force. The Create functions translate a description
 * once and hand out one shared object per distinct description; the setters take those objects and
 * compare them, or the values in them, with m_Cache. Clear and DisableDepthTest change GL behind
 * the current state objects, so they also drop the cached pointer, which makes the next setter
 * compare values again. The scheme holds only while m_Cache agrees with the context, so after GL
 * state was changed elsewhere Invalidate has to run before the setters are relied on.
 */
#include "Runtime/GfxDevice/GLES/GLESRenderState.h"

#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Indexed directly by the engine's compare function, so the order must follow that enum. The first
// two entries are both GL_NEVER, which SetDepthState takes as the sign to switch the depth test
// off.
constexpr GLenum kGLCompare[kFuncCount] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                           GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Indexed by the engine's blend mode; a mode inserted in the enum needs its entry at the same
// place here.
constexpr GLenum kGLBlendFactor[kBlendModeCount] = {
    GL_ZERO,      GL_ONE,       GL_DST_COLOR,           GL_SRC_COLOR,          GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
    GL_ONE_MINUS_SRC_ALPHA};
constexpr GLenum kGLBlendOp[kBlendOpCount] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN_EXT,
                                              GL_MAX_EXT};
constexpr GLenum kGLStencilOp[kStencilOpCount] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

bool IsMinOrMax(int op)
{
    return op == kBlendOpMin || op == kBlendOpMax;
}
}  // namespace

GLESRenderState::GLESRenderState(const GraphicsCaps& caps) : m_Caps(caps)
{
}

// The argument is a signed int from a state description, so both ends are checked before indexing.
// A value out of range gives GL_ALWAYS, which rejects nothing.
unsigned GLESRenderState::ToGLCompare(int function)
{
    return function >= 0 && function < kFuncCount ? kGLCompare[function] : GL_ALWAYS;
}

unsigned GLESRenderState::ToGLBlendFactor(int factor)
{
    return factor >= 0 && factor < kBlendModeCount ? kGLBlendFactor[factor] : GL_ONE;
}

unsigned GLESRenderState::ToGLBlendOp(int op)
{
    return op >= 0 && op < kBlendOpCount ? kGLBlendOp[op] : GL_FUNC_ADD;
}

// Falls back to GL_KEEP, so an unknown operation leaves the stencil buffer as it is.
unsigned GLESRenderState::ToGLStencilOp(int op)
{
    return op >= 0 && op < kStencilOpCount ? kGLStencilOp[op] : GL_KEEP;
}

// --- State objects ---

const DeviceBlendState* GLESRenderState::CreateBlendState(const GfxBlendState& state)
{
    // The description itself is the key, so equal descriptions get the same object and
    // SetBlendState can detect a repeat by comparing pointers. Callers and m_Cache hold on to the
    // address, so the container must not move its elements as it grows.
    auto [it, inserted] = m_BlendStates.try_emplace(state);
    if (inserted)
    {
        DeviceBlendState& made = it->second;
        made.sourceState = state;
        made.glSrcBlend = ToGLBlendFactor(state.srcBlend);
        made.glDstBlend = ToGLBlendFactor(state.dstBlend);
        made.glSrcBlendAlpha = ToGLBlendFactor(state.srcBlendAlpha);
        made.glDstBlendAlpha = ToGLBlendFactor(state.dstBlendAlpha);
        made.glBlendOp = ToGLBlendOp(state.blendOp);
        made.glBlendOpAlpha = ToGLBlendOp(state.blendOpAlpha);
        // Factors One and Zero give src * 1 + dst * 0, the source itself, so SetBlendState can
        // disable blending. Colour and alpha must both have this form; a differing alpha pair
        // alone keeps blending on.
        made.blendOff = state.srcBlend == kBlendOne && state.dstBlend == kBlendZero &&
                        state.srcBlendAlpha == kBlendOne && state.dstBlendAlpha == kBlendZero;
        // Kept apart from the GL values because min and max need a capability that SetBlendState
        // checks before it sends the equation.
        made.usesMinMax = IsMinOrMax(state.blendOp) || IsMinOrMax(state.blendOpAlpha);
    }
    return &it->second;
}

const DeviceDepthState* GLESRenderState::CreateDepthState(const GfxDepthState& state)
{
    auto [it, inserted] = m_DepthStates.try_emplace(state);
    if (inserted)
    {
        it->second.sourceState = state;
        it->second.glFunc = ToGLCompare(state.depthFunc);
    }
    return &it->second;
}

const DeviceStencilState* GLESRenderState::CreateStencilState(const GfxStencilState& state)
{
    auto [it, inserted] = m_StencilStates.try_emplace(state);
    if (inserted)
    {
        DeviceStencilState& made = it->second;
        made.sourceState = state;
        made.glFuncFront = ToGLCompare(state.stencilFuncFront);
        made.glFailFront = ToGLStencilOp(state.stencilFailOpFront);
        made.glZFailFront = ToGLStencilOp(state.stencilZFailOpFront);
        made.glPassFront = ToGLStencilOp(state.stencilPassOpFront);
        made.glFuncBack = ToGLCompare(state.stencilFuncBack);
        made.glFailBack = ToGLStencilOp(state.stencilFailOpBack);
        made.glZFailBack = ToGLStencilOp(state.stencilZFailOpBack);
        made.glPassBack = ToGLStencilOp(state.stencilPassOpBack);
    }
    return &it->second;
}

const DeviceRasterState* GLESRenderState::CreateRasterState(const GfxRasterState& state)
{
    auto [it, inserted] = m_RasterStates.try_emplace(state);
    if (inserted)
        it->second.sourceState = state;
    return &it->second;
}

// --- Setters ---

void GLESRenderState::SetBlendState(const DeviceBlendState* state, float alphaReference)
{
    // The alpha reference is not part of the state object, so the same object with another
    // reference still has to go through.
    if (state == m_Cache.blendState && alphaReference == m_Cache.alphaValue)
        return;
    // A null state is remembered but sends nothing; GL keeps its settings, and the next real state
    // no longer matches the pointer and is compared value by value.
    m_Cache.blendState = state;
    if (state == nullptr)
        return;
    const GfxBlendState& desc = state->sourceState;
    GLFunctions& gl = GL();

    const bool blendOff = state->blendOff;
    // Masking with kColorWriteAll strips stray bits, so the comparisons with kColorWriteAll below
    // are exact. A target that takes no colour gets mask 0 whatever the state asks for.
    int mask = TargetTakesNoColor() ? 0 : int(desc.renderTargetWriteMask & kColorWriteAll);
    // One driver loses partial masks while blending into a multisampled
    // target; writing every channel is the lesser fault there.
    if (mask != 0 && mask != kColorWriteAll && m_Caps.colorMaskQuirk && !blendOff && m_Target != nullptr &&
        m_Target->ColorTargetIsMultisampled())
        mask = kColorWriteAll;
    if (mask != m_Cache.colorWriteMask)
    {
        gl.glColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0,
                       (mask & kColorWriteA) != 0);
        m_Cache.colorWriteMask = mask;
    }

    // Factors and equations are sent only when blending is on. With blending off the cache keeps
    // the old ones, which GL still holds, so they are compared correctly when blending returns.
    if (!blendOff)
    {
        const int src = int(state->glSrcBlend);
        const int dst = int(state->glDstBlend);
        const int srcAlpha = int(state->glSrcBlendAlpha);
        const int dstAlpha = int(state->glDstBlendAlpha);
        if (src != m_Cache.srcBlend || dst != m_Cache.dstBlend || srcAlpha != m_Cache.srcBlendAlpha ||
            dstAlpha != m_Cache.dstBlendAlpha)
        {
            gl.glBlendFuncSeparate(GLenum(src), GLenum(dst), GLenum(srcAlpha), GLenum(dstAlpha));
            m_Cache.srcBlend = src;
            m_Cache.dstBlend = dst;
            m_Cache.srcBlendAlpha = srcAlpha;
            m_Cache.dstBlendAlpha = dstAlpha;
        }
        const int op = int(state->glBlendOp);
        const int opAlpha = int(state->glBlendOpAlpha);
        // Without min/max support such an equation is not sent and the cache is left alone, so it
        // goes on describing the equation GL really has.
        const bool supported = m_Caps.hasBlendMinMax || !state->usesMinMax;
        if ((op != m_Cache.blendOp || opAlpha != m_Cache.blendOpAlpha) && supported)
        {
            gl.glBlendEquationSeparate(GLenum(op), GLenum(opAlpha));
            m_Cache.blendOp = op;
            m_Cache.blendOpAlpha = opAlpha;
        }
        // Tested against 1 here and against 0 below, so a cache value that is neither lets both
        // directions reach GL.
        if (m_Cache.blending != 1)
        {
            gl.glEnable(GL_BLEND);
            m_Cache.blending = 1;
        }
    }
    else if (m_Cache.blending != 0)
    {
        gl.glDisable(GL_BLEND);
        m_Cache.blending = 0;
    }

    int function = desc.alphaTest;
    // These renderers cut nearly transparent pixels badly; an alpha test that
    // only drops fully transparent ones is cheaper left out.
    constexpr float kNearZeroReference = 0.01f;
    // With the quirk, Greater at a reference of 0.005 becomes disabled, while Greater at 0.5 is
    // kept. The replaced function is what gets compared and cached, so moving between two
    // near-zero references never enables the test.
    if (m_Caps.alphaTestNearZeroQuirk && function == kFuncGreater && alphaReference <= kNearZeroReference)
        function = kFuncDisabled;
    if (m_Caps.hasQcomAlphaTest && (function != m_Cache.alphaFunc || alphaReference != m_Cache.alphaValue))
    {
        if (function != kFuncDisabled)
        {
            gl.glAlphaFuncQCOM(ToGLCompare(function), alphaReference);
            gl.glEnable(GL_ALPHA_TEST_QCOM);
        }
        else
        {
            gl.glDisable(GL_ALPHA_TEST_QCOM);
        }
    }
    // Stored even where the extension is lacking, because the early return at the top compares the
    // reference.
    m_Cache.alphaFunc = function;
    m_Cache.alphaValue = alphaReference;
}

void GLESRenderState::SetDepthState(const DeviceDepthState* state)
{
    if (state == m_Cache.depthState)
        return;
    m_Cache.depthState = state;
    if (state == nullptr)
        return;
    GLFunctions& gl = GL();
    if (int(state->glFunc) != m_Cache.depthFunc)
    {
        // GL_NEVER stands for no depth test here. GL also writes no depth while the test is
        // disabled, whatever the depth mask says.
        if (state->glFunc == GL_NEVER)
        {
            gl.glDisable(GL_DEPTH_TEST);
        }
        else
        {
            gl.glDepthFunc(state->glFunc);
            gl.glEnable(GL_DEPTH_TEST);
        }
        m_Cache.depthFunc = int(state->glFunc);
    }
    const int write = state->sourceState.depthWrite != 0 ? 1 : 0;
    if (write != m_Cache.depthWrite)
    {
        gl.glDepthMask(GLboolean(write));
        m_Cache.depthWrite = write;
    }
}

void GLESRenderState::SetStencilState(const DeviceStencilState* state, int stencilReference)
{
    // Only this check avoids repeated work; once past it, the whole stencil setup is sent again,
    // even if just the reference changed.
    if (state == m_Cache.stencilState && stencilReference == m_Cache.stencilRef)
        return;
    m_Cache.stencilState = state;
    if (state == nullptr)
        return;
    GLFunctions& gl = GL();
    const GfxStencilState& desc = state->sourceState;
    if (desc.stencilEnable != 0)
        gl.glEnable(GL_STENCIL_TEST);
    else
        gl.glDisable(GL_STENCIL_TEST);
    if (m_Caps.hasTwoSidedStencil)
    {
        gl.glStencilFuncSeparate(GL_FRONT, state->glFuncFront, stencilReference, desc.readMask);
        gl.glStencilOpSeparate(GL_FRONT, state->glFailFront, state->glZFailFront, state->glPassFront);
        gl.glStencilFuncSeparate(GL_BACK, state->glFuncBack, stencilReference, desc.readMask);
        gl.glStencilOpSeparate(GL_BACK, state->glFailBack, state->glZFailBack, state->glPassBack);
    }
    else
    {
        // One setup serves both faces here, so the front values are used and the back ones have no
        // effect.
        gl.glStencilFunc(state->glFuncFront, stencilReference, desc.readMask);
        gl.glStencilOp(state->glFailFront, state->glZFailFront, state->glPassFront);
    }
    gl.glStencilMask(desc.writeMask);
    m_Cache.stencilRef = stencilReference;
}

void GLESRenderState::SetRasterState(const DeviceRasterState* state)
{
    // The pointer is stored but not used to return early; the value comparisons below decide what
    // is sent.
    m_Cache.rasterState = state;
    if (state == nullptr)
        return;
    GLFunctions& gl = GL();
    const GfxRasterState& desc = state->sourceState;
    if (desc.cullMode != m_Cache.culling)
    {
        if (desc.cullMode == kCullBack || desc.cullMode == kCullFront)
        {
            gl.glCullFace(desc.cullMode == kCullBack ? GL_BACK : GL_FRONT);
            gl.glEnable(GL_CULL_FACE);
        }
        else
        {
            gl.glDisable(GL_CULL_FACE);
        }
        m_Cache.culling = desc.cullMode;
    }
    // Factor and units travel in one GL call, so a change in either sends both. The offset is
    // disabled only when both are zero: factor 0 with units 1 keeps it enabled.
    if (desc.slopeScaledDepthBias != m_Cache.offsetFactor || desc.depthBias != m_Cache.offsetUnits)
    {
        gl.glPolygonOffset(desc.slopeScaledDepthBias, desc.depthBias);
        if (desc.slopeScaledDepthBias == 0.0f && desc.depthBias == 0.0f)
            gl.glDisable(GL_POLYGON_OFFSET_FILL);
        else
            gl.glEnable(GL_POLYGON_OFFSET_FILL);
        m_Cache.offsetFactor = desc.slopeScaledDepthBias;
        m_Cache.offsetUnits = desc.depthBias;
    }
}

// --- Clear, viewport, scissor ---

void GLESRenderState::Clear(int flags, const float color[4], float depth, int stencil)
{
    GLFunctions& gl = GL();
    // The back buffer need not be framebuffer 0 on every platform, so its name is read from GL.
    // The query runs only while no name is set.
    if (!IsDefaultFramebufferNameSet())
    {
        // The framebuffer bound now is the one the back buffer lives in.
        GLint bound = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        SetDefaultFramebufferName(GLuint(bound));
    }
    if (TargetTakesNoColor())
        flags &= ~kClearColor;

    GLbitfield bits = 0;
    if ((flags & kClearColor) != 0)
    {
        // glClear obeys the colour mask, so a partial mask would leave channels uncleared.
        // Dropping the blend state makes the next SetBlendState compare masks and restore its own,
        // even for the object that was current before the clear.
        if (m_Cache.colorWriteMask != kColorWriteAll)
        {
            gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            m_Cache.colorWriteMask = kColorWriteAll;
            m_Cache.blendState = nullptr;
        }
        gl.glClearColor(color[0], color[1], color[2], color[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & kClearDepth) != 0)
    {
        // The depth mask applies to glClear too. The cache records writes as on and forgets the
        // depth state, so a following state without depth writes turns them off again.
        gl.glDepthMask(GL_TRUE);
        m_Cache.depthWrite = 1;
        m_Cache.depthState = nullptr;
        gl.glClearDepthf(depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & kClearStencil) != 0)
    {
        gl.glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // All buffers are cleared in one call, and with no bits left it does nothing. An enabled
    // scissor test limits the clear to its rectangle.
    gl.glClear(bits);
}

void GLESRenderState::SetViewport(int x, int y, int width, int height)
{
    m_Cache.viewport[0] = x;
    m_Cache.viewport[1] = y;
    m_Cache.viewport[2] = width;
    m_Cache.viewport[3] = height;
    GL().glViewport(x, y, width, height);
}

// Answers the rectangle last recorded in the cache, without asking GL.
void GLESRenderState::GetViewport(int outRect[4]) const
{
    for (int i = 0; i < 4; ++i)
        outRect[i] = m_Cache.viewport[i];
}

void GLESRenderState::SetScissorRect(int x, int y, int width, int height)
{
    GLFunctions& gl = GL();
    // Only the enable is filtered; the rectangle is sent on each call.
    if (m_Cache.scissor != 1)
    {
        gl.glEnable(GL_SCISSOR_TEST);
        m_Cache.scissor = 1;
    }
    m_Cache.scissorRect[0] = x;
    m_Cache.scissorRect[1] = y;
    m_Cache.scissorRect[2] = width;
    m_Cache.scissorRect[3] = height;
    gl.glScissor(x, y, width, height);
}

void GLESRenderState::DisableScissor()
{
    if (m_Cache.scissor != 0)
    {
        GL().glDisable(GL_SCISSOR_TEST);
        m_Cache.scissor = 0;
    }
}

// DisableScissor leaves the rectangle in place, so this can answer one that is not being applied.
void GLESRenderState::GetScissorRect(int outRect[4]) const
{
    for (int i = 0; i < 4; ++i)
        outRect[i] = m_Cache.scissorRect[i];
}

void GLESRenderState::DisableDepthTest()
{
    // The same marker SetDepthState uses for a test that is off: a next state with GL_NEVER sends
    // no function change, while one with GL_LEQUAL differs and enables the test.
    m_Cache.depthFunc = int(GL_NEVER);
    // The depth state that was current may be asked for again next; it must
    // then turn the test back on.
    m_Cache.depthState = nullptr;
    GL().glDisable(GL_DEPTH_TEST);
}

void GLESRenderState::SetOddNegativeScale(bool odd)
{
    if (odd == m_Cache.oddNegativeScale)
        return;
    m_Cache.oddNegativeScale = odd;
    ApplyFrontFace();
}

void GLESRenderState::SetUserBackface(bool enable)
{
    if (enable == m_Cache.userBackface)
        return;
    m_Cache.userBackface = enable;
    ApplyFrontFace();
}

void GLESRenderState::ApplyFrontFace()
{
    // The two flags cancel out: neither or both give GL_CW, exactly one gives GL_CCW.
    GL().glFrontFace(m_Cache.oddNegativeScale == m_Cache.userBackface ? GL_CW : GL_CCW);
}

void GLESRenderState::Invalidate()
{
    m_Cache.Invalidate();
    // The winding setters return early when their flag is unchanged, so they might not send it
    // again after a reset; it is sent here at once.
    ApplyFrontFace();
}
