/*
 * Carries the state a behaviour's GUI pass reads and writes. SetEvent copies an event in,
 * BeginBehaviourGUI opens the clip and rewinds the behaviour's control table, GetControlID walks
 * that table as the GUI asks for ids, and EndBehaviourGUI closes the pass. Table entries outlive a
 * pass, so the same hints in the same order get the same ids. Key-down passes also record the
 * neighbours of the keyboard control, which NextKeyboardControl reads afterwards. Calls to the
 * window set are skipped while no services are installed.
 */
#include "Runtime/IMGUI/GUIState.h"

#include "Runtime/IMGUI/ScriptBindings/ScriptGUIEvents.h"
#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"

GUIState* gui_detail::g_State = nullptr;

namespace
{
GUIWindowServices* s_WindowServices = nullptr;
GUIState*& s_State = gui_detail::g_State;
// Static, so recreating the GUI state neither restarts the id count nor drops the mouse capture.
GUIControlState s_Controls;

bool IsMouseClickType(int32_t type)
{
    return type == kGUIMouseDown || type == kGUIMouseUp || type == 9 || type == 10;
}

/// What the Event bindings ask of the GUI state.
class GUIStateEvents final : public ScriptGUIEvents
{
public:
    int FilterEventType(const InputEventRecord& event) override
    {
        return s_State ? s_State->GetEventType(event) : event.type;
    }
    int FilterEventTypeForControl(const InputEventRecord& event, int controlID) override
    {
        return s_State ? s_State->GetEventTypeForControl(event, controlID) : event.type;
    }
    void SetCurrentEvent(InputEventRecord* event) override
    {
        if (s_State)
            s_State->SetCurrentEvent(event);
    }
};
GUIStateEvents s_Events;
}  // namespace

void InstallGUIWindowServices(GUIWindowServices* services)
{
    s_WindowServices = services;
}

GUIWindowServices* GetGUIWindowServices()
{
    return s_WindowServices;
}

// --- ObjectGUIState ---

void ObjectGUIState::Reset()
{
    // The entries stay: they are what gives the next pass the same ids.
    focusSearch = kBeforeKeyboardControl;
    first = last = previous = next = -1;
    hasKeyboardControl = false;
    position = 0;
}

// --- Creation ---

GUIState::GUIState() : controls(&s_Controls) {}

GUIState::~GUIState()
{
    // An owned window set is freed through the services, so they must still be installed when the
    // state is destroyed.
    if (windows && s_WindowServices)
        s_WindowServices->DestroyWindowState(windows);
}

GUIState& GetGUIState()
{
    return *s_State;
}

void CreateGUIState()
{
    delete s_State;
    s_State = new GUIState();
    InstallScriptGUIEvents(&s_Events);
}

void DestroyGUIState()
{
    if (GetScriptGUIEvents() == &s_Events)
        InstallScriptGUIEvents(nullptr);
    delete s_State;
    s_State = nullptr;
}

// --- The current event ---

void GUIState::SetEvent(const InputEventRecord& event)
{
    // The scripts' master event makes its own record the current one.
    if (ScriptingManager* manager = GetScriptingManager())
        if (ScriptingMethod* method = manager->GetCommonClasses().eventInternalMakeMasterEventCurrent)
        {
            // Must run before the copy below: the call can redirect m_CurrentEvent, and copying
            // first would fill the record that was current before.
            ScriptingInvocationNoArgs invocation(method);
            invocation.Invoke();
        }
    *m_CurrentEvent = event;
}

void GUIState::SetCurrentEvent(InputEventRecord* event)
{
    m_CurrentEvent = event ? event : &m_OwnEvent;
}

// --- One behaviour's GUI ---

void GUIState::BeginGUI(ObjectGUIState& state)
{
    objectState = &state;
    color = backgroundColor = contentColor = ColorRGBAf(1, 1, 1, 1);
    enabled = true;
    changed = false;
    depth = 1;
    state.Reset();
    ++onGUIDepth;
}

void GUIState::EndGUI()
{
    m_NextControlName.clear();
    m_MouseTooltip.reset();
    m_KeyboardTooltip.reset();
    objectState = nullptr;
    --onGUIDepth;
}

void GUIState::BeginBehaviourGUI(ObjectGUIState& state)
{
    clip.BeginOnGUI(*m_CurrentEvent);
    BeginGUI(state);
}

void GUIState::EndBehaviourGUI(bool afterException)
{
    if (afterException)
    {
        // A script that threw may have left clips pushed, so the stack is not ended as if
        // balanced. EndGUI runs on both paths to keep onGUIDepth matched.
        clip.Clear();
        EndGUI();
        return;
    }
    EndGUI();
    clip.EndOnGUI(*m_CurrentEvent);
}

// --- Control ids ---

int32_t GUIState::GetPermanentControlID()
{
    return NextId();
}

int32_t GUIState::GetControlID(int32_t hint, int32_t focusType)
{
    // The common case kept lean; the rest out of line.
    const int32_t id = GetKnownControlID(hint, focusType);
    return id != 0 ? id : GetControlIDFull(hint, focusType);
}

// Outside a behaviour's GUI there is no table to match, so each request takes a fresh id. During a
// used event the result is -1, and the table, the position and the pending name stay as they are.
int32_t GUIState::GetControlIDFull(int32_t hint, int32_t focusType)
{
    if (!objectState)
        return NextId();
    const int32_t type = m_CurrentEvent->type;
    if (type == kGUIUsed)
        return -1;
    ObjectGUIState& state = *objectState;
    // Any focus type other than native and passive counts as keyboard.
    const bool focusable = focusType != kGUIFocusNative && focusType != kGUIFocusPassive;

    // Usually the control at the position is the one asked for again.
    int32_t id = 0;
    const size_t position = size_t(state.position);
    if (position < state.entries.size() && state.entries[position].hint == hint)
    {
        id = state.entries[position].id;
        // An entry without an id leaves the position alone, and FindOrAddControl then starts its
        // scan from that same entry.
        state.position += id != 0;
    }
    if (id == 0)
        id = FindOrAddControl(state, hint, focusable);
    if (type == kGUIKeyDown && enabled && focusable)
        TrackKeyboardFocus(state, id);
    // A passive request leaves the name pending for a later control.
    if (focusType != kGUIFocusPassive && !m_NextControlName.empty())
        NameControl(id);
    return id;
}

// Scans forward only, so skipped entries are out of reach until the next pass. With hints 5, 7, 9
// and position 1, asking for 9 returns the third id and sets position 3. Asking for 4 then appends
// a fourth entry and sets position 4; a request for 7 after that gets a new entry too.
int32_t GUIState::FindOrAddControl(ObjectGUIState& state, int32_t hint, bool focusable)
{
    const int32_t count = int32_t(state.entries.size());
    for (int32_t i = state.position; i < count; ++i)
        if (state.entries[size_t(i)].hint == hint)
        {
            state.position = i + 1;
            if (state.entries[size_t(i)].id != 0)
                return state.entries[size_t(i)].id;
            break;
        }
    ObjectGUIState::Entry entry;
    entry.hint = hint;
    entry.id = NextId();
    entry.focusable = focusable;
    state.entries.push_back(entry);
    state.position = int32_t(state.entries.size());
    return entry.id;
}

// Runs once per enabled focusable control, in request order. With ids 3, 5, 8 and keyboardControl
// 5: 3 becomes first and previous, 5 sets hasKeyboardControl, 8 becomes next and last. If the
// keyboard control is not in this list, previous ends as the last id and next stays -1.
void GUIState::TrackKeyboardFocus(ObjectGUIState& state, int32_t id)
{
    if (state.focusSearch == ObjectGUIState::kBeforeKeyboardControl)
    {
        if (state.first == -1)
            state.first = id;
        if (id == keyboardControl)
        {
            state.focusSearch = ObjectGUIState::kJustAfterKeyboardControl;
            state.hasKeyboardControl = true;
        }
        else
            state.previous = id;
    }
    else if (state.focusSearch == ObjectGUIState::kJustAfterKeyboardControl)
    {
        state.next = id;
        state.focusSearch = ObjectGUIState::kPastNextControl;
    }
    state.last = id;
}

void GUIState::NameControl(int32_t id)
{
    if (!namedControls)
        namedControls = std::make_unique<GUINamedControls>();
    GUINamedControl& named = (*namedControls)[m_NextControlName];
    named.id = id;
    named.windowId = s_WindowServices ? s_WindowServices->GetCurrentWindowId() : -1;
    m_NextControlName.clear();
}

int32_t GUIState::GetControlID(int32_t hint, int32_t focusType, const Rectf& rect)
{
    const int32_t id = GetControlID(hint, focusType);
    const int32_t type = m_CurrentEvent->type;
    if (objectState && id > 0 && type != kGUILayout && type != kGUIUsed && focusType != kGUIFocusNative &&
        focusType != kGUIFocusPassive)
    {
        // The matched entry is the one just before the position.
        ObjectGUIState& state = *objectState;
        if (state.position > 0 && state.entries[size_t(state.position - 1)].id == id)
            state.entries[size_t(state.position - 1)].rect = rect;
    }
    return id;
}

// --- Named controls ---

void GUIState::SetNextControlName(const char* name)
{
    m_NextControlName = name ? name : "";
}

std::string GUIState::GetNameOfFocusedControl() const
{
    // If two names hold the focused id, the one that sorts first in the map is returned.
    if (namedControls)
        for (const auto& [name, control] : *namedControls)
            if (control.id == keyboardControl)
                return name;
    return std::string();
}

void GUIState::FocusControl(const char* name)
{
    if (namedControls && name)
        if (auto found = namedControls->find(name); found != namedControls->end())
        {
            keyboardControl = found->second.id;
            if (s_WindowServices)
                s_WindowServices->FocusWindow(found->second.windowId);
            return;
        }
    keyboardControl = 0;
    if (s_WindowServices)
        s_WindowServices->UnfocusWindow();
}

// --- Tooltips ---

const UTF16String* GUIState::GetTooltip() const
{
    return m_MouseTooltip ? m_MouseTooltip.get() : m_KeyboardTooltip.get();
}

void GUIState::SetTooltip(const UTF16String& text)
{
    SetMouseTooltip(text);
    SetKeyboardTooltip(text);
}

void GUIState::SetMouseTooltip(const UTF16String& text)
{
    m_MouseTooltip = std::make_unique<UTF16String>(text);
}

void GUIState::SetKeyboardTooltip(const UTF16String& text)
{
    m_KeyboardTooltip = std::make_unique<UTF16String>(text);
}

// --- Event types ---

int32_t GUIState::GetEventType(const InputEventRecord& event) const
{
    const int32_t type = event.type;
    if (!enabled)
        return type == kGUIRepaint || type == kGUILayout || type == kGUIUsed ? type : kGUIIgnore;
    if (clip.IsPointerInside())
        return type;
    // Outside the clip only the click types are hidden: a mouse-down (0) becomes ignore (11),
    // while a drag (3) or a key event keeps its type.
    return IsMouseClickType(type) ? kGUIIgnore : type;
}

int32_t GUIState::GetEventTypeForControl(const InputEventRecord& event, int32_t controlId) const
{
    const int32_t hot = controls->hotControl;
    if (hot == 0)
        return GetEventType(event);
    const int32_t type = event.type;
    switch (type)
    {
    case kGUIKeyDown:
    case kGUIKeyUp:
    case kGUIScrollWheel:
        if (!enabled)
            return kGUIIgnore;
        // With hotControl 5, keyboardControl 8 and the pointer outside the clip, controls 5 and 8
        // still see a key-down, and control 9 sees ignore.
        return clip.IsPointerInside() || controlId == hot || controlId == keyboardControl ? type : kGUIIgnore;
    case kGUIMouseDown:
    case kGUIMouseUp:
    case kGUIMouseMove:
    case kGUIMouseDrag:
        if (!enabled)
            return kGUIIgnore;
        // The capturing control keeps getting mouse events outside the clip, so it also sees the
        // release that ends a drag.
        return clip.IsPointerInside() || controlId == hot ? type : kGUIIgnore;
    default:
        return type;
    }
}

// --- Tab navigation ---

int32_t GUIState::NextKeyboardControl(const std::vector<ObjectGUIState*>& lists, int forward)
{
    const int count = int(lists.size());
    if (count == 0)
        return 0;
    int current = -1;
    // The flag is set only by a key-down pass, so the lists must still hold the results of one.
    for (int i = 0; i < count; ++i)
        if (lists[size_t(i)]->hasKeyboardControl)
        {
            current = i;
            break;
        }
    if (forward > 0)
    {
        if (current >= 0 && lists[size_t(current)]->next != -1)
            return lists[size_t(current)]->next;
        // Starts after the current list and reaches that list last: with three lists and current 2
        // the order is 0, 1, 2. A single list therefore wraps to its own first control.
        const int start = current >= 0 ? (current + 1) % count : 0;
        for (int step = 0; step < count; ++step)
            if (const int32_t first = lists[size_t((start + step) % count)]->first; first != -1)
                return first;
        return 0;
    }
    if (current >= 0 && lists[size_t(current)]->previous != -1)
        return lists[size_t(current)]->previous;
    // Adding count keeps the remainder from going negative: current 0 of 3 starts at 2, then
    // visits 1 and 0. Without a current list the search starts at the last one.
    const int start = current >= 0 ? (current - 1 + count) % count : count - 1;
    for (int step = 0; step < count; ++step)
        if (const int32_t last = lists[size_t((start - step + count) % count)]->last; last != -1)
            return last;
    return 0;
}
