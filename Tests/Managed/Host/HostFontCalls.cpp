// The VornaTests.FontHost internal calls: a dynamic font made from the
// engine's side (Liberation Sans, one glyph per texture cell so that four
// characters fill it), caching text into it, and a flush of the text meshes
// that caches text into another font, so that one rebuild nests inside
// another.
#include <string>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

Font* s_NestedFont = nullptr;
int s_Flushes = 0;

Object* NewObject(int classId)
{
    Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    return object;
}

Font* FontOf(MonoObject* wrapper)
{
    return wrapper != nullptr ? dynamic_cast<Font*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
}

std::vector<uint16_t> Units(MonoString* text)
{
    if (text == nullptr)
        return {};
    const mono_unichar2* chars = mono_string_chars(text);
    return std::vector<uint16_t>(chars, chars + mono_string_length(text));
}

MonoObject* MakeDynamicFont()
{
    std::string bytes;
    if (!ReadWholeFile(kFontFile, bytes))
        return nullptr;
    // Only the font's own data answers.
    SetPlatformFontFolders({});
    DestroyOSFontMap();
    auto* font = static_cast<Font*>(NewObject(Font::kClassId));
    font->SetConvertCase(Font::kConvertCaseDynamic);
    font->SetFontData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    font->SetFontNames({"Arial"});
    font->SetFontSize(16);
    font->SetCharacterSpacing(100);
    font->SetTexture(PPtr<Texture>(static_cast<Texture*>(NewObject(Texture2D::kClassId))));
    font->FinishLoad(kFinishLoadCreatedFromCode);
    return ObjectToScriptingObject(font);
}

uint8_t CacheText(MonoObject* wrapper, MonoString* text, int32_t size)
{
    Font* font = FontOf(wrapper);
    if (font == nullptr)
        return 0;
    const std::vector<uint16_t> units = Units(text);
    return font->CacheFontForText(units.data(), int(units.size()), size, 0, {});
}

void FlushCachingMore()
{
    ++s_Flushes;
    // The first flush lays out a text of the other font, which is full.
    if (s_Flushes == 1 && s_NestedFont != nullptr)
    {
        const std::vector<uint16_t> units = {'e'};
        s_NestedFont->CacheFontForText(units.data(), int(units.size()), 16, 0, {});
    }
}

void NestRebuilds(MonoObject* wrapper)
{
    s_NestedFont = FontOf(wrapper);
    s_Flushes = 0;
    FontTextureRebuildHooks hooks;
    hooks.flushTextMeshGenerators = s_NestedFont != nullptr ? &FlushCachingMore : nullptr;
    SetFontTextureRebuildHooks(hooks);
}

int32_t Flushes()
{
    return s_Flushes;
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.FontHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void RegisterFontHostCalls()
{
    Add("MakeDynamicFont", &MakeDynamicFont);
    Add("CacheText", &CacheText);
    Add("NestRebuilds", &NestRebuilds);
    Add("Flushes", &Flushes);
}
}  // namespace managed_tests
