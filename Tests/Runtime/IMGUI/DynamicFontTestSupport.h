#pragma once
// What the dynamic font tests share: the object model with fonts, textures
// and the time manager over a Null device that keeps what is uploaded into
// each texture (so that texels can be compared without GL), the fixture
// fonts fontTools made at build time, and a platform font folder of the
// test's choosing.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/FontFaceCache.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace DynamicFontTest
{
inline std::string FixturePath(const std::string& relative)
{
    return std::string(VORNA_FONT_FIXTURES_DIR) + "/" + relative;
}

inline constexpr const char* kLiberationSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, text)) << path;
    return std::vector<uint8_t>(text.begin(), text.end());
}

/// One texture's texels as the uploads left them (alpha, one byte each).
struct Canvas
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;
    int uploads = 0;
    uint8_t At(int x, int y) const { return texels[size_t(y) * size_t(width) + size_t(x)]; }
};

/// A Null device that paints each sub-rectangle upload into its texture's
/// canvas; a whole-texture upload sizes the canvas.
class CanvasDevice : public GfxDeviceNull
{
public:
    explicit CanvasDevice(const GraphicsCaps& caps) : GfxDeviceNull(caps) {}

    void UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel, int x, int y,
                                int width, int height, int format, int colorSpace) override
    {
        GfxDeviceNull::UploadTextureSubData2D(texture, pixels, dataSize, mipLevel, x, y, width, height, format,
                                              colorSpace);
        Canvas& canvas = m_Canvases[texture.m_ID];
        ++canvas.uploads;
        if (x == 0 && y == 0 && size_t(width) * size_t(height) >= 256 * 256)
            fills.emplace_back(width, height);
        lastFormat = format;
        if (x == 0 && y == 0 && (width > canvas.width || height > canvas.height || width * height == 0))
        {
            canvas.width = width;
            canvas.height = height;
            canvas.texels.assign(size_t(width) * size_t(height), 0xEE);
        }
        ASSERT_GE(dataSize, size_t(width) * size_t(height));
        ASSERT_LE(x + width, canvas.width);
        ASSERT_LE(y + height, canvas.height);
        for (int row = 0; row < height; ++row)
            std::memcpy(&canvas.texels[size_t(y + row) * size_t(canvas.width) + size_t(x)],
                        pixels + size_t(row) * size_t(width), size_t(width));
    }
    const Canvas& CanvasOf(TextureID texture) { return m_Canvases[texture.m_ID]; }
    int lastFormat = -1;
    /// The sizes of the uploads that cover a whole texture (the zero fills
    /// of rebuilds), in order.
    std::vector<std::pair<int, int>> fills;

private:
    std::map<int32_t, Canvas> m_Canvases;
};

/// The object model with fonts over a CanvasDevice whose largest texture is
/// maxTextureSize; the platform font folder starts empty.
class Fixture : public testing::Test
{
protected:
    virtual int MaxTextureSize() const { return 4096; }

    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        caps.maxTextureSize = MaxTextureSize();
        auto device = std::make_unique<CanvasDevice>(caps);
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings(GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
            bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            bindings.push_back(GetTimeManagerClassBinding());
            return bindings;
        }();
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), more);
        UsePlatformFolder("");
    }
    void TearDown() override
    {
        SetFontFaceSearchTrace(nullptr, nullptr);
        SetFontTextureRebuildHooks(FontTextureRebuildHooks());
        StopShaderAssetObjectModel();
        DestroyOSFontMap();
        SetPlatformFontFolders(GetDefaultPlatformFontFolders());
        SetGfxDevice(nullptr);
    }

    /// The platform's fonts become those below the fixture folder (none for
    /// an empty name); the map is built again on next use.
    void UsePlatformFolder(const std::string& relative)
    {
        SetPlatformFontFolders({relative.empty() ? m_Folder.Join("no-fonts") : FixturePath(relative)});
        DestroyOSFontMap();
    }

    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    /// A dynamic font over data with names and size, its texture made and
    /// the font finished as loading does.
    Font* NewDynamicFont(std::vector<uint8_t> data, std::vector<std::string> names, int size)
    {
        Object* object = CreateObjectFromCode(Font::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        auto* font = static_cast<Font*>(object);
        font->SetConvertCase(Font::kConvertCaseDynamic);
        font->SetFontData(std::move(data));
        font->SetFontNames(names);
        font->SetFontSize(size);
        font->SetTexture(PPtr<Texture>(New<Texture2D>()));
        font->FinishLoad(kFinishLoadLoaded);
        return font;
    }

    TimeManager* InstallTimeManager()
    {
        auto* time = New<TimeManager>();
        SetManagerByIndex(kTimeManagerSlot, time);
        return time;
    }

    const Canvas& TexelsOf(const Font& font)
    {
        return m_Device->CanvasOf(font.GetTexture()->GetTextureID());
    }

    CanvasDevice* m_Device = nullptr;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
};

/// FreeType's own bitmap of a glyph: the oracle.
struct OracleGlyph
{
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    long advance = 0;
    std::vector<uint8_t> texels;  // tightly packed
};

inline OracleGlyph RenderWithFreeType(const std::string& path, uint32_t character, int size, FT_Matrix matrix,
                               int32_t loadFlags, FT_Render_Mode mode)
{
    OracleGlyph out;
    FT_Library library = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    FT_Set_Transform(face, &matrix, nullptr);
    EXPECT_EQ(FT_Set_Char_Size(face, 0, size * 64, 72, 72), 0);
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, character), loadFlags), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, mode), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    out.width = int(bitmap.width);
    out.rows = int(bitmap.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    out.advance = face->glyph->advance.x;
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.width; ++c)
        {
            const uint8_t* row = bitmap.buffer + r * bitmap.pitch;
            out.texels.push_back(bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0)
                                                                          : row[c]);
        }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

inline constexpr FT_Matrix kIdentity{0x10000, 0, 0, 0x10000};

/// A UTF-16 copy of an ASCII text.
inline std::vector<uint16_t> Units(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

inline bool Cache(Font& font, const std::string& text, int size = 0, uint32_t style = 0,
                  const std::vector<TextFormatChange>& changes = {})
{
    const std::vector<uint16_t> units = Units(text);
    return font.CacheFontForText(units.data(), int(units.size()), size, style, changes);
}
}  // namespace DynamicFontTest
