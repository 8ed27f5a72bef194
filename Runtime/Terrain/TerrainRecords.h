#pragma once
// The plain records of the terrain asset's sub-databases, with their stored
// forms and the sizes each takes in a resource image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Textures/Texture2D.h"

struct SplatPrototype
{
    static const char* GetTypeString() { return "SplatPrototype"; }
    static constexpr size_t kResourceImageBytes = 24;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<Texture2D> texture;    // "texture"
    PPtr<Texture2D> normalMap;  // "normalMap"
    Vector2f tileSize{15, 15};  // "tileSize"
    Vector2f tileOffset{0, 0};  // "tileOffset"
};

struct DetailPatch
{
    static const char* GetTypeString() { return "DetailPatch"; }
    static constexpr size_t kResourceImageBytes = 52;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    AABB bounds;                           // "bounds"
    std::vector<uint8_t> layerIndices;     // "layerIndices"
    std::vector<uint8_t> numberOfObjects;  // "numberOfObjects"
};

struct DetailPrototype
{
    static const char* GetTypeString() { return "DetailPrototype"; }
    static constexpr int kVersion = 2;
    static constexpr size_t kResourceImageBytes = 136;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<Vorna::GameObject> prototype;                                   // "prototype"
    PPtr<Texture2D> prototypeTexture;                                    // "prototypeTexture"
    float minWidth = 1;                                                  // "minWidth"
    float maxWidth = 2;                                                  // "maxWidth"
    float minHeight = 1;                                                 // "minHeight"
    float maxHeight = 2;                                                 // "maxHeight"
    float noiseSpread = 10;                                              // "noiseSpread"
    float bendFactor = 1;                                                // "bendFactor"
    ColorRGBAf healthyColor{67 / 255.0f, 249 / 255.0f, 42 / 255.0f, 1};  // "healthyColor"
    ColorRGBAf dryColor{205 / 255.0f, 188 / 255.0f, 26 / 255.0f, 1};     // "dryColor"
    float lightmapFactor = 1;                                            // "lightmapFactor"
    int32_t renderMode = 2;                                              // "renderMode"
    int32_t usePrototypeMesh = 0;                                        // "usePrototypeMesh"
};

struct TreeInstance
{
    static const char* GetTypeString() { return "TreeInstance"; }
    static constexpr size_t kResourceImageBytes = 36;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector3f position{0, 0, 0};  // "position", 0..1 across the terrain
    float widthScale = 1;        // "widthScale"
    float heightScale = 1;       // "heightScale"
    ColorRGBA32 color;           // "color"
    ColorRGBA32 lightmapColor;   // "lightmapColor"
    int32_t index = 0;           // "index": the tree prototype
    /// Never stored: the squared horizontal distance to the current camera.
    float temporaryDistance = 0;
};

struct TreePrototype
{
    static const char* GetTypeString() { return "TreePrototype"; }
    static constexpr size_t kResourceImageBytes = 8;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<Vorna::GameObject> prefab;  // "prefab"
    float bendFactor = 1;            // "bendFactor"
};

/// Resource-image element sizes of the plain value arrays.
inline constexpr size_t kHeightResourceImageBytes = 2;
inline constexpr size_t kFloatResourceImageBytes = 4;
inline constexpr size_t kRandomRotationResourceImageBytes = 12;
inline constexpr size_t kTextureReferenceResourceImageBytes = 4;
