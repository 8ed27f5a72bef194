#include "Runtime/IMGUI/GUIStyleScripting.h"

#include "Runtime/Bindings/GUIStyleScriptServices.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/ScriptGUIRecords.h"

namespace
{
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
    void Remap(ScriptGUIRecordKind kind, void* record, PPtrRemapTransfer& transfer) override
    {
        if (kind == ScriptGUIRecordKind::GUIStyle)
            RemapGUIStyleReferences(As<GUIStyle>(record), transfer);
    }
};

class StyleServices final : public GUIStyleScriptServices
{
public:
    void* NewRecord(GUIScriptRecord kind) override
    {
        switch (kind)
        {
        case GUIScriptRecord::Style:
            return new GUIStyle();
        case GUIScriptRecord::State:
            return new GUIStyleState();
        default:
            return new RectOffset();
        }
    }
    void DeleteRecord(GUIScriptRecord kind, void* record) override
    {
        switch (kind)
        {
        case GUIScriptRecord::Style:
            delete static_cast<GUIStyle*>(record);
            break;
        case GUIScriptRecord::State:
            delete static_cast<GUIStyleState*>(record);
            break;
        default:
            delete static_cast<RectOffset*>(record);
            break;
        }
    }

    std::string& Name(void* style) override { return As<GUIStyle>(style).m_Name; }
    void* StateAddress(void* style, int index) override { return &As<GUIStyle>(style).m_States[index]; }
    void* OffsetAddress(void* style, int index) override { return &As<GUIStyle>(style).m_Offsets[index]; }
    GUIStyleFields Fields(void* style) override
    {
        GUIStyle& s = As<GUIStyle>(style);
        return {&s.m_ImagePosition, &s.m_Alignment, &s.m_FontStyle, &s.m_WordWrap, &s.m_StretchWidth,
                &s.m_StretchHeight, &s.m_FixedWidth, &s.m_FixedHeight, &s.m_ContentOffset, &s.m_ClipOffset,
                &s.m_Font.instanceId};
    }
    GUIStyleStateFields StateFields(void* state) override
    {
        GUIStyleState& s = As<GUIStyleState>(state);
        return {&s.background.instanceId, &s.textColor};
    }
    RectOffsetFields OffsetFields(void* offset) override
    {
        RectOffset& o = As<RectOffset>(offset);
        return {&o.left, &o.right, &o.top, &o.bottom};
    }
};

StyleRecords s_Records;
StyleServices s_Services;
}  // namespace

void InstallGUIStyleScripting()
{
    InstallScriptGUIRecords(&s_Records);
    InstallGUIStyleScriptServices(&s_Services);
}

void UninstallGUIStyleScripting()
{
    InstallScriptGUIRecords(nullptr);
    InstallGUIStyleScriptServices(nullptr);
}
