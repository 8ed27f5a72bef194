// The handlers of Shader and Material: keywords, the level of detail,
// property ids, and a material's properties and tags.
#include <cstring>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptBindings/ShaderHandlers.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderTexture.h"

using Vorna::Material;

namespace
{
// The class a wrapper must resolve to before Material_SetTexture takes it as a texture.
constexpr int kTextureClassId = 27;

/// A property id as Shader.PropertyToID gave it.
FastPropertyName Id(int propertyID)
{
    // Only wraps the number; nothing here checks that it was ever handed out as an id.
    FastPropertyName name;
    name.index = propertyID;
    return name;
}

// Gives a reference, so the handlers below have no null material to deal with themselves.
Material& MaterialOf(MonoObject* wrapper)
{
    return ScriptingObjectToReference<Material>(wrapper);
}

FastPropertyName IdOfName(MonoString* propertyName)
{
    return Id(ScriptingStringToPropertyID(propertyName));
}
}  // namespace

// --- Shader ---

void Shader_EnableKeyword(MonoString* keyword)
{
    // The temporary UTF-8 string lives until the end of this statement, so the pointer is good for
    // the duration of the call only.
    EnableGlobalShaderKeyword(ScriptingStringToUTF8(keyword).c_str());
}

void Shader_DisableKeyword(MonoString* keyword)
{
    DisableGlobalShaderKeyword(ScriptingStringToUTF8(keyword).c_str());
}

void Shader_set_maximumLOD(MonoObject* self, int32_t value)
{
    ScriptingObjectToReference<Shader>(self).SetMaximumLOD(value);
}

int32_t Shader_PropertyToID(MonoString* name)
{
    // This number is what the nameID parameters below take back, which saves converting the string
    // on each call.
    return ScriptingStringToPropertyID(name);
}

// --- Material ---

MonoObject* Material_get_shader(MonoObject* self)
{
    // The default shader when the material's reference does not resolve.
    return ObjectToScriptingObject(MaterialOf(self).GetShader());
}

void Material_INTERNAL_CALL_SetColor(MonoObject* self, int32_t nameID, ColorRGBAf* color)
{
    // The colour comes by address and is read without a null check, so the caller has to pass a
    // valid one.
    MaterialOf(self).SetColor(Id(nameID), *color);
}

void Material_GetColor(MonoObject* self, int32_t nameID, ColorRGBAf* value)
{
    *value = MaterialOf(self).GetColor(Id(nameID));
}

void Material_SetTexture(MonoObject* self, int32_t nameID, MonoObject* texture)
{
    Material& material = MaterialOf(self);
    // A null or destroyed texture clears the property.
    Object* resolved = ScriptingObjectToObjectOfClass<Object>(texture, kTextureClassId);
    // A cast of null gives null, and so does an object that is not a ShaderTexture; both end as a
    // cleared property.
    material.SetTexture(Id(nameID), dynamic_cast<ShaderTexture*>(resolved));
}

MonoObject* Material_GetTexture(MonoObject* self, int32_t nameID)
{
    // The cast leads from the texture interface back to the Object that the wrapper look-up needs;
    // a null texture stays null through it.
    return ObjectToScriptingObject(dynamic_cast<Object*>(MaterialOf(self).GetTexture(Id(nameID))));
}

// The scale and offset handlers take the property's name instead of an id, so each call converts
// the string again through IdOfName.
void Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* value)
{
    Material& material = MaterialOf(self);
    *value = material.GetTextureScale(IdOfName(propertyName));
}

void Material_INTERNAL_CALL_SetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* offset)
{
    Material& material = MaterialOf(self);
    material.SetTextureOffset(IdOfName(propertyName), offset->x, offset->y);
}

void Material_INTERNAL_CALL_SetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* scale)
{
    Material& material = MaterialOf(self);
    material.SetTextureScale(IdOfName(propertyName), scale->x, scale->y);
}

void Material_INTERNAL_CALL_SetMatrix(MonoObject* self, int32_t nameID, Matrix4x4f* matrix)
{
    Material& material = MaterialOf(self);
    // The managed matrix need not have the native type's alignment.
    float values[16];
    // Copies 16 floats, 64 bytes, in the order they lie in memory; nothing is transposed. The cast
    // to void keeps the copy from relying on the alignment of Matrix4x4f.
    std::memcpy(values, static_cast<const void*>(matrix), sizeof(values));
    material.SetMatrix(Id(nameID), values);
}

void Material_SetFloat(MonoObject* self, int32_t nameID, float value)
{
    MaterialOf(self).SetFloat(Id(nameID), value);
}

float Material_GetFloat(MonoObject* self, int32_t nameID)
{
    return MaterialOf(self).GetFloat(Id(nameID));
}

ScriptingBool Material_HasProperty(MonoObject* self, int32_t nameID)
{
    return BoolToScriptingBool(MaterialOf(self).HasProperty(Id(nameID)));
}

// The flag changes its sense on the way: searchFallbacks true reaches GetTag as false, because
// that argument asks for the current sub-shader only. Both strings are converted to native copies
// before the material is asked.
MonoString* Material_GetTag(MonoObject* self, MonoString* tag, ScriptingBool searchFallbacks, MonoString* defaultValue)
{
    Material& material = MaterialOf(self);
    const std::string tagName = ScriptingStringToUTF8(tag);
    const std::string fallback = ScriptingStringToUTF8(defaultValue);
    // Searching the fallbacks looks at every sub-shader, not searching only
    // at the current one.
    return CreateScriptingString(material.GetTag(tagName, !ScriptingBoolToBool(searchFallbacks), fallback));
}
