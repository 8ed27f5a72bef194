/*
 * Walks a GUI style's fields in one fixed order for three kinds of transfer: binary write, binary
 * read and type tree building. The public functions forward to shared templates, so the bytes
 * written, the bytes read and the tree that describes them stay in step. The small helpers at the
 * top absorb the differences between the kinds. The order of the calls is the data layout: moving,
 * adding or removing one changes what stored data means. Remapping references is a separate,
 * shorter walk.
 */
#include "Runtime/IMGUI/GUIStyle.h"

#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

namespace
{
// Colour and small-vector nodes carry the flag their own walks give them.
constexpr uint32_t kMetaSmallVector = 0x200000;

// Parallel to m_States: index 4 names the state stored fifth. If kStateCount grows without a new
// name here, the extra slots are null pointers.
constexpr const char* kStateNames[GUIStyle::kStateCount] = {
    "m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused",
};
constexpr const char* kOffsetNames[GUIStyle::kOffsetCount] = {"m_Border", "m_Margin", "m_Padding", "m_Overflow"};

// --- Leaves ---

template <class TransferFunction, class T>
void Leaf(TransferFunction& transfer, T& value, const char* name, uint32_t metaFlags = 0)
{
    transfer.Transfer(value, name, metaFlags);
}

// Overloads rather than a template, because each kind needs something different: the tree takes
// the names and the field's address, the writer passes on the instance id, and the reader stores
// the id it gets back. A new transfer kind needs its own overload.
void Reference(TypeTreeBuildTransfer& transfer, GUIObjectReference& reference, const char* name, const char* typeName)
{
    transfer.TransferPPtr(name, typeName, &reference, 0);
}
void Reference(BinaryWriteTransfer& transfer, GUIObjectReference& reference, const char*, const char*)
{
    transfer.TransferPPtr(reference.instanceId);
}
void Reference(BinaryReadTransfer& transfer, GUIObjectReference& reference, const char*, const char*)
{
    reference.instanceId = transfer.TransferPPtr();
}

void Name(TypeTreeBuildTransfer& transfer, std::string& name)
{
    transfer.TransferString("m_Name", &name, 0);
}
template <class TransferFunction>
void Name(TransferFunction& transfer, std::string& name)
{
    transfer.Transfer(name, "m_Name");
}

/// A node of its own in the tree; the binary kinds only walk the children.
template <class TransferFunction, class Walk>
void Node(TransferFunction& transfer, const char* name, const char* typeName, const void* data, uint32_t metaFlags,
          Walk&& walk)
{
    // Decided at compile time, so the binary kinds need no BeginNode or EndNode. For them a node
    // adds nothing to the stream, and its children simply follow one another.
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.BeginNode(name, typeName, data, metaFlags);
        walk();
        transfer.EndNode();
    }
    else
        walk();
}

template <class TransferFunction>
void TransferColor(TransferFunction& transfer, ColorRGBAf& color, const char* name)
{
    Node(transfer, name, "ColorRGBA", &color, kMetaSmallVector, [&] {
        Leaf(transfer, color.r, "r", kMetaHideInEditor);
        Leaf(transfer, color.g, "g", kMetaHideInEditor);
        Leaf(transfer, color.b, "b", kMetaHideInEditor);
        Leaf(transfer, color.a, "a", kMetaHideInEditor);
    });
}

template <class TransferFunction>
void TransferState(TransferFunction& transfer, GUIStyleState& state, const char* name)
{
    Node(transfer, name, "GUIStyleState", &state, 0, [&] {
        Reference(transfer, state.background, "m_Background", "PPtr<Texture2D>");
        TransferColor(transfer, state.textColor, "m_TextColor");
    });
}

template <class TransferFunction>
void TransferOffsetFields(TransferFunction& transfer, RectOffset& offset)
{
    // Right comes before top: the stored values 1, 2, 3, 4 read back as left 1, right 2, top 3,
    // bottom 4.
    Leaf(transfer, offset.left, "m_Left");
    Leaf(transfer, offset.right, "m_Right");
    Leaf(transfer, offset.top, "m_Top");
    Leaf(transfer, offset.bottom, "m_Bottom");
}

/// Flags take one byte each (a stored byte other than 0 reads as true).
template <class TransferFunction>
void TransferStyleFields(TransferFunction& transfer, GUIStyle& style)
{
    Name(transfer, style.m_Name);
    // The name has variable length, so the stream is realigned before the fixed-size fields.
    transfer.Align();
    for (int i = 0; i < GUIStyle::kStateCount; ++i)
        TransferState(transfer, style.m_States[i], kStateNames[i]);
    for (int i = 0; i < GUIStyle::kOffsetCount; ++i)
        Node(transfer, kOffsetNames[i], "RectOffset", &style.m_Offsets[i], 0,
             [&] { TransferOffsetFields(transfer, style.m_Offsets[i]); });
    Reference(transfer, style.m_Font, "m_Font", "PPtr<Font>");
    Leaf(transfer, style.m_FontSize, "m_FontSize");
    Leaf(transfer, style.m_FontStyle, "m_FontStyle");
    Leaf(transfer, style.m_Alignment, "m_Alignment");
    Leaf(transfer, style.m_WordWrap, "m_WordWrap");
    Leaf(transfer, style.m_RichText, "m_RichText");
    // The one-byte flags just before can leave the stream unaligned. Reader and writer must both
    // align here, or all later fields would be read from the wrong place.
    transfer.Align();
    Leaf(transfer, style.m_Clipping, "m_TextClipping");
    Leaf(transfer, style.m_ImagePosition, "m_ImagePosition");
    Node(transfer, "m_ContentOffset", "Vector2f", &style.m_ContentOffset, kMetaSmallVector, [&] {
        Leaf(transfer, style.m_ContentOffset.x, "x");
        Leaf(transfer, style.m_ContentOffset.y, "y");
    });
    Leaf(transfer, style.m_FixedWidth, "m_FixedWidth");
    Leaf(transfer, style.m_FixedHeight, "m_FixedHeight");
    Leaf(transfer, style.m_StretchWidth, "m_StretchWidth");
    Leaf(transfer, style.m_StretchHeight, "m_StretchHeight");
    transfer.Align();
}
}  // namespace

void TransferRectOffset(RectOffset& offset, BinaryWriteTransfer& transfer)
{
    // Transfers the four values without a node of their own; in a style, the enclosing Node call
    // supplies it.
    TransferOffsetFields(transfer, offset);
}
void TransferRectOffset(RectOffset& offset, BinaryReadTransfer& transfer)
{
    TransferOffsetFields(transfer, offset);
}
void TransferRectOffset(RectOffset& offset, TypeTreeBuildTransfer& transfer)
{
    TransferOffsetFields(transfer, offset);
}

void TransferGUIStyle(GUIStyle& style, BinaryWriteTransfer& transfer)
{
    TransferStyleFields(transfer, style);
}
void TransferGUIStyle(GUIStyle& style, BinaryReadTransfer& transfer)
{
    TransferStyleFields(transfer, style);
}
void TransferGUIStyle(GUIStyle& style, TypeTreeBuildTransfer& transfer)
{
    TransferStyleFields(transfer, style);
}

void RemapGUIStyleReferences(GUIStyle& style, PPtrRemapTransfer& transfer)
{
    // The state backgrounds and the font are the only references TransferStyleFields walks, and
    // they come in the same order here. A reference added there must be added here too, or its id
    // would not be remapped.
    for (GUIStyleState& state : style.m_States)
        transfer.TransferPPtr(state.background.instanceId);
    transfer.TransferPPtr(style.m_Font.instanceId);
}
