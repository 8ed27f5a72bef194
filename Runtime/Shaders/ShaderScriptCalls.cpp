#include "Runtime/Shaders/ShaderScriptCalls.h"

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
FastPropertyName Id(int propertyID)
{
    FastPropertyName name;
    name.index = propertyID;
    return name;
}
}  // namespace

int ShaderScriptPropertyToID(const std::string& name)
{
    return PropertyToID(name.c_str());
}

void ShaderScriptSetMaximumLOD(Shader* shader, int lod)
{
    if (shader != nullptr)
        shader->SetMaximumLOD(lod);
}

void ShaderScriptEnableKeyword(const std::string& keyword)
{
    EnableGlobalShaderKeyword(keyword.c_str());
}

void ShaderScriptDisableKeyword(const std::string& keyword)
{
    DisableGlobalShaderKeyword(keyword.c_str());
}

Shader* MaterialScriptGetShader(Vorna::Material* material)
{
    return material != nullptr ? material->GetShader() : nullptr;
}

void MaterialScriptSetColor(Vorna::Material* material, int propertyID, const ColorRGBAf& color)
{
    if (material != nullptr)
        material->SetColor(Id(propertyID), color);
}

ColorRGBAf MaterialScriptGetColor(Vorna::Material* material, int propertyID)
{
    return material != nullptr ? material->GetColor(Id(propertyID)) : ColorRGBAf(0, 0, 0, 0);
}

void MaterialScriptSetTexture(Vorna::Material* material, int propertyID, ShaderTexture* texture)
{
    if (material != nullptr)
        material->SetTexture(Id(propertyID), texture);
}

ShaderTexture* MaterialScriptGetTexture(Vorna::Material* material, int propertyID)
{
    return material != nullptr ? material->GetTexture(Id(propertyID)) : nullptr;
}

Vector2f MaterialScriptGetTextureScale(Vorna::Material* material, int propertyID)
{
    return material != nullptr ? material->GetTextureScale(Id(propertyID)) : Vector2f(1.0f, 1.0f);
}

void MaterialScriptSetTextureOffset(Vorna::Material* material, int propertyID, const Vector2f& offset)
{
    if (material != nullptr)
        material->SetTextureOffset(Id(propertyID), offset.x, offset.y);
}

void MaterialScriptSetTextureScale(Vorna::Material* material, int propertyID, const Vector2f& scale)
{
    if (material != nullptr)
        material->SetTextureScale(Id(propertyID), scale.x, scale.y);
}

void MaterialScriptSetMatrix(Vorna::Material* material, int propertyID, const float values[16])
{
    if (material != nullptr)
        material->SetMatrix(Id(propertyID), values);
}

void MaterialScriptSetFloat(Vorna::Material* material, int propertyID, float value)
{
    if (material != nullptr)
        material->SetFloat(Id(propertyID), value);
}

float MaterialScriptGetFloat(Vorna::Material* material, int propertyID)
{
    return material != nullptr ? material->GetFloat(Id(propertyID)) : 0.0f;
}

bool MaterialScriptHasProperty(Vorna::Material* material, int propertyID)
{
    return material != nullptr && material->HasProperty(Id(propertyID));
}

std::string MaterialScriptGetTag(Vorna::Material* material, const std::string& tag, bool searchFallbacks,
                                 const std::string& defaultValue)
{
    if (material == nullptr)
        return defaultValue;
    return material->GetTag(tag, !searchFallbacks, defaultValue);
}
