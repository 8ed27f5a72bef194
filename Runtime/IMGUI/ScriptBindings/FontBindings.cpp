// The handlers of Font and GUIText: creating fonts, their material, name
// list and glyph table, glyph queries of dynamic fonts, and a GUI text's
// text, alignment, anchor and own material.
#include <string>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/ScriptBindings/FontHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/GUITextHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/ScriptingCharacterInfo.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Shaders/Material.h"

using Vorna::Material;

namespace
{
constexpr uint16_t kReplacementCharacter = 0xFFFD;

Font& FontOf(MonoObject* self)
{
    return ScriptingObjectToReference<Font>(self);
}

GUIText& GUITextOf(MonoObject* self)
{
    return ScriptingObjectToReference<GUIText>(self);
}

const CommonScriptingClasses* CommonClasses()
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

void CopyToScript(const CharacterInfo& from, ScriptingCharacterInfo& to)
{
    to.index = from.index;
    to.uv = from.uv;
    to.vert = from.vert;
    to.width = from.width;
    to.size = from.size;
    to.style = int32_t(from.style);
    to.flipped = from.flipped ? 1 : 0;
}

void CopyFromScript(const ScriptingCharacterInfo& from, CharacterInfo& to)
{
    to.index = from.index;
    to.uv = from.uv;
    to.vert = from.vert;
    to.width = from.width;
    to.size = from.size;
    to.style = uint32_t(from.style);
    to.flipped = (from.flipped & 1) != 0;
}

// The default font's material: "Font.mat", else the built-in row the
// default font's material has always had.
Material* DefaultFontMaterial()
{
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    if (table == nullptr)
        return nullptr;
    if (Material* material = table->FindResource<Material>("Font.mat"))
        return material;
    return table->FindResource<Material>("Arial.ttf");
}
}  // namespace

// --- Font ---

void Font_Internal_CreateFont(MonoObject* self, MonoString* name)
{
    if (!self)
        RaiseNullReferenceExceptionEmpty();
    Font* font = NewObject<Font>(kMemBaseObject);
    if (!font)
        RaiseNullReferenceExceptionEmpty();
    AllocateInstanceIdAndInsert(*font);
    // Its one FinishLoad: binding the wrapper runs none.
    font->Reset();
    font->FinishLoad(kFinishLoadCreatedFromCode);
    font->SetName(ScriptingStringToStdString(name).c_str());
    BindScriptingObjectLocked(self, font);
}

MonoObject* Font_get_material(MonoObject* self)
{
    return ObjectToScriptingObject(FontOf(self).GetMaterial().Dereference());
}

// The wrapper's id as it is, unresolved: a material destroyed since reads
// back null.
void Font_set_material(MonoObject* self, MonoObject* value)
{
    Font& font = FontOf(self);
    font.SetMaterial(PPtr<Material>::FromInstanceId(ScriptingObjectGetInstanceId(value)));
}

ScriptingBool Font_HasCharacter(MonoObject* self, uint16_t c)
{
    return BoolToScriptingBool(FontOf(self).HasCharacter(c));
}

MonoArray* Font_get_fontNames(MonoObject* self)
{
    const std::vector<std::string>& names = FontOf(self).GetFontNames();
    const CommonScriptingClasses* classes = CommonClasses();
    MonoArray* array = CreateScriptingArray(classes ? classes->string : nullptr, int(names.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < names.size(); ++i)
        SetScriptingArrayObjectElement(array, int(i), reinterpret_cast<MonoObject*>(CreateScriptingString(names[i])));
    return array;
}

// Only keys of the platform font map: the names never become paths.
void Font_set_fontNames(MonoObject* self, MonoArray* value)
{
    Font& font = FontOf(self);
    const int count = GetScriptingArrayLength(value);
    std::vector<std::string> names;
    names.reserve(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        names.push_back(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(GetScriptingArrayObjectElement(value, i))));
    font.SetFontNames(names);
}

MonoArray* Font_get_characterInfo(MonoObject* self)
{
    const std::vector<CharacterInfo>& records = FontOf(self).GetCharacterInfos();
    const CommonScriptingClasses* classes = CommonClasses();
    MonoArray* array = CreateScriptingArray(classes ? classes->characterInfo : nullptr, int(records.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < records.size(); ++i)
    {
        auto* element = static_cast<ScriptingCharacterInfo*>(
            GetScriptingArrayElementAddress(array, int(i), sizeof(ScriptingCharacterInfo)));
        CopyToScript(records[i], *element);
    }
    return array;
}

void Font_set_characterInfo(MonoObject* self, MonoArray* value)
{
    Font& font = FontOf(self);
    const int count = GetScriptingArrayLength(value);
    const size_t length = count > 0 ? size_t(count) : 0;
    std::vector<CharacterInfo> records(length);
    for (size_t i = 0; i < length; ++i)
    {
        const auto* element = static_cast<const ScriptingCharacterInfo*>(
            GetScriptingArrayElementAddress(value, int(i), sizeof(ScriptingCharacterInfo)));
        CopyFromScript(*element, records[i]);
        // Unplaced records take their position, and keep it when read back.
        if (records[i].index == -1)
            records[i].index = int32_t(i);
    }
    font.SetCharacterInfos(std::move(records));
}

// The units are taken as they are, to the first U+0000: a lone surrogate,
// which has no UTF-8 form, becomes U+FFFD and the rest of the text stays.
void Font_RequestCharactersInTexture(MonoObject* self, MonoString* characters, int32_t size, int32_t style)
{
    Font& font = FontOf(self);
    std::vector<uint16_t> units;
    if (characters != nullptr)
    {
        const mono_unichar2* chars = mono_string_chars(characters);
        const int length = mono_string_length(characters);
        units.reserve(size_t(length > 0 ? length : 0));
        for (int i = 0; i < length && chars[i] != 0; ++i)
        {
            const uint16_t unit = chars[i];
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (high && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF)
            {
                units.push_back(unit);
                units.push_back(chars[++i]);
            }
            else
                units.push_back(high || low ? kReplacementCharacter : unit);
        }
    }
    font.CacheFontForText(units.data(), int(units.size()), size, uint32_t(style), {});
}

// A glyph that is not in the texture leaves the caller's record as it was.
ScriptingBool Font_GetCharacterInfo(MonoObject* self, uint16_t ch, ScriptingCharacterInfo* info, int32_t size,
                                    int32_t style)
{
    Font& font = FontOf(self);
    if (!font.HasCharacterInTexture(ch, size, uint32_t(style)))
        return BoolToScriptingBool(false);
    info->index = ch;
    info->size = size;
    info->style = style;
    bool flipped = false;
    font.GetCharacterInfo(ch, size, uint32_t(style), info->vert, info->uv, flipped);
    info->flipped = flipped ? 1 : 0;
    info->width = font.GetCharacterWidth(ch, size, uint32_t(style));
    return BoolToScriptingBool(true);
}

// --- GUIText ---

void GUIText_set_text(MonoObject* self, MonoString* value)
{
    GUIText& text = GUITextOf(self);
    text.SetText(ScriptingStringToStdString(value));
}

// The text's own copy of what it draws with, made on the first read and
// kept on the text.
MonoObject* GUIText_get_material(MonoObject* self)
{
    GUIText& text = GUITextOf(self);
    // Its own material first: a text without a font keeps the copy it got
    // even while no default font resolves.
    Material* material = text.GetMaterialReference().Dereference();
    if (material == nullptr)
        material = text.GetMaterial();
    if (material == nullptr)
        material = DefaultFontMaterial();
    Material* own = Material::GetInstantiatedMaterial(material, text, false);
    if (own != material)
        text.SetMaterial(own);
    return ObjectToScriptingObject(own);
}

void GUIText_set_alignment(MonoObject* self, int32_t value)
{
    GUITextOf(self).SetAlignment(value);
}

void GUIText_set_anchor(MonoObject* self, int32_t value)
{
    GUITextOf(self).SetAnchor(value);
}
