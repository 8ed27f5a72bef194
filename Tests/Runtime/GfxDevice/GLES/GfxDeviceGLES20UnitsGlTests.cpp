/*
 * Checks what the device keeps for shaders and for its texture units: matrices, material, lights,
 * fog, texture bindings and parameters, and texture coordinate generation. The first group calls a
 * setter and reads the result from the builtin parameter values; material values need a
 * BeforeDrawCall in between. The texture tests use the call recorder to see which binds are sent
 * or skipped, and query GL to see which texture was changed. They share one concern: the device
 * skips binds by its own record of each unit, so that record must match GL after uploads, deletes
 * and invalidation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/VertexLightValues.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using namespace GLESTest;

// Adds nothing to DeviceFixture; it gives these tests their own suite name.
class GfxDeviceGLES20UnitsGl : public DeviceFixture
{
};

// Translation(0, 0, 0) also serves the tests as the identity matrix.
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

/// 90 degrees about y: x goes to -z, z goes to x.
Matrix4x4f QuarterTurnAboutY()
{
    Matrix4x4f m;
    // The identity supplies the y row and the fourth row and column; the four entries below
    // replace just the x and z part.
    m.SetIdentity();
    // Get takes the row first, then the column. The new x is the old z and the new z is minus the
    // old x, so (1, 0, 0) becomes (0, 0, -1).
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    m.Get(2, 0) = -1.0f;
    m.Get(2, 2) = 0.0f;
    return m;
}

Matrix4x4f Scaled(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// Checks each component by itself, so a failure names the one that is off. The tolerance is
// absolute; callers with rounded expected numbers pass a wider one.
void ExpectVector(const Vector4f& actual, const Vector4f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The tolerance absorbs rounding when a product computed by the device is compared with one
// computed here.
bool Same(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return CompareApproximately(a, b, 1e-5f);
}

// Reads the texture bound on the active unit, so the caller has to know what is bound there. If GL
// refuses the query the value stays -1, which matches no filter or wrap enum.
GLint TexParameter(GLenum target, GLenum name)
{
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    return value;
}

/// A GL texture name behind a fresh id, as an upload would leave it.
Calls operator+(Calls a, const Calls& b)
{
    // The left list is taken by value, so appending to it does not change the caller's list.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The float form is for the anisotropy level, which is a float parameter in GL; -1 again means
// that nothing was read.
GLfloat TexParameterFloat(GLenum target, GLenum name)
{
    GLfloat value = -1.0f;
    glGetTexParameterfv(target, name, &value);
    return value;
}

// Makes the name directly in GL and attaches it to a new id, without any image. GL fixes a
// texture's kind at its first bind, so the same helper serves 2D, cube and other dimensions.
TextureID MakeTexture(GfxDevice& device, GLuint& outName)
{
    glGenTextures(1, &outName);
    const TextureID id = device.CreateTextureID();
    device.SetNativeTextureForID(id, outName);
    return id;
}
}  // namespace

// SetViewMatrix does two more things: it resets the world matrix and multiplies the current
// projection into the stored view-projection. SetProjectionMatrix does not refresh that product,
// so the order of these calls decides what a shader sees.
TEST_F(GfxDeviceGLES20UnitsGl, ViewMatrixResetsTheWorldAndTheViewProjectionWaitsForTheNextView)
{
    GfxDeviceGLES20& device = MakeDevice();
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    const Matrix4x4f projection = Scaled(2, 3, -1);
    const Matrix4x4f view = Translation(0, 0, -5) * QuarterTurnAboutY();
    device.SetProjectionMatrix(projection);
    // Set before the view on purpose: the view that follows has to replace this translation with
    // the identity.
    device.SetWorldMatrix(Translation(1, 2, 3));
    device.SetViewMatrix(view);

    EXPECT_TRUE(Same(device.GetWorldMatrix(), Translation(0, 0, 0)));
    EXPECT_TRUE(Same(device.GetViewMatrix(), view));
    EXPECT_TRUE(Same(values.GetMatrixParam(kBuiltinMatView), view));
    EXPECT_TRUE(Same(values.GetMatrixParam(kBuiltinMatViewProjection), projection * view));
    Matrix4x4f worldView;
    device.GetWorldViewMatrix(worldView);
    // With the world back at the identity, the world-view matrix is the view itself.
    EXPECT_TRUE(Same(worldView, view));

    // A later projection leaves the view-projection as it was...
    const Matrix4x4f other = Scaled(1, 1, 0.5f);
    // The projection value changes at once while the combined matrix still holds the old product,
    // so the two disagree until a view is set.
    device.SetProjectionMatrix(other);
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), other));
    EXPECT_TRUE(Same(device.GetDeviceProjectionMatrix(), other));
    EXPECT_TRUE(Same(values.GetMatrixParam(kBuiltinMatProjection), other));
    EXPECT_TRUE(Same(values.GetMatrixParam(kBuiltinMatViewProjection), projection * view));
    // ... until the next view.
    device.SetViewMatrix(view);
    EXPECT_TRUE(Same(values.GetMatrixParam(kBuiltinMatViewProjection), other * view));

    device.SetWorldMatrix(Translation(1, 0, 0));
    device.GetWorldViewMatrix(worldView);
    // The product is view times world: the object is placed in the world first and then seen from
    // the camera. The view contains a rotation, so the reverse order would give another matrix.
    EXPECT_TRUE(Same(worldView, view * Translation(1, 0, 0)));
}

// The material reaches the shader values in BeforeDrawCall and only while lighting is on, so each
// check has to come after that call.
TEST_F(GfxDeviceGLES20UnitsGl, MaterialKeepsTheDiffuseAlphaAndScalesTheShininess)
{
    GfxDeviceGLES20& device = MakeDevice();
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    device.SetFFLighting(true, false, 0);
    const struct
    {
        float shininess;
        float stored;
    } kCases[] = {{0.5f, 64.0f}, {3.0f, 128.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 128.0f}};
    // The stored shininess is the input times 128, held within 0 and 128: 0.5 gives 64, 3 would
    // give 384 and becomes 128, -1 becomes 0. The last row leaves 128 behind, which the check
    // without lighting needs.
    for (const auto& c : kCases)
    {
        device.SetMaterial(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), ColorRGBAf(0.5f, 0.6f, 0.7f, 0.8f),
                           ColorRGBAf(0.9f, 0.8f, 0.7f, 0.6f), ColorRGBAf(0.3f, 0.2f, 0.1f, 0.0f), c.shininess);
        device.BeforeDrawCall(false);
        ExpectVector(values.GetVectorParam(kBuiltinVecMaterialShininess),
                     Vector4f(c.stored, c.stored, c.stored, c.stored));
    }
    // The alphas given were 0.4, 0.8, 0.6 and 0. Ambient, specular and emission are expected with
    // alpha 1, and the diffuse colour keeps its 0.8.
    ExpectVector(values.GetVectorParam(kBuiltinVecMaterialAmbient), Vector4f(0.1f, 0.2f, 0.3f, 1.0f));
    ExpectVector(values.GetVectorParam(kBuiltinVecMaterialDiffuse), Vector4f(0.5f, 0.6f, 0.7f, 0.8f));
    ExpectVector(values.GetVectorParam(kBuiltinVecMaterialSpecular), Vector4f(0.9f, 0.8f, 0.7f, 1.0f));
    ExpectVector(values.GetVectorParam(kBuiltinVecMaterialEmission), Vector4f(0.3f, 0.2f, 0.1f, 1.0f));

    // Without lighting the material values are not written.
    device.SetFFLighting(false, false, 0);
    // If this were written in spite of lighting being off, the stored value would turn from 128
    // into 0.25 x 128 = 32.
    device.SetMaterial(ColorRGBAf(), ColorRGBAf(), ColorRGBAf(), ColorRGBAf(), 0.25f);
    device.BeforeDrawCall(false);
    ExpectVector(values.GetVectorParam(kBuiltinVecMaterialShininess), Vector4f(128, 128, 128, 128));
}

// Lights are converted to view space when they are set, so the view has to be set before them. The
// four vectors of a light sit at its index after the "0" constants, as in
// kBuiltinVecLightPosition0 + 1.
TEST_F(GfxDeviceGLES20UnitsGl, LightsInViewSpaceAndDisabledLightsGoDark)
{
    GfxDeviceGLES20& device = MakeDevice();
    EXPECT_EQ(device.GetCaps().maxLights, 4);
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // Has both a rotation and a translation, so a direction that wrongly picked up the translation
    // would show.
    const Matrix4x4f view = Translation(1, 2, 3) * QuarterTurnAboutY();
    device.SetViewMatrix(view);

    // Type 1 is a directional light: its position field holds the direction in which it shines,
    // and the stored vector points the opposite way.
    DeviceLight sun;
    sun.type = 1;
    sun.position[0] = 1.0f;  // shining along +x
    sun.position[3] = 7.0f;  // ignored
    sun.color = ColorRGBAf(1, 0.5f, 0.25f, 1);
    DeviceLight lamp;
    lamp.type = 2;  // point
    lamp.position[0] = 1.0f;
    lamp.position[2] = 2.0f;
    lamp.range = 3.0f;
    lamp.quadAtten = 0.5f;
    // Copies the lamp's position, range and attenuation, so light 2 differs from light 1 in the
    // cone alone.
    DeviceLight spot = lamp;
    spot.type = 0;
    spot.spotAngle = 90.0f;
    spot.spotDirection[2] = 1.0f;
    device.SetLight(0, sun);
    device.SetLight(1, lamp);
    device.SetLight(2, spot);
    device.SetLight(3, lamp);
    device.SetLight(4, spot);  // past the four vertex lights: ignored

    // The direction towards the sun, rotated by the view alone.
    const Vector3f toSun = view.MultiplyVector3(Vector3f(-1, 0, 0));
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0), Vector4f(toSun.x, toSun.y, toSun.z, 0));
    // By hand: +x turns to -z, and the light lies the other way.
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0), Vector4f(0, 0, 1, 0));
    ExpectVector(values.GetVectorParam(kBuiltinVecLightColor0), Vector4f(1, 0.5f, 0.25f, 1));
    // By hand: the turn takes (1, 0, 2) to (2, 0, -1), and the translation by (1, 2, 3) makes it
    // (3, 2, 2). The fourth component is 1 for a position and 0 for a direction.
    const Vector3f lampAt = view.MultiplyPoint3(Vector3f(1, 0, 2));
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + 1), Vector4f(lampAt.x, lampAt.y, lampAt.z, 1));
    ExpectVector(values.GetVectorParam(kBuiltinVecSpotDirection0 + 1), Vector4f(0, 0, 1, 0));
    // The last two numbers are the quadratic attenuation and the squared range, 3 x 3 = 9. The
    // first two are the cone terms, which are -1 and 1 for a light without a cone.
    ExpectVector(values.GetVectorParam(kBuiltinVecLightAtten0 + 1), Vector4f(-1, 1, 0.5f, 9));
    // A 90 degree cone: cos 45 and 1 / (cos 22.5 - cos 45).
    ExpectVector(values.GetVectorParam(kBuiltinVecLightAtten0 + 2), Vector4f(0.7071068f, 4.6131f, 0.5f, 9), 1e-4f);
    // As with the sun, the stored axis points against the light's direction. The spot shines along
    // +z, so -z is turned by the view and gives (-1, 0, 0).
    const Vector3f spotAxis = view.MultiplyVector3(Vector3f(0, 0, -1));
    ExpectVector(values.GetVectorParam(kBuiltinVecSpotDirection0 + 2),
                 Vector4f(spotAxis.x, spotAxis.y, spotAxis.z, 0));

    // The argument is the number of lights that stay on, so lights 2 and 3 go dark while 0 and 1
    // keep their values. A dark light gets a black colour and the fixed direction (0, 0, 1).
    device.DisableLights(2);
    EXPECT_EQ(device.GetEnabledLightCount(), 2);
    for (int i : {2, 3})
    {
        ExpectVector(values.GetVectorParam(kBuiltinVecLightColor0 + i), Vector4f(0, 0, 0, 0));
        ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + i), Vector4f(0, 0, 1, 0));
    }
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + 1), Vector4f(lampAt.x, lampAt.y, lampAt.z, 1));

    // More lights than the device has: all of its lights are on, none dark.
    device.SetLight(3, lamp);
    device.DisableLights(6);
    EXPECT_EQ(device.GetEnabledLightCount(), 4);
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0 + 3), Vector4f(lampAt.x, lampAt.y, lampAt.z, 1));
    // A negative count is treated as 0, so light 0 goes dark as well.
    device.DisableLights(-3);
    EXPECT_EQ(device.GetEnabledLightCount(), 0);
    ExpectVector(values.GetVectorParam(kBuiltinVecLightPosition0), Vector4f(0, 0, 1, 0));

    device.SetAmbient(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    ExpectVector(values.GetVectorParam(kBuiltinVecLightModelAmbient), Vector4f(0.25f, 0.5f, 0.75f, 1));
}

// The two backface switches cancel each other, and the fog setters change values that the device
// keeps without making a GL call.
TEST_F(GfxDeviceGLES20UnitsGl, FrontFaceAndFogSwitches)
{
    GfxDeviceGLES20& device = MakeDevice();
    Record();
    device.SetUserBackfaceMode(true);
    EXPECT_EQ(Recorded(), Calls{Call("glFrontFace", GL_CCW)});
    device.SetNormalizationBackface(kRescaleNormals, true);
    EXPECT_EQ(Recorded(), Calls{Call("glFrontFace", GL_CW)});
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CW);

    GfxFogParams fog;
    fog.mode = kFogExp;
    fog.density = 0.5f;
    device.EnableFog(fog);
    EXPECT_EQ(device.GetFogParams().mode, kFogExp);
    device.DisableFog();
    EXPECT_EQ(device.GetFogParams().mode, kFogDisabled);
    // Turning fog off from an active mode clears the density too, here from 0.5 to 0.
    EXPECT_EQ(device.GetFogParams().density, 0.0f);
    // Already off: the density is left alone.
    fog.mode = kFogDisabled;
    device.EnableFog(fog);
    device.DisableFog();
    EXPECT_EQ(device.GetFogParams().density, 0.5f);
    // Covers all the fog steps above, since the list was last emptied after the second
    // glFrontFace.
    EXPECT_EQ(Recorded(), Calls{});
}

// Follows the record of each unit: which calls a bind or a parameter change sends, and when none
// is needed. In SetTexture the dimension 2 means a 2D texture and 4 a cube map.
TEST_F(GfxDeviceGLES20UnitsGl, TextureBindingsAndParameters)
{
    GfxDeviceGLES20& device = MakeDevice();
    Record();
    // An id that was never given a GL name binds nothing and uses no unit.
    const TextureID nameless = device.CreateTextureID();
    device.SetTexture(kGpuProgramFragment, 1, 0, nameless, 2, 0.0f);
    EXPECT_EQ(Recorded(), Calls{});
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 0);

    // Parameters make the name, bind it on unit 0 and set filter and wrap.
    const TextureID id = device.CreateTextureID();
    device.SetTextureParams(id, 2, 2, 1, 1, false);
    // Read after SetTextureParams, because that call creates the GL name; the expected texts below
    // need its value.
    const GLuint name = device.GetNativeTextureID(id);
    ASSERT_NE(name, 0u);
    Calls expected = {Call("glGenTextures", 1, &name), Call("glActiveTexture", GL_TEXTURE0),
                      Call("glBindTexture", GL_TEXTURE_2D, name)};
    // The anisotropy call is expected just where the context supports it, and before the wrap and
    // filter calls, since the lists are compared in order.
    if (device.GetCaps().hasAnisoFilter)
        expected.push_back(Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f));
    EXPECT_EQ(Recorded(),
              (expected + Calls{
                     Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                     Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                     Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                     Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)}));
    EXPECT_EQ(GLuint(GetInteger(GL_TEXTURE_BINDING_2D)), name);
    EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    // The anisotropy is clamped to what the device can do.
    if (device.GetCaps().hasAnisoFilter)
    {
        // 1000 is expected to be cut to the device's maximum. The query reads the right texture
        // because SetTextureParams leaves it bound on the active unit.
        device.SetTextureParams(id, 2, 1, 0, 1000, false);
        EXPECT_EQ(TexParameterFloat(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT),
                  float(device.GetCaps().maxAnisotropy));
    }

    // Without mipmaps the minification filter must not be a mipmap one, as GL treats a texture
    // that lacks its levels as incomplete. With mipmaps, filter 1 picks the nearest level and
    // filter 2 blends between two levels.
    const struct
    {
        int filter;
        bool mips;
        GLint magnification;
        GLint minification;
    } kFilters[] = {
        {0, false, GL_NEAREST, GL_NEAREST},
        {1, false, GL_LINEAR, GL_LINEAR},
        {0, true, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST},
        {1, true, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
        {2, true, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const auto& c : kFilters)
    {
        device.SetTextureParams(id, 2, c.filter, 0, 1, c.mips);
        EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.magnification) << c.filter << c.mips;
        EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.minification) << c.filter << c.mips;
        EXPECT_EQ(TexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    }
    // Throws away the calls of the loop so that the next expectation starts from an empty list.
    Recorded();

    // The same texture on the same unit again: nothing to do.
    device.SetTexture(kGpuProgramFragment, 0, 0, id, 2, 0.0f);
    EXPECT_EQ(Recorded(), Calls{});
    // A cube map on unit 2 switches the unit first.
    GLuint cubeName = 0;
    const TextureID cube = MakeTexture(device, cubeName);
    device.SetTexture(kGpuProgramFragment, 2, 0, cube, 4, 0.0f);
    EXPECT_EQ(Recorded(), (Calls{Call("glActiveTexture", GL_TEXTURE2), Call("glBindTexture", GL_TEXTURE_CUBE_MAP,
                                                                            cubeName)}));
    // The count is the highest unit in use plus one: unit 2 gives 3, although nothing was bound on
    // unit 1.
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 3);
    // A dimension without a GL target takes the unit and binds nothing.
    GLuint volumeName = 0;
    const TextureID volume = MakeTexture(device, volumeName);
    device.SetTexture(kGpuProgramFragment, 2, 0, volume, 3, 0.0f);
    EXPECT_EQ(Recorded(), Calls{});
    device.SetTexture(kGpuProgramFragment, 8, 0, id, 2, 0.0f);  // no such unit
    EXPECT_EQ(Recorded(), Calls{});
    // These names came straight from glGenTextures in MakeTexture, and here they are deleted in GL
    // directly, past the device; neither id is used afterwards.
    glDeleteTextures(1, &cubeName);
    glDeleteTextures(1, &volumeName);
}

// GL may hand out a deleted name again. If a unit's record still held the old name, a new texture
// with that name would look bound already and its bind would be skipped.
TEST_F(GfxDeviceGLES20UnitsGl, DeletingATextureMakesEveryUnitThatHeldItBindAgain)
{
    GfxDeviceGLES20& device = MakeDevice();
    GLuint name = 0;
    const TextureID id = MakeTexture(device, name);
    GLuint otherName = 0;
    const TextureID other = MakeTexture(device, otherName);
    // The texture goes on units 0 and 3 with another one on unit 1, so the delete has to search
    // all the units and yet leave unit 1's record alone.
    device.SetTexture(kGpuProgramFragment, 0, 0, id, 2, 0.0f);
    device.SetTexture(kGpuProgramFragment, 3, 0, id, 2, 0.0f);
    device.SetTexture(kGpuProgramFragment, 1, 0, other, 2, 0.0f);

    Record();
    device.DeleteTexture(id);
    EXPECT_EQ(Recorded(), Calls{Call("glDeleteTextures", 1, &name)});
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(device.GetNativeTextureID(id), 0u);

    // A new texture that gets the same GL name must be bound on both units;
    // the unit that held another texture stays as it was.
    const TextureID again = device.CreateTextureID();
    // Attaches the deleted name by hand instead of hoping that glGenTextures returns it. Binding
    // an unused name is allowed in GL ES 2.0 and creates the texture.
    device.SetNativeTextureForID(again, name);
    device.SetTexture(kGpuProgramFragment, 0, 0, again, 2, 0.0f);
    device.SetTexture(kGpuProgramFragment, 3, 0, again, 2, 0.0f);
    device.SetTexture(kGpuProgramFragment, 1, 0, other, 2, 0.0f);
    // Both units are bound again with the reused name, and nothing follows for unit 1, whose
    // record is still right.
    EXPECT_EQ(Recorded(), (Calls{Call("glActiveTexture", GL_TEXTURE0), Call("glBindTexture", GL_TEXTURE_2D, name),
                                 Call("glActiveTexture", GL_TEXTURE3), Call("glBindTexture", GL_TEXTURE_2D, name)}));
    // Deleting an id without a name issues nothing.
    device.DeleteTexture(device.CreateTextureID());
    EXPECT_EQ(Recorded(), Calls{});
    // The reused name belongs to this id now, so it is deleted through the device; the other one
    // is deleted in GL directly.
    device.DeleteTexture(again);
    glDeleteTextures(1, &otherName);
}

// The device keeps one mask of units whose texture coordinates come from positions and one for
// normals. The whole-device queries look at the masks alone, and the per-unit ones also require
// the unit to lie below the count of units in use.
TEST_F(GfxDeviceGLES20UnitsGl, TexGenQueriesFollowTheUnitsInUse)
{
    GfxDeviceGLES20& device = MakeDevice();
    GLuint name = 0;
    const TextureID id = MakeTexture(device, name);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetTextureTransform(1, 2, 3, true, identity);  // eye linear: positions
    device.SetTextureTransform(2, 4, 4, true, identity);  // cube reflection: normals
    // The masks count at once; the per-unit queries only for units in use.
    EXPECT_TRUE(device.UsesPositionTexGen());
    EXPECT_TRUE(device.UsesNormalTexGen());
    EXPECT_FALSE(device.IsPositionTexGenUnit(1));

    // Binding on unit 2 raises the count to 3, which brings unit 1 into use too, although it has
    // no texture. Its position query therefore turns true here.
    device.SetTexture(kGpuProgramFragment, 2, 0, id, 2, 0.0f);
    EXPECT_TRUE(device.IsPositionTexGenUnit(1));
    EXPECT_FALSE(device.IsNormalTexGenUnit(1));
    EXPECT_TRUE(device.IsNormalTexGenUnit(2));
    EXPECT_FALSE(device.IsPositionTexGenUnit(2));
    EXPECT_FALSE(device.IsPositionTexGenUnit(0));
    // A unit number below zero is answered with false.
    EXPECT_FALSE(device.IsNormalTexGenUnit(-1));

    // Mode 0 switches generation off and has to take the unit's bit out again; unit 1 was the only
    // one using positions.
    device.SetTextureTransform(1, 2, 0, true, identity);
    EXPECT_FALSE(device.UsesPositionTexGen());
    EXPECT_FALSE(device.IsPositionTexGenUnit(1));
    device.SetTextureTransform(2, 4, 1, true, identity);  // sphere map: normals still
    EXPECT_TRUE(device.UsesNormalTexGen());

    // Invalidation empties the masks as well as the count of units.
    device.InvalidateState();
    EXPECT_FALSE(device.UsesNormalTexGen());
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 0);
    device.DeleteTexture(id);
}

// Fills the device with values that differ from the defaults, invalidates it, and checks that each
// kind of value is back at its start.
TEST_F(GfxDeviceGLES20UnitsGl, InvalidateStateForgetsTransformsUnitsAndLights)
{
    GfxDeviceGLES20& device = MakeDevice();
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    GLuint name = 0;
    const TextureID id = MakeTexture(device, name);
    device.SetProjectionMatrix(Scaled(2, 2, 2));
    device.SetViewMatrix(Translation(0, 0, -3));
    device.SetWorldMatrix(Translation(1, 1, 1));
    device.SetTexture(kGpuProgramFragment, 0, 0, id, 2, 0.0f);
    device.DisableLights(3);
    device.SetFFLighting(true, false, 0);
    device.SetMaterial(ColorRGBAf(), ColorRGBAf(), ColorRGBAf(), ColorRGBAf(), 0.5f);
    // Writes the material into the shader values, with a shininess of 0.5 x 128 = 64. The 1
    // expected after the invalidation then shows a real reset.
    device.BeforeDrawCall(false);

    device.InvalidateState();
    Matrix4x4f identity;
    identity.SetIdentity();
    EXPECT_TRUE(Same(device.GetWorldMatrix(), identity));
    EXPECT_TRUE(Same(device.GetViewMatrix(), identity));
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), identity));
    for (int m : {kBuiltinMatView, kBuiltinMatProjection, kBuiltinMatViewProjection})
        EXPECT_TRUE(Same(values.GetMatrixParam(m), identity)) << m;
    EXPECT_EQ(device.GetEnabledLightCount(), 0);
    // The mode becomes "unknown" and not "disabled", so the device does not claim to know the fog
    // state.
    EXPECT_EQ(device.GetFogParams().mode, kFogUnknown);
    ExpectVector(values.GetVectorParam(kBuiltinVecMaterialShininess), Vector4f(1, 1, 1, 1));
    ExpectVector(values.GetVectorParam(kBuiltinVecFFColor), Vector4f(1, 1, 1, 1));
    ExpectVector(values.GetVectorParam(kBuiltinVecFogParams), Vector4f(0, 0, 0, 0));

    Record();
    device.SetTexture(kGpuProgramFragment, 0, 0, id, 2, 0.0f);
    // GL still has this texture bound, but the device has forgotten both the binding and the
    // active unit, so it sends both calls.
    EXPECT_EQ(Recorded(), (Calls{Call("glActiveTexture", GL_TEXTURE0), Call("glBindTexture", GL_TEXTURE_2D, name)}));
    device.DeleteTexture(id);
}

// --- Operations that address a texture, not a unit ----------------------------

namespace
{
// A parameter of a texture, read on unit 7 (which the device never uses
// here), with the active unit and unit 7's binding put back, so that the
// device's records stay true.
GLint ParameterOf(GLuint texture, GLenum name, GLenum target = GL_TEXTURE_2D)
{
    const GLint active = GetInteger(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_TEXTURE7);
    // The query enum has to match the target; anything but a 2D target is taken as a cube map
    // here.
    const GLint previous = GetInteger(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP);
    glBindTexture(target, texture);
    const GLint value = TexParameter(target, name);
    // The old binding has to go back while unit 7 is still active; after the next line the bind
    // would land on the device's own unit.
    glBindTexture(target, GLuint(previous));
    glActiveTexture(GLenum(active));
    return value;
}

// The texel at (0, 0) of a 2D texture or a cube face, through a framebuffer
// of our own (no texture binding changes).
Rgba TexelOf(GLuint texture, GLenum target = GL_TEXTURE_2D)
{
    // ReadPixel reads from the framebuffer that is bound, so the texture is attached to a
    // temporary one and the earlier framebuffer is put back afterwards. For a cube map the target
    // has to name a single face.
    const GLint previous = GetInteger(GL_FRAMEBUFFER_BINDING);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    const Rgba texel = ReadPixel(0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return texel;
}

// The texture bound for the target on the unit, read without leaving any
// change behind.
GLuint BoundOn(int unit, GLenum binding = GL_TEXTURE_BINDING_2D)
{
    const GLint active = GetInteger(GL_ACTIVE_TEXTURE);
    // The texture unit enums are consecutive, so adding the index to GL_TEXTURE0 gives the unit.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    const GLuint bound = GLuint(GetInteger(binding));
    glActiveTexture(GLenum(active));
    return bound;
}

// Four bytes per pixel. Solid(4, c) is the 16 bytes of a 2 x 2 image, and Solid(6, c) the 24 bytes
// of six cube faces of one pixel each.
std::vector<uint8_t> Solid(int pixels, Rgba color)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < pixels; ++i)
        for (int channel : color)
            bytes.push_back(uint8_t(channel));
    return bytes;
}
}  // namespace

TEST_F(GfxDeviceGLES20UnitsGl, TextureOperationsReachTheirTextureWhicheverUnitIsActive)
{
    // A sits on unit 0 and B on unit 1, which was made active last: the
    // device's records of unit 0 say A is there, so nothing rebinds it, and
    // an operation on A that left unit 1 active would change B.
    GfxDeviceGLES20& device = MakeDevice();
    constexpr int kRGBA32 = 4;
    const Rgba kRed = {255, 0, 0, 255};
    const Rgba kGreen = {0, 255, 0, 255};
    const Rgba kBlue = {0, 0, 255, 255};
    const std::vector<uint8_t> red = Solid(4, kRed);
    const std::vector<uint8_t> green = Solid(4, kGreen);
    const std::vector<uint8_t> blue = Solid(4, kBlue);
    const TextureID a = device.CreateTextureID();
    const TextureID b = device.CreateTextureID();
    device.UploadTexture2D(a, 2, red.data(), red.size(), 2, 2, kRGBA32, 1, 0, 0, 0);
    device.UploadTexture2D(b, 2, green.data(), green.size(), 2, 2, kRGBA32, 1, 0, 0, 0);
    // The names exist only after the uploads above, which create them for ids that had none.
    const GLuint nameA = device.GetNativeTextureID(a);
    const GLuint nameB = device.GetNativeTextureID(b);
    // Both textures start with linear filtering and repeat wrapping, so the nearest and clamp
    // values given to A later would be visible if they landed on B.
    device.SetTextureParams(a, 2, 1, 0, 1, false);
    device.SetTextureParams(b, 2, 1, 0, 1, false);
    GLuint fillerName = 0;
    const TextureID filler = MakeTexture(device, fillerName);
    // Sets up the situation again before an operation, because the operation itself changes the
    // active unit. An ASSERT in here leaves just the lambda, so the test goes on after a failure.
    auto aOnUnit0AndBOnUnit1 = [&] {
        device.SetTexture(kGpuProgramFragment, 0, 0, a, 2, 0.0f);
        // Through another texture, so that B's bind is issued (and unit 1
        // made active) whatever unit 1 held before.
        device.SetTexture(kGpuProgramFragment, 1, 0, filler, 2, 0.0f);
        device.SetTexture(kGpuProgramFragment, 1, 0, b, 2, 0.0f);
        ASSERT_EQ(GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
        ASSERT_EQ(BoundOn(0), nameA);
    };

    aOnUnit0AndBOnUnit1();
    device.SetTextureParams(a, 2, 0, 1, 1, false);
    EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(ParameterOf(nameA, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(ParameterOf(nameA, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(ParameterOf(nameB, GL_TEXTURE_MIN_FILTER), GL_LINEAR) << "B took A's filter";
    EXPECT_EQ(ParameterOf(nameB, GL_TEXTURE_WRAP_S), GL_REPEAT);

    aOnUnit0AndBOnUnit1();
    const std::vector<uint8_t> patch = Solid(1, kBlue);
    // Replaces the single texel at (0, 0), which is the one TexelOf reads; the rest of A stays
    // red.
    device.UploadTextureSubData2D(a, patch.data(), patch.size(), 0, 0, 0, 1, 1, kRGBA32, 0);
    EXPECT_EQ(TexelOf(nameA), kBlue);
    EXPECT_EQ(TexelOf(nameB), kGreen) << "B took A's sub-image";

    aOnUnit0AndBOnUnit1();
    device.UploadTexture2D(a, 2, green.data(), green.size(), 2, 2, kRGBA32, 1, 0, 0, 0);
    EXPECT_EQ(TexelOf(nameA), kGreen);
    // B turns blue because A has just become green. With both the same colour the next upload
    // could not show which texture it reached.
    device.UploadTexture2D(b, 2, blue.data(), blue.size(), 2, 2, kRGBA32, 1, 0, 0, 0);
    EXPECT_EQ(TexelOf(nameB), kBlue);
    aOnUnit0AndBOnUnit1();
    device.UploadTexture2D(a, 2, red.data(), red.size(), 2, 2, kRGBA32, 1, 0, 0, 0);
    EXPECT_EQ(TexelOf(nameA), kRed);
    EXPECT_EQ(TexelOf(nameB), kBlue) << "B took A's image";

    // A cube map on unit 0, B's unit active: the faces reach the cube.
    const TextureID cube = device.CreateTextureID();
    const std::vector<uint8_t> faces = Solid(6, kRed);
    // The 4 is the size of one face in bytes and the 1 its edge length: six faces of 1 x 1 pixel
    // make 24 bytes.
    device.UploadTextureCube(cube, faces.data(), faces.size(), 4, 1, kRGBA32, 1, 0, 0);
    const GLuint cubeName = device.GetNativeTextureID(cube);
    device.SetTexture(kGpuProgramFragment, 0, 0, cube, 4, 0.0f);
    device.SetTexture(kGpuProgramFragment, 1, 0, b, 2, 0.0f);
    const std::vector<uint8_t> greenFaces = Solid(6, kGreen);
    device.UploadTextureCube(cube, greenFaces.data(), greenFaces.size(), 4, 1, kRGBA32, 1, 0, 0);
    // Negative z is the last of the six faces in GL's order, so a green texel there shows that the
    // second upload went through to the end.
    EXPECT_EQ(TexelOf(cubeName, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), kGreen);
    EXPECT_EQ(BoundOn(1), nameB);
    // Nothing may be left on unit 1's cube binding: the upload had to move to another unit instead
    // of using the one that was active.
    EXPECT_EQ(BoundOn(1, GL_TEXTURE_BINDING_CUBE_MAP), 0u);

    // And the records still hold: the next unit change is issued.
    device.SetTexture(kGpuProgramFragment, 1, 0, a, 2, 0.0f);
    EXPECT_EQ(BoundOn(1), nameA);
    EXPECT_EQ(BoundOn(0, GL_TEXTURE_BINDING_CUBE_MAP), cubeName);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    device.DeleteTexture(a);
    device.DeleteTexture(b);
    device.DeleteTexture(cube);
    device.DeleteTexture(filler);
}

// The anisotropy extension makes GL reject a level below 1 with an error, so 0 and negative levels
// have to be raised to 1 before they are sent, and large ones cut to the maximum.
TEST_F(GfxDeviceGLES20UnitsGl, AnisotropyBelowOneIsSentAsOne)
{
    GfxDeviceGLES20& device = MakeDevice();
    if (!device.GetCaps().hasAnisoFilter)
        GTEST_SKIP() << "the context has no anisotropic filtering";
    const TextureID id = device.CreateTextureID();
    // Clears errors left from earlier calls, so that the glGetError in the loop speaks for
    // SetTextureParams alone.
    DrainGLErrors();
    // The level asked for and the value that GL should hold afterwards. The last two rows use the
    // device's own maximum, so they fit any context that has the extension.
    const struct
    {
        int level;
        float sent;
    } kCases[] = {{0, 1.0f},
                  {-4, 1.0f},
                  {1, 1.0f},
                  {2, float(std::min(2, device.GetCaps().maxAnisotropy))},
                  {100000, float(device.GetCaps().maxAnisotropy)}};
    for (const auto& c : kCases)
    {
        device.SetTextureParams(id, 2, 1, 0, c.level, false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.level;
        // Queries the active unit, where SetTextureParams has left this texture bound.
        EXPECT_EQ(TexParameterFloat(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT), c.sent) << c.level;
    }
    device.DeleteTexture(id);
}
