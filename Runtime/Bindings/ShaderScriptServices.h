#pragma once
// What the shader and material bindings need of the shader runtime, which
// sits above the bindings: it installs an implementation at start-up. The
// handlers resolve the wrappers to engine objects (a shader, class 48; a
// material, class 21; a texture, class 27) and hand them over as Object.
// Until an implementation is installed the calls do nothing and answer the
// empty value.
#include <string>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class Object;

class ShaderScriptServices
{
public:
    virtual ~ShaderScriptServices() = default;

    // --- Shaders ---
    virtual void EnableKeyword(const std::string& keyword) = 0;
    virtual void DisableKeyword(const std::string& keyword) = 0;
    virtual void SetMaximumLOD(Object& shader, int lod) = 0;

    // --- Materials (property ids as PropertyToID gives them) ---
    /// The material's shader, or the default shader.
    virtual Object* GetShader(Object& material) = 0;
    virtual void SetColor(Object& material, int propertyID, const ColorRGBAf& color) = 0;
    virtual ColorRGBAf GetColor(Object& material, int propertyID) = 0;
    /// A null texture clears the property.
    virtual void SetTexture(Object& material, int propertyID, Object* texture) = 0;
    virtual Object* GetTexture(Object& material, int propertyID) = 0;
    virtual Vector2f GetTextureScale(Object& material, int propertyID) = 0;
    virtual void SetTextureOffset(Object& material, int propertyID, const Vector2f& offset) = 0;
    virtual void SetTextureScale(Object& material, int propertyID, const Vector2f& scale) = 0;
    virtual void SetMatrix(Object& material, int propertyID, const float values[16]) = 0;
    virtual void SetFloat(Object& material, int propertyID, float value) = 0;
    virtual float GetFloat(Object& material, int propertyID) = 0;
    virtual bool HasProperty(Object& material, int propertyID) = 0;
    virtual std::string GetTag(Object& material, const std::string& tag, bool searchFallbacks,
                               const std::string& defaultValue) = 0;
};

/// Not owned; null removes it. Main thread, at start-up and shutdown.
void InstallShaderScriptServices(ShaderScriptServices* services);
ShaderScriptServices* GetShaderScriptServices();
