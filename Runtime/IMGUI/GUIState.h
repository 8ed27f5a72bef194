#pragma once
// GUIState: the one record every immediate-mode GUI operation reads and
// writes while script behaviours draw their GUI: the current event, the
// tints and flags scripts set (colours, enabled, changed, depth), tooltips,
// keyboard focus and the mouse capture, control ids, named controls, and
// the clip stack with the GUI matrix. The GUI manager fills it for every
// event it dispatches.
//
// Control ids: a behaviour's GUI asks for an id per control, by hint; the
// ids come back the same from one event to the next as long as the
// behaviour asks for the same hints in the same order, which is what lets a
// control keep the mouse capture or the keyboard focus across events.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

struct UTF16String;
class GUIWindowState;

/// Event types the GUI state and the manager handle by code.
enum GUIEventType : int32_t
{
    kGUIMouseDown = 0,
    kGUIMouseUp = 1,
    kGUIMouseMove = 2,
    kGUIMouseDrag = 3,
    kGUIKeyDown = 4,
    kGUIKeyUp = 5,
    kGUIScrollWheel = 6,
    kGUIRepaint = 7,
    kGUILayout = 8,
    kGUIIgnore = 11,
    kGUIUsed = 12,
};

/// How a control takes part in keyboard focus.
enum GUIFocusType : int32_t
{
    kGUIFocusNative = 0,
    kGUIFocusKeyboard = 1,  // focusable, as is any value but native and passive
    kGUIFocusPassive = 2,   // not focusable, and takes no pending control name
};

/// The control ids of one behaviour (or one window), with the keyboard
/// focus search of the current key-down event.
class ObjectGUIState
{
public:
    struct Entry
    {
        int32_t hint = 0;
        int32_t id = 0;
        bool focusable = false;
        Rectf rect{-1.0f, -1.0f, -1.0f, -1.0f};  // all -1 until stored
    };

    enum FocusSearch : int32_t
    {
        kBeforeKeyboardControl = 1,
        kJustAfterKeyboardControl = 2,
        kPastNextControl = 3,
    };

    /// Back to the start of a pass: search state 1, no ids found, position 0.
    void Reset();

    int32_t focusSearch = kBeforeKeyboardControl;
    int32_t first = -1;     // focusable ids seen this pass; -1: none
    int32_t last = -1;
    int32_t previous = -1;  // the focusable control before the keyboard control
    int32_t next = -1;      // the focusable control after it
    bool hasKeyboardControl = false;
    std::vector<Entry> entries;
    int32_t position = 0;  // index of the next entry to match
};

/// A control given a name with SetNextControlName.
struct GUINamedControl
{
    int32_t id = 0;
    int32_t windowId = -1;  // -1: not in a window
};
using GUINamedControls = std::map<std::string, GUINamedControl>;

/// What the GUI state asks of the window set, which comes with the GUI
/// windows. Until an implementation is installed there are no windows.
class GUIWindowServices
{
public:
    virtual ~GUIWindowServices() = default;
    virtual void BeginWindows(bool clipSetup, bool ignoreModal) = 0;
    virtual void EndWindows(bool ignoreModal) = 0;
    /// Draws the modal window on top of everything.
    virtual void EndModalWindow() = 0;
    virtual void ReleaseScriptReferences() = 0;
    virtual bool HasModalWindow() = 0;
    /// The focused window's control ids; null without a focused window.
    virtual ObjectGUIState* GetFocusedWindowState() = 0;
    /// The id of the window whose contents are running; -1 outside windows.
    virtual int32_t GetCurrentWindowId() = 0;
    virtual void FocusWindow(int32_t windowId) = 0;
    virtual void UnfocusWindow() = 0;
    /// Frees a window set the GUI owns.
    virtual void DestroyWindowState(GUIWindowState* windows) = 0;
};
/// Not owned; null removes it.
void InstallGUIWindowServices(GUIWindowServices* services);
GUIWindowServices* GetGUIWindowServices();

/// Shared control state: the id source and the mouse capture.
struct GUIControlState
{
    int32_t nextPermanentId = 1;
    int32_t hotControl = 0;  // the control that holds the mouse capture; 0: none
    bool hoverAllowed = true;
};

class GUIState
{
public:
    GUIState();
    ~GUIState();
    GUIState(const GUIState&) = delete;
    GUIState& operator=(const GUIState&) = delete;

    // --- The current event ---

    /// Refreshes the scripts' master event, then copies event into the
    /// current one.
    void SetEvent(const InputEventRecord& event);
    /// Makes a script's own event record current; null goes back to the
    /// state's own record.
    void SetCurrentEvent(InputEventRecord* event);
    InputEventRecord& GetCurrentEvent() { return *m_CurrentEvent; }

    // --- One behaviour's GUI ---

    /// The start of a behaviour's GUI (after the clip's BeginOnGUI).
    void BeginGUI(ObjectGUIState& objectState);
    /// Its end: the pending name and the tooltips go.
    void EndGUI();
    /// The clip begin and BeginGUI, as the scripts' behaviours run them.
    void BeginBehaviourGUI(ObjectGUIState& objectState);
    /// EndGUI and the clip end; after an exception the clip stack is
    /// emptied instead of ended.
    void EndBehaviourGUI(bool afterException);

    // --- Control ids ---

    int32_t GetControlID(int32_t hint, int32_t focusType);
    /// GetControlID's common case alone: the id when the request meets the
    /// control at the position again, outside key-down and used events and
    /// with no name to hand out; the position then moves on. 0 in every other
    /// case, with nothing changed. It reads the table and writes the
    /// position, nothing else: no allocation and no call out, so the scripts'
    /// binding may run it without the runtime's transition.
    int32_t GetKnownControlID(int32_t hint, int32_t focusType);
    /// The same, storing the control's rectangle.
    int32_t GetControlID(int32_t hint, int32_t focusType, const Rectf& rect);
    int32_t GetPermanentControlID();

    // --- Named controls ---

    /// The name the next control id gets; null or "" clears it.
    void SetNextControlName(const char* name);
    /// "" when the focused control has no name.
    std::string GetNameOfFocusedControl() const;
    /// Focuses the named control and its window; an unknown name drops the
    /// focus.
    void FocusControl(const char* name);

    // --- Tooltips ---

    /// The mouse tooltip, else the keyboard one; null without either.
    const UTF16String* GetTooltip() const;
    const UTF16String* GetMouseTooltip() const { return m_MouseTooltip.get(); }
    /// Stores the text as both tooltips.
    void SetTooltip(const UTF16String& text);
    void SetMouseTooltip(const UTF16String& text);
    void SetKeyboardTooltip(const UTF16String& text);

    // --- Event types as scripts see them ---

    int32_t GetEventType(const InputEventRecord& event) const;
    int32_t GetEventTypeForControl(const InputEventRecord& event, int32_t controlId) const;

    /// The next focusable control after (forward +1) or before (-1) the
    /// keyboard control, across the lists in cyclic order; 0 for none.
    static int32_t NextKeyboardControl(const std::vector<ObjectGUIState*>& lists, int forward);

    // --- Fields ---

    int32_t keyboardControl = 0;  // 0: none
    std::unique_ptr<GUINamedControls> namedControls;  // null until the first name
    GUIWindowState* windows = nullptr;                // owned; null until the first window
    ColorRGBAf color{1, 1, 1, 1};
    ColorRGBAf backgroundColor{1, 1, 1, 1};
    ColorRGBAf contentColor{1, 1, 1, 1};
    bool enabled = true;
    bool changed = false;
    int32_t depth = 0;  // lower is in front
    bool showKeyboardFocus = true;
    ObjectGUIState* objectState = nullptr;  // the behaviour whose GUI runs; not owned
    GUIClipState clip;
    bool mouseUsed = false;
    GUIControlState* controls;  // the one shared control state
    int32_t onGUIDepth = 0;     // GUI methods running

private:
    int32_t NextId() { return controls->nextPermanentId++; }
    /// GetControlID's every case.
    [[gnu::noinline]] int32_t GetControlIDFull(int32_t hint, int32_t focusType);
    /// The scan past the position, or a new entry.
    [[gnu::noinline]] int32_t FindOrAddControl(ObjectGUIState& state, int32_t hint, bool focusable);
    void TrackKeyboardFocus(ObjectGUIState& state, int32_t id);
    /// The pending name goes to the control.
    [[gnu::noinline]] void NameControl(int32_t id);

    std::string m_NextControlName;  // "" : none
    std::unique_ptr<UTF16String> m_MouseTooltip;
    std::unique_ptr<UTF16String> m_KeyboardTooltip;
    InputEventRecord m_OwnEvent;
    InputEventRecord* m_CurrentEvent = &m_OwnEvent;
};

inline int32_t GUIState::GetKnownControlID(int32_t hint, int32_t focusType)
{
    if (ObjectGUIState* state = objectState)
    {
        // Bytes against bytes: no division by the entry size.
        const size_t used = size_t(reinterpret_cast<const char*>(state->entries.data() + state->entries.size()) -
                                   reinterpret_cast<const char*>(state->entries.data()));
        const size_t position = size_t(state->position);
        const int32_t type = m_CurrentEvent->type;
        if (position * sizeof(ObjectGUIState::Entry) < used && type != kGUIUsed && type != kGUIKeyDown &&
            (focusType == kGUIFocusPassive || m_NextControlName.empty()))
        {
            const ObjectGUIState::Entry& entry = state->entries.data()[position];
            if (entry.hint == hint && entry.id != 0)
            {
                state->position = int32_t(position + 1);
                return entry.id;
            }
        }
    }
    return 0;
}

namespace gui_detail
{
// Set by CreateGUIState and DestroyGUIState; read inline, since the scripts'
// control-id call asks for it on every request.
extern GUIState* g_State;
}  // namespace gui_detail

/// The state; null before CreateGUIState and after DestroyGUIState.
inline GUIState* GetGUIStatePtr()
{
    return gui_detail::g_State;
}
/// The state, which must exist.
GUIState& GetGUIState();
/// Makes the state (and the shared control state) and lets the Event
/// bindings see it.
void CreateGUIState();
void DestroyGUIState();
