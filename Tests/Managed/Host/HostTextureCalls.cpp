// The VornaTests.TextureHost internal calls: what the texture, mesh and
// renderer handlers left in the engine objects that scripts cannot read.
#include <cstdio>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/ScriptBindings/MeshBindings.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Managed/Host/HostNullDevice.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
// Gives null for a null wrapper, for a cached pointer that is null and for an object of another
// class, so each caller needs one check only.
template <class T>
T* Native(MonoObject* wrapper)
{
    return wrapper != nullptr ? dynamic_cast<T*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
}

MonoString* Text(const std::string& text)
{
    return mono_string_new(mono_domain_get(), text.c_str());
}

MonoString* DescribeTexture(MonoObject* wrapper)
{
    Texture2D* texture = Native<Texture2D>(wrapper);
    if (texture == nullptr)
        return nullptr;
    char text[128];
    // The enum goes out as its plain number and the flags as 1 or 0; snprintf cuts the text at the
    // buffer's size rather than running past it.
    std::snprintf(text, sizeof(text), "format=%d mips=%d colorSpace=%d readable=%d", int(texture->GetTextureFormat()),
                  texture->HasMipMap() ? 1 : 0, texture->GetStoredColorSpace(), texture->IsReadable() ? 1 : 0);
    return Text(text);
}

MonoString* DescribeRenderTexture(MonoObject* wrapper)
{
    RenderTexture* texture = Native<RenderTexture>(wrapper);
    if (texture == nullptr)
        return nullptr;
    const GfxDevice* device = GetGfxDevice();
    // -1 stands for no device, so the text can still be made; beside the texture's own format it
    // shows whether that is the device's default.
    const int defaultFormat = device != nullptr ? int(device->GetDefaultRTFormat()) : -1;
    char text[160];
    std::snprintf(text, sizeof(text), "%dx%d depth=%d format=%d default=%d srgb=%d script=%d", texture->GetWidth(),
                  texture->GetHeight(), texture->GetDepthFormat(), int(texture->GetColorFormat()), defaultFormat,
                  texture->GetSRGBReadWrite() ? 1 : 0, texture->IsCreatedByScript() ? 1 : 0);
    return Text(text);
}

// 0 stands both for a wrapper that is no render texture and for a Create that failed.
uint8_t CreateSurfaces(MonoObject* wrapper)
{
    RenderTexture* texture = Native<RenderTexture>(wrapper);
    return texture != nullptr && texture->Create() ? 1 : 0;
}

// Packs the four bytes in memory order, the first one highest, and swaps no channels: bytes 11 22
// 33 44 give 0x11223344 in each accepted format, so which channel is on top depends on the format.
// 0 means a refused request as well as a pixel of four zero bytes.
uint32_t StoredPixel(MonoObject* wrapper, int32_t x, int32_t y)
{
    Texture2D* texture = Native<Texture2D>(wrapper);
    if (texture == nullptr || texture->GetImageData() == nullptr || x < 0 || y < 0 ||
        x >= texture->GetDataWidth() || y >= texture->GetDataHeight())
        return 0;
    const TextureFormat format = texture->GetTextureFormat();
    // The offset below counts four bytes to a pixel, so a format of another size would be read at
    // the wrong place.
    if (format != kTexFormatARGB32 && format != kTexFormatRGBA32 && format != kTexFormatBGRA32)
        return 0;
    // With a data width of 8, pixel (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
    const uint8_t* bytes = texture->GetImageData() + (size_t(y) * size_t(texture->GetDataWidth()) + size_t(x)) * 4;
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Hands over the id and not a wrapper, so that HasWrapper can ask about the mesh and DestroyObject
// can end it without this call having requested one.
int32_t MeshFromCode(int32_t mode)
{
    return CreateMeshFromCode(mode, kMemBaseObject).GetInstanceId();
}

// An id that resolves to nothing gives 0, just like a living object without a wrapper.
uint8_t HasWrapper(int32_t instanceId)
{
    Object* object = ResolveInstanceId(instanceId);
    return object != nullptr && object->GetCachedScriptingObject() != nullptr ? 1 : 0;
}

void DestroyObject(int32_t instanceId)
{
    if (Object* object = ResolveInstanceId(instanceId))
        DestroySingleObject(object);
}

int32_t BonesPerVertex(MonoObject* wrapper)
{
    SkinnedMeshRenderer* renderer = Native<SkinnedMeshRenderer>(wrapper);
    return renderer != nullptr ? renderer->GetBonesPerVertex() : -1;
}

// Mono calls the pointer with the signature the managed method declares and the cast drops the C++
// one, so parameter and return types must be kept in step by hand.
template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.TextureHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
// A linear project on a device with sRGB textures, or back to gamma; false
// where the device is not the host's own Null device.
uint8_t UseLinearColorSpace(uint8_t linear)
{
    auto* device = dynamic_cast<HostNullDevice*>(GetGfxDevice());
    PlayerSettings* settings = GetPlayerSettings();
    if (device == nullptr || settings == nullptr)
        return 0;
    // Both checks come first, so a refusal changes neither the device nor the settings. Going back
    // to gamma clears hasSRGB, whatever it was before.
    device->WritableCaps().hasSRGB = linear != 0;
    settings->m_ActiveColorSpace = linear != 0 ? 1 : 0;
    return 1;
}
}  // namespace

void RegisterTextureHostCalls()
{
    Add("UseLinearColorSpace", &UseLinearColorSpace);
    Add("DescribeTexture", &DescribeTexture);
    Add("DescribeRenderTexture", &DescribeRenderTexture);
    Add("CreateSurfaces", &CreateSurfaces);
    Add("MeshFromCode", &MeshFromCode);
    Add("HasWrapper", &HasWrapper);
    Add("DestroyObject", &DestroyObject);
    Add("BonesPerVertex", &BonesPerVertex);
    Add("StoredPixel", &StoredPixel);
}
}  // namespace managed_tests
