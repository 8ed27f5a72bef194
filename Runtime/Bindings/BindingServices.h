#pragma once
// What the script bindings reach of the layers above them: the GUI's view of
// events, the graphics device, the shell's displays, touches and the
// process's end. Each is installed at start-up by the layer that has it (the
// GUI, the device, the shell) and answers neutrally until then: events read
// as stored, no render textures, no displays, the platform's touch slots,
// and an abort for an exception on the main thread.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

struct InputEventRecord;
struct Touch;

// --- The GUI's view of events ---------------------------------------------------------

class ScriptGUIEvents
{
public:
    virtual ~ScriptGUIEvents() = default;
    /// The type as the GUI currently sees the event.
    virtual int FilterEventType(const InputEventRecord& event) = 0;
    /// The type as the given control sees the event.
    virtual int FilterEventTypeForControl(const InputEventRecord& event, int controlID) = 0;
    /// Makes the event the GUI state's current event.
    virtual void SetCurrentEvent(InputEventRecord* event) = 0;
};
/// Not owned; null removes it.
void InstallScriptGUIEvents(ScriptGUIEvents* events);
ScriptGUIEvents* GetScriptGUIEvents();

// --- The graphics device ---------------------------------------------------------------

class ScriptGraphicsDevice
{
public:
    virtual ~ScriptGraphicsDevice() = default;
    /// Whether render textures can be made at all.
    virtual bool SupportsRenderTextures() const = 0;
    /// The device's flag for the format; false for a number it has none for.
    virtual bool SupportsRenderTextureFormat(int format) const = 0;
    /// 0 none, 1 restricted, 2 full.
    virtual int GetNPOTSupport() const = 0;
    virtual void SetUserBackfaceMode(bool enable) = 0;
    virtual Matrix4x4f GetWorldMatrix() const = 0;
    virtual Matrix4x4f GetViewMatrix() const = 0;
    virtual Matrix4x4f GetProjectionMatrix() const = 0;
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    /// Every cached state becomes unknown.
    virtual void InvalidateState() = 0;
};
/// Not owned; null removes it.
void InstallScriptGraphicsDevice(ScriptGraphicsDevice* device);
ScriptGraphicsDevice* GetScriptGraphicsDevice();

/// The shell calls this when an overlay that drew into the engine's context
/// has gone: the device forgets its cached state and keeps its world, view
/// and projection matrices. Nothing without a device.
extern "C" void RestoreGraphicsStateAfterOverlay();

// --- The shell's displays ----------------------------------------------------------------

/// A display as the shell published it in its display list.
using ScriptDisplayHandle = intptr_t;

/// The shell's display functions; any entry may be null. A handle counts
/// only while isDisplayAvailable answers true for it.
struct ScriptDisplayFunctions
{
    bool (*isDisplayAvailable)(ScriptDisplayHandle display) = nullptr;
    void (*getDisplaySize)(ScriptDisplayHandle display, int* outWidth, int* outHeight) = nullptr;
    void (*getDisplayBuffers)(ScriptDisplayHandle display, void** outColor, void** outDepth) = nullptr;
    void (*setRenderingResolution)(ScriptDisplayHandle display, int width, int height) = nullptr;
};
/// Copied; null restores the empty table (no display counts).
void SetScriptDisplayFunctions(const ScriptDisplayFunctions* functions);
const ScriptDisplayFunctions& GetScriptDisplayFunctions();

/// The managed int that crosses by address.
struct ScriptingInt32
{
    int32_t value;
};
/// The managed RenderBuffer: an instance id, then the native buffer.
struct ScriptingRenderBuffer
{
    int32_t renderTextureInstanceID;
    void* bufferPtr;
};
static_assert(sizeof(ScriptingRenderBuffer) == 16);

// --- Touches -------------------------------------------------------------------------------

/// Where the input bindings read the frame's touches; the default is the
/// platform's touch slots.
class ScriptTouchSource
{
public:
    virtual ~ScriptTouchSource() = default;
    virtual int GetTouchCount() = 0;
    /// False when the index-th touch cannot be had.
    virtual bool GetTouch(int index, Touch& out) = 0;
};
/// Not owned; null restores the platform's slots.
void InstallScriptTouchSource(ScriptTouchSource* source);
ScriptTouchSource& GetScriptTouchSource();

// --- The process's end ------------------------------------------------------------------------

/// Ends the process at once and abnormally; must not return.
using UnhandledExceptionTerminator = void (*)();
/// Null restores the default, std::abort.
void SetUnhandledExceptionTerminator(UnhandledExceptionTerminator terminator);
