// vorna-fuzz-mesh-corpus DIR: writes the seed corpus of fuzz_mesh into DIR:
// the data of meshes as the serialized-file writer lays them into a file. A
// plain quad, the same quad skinned with blend shapes, compressed at levels
// 1 to 3, with two texture coordinate sets and colours, and with reduced
// vertex formats.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/Mesh.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Builds small meshes in memory and saves the serialized bytes of each as a fuzzing seed. main
// first registers the classes and installs a null graphics device, since the meshes are created
// through the object registry. NewQuad then makes the geometry, AddSkinAndShapes puts skin and
// blend-shape data on top for some seeds, and Save cuts the object's bytes out of a file written
// to memory. A failed save only changes the exit code; the remaining seeds are still tried.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Makes a unit square with the channels in mask. Positions are copied as three floats whatever the
// list says, so formats must keep them as floats.
Mesh* NewQuad(uint32_t mask, const VertexChannelFormatList& formats = FloatChannelFormats)
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetName("Quad");
    mesh->ResizeVertices(4, mask, DefaultStreamLayout, formats);
    // Reduced formats are written as zeros; positions are floats in every list.
    std::memset(mesh->GetVertexData().GetDataPtr(), 0, mesh->GetVertexData().GetDataSize());
    // Has to follow the clearing, which would wipe whatever this fills in.
    mesh->FillNewVertexChannels(0, 4, mask);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const ChannelCursor positions = mesh->GetChannelCursor(kShaderChannelVertex);
    for (int i = 0; i < 4; ++i)
        std::memcpy(positions.pointer + i * positions.stride, corners[i], 12);
    // The normal's format decides for the texture coordinates too: in a reduced format, copying
    // whole floats would store the wrong encoding, so both copies are skipped.
    const bool floats = formats.channels[kShaderChannelNormal].format == kChannelFormatFloat;
    if (const ChannelCursor normals = mesh->GetChannelCursor(kShaderChannelNormal); normals.IsValid() && floats)
        for (int i = 0; i < 4; ++i)
        {
            const float up[3] = {0, 0, -1};
            std::memcpy(normals.pointer + i * normals.stride, up, 12);
        }
    // The first 8 bytes of a corner are its x and y, so corner 2 at (1, 1, 0) gets the coordinate
    // (1, 1).
    if (const ChannelCursor uv = mesh->GetChannelCursor(kShaderChannelTexCoord0); uv.IsValid() && floats)
        for (int i = 0; i < 4; ++i)
            std::memcpy(uv.pointer + i * uv.stride, corners[i], 8);
    // The triangles share the diagonal from vertex 0 to 2. The buffer is sized in bytes: six
    // 16-bit indices take 12.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    mesh->GetIndexBuffer().ResizeUninitialized(sizeof indices);
    std::memcpy(mesh->GetIndexBuffer().data(), indices, sizeof indices);
    SubMesh& subMesh = mesh->GetSubMeshes()[0];
    subMesh.indexCount = 6;
    subMesh.vertexCount = 4;
    return mesh;
}

// Expects a fresh mesh from NewQuad. Everything is appended, so a second call would leave eight
// influences for four vertices.
void AddSkinAndShapes(Mesh& mesh)
{
    for (int i = 0; i < 4; ++i)
    {
        BoneInfluence influence;
        influence.weight[0] = 0.75f;
        influence.weight[1] = 0.25f;
        influence.boneIndex[1] = 1;
        mesh.GetSkin().PushBack(influence);
    }
    // Two poses and two name hashes, so that bone index 1 above has an entry in both lists.
    mesh.GetBindPose().PushBack(Matrix4x4f().SetIdentity());
    mesh.GetBindPose().PushBack(Matrix4x4f().SetIdentity());
    mesh.GetBoneNameHashes().PushBack(0x1234u);
    mesh.GetBoneNameHashes().PushBack(0x5678u);
    BlendShapeData& shapes = mesh.GetBlendShapeData();
    for (uint32_t v = 0; v < 2; ++v)
    {
        BlendShapeVertex offset;
        offset.vertex = Vector3f(0, 0, 0.5f);
        // The offsets belong to vertices 1 and 2; vertices 0 and 3 get none.
        offset.index = v + 1;
        shapes.vertices.push_back(offset);
    }
    shapes.shapes.push_back({0, 2, true, false});
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.name.SetText("Bulge");
    channel.nameHash = 0xBEEFu;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    mesh.RefreshVertexFormat();
}

// Takes everything from the object's offset to the end of the file, which works because the writer
// holds this one object. No control byte goes in front. If the file cannot be opened, the write
// fails and the result is false.
bool Save(Mesh& mesh, const std::filesystem::path& path)
{
    SerializedFileWriter writer;
    writer.AddObject(mesh);
    std::vector<uint8_t> file;
    if (!writer.WriteToMemory({}, file))
        return false;
    const size_t start = writer.GetObjectOffsets().at(0);
    std::ofstream out(path, std::ios::binary);
    return bool(out.write(reinterpret_cast<const char*>(file.data() + start), std::streamsize(file.size() - start)));
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: vorna-fuzz-mesh-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        return all;
    }();
    // The tables and classes must be ready before the first CreateObjectFromCode in NewQuad.
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
    SetGfxDevice(std::make_unique<GfxDeviceNull>());

    const uint32_t basic = Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelTexCoord0);
    const uint32_t everything = kAllVertexChannelsMask;
    bool ok = true;
    ok &= Save(*NewQuad(basic), dir / "plain");
    Mesh* skinned = NewQuad(basic);
    AddSkinAndShapes(*skinned);
    ok &= Save(*skinned, dir / "skinned_shapes");
    for (int level = 1; level <= 3; ++level)
    {
        Mesh* compressed = NewQuad(everything);
        AddSkinAndShapes(*compressed);
        compressed->SetMeshCompression(level);
        ok &= Save(*compressed, dir / ("compressed_" + std::to_string(level)));
    }
    Mesh* reduced = NewQuad(everything, HalfChannelFormats);
    reduced->SetStreamCompression(1);
    ok &= Save(*reduced, dir / "half_formats");
    if (!ok)
        fprintf(stderr, "vorna-fuzz-mesh-corpus: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
