#pragma once
// What the fixed-function generator's tests share: combiner words read from
// shader text by the shader parser, a sweep of keys over every feature the
// generator knows, and glslangValidator over a batch of texts.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GLES/FixedFunctionProgramGLES20.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace FixedFunctionTest
{
struct Words
{
    int32_t color;
    int32_t alpha;
};

/// The two words the parser packs for one stage body ("combine ...").
inline Words ParseStageWords(const std::string& stageBody)
{
    const std::string text = "Shader \"t\" { SubShader { Pass { SetTexture [_T] { " + stageBody + " } } } }";
    ShaderErrorList errors;
    const auto node = ParseShaderText(text.c_str(), text.size(), 8, errors);
    EXPECT_NE(node, nullptr) << stageBody;
    if (node == nullptr)
        return {-1, -1};
    const auto* pass = static_cast<const Pennaform::ParserPass*>(node->subShaders.at(0)->passes.at(0).get());
    const Pennaform::ParserTextureStage& stage = pass->stages.at(0);
    return {int32_t(stage.colorCombiner), int32_t(stage.alphaCombiner)};
}

/// Every combiner the language can say: each operation and source, the
/// one-minus and alpha forms, the scales, and separate alpha words.
inline std::vector<std::string> CombinerSweep()
{
    return {
        "combine texture",
        "combine previous",
        "combine primary",
        "combine constant",
        "combine one - texture",
        "combine texture alpha",
        "combine one - constant alpha",
        "combine texture * primary",
        "combine texture * primary Double",
        "combine texture * previous Quad",
        "combine previous + texture",
        "combine previous +- texture",
        "combine previous - texture alpha",
        "combine one - previous - texture",
        "combine texture dot3 primary",
        "combine texture dot3rgba primary",
        "combine texture lerp (texture) previous",
        "combine constant lerp (previous alpha) primary",
        "combine texture lerp (constant) primary",
        "combine texture * primary + previous",
        "combine texture * primary +- constant",
        "combine texture * one - primary - previous Double",
        "combine texture * primary, texture + primary",
        "combine texture dot3 primary, texture * constant",
        "combine previous, texture dot3rgba primary",
        "combine texture * previous, one - texture alpha",
    };
}

/// A key of n units with the given per-unit settings.
inline FixedFunctionStateGLES UnitsKey(int count, int cubeMask, int texGen, uint32_t matrixBits, Words words)
{
    FixedFunctionStateGLES key;
    key.texUnitCount = count;
    for (int unit = 0; unit < count; ++unit)
    {
        key.texUnitCube[unit] = (cubeMask >> unit) & 1;
        key.texUnitTexGen[unit] = texGen;
        key.texUnitColorCombiner[unit] = words.color;
        key.texUnitAlphaCombiner[unit] = words.alpha;
    }
    // As the device keys them: a unit with texgen always has a matrix.
    for (int unit = 0; unit < count; ++unit)
        key.texUnitMatrix |= (((matrixBits >> (2 * unit)) & 3u) | (texGen > 0 ? 1u : 0u)) << (2 * unit);
    return key;
}

/// Keys over lighting (0 to 4 lights of each type, separate specular, both
/// colour-material modes), vertex colour and points; 0 to 8 units with cube
/// stages, texgen 0, 2 and 4 and the matrix and projective bits; every
/// combiner; fog 0 to 3; alpha tests 0 to 8.
inline std::vector<FixedFunctionStateGLES> KeySweep()
{
    std::vector<FixedFunctionStateGLES> keys;
    const Words textureAlone = ParseStageWords("combine texture");

    for (int type : {0, 1, 2})
        for (int lights = 0; lights <= 4; ++lights)
            for (int specular = 0; specular <= 1; ++specular)
                for (int material = 0; material <= 2; ++material)
                {
                    FixedFunctionStateGLES key;
                    key.lightingEnabled = 1;
                    key.lightCount = uint8_t(lights);
                    for (int i = 0; i < lights; ++i)
                        key.lightTypes |= uint32_t(type) << (4 * i);
                    key.onlyDirectionalLights = type == 1 ? 1 : 0;
                    key.separateSpecular = uint8_t(specular);
                    key.colorMaterialEmission = material == 1;
                    key.colorMaterialAmbientDiffuse = material == 2;
                    key.noVertexColor = uint8_t((lights + material) & 1);
                    keys.push_back(key);
                }
    {
        // Mixed light types, with and without vertex colour, drawing points.
        FixedFunctionStateGLES key;
        key.lightingEnabled = 1;
        key.lightCount = 4;
        key.lightTypes = 0x2010;  // spot, directional, point, spot
        for (int points = 0; points <= 1; ++points)
            for (int noColor = 0; noColor <= 1; ++noColor)
            {
                key.drawingPoints = uint8_t(points);
                key.noVertexColor = uint8_t(noColor);
                keys.push_back(key);
            }
        FixedFunctionStateGLES unlit;
        unlit.drawingPoints = 1;
        unlit.noVertexColor = 1;
        keys.push_back(unlit);
    }

    for (int count = 0; count <= kFixedFunctionMaxUnits; ++count)
        for (int texGen : {0, 2, 4})
            for (uint32_t bits : {0x0000u, 0x5555u, 0xFFFFu})
            {
                keys.push_back(UnitsKey(count, 0, texGen, bits, textureAlone));
                keys.push_back(UnitsKey(count, 0x5A, texGen, bits, textureAlone));
            }
    {
        // Cube reflection with lights that need no eye position.
        FixedFunctionStateGLES key = UnitsKey(2, 0x3, 4, 0x5, textureAlone);
        key.lightingEnabled = 1;
        key.lightCount = 1;
        key.lightTypes = 1;
        key.onlyDirectionalLights = 1;
        keys.push_back(key);
    }

    for (const std::string& combiner : CombinerSweep())
    {
        const Words words = ParseStageWords(combiner);
        keys.push_back(UnitsKey(1, 0, 0, 0, words));
        keys.push_back(UnitsKey(3, 0x2, 2, 0x30, words));
    }

    for (int fog = 0; fog <= 3; ++fog)
        for (int alpha = 0; alpha <= 8; ++alpha)
        {
            FixedFunctionStateGLES key = UnitsKey(1, 0, 0, 0, textureAlone);
            key.fogMode = uint8_t(fog);
            key.alphaTest = uint8_t(alpha);
            key.lightingEnabled = uint8_t(fog & 1);
            key.lightCount = uint8_t(fog & 1);
            key.lightTypes = 2;
            keys.push_back(key);
        }
    return keys;
}

/// Vertex and fragment texts of the keys, each distinct text once.
struct DistinctTexts
{
    std::set<std::string> vertex;
    std::set<std::string> fragment;
    std::set<std::pair<std::string, std::string>> pairs;
};

inline DistinctTexts GenerateDistinct(const std::vector<FixedFunctionStateGLES>& keys)
{
    DistinctTexts texts;
    for (const FixedFunctionStateGLES& key : keys)
    {
        std::string vertex = GenerateFixedFunctionVertexText(key);
        std::string fragment = GenerateFixedFunctionFragmentText(key);
        texts.vertex.insert(vertex);
        texts.fragment.insert(fragment);
        texts.pairs.emplace(std::move(vertex), std::move(fragment));
    }
    return texts;
}

inline std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(VORNA_FIXED_FUNCTION_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace FixedFunctionTest
