// vorna-texture-corpus DIR: writes the seed corpus of fuzz_texture_read
// into DIR: textures of pixel and block formats, with and without mip maps,
// of power-of-two and other sizes, readable and not, each written by the
// serialized-file writer and cut out of its file as the object's own bytes.
// Each seed comes once per non-power-of-two support level (its first byte).
// A cube map, a volume and a render texture follow, with the kind in the
// first byte's top bits.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Makes textures with predictable pixels and saves each as a control byte followed by the object's
// serialized bytes. main registers the classes and sets a null graphics device, then turns each
// row of the seed table into a 2D texture, serializes it once and writes it out under three
// control bytes. The cube map, volume and render texture go through Make and WriteSeed instead,
// with their kind in the control byte. A 2D texture that cannot be made or serialized ends the run
// at once, while other failures are gathered into the exit code.
struct Seed
{
    const char* name;
    int width;
    int height;
    TextureFormat format;
    bool mipMaps;
    bool readable;
};

// Some sizes do not divide into whole blocks: 30x30 in 4x4 DXT1 blocks needs 8x8 of them, and 13x9
// in 6x6 ASTC blocks needs 3x2, so the last row and column are only partly covered by the image.
constexpr Seed kSeeds[] = {
    {"rgba32_8x8_mips", 8, 8, kTexFormatRGBA32, true, true},
    {"rgb24_12x5", 12, 5, kTexFormatRGB24, false, true},
    {"alpha8_3x7_mips", 3, 7, kTexFormatAlpha8, true, false},
    {"argb4444_16x4", 16, 4, kTexFormatARGB4444, false, true},
    {"dxt1_30x30", 30, 30, kTexFormatDXT1, false, true},
    {"dxt5_16x16_mips", 16, 16, kTexFormatDXT5, true, true},
    {"pvrtc4_8x8", 8, 8, kTexFormatPVRTC_RGBA4, false, true},
    {"etc2_20x12_mips", 20, 12, kTexFormatETC2_RGBA8, true, true},
    {"astc6_13x9", 13, 9, kTexFormatASTC_RGB_6x6, false, true},
    {"argbfloat_5x3", 5, 3, kTexFormatARGBFloat, false, true},
};

/// The object's own bytes as the writer stores them: the last thing in its
/// file.
bool WriteSeed(const std::filesystem::path& path, Object& object, char control)
{
    // The object must be alone in the writer, or the bytes up to the end of the file would include
    // another object's data.
    SerializedFileWriter writer;
    writer.AddObject(object);
    std::vector<uint8_t> file;
    if (!writer.WriteToMemory(SerializedFileWriteOptions{}, file) || writer.GetObjectOffsets().empty())
        return false;
    const size_t offset = writer.GetObjectOffsets()[0];
    std::ofstream out(path, std::ios::binary);
    out.write(&control, 1);
    out.write(reinterpret_cast<const char*>(file.data() + offset), std::streamsize(file.size() - offset));
    // A stream that failed to open or to write stays failed, so one test at the end covers the
    // open and both writes.
    return bool(out);
}

// Creates a T by its class id and resets it before use. The cast is unchecked, and the class must
// already be registered and initialized, because the result is used without a null test.
template <class T>
T* Make()
{
    auto* object = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    object->Reset();
    return object;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: vorna-texture-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);

    std::vector<ClassBinding> bindings(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bindings.insert(bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
    bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    // Texture3D is registered by hand with Texture as its base, so it comes after the bindings
    // that bring in the texture classes. InitializeAllClasses then runs again with the new class
    // present.
    RegisterClass(Texture3D::kClassId, Texture::kClassId, Texture3D::kClassName, int(sizeof(Texture3D)),
                  &ProduceObject<Texture3D>, false);
    InitializeAllClasses();
    CallClassInitializers();
    SetGfxDevice(std::make_unique<GfxDeviceNull>());

    bool ok = true;
    for (const Seed& seed : kSeeds)
    {
        auto* texture = static_cast<Texture2D*>(
            CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        // The seed's name serves both as the texture's name inside the data and as the start of
        // the file names.
        texture->SetName(seed.name);
        const uint32_t flags = seed.mipMaps ? uint32_t(kTextureCreateMipMaps) : 0u;
        if (!texture->InitTexture(seed.width, seed.height, seed.format, flags, 1))
        {
            fprintf(stderr, "vorna-texture-corpus: cannot make %s\n", seed.name);
            return 1;
        }
        // The pattern wraps at 256: byte 0 is 7, byte 1 is 36 and byte 9 is 268 - 256 = 12. As 29
        // is odd, all 256 values occur before it repeats.
        for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
            texture->GetImageDataForWrite()[i] = uint8_t(i * 29 + 7);
        texture->SetIsReadable(seed.readable);

        SerializedFileWriter writer;
        writer.AddObject(*texture);
        std::vector<uint8_t> file;
        if (!writer.WriteToMemory(SerializedFileWriteOptions{}, file) || writer.GetObjectOffsets().empty())
        {
            fprintf(stderr, "vorna-texture-corpus: cannot write %s\n", seed.name);
            return 1;
        }
        // The object's data are the last thing in the file.
        const size_t offset = writer.GetObjectOffsets()[0];
        // The three files share the same object bytes and differ only in the first one: support 0,
        // 1 and 2 give 0, 2 and 4, leaving the top two bits clear, which the other texture kinds
        // use.
        for (int support = 0; support < 3; ++support)
        {
            std::ofstream out(dir / (std::string(seed.name) + "_npot" + std::to_string(support)), std::ios::binary);
            const char control = char(support << 1);
            out.write(&control, 1);
            out.write(reinterpret_cast<const char*>(file.data() + offset), std::streamsize(file.size() - offset));
            ok &= bool(out);
        }
        // Frees each texture before the next is made; the serialized copy is no longer needed
        // either.
        DestroySingleObject(texture);
    }

    Cubemap* cube = Make<Cubemap>();
    ok &= cube->InitCubemap(8, 8, kTexFormatRGBA32, kTextureCreateMipMaps);
    // The image size counts one face, so it is multiplied by the face count to fill the whole
    // buffer.
    for (int i = 0; i < cube->GetCompleteImageSize() * Cubemap::kFaceCount; ++i)
        cube->GetImageDataForWrite()[i] = uint8_t(i * 13);
    // Kind 1 in the top two bits gives 0x40; the volume's 2 gives 0x80 and the render texture's 3
    // gives 0xC0. The support bits stay 0.
    ok &= WriteSeed(dir / "cube_rgba32_8_mips", *cube, char(1 << 6));
    Texture3D* volume = Make<Texture3D>();
    ok &= volume->Init(4, 4, 4, kTexFormatAlpha8, true);
    for (uint32_t i = 0; i < volume->GetDataSize(); ++i)
        volume->GetImageDataForWrite()[i] = uint8_t(i * 5);
    ok &= WriteSeed(dir / "volume_alpha8_4_mips", *volume, char(2 << 6));
    RenderTexture* target = Make<RenderTexture>();
    // No pixels are filled in here: the seed carries the size and antialiasing settings, which are
    // set before FinishLoad is called.
    target->SetWidth(128);
    target->SetHeight(64);
    target->SetAntiAliasing(2);
    target->FinishLoad(kFinishLoadMadeAtRunTime);
    ok &= WriteSeed(dir / "render_texture_128x64", *target, char(3 << 6));
    SetGfxDevice(nullptr);
    return ok ? 0 : 1;
}
