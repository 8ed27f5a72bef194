// The generated built-in textures on the recording device: what is made on
// which device, the slots and the per-dimension defaults as data, the fixed
// points of the generators (the numpy model checks every pixel), and the
// graphics helper's two forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/GraphicsHelper.h"
#include "Runtime/Textures/LightAttenuation.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"
#include "Tests/Runtime/Textures/RenderTextureTestSupport.h"

namespace
{
using BuiltinTexturesTest = RenderTextureTest;
using GraphicsHelperTest = RenderTextureTest;

CapsEdit WithVolumesAndAlpha16(bool volumes, bool alpha16)
{
    // Captured by value, since the parameters are gone by the time Start applies the edit.
    return [=](GraphicsCaps& c) {
        c.has3DTexture = volumes;
        c.textureFormatSupported[kTexFormatAlpha16] = alpha16;
    };
}

// Null stands for three cases: no environment at the index, no texture bound, or something bound
// that is not a Texture.
const Texture* Bound(int environmentIndex)
{
    const Pennaform::TexEnv* environment = GetBuiltinTexEnv(environmentIndex);
    return environment != nullptr ? dynamic_cast<const Texture*>(environment->GetTexture()) : nullptr;
}

int CountTextures()
{
    return FindInstanceIdsOfType(Texture::kClassId, nullptr, false);
}
}  // namespace

TEST_F(BuiltinTexturesTest, WithoutVolumesThereIsNoDefault3DAndNoDitherMask)
{
    Start(WithVolumesAndAlpha16(false, false));
    InitializeBuiltinTextures();
    EXPECT_FALSE(GetDefaultTextureIDForDimension(kTexDim3D).IsValid());
    EXPECT_EQ(Bound(12), nullptr);  // slot 99
    // The environment itself exists at this index; it is merely left without a texture.
    EXPECT_FALSE(GetBuiltinTexEnv(12)->HasTexture());
    // The attenuation falls back to 8 bits.
    Texture2D* attenuation = GetAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    EXPECT_EQ(attenuation->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(attenuation->GetImageData()[0], 255);
    // The second argument picks the depth: false gives the 8-bit value, true the 16-bit one.
    EXPECT_EQ(attenuation->GetImageData()[655], uint8_t(AttenuationTexel(655, false)));
    EXPECT_EQ(attenuation->GetWrapMode(), kTexWrapClamp);
}

TEST_F(BuiltinTexturesTest, WithVolumesTheDefault3DAndDitherMaskExist)
{
    CapturingGfxDevice& device = Start(WithVolumesAndAlpha16(true, true));
    InitializeBuiltinTextures();
    EXPECT_TRUE(GetDefaultTextureIDForDimension(kTexDim3D).IsValid());
    const auto* dither = dynamic_cast<const Texture3D*>(Bound(12));
    ASSERT_NE(dither, nullptr);
    EXPECT_EQ(dither->GetDepth(), 16);
    EXPECT_EQ(dither->GetFilterMode(), kTexFilterPoint);
    EXPECT_TRUE(dither->IsUploaded());
    // One byte a pixel and 16 pixels a slice, so slice 15 starts at byte 240.
    const uint8_t* slices = dither->GetImageData();
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ(slices[j], 0) << j;             // slice 0
        EXPECT_EQ(slices[15 * 16 + j], 255) << j;  // slice 15
    }
    // One upload for the default volume and one for the dither mask.
    EXPECT_EQ(device.CountCalls("UploadTexture3D"), 2);
    Texture2D* attenuation = GetAttenuationTexture();
    EXPECT_EQ(attenuation->GetTextureFormat(), kTexFormatAlpha16);
    uint16_t texel = 0;
    // Texel 300 starts at byte 600, at two bytes each; memcpy reads it without needing an aligned
    // pointer.
    std::memcpy(&texel, attenuation->GetImageData() + 2 * 300, 2);
    EXPECT_EQ(texel, AttenuationTexel(300, true));
}

TEST_F(BuiltinTexturesTest, SlotsAreBoundAsTheTableSays)
{
    Start(WithVolumesAndAlpha16(true, false));
    InitializeBuiltinTextures();
    struct Expected
    {
        const char* name;
        const Texture* texture;
    };
    const Texture* gray = Bound(3);
    // In the order of the slot table. A null texture means only that something must be bound
    // there; some of these are checked by their pixels further down. Both spellings of gray share
    // the texture of environment 3.
    const Expected expected[] = {
        {"white", GetBuiltinWhiteTexture()},
        {"black", GetBuiltinBlackTexture()},
        {"red", nullptr},
        {"gray", gray},
        {"grey", gray},
        {"grayscaleRamp", nullptr},
        {"greyscaleRamp", nullptr},
        {"bump", nullptr},
        {"lightmap", GetBuiltinBlackTexture()},
        {"vorna_Lightmap", GetBuiltinBlackTexture()},
        {"vorna_LightmapInd", GetBuiltinBlackTexture()},
        {"vorna_LightmapThird", GetBuiltinBlackTexture()},
        {"_DitherMaskLOD", nullptr},
        {"vorna_RandomRotation16", nullptr},
    };
    int count = 0;
    const BuiltinTextureSlot* slots = GetBuiltinTextureSlots(count);
    ASSERT_EQ(count, int(std::size(expected)));
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(slots[i].name);
        EXPECT_STREQ(slots[i].name, expected[i].name);
        EXPECT_TRUE(slots[i].slot != 97 && slots[i].slot != 98);
        const Texture* bound = Bound(slots[i].environmentIndex);
        ASSERT_NE(bound, nullptr);
        if (expected[i].texture != nullptr)
            EXPECT_EQ(bound, expected[i].texture);
        EXPECT_EQ(bound->GetHideFlags(), 13);
        // The environment reports an assigned id besides the texture itself, and the two must
        // agree.
        EXPECT_EQ(GetBuiltinTexEnv(slots[i].environmentIndex)->GetAssignedTextureID(), bound->GetTextureID());
    }
    // The pixels of the others, one each.
    auto firstPixel = [](const Texture* texture) {
        // The length of 4 is given here and in the expected strings because pixels can hold zero
        // bytes, which would end a C string: red is ff 00 00 00.
        const uint8_t* data = static_cast<const Texture2D*>(texture)->GetImageData();
        return std::string(reinterpret_cast<const char*>(data), 4);
    };
    EXPECT_EQ(firstPixel(Bound(2)), std::string("\xff\x00\x00\x00", 4));  // red
    EXPECT_TRUE(static_cast<const Texture2D*>(Bound(2))->HasMipMap());
    EXPECT_EQ(firstPixel(gray), std::string("\x7f\x7f\x7f\x7f", 4));
    EXPECT_EQ(firstPixel(Bound(7)), std::string("\x7f\x7f\xff\x7f", 4));  // bump
    EXPECT_EQ(firstPixel(GetBuiltinWhiteTexture()), std::string("\xff\xff\xff\xff", 4));
    const auto* ramp = static_cast<const Texture2D*>(Bound(5));
    EXPECT_EQ(ramp->GetDataWidth(), 256);
    // The ramp's value equals its column: pixel 200 holds 200, and pixel 256 + 77 is column 77 of
    // the second row, read in its last channel.
    EXPECT_EQ(ramp->GetImageData()[200 * 4], 200);
    EXPECT_EQ(ramp->GetImageData()[(256 + 77) * 4 + 3], 77);  // second row
    EXPECT_EQ(ramp->GetWrapMode(), kTexWrapClamp);
    EXPECT_EQ(static_cast<const Texture2D*>(Bound(13))->GetDataWidth(), 16);
    EXPECT_EQ(GetBuiltinWhiteTexture()->GetAnisoLevel(), 0);
    EXPECT_EQ(GetBuiltinBlackTextureID(), GetBuiltinBlackTexture()->GetTextureID());
}

TEST_F(BuiltinTexturesTest, DefaultTexturePerDimension)
{
    Start(WithVolumesAndAlpha16(true, true));
    InitializeBuiltinTextures();
    // Must come before the loop, which compares the shader runtime's lookup with the built-in one.
    // After RemoveTextureRuntime that lookup gives an invalid id, as the last line checks.
    InstallTextureRuntime();
    const TextureID default2D = GetDefaultTextureIDForDimension(kTexDim2D);
    ASSERT_TRUE(default2D.IsValid());
    struct Case
    {
        int dimension;
        int expectedDimension;  // of the texture behind the id; 0 for none
    };
    // Dimension 5 also gets a 2D texture. 0, 1 and the values outside the range, 6 and -1, have
    // none and give an invalid id.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 2}, {6, 0}, {-1, 0}};
    dynamic_array<Object*> textures;
    FindObjectsOfType(Texture::kClassId, &textures, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dimension);
        const TextureID id = GetDefaultTextureIDForDimension(c.dimension);
        EXPECT_EQ(GetDefaultTextureForDimension(c.dimension), id);  // what the shader runtime asks
        if (c.expectedDimension == 0)
        {
            EXPECT_FALSE(id.IsValid());
            continue;
        }
        const Texture* found = nullptr;
        for (Object* object : textures)
            if (static_cast<Texture*>(object)->GetTextureID() == id)
                found = static_cast<Texture*>(object);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetDimension(), c.expectedDimension);
        // The 2D default is 16 wide; those of dimensions 3 and 4 are a single pixel wide.
        EXPECT_EQ(found->GetDataWidth(), c.expectedDimension == 2 ? 16 : 1);
    }
    RemoveTextureRuntime();
    EXPECT_FALSE(GetDefaultTextureForDimension(kTexDim2D).IsValid());
}

TEST_F(BuiltinTexturesTest, SecondInitializationMakesNothing)
{
    CapturingGfxDevice& device = Start();
    InitializeBuiltinTextures();
    const int textures = CountTextures();
    EXPECT_EQ(textures, 11);  // no volumes on this device
    // Cleared after the first run, so whatever the log holds at the end comes from the second.
    device.ClearLog();
    InitializeBuiltinTextures();
    EXPECT_EQ(CountTextures(), textures);
    EXPECT_TRUE(device.GetLog().empty());
}

TEST_F(BuiltinTexturesTest, GeneratorFixedPoints)
{
    // The state words fit a simple chain, each being the one before times 1812433253 plus 1,
    // modulo 2^32: seed 0 gives 1, 1 gives 1812433254, and that gives 1900727103.
    const XorShift128 seeded(0);
    EXPECT_EQ(seeded.x, 0u);
    EXPECT_EQ(seeded.y, 1u);
    EXPECT_EQ(seeded.z, 1812433254u);
    EXPECT_EQ(seeded.w, 1900727103u);
    // Full at the centre and 0 at distance 32. Halfway out, 1 - 0.5 * 0.5 leaves 0.75, and 0.75 *
    // 255 = 191.25 is cut to 191.
    EXPECT_EQ(RadialFalloffPixel(32, 32, 64, 64), 255);
    EXPECT_EQ(RadialFalloffPixel(0, 32, 64, 64), 0);
    EXPECT_EQ(RadialFalloffPixel(16, 32, 64, 64), 191);
    const int thresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    for (int j = 0; j < 16; ++j)
    {
        // Slice 4 lights the positions with a threshold of at most 3, which are j = 0, 2, 8 and
        // 10. Slice 11 is its exact inverse; the two lie equally far from the ends, as 4 + 11 =
        // 15.
        const bool low = thresholds[j] <= 3;
        EXPECT_EQ(DitherMaskPixel(4, j), low ? 255 : 0) << j;
        EXPECT_EQ(DitherMaskPixel(0, j), 0);
        EXPECT_EQ(DitherMaskPixel(15, j), 255);
        EXPECT_EQ(DitherMaskPixel(11, j), 255 - DitherMaskPixel(4, j));
    }
    EXPECT_FLOAT_EQ(LightAttenuation(0.0f), 1.0f);
    // Fits 1 / (1 + 25 * x), as 25 * 0.64 is 16. That formula alone would give 1/26 at 1.0, so the
    // next line pins a cut to exactly 0 there.
    EXPECT_NEAR(LightAttenuation(0.64f), 1.0f / 17.0f, 1e-6f);
    EXPECT_EQ(LightAttenuation(1.0f), 0.0f);
    EXPECT_EQ(LightAttenuation(3.0f), 0.0f);
    EXPECT_EQ(AttenuationTexel(0, true), 65535);
    EXPECT_EQ(AttenuationTexel(0, false), 255);
}

TEST_F(BuiltinTexturesTest, RandomRotationTextureIsTheSameOnEveryRun)
{
    Start();
    InitializeBuiltinTextures();
    const auto* rotation = static_cast<const Texture2D*>(Bound(13));
    ASSERT_NE(rotation, nullptr);
    // The expected pixels come from a second generator with seed 0. Its state moves on from pixel
    // to pixel, so the loop must run in storage order; one extra draw would shift all that follow.
    XorShift128 random(0);
    for (int i = 0; i < 16 * 16; ++i)
    {
        uint8_t pixel[4];
        RandomRotationPixel(random, pixel);
        ASSERT_EQ(std::memcmp(pixel, rotation->GetImageData() + i * 4, 4), 0) << "pixel " << i;
    }
}

// --- GraphicsHelper -------------------------------------------------------------------------

TEST_F(GraphicsHelperTest, ResolvesFromTheSheetOrRecordsUnresolved)
{
    CapturingGfxDevice& device = Start();
    Pennaform::PropertySheet& sheet = *new Pennaform::PropertySheet();
    const FastPropertyName cutoff("_Cutoff");
    const FastPropertyName tint("_Tint");
    sheet.SetFloat(cutoff, 0.25f);
    sheet.SetVector(tint, Vector4f(0.5f, 0.25f, 1.0f, 1.0f));
    // The constant 0.75 and the sheet's 0.25 differ, so the value that reaches the device tells
    // which one was used.
    Pennaform::SettingValue alpha;
    alpha.constant = 0.75f;
    alpha.property = cutoff.index;
    Pennaform::VectorValue color;
    color.property = tint.index;
    // Marks the vector as one to be read from its property, not from its own value.
    color.isConstant = false;
    const DeviceBlendState* blend = device.CreateBlendState(GfxBlendState());

    // Cleared after the blend state is made, so the log starts with the helper's calls.
    device.ClearLog();
    GraphicsHelper::SetBlendState(blend, alpha, &sheet);
    GraphicsHelper::SetColor(color, &sheet);
    GraphicsHelper::EnableFog(1, alpha, alpha, alpha, color, &sheet);
    GraphicsHelper::Clear(3, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    const std::vector<std::string> executed = device.GetLogNames();
    ASSERT_EQ(executed, (std::vector<std::string>{"SetBlendState", "SetColor", "EnableFog", "Clear"}));
    // 0.25 is the sheet's value, so the property won over the constant 0.75.
    EXPECT_EQ(device.CallsNamed("SetBlendState")[0], "SetBlendState(" + device.NameOf(blend) + ", 0.25)");
    EXPECT_EQ(device.CallsNamed("SetColor")[0], "SetColor((0.5, 0.25, 1, 1))");
    EXPECT_EQ(device.GetFogParams().start, 0.25f);

    // While the device records, the same helpers take their other form: a Record call and no
    // immediate one.
    device.SetRecordingCommands(true);
    device.ClearLog();
    GraphicsHelper::SetBlendState(blend, alpha, &sheet);
    GraphicsHelper::SetColor(color, &sheet);
    GraphicsHelper::SetMaterial(color, color, color, color, alpha, &sheet);
    GraphicsHelper::EnableFog(1, alpha, alpha, alpha, color, &sheet);
    // The recorded call still carries 0.75: the sheet was passed, but its 0.25 was not put in.
    EXPECT_EQ(device.CallsNamed("RecordSetBlendState").at(0), "RecordSetBlendState(" + device.NameOf(blend) + ", 0.75)");
    EXPECT_EQ(device.CountCalls("RecordSetColor"), 1);
    EXPECT_EQ(device.CountCalls("RecordSetMaterial"), 1);
    EXPECT_EQ(device.CountCalls("RecordEnableFog"), 1);
    EXPECT_EQ(device.CountCalls("SetBlendState") + device.CountCalls("SetColor") + device.CountCalls("EnableFog"), 0);
    // The sheet was made with new and is given up through Release, not delete.
    sheet.Release();
}
