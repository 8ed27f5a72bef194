/*
 * Drives a real GL ES 2.0 device and checks its blend, depth, stencil, raster, scissor, viewport
 * and clear calls twice: as recorded call texts, and as what the GL context itself then reports. A
 * test makes a device, creates state objects from plain descriptions, starts the recorder and
 * applies the objects through setters. Recorded empties the list it returns, so each expectation
 * covers just the calls since the one before, and the order of steps inside a test matters. The
 * device remembers what it last sent, which is why many steps expect no calls. The tests at the
 * end read pixels back instead of calls.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using namespace GLESTest;

// Adds nothing to DeviceFixture; it gives these tests a suite name of their own, while the device,
// the recorder and the teardown order come from the base.
class GfxDeviceGLES20StateGl : public DeviceFixture
{
};

// Sets the two colour factors alone. The alpha factors and the blend operations keep their
// defaults, which the tests expect to reach GL as GL_ONE, GL_ZERO and GL_FUNC_ADD.
GfxBlendState AlphaBlend()
{
    GfxBlendState state;
    state.srcBlend = kBlendSrcAlpha;
    state.dstBlend = kBlendOneMinusSrcAlpha;
    return state;
}

// Everything but the mask stays at its default, so two such states, or one of them and a default
// state, differ in glColorMask alone and both leave blending off.
GfxBlendState WriteMask(uint32_t mask)
{
    GfxBlendState state;
    state.renderTargetWriteMask = mask;
    return state;
}

// The function is a plain int so that a test can also pass a number from outside the enumeration,
// such as 42.
GfxDepthState Depth(int function, bool write)
{
    GfxDepthState state;
    state.depthFunc = function;
    state.depthWrite = write ? 1 : 0;
    return state;
}

// Mind the order: the constant bias comes before the slope bias, while glPolygonOffset takes the
// slope factor first. Raster(kCullBack, 1, 0) is therefore expected as glPolygonOffset(0, 1).
GfxRasterState Raster(int cull, float bias, float slopeBias)
{
    GfxRasterState state;
    state.cullMode = cull;
    state.depthBias = bias;
    state.slopeScaledDepthBias = slopeBias;
    return state;
}

// The front and back faces differ in the compare function and in each of the three operations, and
// no operation occurs twice. Swapped faces or swapped arguments therefore change the expected
// calls.
GfxStencilState EqualReplace()
{
    GfxStencilState state;
    state.stencilEnable = 1;
    // Unlike the 0xFF that the tests expect as the compare mask, so the two masks cannot be
    // confused without a failure.
    state.writeMask = 0x0F;
    state.stencilFuncFront = kFuncEqual;
    state.stencilPassOpFront = kStencilOpReplace;
    state.stencilFailOpFront = kStencilOpZero;
    state.stencilZFailOpFront = kStencilOpIncrWrap;
    state.stencilFuncBack = kFuncNotEqual;
    state.stencilPassOpBack = kStencilOpInvert;
    state.stencilFailOpBack = kStencilOpKeep;
    state.stencilZFailOpBack = kStencilOpDecrSat;
    return state;
}

// Compares whole words, so a longer extension name that merely contains the given one is kept. "A
// B C" without "B" gives "A C"; a name that is not in the list leaves its words as they were.
std::string WithoutExtension(const std::string& list, const std::string& name)
{
    std::istringstream words(list);
    std::string word;
    std::string kept;
    while (words >> word)
    {
        if (word != name)
            kept += (kept.empty() ? "" : " ") + word;
    }
    return kept;
}

// Mesa has no QCOM alpha test; this stands for its entry.
void AlphaFuncQCOM(GLenum, GLclampf)
{
}
}  // namespace

// State objects are shared: the same description must return the same pointer, which lets the
// later tests and the setters tell states apart by address. The second half checks the GL enums
// that the objects store.
TEST_F(GfxDeviceGLES20StateGl, EqualDescriptionsGiveOneObjectAndAnyOtherByteASecond)
{
    GfxDeviceGLES20& device = MakeDevice();
    const DeviceBlendState* blend = device.CreateBlendState(AlphaBlend());
    EXPECT_EQ(device.CreateBlendState(AlphaBlend()), blend);
    EXPECT_EQ(blend->sourceState.srcBlend, kBlendSrcAlpha);
    // Differs from the first description in unusedFlags alone. A lookup that skipped this field
    // would hand back the first object.
    GfxBlendState ninthWord = AlphaBlend();
    ninthWord.unusedFlags = 1;
    const DeviceBlendState* second = device.CreateBlendState(ninthWord);
    EXPECT_NE(second, blend);
    EXPECT_EQ(device.CreateBlendState(ninthWord), second);
    EXPECT_EQ(device.CreateBlendState(AlphaBlend()), blend);  // the first is still there

    EXPECT_EQ(device.CreateDepthState(Depth(kFuncLess, true)), device.CreateDepthState(Depth(kFuncLess, true)));
    EXPECT_NE(device.CreateDepthState(Depth(kFuncLess, true)), device.CreateDepthState(Depth(kFuncLess, false)));
    EXPECT_EQ(device.CreateStencilState(EqualReplace()), device.CreateStencilState(EqualReplace()));
    EXPECT_NE(device.CreateStencilState(EqualReplace()), device.CreateStencilState(GfxStencilState()));
    EXPECT_EQ(device.CreateRasterState(Raster(kCullBack, 1, 0)), device.CreateRasterState(Raster(kCullBack, 1, 0)));
    // The same two numbers in exchanged fields, so a lookup that mixed up the two biases would be
    // caught.
    EXPECT_NE(device.CreateRasterState(Raster(kCullBack, 1, 0)), device.CreateRasterState(Raster(kCullBack, 0, 1)));

    // Depth and stencil objects carry their GL enums.
    const GLenum kCompare[kFuncCount] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                         GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // The table is indexed by the function's own value, so its order has to follow the
    // enumeration. It begins with GL_NEVER twice because the disabled function is expected to map
    // there as well as kFuncNever.
    for (int function = 0; function < kFuncCount; ++function)
        EXPECT_EQ(device.CreateDepthState(Depth(function, true))->glFunc, kCompare[function]) << function;
    const DeviceStencilState* stencil = device.CreateStencilState(EqualReplace());
    EXPECT_EQ(stencil->glFuncFront, GLenum(GL_EQUAL));
    EXPECT_EQ(stencil->glPassFront, GLenum(GL_REPLACE));
    EXPECT_EQ(stencil->glFailFront, GLenum(GL_ZERO));
    EXPECT_EQ(stencil->glZFailFront, GLenum(GL_INCR_WRAP));
    EXPECT_EQ(stencil->glFuncBack, GLenum(GL_NOTEQUAL));
    EXPECT_EQ(stencil->glPassBack, GLenum(GL_INVERT));
    EXPECT_EQ(stencil->glFailBack, GLenum(GL_KEEP));
    // The saturating decrement becomes GL_DECR, which stops at zero in GL; the wrapping variant
    // would be GL_DECR_WRAP.
    EXPECT_EQ(stencil->glZFailBack, GLenum(GL_DECR));
    // A value from outside the enumeration falls back instead of indexing past it.
    EXPECT_EQ(device.CreateDepthState(Depth(42, true))->glFunc, GLenum(GL_ALWAYS));
}

// Walks one device through a chain of blend states. Each step relies on what the step before left
// in the device's records, so steps cannot be moved or dropped without changing the later
// expectations.
TEST_F(GfxDeviceGLES20StateGl, BlendStatesIssueOnlyWhatChanged)
{
    GfxDeviceGLES20& device = MakeDevice();
    const DeviceBlendState* redOnly = device.CreateBlendState(WriteMask(kColorWriteR));
    const DeviceBlendState* opaque = device.CreateBlendState(GfxBlendState());
    Record();

    device.SetBlendState(redOnly, 0.0f);
    // GL starts with blending off, yet the first state set on a new device still sends the
    // glDisable.
    EXPECT_EQ(Recorded(), (Calls{Call("glColorMask", 1, 0, 0, 0), Call("glDisable", GL_BLEND)}));
    // These queries read the context and do not show up in the recording, as the next expected
    // list confirms.
    EXPECT_EQ(GetBooleans4(GL_COLOR_WRITEMASK), (std::array<bool, 4>{true, false, false, false}));

    // A clear forces the mask on; the opaque state then needs no mask call.
    device.Clear(kClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    EXPECT_EQ(Recorded(), (Calls{Call("glColorMask", 1, 1, 1, 1), Call("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f),
                                 Call("glClear", GL_COLOR_BUFFER_BIT)}));
    device.SetBlendState(opaque, 0.0f);
    // The two states differ in the write mask alone, and the clear has already opened the mask. A
    // device that did not note the clear's own glColorMask would send a needless call here.
    EXPECT_EQ(Recorded(), Calls{});
    EXPECT_EQ(GetBooleans4(GL_COLOR_WRITEMASK), (std::array<bool, 4>{true, true, true, true}));

    const DeviceBlendState* alpha = device.CreateBlendState(AlphaBlend());
    device.SetBlendState(alpha, 0.0f);
    // The factors and equations go out before blending is enabled. There is no glColorMask, since
    // this state writes the same channels as the opaque one.
    EXPECT_EQ(Recorded(), (Calls{Call("glBlendFuncSeparate", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO),
                                 Call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD),
                                 Call("glEnable", GL_BLEND)}));
    EXPECT_TRUE(GetBoolean(GL_BLEND));
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    device.SetBlendState(alpha, 0.0f);
    device.SetBlendState(alpha, 0.5f);  // only the alpha reference differs
    EXPECT_EQ(Recorded(), Calls{});
    device.SetBlendState(opaque, 0.5f);
    // Going back to the opaque state just switches blending off; its factors are not sent, as they
    // have no effect while GL_BLEND is disabled.
    EXPECT_EQ(Recorded(), Calls{Call("glDisable", GL_BLEND)});
    EXPECT_FALSE(GetBoolean(GL_BLEND));
}

// Applies one description on two devices, first with the extension taken out of the list and then
// with the context's own list, and compares what happens to the blend equation.
TEST_F(GfxDeviceGLES20StateGl, MinAndMaxNeedTheBlendMinMaxExtension)
{
    GfxBlendState minimum = AlphaBlend();
    minimum.blendOp = kBlendOpMin;
    minimum.blendOpAlpha = kBlendOpMin;

    GfxCapsOverride withoutMinMax;
    // Starts from the context's real list and removes one name, so the other capabilities stay as
    // the context gives them.
    withoutMinMax.extensions = WithoutExtension(GLText(GL_EXTENSIONS), "GL_EXT_blend_minmax");
    GfxDeviceGLES20& device = MakeDevice(&withoutMinMax);
    ASSERT_FALSE(device.GetCaps().hasBlendMinMax);
    const DeviceBlendState* state = device.CreateBlendState(minimum);
    // Applying the default state before Record settles the mask and the blend switch, so the
    // recording holds only what the minimum state adds.
    device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);
    Record();
    device.SetBlendState(state, 0.0f);
    // No glBlendEquationSeparate is expected: without the extension the minimum is not sent,
    // blending is still enabled, and the context keeps adding.
    EXPECT_EQ(Recorded(), (Calls{Call("glBlendFuncSeparate", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO),
                                 Call("glEnable", GL_BLEND)}));
    EXPECT_TRUE(GetBoolean(GL_BLEND));
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);

    // MakeDevice destroys the earlier device first, so the reference named device must not be used
    // from here on, and the state has to be created again on the new one.
    GfxDeviceGLES20& withMinMax = MakeDevice();
    ASSERT_TRUE(withMinMax.GetCaps().hasBlendMinMax);
    const DeviceBlendState* again = withMinMax.CreateBlendState(minimum);
    Record();
    withMinMax.SetBlendState(again, 0.0f);
    // Counts one call by name instead of comparing the whole list, because a fresh device also
    // sends its mask, factors and blend switch here.
    EXPECT_EQ(m_Recorder->Count("glBlendEquationSeparate"), 1);
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_RGB), GL_MIN_EXT);
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_ALPHA), GL_MIN_EXT);
}

// On the renderers named below a "greater" alpha test with a reference close to zero is expected
// to be turned off instead of sent. Each row makes its own device under a renderer string and
// checks both the GL calls and the values that the device keeps.
TEST_F(GfxDeviceGLES20StateGl, AlphaTestNearZeroIsDroppedOnTheQuirkyRenderers)
{
    GfxBlendState greater;
    greater.alphaTest = kFuncGreater;
    // One row: the renderer string and reference to try, the alpha function the device should
    // report afterwards, and the exact calls it should make.
    struct Case
    {
        const char* renderer;
        float reference;
        int cachedFunction;
        Calls calls;
    };
    // The rows bracket the limit: 0.005 and 0.01 are dropped on the quirky renderers while 0.02 is
    // kept, and the llvmpipe row shows that 0.005 is kept elsewhere.
    const Case kCases[] = {
        {"PowerVR SGX 543", 0.005f, kFuncDisabled, {Call("glDisable", GL_ALPHA_TEST_QCOM)}},
        {"PowerVR SGX 543", 0.02f, kFuncGreater,
         {Call("glAlphaFuncQCOM", GL_GREATER, 0.02f), Call("glEnable", GL_ALPHA_TEST_QCOM)}},
        {"Adreno (TM) 320", 0.01f, kFuncDisabled, {Call("glDisable", GL_ALPHA_TEST_QCOM)}},
        {"Mesa llvmpipe", 0.005f, kFuncGreater,
         {Call("glAlphaFuncQCOM", GL_GREATER, 0.005f), Call("glEnable", GL_ALPHA_TEST_QCOM)}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.renderer) + " " + std::to_string(c.reference));
        GfxCapsOverride override;
        override.rendererString = c.renderer;
        // The name is appended to the context's own list so that the device takes the QCOM path,
        // whatever the context offers.
        override.extensions = GLText(GL_EXTENSIONS) + " GL_QCOM_alpha_test";
        GfxDeviceGLES20& device = MakeDevice(&override);
        ASSERT_TRUE(device.GetCaps().hasQcomAlphaTest);
        // Rows that keep the test call through this entry, so it has to be set before the blend
        // state is applied.
        GL().glAlphaFuncQCOM = &AlphaFuncQCOM;
        const DeviceBlendState* state = device.CreateBlendState(greater);
        // Settles the mask and blend calls before recording, so the lists in the table need to
        // hold nothing but alpha test calls.
        device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);
        Record();
        device.SetBlendState(state, c.reference);
        Calls calls = Recorded();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(device.GetRenderState().GetAlphaTestFunction(), c.cachedFunction);
        // The reference is kept as given even when the test is dropped: the first row reports
        // kFuncDisabled together with 0.005.
        EXPECT_EQ(device.GetRenderState().GetAlphaTestReference(), c.reference);
        // Mesa refuses the QCOM enable; that error is the test's own.
        DrainGLErrors();
    }
    // Drops the recorder, then loads the function table again from the context's own extension
    // list, so the last part does not run on the table into which the rows put AlphaFuncQCOM.
    m_Recorder.reset();
    LoadGLFunctions(GL(), GLText(GL_EXTENSIONS).c_str());

    // Without the QCOM extension only the shader-side values change.
    GfxCapsOverride powerVR;
    powerVR.rendererString = "PowerVR SGX 543";
    GfxDeviceGLES20& device = MakeDevice(&powerVR);
    const DeviceBlendState* state = device.CreateBlendState(greater);
    Record();
    device.SetBlendState(state, 0.005f);
    EXPECT_EQ(m_Recorder->Count("glEnable") + m_Recorder->Count("glDisable"), 1);  // GL_BLEND only
    // The quirk also applies without the extension: 0.005 is dropped as in the first row, this
    // time without any alpha test call.
    EXPECT_EQ(device.GetRenderState().GetAlphaTestFunction(), kFuncDisabled);
}

// A compare function of "never" or "disabled" is expected to switch GL_DEPTH_TEST off instead of
// being sent as a function. The three states all write depth, so glDepthMask appears once, with
// the first of them.
TEST_F(GfxDeviceGLES20StateGl, DepthCompareNeverOrDisabledTurnsTheTestOff)
{
    GfxDeviceGLES20& device = MakeDevice();
    const DeviceDepthState* lessEqual = device.CreateDepthState(Depth(kFuncLEqual, true));
    const DeviceDepthState* never = device.CreateDepthState(Depth(kFuncNever, true));
    const DeviceDepthState* disabled = device.CreateDepthState(Depth(kFuncDisabled, true));
    Record();

    device.SetDepthState(lessEqual);
    EXPECT_EQ(Recorded(), (Calls{Call("glDepthFunc", GL_LEQUAL), Call("glEnable", GL_DEPTH_TEST),
                                 Call("glDepthMask", GL_TRUE)}));
    EXPECT_TRUE(GetBoolean(GL_DEPTH_TEST));
    EXPECT_EQ(GetInteger(GL_DEPTH_FUNC), GL_LEQUAL);

    device.SetDepthState(never);
    EXPECT_EQ(Recorded(), Calls{Call("glDisable", GL_DEPTH_TEST)});
    EXPECT_FALSE(GetBoolean(GL_DEPTH_TEST));
    device.SetDepthState(disabled);  // also GL_NEVER: nothing left to do
    EXPECT_EQ(Recorded(), Calls{});
    device.SetDepthState(lessEqual);
    // glDepthFunc is sent again although GL still holds GL_LEQUAL, because the state in between
    // changed the function that the device has on record. The write flag never changed, so there
    // is no glDepthMask.
    EXPECT_EQ(Recorded(), (Calls{Call("glDepthFunc", GL_LEQUAL), Call("glEnable", GL_DEPTH_TEST)}));
    EXPECT_TRUE(GetBoolean(GL_DEPTH_TEST));

    // Turned off outside the passes, the same state turns it on again.
    device.DisableDepthTest();
    EXPECT_EQ(Recorded(), Calls{Call("glDisable", GL_DEPTH_TEST)});
    // This is the object that was set last. A setter that compared just the pointer would skip it
    // and leave the test off.
    device.SetDepthState(lessEqual);
    EXPECT_EQ(Recorded(), (Calls{Call("glDepthFunc", GL_LEQUAL), Call("glEnable", GL_DEPTH_TEST)}));
    EXPECT_TRUE(GetBoolean(GL_DEPTH_TEST));
}

// The stencil calls go out as one group. They are skipped when both the object and the reference
// match the last ones, and sent whole when either changes.
TEST_F(GfxDeviceGLES20StateGl, StencilStateIsIssuedOncePerObjectAndReference)
{
    GfxDeviceGLES20& device = MakeDevice();
    // The list built below uses the separate front and back calls, so the test makes no sense on a
    // context without them.
    ASSERT_TRUE(device.GetCaps().hasTwoSidedStencil);
    const DeviceStencilState* state = device.CreateStencilState(EqualReplace());
    // Builds the full group for a reference. The operations stand in GL's order: stencil fail,
    // depth fail, pass. For the front face that is zero, wrapping increment, replace.
    auto twoSided = [](int reference) {
        return Calls{Call("glEnable", GL_STENCIL_TEST),
                     Call("glStencilFuncSeparate", GL_FRONT, GL_EQUAL, reference, 0xFF),
                     Call("glStencilOpSeparate", GL_FRONT, GL_ZERO, GL_INCR_WRAP, GL_REPLACE),
                     Call("glStencilFuncSeparate", GL_BACK, GL_NOTEQUAL, reference, 0xFF),
                     Call("glStencilOpSeparate", GL_BACK, GL_KEEP, GL_DECR, GL_INVERT),
                     Call("glStencilMask", 0x0F)};
    };
    Record();
    device.SetStencilState(state, 1);
    EXPECT_EQ(Recorded(), twoSided(1));
    device.SetStencilState(state, 1);
    EXPECT_EQ(Recorded(), Calls{});
    device.SetStencilState(state, 2);
    // A new reference alone resends everything, even the enable and the write mask, which have not
    // changed.
    EXPECT_EQ(Recorded(), twoSided(2));
    EXPECT_TRUE(GetBoolean(GL_STENCIL_TEST));
    EXPECT_EQ(GetInteger(GL_STENCIL_REF), 2);
    EXPECT_EQ(GetInteger(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(GetInteger(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_FUNC), GL_NOTEQUAL);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_INVERT);
    EXPECT_EQ(GetInteger(GL_STENCIL_WRITEMASK), 0x0F);

    device.SetStencilState(device.CreateStencilState(GfxStencilState()), 2);
    // Looks at the first call alone and leaves open what follows the glDisable.
    EXPECT_EQ(Recorded().front(), Call("glDisable", GL_STENCIL_TEST));
    EXPECT_FALSE(GetBoolean(GL_STENCIL_TEST));

    // Without two-sided stencil only the front values are set.
    GfxCapsOverride oneSided;
    // The two-sided capability is expected to hang on this extension name; the assertion after the
    // device is made confirms that removing it is enough.
    oneSided.extensions = WithoutExtension(GLText(GL_EXTENSIONS), "GL_OES_packed_depth_stencil");
    GfxDeviceGLES20& plain = MakeDevice(&oneSided);
    ASSERT_FALSE(plain.GetCaps().hasTwoSidedStencil);
    const DeviceStencilState* front = plain.CreateStencilState(EqualReplace());
    Record();
    plain.SetStencilState(front, 3);
    // glStencilFunc and glStencilOp set both faces at once in GL, so back faces now use the front
    // values, and the back values of the description are not sent.
    EXPECT_EQ(Recorded(), (Calls{Call("glEnable", GL_STENCIL_TEST), Call("glStencilFunc", GL_EQUAL, 3, 0xFF),
                                 Call("glStencilOp", GL_ZERO, GL_INCR_WRAP, GL_REPLACE), Call("glStencilMask", 0x0F)}));
    EXPECT_EQ(GetInteger(GL_STENCIL_REF), 3);
}

// Culling and polygon offset are tracked apart, so each step below changes one or both of them and
// expects calls for just the part that changed.
TEST_F(GfxDeviceGLES20StateGl, RasterStatesSetCullingAndPolygonOffset)
{
    GfxDeviceGLES20& device = MakeDevice();
    Record();
    device.SetRasterState(device.CreateRasterState(Raster(kCullBack, 0, 0)));
    // On a new device the zero offset and the disable are sent too, although they match GL's
    // initial state.
    EXPECT_EQ(Recorded(), (Calls{Call("glCullFace", GL_BACK), Call("glEnable", GL_CULL_FACE),
                                 Call("glPolygonOffset", 0.0f, 0.0f), Call("glDisable", GL_POLYGON_OFFSET_FILL)}));
    EXPECT_TRUE(GetBoolean(GL_CULL_FACE));
    EXPECT_FALSE(GetBoolean(GL_POLYGON_OFFSET_FILL));

    device.SetRasterState(device.CreateRasterState(Raster(kCullBack, 1, 0)));
    // The constant bias of 1 arrives as the second argument, the units; the slope bias of 0 is the
    // factor. Culling is the same as before and stays silent.
    EXPECT_EQ(Recorded(), (Calls{Call("glPolygonOffset", 0.0f, 1.0f), Call("glEnable", GL_POLYGON_OFFSET_FILL)}));
    EXPECT_TRUE(GetBoolean(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(GetFloat(GL_POLYGON_OFFSET_UNITS), 1.0f);
    EXPECT_EQ(GetFloat(GL_POLYGON_OFFSET_FACTOR), 0.0f);

    device.SetRasterState(device.CreateRasterState(Raster(kCullFront, 1, 0)));
    // A change of cull side sends glEnable again even though culling is already on.
    EXPECT_EQ(Recorded(), (Calls{Call("glCullFace", GL_FRONT), Call("glEnable", GL_CULL_FACE)}));
    EXPECT_EQ(GetInteger(GL_CULL_FACE_MODE), GL_FRONT);
    device.SetRasterState(device.CreateRasterState(Raster(kCullOff, 0, 0)));
    // With culling off no side is sent. The bias going from 1 back to 0 sends the zero offset and
    // switches the offset off.
    EXPECT_EQ(Recorded(), (Calls{Call("glDisable", GL_CULL_FACE), Call("glPolygonOffset", 0.0f, 0.0f),
                                 Call("glDisable", GL_POLYGON_OFFSET_FILL)}));
    EXPECT_FALSE(GetBoolean(GL_CULL_FACE));
    // Null is accepted: no GL call follows, GL keeps its last raster settings, and the cache holds
    // null in place of the last object.
    device.SetRasterState(nullptr);
    EXPECT_EQ(Recorded(), Calls{});
    EXPECT_EQ(device.GetRenderState().GetCache().rasterState, nullptr);
}

// glClear obeys the depth write mask, so a depth clear has to open it first. It stays open
// afterwards, and the next SetDepthState must bring it back.
TEST_F(GfxDeviceGLES20StateGl, DepthClearLeavesWritesOnAndTheDepthStateToBeAppliedAgain)
{
    GfxDeviceGLES20& device = MakeDevice();
    const DeviceDepthState* readOnly = device.CreateDepthState(Depth(kFuncLEqual, false));
    device.SetDepthState(readOnly);
    EXPECT_FALSE(GetBoolean(GL_DEPTH_WRITEMASK));
    Record();
    device.Clear(kClearDepth, ColorRGBAf(), 1.0f, 0);
    EXPECT_EQ(Recorded(), (Calls{Call("glDepthMask", GL_TRUE), Call("glClearDepthf", 1.0f),
                                 Call("glClear", GL_DEPTH_BUFFER_BIT)}));
    EXPECT_TRUE(GetBoolean(GL_DEPTH_WRITEMASK));
    device.SetDepthState(readOnly);
    // The same object as before the clear, yet it is not skipped. Just the mask is sent, since the
    // clear did not touch the function or the test.
    EXPECT_EQ(Recorded(), Calls{Call("glDepthMask", GL_FALSE)});
    EXPECT_FALSE(GetBoolean(GL_DEPTH_WRITEMASK));

    // Stencil clears leave the stencil write mask alone; no flag still clears.
    device.Clear(kClearStencil, ColorRGBAf(), 1.0f, 7);
    // There is no glStencilMask in the list, although glClear obeys that mask: bits it closes keep
    // their old value.
    EXPECT_EQ(Recorded(), (Calls{Call("glClearStencil", 7), Call("glClear", GL_STENCIL_BUFFER_BIT)}));
    device.Clear(0, ColorRGBAf(), 1.0f, 0);
    EXPECT_EQ(Recorded(), Calls{Call("glClear", 0)});
}

// The scissor switch is filtered by the device's records, while the rectangle and the viewport are
// sent as they are set. Both are read back from GL and from the device.
TEST_F(GfxDeviceGLES20StateGl, ScissorAndViewport)
{
    GfxDeviceGLES20& device = MakeDevice();
    glEnable(GL_SCISSOR_TEST);  // someone else's
    // The raw glEnable above went past the device, so its records are out of date. Without this
    // call DisableScissor could take the scissor to be off already and send nothing.
    device.InvalidateState();
    Record();
    device.DisableScissor();
    EXPECT_EQ(Recorded(), Calls{Call("glDisable", GL_SCISSOR_TEST)});
    EXPECT_FALSE(GetBoolean(GL_SCISSOR_TEST));
    device.DisableScissor();
    EXPECT_EQ(Recorded(), Calls{});
    EXPECT_FALSE(device.IsScissorEnabled());

    device.SetScissorRect(1, 2, 3, 4);
    device.SetScissorRect(1, 2, 3, 5);
    // The enable goes out with the first rectangle alone; the second one sends just its own
    // glScissor.
    EXPECT_EQ(Recorded(), (Calls{Call("glEnable", GL_SCISSOR_TEST), Call("glScissor", 1, 2, 3, 4),
                                 Call("glScissor", 1, 2, 3, 5)}));
    EXPECT_TRUE(device.IsScissorEnabled());
    EXPECT_TRUE(GetBoolean(GL_SCISSOR_TEST));
    EXPECT_EQ(GetIntegers4(GL_SCISSOR_BOX), (std::array<int, 4>{1, 2, 3, 5}));
    int rect[4] = {};
    // Reads the device's own copy, which has to agree with the box that GL reported just before.
    device.GetScissorRect(rect);
    EXPECT_EQ((std::array<int, 4>{rect[0], rect[1], rect[2], rect[3]}), (std::array<int, 4>{1, 2, 3, 5}));

    device.SetViewport(0, 1, 6, 7);
    device.SetViewport(0, 1, 6, 7);  // every time
    EXPECT_EQ(Recorded(), (Calls{Call("glViewport", 0, 1, 6, 7), Call("glViewport", 0, 1, 6, 7)}));
    EXPECT_EQ(GetIntegers4(GL_VIEWPORT), (std::array<int, 4>{0, 1, 6, 7}));
    device.GetViewport(rect);
    EXPECT_EQ((std::array<int, 4>{rect[0], rect[1], rect[2], rect[3]}), (std::array<int, 4>{0, 1, 6, 7}));
}

// InvalidateState is for when other code has changed GL behind the device. Afterwards no
// remembered value may suppress a call, even if the same objects are set again.
TEST_F(GfxDeviceGLES20StateGl, AfterInvalidateStateEverySetterIssuesItsCallsAgain)
{
    GfxDeviceGLES20& device = MakeDevice();
    GfxBlendState blendDesc = AlphaBlend();
    blendDesc.renderTargetWriteMask = kColorWriteR | kColorWriteG;
    const DeviceBlendState* blend = device.CreateBlendState(blendDesc);
    const DeviceDepthState* depth = device.CreateDepthState(Depth(kFuncLess, false));
    const DeviceStencilState* stencil = device.CreateStencilState(EqualReplace());
    const DeviceRasterState* raster = device.CreateRasterState(Raster(kCullFront, 2, 1));
    auto setAll = [&] {
        device.SetBlendState(blend, 0.5f);
        device.SetDepthState(depth);
        device.SetStencilState(stencil, 1);
        device.SetRasterState(raster);
        device.DisableScissor();
    };
    setAll();
    Record();
    // The second pass with the same objects must be silent. This shows that the calls seen after
    // the invalidation come from the invalidation and not from setters that always send.
    setAll();
    EXPECT_EQ(Recorded(), Calls{});

    device.InvalidateState();
    // Kept in a variable because Recorded empties the list, and the texts are looked at several
    // times.
    const Calls invalidation = Recorded();
    ASSERT_FALSE(invalidation.empty());
    EXPECT_EQ(invalidation.front(), Call("glFrontFace", GL_CW));
    // The number of attribute calls is left open. rfind with position 0 matches at the start of
    // the text alone, so it works as a prefix test.
    for (size_t i = 1; i < invalidation.size(); ++i)
        EXPECT_EQ(invalidation[i].rfind("glDisableVertexAttribArray(", 0), 0u) << invalidation[i];

    setAll();
    const char* const kExpected[] = {"glColorMask",       "glBlendFuncSeparate", "glBlendEquationSeparate",
                                     "glDepthFunc",       "glDepthMask",         "glStencilFuncSeparate",
                                     "glStencilOpSeparate", "glStencilMask",     "glCullFace",
                                     "glPolygonOffset"};
    // Count reads the recorder's list, so this loop has to come before the Recorded call below,
    // which empties it.
    for (const char* name : kExpected)
        EXPECT_GE(m_Recorder->Count(name), 1) << name;
    const Calls again = Recorded();
    // The names alone would not tell which capability was switched, so the enables and disables
    // are looked up as full call texts, in any order.
    for (const std::string& call : {Call("glEnable", GL_BLEND), Call("glEnable", GL_DEPTH_TEST),
                                    Call("glEnable", GL_STENCIL_TEST), Call("glEnable", GL_CULL_FACE),
                                    Call("glEnable", GL_POLYGON_OFFSET_FILL), Call("glDisable", GL_SCISSOR_TEST)})
        EXPECT_NE(std::find(again.begin(), again.end(), call), again.end()) << call;
    EXPECT_EQ(GetBooleans4(GL_COLOR_WRITEMASK), (std::array<bool, 4>{true, true, false, false}));
    // Comes from the invalidation itself; none of the setters in setAll touches the front face.
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CW);
}

// The user's backface mode and the backface flag for odd negative scale each flip the winding, so
// two flips cancel: off/off is clockwise, on/off counter-clockwise, on/on clockwise again. A call
// is made when the result changes.
TEST_F(GfxDeviceGLES20StateGl, FrontFaceFollowsTheUserBackfaceAndOddNegativeScale)
{
    GfxDeviceGLES20& device = MakeDevice();
    Record();
    device.SetUserBackfaceMode(true);
    EXPECT_EQ(Recorded(), Calls{Call("glFrontFace", GL_CCW)});
    device.SetUserBackfaceMode(true);
    EXPECT_EQ(Recorded(), Calls{});
    device.SetNormalizationBackface(2, true);
    EXPECT_EQ(Recorded(), Calls{Call("glFrontFace", GL_CW)});
    device.SetNormalizationBackface(2, false);
    EXPECT_EQ(Recorded(), Calls{Call("glFrontFace", GL_CCW)});
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CCW);
}

// --- Pixels on the 8 x 8 back buffer ---

TEST_F(GfxDeviceGLES20StateGl, ClearWritesTheExactColour)
{
    GfxDeviceGLES20& device = MakeDevice();
    device.Clear(kClearColor, ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 0);
    for (int y = 0; y < kBackBufferSize; ++y)
    {
        for (int x = 0; x < kBackBufferSize; ++x)
            ASSERT_EQ(ReadPixel(x, y), (Rgba{51, 102, 153, 255})) << x << ", " << y;
    }
}

// A device clear ignores the write mask of the current blend state, and setting that state again
// afterwards must restrict the channels once more.
TEST_F(GfxDeviceGLES20StateGl, ClearPaintsEveryChannelWhateverTheMaskThenTheMaskComesBack)
{
    GfxDeviceGLES20& device = MakeDevice();
    // Starts every channel at 0, so that 255 in green, blue and alpha later proves that the white
    // clear got past the red-only mask.
    device.Clear(kClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    const DeviceBlendState* redOnly = device.CreateBlendState(WriteMask(kColorWriteR));
    device.SetBlendState(redOnly, 0.0f);
    device.Clear(kClearColor, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
    EXPECT_EQ(ReadPixel(0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(ReadPixel(7, 7), (Rgba{255, 255, 255, 255}));

    // The same object as before the clear. It has to be sent again, because the clear left all
    // four channels open.
    device.SetBlendState(redOnly, 0.0f);
    EXPECT_EQ(GetBooleans4(GL_COLOR_WRITEMASK), (std::array<bool, 4>{true, false, false, false}));
    // A raw clear through the mask now changes red only.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixel(4, 4), (Rgba{0, 255, 255, 255}));
}

// Unlike the write masks, the scissor stays in force during a device clear, so the white clear
// reaches just the 4 x 4 square.
TEST_F(GfxDeviceGLES20StateGl, ScissoredClearChangesExactlyTheSquare)
{
    GfxDeviceGLES20& device = MakeDevice();
    device.Clear(kClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    device.SetScissorRect(2, 2, 4, 4);
    device.Clear(kClearColor, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
    std::array<uint8_t, kBackBufferSize * kBackBufferSize * 4> pixels{};
    // Captures the whole buffer while the scissor is still on, since GL's scissor limits drawing
    // and clearing but not reading.
    ASSERT_TRUE(device.CaptureScreenshot(0, 0, kBackBufferSize, kBackBufferSize, pixels.data()));
    for (int y = 0; y < kBackBufferSize; ++y)
    {
        for (int x = 0; x < kBackBufferSize; ++x)
        {
            // Start 2 and size 4 cover columns and rows 2 to 5. The square sits in the middle of
            // the 8 rows, so the check holds whichever end row 0 is at.
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            // Four bytes per pixel in rows without padding: pixel (2, 2) starts at (2 x 8 + 2) x 4
            // = 72.
            const uint8_t* pixel = &pixels[size_t((y * kBackBufferSize + x) * 4)];
            const Rgba expected = inside ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
            EXPECT_EQ((Rgba{pixel[0], pixel[1], pixel[2], pixel[3]}), expected) << x << ", " << y;
        }
    }
}
