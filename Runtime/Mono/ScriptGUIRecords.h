#pragma once
// What the field walk needs of the GUI's style and rect-offset records,
// which live in the GUI library above the scripting bridge: it installs an
// implementation at start-up. Until then a GUIStyle or RectOffset field or
// array element has no native side and is absent from every pass alike.
class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

enum class ScriptGUIRecordKind
{
    RectOffset,
    GUIStyle,
};

class ScriptGUIRecords
{
public:
    virtual ~ScriptGUIRecords() = default;

    /// A record with its defaults; freed with DeleteRecord.
    virtual void* NewRecord(ScriptGUIRecordKind kind) = 0;
    virtual void DeleteRecord(ScriptGUIRecordKind kind, void* record) = 0;
    /// Every member (a style's name as a copy of its text).
    virtual void CopyRecord(ScriptGUIRecordKind kind, void* destination, const void* source) = 0;

    /// The record's serialized fields; the tree pass adds them below the
    /// node the caller opened.
    virtual void Transfer(ScriptGUIRecordKind kind, void* record, BinaryWriteTransfer& transfer) = 0;
    virtual void Transfer(ScriptGUIRecordKind kind, void* record, BinaryReadTransfer& transfer) = 0;
    virtual void Transfer(ScriptGUIRecordKind kind, void* record, TypeTreeBuildTransfer& transfer) = 0;
    /// A style's texture and font references; a rect offset holds none.
    virtual void Remap(ScriptGUIRecordKind kind, void* record, PPtrRemapTransfer& transfer) = 0;
};

/// Not owned; null removes it. Main thread, at start-up and shutdown.
void InstallScriptGUIRecords(ScriptGUIRecords* records);
ScriptGUIRecords* GetScriptGUIRecords();
