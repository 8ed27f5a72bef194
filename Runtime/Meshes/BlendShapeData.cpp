/*
 * Frees a mesh's blend-shape arrays and looks channels up by index, name or name hash. Searches
 * scan from the front without changing the data, so duplicates give the lowest index.
 */
#include "Runtime/Meshes/BlendShapeData.h"

#include <cstring>

void BlendShapeData::Clear()
{
    // Each name lets go of its text before the array goes.
    std::vector<MeshBlendShapeChannel>().swap(channels);
    // Swapping with an empty temporary gives the memory back; clear() alone would keep the
    // capacity.
    std::vector<BlendShapeVertex>().swap(vertices);
    std::vector<MeshBlendShape>().swap(shapes);
    std::vector<float>().swap(fullWeights);
}

const char* GetBlendShapeName(const BlendShapeData& data, int index)
{
    if (index < 0 || size_t(index) >= data.channels.size())
        return "";
    return data.channels[size_t(index)].name.c_str();
}

int GetBlendShapeIndex(const BlendShapeData& data, const char* name)
{
    // strcmp must not be given a null pointer.
    if (name == nullptr)
        return -1;
    for (size_t i = 0; i < data.channels.size(); ++i)
        if (std::strcmp(data.channels[i].name.c_str(), name) == 0)
            return int(i);
    return -1;
}

int GetBlendShapeIndexByHash(const BlendShapeData& data, uint32_t hash)
{
    for (size_t i = 0; i < data.channels.size(); ++i)
        if (data.channels[i].nameHash == hash)
            return int(i);
    return -1;
}
