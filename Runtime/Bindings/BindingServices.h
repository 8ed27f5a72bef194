#pragma once
// What the script bindings reach through installed hooks: the shell's
// displays and the process's end (the shell sits above every engine
// library), and the source of touches. Each answers neutrally until it is
// installed: no displays, the platform's touch slots, and an abort for an
// exception on the main thread. The bindings of later subsystems live in
// those subsystems' own ScriptBindings folders and call their classes
// directly.
//
// Main thread only.
#include <cstdint>

struct Touch;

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
