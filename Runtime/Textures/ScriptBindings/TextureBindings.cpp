// The handlers of Texture, Texture2D and RenderTexture: sizes, the wrap
// mode, the device's texture name, creating and filling 2D textures from
// scripts, and the render-texture settings that may change before the
// texture's surfaces exist. Also the web request's texture.
#include <cstdint>
#include <string>

#include "Runtime/Bindings/BindingCreation.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/WebBindings.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/ScriptBindings/TextureHandlers.h"
#include "Runtime/Textures/ScriptBindings/WWWTextureHandlers.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
constexpr const char kTextureInvalidParameters[] = "Failed to create texture because of invalid parameters.";
// Texture::SetStoredColorSpace's values.
constexpr int kColorSpaceLinear = 0;
constexpr int kColorSpaceSRGB = 1;

/// Raises the engine's exception, naming the texture, unless scripts may
/// touch its pixels.
Texture2D& ReadableOrRaise(MonoObject* self)
{
    Texture2D& texture = ScriptingObjectToReference<Texture2D>(self);
    if (!texture.IsReadable())
        RaiseVornaException(FormatLogText(kTextureNotReadableFromScripts, texture.GetName()));
    return texture;
}

/// A script's native texture name, adopted only when the device knows it
/// as a texture: any other number would bind whatever the name happens to
/// be later, or nothing.
bool IsAdoptableNativeTexture(uint32_t name)
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr && device->IsNativeTexture(name);
}
}  // namespace

// --- Texture ---

int32_t Texture_Internal_GetWidth(MonoObject* mono)
{
    return ScriptingObjectToReference<Texture>(mono).GetDataWidth();
}

int32_t Texture_Internal_GetHeight(MonoObject* mono)
{
    return ScriptingObjectToReference<Texture>(mono).GetDataHeight();
}

void Texture_set_wrapMode(MonoObject* self, int32_t value)
{
    ScriptingObjectToReference<Texture>(self).SetWrapMode(value);
}

int32_t Texture_GetNativeTextureID(MonoObject* self)
{
    return int32_t(ScriptingObjectToReference<Texture>(self).GetNativeTextureID());
}

// --- Texture2D ---

void Texture2D_Internal_Create(MonoObject* mono, int32_t width, int32_t height, int32_t format, ScriptingBool mipmap,
                               ScriptingBool linear, void* nativeTex)
{
    if (!mono)
        RaiseNullReferenceExceptionEmpty();
    // GL names are 32-bit; a wider number names no texture.
    const uintptr_t nativeName = reinterpret_cast<uintptr_t>(nativeTex);
    CreateEngineObjectForWrapper<Texture2D>(mono, [&](Texture2D& texture) {
        if (nativeName != 0 && (nativeName > UINT32_MAX || !IsAdoptableNativeTexture(uint32_t(nativeName))))
            return std::string(kTextureInvalidParameters);
        const uint32_t flags = ScriptingBoolToBool(mipmap) ? kTextureCreateMipMaps : 0u;
        if (!texture.InitTexture(width, height, TextureFormat(format), flags, 1, uint32_t(nativeName)))
            return std::string(kTextureInvalidParameters);
        texture.SetStoredColorSpace(ScriptingBoolToBool(linear) ? kColorSpaceLinear : kColorSpaceSRGB);
        return std::string();
    });
}

void Texture2D_SetPixels(MonoObject* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                         MonoArray* colors, int32_t miplevel)
{
    Texture2D& texture = ReadableOrRaise(self);
    // The array's own length bounds what is read: null is an empty array.
    const int count = GetScriptingArrayLength(colors);
    const auto* elements =
        count > 0 ? static_cast<const ColorRGBAf*>(GetScriptingArrayElementAddress(colors, 0, sizeof(ColorRGBAf)))
                  : nullptr;
    texture.SetPixels(x, y, blockWidth, blockHeight, count, elements, miplevel, 0);
}

void Texture2D_Apply(MonoObject* self, ScriptingBool updateMipmaps, ScriptingBool makeNoLongerReadable)
{
    ReadableOrRaise(self).Apply(ScriptingBoolToBool(updateMipmaps), ScriptingBoolToBool(makeNoLongerReadable));
}

// --- RenderTexture ---

void RenderTexture_Internal_CreateRenderTexture(MonoObject* rt)
{
    if (!rt)
        RaiseNullReferenceExceptionEmpty();
    // Surface creation reads the flag, so it is set before Reset, which
    // keeps it, and before FinishLoad.
    RenderTexture* texture = NewObject<RenderTexture>(kMemBaseObject);
    if (!texture)
        RaiseNullReferenceExceptionEmpty();
    AllocateInstanceIdAndInsert(*texture);
    texture->SetCreatedByScript(true);
    texture->Reset();
    BindScriptingObjectLocked(rt, texture);
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
}

int32_t RenderTexture_Internal_GetWidth(MonoObject* mono)
{
    return ScriptingObjectToReference<RenderTexture>(mono).GetWidth();
}

void RenderTexture_Internal_SetWidth(MonoObject* mono, int32_t width)
{
    ScriptingObjectToReference<RenderTexture>(mono).SetWidth(width);
}

int32_t RenderTexture_Internal_GetHeight(MonoObject* mono)
{
    return ScriptingObjectToReference<RenderTexture>(mono).GetHeight();
}

void RenderTexture_Internal_SetHeight(MonoObject* mono, int32_t width)
{
    ScriptingObjectToReference<RenderTexture>(mono).SetHeight(width);
}

void RenderTexture_Internal_SetSRGBReadWrite(MonoObject* mono, ScriptingBool sRGB)
{
    ScriptingObjectToReference<RenderTexture>(mono).SetSRGBReadWrite(ScriptingBoolToBool(sRGB));
}

void RenderTexture_set_depth(MonoObject* self, int32_t value)
{
    RenderTexture& texture = ScriptingObjectToReference<RenderTexture>(self);
    texture.SetDepthFormat(value <= 0 ? kRTDepthNone : value <= 16 ? kRTDepth16 : kRTDepth24);
}

void RenderTexture_set_isPowerOfTwo(MonoObject* self, ScriptingBool)
{
    // Accepted for old scripts; the device decides from the size.
    ScriptingObjectToReference<RenderTexture>(self);
}

void RenderTexture_set_format(MonoObject* self, int32_t value)
{
    ScriptingObjectToReference<RenderTexture>(self).SetColorFormat(RenderTextureFormat(value));
}

// --- WWW ---

MonoObject* WWW_GetTexture(MonoObject* self, ScriptingBool markNonReadable)
{
    WWW& request = ScriptWebRequestOrRaise(self);
    Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, kMemTexture, kCreateObjectDefault);
    if (object == nullptr)
        RaiseNullReferenceExceptionEmpty();
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    Texture2D& texture = *static_cast<Texture2D*>(object);
    // The received bytes are complete only once the request finished; before
    // that the decoders get none and the texture is the placeholder.
    const bool done = request.IsDone();
    const uint8_t* bytes = done ? request.GetData() : nullptr;
    const size_t size = done && bytes ? request.GetSize() : 0;
    texture.ReadImageFile(bytes, size, false, ScriptingBoolToBool(markNonReadable));
    return ObjectToScriptingObject(&texture);
}
