// The device's displays, the keyboard's record and the editor's gizmos for
// scripts.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Bindings/KeyboardRecord.h"

namespace
{
/// Display handles come back from scripts, which can pass any number: only a
/// handle of the shell's current list is handed on.
bool IsKnownDisplay(void* nativeDisplay)
{
    const ScriptDisplayFunctions& shell = GetScriptDisplayFunctions();
    return nativeDisplay && shell.isDisplayAvailable &&
           shell.isDisplayAvailable(reinterpret_cast<ScriptDisplayHandle>(nativeDisplay));
}

void DisplaySize(void* nativeDisplay, ScriptingInt32* w, ScriptingInt32* h)
{
    int width = 0;
    int height = 0;
    const ScriptDisplayFunctions& shell = GetScriptDisplayFunctions();
    if (IsKnownDisplay(nativeDisplay) && shell.getDisplaySize)
        shell.getDisplaySize(reinterpret_cast<ScriptDisplayHandle>(nativeDisplay), &width, &height);
    w->value = width;
    h->value = height;
}
}  // namespace

// --- VornaEngine.Display ---

void Display_GetSystemExtImpl(void* nativeDisplay, ScriptingInt32* w, ScriptingInt32* h)
{
    DisplaySize(nativeDisplay, w, h);
}

void Display_GetRenderingExtImpl(void* nativeDisplay, ScriptingInt32* w, ScriptingInt32* h)
{
    // Scripts are told the surface's size as the rendering extent as well.
    DisplaySize(nativeDisplay, w, h);
}

void Display_GetRenderingBuffersImpl(void* nativeDisplay, ScriptingRenderBuffer* color, ScriptingRenderBuffer* depth)
{
    const ScriptDisplayFunctions& shell = GetScriptDisplayFunctions();
    if (!IsKnownDisplay(nativeDisplay) || !shell.getDisplayBuffers)
        return;
    void* colorBuffer = nullptr;
    void* depthBuffer = nullptr;
    shell.getDisplayBuffers(reinterpret_cast<ScriptDisplayHandle>(nativeDisplay), &colorBuffer, &depthBuffer);
    // The records' instance ids are the managed side's own.
    color->bufferPtr = colorBuffer;
    depth->bufferPtr = depthBuffer;
}

void Display_SetRenderingResolutionImpl(void* nativeDisplay, int32_t w, int32_t h)
{
    const ScriptDisplayFunctions& shell = GetScriptDisplayFunctions();
    if (IsKnownDisplay(nativeDisplay) && shell.setRenderingResolution)
        shell.setRenderingResolution(reinterpret_cast<ScriptDisplayHandle>(nativeDisplay), w, h);
}

// --- VornaEngine.iPhoneKeyboard ---

void iPhoneKeyboard_Destroy(MonoObject* self)
{
    ReleaseKeyboardRecordOf(self);
}

// --- VornaEngine.Gizmos: editor drawing, which the player does not do ---

void Gizmos_INTERNAL_CALL_DrawLine(Vector3f*, Vector3f*) {}
void Gizmos_INTERNAL_CALL_DrawSphere(Vector3f*, float) {}
void Gizmos_INTERNAL_CALL_DrawCube(Vector3f*, Vector3f*) {}
void Gizmos_INTERNAL_set_color(ColorRGBAf*) {}
void Gizmos_INTERNAL_set_matrix(Matrix4x4f*) {}
