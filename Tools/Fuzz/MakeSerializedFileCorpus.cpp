// vorna-fuzz-corpus DIR: writes the seed corpus of fuzz_serialized_file into
// DIR with the serialized-file writer: the same small scene in several
// format versions, narrow and wide ids, a file with an external reference,
// a scene of mesh filters and mesh renderers,
// images whose pixels are inline or in the ".res" companion, and one file
// in the other byte order; then, for each file that patch inputs are laid
// over, the patch that leaves it as it is.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tools/Fuzz/FuzzClasses.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
template <class T>
T* New()
{
    return static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}

bool Write(SerializedFileWriter& writer, const std::filesystem::path& path, const SerializedFileWriteOptions& options)
{
    if (writer.WriteToFile(path.string(), options))
        return true;
    fprintf(stderr, "vorna-fuzz-corpus: cannot write %s\n", path.c_str());
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: vorna-fuzz-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    InitializeFuzzClasses();

    // A named GameObject with its Transform, a child Transform and the tags.
    Vorna::GameObject* player = New<Vorna::GameObject>();
    player->SetName("Player");
    Transform* root = New<Transform>();
    player->AttachComponent(*root);
    Transform* child = New<Transform>();
    child->SetParent(root);
    Object* tags = CreateObjectFromCode(TagManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault);

    FuzzImage* inline_ = New<FuzzImage>();
    inline_->SetName("Inline");
    inline_->m_Width = 4;
    for (int i = 0; i < 16; ++i)
        inline_->m_Pixels.push_back(uint8_t(i * 17));
    FuzzImage* imaged = New<FuzzImage>();
    imaged->SetName("Imaged");
    imaged->m_Width = 8;
    for (int i = 0; i < 64; ++i)
        imaged->m_Pixels.push_back(uint8_t(i));
    imaged->m_InImage = true;

    bool ok = true;
    for (uint32_t version : {0u, 2u, 3u, 5u, 6u, 7u, 8u, 9u})
    {
        for (bool wide : {false, true})
        {
            if (wide && version < 7)
                continue;
            SerializedFileWriter writer;
            writer.AddObject(*tags);
            writer.AddObject(*player);
            writer.AddObject(*root);
            writer.AddObject(*child);
            writer.AddObject(*inline_);
            SerializedFileWriteOptions options;
            options.formatVersion = version;
            options.wideIds = wide;
            ok &= Write(writer, dir / ("scene_v" + std::to_string(version) + (wide ? "_wide" : "")), options);
        }
    }

    // The child alone, its parent in another file: an external reference.
    {
        SerializedFileWriter writer;
        writer.AddForeignObject(root->GetInstanceId(), "sharedassets0.assets", 5);
        writer.AddObject(*child);
        writer.AddObject(*inline_);
        ok &= Write(writer, dir / "external_v9", {});
        SerializedFileWriteOptions wide;
        wide.wideIds = true;
        ok &= Write(writer, dir / "external_v9_wide", wide);
    }

    // Pixels as (count, offset) into the ".res" companion.
    {
        SerializedFileWriter writer;
        writer.AddObject(*imaged);
        writer.AddObject(*inline_);
        ok &= Write(writer, dir / "image_v9", {});
        SerializedFileWriteOptions old;
        old.formatVersion = 5;
        ok &= Write(writer, dir / "image_v5", old);
    }

    // Mesh filters and mesh renderers over a mesh of two sub-meshes.
    {
        SerializedFileWriter writer;
        for (Object* object : MakeFuzzRendererScene())
            writer.AddObject(*object);
        ok &= Write(writer, dir / "renderers_v9", {});
        SerializedFileWriteOptions withTrees;
        withTrees.typeTrees = true;
        ok &= Write(writer, dir / "renderers_v9_types", withTrees);
    }

    // A particle system with all sixteen modules on.
    {
        SerializedFileWriter writer;
        for (Object* object : MakeFuzzParticleSystem())
            writer.AddObject(*object);
        ok &= Write(writer, dir / "particles_v9", {});
        SerializedFileWriteOptions withTrees;
        withTrees.typeTrees = true;
        ok &= Write(writer, dir / "particles_v9_types", withTrees);
    }

    // Metadata in the other byte order, which the reader refuses.
    {
        SerializedFileWriter writer;
        writer.AddObject(*tags);
        SerializedFileWriteOptions options;
        options.bigEndian = true;
        ok &= Write(writer, dir / "tags_big_endian", options);
    }

    // Patch inputs (fuzz_serialized_file's second form): base file index in
    // bits 2 and up of the first byte, nothing cut off, nothing changed.
    const std::vector<FuzzBaseFile>& bases = GetFuzzBaseFiles();
    for (size_t i = 0; i < bases.size(); ++i)
    {
        const char patch[2] = {char(1 | i << 2), 0};
        std::ofstream out(dir / ("patch_" + bases[i].name), std::ios::binary);
        ok &= bool(out.write(patch, sizeof patch));
    }
    return ok ? 0 : 1;
}
