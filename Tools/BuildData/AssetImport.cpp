/*
 * Turns the text or bytes of content files into engine objects, and a material's short form into
 * serialized field values. A mesh is parsed into plain lists before the object is touched, and the
 * engine's setters then judge it through the reports collected around them. A picture passes
 * through the texture twice: it is decoded there, copied out, then written back in the wanted
 * format. Success is an empty optional, and a failure is the reason as text, to which Builder in
 * DataFolderBuilder.cpp adds the entry's label.
 */
#include "Tools/BuildData/AssetImport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/Serialize/LogReportScope.h"

using Json = nlohmann::json;

namespace
{
// This many vertices have the indices 0 to 65534, so the largest 16-bit value is not used as an
// index.
constexpr size_t kMaxMeshVertices = 65535;  // 16-bit indices

/// count * stride numbers of a list, or false.
bool ReadNumbers(const Json& list, size_t stride, std::vector<float>& out)
{
    // An empty list passes, because 0 % stride is 0, and leaves out empty; a caller that needs
    // data tests for that itself. With a stride of 3, seven numbers are refused and six are taken
    // as two triples.
    if (!list.is_array() || list.size() % stride != 0)
        return false;
    out.clear();
    out.reserve(list.size());
    for (const Json& value : list)
    {
        // When this refuses, out still holds the numbers before the bad one, so out is to be used
        // only after a true result.
        if (!value.is_number())
            return false;
        out.push_back(value.get<float>());
    }
    return true;
}

std::string MeshFault(const std::string& path, const std::string& reason)
{
    return FormatLogText(kBadMeshFile, path.c_str(), reason.c_str());
}

/// Whether a PNG carries alpha: an alpha colour type, or a palette with a
/// transparency chunk before the image data.
bool PNGHasAlpha(const std::string& bytes)
{
    constexpr size_t kColourTypeOffset = 25;  // signature 8, IHDR length and type 8, width, height, depth
    // Reading byte 25 needs at least 26 bytes; anything shorter counts as a picture without alpha.
    if (bytes.size() <= kColourTypeOffset)
        return false;
    const int colourType = uint8_t(bytes[kColourTypeOffset]);
    // Types 4 (grey with alpha) and 6 (RGB with alpha) store alpha in every pixel, so no chunk has
    // to be looked for.
    if (colourType == 4 || colourType == 6)
        return true;
    // The walk starts behind the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte checksum, and the loop test keeps both header reads inside the
    // bytes. A tRNS chunk counts whatever the colour type is.
    for (size_t at = 8; at + 8 <= bytes.size();)
    {
        // The casts through uint8_t matter where char is signed: a byte of 0x80 or more would
        // otherwise spread its sign bits over the other three.
        const uint32_t length = uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                                uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "tRNS")
            return true;
        // The PNG standard puts tRNS before the first IDAT, so the search can end there. A length
        // larger than the whole file cannot be followed.
        if (type == "IDAT" || length > bytes.size())
            return false;
        // The 12 is length, type and checksum. IHDR at 8 with its 13 bytes of data leads to the
        // next chunk at 8 + 12 + 13 = 33.
        at += 12 + size_t(length);
    }
    return false;
}
}  // namespace

// The parsing ends before the first call on mesh, so a malformed file returns with the mesh as it
// came in. "vertices" and "subMeshes" are required, "normals" and "uv" are optional, and other
// keys are ignored.
std::optional<std::string> ImportMeshFile(Mesh& mesh, const std::string& text, const std::string& path)
{
    // The false turns parser exceptions off; bad JSON comes back as a discarded value instead.
    const Json file = Json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object())
        return MeshFault(path, kMeshFileNotJson);
    std::vector<float> positions, normals, uvs;
    if (!file.contains("vertices") || !ReadNumbers(file["vertices"], 3, positions) || positions.empty() ||
        positions.size() / 3 > kMaxMeshVertices)
        return MeshFault(path, kMeshFileNoVertices);
    const size_t count = positions.size() / 3;
    // A channel that is present must fit the vertex count: 3 vertices need 9 numbers for "normals"
    // and 6 for "uv". As count is at least 1, a channel list that is empty further down means its
    // key was absent.
    for (const auto& [key, stride, out] : {std::tuple<const char*, int, std::vector<float>*>{"normals", 3, &normals},
                                           std::tuple<const char*, int, std::vector<float>*>{"uv", 2, &uvs}})
        if (file.contains(key) && (!ReadNumbers(file[key], size_t(stride), *out) || out->size() != count * stride))
            return MeshFault(path, FormatLogText(kMeshFileBadChannel, key, stride));

    const Json* subMeshes = file.contains("subMeshes") ? &file["subMeshes"] : nullptr;
    if (!subMeshes || !subMeshes->is_array() || subMeshes->empty())
        return MeshFault(path, kMeshFileBadSubMeshes);
    std::vector<std::vector<int32_t>> indices;
    std::vector<int> topologies;
    for (const Json& subMesh : *subMeshes)
    {
        if (!subMesh.is_object() || !subMesh.contains("topology") || !subMesh["topology"].is_number_integer() ||
            !subMesh.contains("indices") || !subMesh["indices"].is_array())
            return MeshFault(path, kMeshFileBadSubMeshes);
        // indices and topologies grow in step, so entry i of both describes sub-mesh i.
        std::vector<int32_t>& list = indices.emplace_back();
        list.reserve(subMesh["indices"].size());
        for (const Json& index : subMesh["indices"])
        {
            // The value is compared as 64 bits before it is narrowed, so a huge index is refused
            // rather than wrapped. A negative one passes here and is left to the mesh.
            if (!index.is_number_integer() || index.get<int64_t>() < INT32_MIN || index.get<int64_t>() > INT32_MAX)
                return MeshFault(path, kMeshFileBadSubMeshes);
            list.push_back(int32_t(index.get<int64_t>()));
        }
        topologies.push_back(subMesh["topology"].get<int>());
    }

    // The mesh's own calls check what they take (index ranges, triangle
    // counts, topologies) and say why they refuse; the first word wins.
    std::vector<std::string> reports;
    bool accepted = true;
    {
        LogReportScope scope(reports);
        // The flat float lists are handed over as packed vectors, so count is in vertices, not
        // numbers. Vertices go in before the indices, whose range is judged against them.
        mesh.SetVertices(reinterpret_cast<const Vector3f*>(positions.data()), count);
        if (!normals.empty())
            mesh.SetNormals(reinterpret_cast<const Vector3f*>(normals.data()), count);
        if (!uvs.empty())
            mesh.SetUV(0, reinterpret_cast<const Vector2f*>(uvs.data()), count);
        mesh.SetSubMeshCount(indices.size());
        for (size_t i = 0; i < indices.size() && accepted; ++i)
            accepted = mesh.SetIndicesFromInts(indices[i].data(), indices[i].size(), i, topologies[i]);
        if (accepted && reports.empty())
            mesh.ComputeBounds();
    }
    // The setters for vertices and channels give no result that is looked at, so any report counts
    // as a refusal even while accepted is true. Parts of the mesh may be set by then, hence the
    // Clear.
    if (!accepted || !reports.empty())
    {
        mesh.Clear(false);
        return FormatLogText(kMeshFileRefused, path.c_str(), reports.empty() ? "" : reports.front().c_str());
    }
    return std::nullopt;
}

// Names must match exactly, including case. ReadImport takes the -1 as a bad "format".
int TextureFormatFromName(const std::string& name)
{
    if (name == "RGBA32")
        return kTexFormatRGBA32;
    if (name == "RGB24")
        return kTexFormatRGB24;
    if (name == "Alpha8")
        return kTexFormatAlpha8;
    return -1;
}

std::optional<std::string> ImportTextureFile(Texture2D& texture, const std::string& bytes, int format, bool mips,
                                             const std::string& path)
{
    std::vector<std::string> reports;
    Image picture;
    {
        // decoded views the texture's pixels, so the copy into picture has to happen inside this
        // block, before InitTexture is called on the same texture.
        LogReportScope scope(reports);
        ImageDescriptor decoded;
        if (!DecodePNGIntoTexture(texture, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
            !texture.GetPixels(decoded, 0, 0))
            return FormatLogText(kBadImageFile, path.c_str());
        // The decoder leaves ARGB32 in the texture, which the format's own
        // storage replaces; keep a copy to convert from.
        picture = Image(decoded.GetWidth(), decoded.GetHeight(), kTexFormatARGB32);
        if (picture.IsEmpty() || !picture.BlitImage(decoded))
            return FormatLogText(kImageTooLarge, path.c_str(), decoded.GetWidth(), decoded.GetHeight());
    }
    // Alpha8 of a picture without alpha is its grey level (the red channel):
    // how coverage masks and baked text are drawn.
    if (format == kTexFormatAlpha8 && !PNGHasAlpha(bytes))
        for (int y = 0; y < picture.GetHeight(); ++y)
        {
            // An ARGB32 pixel has alpha in byte 0 and red in byte 1. A pixel 255, 90, 90, 90
            // becomes 90, 90, 90, 90, so the conversion to Alpha8 yields 90 instead of full
            // coverage.
            uint8_t* row = picture.GetRowPtr(y);
            for (int x = 0; x < picture.GetWidth(); ++x)
                row[x * 4] = row[x * 4 + 1];
        }
    ImageDescriptor level0;
    {
        LogReportScope scope(reports);
        // The pixels are asked for again because InitTexture gave the texture new storage. The mip
        // chain comes last, since it is made from the level 0 that the blit has just filled.
        if (!texture.InitTexture(picture.GetWidth(), picture.GetHeight(), TextureFormat(format),
                                 mips ? uint32_t(kTextureCreateMipMaps) : 0u, 1) ||
            !texture.GetPixels(level0, 0, 0) || !level0.BlitImage(picture))
            return FormatLogText(kImageTooLarge, path.c_str(), picture.GetWidth(), picture.GetHeight());
        texture.RebuildMipMap();
    }
    return std::nullopt;
}

std::optional<std::string> MaterialImportFields(const Json& entry, Json& fields)
{
    if (entry.contains("shader"))
    {
        if (!entry["shader"].is_string() && !entry["shader"].is_null())
            return std::string(kExpectedShaderName);
        if (fields.contains("m_Shader"))
            return FormatLogText(kFieldGivenTwice, "m_Shader");
        fields["m_Shader"] = entry["shader"];
    }
    if (!entry.contains("properties"))
        return std::nullopt;
    const Json& properties = entry["properties"];
    if (!properties.is_object())
        return std::string(kExpectedProperties);
    if (fields.contains("m_SavedProperties"))
        return FormatLogText(kFieldGivenTwice, "m_SavedProperties");
    Json textures = Json::array(), floats = Json::array(), colours = Json::array();
    // Gives one element of a serialized map: the name under "first", the value under "second".
    auto pair = [](const Json& second, const std::string& name) {
        return Json{{"first", {{"name", name}}}, {"second", second}};
    };
    auto numbers = [](const Json& value, size_t count) {
        if (!value.is_array() || value.size() != count)
            return false;
        for (const Json& n : value)
            if (!n.is_number())
                return false;
        return true;
    };
    for (const auto& [name, value] : properties.items())
    {
        // The form of the value picks the list: 0.5 is a float, [1, 0, 0, 1] a colour, a text or
        // null a texture with scale 1, 1 and offset 0, 0. A list of three numbers matches no case
        // and is refused.
        if (value.is_number())
            floats.push_back(pair(value, name));
        else if (numbers(value, 4))
            colours.push_back(pair({{"r", value[0]}, {"g", value[1]}, {"b", value[2]}, {"a", value[3]}}, name));
        else if (value.is_string() || value.is_null())
            textures.push_back(
                pair({{"m_Texture", value}, {"m_Scale", {{"x", 1}, {"y", 1}}}, {"m_Offset", {{"x", 0}, {"y", 0}}}},
                     name));
        else if (value.is_object() && value.contains("texture") &&
                 (value["texture"].is_string() || value["texture"].is_null()) &&
                 (!value.contains("scale") || numbers(value["scale"], 2)) &&
                 (!value.contains("offset") || numbers(value["offset"], 2)) &&
                 value.size() == size_t(1 + value.contains("scale") + value.contains("offset")))
        {
            // The size test above leaves no room for a further key: "texture" with "scale" must
            // have exactly 2 members. Each part left out gets its neutral value here.
            const Json scale = value.contains("scale") ? value["scale"] : Json{1, 1};
            const Json offset = value.contains("offset") ? value["offset"] : Json{0, 0};
            textures.push_back(pair({{"m_Texture", value["texture"]},
                                     {"m_Scale", {{"x", scale[0]}, {"y", scale[1]}}},
                                     {"m_Offset", {{"x", offset[0]}, {"y", offset[1]}}}},
                                    name));
        }
        else
            return FormatLogText(kBadPropertyValue, name.c_str());
    }
    // The material keeps each list by the names' interned ids; written in
    // that order, the value given is the value kept.
    auto inKeptOrder = [](Json& list) {
        // PatchObject compares what the material writes back with what was given, so lists in
        // another order could look like values that were not kept.
        std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
            const std::string& nameA = a["first"]["name"].get_ref<const std::string&>();
            const std::string& nameB = b["first"]["name"].get_ref<const std::string&>();
            return FastPropertyName(nameA.c_str()) < FastPropertyName(nameB.c_str());
        });
    };
    inKeptOrder(textures);
    inKeptOrder(floats);
    inKeptOrder(colours);
    fields["m_SavedProperties"] = {{"m_TexEnvs", textures}, {"m_Floats", floats}, {"m_Colors", colours}};
    return std::nullopt;
}
