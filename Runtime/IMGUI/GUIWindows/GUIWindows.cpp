/*
 * Keeps the set of windows that scripts declare and calls their contents during GUI events. The
 * order is BeginWindows, the scripts' DoWindow calls, then EndWindows. Input goes to one chosen
 * window in BeginWindows, before the windows are declared again, using the delegate an earlier
 * layout stored. Layout and repaint calls are made in EndWindows, with a modal window's repaint
 * left to EndModalWindow. Ordinary windows sit in a list sorted by depth, frontmost first, and at
 * most one modal window is held outside it. The set hangs off GUIState and is created on first
 * use.
 */
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"

#include <mono/metadata/object.h>

#include <algorithm>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
GUIWindowContents* s_Contents = nullptr;

// The 0 asks for a strong handle without pinning: the object stays alive, but the collector may
// move it, so it has to be fetched through Target at each use. Null gives handle 0.
uint32_t Pin(MonoObject* object)
{
    return object != nullptr ? mono_gchandle_new(object, 0) : 0u;
}

void Unpin(uint32_t& handle)
{
    if (handle != 0)
        mono_gchandle_free(handle);
    // Clearing the handle lets a window be released repeatedly without freeing a handle twice.
    handle = 0;
}

MonoObject* Target(uint32_t handle)
{
    return handle != 0 ? mono_gchandle_get_target(handle) : nullptr;
}

/// Runs the managed GUI.CallWindowDelegate; an exception goes to
/// GUIUtility.EndGUIFromException and is logged when that does not take it.
void CallManagedWindowDelegate(GUIWindow& window)
{
    ScriptingManager* manager = GetScriptingManager();
    ScriptingMethod* method = manager ? manager->GetCommonClasses().callWindowDelegate : nullptr;
    if (method == nullptr || window.delegate == 0)
        return;
    ScriptingInvocation invocation(method);
    // The exception has to come back here instead of being logged at once, because one that
    // EndGUIFromException handles is not reported.
    invocation.logException = false;
    // Arguments are positional, so their order and types must match the managed method's
    // parameters.
    invocation.arguments.AddObject(Target(window.delegate));
    invocation.arguments.AddInt(window.id);
    invocation.arguments.AddObject(Target(window.skin));
    invocation.arguments.AddInt(window.forceRect ? 1 : 0);
    invocation.arguments.AddFloat(window.rect.width);
    invocation.arguments.AddFloat(window.rect.height);
    invocation.arguments.AddObject(Target(window.style));
    MonoObject* exception = nullptr;
    invocation.Invoke(&exception);
    if (exception == nullptr)
        return;
    ScriptingInvocation end("VornaEngine", "GUIUtility", "EndGUIFromException");
    bool handled = false;
    if (end.method)
    {
        end.arguments.AddObject(exception);
        handled = end.InvokeReturningBool();
    }
    if (!handled)
        LogScriptingException(exception, 0, "");
}

/// What the windows change of the GUI state, put back afterwards.
struct SavedGUIState
{
    explicit SavedGUIState(GUIState& state)
        : state(state), matrix(state.clip.GetMatrix()), color(state.color),
          backgroundColor(state.backgroundColor), contentColor(state.contentColor), enabled(state.enabled)
    {
    }
    ~SavedGUIState()
    {
        state.clip.SetMatrix(state.GetCurrentEvent(), matrix);
        state.color = color;
        state.backgroundColor = backgroundColor;
        state.contentColor = contentColor;
        state.enabled = enabled;
    }
    GUIState& state;
    Matrix4x4f matrix;
    ColorRGBAf color, backgroundColor, contentColor;
    bool enabled;
};

GUIWindowState* Windows(GUIState& state)
{
    return state.windows;
}

// With ignoreModal the set is treated as if no modal window existed.
bool HasModal(const GUIWindowState& set, bool ignoreModal)
{
    return set.modalWindow != nullptr && !ignoreModal;
}

/// The modal window if the pointer lies in it, else the frontmost window
/// under the pointer in its own GUI matrix; the matrix is left changed.
GUIWindow* WindowUnderPointer(GUIState& state, GUIWindowState& set, bool ignoreModal)
{
    InputEventRecord& event = state.GetCurrentEvent();
    const Vector2f absolute = state.clip.GetAbsoluteMousePosition();
    // Windows are tested in the matrix they were declared with. If that matrix scales by 2, a
    // pointer at (100, 60) is tested against the rectangle as (50, 30).
    auto contains = [&](const GUIWindow& window) {
        state.clip.SetMatrix(event, window.matrix);
        const Vector2f p = TransformGUIPoint(state.clip.GetInverseMatrix(), absolute);
        return window.rect.Contains(p.x, p.y);
    };
    if (HasModal(set, ignoreModal) && contains(*set.modalWindow))
        return set.modalWindow.get();
    // The list runs front to back, so the first hit is the frontmost window. A miss on the modal
    // window also ends up here.
    for (const std::unique_ptr<GUIWindow>& window : set.windows)
        if (contains(*window))
            return window.get();
    return nullptr;
}

void CallWindow(GUIState& state, GUIWindowState& set, GUIWindow& window)
{
    InputEventRecord& event = state.GetCurrentEvent();
    // Between the behaviours' passes the clip stack is empty: the window
    // then runs on a screen entry of its own.
    const bool ownClip = state.clip.GetCount() == 0;
    if (ownClip)
        state.clip.BeginOnGUI(event);
    // Set here for the window's frame and again after BeginGUI for the contents, so that nothing
    // done in between affects them.
    state.color = window.color;
    state.backgroundColor = window.backgroundColor;
    state.contentColor = window.contentColor;
    state.enabled = window.enabled;
    state.clip.SetMatrix(event, window.matrix);
    // Marks the window whose contents are running. DragWindow and GetCurrentWindowId depend on it,
    // and it is cleared once the contents are done.
    set.currentWindow = &window;
    const bool repaint = event.type == kGUIRepaint;
    // Measured before the push below, while the mouse position and the window's rectangle are
    // still in the same space.
    const bool inside = window.rect.Contains(event.mousePosition.x, event.mousePosition.y);
    if (repaint && inside)
        state.mouseUsed = true;
    const bool showFocus = state.showKeyboardFocus;
    const bool focused = set.focusedWindow == window.id;
    // Inside the contents, keyboard focus shows if this window is focused and focus was showing
    // outside too.
    state.showKeyboardFocus = showFocus && focused;
    if (repaint && window.nativeStyle != nullptr)
        window.nativeStyle->Draw(state, window.rect, window.title, inside, false, focused, false);

    state.clip.Push(event, window.rect, Vector2f(), Vector2f(), false);
    // The contents run on the window's own object state. These three values are put back
    // afterwards, so a control changed inside a window does not set the changed flag of the script
    // around it.
    ObjectGUIState* outer = state.objectState;
    const bool changed = state.changed;
    const int32_t depth = state.depth;
    state.BeginGUI(window.objectState);
    // The contents see the GUI as the window was declared.
    state.color = window.color;
    state.backgroundColor = window.backgroundColor;
    state.contentColor = window.contentColor;
    state.enabled = window.enabled;
    if (s_Contents != nullptr)
        s_Contents->CallWindowDelegate(state, window);
    else
        CallManagedWindowDelegate(window);
    state.EndGUI();
    state.objectState = outer;
    state.changed = changed;
    state.depth = depth;
    // The outermost entry is the screen's and belongs to EndOnGUI. If the contents have already
    // unwound the window's clip, popping again would remove that entry.
    if (state.clip.GetCount() > 1)
        state.clip.Pop(event);
    if (ownClip)
        state.clip.EndOnGUI(event);
    set.currentWindow = nullptr;
    state.showKeyboardFocus = showFocus;
}

bool HasContents(const GUIWindow& window)
{
    return window.delegate != 0 || s_Contents != nullptr;
}

// Forwards the window services to GUIWindows with the current GUI state, so that callers need
// nothing but the interface.
class WindowServices final : public GUIWindowServices
{
public:
    void BeginWindows(bool clipSetup, bool ignoreModal) override
    {
        GUIWindows::BeginWindows(GetGUIState(), clipSetup, ignoreModal);
    }
    void EndWindows(bool ignoreModal) override { GUIWindows::EndWindows(GetGUIState(), ignoreModal); }
    void EndModalWindow() override { GUIWindows::EndModalWindow(GetGUIState()); }
    void ReleaseScriptReferences() override { GUIWindows::ReleaseScriptReferences(GetGUIState()); }
    bool HasModalWindow() override { return GUIWindows::HasModalWindow(GetGUIState()); }
    ObjectGUIState* GetFocusedWindowState() override
    {
        GUIWindow* window = GUIWindows::GetFocusedWindow(GetGUIState());
        return window ? &window->objectState : nullptr;
    }
    int32_t GetCurrentWindowId() override
    {
        GUIWindowState* set = GetGUIState().windows;
        // -1 stands for no window, as it does in focusedWindow.
        return set && set->currentWindow ? set->currentWindow->id : -1;
    }
    void FocusWindow(int32_t id) override { GUIWindows::FocusWindow(GetGUIState(), id); }
    void UnfocusWindow() override { GUIWindows::UnfocusWindow(GetGUIState()); }
    void DestroyWindowState(GUIWindowState* windows) override { delete windows; }
};
WindowServices s_Services;
}  // namespace

// The pointer is kept without ownership, so the object must stay alive until it is replaced. While
// one is set, it is called instead of the managed delegates, and windows without a delegate count
// as having contents too. Null returns to the delegates.
void SetGUIWindowContents(GUIWindowContents* contents)
{
    s_Contents = contents;
}

// --- GUIWindow and the set ---

void GUIWindow::ReleaseScriptReferences()
{
    Unpin(delegate);
    Unpin(skin);
    Unpin(style);
    // Dropped together with the style handle; until the window is declared again, its frame is not
    // drawn.
    nativeStyle = nullptr;
}

GUIWindowState::~GUIWindowState()
{
    // A handle that is not freed keeps its script object alive, so they are released before the
    // windows go.
    ReleaseScriptReferences();
}

// Searches the ordinary windows; callers that also mean the modal one check it themselves.
GUIWindow* GUIWindowState::FindWindow(int32_t id)
{
    for (const std::unique_ptr<GUIWindow>& window : windows)
        if (window->id == id)
            return window.get();
    return nullptr;
}

void GUIWindowState::SortWindows()
{
    // A stable sort keeps windows of equal depth in their present order. Renumbering from 0 then
    // leaves -1 free as "in front": if the last of depths 0, 1, 2 is set to -1, it sorts first and
    // the depths become 0, 1, 2 again.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const std::unique_ptr<GUIWindow>& a, const std::unique_ptr<GUIWindow>& b) {
                         return a->depth < b->depth;
                     });
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i]->depth = int32_t(i);
}

void GUIWindowState::ReleaseScriptReferences()
{
    for (const std::unique_ptr<GUIWindow>& window : windows)
        window->ReleaseScriptReferences();
    if (modalWindow)
        modalWindow->ReleaseScriptReferences();
}

// --- Declaring ---

Rectf GUIWindows::DoWindow(GUIState& state, int32_t id, const Rectf& clientRect, MonoObject* delegate,
                           const GUIContent& title, const GUIStyle* style, MonoObject* styleObject,
                           MonoObject* skin, bool forceRect, bool modal)
{
    if (state.windows == nullptr)
        state.windows = new GUIWindowState();
    GUIWindowState& set = *state.windows;
    GUIWindow* window = set.FindWindow(id);
    // The modal window is not in the list, so its id is looked up separately. Once found there it
    // stays modal, whatever this call's modal argument says.
    const bool isModal = window == nullptr && set.modalWindow && set.modalWindow->id == id;
    if (isModal)
        window = set.modalWindow.get();
    if (window == nullptr)
    {
        // There is one modal slot, so a second modal window is refused before anything is created,
        // and the caller gets its rectangle back unchanged.
        if (modal && set.modalWindow)
        {
            ReportLogMessage(kGUITwoModalWindows, 0, __FILE__, __LINE__, kLogModeError, 0);
            return clientRect;
        }
        auto made = std::make_unique<GUIWindow>();
        made->id = id;
        // Puts a new window in front at the next sort.
        made->depth = -1;
        window = made.get();
        if (modal)
            set.modalWindow = std::move(made);
        else
        {
            set.windows.push_back(std::move(made));
            set.needsSort = true;
        }
    }
    else if (modal && !isModal)
    {
        // An existing window that turns modal moves from the list to the free slot. The object
        // itself stays where it is on the heap, so the window pointer remains valid. If the slot
        // is taken, the error is reported and the window goes on as an ordinary one.
        if (!set.modalWindow)
        {
            auto it = std::find_if(set.windows.begin(), set.windows.end(),
                                   [window](const std::unique_ptr<GUIWindow>& w) { return w.get() == window; });
            set.modalWindow = std::move(*it);
            set.windows.erase(it);
            set.needsSort = true;
        }
        else
            ReportLogMessage(kGUIModalWindowsAtOnce, 0, __FILE__, __LINE__, kLogModeError, 0);
    }
    // A window moved since its last declaration keeps its own rectangle this once and returns it,
    // so that the script can pass it in next time. Otherwise the script's old rectangle would undo
    // the drag.
    if (window->moved)
        window->moved = false;
    else
        window->rect = clientRect;
    window->title = title;
    // Frees the old handles before they are overwritten, which would leak them. It also clears
    // nativeStyle, so it has to come before the assignments.
    window->ReleaseScriptReferences();
    window->style = Pin(styleObject);
    window->nativeStyle = style;
    window->delegate = Pin(delegate);
    window->skin = Pin(skin);
    // Tells EndWindows that the window was declared again and should survive the layout.
    window->used = true;
    window->forceRect = forceRect;
    // The contents run later, when the script may have changed these, so the values at the
    // declaration are stored.
    window->enabled = state.enabled;
    window->color = state.color;
    window->backgroundColor = state.backgroundColor;
    window->contentColor = state.contentColor;
    window->matrix = state.clip.GetMatrix();
    return window->rect;
}

void GUIWindows::DragWindow(GUIState& state, const Rectf& dragRect)
{
    GUIWindowState* set = Windows(state);
    GUIWindow* window = set ? set->currentWindow : nullptr;
    if (window == nullptr)
    {
        LogError(kGUIDragWindowOutsideCallback);
        return;
    }
    InputEventRecord& event = state.GetCurrentEvent();
    // Requested for every event type, so that controls after this one keep the same ids from event
    // to event.
    const int32_t id = state.GetControlID(0, kGUIFocusPassive);
    const int32_t type = state.GetEventTypeForControl(event, id);
    const Vector2f absolute = state.clip.GetAbsoluteMousePosition();
    switch (type)
    {
    case kGUIMouseDown:
        if (dragRect.Contains(event.mousePosition.x, event.mousePosition.y))
        {
            state.controls->hotControl = id;
            event.type = kGUIUsed;
            // The offset is the pointer's distance from the window's corner in absolute
            // coordinates. A press at (130, 90) on a window at (100, 80) stores (30, 10); with an
            // identity matrix, dragging to (150, 95) then puts the corner at (120, 85).
            const Vector2f origin = TransformGUIPoint(window->matrix, Vector2f(window->rect.x, window->rect.y));
            window->dragOffset = Vector2f(absolute.x - origin.x, absolute.y - origin.y);
            window->dragSize = Vector2f(window->rect.width, window->rect.height);
        }
        break;
    case kGUIMouseDrag:
        // Holding the hot control keeps the drag going when the pointer leaves dragRect.
        if (state.controls->hotControl == id)
        {
            Matrix4x4f inverse;
            // A matrix without an inverse, such as one with zero scale, is replaced by the
            // identity.
            if (!InvertMatrix4x4Full(window->matrix, inverse))
                inverse.SetIdentity();
            const Vector2f origin =
                TransformGUIPoint(inverse, Vector2f(absolute.x - window->dragOffset.x, absolute.y - window->dragOffset.y));
            window->rect = Rectf(origin.x, origin.y, window->dragSize.x, window->dragSize.y);
            // Makes the next DoWindow keep this rectangle instead of the script's.
            window->moved = true;
            event.type = kGUIUsed;
        }
        break;
    case kGUIMouseUp:
        if (state.controls->hotControl == id)
        {
            state.controls->hotControl = 0;
            event.type = kGUIUsed;
        }
        break;
    default:
        break;
    }
}

// --- Ordering and focus ---

void GUIWindows::BringWindowToFront(GUIState& state, int32_t id)
{
    GUIWindowState* set = Windows(state);
    GUIWindow* window = set ? set->FindWindow(id) : nullptr;
    if (window == nullptr)
        return;
    // Depths 0, 1, 2 give -1, which sorts first. A second window brought forward before the sort
    // gets -2 and so ends up before the first.
    int32_t smallest = 0;
    for (const std::unique_ptr<GUIWindow>& w : set->windows)
        smallest = std::min(smallest, w->depth);
    window->depth = smallest - 1;
    set->needsSort = true;
}

void GUIWindows::BringWindowToBack(GUIState& state, int32_t id)
{
    GUIWindowState* set = Windows(state);
    GUIWindow* window = set ? set->FindWindow(id) : nullptr;
    if (window == nullptr)
        return;
    // The mirror case: depths 0, 1, 2 give 3, which sorts last.
    int32_t largest = 0;
    for (const std::unique_ptr<GUIWindow>& w : set->windows)
        largest = std::max(largest, w->depth);
    window->depth = largest + 1;
    set->needsSort = true;
}

void GUIWindows::FocusWindow(GUIState& state, int32_t id)
{
    if (state.windows == nullptr)
        state.windows = new GUIWindowState();
    GUIWindowState& set = *state.windows;
    // While a modal window is up, no other window can take the focus. The id is not looked up, so
    // a window may be focused before it is declared.
    if (!set.modalWindow || set.modalWindow->id == id)
        set.focusedWindow = id;
}

void GUIWindows::UnfocusWindow(GUIState& state)
{
    if (GUIWindowState* set = Windows(state))
        set->focusedWindow = -1;
}

Rectf GUIWindows::GetWindowRect(GUIState& state, int32_t id)
{
    GUIWindowState* set = Windows(state);
    if (set == nullptr)
        return Rectf(0, 0, 0, 0);
    if (GUIWindow* window = set->FindWindow(id))
        return window->rect;
    if (set->modalWindow && set->modalWindow->id == id)
        return set->modalWindow->rect;
    return Rectf(0, 0, 0, 0);
}

void GUIWindows::MoveWindow(GUIState& state, int32_t id, const Rectf& rect)
{
    GUIWindowState* set = Windows(state);
    if (set == nullptr)
        return;
    GUIWindow* window = set->FindWindow(id);
    if (window == nullptr && set->modalWindow && set->modalWindow->id == id)
        window = set->modalWindow.get();
    // An unchanged rectangle must not set moved, or the next DoWindow would ignore the rectangle
    // the script passes.
    if (window != nullptr && !(window->rect == rect))
    {
        window->rect = rect;
        window->moved = true;
    }
}

bool GUIWindows::HasModalWindow(GUIState& state)
{
    return state.windows != nullptr && state.windows->modalWindow != nullptr;
}

GUIWindow* GUIWindows::GetFocusedWindow(GUIState& state)
{
    GUIWindowState* set = Windows(state);
    if (set == nullptr || set->focusedWindow == -1)
        return nullptr;
    if (GUIWindow* window = set->FindWindow(set->focusedWindow))
        return window;
    if (set->modalWindow && set->modalWindow->id == set->focusedWindow)
        return set->modalWindow.get();
    return nullptr;
}

// --- Events ---

void GUIWindows::BeginWindows(GUIState& state, bool clipSetup, bool ignoreModal)
{
    GUIWindowState* set = Windows(state);
    if (set == nullptr)
        return;
    InputEventRecord& event = state.GetCurrentEvent();
    {
        SavedGUIState saved(state);
        if (clipSetup)
            state.clip.BeginOnGUI(event);
        if (set->needsSort)
            set->SortWindows();
        const bool modal = HasModal(*set, ignoreModal);
        GUIWindow* target = nullptr;
        // Kept because the contents may change the event's type, while the test after the switch
        // needs the type on entry.
        const int32_t type = event.type;
        switch (type)
        {
        case kGUIMouseDown:
            // Cleared first, so that a press outside the windows leaves none focused.
            set->focusedWindow = -1;
            target = modal ? set->modalWindow.get() : WindowUnderPointer(state, *set, ignoreModal);
            if (target != nullptr)
            {
                // The pressed window comes to the front before its contents see the event. Sorting
                // moves the owning pointers and not the windows, so target stays valid.
                target->depth = -1;
                set->focusedWindow = target->id;
                set->SortWindows();
            }
            break;
        case kGUIMouseUp:
        case kGUIMouseMove:
        case kGUIMouseDrag:
            // While a control holds the mouse, these events go to the focused window, even if the
            // pointer has left it or lies over another.
            if (modal)
                target = set->modalWindow.get();
            else if (state.controls->hotControl == 0)
                target = WindowUnderPointer(state, *set, ignoreModal);
            else
                target = GetFocusedWindow(state);
            break;
        case kGUIScrollWheel:
        case 9:
        case 10:
        case 15:
            target = modal ? set->modalWindow.get() : WindowUnderPointer(state, *set, ignoreModal);
            break;
        case kGUIRepaint:
            // Controls outside the windows may show hover where no window covers the pointer. No
            // window is painted yet; that waits for EndWindows, after the scripts' own drawing.
            state.controls->hoverAllowed = modal ? false : WindowUnderPointer(state, *set, ignoreModal) == nullptr;
            break;
        case kGUILayout:
            // Clears the marks that DoWindow sets again; EndWindows removes the windows left
            // unmarked.
            for (const std::unique_ptr<GUIWindow>& window : set->windows)
                window->used = false;
            if (modal)
                set->modalWindow->used = false;
            break;
        default:
            target = modal ? set->modalWindow.get() : GetFocusedWindow(state);
            break;
        }
        if (type != kGUIRepaint && type != kGUILayout)
        {
            if (target != nullptr && HasContents(*target))
                CallWindow(state, *set, *target);
            // Keeps pointer events that the modal window left unused from the controls behind it.
            // The type is read again because the contents may have used the event. With a hot
            // control held, up, move and drag pass through, so the control holding the mouse can
            // still let go.
            if (modal)
            {
                const int32_t now = event.type;
                const bool pointerEvent = now == kGUIMouseUp || now == kGUIMouseMove || now == kGUIMouseDrag;
                if (now == kGUIMouseDown || now == kGUIScrollWheel ||
                    (pointerEvent && state.controls->hotControl == 0))
                    event.type = kGUIIgnore;
            }
        }
    }
    // The scope above has ended, so the saved matrix is restored while the screen's clip entry is
    // still open.
    if (clipSetup)
        state.clip.EndOnGUI(event);
}

void GUIWindows::EndWindows(GUIState& state, bool ignoreModal)
{
    GUIWindowState* set = Windows(state);
    if (set == nullptr)
        return;
    InputEventRecord& event = state.GetCurrentEvent();
    const int32_t type = event.type;
    {
        SavedGUIState saved(state);
        if (type == kGUILayout)
        {
            bool focusSurvived = false;
            // Runs backwards, so that erasing an entry does not shift those still to be visited.
            for (size_t i = set->windows.size(); i-- > 0;)
            {
                if (!set->windows[i]->used)
                {
                    set->windows.erase(set->windows.begin() + std::ptrdiff_t(i));
                    set->needsSort = true;
                }
                else if (set->windows[i]->id == set->focusedWindow)
                    focusSurvived = true;
            }
            if (!ignoreModal && set->modalWindow)
            {
                if (!set->modalWindow->used)
                    set->modalWindow.reset();
                else if (set->modalWindow->id == set->focusedWindow)
                    focusSurvived = true;
            }
            // The focused window was not declared again, so its id must not linger.
            if (!focusSurvived)
                set->focusedWindow = -1;
            if (set->needsSort)
                set->SortWindows();
            if (!ignoreModal && set->modalWindow && HasContents(*set->modalWindow))
                CallWindow(state, *set, *set->modalWindow);
            // Contents may declare a window and so grow the list; an index with the size read anew
            // at each step survives that, where an iterator would not.
            for (size_t i = 0; i < set->windows.size(); ++i)
                if (HasContents(*set->windows[i]))
                    CallWindow(state, *set, *set->windows[i]);
        }
        else if (type == kGUIRepaint)
        {
            const bool modal = set->modalWindow != nullptr;
            GUIWindow* hoverWindow = modal ? set->modalWindow.get() : WindowUnderPointer(state, *set, ignoreModal);
            // Painted back to front, so that nearer windows cover farther ones. Hover is allowed
            // in the frontmost window under the pointer, and in none of these while a modal window
            // exists.
            for (size_t i = set->windows.size(); i-- > 0;)
            {
                GUIWindow& window = *set->windows[i];
                state.controls->hoverAllowed = &window == hoverWindow && !modal;
                if (HasContents(window))
                    CallWindow(state, *set, window);
            }
            state.controls->hoverAllowed = !HasModal(*set, ignoreModal);
        }
    }
    // After layout the references are kept, because the next event's BeginWindows may call a
    // delegate before DoWindow stores it again. With a modal window up, EndModalWindow still needs
    // its delegate for painting and does the release afterwards.
    if (type != kGUILayout && !HasModal(*set, ignoreModal))
        set->ReleaseScriptReferences();
}

void GUIWindows::EndModalWindow(GUIState& state)
{
    GUIWindowState* set = Windows(state);
    if (set == nullptr || !set->modalWindow)
        return;
    InputEventRecord& event = state.GetCurrentEvent();
    if (event.type == kGUIRepaint)
    {
        SavedGUIState saved(state);
        // EndWindows turned hover off for the modal case, so it is turned on again for the modal
        // window's own contents.
        state.controls->hoverAllowed = true;
        if (HasContents(*set->modalWindow))
            CallWindow(state, *set, *set->modalWindow);
    }
    if (event.type != kGUILayout)
        set->ReleaseScriptReferences();
}

void GUIWindows::ReleaseScriptReferences(GUIState& state)
{
    if (GUIWindowState* set = Windows(state))
        set->ReleaseScriptReferences();
}

void InstallGUIWindows()
{
    InstallGUIWindowServices(&s_Services);
}

void UninstallGUIWindows()
{
    // Services that something else has installed since are left in place.
    if (GetGUIWindowServices() == &s_Services)
        InstallGUIWindowServices(nullptr);
}
