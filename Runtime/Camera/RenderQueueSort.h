#pragma once
// The orders in which the render loops draw (forward and vertex-lit pass
// lists, opaque and transparent; the light pre-pass entries; replacement
// lists) and replacement drawing: a set of objects drawn with one shader
// whose sub-shader is chosen per material by a tag. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Camera/RenderLoop.h"

/// One pass of one queue entry: the entry's position in its queue and the
/// loop's flag word (forward: bits 0-7 pass, 8-15 light mode, bit 24 first
/// usable pass, bit 25 more than one; vertex-lit: bits 0-7 pass, bit 16
/// first, bit 17 more than one).
struct RenderPassItem
{
    int32_t objectIndex = 0;
    uint32_t flags = 0;
};

inline constexpr uint32_t kForwardFirstPassBit = 1u << 24;
inline constexpr uint32_t kForwardMultiPassBit = 1u << 25;
inline constexpr uint32_t kVertexLitFirstPassBit = 1u << 16;
inline constexpr uint32_t kVertexLitMultiPassBit = 1u << 17;

/// Sorts by keys packed from the entries; items equal on every key keep
/// their relative order.
void SortForwardPassItems(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue, bool opaque);
/// The same order by comparing the entries' fields one by one, the form the
/// keyed sort must agree with (items equal on every key in no given order).
void SortForwardPassItemsByComparison(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                                      bool opaque);
void SortVertexLitPassItems(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                            bool opaque);
void SortPrePassEntries(std::vector<RenderQueueEntry>& entries);

/// One material of one object drawn with the replacement shader.
struct ReplacementItem
{
    float distance = 0.0f;
    int32_t subShaderIndex = 0;
    Vorna::Material* material = nullptr;
    VisibleNode* node = nullptr;
    Shader* shader = nullptr;
    int32_t materialIndex = 0;
    int16_t sortingLayer = 0;
    int16_t sortingOrder = 0;
};

/// True when a sorts before b in the replacement order.
bool ReplacementItemLess(const ReplacementItem& a, const ReplacementItem& b);

/// Appends the item for one material unless the tag rules it out: with a
/// tag, the material's shader must carry it and the replacement shader must
/// have a sub-shader of that value. A null material is the default one.
void AddReplacementItem(std::vector<ReplacementItem>& list, Vorna::Material* material, Shader& replacement,
                        bool noTag, int tagID, VisibleNode& node, int materialIndex, uint32_t layeringWord,
                        float distance);
/// Sorts the list and draws it under the view matrix, unbatched, without
/// lightmaps or lights.
void DrawReplacementItems(const Matrix4x4f& worldToCamera, std::vector<ReplacementItem>& list);
/// Every visible node, under the current camera's view.
void RenderSceneWithReplacement(VisibleNode* nodes, size_t count, Shader& replacement, const std::string& tag);
/// The entries of a queue, their materials resolved again from the renderers.
void RenderQueueWithReplacement(const std::vector<RenderQueueEntry>& queue, Shader& replacement,
                                const std::string& tag);
