// The splat material set: passes per group of four splats, their textures,
// queues and scales, the "SplatCount" stop, the template's shaders and
// dependencies, the missing-shader fallback, and the base-map material.
// The terrain shaders here have the built-in ones' names, tags, properties
// and dependencies over plain passes the Null device accepts (the built-in
// files' programs are checked by glslang).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/SplatMaterialSet.h"
#include "Runtime/Textures/NewTexture2D.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Tests/Runtime/Terrain/TerrainRenderTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Vorna::Material;

// This shader has no "SplatCount" tag and no dependencies. It serves both as the base-map shader
// and as the fallback when the terrain shaders are not listed.
const char* kDiffuse = R"(Shader "Diffuse" {
    Properties { _MainTex ("Base", 2D) = "white" {} _Color ("Color", Color) = (1, 1, 1, 1) }
    SubShader { Pass { } }
})";

/// A first pass of its own: two splat slots, a stop after one pass, no add
/// pass of its own.
const char* kCustomFirstPass = R"(Shader "Custom/Terrain" {
    Properties { _Control ("Control", 2D) = "red" {} _Splat0 ("0", 2D) = "white" {} _Tint ("Tint", Color) = (1, 0, 0, 1) }
    SubShader { Tags { "SplatCount" = "1" } Pass { } }
})";

// The first pass declares "_MainTex", which the add pass lacks, so the base map can be checked on
// pass 0 alone. The two dependencies name the shaders that the material set takes for its further
// passes and for the base map.
const char* kFirstPass = R"(Shader "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass" {
    Properties {
        _Control ("Control", 2D) = "red" {}
        _Splat3 ("3", 2D) = "white" {} _Splat2 ("2", 2D) = "white" {}
        _Splat1 ("1", 2D) = "white" {} _Splat0 ("0", 2D) = "white" {}
        _Normal0 ("n0", 2D) = "bump" {}
        _MainTex ("Base", 2D) = "white" {}
    }
    Dependency "AddPassShader" = "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"
    Dependency "BaseMapShader" = "Diffuse"
    SubShader { Tags { "SplatCount" = "4" "Queue" = "Geometry-100" } Pass { } }
})";

// "Blend One One" adds this pass onto what the earlier passes drew. Its queue comes one after that
// of the first pass.
const char* kAddPass = R"(Shader "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass" {
    Properties {
        _Control ("Control", 2D) = "black" {}
        _Splat3 ("3", 2D) = "white" {} _Splat2 ("2", 2D) = "white" {}
        _Splat1 ("1", 2D) = "white" {} _Splat0 ("0", 2D) = "white" {}
        _Normal0 ("n0", 2D) = "bump" {}
    }
    SubShader { Tags { "SplatCount" = "4" "Queue" = "Geometry-99" } Pass { Blend One One } }
})";

// Tests call InstallShaders before they ask a SplatMaterialSet for materials, since the set finds
// its built-in shaders by name through the script mapper installed there.
class SplatMaterialTest : public TerrainRenderTest
{
protected:
    // The shader is parsed but not listed with the script mapper, so a test that wants it found by
    // name has to add it, as InstallShaders does.
    Shader* NewShader(const std::string& text)
    {
        auto* shader = New<Shader>();
        shader->SetScript(text);
        return shader;
    }
    void InstallShaders(bool terrainShaders)
    {
        // Each shader is listed before the ones that name it are parsed.
        auto* mapper = New<ScriptMapper>();
        // The mapper takes its manager slot before any text is parsed, because the dependencies of
        // a shader are looked up through it.
        SetManagerByIndex(kScriptMapperSlot, mapper);
        std::vector<std::string> texts{kDiffuse};
        if (terrainShaders)
        {
            // The add pass goes in before the first pass, which names it as a dependency;
            // "Diffuse" already stands at the front of the list.
            texts.push_back(kAddPass);
            texts.push_back(kFirstPass);
        }
        for (const std::string& text : texts)
        {
            Shader* shader = NewShader(text);
            mapper->AddShader(shader, shader->GetShaderName());
        }
    }
    static Shader* Find(const char* name) { return GetScriptMapper()->FindShader(name); }

    TerrainData* MakeSplatData(int splatCount)
    {
        TerrainData* data = MakeData();  // 128 x 128 world units
        SplatDatabase& splats = data->GetSplatDatabase();
        for (int s = 0; s < splatCount; ++s)
        {
            SplatPrototype splat;
            splat.texture = PPtr<Texture2D>(SmallTexture());
            splat.normalMap = PPtr<Texture2D>(SmallTexture());
            // The width and the x offset change with the index, so a material that picked up the
            // tiling of another splat would show it: splat 0 is 4 wide at offset 0, splat 4 is 8
            // wide at offset 4.
            splat.tileSize = Vector2f(4.0f + float(s), 8.0f);
            splat.tileOffset = Vector2f(float(s), 2.0f);
            splats.m_Splats.push_back(splat);
        }
        // One control texture serves four splats, rounded up: 5 splats give (5 + 3) / 4 = 2
        // textures, 2 give 1 and 0 give none.
        for (int k = 0; k < (splatCount + 3) / 4; ++k)
            splats.m_AlphaTextures.push_back(PPtr<Texture2D>(SmallTexture()));
        return data;
    }
    // Each call makes a new texture, so comparing pointers tells which splat or control map
    // reached a material slot.
    static Texture2D* SmallTexture()
    {
        Texture2D* texture = NewTexture2D(kMemTexture);
        texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
        return texture;
    }
    // Converts to the base pointer type that Get returns, so that both sides of a comparison have
    // the same type.
    static ShaderTexture* Tex(Texture2D* texture) { return texture; }
    static ShaderTexture* Get(Material& material, const char* name)
    {
        return material.GetTexture(FastPropertyName(name));
    }
};

TEST_F(SplatMaterialTest, FiveSplatsGiveTwoPassesWithTheirTextures)
{
    InstallShaders(true);
    TerrainData* data = MakeSplatData(5);
    SplatDatabase& splats = data->GetSplatDatabase();
    // The base map is worked out before the set is made, because "_MainTex" of the first pass and
    // of the base-map material are compared with it below.
    splats.RecalculateBasemap(false);
    SplatMaterialSet set(data);
    int count = 0;
    // Five splats at four per pass give two: pass 0 takes splats 0 to 3 and pass 1 takes splat 4
    // alone.
    Material* const* passes = set.GetSplatMaterials(nullptr, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(set.GetFirstPassShader(), Find("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"));
    EXPECT_EQ(set.GetAddPassShader(), Find("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"));
    EXPECT_EQ(set.GetBasemapShader(), Find("Diffuse"));
    for (int p = 0; p < 2; ++p)
    {
        SCOPED_TRACE(p);
        Material& material = *passes[p];
        EXPECT_EQ(material.GetHideFlags(), 13);
        EXPECT_EQ(material.GetShader(), p == 0 ? set.GetFirstPassShader() : set.GetAddPassShader());
        // The pass index is added to the shader's own queue. Pass 0 stays at Geometry-100 and pass
        // 1 gets Geometry-99 + 1 = Geometry-98, so a third pass, which shares the add shader,
        // would still come after the second.
        EXPECT_EQ(material.GetCustomRenderQueue(), material.GetShader()->GetQueue() + p);
        EXPECT_EQ(Get(material, "_Control"), Tex(splats.GetAlphaTexture(p)));
        if (p == 0)
            EXPECT_EQ(Get(material, "_MainTex"), Tex(splats.GetBasemap())) << "only a pass with one";
        for (int c = 0; c < 4; ++c)
        {
            // The slot names start again at 0 in each pass: "_Splat0" of pass 1 is splat 4, and
            // its slots 1 to 3 would be splats 5 to 7, which do not exist and must stay empty.
            const int s = p * 4 + c;
            const std::string name = "_Splat" + std::to_string(c);
            if (s < 5)
            {
                const SplatPrototype& splat = splats.m_Splats[size_t(s)];
                EXPECT_EQ(Get(material, name.c_str()), Tex(splat.texture.Dereference())) << name;
                // The shaders declare "_Normal0" and no other normal map, so the check covers
                // splat 0 in pass 0 and splat 4 in pass 1.
                if (c == 0)
                    EXPECT_EQ(Get(material, "_Normal0"), Tex(splat.normalMap.Dereference()));
                const Material::SavedTexEnv& env = material.GetSavedTexEnvs().at(FastPropertyName(name.c_str()));
                // The scale is the number of tiles across the 128-unit terrain, and the offset is
                // also counted in tiles. Splat 1 is 5 by 8 units at offset (1, 2), which gives a
                // scale of (25.6, 16) and an offset of (0.2, 0.25).
                EXPECT_FLOAT_EQ(env.scale.x, 128.0f / splat.tileSize.x);
                EXPECT_FLOAT_EQ(env.scale.y, 128.0f / splat.tileSize.y);
                EXPECT_FLOAT_EQ(env.offset.x, splat.tileOffset.x / splat.tileSize.x);
                EXPECT_FLOAT_EQ(env.offset.y, splat.tileOffset.y / splat.tileSize.y);
            }
            else
                EXPECT_EQ(Get(material, name.c_str()), nullptr) << name;
        }
    }
    // Asking again reuses the materials.
    int again = 0;
    // Reuse matters beyond cost: the patch test at the end asks the set a second time and compares
    // the pointers with those the renderers already hold.
    EXPECT_EQ(set.GetSplatMaterials(nullptr, again)[1], passes[1]);
    EXPECT_EQ(again, 2);

    Material* basemap = set.GetBasemapMaterial(nullptr);
    ASSERT_NE(basemap, nullptr);
    EXPECT_EQ(basemap->GetShader(), Find("Diffuse"));
    EXPECT_EQ(basemap->GetHideFlags(), 13);
    EXPECT_EQ(Get(*basemap, "_MainTex"), Tex(splats.GetBasemap()));
}

TEST_F(SplatMaterialTest, NoSplatsStillMakeOnePass)
{
    InstallShaders(true);
    // No splats also means no control texture, so the count by fours would be 0; the set must
    // still give one pass with empty slots.
    TerrainData* data = MakeSplatData(0);
    SplatMaterialSet set(data);
    int count = 0;
    Material* const* passes = set.GetSplatMaterials(nullptr, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(Get(*passes[0], "_Control"), nullptr);
    for (const char* name : {"_Splat0", "_Splat1", "_Splat2", "_Splat3"})
        EXPECT_EQ(Get(*passes[0], name), nullptr) << name;
}

TEST_F(SplatMaterialTest, ATemplateBringsItsShaderAndItsStop)
{
    InstallShaders(true);
    TerrainData* data = MakeSplatData(5);
    // This shader is never listed with the mapper, so the set can reach it only through the
    // template material.
    Shader* custom = NewShader(kCustomFirstPass);
    Material* materialTemplate = Material::CreateMaterial(custom, 0);
    // The shader's default tint is red with green at 0, so a green of 1 in the pass proves that
    // the value came from the template.
    materialTemplate->SetColor(FastPropertyName("_Tint"), ColorRGBAf(0, 1, 0, 1));
    SplatMaterialSet set(data);
    int count = 0;
    Material* const* passes = set.GetSplatMaterials(materialTemplate, count);
    EXPECT_EQ(count, 1) << "a \"SplatCount\" other than 4 ends the passes";
    EXPECT_EQ(set.GetFirstPassShader(), custom);
    EXPECT_EQ(set.GetAddPassShader(), Find("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"))
        << "no \"AddPassShader\" dependency: the built-in add pass";
    EXPECT_EQ(set.GetBasemapShader(), Find("Diffuse"));
    EXPECT_EQ(passes[0]->GetShader(), custom);
    EXPECT_EQ(Get(*passes[0], "_Control"), nullptr) << "the stopping pass gets no splat textures";
    EXPECT_EQ(passes[0]->GetColor(FastPropertyName("_Tint")).g, 1.0f) << "the template's properties are copied";

    // Another template clears the set and loads again.
    SplatMaterialSet& same = set;
    // Going from the template to null counts as a change of template. The set is cleared, so the
    // array returned by the earlier call must not be read after this line.
    same.GetSplatMaterials(nullptr, count);
    EXPECT_EQ(set.GetFirstPassShader(), Find("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"));
    EXPECT_EQ(count, 2);
}

TEST_F(SplatMaterialTest, MissingTerrainShadersFallBackToDiffuse)
{
    InstallShaders(false);
    TerrainData* data = MakeSplatData(2);
    SplatMaterialSet set(data);
    // The capture has to start before the materials are asked for, since the shaders are looked
    // up, and the message logged, during that call.
    LogCapture log;
    int count = 0;
    set.GetSplatMaterials(nullptr, count);
    EXPECT_EQ(log.Count("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse "
                        "shader in Graphics settings."),
              1);
    EXPECT_EQ(set.GetFirstPassShader(), Find("Diffuse"));
    EXPECT_EQ(set.GetAddPassShader(), Find("Diffuse"));
    // "Diffuse" has no "SplatCount" tag: one pass.
    EXPECT_EQ(count, 1);
}
} // namespace

namespace
{
TEST_F(SplatMaterialTest, NearPatchesQueueOnePassEachFarOnesTheBaseMap)
{
    InstallShaders(true);
    TerrainData* data = MakeSplatData(5);
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0), 2);
    terrain.basemapDistance = 40;
    // Details are switched on as well because a terrain that draws its height field alone treats
    // every patch as near, which would leave no base-map patches to check.
    terrain.drawFlags = kTerrainDrawHeightmap | kTerrainDrawDetails;
    terrain.castShadows = false;
    m_Manager->AddTerrainInstance(&terrain);
    Camera* camera = MakeCamera(Vector3f(10, 5, 10));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    TerrainQuadTree& tree = *terrain.cameraSets[0].quadTree;
    int passCount = 0;
    // This asks the tree's own set after the pass, with the same null template, so it returns the
    // very materials that the queued renderers hold.
    Material* const* passes = tree.GetSplatMaterials().GetSplatMaterials(nullptr, passCount);
    ASSERT_EQ(passCount, 2);
    Material* basemap = tree.GetSplatMaterials().GetBasemapMaterial(nullptr);

    // The renderers of each drawn node follow each other in the list.
    const IntermediateRenderers& list = camera->GetIntermediateRenderers();
    // The vectors keep the order of the list, so the comparison below checks the order of the
    // passes as well as their number.
    std::map<const TerrainQuadTree::Node*, std::vector<Material*>> byNode;
    for (size_t i = 0; i < list.size(); ++i)
    {
        // The cast relies on this camera's list holding quad-tree renderers and nothing else,
        // which is so here because one terrain is all the scene draws.
        auto* renderer = static_cast<QuadTreeNodeRenderer*>(list.GetNodes()[i].renderer);
        EXPECT_EQ(renderer->GetLayer(), 2);
        EXPECT_FALSE(renderer->GetCastShadows());
        EXPECT_TRUE(renderer->GetReceiveShadows());
        byNode[renderer->GetNode()].push_back(renderer->GetMaterial(0).Dereference());
    }
    int near = 0, far = 0;
    for (const TerrainQuadTree::Node& node : tree.GetNodes())
    {
        if (node.mode != terrain::kModeDrawn)
        {
            // A lookup with count adds nothing to the map, whereas the index operator would create
            // an empty entry for the node.
            EXPECT_EQ(byNode.count(&node), 0u);
            continue;
        }
        // Squares are compared, which saves the root. The test is strict: a box whose nearest
        // point is 24 and 32 units away on two axes gives 576 + 1024 = 1600, exactly 40 squared,
        // and counts as far.
        const bool isNear = SqrDistancePointAABB(Vector3f(10, 5, 10), node.worldBounds) < 40.0f * 40.0f;
        EXPECT_EQ((node.flags & terrain::kNodeNear) != 0, isNear);
        if (isNear)
        {
            ++near;
            EXPECT_EQ(byNode[&node], (std::vector<Material*>{passes[0], passes[1]}));
        }
        else
        {
            ++far;
            EXPECT_EQ(byNode[&node], (std::vector<Material*>{basemap}));
        }
    }
    // Both kinds must occur, or one branch of the loop would have been passed without a check.
    EXPECT_GT(near, 0);
    EXPECT_GT(far, 0);
    ClearCameraIntermediateRenderers(*camera);
}
} // namespace
