// Arbitrary bytes as a dynamic font's data: the faces are opened from them
// and a fixed text is cached at three sizes and in the four styles on a Null
// device that checks every upload against the font texture. Nothing may
// crash, upload outside the texture or leave a face open.
//
// The last byte (so that seed fonts keep their first bytes): bits 0-1 pick
// the rendering mode, bits 2-3 the margin around glyphs, bit 4 a spacing of
// 0 instead of 1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/FontFaceCache.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using FuzzSupport::SilenceConsole;

Font* s_Font = nullptr;

/// Every glyph upload lies inside the font texture and its bytes are read.
class CheckingDevice : public GfxDeviceNull
{
public:
    CheckingDevice(const GraphicsCaps& caps) : GfxDeviceNull(caps) {}
    void UploadTextureSubData2D(TextureID texture, const uint8_t* pixels, size_t dataSize, int mipLevel, int x, int y,
                                int width, int height, int format, int colorSpace) override
    {
        Check(s_Font != nullptr && format == 1 && mipLevel == 0);
        Check(x >= 0 && y >= 0 && width >= 0 && height >= 0);
        Check(int64_t(x) + width <= s_Font->GetTexWidth() && int64_t(y) + height <= s_Font->GetTexHeight());
        Check(dataSize >= size_t(width) * size_t(height));
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
            sink = uint8_t(sink + pixels[i]);
        GfxDeviceNull::UploadTextureSubData2D(texture, pixels, dataSize, mipLevel, x, y, width, height, format,
                                              colorSpace);
    }
};

void SetUp()
{
    static const bool done = [] {
        SetConsolePrintHook(&SilenceConsole);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            all.insert(all.end(), GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        GraphicsCaps caps;
        caps.maxTextureSize = 1024;
        SetGfxDevice(std::make_unique<CheckingDevice>(caps));
        // Only the bytes under test answer: no platform font is opened.
        SetPlatformFontFolders({"/nonexistent-font-folder"});
        return true;
    }();
    (void)done;
}

template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    return static_cast<T*>(object);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUp();
    const uint8_t control = size > 0 ? data[size - 1] : 0;
    if (size > 0)
        --size;
    const size_t openBefore = GetOpenFontFaceCount();

    Texture2D* texture = New<Texture2D>();
    Font* font = New<Font>();
    s_Font = font;
    font->SetConvertCase(Font::kConvertCaseDynamic);
    font->SetFontData(std::vector<uint8_t>(data, data + size));
    font->SetFontNames({"Fuzz"});
    font->SetFontSize(16);
    font->SetFontRenderingMode(control & 3);
    font->SetCharacterPadding((control >> 2) & 3);
    font->SetCharacterSpacing((control & 16) ? 0 : 1);
    font->SetTexture(PPtr<Texture>(texture));
    font->FinishLoad(kFinishLoadLoaded);

    static const std::u16string kText = u"Hg@ w\u00c5\u6f22\t1";
    for (int textSize : {0, 9, 48})
        for (uint32_t style = 0; style < 4; ++style)
        {
            font->CacheFontForText(reinterpret_cast<const uint16_t*>(kText.data()), int(kText.size()), textSize,
                                   style, {});
            Check(font->GetTexWidth() <= 1024 && font->GetTexHeight() <= 1024);
            Check(font->GetCellSize() >= 1 && font->GetCellSize() <= font->GetTexWidth());
            for (const CharacterInfo& info : font->GetCharacterInfos())
            {
                Check(info.uv.x >= 0.0f && info.uv.x + info.uv.width <= 1.0f);
                Check(info.uv.y <= 1.0f && info.uv.y + info.uv.height >= 0.0f);
            }
        }

    DestroySingleObject(font);
    DestroySingleObject(texture);
    s_Font = nullptr;
    Check(GetOpenFontFaceCount() == openBefore);
    return 0;
}
