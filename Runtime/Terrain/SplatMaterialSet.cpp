/*
 * Picks the shaders for a terrain and keeps the materials made from them, refilling textures,
 * tiling and offsets from the terrain data when materials are asked for. Both getters first go
 * through LoadShaders, which throws away the materials when the template differs from that of the
 * previous call, so pointers handed out earlier last no longer than that. Between such changes
 * materials are normally reused. Missing shaders are replaced one by one, first by the built-in
 * names and, for the two splat passes, then by the diffuse shader.
 */
#include "Runtime/Terrain/SplatMaterialSet.h"

#include <string>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
constexpr const char* kBasemapShaderName = "Diffuse";
constexpr const char* kFirstPassShaderName = "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass";
constexpr const char* kAddPassShaderName = "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass";
constexpr const char* kShadersMissing =
    "Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics "
    "settings.";

Shader* FindShaderNamed(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper ? mapper->FindShader(name) : nullptr;
}

// channel must be 0..3, as it is not checked here; GetSplatMaterials derives it from the splat's
// place within its pass.
FastPropertyName SplatProperty(int channel)
{
    static const FastPropertyName names[4] = {FastPropertyName("_Splat0"), FastPropertyName("_Splat1"),
                                              FastPropertyName("_Splat2"), FastPropertyName("_Splat3")};
    return names[channel];
}

FastPropertyName NormalProperty(int channel)
{
    static const FastPropertyName names[4] = {FastPropertyName("_Normal0"), FastPropertyName("_Normal1"),
                                              FastPropertyName("_Normal2"), FastPropertyName("_Normal3")};
    return names[channel];
}

const FastPropertyName& MainTexProperty()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

const FastPropertyName& ControlProperty()
{
    static const FastPropertyName name("_Control");
    return name;
}

// Takes the pointer by reference so that the member is nulled together with the object, which lets
// Clear run twice without harm.
void DestroyMaterial(Vorna::Material*& material)
{
    if (material != nullptr)
        DestroySingleObject(material);
    material = nullptr;
}
} // namespace

SplatMaterialSet::SplatMaterialSet(TerrainData* data) : m_TerrainData(data) {}

void SplatMaterialSet::Clear()
{
    for (Vorna::Material*& material : m_PassMaterials)
        DestroyMaterial(material);
    DestroyMaterial(m_BasemapMaterial);
    m_BasemapShader = m_FirstPassShader = m_AddPassShader = nullptr;
}

void SplatMaterialSet::LoadShaders(Vorna::Material* materialTemplate)
{
    // m_TemplateKnown tells a null template that was already loaded from a set that never loaded.
    // The key is the template, not its shader: after a shader swap on the same template, Clear has
    // to be called for the new one to be used.
    if (m_TemplateKnown && m_Template == PPtr<Vorna::Material>(materialTemplate) && m_BasemapShader != nullptr)
        return;
    // Has to come before the lookups: it destroys the materials of the old shaders and nulls the
    // shader fields, which the fallbacks below test.
    Clear();
    m_Template = PPtr<Vorna::Material>(materialTemplate);
    m_TemplateKnown = true;
    if (materialTemplate != nullptr)
        if (Shader* shader = materialTemplate->GetShader())
        {
            m_FirstPassShader = shader;
            m_AddPassShader = shader->GetDependency("AddPassShader");
            m_BasemapShader = shader->GetDependency("BaseMapShader");
        }
    if (m_BasemapShader == nullptr)
        m_BasemapShader = FindShaderNamed(kBasemapShaderName);
    if (m_FirstPassShader == nullptr)
        m_FirstPassShader = FindShaderNamed(kFirstPassShaderName);
    if (m_AddPassShader == nullptr)
        m_AddPassShader = FindShaderNamed(kAddPassShaderName);
    if (m_FirstPassShader == nullptr || m_AddPassShader == nullptr)
    {
        Shader* diffuse = FindShaderNamed(kBasemapShaderName);
        if (m_FirstPassShader == nullptr)
            m_FirstPassShader = diffuse;
        if (m_AddPassShader == nullptr)
            m_AddPassShader = diffuse;
        TerrainData* data = m_TerrainData.Dereference();
        LogError(kShadersMissing, data ? data->GetInstanceId() : 0);
    }
}

Vorna::Material* const* SplatMaterialSet::GetSplatMaterials(Vorna::Material* materialTemplate, int& outCount)
{
    LoadShaders(materialTemplate);
    outCount = 0;
    TerrainData* data = m_TerrainData.Dereference();
    if (data == nullptr)
        return m_PassMaterials;
    SplatDatabase& splats = data->GetSplatDatabase();
    const Vector3f size = data->GetHeightmap().GetSize();
    const int splatCount = int(splats.m_Splats.size());
    // At least 1, so that a terrain without splats still gets its first pass, and at most 32 * 4 =
    // 128 splats. Six splats give passes 0 and 1, so outCount ends at 2.
    const int count = std::min(std::max(splatCount, 1), kMaxPasses * kSplatsPerPass);
    bool stopped = false;
    for (int i = 0; i < count && !stopped; ++i)
    {
        const int pass = i / kSplatsPerPass;
        Vorna::Material*& material = m_PassMaterials[pass];
        if (i % kSplatsPerPass == 0)
        {
            // Counted before the material exists, so if creation fails the last counted slot is
            // null.
            outCount = pass + 1;
            if (material == nullptr)
            {
                material = Vorna::Material::CreateMaterial(pass == 0 ? m_FirstPassShader : m_AddPassShader, kHideFlags);
                if (material == nullptr)
                    break;
                // Later passes draw after earlier ones. This is done once at creation, since
                // adding to the actual queue on each call would push it ever higher.
                material->SetCustomRenderQueue(material->GetActualRenderQueue() + pass);
            }
            if (materialTemplate != nullptr)
                material->CopyPropertiesFromMaterial(*materialTemplate);
            if (material->HasProperty(MainTexProperty()))
                material->SetTexture(MainTexProperty(), splats.GetBasemap());
            // A shader without the tag value 4 gets no splat textures from here; its pass stays
            // counted and no further pass is set up.
            if (material->GetTag("SplatCount", false, "") != "4")
            {
                stopped = true;
                break;
            }
        }
        material->SetTexture(ControlProperty(), splatCount > 0 ? splats.GetAlphaTexture(pass) : nullptr);
        const int channel = i - pass * kSplatsPerPass;
        const bool hasSplat = i < splatCount;
        // A pass's channels past the last splat are cleared, so that an
        // add pass never blends a texture of an earlier pass.
        const int lastChannel = (i == count - 1) ? kSplatsPerPass - 1 : channel;
        // With 6 splats, i = 5 is channel 1 of pass 1: it is filled, and channels 2 and 3 are
        // cleared in the same run.
        for (int c = channel; c <= lastChannel; ++c)
        {
            const bool filled = hasSplat && c == channel;
            if (material->HasProperty(SplatProperty(c)))
            {
                if (filled)
                {
                    const SplatPrototype& splat = splats.m_Splats[size_t(i)];
                    material->SetTexture(SplatProperty(c), splat.texture.Dereference());
                    // Scale is repeats over the terrain, offset a fraction of a tile: size 1000,
                    // tile 10 and offset 5 give 100 and 0.5. The y of the tile goes with world z.
                    material->SetTextureScale(SplatProperty(c), size.x / splat.tileSize.x, size.z / splat.tileSize.y);
                    material->SetTextureOffset(SplatProperty(c), splat.tileOffset.x / splat.tileSize.x,
                                               splat.tileOffset.y / splat.tileSize.y);
                }
                else
                    material->SetTexture(SplatProperty(c), nullptr);
            }
            if (material->HasProperty(NormalProperty(c)))
                material->SetTexture(NormalProperty(c),
                                     filled ? splats.m_Splats[size_t(i)].normalMap.Dereference() : nullptr);
        }
    }
    return m_PassMaterials;
}

Vorna::Material* SplatMaterialSet::GetBasemapMaterial(Vorna::Material* materialTemplate)
{
    LoadShaders(materialTemplate);
    TerrainData* data = m_TerrainData.Dereference();
    Texture2D* basemap = data ? data->GetSplatDatabase().GetBasemap() : nullptr;
    if (m_BasemapMaterial != nullptr)
    {
        if (m_BasemapMaterial->HasProperty(MainTexProperty()))
        {
            if (materialTemplate != nullptr)
                m_BasemapMaterial->CopyPropertiesFromMaterial(*materialTemplate);
            // Comes after the copy, which may bring the template's own main texture.
            m_BasemapMaterial->SetTexture(MainTexProperty(), basemap);
            return m_BasemapMaterial;
        }
        // A material without _MainTex has nowhere to put the base map, so it is not reused.
        DestroyMaterial(m_BasemapMaterial);
    }
    m_BasemapMaterial = Vorna::Material::CreateMaterial(m_BasemapShader, kHideFlags);
    if (m_BasemapMaterial == nullptr)
        return nullptr;
    m_BasemapMaterial->SetTexture(MainTexProperty(), basemap);
    if (materialTemplate != nullptr)
    {
        m_BasemapMaterial->CopyPropertiesFromMaterial(*materialTemplate);
        m_BasemapMaterial->SetTexture(MainTexProperty(), basemap);
    }
    return m_BasemapMaterial;
}

