#pragma once
// Packing a list of 2D textures into one atlas texture: a power-of-two size
// from the total area, largest first into a binary tree of rectangles,
// growing the atlas (or, at the largest size, shrinking the inputs) until
// everything fits. When every input is DXT1 or DXT5 the compressed blocks
// are copied as they are; otherwise the atlas holds ARGB32 pixels. Main
// thread: the atlas is re-initialized and may be uploaded.
#include <cstdint>
#include <memory>

#include "Runtime/Math/Rect.h"

class Texture2D;

/// One node of the placement tree: an inner node has both children, a leaf
/// none. A leaf is empty or holds exactly one texture. Rectangles are in
/// atlas pixels.
class AtlasNode
{
public:
    AtlasNode() = default;
    AtlasNode(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

    /// Places a width x height rectangle with padding to its right and above
    /// it; with align every leaf starts on a multiple of 4 pixels. The leaf
    /// that now holds it, or null when it does not fit.
    AtlasNode* Insert(float width, float height, float padding, bool align);
    /// Makes the node an empty leaf over the given rectangle.
    void Reset(float x, float y, float width, float height);
    void DeleteChildren();

    std::unique_ptr<AtlasNode> left;
    std::unique_ptr<AtlasNode> right;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool occupied = false;
};

/// The bytes the atlas texture is filled with are all zero before the inputs
/// are copied in. Places count textures (entries may be null or repeated)
/// into atlas, no side above maximumSide (and the device's largest), writes
/// each input's rectangle in normalized atlas units to outRects ((0, 0, 0, 0)
/// for a null), and with upload rebuilds the atlas's mip maps (unless it is
/// compressed) and uploads it. False, leaving the atlas and the rectangles
/// untouched, when the inputs cannot be placed.
bool BuildTextureAtlas(Texture2D& atlas, int maximumSide, int count, Texture2D* const* textures, Rectf* outRects,
                       int padding, bool upload, bool makeNoLongerReadable);
/// The packing step of BuildTextureAtlas over distinct, non-null textures;
/// extraCreationFlags go to the atlas's InitTexture.
bool PackAtlas(Texture2D& atlas, int maximumSide, int count, Texture2D* const* textures, Rectf* outRects,
               int padding, uint32_t extraCreationFlags);
