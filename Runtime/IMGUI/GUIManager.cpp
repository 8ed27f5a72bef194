/*
 * Queues input events, keeps the ring of behaviours that have a GUI, and sends each event through
 * them. The player loop reaches it through the hooks CreateGUIManager installs: one drains the
 * queue, one repaints, and one asks whether the GUI used the mouse. DoGUIEvent runs behaviours
 * without layout first, then gives the others a layout pass that yields their depths. A queued
 * event next goes from the lowest depth up until someone uses it, while a repaint goes from the
 * highest depth down. Keyboard focus and window state live in the manager between events and move
 * into the GUIState for the length of one.
 */
#include "Runtime/IMGUI/GUIManager.h"

#include <algorithm>

#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptGUIHost.h"
#include "Runtime/Platform/GuiEventQueue.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Player/UserAuthorizationManager.h"

namespace
{
// Far outside any ordinary GUI rectangle, so a locked cursor hovers over and clicks on nothing.
constexpr float kLockedCursorPosition = -10000.0f;
constexpr uint16_t kCharacterTab = 9;
constexpr uint16_t kCharacterBackTab = 25;
constexpr int32_t kModifierShift = 1;

GUIManager* s_Manager = nullptr;

/// Script behaviours, through their own GUI pass.
class ScriptBehaviourRunner final : public GUIBehaviourRunner
{
public:
    bool UsesGUILayout(Behaviour& behaviour) override
    {
        // A behaviour that is no MonoBehaviour gets the neutral answer here and below: no layout,
        // event not used, no control-id list.
        auto* script = dynamic_cast<MonoBehaviour*>(&behaviour);
        return script && script->GetUseGUILayout();
    }
    bool Run(Behaviour& behaviour, bool useLayout) override
    {
        auto* script = dynamic_cast<MonoBehaviour*>(&behaviour);
        return script && script->DoGUI(useLayout ? 1 : 0, 0);
    }
    ObjectGUIState* GetObjectGUIState(Behaviour& behaviour) override
    {
        auto* script = dynamic_cast<MonoBehaviour*>(&behaviour);
        return script ? script->GetObjectGUIState() : nullptr;
    }
};
ScriptBehaviourRunner s_ScriptRunner;

Behaviour* PendingAuthorizationDialog()
{
    return dynamic_cast<Behaviour*>(GetUserAuthorizationManager().GetAuthorizationDialog());
}

double RealtimeFromTimeManager()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetRealtimeSinceStartup() : 0.0;
}

/// What script behaviours ask of the GUI.
class ManagerGUIHost final : public ScriptGUIHost
{
public:
    void AddGUIBehaviour(BehaviourListNode& node) override
    {
        if (s_Manager)
            s_Manager->AddGUIBehaviour(node);
    }
    // The list is allocated here and must be freed through DeleteObjectGUIState, so that new and
    // delete stay paired.
    ObjectGUIState* NewObjectGUIState() override { return new ObjectGUIState(); }
    void DeleteObjectGUIState(ObjectGUIState* state) override { delete state; }
    bool BeginGUI(ObjectGUIState& state) override
    {
        // False tells the caller that there is no GUI state and that no behaviour GUI was begun.
        GUIState* gui = GetGUIStatePtr();
        if (!gui)
            return false;
        gui->BeginBehaviourGUI(state);
        return true;
    }
    void EndGUI(bool afterException) override
    {
        if (GUIState* gui = GetGUIStatePtr())
            gui->EndBehaviourGUI(afterException);
    }
    bool IsCurrentEventUsed() override
    {
        GUIState* gui = GetGUIStatePtr();
        return gui && gui->GetCurrentEvent().type == kGUIUsed;
    }
};
ManagerGUIHost s_Host;

/// The platform's emulated mouse events, as full records.
class ManagerEventQueue final : public GuiEventQueue
{
public:
    void QueueEvent(const InputEvent& event) override
    {
        if (!s_Manager)
            return;
        // Only the fields copied below come from the platform event; the rest keep what the
        // record's default constructor gives them.
        InputEventRecord record;
        record.type = event.type;
        record.button = event.button;
        record.mousePosition = event.mousePosition;
        record.delta = event.delta;
        record.pressure = event.pressure;
        record.clickCount = event.clickCount;
        s_Manager->QueueEvent(record);
    }
};
ManagerEventQueue s_EventQueue;

void ProcessQueuedEventsEntry()
{
    if (s_Manager)
        s_Manager->ProcessQueuedEvents();
}

void RepaintEntry()
{
    if (s_Manager)
        s_Manager->Repaint();
}

bool MouseUsedEntry()
{
    return s_Manager && s_Manager->GetMouseUsedByGUI();
}

GUIWindowServices* Windows()
{
    return GetGUIWindowServices();
}
}  // namespace

// --- Life cycle ---

GUIManager::GUIManager()
    : m_Runner(&s_ScriptRunner), m_DialogQuery(&PendingAuthorizationDialog), m_RealtimeSource(&RealtimeFromTimeManager)
{
    m_Behaviours.MakeHead();
}

GUIManager::~GUIManager()
{
    // Unlinks the behaviours' nodes, which outlive the manager, so that none keeps pointing at a
    // ring head that is gone.
    while (!m_Behaviours.IsEmptyHead())
        m_Behaviours.next->Unlink();
    m_Behaviours.previous = m_Behaviours.next = nullptr;
    // Between events the window state belongs to the manager, so it is destroyed here.
    if (m_KeyboardState.windows && Windows())
        Windows()->DestroyWindowState(m_KeyboardState.windows);
}

GUIManager* GetGUIManager()
{
    return s_Manager;
}

void CreateGUIManager()
{
    // Creating twice is allowed: the earlier manager, its GUI state and its hooks go first.
    DestroyGUIManager();
    s_Manager = new GUIManager();
    CreateGUIState();
    InstallGuiEventQueue(&s_EventQueue);
    InstallScriptGUIHost(&s_Host);
    PlayerLoopHooks& loop = GetPlayerLoopHooks();
    loop.processQueuedGUIEvents = &ProcessQueuedEventsEntry;
    loop.getGUIMouseUsed = &MouseUsedEntry;
    loop.repaintGUI = &RepaintEntry;
}

void DestroyGUIManager()
{
    if (!s_Manager)
        return;
    PlayerLoopHooks& loop = GetPlayerLoopHooks();
    // Each hook is cleared only while it is still this one, so a replacement installed by other
    // code survives.
    if (loop.processQueuedGUIEvents == &ProcessQueuedEventsEntry)
        loop.processQueuedGUIEvents = nullptr;
    if (loop.getGUIMouseUsed == &MouseUsedEntry)
        loop.getGUIMouseUsed = nullptr;
    if (loop.repaintGUI == &RepaintEntry)
        loop.repaintGUI = nullptr;
    if (GetGuiEventQueue() == &s_EventQueue)
        InstallGuiEventQueue(nullptr);
    // The host stays: behaviours free their control-id lists through it.
    DestroyGUIState();
    delete s_Manager;
    s_Manager = nullptr;
}

void InstallGUIManagerStartup()
{
    SetGUIManagerLifecycle(&CreateGUIManager, &DestroyGUIManager);
}

void GUIManager::SetBehaviourRunner(GUIBehaviourRunner* runner)
{
    m_Runner = runner ? runner : &s_ScriptRunner;
}

void GUIManager::SetDialogQuery(DialogQuery query)
{
    m_DialogQuery = query ? query : &PendingAuthorizationDialog;
}

void GUIManager::SetRealtimeSource(RealtimeSource source)
{
    m_RealtimeSource = source ? source : &RealtimeFromTimeManager;
}

void GUIManager::AddGUIBehaviour(BehaviourListNode& node)
{
    // A node can sit in one ring only. Adding a behaviour again therefore moves it to the end
    // instead of listing it twice.
    if (node.IsLinked())
        node.Unlink();
    node.AppendTo(m_Behaviours);
}

// --- The queue ---

void GUIManager::QueueEvent(const InputEventRecord& event)
{
    // Only buttons 0 to 31 have a bit; any other number (negative ones from
    // scripts too) changes none.
    const bool hasBit = event.button >= 0 && event.button < 32;
    // One bit per held button: pressing button 2 sets 1 << 2 = 4 and releasing it clears that bit.
    // The range check also avoids shifting by 32 or more, which is undefined.
    if (event.type == kGUIMouseDown && hasBit)
        m_ButtonsDown |= 1u << uint32_t(event.button);
    else if (event.type == kGUIMouseUp && hasBit)
        m_ButtonsDown &= ~(1u << uint32_t(event.button));

    // Moves are not queued; they only update the last event, from which the next repaint takes its
    // pointer position.
    if (event.type == kGUIMouseMove)
    {
        m_LastEvent = event;
        return;
    }
    // Ignored events leave the last event as it was, so they cannot disturb the next repaint.
    if (event.type == kGUIIgnore)
        return;
    if (event.type == kGUIMouseDown || event.type == kGUIMouseUp || event.type == kGUIKeyDown)
        m_LastInputTime = float(m_RealtimeSource());
    m_LastEvent = event;
    m_Queue.push_back(event);
}

void GUIManager::ProcessQueuedEvents()
{
    // Events queued by a handler are dispatched in this same call, after those already waiting.
    while (!m_Queue.empty())
    {
        // The front stays queued while it is dispatched: the call may queue
        // more, which a deque appends without moving it.
        DoGUIEvent(m_Queue.front(), true);
        m_Queue.pop_front();
    }
}

void GUIManager::Repaint()
{
    // Each repaint starts with text input off, so whatever needs it on has to turn it on again.
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(false);
    // Works on a copy: the pointer and modifiers are those of the last event, and m_LastEvent
    // keeps its own type.
    InputEventRecord repaint(m_LastEvent);
    repaint.type = kGUIRepaint;
    DoGUIEvent(repaint, false);
}

// --- Dispatch ---

void GUIManager::MoveKeyboardStateIn(GUIState& state)
{
    state.keyboardControl = m_KeyboardState.keyboardControl;
    state.namedControls = std::move(m_KeyboardState.namedControls);
    // The exchange leaves null behind, so the window state has one owner at a time. Once this has
    // run, DoGUIEvent must reach MoveKeyboardStateOut, or focus and windows would be lost to the
    // next event.
    state.windows = std::exchange(m_KeyboardState.windows, nullptr);
    state.showKeyboardFocus = m_KeyboardState.showKeyboardFocus;
}

void GUIManager::MoveKeyboardStateOut(GUIState& state)
{
    m_KeyboardState.keyboardControl = state.keyboardControl;
    m_KeyboardState.namedControls = std::move(state.namedControls);
    m_KeyboardState.windows = std::exchange(state.windows, nullptr);
    m_KeyboardState.showKeyboardFocus = state.showKeyboardFocus;
}

Behaviour* GUIManager::FindBehaviour(int32_t instanceId) const
{
    // The id was a behaviour's, and ids are never given out again.
    return static_cast<Behaviour*>(FindLoadedObject(instanceId));
}

bool GUIManager::Run(int32_t instanceId, bool useLayout)
{
    // A behaviour destroyed by an earlier call of this event is skipped.
    Behaviour* behaviour = FindBehaviour(instanceId);
    // A missing behaviour counts as not having used the event, so the event goes on to the next
    // one.
    return behaviour && m_Runner->Run(*behaviour, useLayout);
}

void GUIManager::DoGUIEvent(const InputEventRecord& event, bool fromQueue)
{
    GUIState& state = GetGUIState();
    state.SetEvent(event);
    // Scripts may make an event of their own current: always ask again.
    auto current = [&state]() -> InputEventRecord& { return state.GetCurrentEvent(); };

    Behaviour* dialog = m_DialogQuery();
    // With nobody to run, this returns before the keyboard state is moved in, so there is nothing
    // to move back.
    if (m_Behaviours.IsEmptyHead() && !dialog)
    {
        m_MouseUsedByGUI = false;
        return;
    }
    MoveKeyboardStateIn(state);

    if (const ScreenManager* screen = GetScreenManager(); screen && screen->GetLockCursor())
        current().mousePosition = Vector2f(kLockedCursorPosition, kLockedCursorPosition);

    // Kept aside because the layout pass overwrites the event's type.
    const int32_t type = current().type;
    int tabDirection = 0;
    // The direction comes from the shift modifier, not from which of the two tab characters
    // arrived.
    if (type == kGUIKeyDown && (current().character == kCharacterTab || current().character == kCharacterBackTab))
        tabDirection = (current().modifiers & kModifierShift) ? -1 : 1;

    // Collect the layout behaviours; the others run at once.
    bool used = current().type == kGUIUsed;
    // Holds ids, not pointers, because a script may destroy a behaviour between its layout call
    // and its event call.
    m_Collected.clear();
    // While a dialog is up it is the only one collected, so the behaviours in the ring get nothing
    // from this event.
    if (dialog)
        m_Collected.push_back(dialog->GetInstanceId());
    else
    {
        // Each node goes back into the ring as it is visited, so a call may
        // remove behaviours or add new ones (which wait for the next event).
        BehaviourListNode pending;
        pending.MakeHead();
        SpliceToEnd(m_Behaviours, pending);
        while (!pending.IsEmptyHead())
        {
            BehaviourListNode* node = pending.next;
            node->Unlink();
            // Back in the ring before the call, so a behaviour that removes itself stays removed.
            // The node is not touched after the call, since it may be gone by then.
            node->AppendTo(m_Behaviours);
            Behaviour& behaviour = *node->owner;
            // Layout behaviours are collected even when the event is used. Those without layout
            // run in ring order, whatever their depth, until one uses the event.
            if (m_Runner->UsesGUILayout(behaviour))
                m_Collected.push_back(behaviour.GetInstanceId());
            else if (!used)
                used = m_Runner->Run(behaviour, false);
        }
        pending.previous = pending.next = nullptr;
    }

    GUIWindowServices* windows = Windows();
    // Read once, so a modal window that opens or closes during this event does not change the
    // order halfway through.
    const bool hasModal = windows && windows->HasModalWindow();
    const bool ignoreModal = !hasModal;

    m_Callbacks.clear();
    if (!m_Collected.empty())
    {
        current().type = kGUILayout;
        if (windows)
            windows->BeginWindows(true, ignoreModal);
        for (int32_t id : m_Collected)
        {
            // The result is dropped, as the layout pass only measures. The depth has to be read
            // straight after the call, before the next behaviour can set its own.
            Run(id, true);
            m_Callbacks.push_back(GUICallback{state.depth, id});
        }
        // Windows are ended outside any behaviour's GUI, so they need a clip stack of their own
        // with the screen entry on it.
        state.clip.BeginOnGUI(current());
        if (windows)
            windows->EndWindows(ignoreModal);
        state.clip.EndOnGUI(current());
        // Stable, in place: equal depths keep their collection order.
        for (size_t i = 1; i < m_Callbacks.size(); ++i)
            for (size_t j = i; j > 0 && m_Callbacks[j].depth < m_Callbacks[j - 1].depth; --j)
                std::swap(m_Callbacks[j], m_Callbacks[j - 1]);
        // Restores the real type, discarding whatever the layout pass did to it.
        current().type = type;
    }

    const size_t count = m_Callbacks.size();
    if (fromQueue)
    {
        // Starts from the earlier answer, so a click the GUI used stays recorded until the next
        // repaint resets it.
        state.mouseUsed = m_MouseUsedByGUI;
        // Windows get the event in front of the first behaviour of depth 1
        // or more (behind every behaviour with a modal window).
        size_t windowSlot = count ? count - 1 : 0;
        // A modal window puts the windows around the first callback, ahead of the other
        // behaviours. Otherwise sorted depths 0, 0, 1, 2 give slot 2, and depths 0, 0 keep the
        // default, the last slot, 1.
        if (hasModal)
            windowSlot = 0;
        else
            for (size_t i = 0; i < count; ++i)
                if (m_Callbacks[i].depth >= 1)
                {
                    windowSlot = i;
                    break;
                }
        // Stops at the first use. If that happens before the window slot, the windows do not get
        // this event either.
        for (size_t i = 0; i < count && !used; ++i)
        {
            const bool withWindows = i == windowSlot && windows;
            if (withWindows)
                windows->BeginWindows(true, ignoreModal);
            used = Run(m_Callbacks[i].instanceId, true);
            if (withWindows)
                windows->EndWindows(ignoreModal);
        }
        if (type == kGUIMouseDown && !used)
            state.keyboardControl = 0;  // clicking on nothing drops the focus
        // Only presses and releases count as mouse use; a key or drag the GUI consumed leaves the
        // answer unchanged.
        if (type == kGUIMouseDown || type == kGUIMouseUp)
            state.mouseUsed = state.mouseUsed || used;
    }
    else
    {
        // A repaint begins a new count of mouse use, dropping what the events before it recorded.
        state.mouseUsed = false;
        m_MouseUsedByGUI = false;
        if (windows)
            windows->BeginWindows(true, ignoreModal);
        bool windowsDrawn = false;
        // Back to front; the windows go in front of depths 1 and more.
        for (size_t i = count; i-- > 0;)
        {
            Run(m_Callbacks[i].instanceId, true);
            // True at the last callback whose lower neighbour has depth 0 or less. Depths 0, 0, 1,
            // 2 are drawn as 2, 1, windows, 0, 0, which matches the slot used for queued events.
            // At i = 0 the windows are drawn in any case, if they were not before.
            if (!windowsDrawn && (i == 0 || m_Callbacks[i - 1].depth <= 0))
            {
                windowsDrawn = true;
                state.clip.BeginOnGUI(current());
                if (windows)
                    windows->EndWindows(ignoreModal);
                state.clip.EndOnGUI(current());
            }
        }
        // Drawn last, so the modal window covers all behaviours and the other windows.
        if (hasModal)
        {
            state.clip.BeginOnGUI(current());
            windows->EndModalWindow();
            state.clip.EndOnGUI(current());
        }
    }

    // Tab moves the focus only if nobody used the key, so a control can keep tabs for itself.
    if (tabDirection != 0 && !used && count != 0)
    {
        m_TabLists.clear();
        // With a focused window the search stays inside its controls. Otherwise it goes through
        // the layout behaviours in depth order, looking each one up again because it may have been
        // destroyed during the event.
        if (ObjectGUIState* focused = windows ? windows->GetFocusedWindowState() : nullptr)
            m_TabLists.push_back(focused);
        else
            for (const GUICallback& callback : m_Callbacks)
                if (Behaviour* behaviour = FindBehaviour(callback.instanceId))
                    if (ObjectGUIState* list = m_Runner->GetObjectGUIState(*behaviour))
                        m_TabLists.push_back(list);
        state.keyboardControl = GUIState::NextKeyboardControl(m_TabLists, tabDirection);
    }

    MoveKeyboardStateOut(state);
    if (windows)
        windows->ReleaseScriptReferences();
    // Kept for the player loop's query, which can come after the GUIState has moved on.
    m_MouseUsedByGUI = state.mouseUsed;
}
