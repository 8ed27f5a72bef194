#pragma once
// GUIManager: runs the immediate-mode GUI of script behaviours. It keeps
// the ring of behaviours whose scripts have a GUI method, queues the input
// events the platform produces, and delivers each queued event, and then
// once per rendered frame a repaint, to those behaviours in GUI-depth order,
// with the GUI windows slotted in between. Between events it holds the
// keyboard focus, the named controls and the windows; it tells the player
// loop whether the GUI used the last mouse event.
//
// Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Scene/BehaviourListNode.h"

class Behaviour;

/// How the manager runs the members of its ring. The default runs script
/// behaviours (MonoBehaviour::DoGUI); tests install native fakes.
class GUIBehaviourRunner
{
public:
    virtual ~GUIBehaviourRunner() = default;
    virtual bool UsesGUILayout(Behaviour& behaviour) = 0;
    /// One GUI pass for the GUI state's current event; true when the event
    /// ended as used.
    virtual bool Run(Behaviour& behaviour, bool useLayout) = 0;
    /// Null when the behaviour has none.
    virtual ObjectGUIState* GetObjectGUIState(Behaviour& behaviour) = 0;
};

/// The GUI state fields that live on from one event to the next.
struct GUIKeyboardState
{
    int32_t keyboardControl = 0;
    bool showKeyboardFocus = true;
    GUIWindowState* windows = nullptr;  // owned; null until the first window
    std::unique_ptr<GUINamedControls> namedControls;
};

/// One behaviour that takes part in automatic layout, for one event.
struct GUICallback
{
    int32_t depth = 0;       // the GUI depth the behaviour left after its layout pass
    int32_t instanceId = 0;  // the behaviour, found again before each run
};

class GUIManager
{
public:
    GUIManager();
    /// Unlinks every behaviour and frees the keyboard state's windows.
    ~GUIManager();
    GUIManager(const GUIManager&) = delete;
    GUIManager& operator=(const GUIManager&) = delete;

    /// Links a behaviour's node at the end of the ring.
    void AddGUIBehaviour(BehaviourListNode& node);
    void QueueEvent(const InputEventRecord& event);
    /// Dispatches the queue, including events queued while it drains.
    void ProcessQueuedEvents();
    /// One repaint event made from the last event.
    void Repaint();
    /// Dispatches one event: fromQueue is false for the repaint.
    void DoGUIEvent(const InputEventRecord& event, bool fromQueue);

    float GetLastInputEventTime() const { return m_LastInputTime; }
    /// The real time the text cursor's blink last restarted from.
    float GetCursorFlashOffset() const { return m_CursorFlashOffset; }
    void SetCursorFlashOffset(float seconds) { m_CursorFlashOffset = seconds; }
    void SetDidGUIWindowsEatLastEvent(bool value) { m_DidGUIWindowsEatLastEvent = value; }
    bool GetDidGUIWindowsEatLastEvent() const { return m_DidGUIWindowsEatLastEvent; }
    bool GetMouseUsedByGUI() const { return m_MouseUsedByGUI; }
    uint32_t GetButtonsDown() const { return m_ButtonsDown; }
    const InputEventRecord& GetLastEvent() const { return m_LastEvent; }
    size_t GetQueuedEventCount() const { return m_Queue.size(); }
    GUIKeyboardState& GetKeyboardState() { return m_KeyboardState; }
    const std::vector<GUICallback>& GetCallbacks() const { return m_Callbacks; }

    /// Not owned; null restores the script-behaviour runner.
    void SetBehaviourRunner(GUIBehaviourRunner* runner);
    /// The behaviour that alone sees events while an authorization dialog
    /// is pending; null when none is. The default asks the user
    /// authorization manager.
    using DialogQuery = Behaviour* (*)();
    void SetDialogQuery(DialogQuery query);
    /// Seconds since start-up; the default reads the time manager.
    using RealtimeSource = double (*)();
    void SetRealtimeSource(RealtimeSource source);

private:
    void MoveKeyboardStateIn(GUIState& state);
    void MoveKeyboardStateOut(GUIState& state);
    Behaviour* FindBehaviour(int32_t instanceId) const;
    bool Run(int32_t instanceId, bool useLayout);

    BehaviourListNode m_Behaviours;  // the ring's head
    std::deque<InputEventRecord> m_Queue;
    bool m_MouseUsedByGUI = false;
    bool m_DidGUIWindowsEatLastEvent = false;
    uint32_t m_ButtonsDown = 0;  // bit n: button n is down
    std::vector<GUICallback> m_Callbacks;
    std::vector<int32_t> m_Collected;  // instance ids, for one event
    std::vector<ObjectGUIState*> m_TabLists;
    float m_LastInputTime = 0.0f;
    float m_CursorFlashOffset = 0.0f;
    InputEventRecord m_LastEvent;
    GUIKeyboardState m_KeyboardState;
    GUIBehaviourRunner* m_Runner;
    DialogQuery m_DialogQuery;
    RealtimeSource m_RealtimeSource;
};

/// Null before CreateGUIManager and after DestroyGUIManager.
GUIManager* GetGUIManager();
/// The manager, then the GUI state; the manager becomes the platform's GUI
/// event queue, the scripts' GUI host and the player loop's GUI entries.
void CreateGUIManager();
/// The GUI state, then the manager; the entries go with it.
void DestroyGUIManager();
/// Makes the player's start-up create the manager and its shutdown
/// destroy it.
void InstallGUIManagerStartup();
