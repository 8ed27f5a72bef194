#pragma once
// The engine's transfers of the script field kinds that the field walk
// hands to its hooks: arrays and the core library's List`1, and GUIStyle
// and RectOffset fields, with the style refresh at the end of a level.
//
// An array or list field is stored as its element count, then the
// elements; a list goes through its item array and count, so a list and an
// array of one element type store and describe alike. The list's own
// methods are never called: its "_items" and "_size" fields are written
// through the field API, every reference store through the write barrier.
#include "Runtime/Mono/ManagedFieldTransfer.h"

class ScriptEngineFieldHooks : public ScriptFieldHooks
{
public:
    void TransferArray(BinaryWriteTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferArray(BinaryReadTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferArray(PPtrRemapTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferArray(TypeTreeBuildTransfer& transfer, const ScriptFieldHookArguments& field) override;

    void TransferRectOffset(BinaryWriteTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferRectOffset(BinaryReadTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferRectOffset(PPtrRemapTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferRectOffset(TypeTreeBuildTransfer& transfer, const ScriptFieldHookArguments& field) override;

    void TransferGUIStyle(BinaryWriteTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferGUIStyle(BinaryReadTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferGUIStyle(PPtrRemapTransfer& transfer, const ScriptFieldHookArguments& field) override;
    void TransferGUIStyle(TypeTreeBuildTransfer& transfer, const ScriptFieldHookArguments& field) override;

    /// Invokes VornaEngine.GUIStyle's "Apply" on a level whose class is the
    /// engine's GUIStyle itself; nothing, silently, without the method.
    void RefreshGUIStyle(const ScriptFieldContext& context) override;
};

/// The hooks the walk uses unless others are installed.
ScriptFieldHooks& GetEngineScriptFieldHooks();
