#pragma once
// SplatMaterialSet: the materials one quad tree draws a terrain with. The
// first pass blends splats 0..3 through the alpha texture 0, each further
// add pass blends the next four through the next alpha texture, and the
// base-map material draws the pre-blended base map for distant patches.
// The shaders come from the material template when the terrain has one
// (its shader and its "AddPassShader" and "BaseMapShader" dependencies),
// else from the built-in terrain shaders. Every material made here is
// hidden (hide flags 13) and dies with the set or when the template
// changes.
//
// Main thread only.
#include "Runtime/Core/Object/PPtr.h"

namespace Vorna
{
class Material;
}
class Shader;
class TerrainData;

class SplatMaterialSet
{
public:
    static constexpr int kMaxPasses = 32;
    static constexpr int kSplatsPerPass = 4;
    static constexpr int kHideFlags = 13;

    explicit SplatMaterialSet(TerrainData* data);
    ~SplatMaterialSet() { Clear(); }
    SplatMaterialSet(const SplatMaterialSet&) = delete;
    SplatMaterialSet& operator=(const SplatMaterialSet&) = delete;

    /// The pass materials for the template (may be null); outCount receives
    /// the number of passes.
    Vorna::Material* const* GetSplatMaterials(Vorna::Material* materialTemplate, int& outCount);
    Vorna::Material* GetBasemapMaterial(Vorna::Material* materialTemplate);
    /// Destroys every material and forgets the shaders.
    void Clear();

    Shader* GetFirstPassShader() const { return m_FirstPassShader; }
    Shader* GetAddPassShader() const { return m_AddPassShader; }
    Shader* GetBasemapShader() const { return m_BasemapShader; }

private:
    void LoadShaders(Vorna::Material* materialTemplate);

    PPtr<TerrainData> m_TerrainData;
    Shader* m_BasemapShader = nullptr;
    Shader* m_FirstPassShader = nullptr;
    Shader* m_AddPassShader = nullptr;
    Vorna::Material* m_PassMaterials[kMaxPasses] = {};
    Vorna::Material* m_BasemapMaterial = nullptr;
    PPtr<Vorna::Material> m_Template;
    bool m_TemplateKnown = false;
};
