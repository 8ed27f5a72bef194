#pragma once
// The stored forms of the terrain asset's parts. Large record arrays may sit
// in a resource image: the object data then hold (count, offset) and the
// records are decoded field by field from the image's bytes, in the sizes
// the stored format gives them (which are not this build's struct sizes).
// Include only from files that implement field walks.
#include <cstring>
#include <vector>

#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Terrain/TerrainData.h"

namespace terrain_detail
{
/// Little-endian field reads out of one record of an image.
struct RecordBytes
{
    const uint8_t* at;
    uint32_t U32(size_t offset) const
    {
        return uint32_t(at[offset]) | (uint32_t(at[offset + 1]) << 8) | (uint32_t(at[offset + 2]) << 16) |
               (uint32_t(at[offset + 3]) << 24);
    }
    int32_t I32(size_t offset) const { return int32_t(U32(offset)); }
    int16_t I16(size_t offset) const { return int16_t(uint16_t(at[offset] | (at[offset + 1] << 8))); }
    float F32(size_t offset) const
    {
        const uint32_t bits = U32(offset);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    Vector3f V3(size_t offset) const { return Vector3f(F32(offset), F32(offset + 4), F32(offset + 8)); }
    ColorRGBAf Color(size_t offset) const
    {
        return ColorRGBAf(F32(offset), F32(offset + 4), F32(offset + 8), F32(offset + 12));
    }
};
} // namespace terrain_detail

/// Resource-image mode: (count, offset) from the object data, then count
/// records of elementBytes from the active image (deselected afterwards),
/// each decoded by decode(RecordBytes, T&). The range is computed in 64 bits
/// and must lie inside the image; otherwise the array stays empty (the
/// reader reports the corruption).
template <class T, class Decode>
void ReadRecordsFromResourceImage(CacheBlockReader& reader, std::vector<T>& outArray, size_t elementBytes,
                                  Decode decode)
{
    const uint32_t count = reader.Read32();
    const uint32_t offset = reader.Read32();
    outArray.clear();
    const uint64_t bytes = uint64_t(count) * uint64_t(elementBytes);
    const uint8_t* source = nullptr;
    if (count && bytes <= SIZE_MAX)
        source = reader.GetResourceImageData(size_t(offset), size_t(bytes));
    reader.SetActiveResourceImage(nullptr);
    if (!source)
        return;
    outArray.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        decode(terrain_detail::RecordBytes{source + size_t(i) * elementBytes}, outArray[i]);
}

/// The decoders of each array kind's image record (32-bit references are
/// instance ids the loader already resolved).
void DecodeImageRecord(const terrain_detail::RecordBytes& in, int16_t& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, float& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, Vector3f& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, PPtr<Texture2D>& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, SplatPrototype& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, DetailPatch& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, DetailPrototype& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, TreeInstance& out);
void DecodeImageRecord(const terrain_detail::RecordBytes& in, TreePrototype& out);

/// A record array: from the active resource image when reading in that
/// mode, else the ordinary array transfer.
template <class TransferFunction, class T>
void TransferTerrainArray(TransferFunction& transfer, std::vector<T>& array, const char* name, size_t elementBytes)
{
    if constexpr (TransferFunction::kIsReading)
    {
        CacheBlockReader& reader = transfer.GetCachedReader();
        if (reader.GetActiveResourceImage())
        {
            ReadRecordsFromResourceImage(reader, array, elementBytes,
                                         [](const terrain_detail::RecordBytes& in, T& out) { DecodeImageRecord(in, out); });
            return;
        }
    }
    transfer.Transfer(array, name);
}

template <class TransferFunction>
void SplatPrototype::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    transfer.Transfer(normalMap, "normalMap");
    transfer.Transfer(tileSize, "tileSize");
    transfer.Transfer(tileOffset, "tileOffset");
}

template <class TransferFunction>
void DetailPatch::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(bounds, "bounds");
    transfer.Transfer(layerIndices, "layerIndices");
    transfer.Align();
    transfer.Transfer(numberOfObjects, "numberOfObjects");
    transfer.Align();
}

template <class TransferFunction>
void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kVersion);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    transfer.Transfer(healthyColor, "healthyColor");
    transfer.Transfer(dryColor, "dryColor");
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.Transfer(renderMode, "renderMode");
    transfer.Transfer(usePrototypeMesh, "usePrototypeMesh");
}

template <class TransferFunction>
void TreeInstance::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(position, "position");
    transfer.Transfer(widthScale, "widthScale");
    transfer.Transfer(heightScale, "heightScale");
    transfer.Transfer(color, "color");
    transfer.Transfer(lightmapColor, "lightmapColor");
    transfer.Transfer(index, "index");
}

template <class TransferFunction>
void TreePrototype::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(prefab, "prefab");
    transfer.Transfer(bendFactor, "bendFactor");
}
