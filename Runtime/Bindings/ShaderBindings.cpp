// The handlers of Shader and Material: keywords, the level of detail,
// property ids, and a material's properties and tags, through the shader
// runtime's services.
#include <cstring>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/ShaderScriptServices.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"

namespace
{
// The resolvers below are instantiated with the general Object type, so these ids are what tells a
// shader, a material and a texture apart.
constexpr int kShaderClassId = 48;
constexpr int kMaterialClassId = 21;
constexpr int kTextureClassId = 27;

// Null until an implementation is installed and again after its removal, so every use has to test
// it first.
ShaderScriptServices* s_Services = nullptr;

Object& ShaderOf(MonoObject* wrapper)
{
    return ScriptingObjectToReferenceOfClass<Object>(wrapper, kShaderClassId);
}

// Gives a reference, so the handlers have no null material to test for.
Object& MaterialOf(MonoObject* wrapper)
{
    return ScriptingObjectToReferenceOfClass<Object>(wrapper, kMaterialClassId);
}
}  // namespace

void InstallShaderScriptServices(ShaderScriptServices* services)
{
    // Only the pointer is replaced. The previous implementation is neither deleted nor notified,
    // so whoever installed it keeps it alive until another one, or null, is installed.
    s_Services = services;
}

ShaderScriptServices* GetShaderScriptServices()
{
    return s_Services;
}

// --- Shader ---

void Shader_EnableKeyword(MonoString* keyword)
{
    const std::string name = ScriptingStringToUTF8(keyword);
    if (s_Services != nullptr)
        s_Services->EnableKeyword(name);
}

void Shader_DisableKeyword(MonoString* keyword)
{
    const std::string name = ScriptingStringToUTF8(keyword);
    if (s_Services != nullptr)
        s_Services->DisableKeyword(name);
}

void Shader_set_maximumLOD(MonoObject* self, int32_t value)
{
    // The wrapper is resolved before the services are tested, so a bad wrapper is treated the same
    // whether or not services are installed. The material handlers below keep this order.
    Object& shader = ShaderOf(self);
    if (s_Services != nullptr)
        s_Services->SetMaximumLOD(shader, value);
}

int32_t Shader_PropertyToID(MonoString* name)
{
    // Needs no services. The handlers that take a property name convert it with the same function,
    // so an id obtained here and a name passed there refer to the same property.
    return ScriptingStringToPropertyID(name);
}

// --- Material ---

MonoObject* Material_get_shader(MonoObject* self)
{
    Object& material = MaterialOf(self);
    return s_Services != nullptr ? ObjectToScriptingObject(s_Services->GetShader(material)) : nullptr;
}

void Material_INTERNAL_CALL_SetColor(MonoObject* self, int32_t nameID, ColorRGBAf* color)
{
    Object& material = MaterialOf(self);
    if (s_Services != nullptr)
        s_Services->SetColor(material, nameID, *color);
}

void Material_GetColor(MonoObject* self, int32_t nameID, ColorRGBAf* value)
{
    // The result is written on both paths, so the caller's variable never keeps its old content;
    // without services it becomes black with zero alpha.
    Object& material = MaterialOf(self);
    *value = s_Services != nullptr ? s_Services->GetColor(material, nameID) : ColorRGBAf(0, 0, 0, 0);
}

void Material_SetTexture(MonoObject* self, int32_t nameID, MonoObject* texture)
{
    Object& material = MaterialOf(self);
    // A null or destroyed texture clears the property.
    Object* resolved = ScriptingObjectToObjectOfClass<Object>(texture, kTextureClassId);
    // The call is made for a null texture too, since that is how a property is cleared. Skipping
    // it for null would leave the old texture in place.
    if (s_Services != nullptr)
        s_Services->SetTexture(material, nameID, resolved);
}

MonoObject* Material_GetTexture(MonoObject* self, int32_t nameID)
{
    Object& material = MaterialOf(self);
    return s_Services != nullptr ? ObjectToScriptingObject(s_Services->GetTexture(material, nameID)) : nullptr;
}

void Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* value)
{
    Object& material = MaterialOf(self);
    // This call arrives with a name, while the services know properties by id only, so the
    // conversion happens here. Without services the scale is 1 by 1 instead of zero, which leaves
    // a coordinate such as 0.25 unchanged.
    const int id = ScriptingStringToPropertyID(propertyName);
    *value = s_Services != nullptr ? s_Services->GetTextureScale(material, id) : Vector2f(1.0f, 1.0f);
}

void Material_INTERNAL_CALL_SetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* offset)
{
    Object& material = MaterialOf(self);
    const int id = ScriptingStringToPropertyID(propertyName);
    if (s_Services != nullptr)
        s_Services->SetTextureOffset(material, id, *offset);
}

void Material_INTERNAL_CALL_SetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* scale)
{
    Object& material = MaterialOf(self);
    const int id = ScriptingStringToPropertyID(propertyName);
    if (s_Services != nullptr)
        s_Services->SetTextureScale(material, id, *scale);
}

void Material_INTERNAL_CALL_SetMatrix(MonoObject* self, int32_t nameID, Matrix4x4f* matrix)
{
    Object& material = MaterialOf(self);
    // The managed matrix need not have the native type's alignment.
    float values[16];
    // Copies 16 floats of 4 bytes, 64 bytes in all, through an untyped pointer, so that no aligned
    // load is made from the managed address. The services get a pointer to this local array, which
    // ends with the call; an implementation that keeps the matrix has to copy it.
    std::memcpy(values, static_cast<const void*>(matrix), sizeof(values));
    if (s_Services != nullptr)
        s_Services->SetMatrix(material, nameID, values);
}

void Material_SetFloat(MonoObject* self, int32_t nameID, float value)
{
    Object& material = MaterialOf(self);
    if (s_Services != nullptr)
        s_Services->SetFloat(material, nameID, value);
}

float Material_GetFloat(MonoObject* self, int32_t nameID)
{
    Object& material = MaterialOf(self);
    // A zero may be a stored value or the answer given without services; Material_HasProperty
    // tells whether the property exists.
    return s_Services != nullptr ? s_Services->GetFloat(material, nameID) : 0.0f;
}

ScriptingBool Material_HasProperty(MonoObject* self, int32_t nameID)
{
    Object& material = MaterialOf(self);
    return BoolToScriptingBool(s_Services != nullptr && s_Services->HasProperty(material, nameID));
}

MonoString* Material_GetTag(MonoObject* self, MonoString* tag, ScriptingBool searchFallbacks, MonoString* defaultValue)
{
    Object& material = MaterialOf(self);
    const std::string tagName = ScriptingStringToUTF8(tag);
    const std::string fallback = ScriptingStringToUTF8(defaultValue);
    // Without services no tag can be looked up, so the script gets its own default back, as a new
    // string.
    if (s_Services == nullptr)
        return CreateScriptingString(fallback);
    // The default goes along with the request because only the services know whether the tag was
    // found, in the material or, if searchFallbacks is set, in the fallbacks.
    return CreateScriptingString(
        s_Services->GetTag(material, tagName, ScriptingBoolToBool(searchFallbacks), fallback));
}
