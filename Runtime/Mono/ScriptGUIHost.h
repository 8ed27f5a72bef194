#pragma once
// What script behaviours need of the immediate-mode GUI, which lives in a
// library above the scripting bridge and installs an implementation when
// its manager is made: the ring of behaviours whose scripts draw GUI, each
// behaviour's control-id list, and the begin and end of the GUI state and
// clip stack around a behaviour's GUI method. Without one, behaviours join
// no ring and DoGUI runs nothing.
//
// Main thread only.
struct BehaviourListNode;
class ObjectGUIState;

class ScriptGUIHost
{
public:
    virtual ~ScriptGUIHost() = default;
    /// Links the node at the end of the GUI manager's ring (when there is a
    /// manager); the behaviour leaves by unlinking its node.
    virtual void AddGUIBehaviour(BehaviourListNode& node) = 0;
    /// A fresh control-id list, freed with DeleteObjectGUIState of the same
    /// host.
    virtual ObjectGUIState* NewObjectGUIState() = 0;
    virtual void DeleteObjectGUIState(ObjectGUIState* state) = 0;
    /// The clip begin and the GUI state's begin with the behaviour's list;
    /// false when there is no GUI state to run in.
    virtual bool BeginGUI(ObjectGUIState& state) = 0;
    /// The GUI state's end and the clip end; after an exception the clip
    /// stack is emptied instead.
    virtual void EndGUI(bool afterException) = 0;
    /// The current event has been used (type 12).
    virtual bool IsCurrentEventUsed() = 0;
};

/// Not owned; it must outlive every behaviour that took a list from it.
/// Null removes it.
void InstallScriptGUIHost(ScriptGUIHost* host);
ScriptGUIHost* GetScriptGUIHost();
