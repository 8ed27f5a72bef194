// The VornaTests.RenderHost internal calls: the window size and a camera's
// viewport as a resize or the scene would set them, and what the tests
// read of cameras, GUI texts and fonts that scripts cannot see.
#include <cstdlib>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
template <class T>
T* Of(MonoObject* wrapper)
{
    return wrapper != nullptr ? dynamic_cast<T*>(ScriptingObjectGetCachedPtr(wrapper)) : nullptr;
}

// The host starts no graphics settings, which make the render manager in
// the player: the first test that needs it makes it, for the rest of the run.
RenderManager& Manager()
{
    if (GetRenderManagerPtr() == nullptr)
    {
        InitializeRenderManager();
        std::atexit(&CleanupRenderManager);
    }
    return GetRenderManager();
}

void SetWindowSize(float width, float height)
{
    Manager().SetWindowRect(Rectf(0.0f, 0.0f, width, height));
}

void SetViewport(MonoObject* camera, float x, float y, float width, float height)
{
    if (Camera* target = Of<Camera>(camera))
        target->SetNormalizedViewportRect(Rectf(x, y, width, height));
}

uint8_t IsProjectionImplicit(MonoObject* camera)
{
    Camera* target = Of<Camera>(camera);
    return target != nullptr && target->IsProjectionImplicit();
}

uint8_t IsViewImplicit(MonoObject* camera)
{
    Camera* target = Of<Camera>(camera);
    return target != nullptr && target->IsViewImplicit();
}

uint8_t IsProjectionDirty(MonoObject* camera)
{
    Camera* target = Of<Camera>(camera);
    return target != nullptr && target->IsProjectionDirty();
}

int32_t RenderingPathField(MonoObject* camera)
{
    Camera* target = Of<Camera>(camera);
    return target != nullptr ? target->GetRenderingPathField() : -2;
}

int32_t TargetTextureId(MonoObject* camera)
{
    Camera* target = Of<Camera>(camera);
    return target != nullptr ? target->GetTargetTextureId() : -1;
}

int32_t CurrentCameraId()
{
    return Manager().GetCurrentCameraId();
}

// Camera.current outside a render, as a GUI pass after the cameras sees it.
void SetCurrentCamera(MonoObject* camera)
{
    Manager().SetCurrentCamera(Of<Camera>(camera));
}

int32_t TextAlignmentField(MonoObject* text)
{
    GUIText* target = Of<GUIText>(text);
    return target != nullptr ? target->GetAlignment() : -1;
}

int32_t TextAnchorField(MonoObject* text)
{
    GUIText* target = Of<GUIText>(text);
    return target != nullptr ? target->GetAnchor() : -1;
}

MonoString* TextField(MonoObject* text)
{
    GUIText* target = Of<GUIText>(text);
    return target != nullptr ? CreateScriptingString(target->GetText()) : nullptr;
}

float CharacterWidth(MonoObject* font, uint16_t ch, int32_t size, int32_t style)
{
    Font* target = Of<Font>(font);
    return target != nullptr ? target->GetCharacterWidth(ch, size, uint32_t(style)) : -1.0f;
}

int32_t LastUsedFrame(MonoObject* font, int32_t index)
{
    Font* target = Of<Font>(font);
    if (target == nullptr || index < 0 || size_t(index) >= target->GetCharacterInfos().size())
        return -1;
    return target->GetCharacterInfos()[size_t(index)].lastUsedInFrame;
}

int32_t FontNameCount(MonoObject* font)
{
    Font* target = Of<Font>(font);
    return target != nullptr ? int32_t(target->GetFontNames().size()) : -1;
}

// The offset a material gives the named texture, which scripts can set but
// not read; (0, 0) for a texture it does not have.
void TextureOffset(MonoObject* material, MonoString* propertyName, Vector2f* offset)
{
    *offset = Vector2f(0.0f, 0.0f);
    Vorna::Material* target = Of<Vorna::Material>(material);
    if (target == nullptr)
        return;
    FastPropertyName id;
    id.index = ScriptingStringToPropertyID(propertyName);
    if (const Pennaform::PropertySheet* sheet = target->GetPropertiesIfBuilt())
        if (const Pennaform::TexEnv* env = sheet->GetTexEnv(id))
        {
            *offset = Vector2f(env->GetOffsetX(), env->GetOffsetY());
            return;
        }
    const auto saved = target->GetSavedTexEnvs().find(id);
    if (saved != target->GetSavedTexEnvs().end())
        *offset = saved->second.offset;
}

// Scripts' property names as the shader runtime's ids, as the player
// installs them at start-up; the host leaves them out unless a test asks.
class HostPropertyNames final : public IScriptingPropertyNames
{
public:
    int InternPropertyName(const char* name) override { return PropertyToID(name); }
};
HostPropertyNames s_HostPropertyNames;

void InternPropertyNames(uint8_t on)
{
    SetScriptingPropertyNames(on != 0 ? &s_HostPropertyNames : nullptr);
}

// The onscreen cameras drawn into the frame, GUI layers included: the
// host's frame loop leaves rendering out.
void RenderCameras()
{
    GetRenderManager().RenderCameras();
}

// The pixel-format conversions the device uploads through, which the player
// installs at start-up and the host only when a test asks.
void InstallImageServices()
{
    InstallImageDeviceServices();
}

// Gives the renderer that many material slots, which scripts cannot do;
// each empty slot becomes the renderer's own material when scripts read it.
void SetMaterialCount(MonoObject* renderer, int32_t count)
{
    if (Renderer* target = Of<Renderer>(renderer))
        target->SetMaterialCount(count);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.RenderHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void RegisterRenderHostCalls()
{
    Add("SetWindowSize", &SetWindowSize);
    Add("SetViewport", &SetViewport);
    Add("IsProjectionImplicit", &IsProjectionImplicit);
    Add("IsViewImplicit", &IsViewImplicit);
    Add("IsProjectionDirty", &IsProjectionDirty);
    Add("RenderingPathField", &RenderingPathField);
    Add("TargetTextureId", &TargetTextureId);
    Add("CurrentCameraId", &CurrentCameraId);
    Add("SetCurrentCamera", &SetCurrentCamera);
    Add("TextAlignmentField", &TextAlignmentField);
    Add("TextAnchorField", &TextAnchorField);
    Add("TextField", &TextField);
    Add("CharacterWidth", &CharacterWidth);
    Add("LastUsedFrame", &LastUsedFrame);
    Add("FontNameCount", &FontNameCount);
    Add("TextureOffset", &TextureOffset);
    Add("SetMaterialCount", &SetMaterialCount);
    Add("InternPropertyNames", &InternPropertyNames);
    Add("RenderCameras", &RenderCameras);
    Add("InstallImageServices", &InstallImageServices);
}
}  // namespace managed_tests
