/*
 * Lets the scripting bridge create, delete, copy, serialize and remap GUIStyle and RectOffset
 * objects through untyped pointers. A kind value picks the concrete type, and a kind other than
 * GUIStyle is handled as RectOffset. One stateless object does the work: installing registers its
 * address, uninstalling puts null in its place.
 */
#include "Runtime/IMGUI/GUIStyleScripting.h"

#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/ScriptGUIRecords.h"

namespace
{
// The cast is unchecked: the pointer must be non-null and really hold a Record, and the caller's
// kind is the sole evidence of that.
template <class Record>
Record& As(void* record)
{
    return *static_cast<Record*>(record);
}

template <class TransferFunction>
void TransferRecord(ScriptGUIRecordKind kind, void* record, TransferFunction& transfer)
{
    if (kind == ScriptGUIRecordKind::GUIStyle)
        TransferGUIStyle(As<GUIStyle>(record), transfer);
    else
        TransferRectOffset(As<RectOffset>(record), transfer);
}

class StyleRecords final : public ScriptGUIRecords
{
public:
    void* NewRecord(ScriptGUIRecordKind kind) override
    {
        if (kind == ScriptGUIRecordKind::GUIStyle)
            return new GUIStyle();
        return new RectOffset();
    }
    // The kind must be the one given to NewRecord, since deleting through the other type is
    // undefined behaviour.
    void DeleteRecord(ScriptGUIRecordKind kind, void* record) override
    {
        if (kind == ScriptGUIRecordKind::GUIStyle)
            delete static_cast<GUIStyle*>(record);
        else
            delete static_cast<RectOffset*>(record);
    }
    void CopyRecord(ScriptGUIRecordKind kind, void* destination, const void* source) override
    {
        if (kind == ScriptGUIRecordKind::GUIStyle)
            As<GUIStyle>(destination) = *static_cast<const GUIStyle*>(source);
        else
            As<RectOffset>(destination) = *static_cast<const RectOffset*>(source);
    }
    void Transfer(ScriptGUIRecordKind kind, void* record, BinaryWriteTransfer& transfer) override
    {
        TransferRecord(kind, record, transfer);
    }
    void Transfer(ScriptGUIRecordKind kind, void* record, BinaryReadTransfer& transfer) override
    {
        TransferRecord(kind, record, transfer);
    }
    void Transfer(ScriptGUIRecordKind kind, void* record, TypeTreeBuildTransfer& transfer) override
    {
        TransferRecord(kind, record, transfer);
    }
    // Acts on the style kind alone; a RectOffset record is left as it is.
    void Remap(ScriptGUIRecordKind kind, void* record, PPtrRemapTransfer& transfer) override
    {
        if (kind == ScriptGUIRecordKind::GUIStyle)
            RemapGUIStyleReferences(As<GUIStyle>(record), transfer);
    }
};

StyleRecords s_Records;
}  // namespace

void InstallGUIStyleScripting()
{
    InstallScriptGUIRecords(&s_Records);
}

void UninstallGUIStyleScripting()
{
    InstallScriptGUIRecords(nullptr);
}
