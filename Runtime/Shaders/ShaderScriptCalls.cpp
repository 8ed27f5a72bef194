/*
 * Carries script calls on shaders, materials and global keywords over to the shader runtime. Calls
 * arrive at the ScriptCalls object with plain Object references, are narrowed to the concrete
 * class, and continue through the free functions above it. Those functions accept null: setters
 * then do nothing and getters return a neutral value. An object of the wrong class is narrowed to
 * null and so ends the same way. Properties travel as integer ids that PropertyToID hands out.
 */
#include "Runtime/Shaders/ShaderScriptCalls.h"

#include "Runtime/Bindings/ShaderScriptServices.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderTexture.h"

namespace
{
// Wraps an id that already exists; no name is looked up or checked, so the number must come from
// PropertyToID.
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

// Changes process-wide state rather than one material. Programs matching against the global
// keywords compare the whole set with their cached one, so a change leads to a new choice of
// variant.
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
    // Transparent black stands for the missing material.
    return material != nullptr ? material->GetColor(Id(propertyID)) : ColorRGBAf(0, 0, 0, 0);
}

void MaterialScriptSetTexture(Vorna::Material* material, int propertyID, ShaderTexture* texture)
{
    // A null texture is passed on to the material; only a null material stops the call.
    if (material != nullptr)
        material->SetTexture(Id(propertyID), texture);
}

ShaderTexture* MaterialScriptGetTexture(Vorna::Material* material, int propertyID)
{
    return material != nullptr ? material->GetTexture(Id(propertyID)) : nullptr;
}

Vector2f MaterialScriptGetTextureScale(Vorna::Material* material, int propertyID)
{
    // A scale of one leaves texture coordinates unchanged, which makes it the neutral answer here,
    // where zero would collapse them.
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

// The array parameter is really a pointer, so the compiler does not check its length; the caller
// must supply sixteen floats.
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
    // Zero is also a legitimate value, so a caller that must tell the cases apart should ask
    // MaterialScriptHasProperty.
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
    // The flag is inverted on the way: searchFallbacks = true reaches the material as false, and
    // false as true. Passing it straight through would swap the two kinds of search.
    return material->GetTag(tag, !searchFallbacks, defaultValue);
}

namespace
{
// The class id is tested before the static_cast, which checks nothing itself. For any other class
// the null result leads the MaterialScript functions into their no-material branch.
Vorna::Material* AsMaterial(Object& object)
{
    return IsDerivedFrom(object.GetClassId(), Vorna::Material::kClassId) ? static_cast<Vorna::Material*>(&object)
                                                                        : nullptr;
}

// Implements both script-facing interfaces, so one object can serve the calls and turn the
// property names into the ids those calls use.
class ScriptCalls final : public ShaderScriptServices, public IScriptingPropertyNames
{
public:
    int InternPropertyName(const char* name) override { return PropertyToID(name); }

    void EnableKeyword(const std::string& keyword) override { ShaderScriptEnableKeyword(keyword); }
    void DisableKeyword(const std::string& keyword) override { ShaderScriptDisableKeyword(keyword); }
    void SetMaximumLOD(Object& shader, int lod) override
    {
        // The reference may be to any Object, so the class is tested before the cast; a non-shader
        // is ignored silently.
        if (IsDerivedFrom(shader.GetClassId(), Shader::kClassId))
            ShaderScriptSetMaximumLOD(static_cast<Shader*>(&shader), lod);
    }

    Object* GetShader(Object& material) override { return MaterialScriptGetShader(AsMaterial(material)); }
    void SetColor(Object& material, int id, const ColorRGBAf& color) override
    {
        MaterialScriptSetColor(AsMaterial(material), id, color);
    }
    ColorRGBAf GetColor(Object& material, int id) override { return MaterialScriptGetColor(AsMaterial(material), id); }
    void SetTexture(Object& material, int id, Object* texture) override
    {
        // An object that is not a ShaderTexture becomes null here and is then set exactly as a
        // null texture would be.
        MaterialScriptSetTexture(AsMaterial(material), id, dynamic_cast<ShaderTexture*>(texture));
    }
    Object* GetTexture(Object& material, int id) override
    {
        // Goes from the texture interface back to the scripts' Object type at run time; the result
        // is null if there is no texture or it is not an Object.
        return dynamic_cast<Object*>(MaterialScriptGetTexture(AsMaterial(material), id));
    }
    Vector2f GetTextureScale(Object& material, int id) override
    {
        return MaterialScriptGetTextureScale(AsMaterial(material), id);
    }
    void SetTextureOffset(Object& material, int id, const Vector2f& offset) override
    {
        MaterialScriptSetTextureOffset(AsMaterial(material), id, offset);
    }
    void SetTextureScale(Object& material, int id, const Vector2f& scale) override
    {
        MaterialScriptSetTextureScale(AsMaterial(material), id, scale);
    }
    void SetMatrix(Object& material, int id, const float values[16]) override
    {
        MaterialScriptSetMatrix(AsMaterial(material), id, values);
    }
    void SetFloat(Object& material, int id, float value) override
    {
        MaterialScriptSetFloat(AsMaterial(material), id, value);
    }
    float GetFloat(Object& material, int id) override { return MaterialScriptGetFloat(AsMaterial(material), id); }
    bool HasProperty(Object& material, int id) override { return MaterialScriptHasProperty(AsMaterial(material), id); }
    std::string GetTag(Object& material, const std::string& tag, bool searchFallbacks,
                       const std::string& defaultValue) override
    {
        return MaterialScriptGetTag(AsMaterial(material), tag, searchFallbacks, defaultValue);
    }
};
}  // namespace

void InstallShaderScriptCalls(bool install)
{
    // Static, because the installed pointers must stay valid after this function returns. It is
    // constructed on the first call, even if that call removes the services.
    static ScriptCalls s_Calls;
    InstallShaderScriptServices(install ? &s_Calls : nullptr);
    // This is the same slot InitializeShaderRuntime fills. Both objects answer through
    // PropertyToID, so ids obtained through either one agree. Passing false clears the slot,
    // whichever of the two was installed.
    SetScriptingPropertyNames(install ? &s_Calls : nullptr);
}
