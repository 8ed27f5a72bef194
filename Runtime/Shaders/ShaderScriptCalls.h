#pragma once
// What the engine's script calls of shaders and materials do, as plain
// functions of engine objects: the binding layer's handlers convert their
// arguments and call these. Property names arrive as ids (PropertyToID);
// a null shader or material does nothing and answers the empty value.
// InstallShaderScriptCalls hands them, and the interning of property names,
// to the bindings.
#include <string>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Shader;
class ShaderTexture;
namespace Vorna
{
class Material;
}

// --- Shader ---
/// Shader.PropertyToID.
int ShaderScriptPropertyToID(const std::string& name);
/// Shader.maximumLOD's setter.
void ShaderScriptSetMaximumLOD(Shader* shader, int lod);
/// Shader.EnableKeyword / DisableKeyword.
void ShaderScriptEnableKeyword(const std::string& keyword);
void ShaderScriptDisableKeyword(const std::string& keyword);

// --- Material ---
/// Material.shader's getter: the default shader when the reference does not
/// resolve.
Shader* MaterialScriptGetShader(Vorna::Material* material);
void MaterialScriptSetColor(Vorna::Material* material, int propertyID, const ColorRGBAf& color);
ColorRGBAf MaterialScriptGetColor(Vorna::Material* material, int propertyID);
void MaterialScriptSetTexture(Vorna::Material* material, int propertyID, ShaderTexture* texture);
ShaderTexture* MaterialScriptGetTexture(Vorna::Material* material, int propertyID);
Vector2f MaterialScriptGetTextureScale(Vorna::Material* material, int propertyID);
void MaterialScriptSetTextureOffset(Vorna::Material* material, int propertyID, const Vector2f& offset);
void MaterialScriptSetTextureScale(Vorna::Material* material, int propertyID, const Vector2f& scale);
void MaterialScriptSetMatrix(Vorna::Material* material, int propertyID, const float values[16]);
void MaterialScriptSetFloat(Vorna::Material* material, int propertyID, float value);
float MaterialScriptGetFloat(Vorna::Material* material, int propertyID);
bool MaterialScriptHasProperty(Vorna::Material* material, int propertyID);
/// Material.GetTag: searchFallbacks set looks at every sub-shader, clear
/// only at the current one.
std::string MaterialScriptGetTag(Vorna::Material* material, const std::string& tag, bool searchFallbacks,
                                 const std::string& defaultValue);

/// Installs (or, with false, removes) the bindings' services of shaders and
/// materials and the scripts' property-name interning.
void InstallShaderScriptCalls(bool install);
