// The VornaTests.WaterHost internal calls: a material over a shader's text
// (the game's water shaders are not among the tests' assets), the render
// texture capabilities of the host's Null device, its backface mode, and the
// pixels of a render texture on a real device.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Managed/Host/HostNullDevice.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
// Builds the shader as an engine object from its class id, which is what makes the static_cast
// below hold, and returns the wrapper of a new material over it. The shader itself is not handed
// back.
MonoObject* NewMaterialFromShader(MonoString* text)
{
    if (text == nullptr)
        return nullptr;
    char* source = mono_string_to_utf8(text);
    Object* object = CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    // The reset comes before SetScript, so the source is given to an object that has already been
    // through it.
    object->Reset();
    auto* shader = static_cast<Shader*>(object);
    shader->SetScript(source);
    // The UTF-8 copy is the caller's to release, with mono_free, once SetScript has read it.
    mono_free(source);
    return ObjectToScriptingObject(Vorna::Material::CreateMaterial(shader, 0));
}

// False where the device is not the host's own Null device.
uint8_t SetDeviceSupport(uint8_t fixedFunction, uint8_t framebuffers, uint8_t depthFormat)
{
    auto* device = dynamic_cast<HostNullDevice*>(GetGfxDevice());
    if (device == nullptr)
        return 0;
    // Each call sets all three capabilities, on or off, so a test must pass the values it wants to
    // keep as well. Of the render texture formats only the depth entry changes.
    device->WritableCaps().hasFixedFunction = fixedFunction != 0;
    device->WritableCaps().hasFramebufferObjects = framebuffers != 0;
    device->WritableCaps().renderTextureFormatSupported[kRTFormatDepth] = depthFormat != 0;
    return 1;
}

// -1 where the device is not the host's own Null device.
int32_t UserBackfaceMode()
{
    auto* device = dynamic_cast<HostNullDevice*>(GetGfxDevice());
    return device == nullptr ? -1 : (device->GetUserBackfaceMode() ? 1 : 0);
}

// 0xRRGGBB per pixel, bottom row first; null when the texture cannot be made
// active.
MonoArray* ReadRenderTexture(MonoObject* wrapper)
{
    // A wrong wrapper or a failed SetActive returns before any GL call is made.
    auto* texture = wrapper != nullptr ? dynamic_cast<RenderTexture*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
    if (texture == nullptr || !RenderTexture::SetActive(texture))
        return nullptr;
    const int width = texture->GetWidth();
    const int height = texture->GetHeight();
    // Four bytes to a pixel keep each row a multiple of four bytes long, so GL's default pack
    // alignment adds no padding between rows.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    glFinish();
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Must follow the read, which takes its pixels from the active target. No render texture is
    // active afterwards, even if another one was before the call.
    RenderTexture::SetActive(nullptr);
    MonoArray* pixels = mono_array_new(mono_domain_get(), mono_get_int32_class(), uintptr_t(width) * uintptr_t(height));
    // The order of glReadPixels is kept: in a texture 4 wide, pixel (1, 2) counted from the bottom
    // is element 2 * 4 + 1 = 9, from bytes 36 to 38. Bytes 255, 128, 0 become 0xFF8000; alpha is
    // dropped, so no element is negative.
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        mono_array_set(pixels, int32_t, i,
                       int32_t(uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2]));
    return pixels;
}

// Asks the global keyword set. A name the map does not know gives 0 without its keyword being
// looked at, since the && stops at known.
uint8_t KeywordEnabled(MonoString* name)
{
    if (name == nullptr)
        return 0;
    char* text = mono_string_to_utf8(name);
    ShaderKeyword keyword;
    const bool known = ShaderKeywordMap::Find(text, keyword);
    mono_free(text);
    return known && GlobalShaderKeywords().IsEnabled(keyword) ? 1 : 0;
}

Vorna::Material* MaterialOf(MonoObject* wrapper)
{
    return wrapper != nullptr ? dynamic_cast<Vorna::Material*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
}

// What a material's matrix property holds; false when it holds none.
uint8_t MaterialMatrix(MonoObject* wrapper, MonoString* name, float* values)
{
    // The caller's array must have room for 16 floats; it is zeroed first so that each early
    // return leaves it defined.
    for (int i = 0; i < 16; ++i)
        values[i] = 0.0f;
    Vorna::Material* material = MaterialOf(wrapper);
    if (material == nullptr || name == nullptr || material->GetProperties() == nullptr)
        return 0;
    FastPropertyName id;
    id.index = ScriptingStringToPropertyID(name);
    int count = 0;
    const float* run = material->GetProperties()->GetArray(id, count);
    // A shorter run, such as a vector's 4 floats, does not count as a matrix; of a longer one the
    // first 16 floats are taken, in their stored order and without transposing.
    if (run == nullptr || count < 16)
        return 0;
    for (int i = 0; i < 16; ++i)
        values[i] = run[i];
    return 1;
}

// Null at whichever step finds nothing: no material, no name, no property sheet, no entry for the
// name, or an entry whose texture is empty or not a Texture.
MonoObject* MaterialTexture(MonoObject* wrapper, MonoString* name)
{
    Vorna::Material* material = MaterialOf(wrapper);
    if (material == nullptr || name == nullptr)
        return nullptr;
    FastPropertyName id;
    id.index = ScriptingStringToPropertyID(name);
    const Pennaform::PropertySheet* sheet = material->GetProperties();
    const Pennaform::TexEnv* env = sheet != nullptr ? sheet->GetTexEnv(id) : nullptr;
    auto* texture = env != nullptr ? dynamic_cast<Texture*>(env->GetTexture()) : nullptr;
    return texture != nullptr ? ObjectToScriptingObject(texture) : nullptr;
}

// -1 for anything but a shader.
int32_t ShaderMaximumLOD(MonoObject* wrapper)
{
    auto* shader = wrapper != nullptr ? dynamic_cast<Shader*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
    return shader != nullptr ? shader->GetMaximumLOD() : -1;
}

// One slot, holding the material.
void SetSharedMaterial(MonoObject* rendererWrapper, MonoObject* materialWrapper)
{
    auto* renderer = rendererWrapper != nullptr
                         ? dynamic_cast<Renderer*>(ScriptingObjectGetCachedPtr(rendererWrapper))
                         : nullptr;
    if (renderer == nullptr)
        return;
    // The count is set first, so that slot 0 exists when it is written. A null wrapper, or one
    // that is not a material's, stores a null material there.
    renderer->SetMaterialCount(1);
    renderer->SetMaterialPPtr(0, PPtr<Vorna::Material>(MaterialOf(materialWrapper)));
}

// The name after the prefix must be the managed method's own, and the function's types must match
// its declaration, as nothing here compares them.
template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.WaterHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

// Mono finds these by name when managed code calls them, so the registration has to come before
// the first test that uses one.
void RegisterWaterHostCalls()
{
    Add("NewMaterialFromShader", &NewMaterialFromShader);
    Add("SetDeviceSupport", &SetDeviceSupport);
    Add("UserBackfaceMode", &UserBackfaceMode);
    Add("ReadRenderTexture", &ReadRenderTexture);
    Add("KeywordEnabled", &KeywordEnabled);
    Add("SetSharedMaterial", &SetSharedMaterial);
    Add("ShaderMaximumLOD", &ShaderMaximumLOD);
    Add("MaterialMatrix", &MaterialMatrix);
    Add("MaterialTexture", &MaterialTexture);
}
}  // namespace managed_tests
