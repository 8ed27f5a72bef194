#pragma once
// GUI windows: scripts declare windows (plain or one modal one) from their
// GUI method; the engine keeps them between events, orders and focuses
// them, routes each event to the right window, draws them, lets the user
// drag them, and calls each window's script delegate for its contents with
// the window's own clip rectangle, control ids and keyboard focus.
//
// A window lives from the layout pass that first declares it until a layout
// pass that does not. The window set belongs to the GUI state during a
// dispatch and to the GUI manager between events.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

typedef struct _MonoObject MonoObject;

struct GUIWindow
{
    int32_t id = 0;
    ObjectGUIState objectState;
    Rectf rect;
    int32_t depth = -1;  // lower is in front
    GUIContent title;
    bool used = false;
    bool moved = false;  // the next declaration keeps the rect
    bool forceRect = false;
    // Pinned script objects (GC handles; 0: none), released after every event.
    uint32_t delegate = 0;
    uint32_t skin = 0;
    uint32_t style = 0;
    const GUIStyle* nativeStyle = nullptr;  // the style handle's record
    // The GUI state at declaration time, restored while the contents run.
    bool enabled = true;
    ColorRGBAf color{1, 1, 1, 1};
    ColorRGBAf backgroundColor{1, 1, 1, 1};
    ColorRGBAf contentColor{1, 1, 1, 1};
    Matrix4x4f matrix;
    // Drag state: the pointer's offset from the origin and the size.
    Vector2f dragOffset;
    Vector2f dragSize;

    void ReleaseScriptReferences();
};

class GUIWindowState
{
public:
    ~GUIWindowState();

    std::vector<std::unique_ptr<GUIWindow>> windows;  // front to back once sorted
    int32_t focusedWindow = -1;                       // -1: none
    bool needsSort = false;
    GUIWindow* currentWindow = nullptr;
    std::unique_ptr<GUIWindow> modalWindow;

    GUIWindow* FindWindow(int32_t id);
    void SortWindows();
    void ReleaseScriptReferences();
};

/// Calls a window's contents. The engine's caller runs the managed
/// "CallWindowDelegate"; tests install their own. Answers false when the
/// contents threw and the managed GUI did not take the exception.
class GUIWindowContents
{
public:
    virtual ~GUIWindowContents() = default;
    virtual void CallWindowDelegate(GUIState& state, GUIWindow& window) = 0;
};
/// Null restores the managed caller.
void SetGUIWindowContents(GUIWindowContents* contents);

namespace GUIWindows
{
/// Declares a window for this pass and returns its rect. style is the
/// native record of styleObject (either may be null).
Rectf DoWindow(GUIState& state, int32_t id, const Rectf& clientRect, MonoObject* delegate,
               const GUIContent& title, const GUIStyle* style, MonoObject* styleObject, MonoObject* skin,
               bool forceRect, bool modal);
void DragWindow(GUIState& state, const Rectf& dragRect);
void BringWindowToFront(GUIState& state, int32_t id);
void BringWindowToBack(GUIState& state, int32_t id);
void FocusWindow(GUIState& state, int32_t id);
void UnfocusWindow(GUIState& state);
Rectf GetWindowRect(GUIState& state, int32_t id);
void MoveWindow(GUIState& state, int32_t id, const Rectf& rect);
bool HasModalWindow(GUIState& state);

void BeginWindows(GUIState& state, bool clipSetup, bool ignoreModal);
void EndWindows(GUIState& state, bool ignoreModal);
void EndModalWindow(GUIState& state);
void ReleaseScriptReferences(GUIState& state);
GUIWindow* GetFocusedWindow(GUIState& state);
}  // namespace GUIWindows

/// Makes the windows the GUI state's window services.
void InstallGUIWindows();
void UninstallGUIWindows();

inline constexpr const char* kGUITwoModalWindows = "You cannot show two modal windows at once";
inline constexpr const char* kGUIModalWindowsAtOnce =
    "Attempting to show modal windows at once; the newer windows will not be modal";
inline constexpr const char* kGUIDragWindowOutsideCallback = "Dragwindow can only be called within a window callback";
