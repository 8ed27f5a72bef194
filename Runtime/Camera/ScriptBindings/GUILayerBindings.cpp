// The handlers of GUIElement, GUILayer and GUITexture: the two hit tests,
// and a GUI texture's colour, texture and pixel inset.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/ScriptBindings/GUILayerHandlers.h"
#include "Runtime/Textures/Texture.h"

namespace
{
GUITexture& GUITextureOf(MonoObject* self)
{
    return ScriptingObjectToReference<GUITexture>(self);
}
}  // namespace

// Only x and y count; without a camera the window is the reference.
ScriptingBool GUIElement_INTERNAL_CALL_HitTest(MonoObject* self, Vector3f* screenPosition, MonoObject* camera)
{
    GUIElement& element = ScriptingObjectToReference<GUIElement>(self);
    const Rectf reference = GetCameraOrWindowRect(ScriptingObjectToObject<Camera>(camera));
    return BoolToScriptingBool(element.HitTest(Vector2f(screenPosition->x, screenPosition->y), reference));
}

MonoObject* GUILayer_INTERNAL_CALL_HitTest(MonoObject* self, Vector3f* screenPosition)
{
    GUILayer& layer = ScriptingObjectToReference<GUILayer>(self);
    return ObjectToScriptingObject(layer.HitTest(Vector2f(screenPosition->x, screenPosition->y)));
}

void GUITexture_INTERNAL_get_color(MonoObject* self, ColorRGBAf* value)
{
    *value = GUITextureOf(self).GetColor();
}

void GUITexture_INTERNAL_set_color(MonoObject* self, ColorRGBAf* value)
{
    GUITexture& texture = GUITextureOf(self);
    texture.SetColor(*value);
}

MonoObject* GUITexture_get_texture(MonoObject* self)
{
    return ObjectToScriptingObject(GUITextureOf(self).GetTexture());
}

void GUITexture_set_texture(MonoObject* self, MonoObject* value)
{
    GUITexture& element = GUITextureOf(self);
    element.SetTexture(ScriptingObjectToObject<Texture>(value));
}

void GUITexture_INTERNAL_get_pixelInset(MonoObject* self, Rectf* value)
{
    *value = GUITextureOf(self).PixelInset();
}

// The inset is read at the next draw; nothing is rebuilt.
void GUITexture_INTERNAL_set_pixelInset(MonoObject* self, Rectf* value)
{
    GUITexture& element = GUITextureOf(self);
    element.PixelInset() = *value;
}
