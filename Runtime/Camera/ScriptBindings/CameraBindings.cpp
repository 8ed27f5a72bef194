// The handlers of Camera and Light: projection and clear settings, render
// targets, the view and projection matrices, point conversions, finding
// cameras, rendering on request, and a light's colour and intensity.
#include <cstring>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/ScriptBindings/CameraHandlers.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Scene/GameObjectQueries.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
Camera& CameraOf(MonoObject* self)
{
    return ScriptingObjectToReference<Camera>(self);
}

Light& LightOf(MonoObject* self)
{
    return ScriptingObjectToReference<Light>(self);
}

// A managed Matrix4x4 is only 4-aligned, while Matrix4x4f asks for 16: the
// sixteen floats cross as bytes, never through the pointer's type.
void CopyMatrixOut(const Matrix4x4f& matrix, Matrix4x4f* destination)
{
    std::memcpy(static_cast<void*>(destination), &matrix, sizeof(float) * 16);
}

Matrix4x4f CopyMatrixIn(const Matrix4x4f* source)
{
    Matrix4x4f matrix;
    std::memcpy(&matrix, static_cast<const void*>(source), sizeof(float) * 16);
    return matrix;
}

void AppendCameras(MonoArray* array, int& index, const RenderManager::CameraList& cameras)
{
    for (const PPtr<Camera>& camera : cameras)
        SetScriptingArrayObjectElement(array, index++, ObjectToScriptingObject(camera.Dereference()));
}
}  // namespace

// --- Camera: settings ---

float Camera_get_fieldOfView(MonoObject* self)
{
    return CameraOf(self).GetFieldOfView();
}

void Camera_set_fieldOfView(MonoObject* self, float value)
{
    CameraOf(self).SetFieldOfView(value);
}

float Camera_get_nearClipPlane(MonoObject* self)
{
    return CameraOf(self).GetNear();
}

void Camera_set_nearClipPlane(MonoObject* self, float value)
{
    CameraOf(self).SetNear(value);
}

float Camera_get_farClipPlane(MonoObject* self)
{
    return CameraOf(self).GetFar();
}

void Camera_set_farClipPlane(MonoObject* self, float value)
{
    CameraOf(self).SetFar(value);
}

// Stored as given, also a value no path has: the render loop decides what
// it draws with.
void Camera_set_renderingPath(MonoObject* self, int32_t value)
{
    CameraOf(self).SetRenderingPathField(value);
}

float Camera_get_orthographicSize(MonoObject* self)
{
    return CameraOf(self).GetOrthographicSize();
}

void Camera_set_orthographicSize(MonoObject* self, float value)
{
    CameraOf(self).SetOrthographicSize(value);
}

ScriptingBool Camera_get_orthographic(MonoObject* self)
{
    return BoolToScriptingBool(CameraOf(self).GetOrthographic());
}

void Camera_set_orthographic(MonoObject* self, ScriptingBool value)
{
    CameraOf(self).SetOrthographic(ScriptingBoolToBool(value));
}

float Camera_get_aspect(MonoObject* self)
{
    return CameraOf(self).GetAspect();
}

void Camera_set_aspect(MonoObject* self, float value)
{
    CameraOf(self).SetAspect(value);
}

int32_t Camera_get_cullingMask(MonoObject* self)
{
    return int32_t(CameraOf(self).GetCullingMask());
}

void Camera_set_cullingMask(MonoObject* self, int32_t value)
{
    CameraOf(self).SetCullingMask(uint32_t(value));
}

int32_t Camera_get_eventMask(MonoObject* self)
{
    return int32_t(CameraOf(self).GetEventMask());
}

void Camera_INTERNAL_get_backgroundColor(MonoObject* self, ColorRGBAf* value)
{
    *value = CameraOf(self).GetBackgroundColor();
}

// The colour is read at the next clear; nothing else depends on it.
void Camera_INTERNAL_set_backgroundColor(MonoObject* self, ColorRGBAf* value)
{
    CameraOf(self).SetBackgroundColor(*value);
}

int32_t Camera_get_clearFlags(MonoObject* self)
{
    return int32_t(CameraOf(self).GetClearFlags());
}

void Camera_set_clearFlags(MonoObject* self, int32_t value)
{
    CameraOf(self).SetClearFlags(uint32_t(value));
}

int32_t Camera_get_depthTextureMode(MonoObject* self)
{
    return CameraOf(self).GetDepthTextureMode();
}

void Camera_set_depthTextureMode(MonoObject* self, int32_t value)
{
    CameraOf(self).SetDepthTextureMode(value);
}

// --- Camera: rectangles and targets ---

void Camera_INTERNAL_get_pixelRect(MonoObject* self, Rectf* value)
{
    *value = CameraOf(self).GetPixelViewportRect();
}

float Camera_get_pixelWidth(MonoObject* self)
{
    return CameraOf(self).GetPixelViewportRect().width;
}

float Camera_get_pixelHeight(MonoObject* self)
{
    return CameraOf(self).GetPixelViewportRect().height;
}

MonoObject* Camera_get_targetTexture(MonoObject* self)
{
    return ObjectToScriptingObject(CameraOf(self).GetTargetTexture());
}

// A null or destroyed texture resolves to null: the camera draws to the
// screen again.
void Camera_set_targetTexture(MonoObject* self, MonoObject* value)
{
    Camera& camera = CameraOf(self);
    camera.SetTargetTexture(ScriptingObjectToObject<RenderTexture>(value));
}

// --- Camera: matrices ---

void Camera_INTERNAL_get_worldToCameraMatrix(MonoObject* self, Matrix4x4f* value)
{
    CopyMatrixOut(CameraOf(self).GetWorldToCameraMatrix(), value);
}

void Camera_INTERNAL_set_worldToCameraMatrix(MonoObject* self, Matrix4x4f* value)
{
    Camera& camera = CameraOf(self);
    camera.SetWorldToCameraMatrix(CopyMatrixIn(value));
}

void Camera_INTERNAL_get_projectionMatrix(MonoObject* self, Matrix4x4f* value)
{
    CopyMatrixOut(CameraOf(self).GetProjectionMatrix(), value);
}

void Camera_INTERNAL_set_projectionMatrix(MonoObject* self, Matrix4x4f* value)
{
    Camera& camera = CameraOf(self);
    camera.SetProjectionMatrix(CopyMatrixIn(value));
}

// --- Camera: conversions ---

void Camera_INTERNAL_CALL_WorldToScreenPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    Camera& camera = CameraOf(self);
    *value = camera.WorldToScreenPoint(*position);
}

// Registered raw: no transition out of managed code, so it must never raise,
// load, block or call out. A live wrapper keeps its camera's address, and a
// camera drawing to the screen, or to a texture already in memory, projects
// with arithmetic alone; anything else answers 0 and the managed caller takes
// the checked call above.
int32_t Camera_INTERNAL_CALL_TryWorldToScreenPoint(MonoObject* self, Vector3f* position, Vector3f* result) noexcept
{
    Object* object = ScriptingObjectGetCachedPtr(self);
    if (!object)
        return 0;
    Camera& camera = static_cast<Camera&>(*object);
    const int32_t target = camera.GetTargetTextureId();
    if (target != 0 && !FindLoadedObject(target))
        return 0;
    *result = camera.WorldToScreenPoint(*position);
    return 1;
}

// z plays no part: every point on the line through (x, y) gives one ray.
void Camera_INTERNAL_CALL_ScreenPointToRay(MonoObject* self, Vector3f* position, Ray* value)
{
    Camera& camera = CameraOf(self);
    *value = camera.ScreenPointToRay(position->x, position->y);
}

void Camera_INTERNAL_CALL_ViewportPointToRay(MonoObject* self, Vector3f* position, Ray* value)
{
    Camera& camera = CameraOf(self);
    *value = camera.ViewportPointToRay(position->x, position->y);
}

// --- Camera: finding and rendering ---

MonoObject* Camera_get_main()
{
    return ObjectToScriptingObject(static_cast<Object*>(FindMainCamera()));
}

MonoObject* Camera_get_current()
{
    RenderManager* manager = GetRenderManagerPtr();
    return ObjectToScriptingObject(manager ? manager->GetCurrentCamera() : nullptr);
}

// The on-screen cameras, then those with a target texture, each list in
// its drawing order.
MonoArray* Camera_get_allCameras()
{
    RenderManager* manager = GetRenderManagerPtr();
    const size_t count = manager ? manager->GetOnscreenCameras().size() + manager->GetOffscreenCameras().size() : 0;
    MonoArray* array = CreateScriptingArray(GetCommonScriptingClass(Camera::kClassId), int(count));
    if (!array || !manager)
        return array;
    int index = 0;
    AppendCameras(array, index, manager->GetOnscreenCameras());
    AppendCameras(array, index, manager->GetOffscreenCameras());
    return array;
}

// A camera rendering already refuses inside Camera::Render with the
// re-entry warning; another camera renders inside it (planar reflections)
// and the outer camera's state comes back afterwards.
void Camera_Render(MonoObject* self)
{
    CameraOf(self).RenderOnDemand(kRenderFlagSetRenderTarget, 0, "");
}

// --- Light ---

void Light_INTERNAL_get_color(MonoObject* self, ColorRGBAf* value)
{
    *value = LightOf(self).GetColor();
}

void Light_INTERNAL_set_color(MonoObject* self, ColorRGBAf* value)
{
    Light& light = LightOf(self);
    light.SetColor(*value);
}

float Light_get_intensity(MonoObject* self)
{
    return LightOf(self).GetIntensity();
}

void Light_set_intensity(MonoObject* self, float value)
{
    LightOf(self).SetIntensity(value);
}

// --- Skybox ---

MonoObject* Skybox_get_material(MonoObject* self)
{
    return ObjectToScriptingObject(ScriptingObjectToReference<Skybox>(self).GetMaterial());
}

// Null, or a destroyed material, stores no material: the render settings'
// sky shows again.
void Skybox_set_material(MonoObject* self, MonoObject* value)
{
    ScriptingObjectToReference<Skybox>(self).SetMaterial(ScriptingObjectToObject<Vorna::Material>(value));
}
