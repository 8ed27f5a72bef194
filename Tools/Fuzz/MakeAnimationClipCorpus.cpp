// vorna-animation-clip-corpus DIR: writes the seed corpus of
// fuzz_animation_clip into DIR: the data of sample clips as the
// serialized-file writer lays them into a file (plain and compressed
// rotations, with and without an animator constant, bindings, object
// references and events).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Tools/Fuzz/AnimationClipSamples.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
/// The input form of the target: byte 0 clear, then the object's data.
bool Save(AnimationClip& clip, const std::filesystem::path& path)
{
    SerializedFileWriter writer;
    writer.AddObject(clip, 1);
    std::vector<uint8_t> file;
    if (!writer.WriteToMemory({}, file))
        return false;
    const size_t start = writer.GetObjectOffsets().at(0);
    std::ofstream out(path, std::ios::binary);
    out.put(0);
    return bool(out.write(reinterpret_cast<const char*>(file.data() + start), std::streamsize(file.size() - start)));
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: vorna-animation-clip-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetAnimationClassBindings().begin(), GetAnimationClassBindings().end());
        return all;
    }();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();

    bool ok = true;
    // Bit 0 compressed, 1 references and events, 2 an animator constant,
    // 5 negative times, 6 a sample rate of 0.
    for (uint32_t seed : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 0x21u, 0x46u, 0x6Fu})
    {
        auto* clip = static_cast<AnimationClip*>(
            CreateObjectFromCode(AnimationClip::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        BuildSampleClip(*clip, seed);
        char name[32];
        std::snprintf(name, sizeof(name), "clip_%02x", seed);
        ok &= Save(*clip, dir / name);
    }
    if (!ok)
        fprintf(stderr, "vorna-animation-clip-corpus: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
