/*
 * Lets sheet tests run with no real drawing: textures report the numbers the test gave them, and
 * sheets sit in handles that end them through Release. The fixture brackets each test, publishing
 * the device before the runtime starts on it and undoing that in the opposite order. Sheets and
 * textures that are locals of a test body are already gone when TearDown runs, so their
 * destructors still find the runtime up.
 */
#pragma once
// Stand-ins for the property-sheet tests: a texture object, a material that
// counts pass-cache invalidations, a sheet handle, and a fixture with the
// shader runtime started over a published Null device.
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderTexture.h"

class StandInTexture : public ShaderTexture
{
public:
    StandInTexture(int id, int dimension, int width, int height)
        : m_ID(id), m_Dimension(dimension), m_Width(width), m_Height(height)
    {
    }
    ~StandInTexture() override = default;

    TextureID GetTextureID() const override { return m_ID; }
    int GetDimension() const override { return m_Dimension; }
    // A width of 16 gives 0.0625. The width must not be zero, since the division would then give
    // infinity.
    float GetTexelSizeX() const override { return 1.0f / float(m_Width); }
    float GetTexelSizeY() const override { return 1.0f / float(m_Height); }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    float GetUVScaleX() const override { return uvScaleX; }
    float GetUVScaleY() const override { return uvScaleY; }
    float GetMipBias() const override { return mipBias; }

    float uvScaleX = 1.0f;
    float uvScaleY = 1.0f;
    float mipBias = 0.0f;

private:
    TextureID m_ID;
    int m_Dimension;
    int m_Width;
    int m_Height;
};

class CountingOwner : public Pennaform::PropertySheetOwner
{
public:
    void SetPassCacheDirty() override { ++dirtyCount; }
    int dirtyCount = 0;
};

struct SheetReleaser
{
    // A plain unique_ptr would call delete; the sheet has to end through its own Release.
    void operator()(Pennaform::PropertySheet* sheet) const { sheet->Release(); }
};
using SheetHandle = std::unique_ptr<Pennaform::PropertySheet, SheetReleaser>;

inline SheetHandle NewSheet()
{
    return SheetHandle(new Pennaform::PropertySheet());
}
inline SheetHandle CopySheet(const Pennaform::PropertySheet& sheet)
{
    return SheetHandle(new Pennaform::PropertySheet(sheet));
}

/// The shader runtime over a fresh Null device, torn down after each test.
class SheetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        PennaformInitialize();
        // These values sit behind a global accessor, so one test's writes could otherwise be read
        // by the next.
        Builtins() = BuiltinShaderParamValues();
    }
    void TearDown() override
    {
        // The installed callback is global too, and must not outlast the test that set it.
        InstallDefaultTextureForDimension(nullptr);
        PennaformCleanup();
        SetGfxDevice(nullptr);
    }
    Pennaform::PropertySheet& Global() { return *GetGlobalPropertySheet(); }
    BuiltinShaderParamValues& Builtins() { return GetShaderBuiltinParamValues(); }
};
