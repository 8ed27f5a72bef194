/*
 * Walks the fields of a managed script object through Mono's metadata and hands each serialized
 * one to a transfer that writes, reads, remaps references or builds a type tree. All four passes
 * run the same templates, so they agree on which fields take part and in what order. Each class
 * level does its base class first, selects its fields, then picks a handler by the field's type
 * code; a nested class starts the walk again one level deeper. When read data run out, false
 * travels up through every level and later fields keep what they had. The hooks pointer is the
 * only state kept between walks.
 */
#include "Runtime/Mono/ManagedFieldTransfer.h"

#include <cstring>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/utils/mono-publib.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassTests.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptArrayTransfer.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

namespace
{
// Field attribute bits of the metadata.
constexpr uint32_t kFieldAccessPrivate = 0x1;
// The access level is a number in the low bits, not a set of flags: private is 1, internal 3,
// protected 4, protected internal 5 and public 6. IsFieldSelected depends on this when it tests
// the private bit.
constexpr uint32_t kFieldAccessFamily = 0x4;
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldNotSerialized = 0x80;
// Type attribute bit.
constexpr uint32_t kTypeSerializable = 0x2000;

// Type-tree flags of the value types' own walks.
constexpr uint32_t kMetaSmallVector = 0x200000;
constexpr uint32_t kMetaChannel = kMetaHideInEditor;
constexpr uint32_t kMetaBitsField = 0x400001;

// The enum error keeps the line it has always been reported with.
constexpr int kUnsupportedEnumLine = 559;

// Null: the engine's own transfers of arrays, lists, styles and offsets.
ScriptFieldHooks* s_Hooks = nullptr;

// Callers get a usable object whether or not hooks were installed, so none of them tests for null.
// The choice is made anew at each call, so a change of hooks takes effect at the next field.
ScriptFieldHooks& Hooks()
{
    return s_Hooks ? *s_Hooks : GetEngineScriptFieldHooks();
}

// Transfers return no status; the reader remembers that the data ran out. Handlers therefore ask
// here after a transfer and before they store the value in the managed object.
bool ReadFailed(BinaryReadTransfer& transfer)
{
    return transfer.GetCachedReader().HasFailed();
}

/// Where the field lies in the instance (for the type tree only: the
/// builder records the address, it never reads or writes through it).
const void* FieldAddress(MonoObject* instance, MonoClassField* field)
{
    // Mono counts a field's offset from the start of the object, header included, so it is added
    // to the object pointer itself. Without an instance the result is null rather than a bare
    // offset that would look like an address.
    return instance ? reinterpret_cast<const char*>(instance) + mono_field_get_offset(field) : nullptr;
}

// Adds a node without children. The size has to be set before EndNode, while the new node is still
// the current one; afterwards it would land on another node.
void TreeLeaf(TypeTreeBuildTransfer& transfer, const char* name, const char* typeName, const void* data,
              uint32_t metaFlags, int32_t byteSize)
{
    transfer.BeginNode(name, typeName, data, metaFlags);
    transfer.GetCurrentNode()->m_ByteSize = byteSize;
    transfer.EndNode();
}

// Mono allocates the name for the caller, so it is copied into a string and then given back with
// mono_free. A null name becomes the empty text.
std::string TypeFullName(MonoType* type)
{
    char* name = mono_type_get_name(type);
    std::string text = name ? name : "";
    mono_free(name);
    return text;
}

// --- Plain values ---

/// bool, byte, int, float and double: one value, with the Align that bools
/// and bytes take.
template <class T, class TransferFunction>
bool TransferPlainField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                        const char* name, const char* typeName, uint32_t metaFlags, bool align)
{
    // Handles four passes in one body. The type tree gets a leaf of sizeof(T) bytes, for example 8
    // for a double; the stream passes go through a local copy, and only the read stores it back.
    MonoObject* instance = context.instance;
    // A plain value holds no reference, so the remap pass has nothing to visit here and goes on
    // with the next field.
    if constexpr (TransferFunction::kIsRemapping)
        return true;
    else if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        TreeLeaf(transfer, name, typeName, FieldAddress(instance, field), metaFlags, int32_t(sizeof(T)));
        if (align)
            transfer.Align();
        return true;
    }
    else
    {
        // Starts at zero, so that a write without an instance still puts out a value of the right
        // size and the fields after it keep their places.
        T value{};
        if constexpr (TransferFunction::kIsWriting)
            if (instance)
                mono_field_get_value(instance, field, &value);
        transfer.Transfer(value, name, metaFlags);
        if (align)
            transfer.Align();
        if constexpr (TransferFunction::kIsReading)
        {
            // Tested before the store: after a failed read the local value cannot be trusted to be
            // the stored one, so the field keeps its old value and the walk stops.
            if (ReadFailed(transfer))
                return false;
            if (instance)
                mono_field_set_value(instance, field, &value);
        }
        return true;
    }
}

template <class TransferFunction>
bool TransferBooleanField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                          const char* name)
{
    // Only the read has its own code, to turn the stored byte into 0 or 1: a stored 5 is set as 1,
    // where the plain handler would set 5. The other passes use the plain handler with the same
    // flags and alignment, so the layouts match.
    constexpr uint32_t kFlags = kMetaScriptField | kMetaScriptBoolean;
    if constexpr (TransferFunction::kIsReading)
    {
        uint8_t stored = 0;
        transfer.Transfer(stored, name, kFlags);
        transfer.Align();
        if (ReadFailed(transfer))
            return false;
        // A managed bool is 0 or 1; other bytes would break its comparisons.
        uint8_t value = stored != 0 ? 1 : 0;
        if (context.instance)
            mono_field_set_value(context.instance, field, &value);
        return true;
    }
    else
        return TransferPlainField<uint8_t>(transfer, context, field, name, "UInt8", kFlags, true);
}

template <class TransferFunction>
bool TransferStringField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                         const char* name)
{
    // Strings hold no references to remap. The read differs from the other handlers in what it
    // does on failure: it still stores a string, then reports the failure so that the walk stops.
    MonoObject* instance = context.instance;
    if constexpr (TransferFunction::kIsRemapping)
        return true;
    else if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.TransferString(name, FieldAddress(instance, field), kMetaScriptField);
        return true;
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        MonoString* value = nullptr;
        if (instance)
            mono_field_get_value(instance, field, &value);
        std::string text = ScriptingStringToUTF8(value);
        transfer.Transfer(text, name, kMetaScriptField);
        return true;
    }
    else
    {
        // The reader checks the byte count against what the object's data
        // hold before it allocates; a count that cannot fit reads as empty.
        std::string text;
        transfer.Transfer(text, name, kMetaScriptField);
        const bool failed = ReadFailed(transfer);
        if (instance)
        {
            // The length is passed explicitly, so a zero character inside the text does not cut it
            // short. After a failed read the field gets an empty string instead of keeping its old
            // one.
            MonoString* value = failed ? CreateScriptingString("")
                                       : CreateScriptingStringWithLength(text.data(), int(text.size()));
            // For a reference type Mono takes the object pointer itself as the new value, while
            // plain fields pass the address of their value. Passing the address here would store a
            // pointer to the stack in the object.
            mono_field_set_value(instance, field, value);
        }
        return !failed;
    }
}

// --- Value types ---

/// One child of a value type: its name, where it lies in the managed value
/// and whether it is a float or a 32-bit word.
struct ValueChild
{
    // Also the node's name in the type tree. Its position in the child array gives its place in
    // the stream, which may differ from its place in memory.
    const char* name;
    uint8_t offset;
    bool word;
};

// Describes one engine value type as a table, so that a single loop serves them all. The type
// name, version and node flags matter only for the type tree; the children alone decide what goes
// through the stream.
struct ValueRow
{
    const char* typeName;
    int32_t version;
    uint32_t nodeFlags;   // added to the field's own
    uint32_t childFlags;
    const ValueChild* children;
    int childCount;
};

// Shared by the two-, three- and four-component rows, which differ only in how many children they
// take from the front. Reordering it would change the stream of all of them.
constexpr ValueChild kXYZW[] = {{"x", 0, false}, {"y", 4, false}, {"z", 8, false}, {"w", 12, false}};
constexpr ValueChild kRectChildren[] = {{"x", 0, false}, {"y", 4, false}, {"width", 8, false}, {"height", 12, false}};
constexpr ValueChild kColorChildren[] = {{"r", 0, false}, {"g", 4, false}, {"b", 8, false}, {"a", 12, false}};
// The four colour bytes travel as one 32-bit word, so the row has a single child although the
// managed type has four components.
constexpr ValueChild kColor32Children[] = {{"rgba", 0, true}};
constexpr ValueChild kBitsChildren[] = {{"m_Bits", 0, true}};
// The managed matrix lies column by column; the stream goes row by row.
constexpr ValueChild kMatrixChildren[] = {
    {"e00", 0, false},  {"e01", 16, false}, {"e02", 32, false}, {"e03", 48, false},
    {"e10", 4, false},  {"e11", 20, false}, {"e12", 36, false}, {"e13", 52, false},
    {"e20", 8, false},  {"e21", 24, false}, {"e22", 40, false}, {"e23", 56, false},
    {"e30", 12, false}, {"e31", 28, false}, {"e32", 44, false}, {"e33", 60, false},
};
// Both offset lists count from the start of the whole Bounds value: the centre fills bytes 0 to
// 11, and the extent starts at 12, right behind it. That is why both parts can be transferred with
// the same buffer and address.
constexpr ValueChild kBoundsCenter[] = {{"x", 0, false}, {"y", 4, false}, {"z", 8, false}};
constexpr ValueChild kBoundsExtent[] = {{"x", 12, false}, {"y", 16, false}, {"z", 20, false}};

// Takes the first two children of the shared list, x at 0 and y at 4. A count larger than the
// child array would read past its end.
constexpr ValueRow kVector2Row = {"Vector2f", 1, kMetaSmallVector, 0, kXYZW, 2};
constexpr ValueRow kVector3Row = {"Vector3f", 1, kMetaSmallVector, 0, kXYZW, 3};
constexpr ValueRow kVector4Row = {"Vector4f", 1, kMetaSmallVector, 0, kXYZW, 4};
constexpr ValueRow kQuaternionRow = {"Quaternionf", 1, kMetaSmallVector, 0, kXYZW, 4};
constexpr ValueRow kRectRow = {"Rectf", 2, 0, 0, kRectChildren, 4};
// An element lies at (column * 4 + row) * 4 bytes. For e01, row 0 and column 1, that is 16; for
// e10, row 1 and column 0, it is 4. The stream still has e01 before e10, as the child array lists
// them row by row.
constexpr ValueRow kMatrixRow = {"Matrix4x4f", 1, 0, 0, kMatrixChildren, 16};
constexpr ValueRow kColorRow = {"ColorRGBA", 1, kMetaSmallVector, kMetaChannel, kColorChildren, 4};
// Has the same type name as the float colour; the version, 2 instead of 1, and the single child
// tell the two apart in the type tree.
constexpr ValueRow kColor32Row = {"ColorRGBA", 2, 0, kMetaChannel, kColor32Children, 1};
constexpr ValueRow kLayerMaskRow = {"BitField", 2, 0, kMetaBitsField, kBitsChildren, 1};
constexpr ValueRow kBoundsCenterRow = {"Vector3f", 1, kMetaSmallVector, 0, kBoundsCenter, 3};
constexpr ValueRow kBoundsExtentRow = {"Vector3f", 1, kMetaSmallVector, 0, kBoundsExtent, 3};

/// The largest managed value a row describes (Matrix4x4).
constexpr size_t kMaxValueBytes = 64;

/// The children of a row over the managed value's bytes: in the stream
/// order, each read from or written to its place in the value.
template <class TransferFunction>
void TransferValueChildren(TransferFunction& transfer, const ValueRow& row, uint8_t* bytes, const void* address,
                           uint32_t childFlags)
{
    // The two pointers have different jobs: bytes is the local buffer the stream passes work on,
    // while address is the field's real place and is only recorded in the type tree.
    for (int i = 0; i < row.childCount; ++i)
    {
        const ValueChild& child = row.children[i];
        uint8_t* slot = bytes + child.offset;
        if constexpr (TransferFunction::kIsBuildingTypeTree)
        {
            // A null address stays null for every child. Adding the offset would turn it into a
            // small number that looks like an address.
            const void* data = address ? static_cast<const uint8_t*>(address) + child.offset : nullptr;
            TreeLeaf(transfer, child.name, child.word ? "unsigned int" : "float", data, childFlags, 4);
        }
        else if (child.word)
        {
            // Load, transfer, store works in both directions: a write takes the value the slot
            // already holds, and a read replaces it. The copies by memcpy avoid reading a byte
            // buffer through a pointer of another type.
            uint32_t word;
            std::memcpy(&word, slot, 4);
            transfer.Transfer(word, child.name, childFlags);
            std::memcpy(slot, &word, 4);
        }
        else
        {
            float value;
            std::memcpy(&value, slot, 4);
            transfer.Transfer(value, child.name, childFlags);
            std::memcpy(slot, &value, 4);
        }
    }
}

template <class TransferFunction>
void TransferValueNode(TransferFunction& transfer, const ValueRow& row, const char* name, uint8_t* bytes,
                       const void* address, uint32_t metaFlags)
{
    // Only the type tree has a node around the children. In the stream the children follow each
    // other directly, so a Vector3 is three floats with nothing before or after them.
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.BeginNode(name, row.typeName, address, metaFlags | row.nodeFlags);
        // Version 1 is not recorded; a row needs the call only when it differs, as Rect and
        // LayerMask do.
        if (row.version != 1)
            transfer.SetVersion(row.version);
        TransferValueChildren(transfer, row, bytes, address, row.childFlags);
        transfer.EndNode();
    }
    else
        TransferValueChildren(transfer, row, bytes, address, row.childFlags);
}

/// A value-type field: Bounds (two vectors) or one row.
template <class TransferFunction>
bool TransferValueField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                        const char* name, const ValueRow* row)
{
    // A null row stands for Bounds here, so the caller must already have ruled out types that are
    // neither. An enum or a script's own struct passed in with a null row would be treated as two
    // vectors.
    MonoObject* instance = context.instance;
    if constexpr (TransferFunction::kIsRemapping)
        return true;
    else
    {
        // Mono copies the whole struct into this buffer without an object header, so the rows'
        // offsets count from its first byte. The buffer must hold the largest value type, 64 bytes
        // for the matrix; a larger type needs a larger constant, or the copy runs over the end.
        // The zeros are what a write without an instance puts out.
        alignas(16) uint8_t bytes[kMaxValueBytes] = {};
        if constexpr (TransferFunction::kIsWriting)
            if (instance)
                mono_field_get_value(instance, field, bytes);
        const void* address = nullptr;
        if constexpr (TransferFunction::kIsBuildingTypeTree)
            address = FieldAddress(instance, field);

        if (row)
            TransferValueNode(transfer, *row, name, bytes, address, kMetaScriptField);
        else
        {
            // Bounds gets an outer node of its own in the type tree, with the two vectors as its
            // children. The script flag goes on the outer node only, hence the 0 passed for both
            // parts.
            if constexpr (TransferFunction::kIsBuildingTypeTree)
                transfer.BeginNode(name, "AABB", address, kMetaScriptField);
            const void* centerAddress = address;
            TransferValueNode(transfer, kBoundsCenterRow, "m_Center", bytes, centerAddress, 0);
            TransferValueNode(transfer, kBoundsExtentRow, "m_Extent", bytes, address, 0);
            if constexpr (TransferFunction::kIsBuildingTypeTree)
                transfer.EndNode();
        }

        if constexpr (TransferFunction::kIsReading)
        {
            // The struct is stored whole or not at all: if the data end after y of a Vector3, the
            // field keeps all three old components.
            if (ReadFailed(transfer))
                return false;
            if (instance)
                mono_field_set_value(instance, field, bytes);
        }
        return true;
    }
}

// Tells three cases apart: a row for a type with one table, null with outBounds set for Bounds,
// and null with outBounds clear for anything else. Classes are compared by pointer, so a script's
// own struct called Vector3 does not match.
const ValueRow* FindValueRow(ScriptingClassPtr klass, const CommonScriptingClasses& common, bool& outBounds)
{
    outBounds = false;
    // A null class would otherwise equal any common class that is null itself and be given that
    // class's row.
    if (!klass)
        return nullptr;
    if (klass == common.vector2)
        return &kVector2Row;
    if (klass == common.vector3)
        return &kVector3Row;
    if (klass == common.vector4)
        return &kVector4Row;
    if (klass == common.quaternion)
        return &kQuaternionRow;
    if (klass == common.rect)
        return &kRectRow;
    if (klass == common.matrix4x4)
        return &kMatrixRow;
    if (klass == common.bounds)
    {
        outBounds = true;
        return nullptr;
    }
    if (klass == common.color)
        return &kColorRow;
    if (klass == common.color32)
        return &kColor32Row;
    if (klass == common.layerMask)
        return &kLayerMaskRow;
    return nullptr;
}

// --- Engine object references ---

template <class TransferFunction>
bool TransferReferenceField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                            ScriptingClassPtr fieldClass, const char* name)
{
    // A reference travels as an instance id. Writing turns the object into its id, reading turns
    // the id back into an object, and remapping does both, with the transfer free to change the id
    // in between.
    MonoObject* instance = context.instance;
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        const std::string typeName = MakeScriptPPtrTypeName(fieldClass);
        transfer.TransferPPtr(name, typeName.c_str(), FieldAddress(instance, field), kMetaScriptField);
        return true;
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        MonoObject* value = nullptr;
        if (instance)
            mono_field_get_value(instance, field, &value);
        transfer.TransferPPtr(ScriptingObjectGetInstanceId(value));
        return true;
    }
    else if constexpr (TransferFunction::kIsReading)
    {
        const int32_t instanceId = transfer.TransferPPtr();
        if (ReadFailed(transfer))
            return false;
        if (instance)
        {
            // The threaded-read option selects the loading path of InstanceIdToScriptingObject,
            // which looks for the object among the loaded ones and then reads it through the
            // persistent manager.
            MonoObject* value = InstanceIdToScriptingObject(instanceId, transfer.HasOption(kThreadedRead));
            mono_field_set_value(instance, field, value);
        }
        return true;
    }
    else
    {
        // Without an instance there is no id to remap and no field to store a result in.
        if (!instance)
            return true;
        MonoObject* value = nullptr;
        mono_field_get_value(instance, field, &value);
        int32_t instanceId = ScriptingObjectGetInstanceId(value);
        // This call takes no name or flags, so the script flag is pushed around it. The pop has to
        // follow on every path, or the flag would stay on for later fields.
        transfer.PushMetaFlag(kMetaScriptField);
        transfer.TransferPPtr(instanceId);
        transfer.PopMetaFlag();
        // Also without write-back: a destroyed target becomes null, and one
        // that is not loaded yet is loaded.
        value = InstanceIdToScriptingObject(instanceId, transfer.HasOption(kThreadedRead));
        mono_field_set_value(instance, field, value);
        return true;
    }
}

}  // namespace

// --- Classes backed by a native record ---

void* NativeRecordOf(MonoObject* object)
{
    // Looks only at the first instance field the class declares itself; static fields are passed
    // over and inherited ones are not listed. The managed class must therefore keep its native
    // pointer in front.
    if (!object)
        return nullptr;
    MonoClass* klass = mono_object_get_class(object);
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
        if (mono_field_get_flags(field) & kFieldStatic)
            continue;
        const int typeCode = mono_type_get_type(mono_field_get_type(field));
        // If the first instance field is not pointer-sized by type, the class has no record that
        // can be found. Going on to later fields could pick up a pointer that means something
        // else.
        if (typeCode != MONO_TYPE_I && typeCode != MONO_TYPE_U && typeCode != MONO_TYPE_PTR)
            return nullptr;
        void* address = nullptr;
        mono_field_get_value(object, field, &address);
        return address;
    }
    return nullptr;
}

namespace
{
template <class Native, class TransferFunction>
bool TransferNativeBackedField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                               ScriptingClassPtr fieldClass, const char* name)
{
    // These records are treated as holding no object references, so the remap pass leaves them
    // alone and creates no object for a null field.
    if constexpr (TransferFunction::kIsRemapping)
        return true;
    else
    {
        if (!context.instance)
        {
            // An array element's layout: no object is made, the tree has
            // no data.
            if constexpr (TransferFunction::kIsBuildingTypeTree)
            {
                // A temporary default record is enough to describe the layout; it is gone after
                // the transfer. The stream passes have no data to handle without an instance and
                // transfer nothing.
                Native scratch;
                transfer.Transfer(scratch, name, kMetaScriptField);
            }
            return true;
        }
        // A null field gets a new object first, also in a write or a type-tree build, so these
        // passes can change the instance. The object stays in the field afterwards.
        MonoObject* object = GetOrCreateFieldObject(fieldClass, field, context.instance);
        auto* native = static_cast<Native*>(NativeRecordOf(object));
        if (!native)
            return true;  // no native side to transfer: absent from every pass alike
        // The record is transferred in place, without a local copy. A read that fails part of the
        // way may therefore already have changed it, unlike the plain values.
        transfer.Transfer(*native, name, kMetaScriptField);
        if constexpr (TransferFunction::kIsReading)
            return !ReadFailed(transfer);
        return true;
    }
}

// --- Nested classes ---

template <class TransferFunction>
bool TransferNestedField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                         ScriptingClassPtr fieldClass, const char* name)
{
    // A null nested object is replaced by a newly constructed one in every pass that has an
    // instance. Null is thus not kept for such a field: it is written as the default object's
    // fields.
    MonoObject* value = context.instance ? GetOrCreateFieldObject(fieldClass, field, context.instance)
                                         : ScriptingNewObject(fieldClass);  // scratch, not stored
    ScriptFieldContext nested;
    nested.instance = value;
    nested.klass = fieldClass;
    // Asked again for the nested class, because the outer class's choice about private fields does
    // not carry over to it.
    nested.serializePrivate = ClassSerializesPrivateFields(fieldClass);
    nested.commonClasses = context.commonClasses;
    // Only nesting adds to the depth; walking up to a base class keeps it. This count is what ends
    // a cycle between classes.
    nested.depth = context.depth + 1;

    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.BeginNode(name, mono_class_get_name(fieldClass), FieldAddress(context.instance, field),
                           kMetaScriptField);
        // The result is kept until the node is closed, so that each BeginNode has its EndNode
        // whatever the nested walk reports.
        const bool more = TransferScriptFields(nested, transfer);
        transfer.EndNode();
        return more;
    }
    else if constexpr (TransferFunction::kIsRemapping)
    {
        // The flag covers everything transferred inside the nested object and is removed before
        // returning, also when the walk ended early.
        transfer.PushMetaFlag(kMetaScriptField);
        const bool more = TransferScriptFields(nested, transfer);
        transfer.PopMetaFlag();
        return more;
    }
    else
        return TransferScriptFields(nested, transfer);
}

// --- One field ---

enum class FieldStep
{
    Next,      // go on with the next field
    EndLevel,  // the depth limit: this class level ends here
    Stop,      // the data ran out: nothing more is read
};

/// A hook that ran out of data, or found it corrupt, ends the read.
template <class TransferFunction>
FieldStep StepAfterHook(TransferFunction& transfer)
{
    // Hooks return nothing, so the reader's state is the only sign that one of them failed. The
    // other passes cannot run out of data and always go on.
    if constexpr (TransferFunction::kIsReading)
        if (ReadFailed(transfer))
            return FieldStep::Stop;
    return FieldStep::Next;
}

// The name alone is not enough, since a script may declare its own List`1; that one lies in
// another image and fails here. The element type is not looked at, so the array hook receives
// every kind of list.
bool IsCoreListClass(ScriptingClassPtr klass)
{
    return klass && mono_class_get_image(klass) == mono_get_corlib() &&
           std::strcmp(mono_class_get_name(klass), "List`1") == 0;
}

template <class TransferFunction>
FieldStep TransferClassField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                             MonoType* type, const char* name)
{
    // The order of the tests matters. References to engine objects and the native-backed types are
    // settled first, because the later steps would treat their classes as plain nested data. What
    // is left must differ from the current class, be within the depth limit and be serializable,
    // in that order.
    const CommonScriptingClasses& common = *context.commonClasses;
    ScriptingClassPtr fieldClass = mono_class_from_mono_type(type);
    if (!fieldClass)
        return FieldStep::Next;
    // Delegates and events are skipped before anything could create an object for them or walk
    // into their fields.
    if (common.multicastDelegate && mono_class_is_subclass_of(fieldClass, common.multicastDelegate, false))
        return FieldStep::Next;
    // A class that maps to an engine class id is stored as a reference, never field by field. The
    // result -1 means it is no engine object.
    if (ScriptingClassToNearestClassID(fieldClass) != -1)
        return TransferReferenceField(transfer, context, field, fieldClass, name) ? FieldStep::Next : FieldStep::Stop;
    if (fieldClass == common.animationCurve)
        return TransferNativeBackedField<AnimationCurve>(transfer, context, field, fieldClass, name) ? FieldStep::Next
                                                                                                    : FieldStep::Stop;
    if (fieldClass == common.gradient)
        return TransferNativeBackedField<GradientNEW>(transfer, context, field, fieldClass, name) ? FieldStep::Next
                                                                                                 : FieldStep::Stop;
    const ScriptFieldHookArguments arguments{&context, field, type, name};
    if (fieldClass == common.rectOffset)
    {
        Hooks().TransferRectOffset(transfer, arguments);
        return StepAfterHook(transfer);
    }
    if (fieldClass == common.guiStyle)
    {
        Hooks().TransferGUIStyle(transfer, arguments);
        return StepAfterHook(transfer);
    }
    // A class with a field of its own type, such as a list node with a next node, would otherwise
    // get a new object at each level down to the depth limit. Only direct self-reference is caught
    // here; A holding B holding A is left to the depth test.
    if (fieldClass == context.klass)
        return FieldStep::Next;
    // Ends the whole class level, not just this field: simple fields declared after it are left
    // out too. The test comes before the one for serializable classes, so even a class that would
    // be skipped ends the level. A walk exactly at the limit may still go one deeper.
    if (context.depth > kMaxScriptFieldDepth)
        return FieldStep::EndLevel;
    if (!IsSerializableScriptClass(fieldClass))
        return FieldStep::Next;
    return TransferNestedField(transfer, context, field, fieldClass, name) ? FieldStep::Next : FieldStep::Stop;
}

template <class TransferFunction>
FieldStep TransferEnumField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field,
                            ScriptingClassPtr enumClass, const char* name)
{
    // Only enums based on byte or int are transferred, with the same layout as a plain field of
    // that type. For others the error is logged and the walk goes on; no pass handles any data for
    // them, so the fields behind them stay in step.
    MonoType* underlying = mono_class_enum_basetype(enumClass);
    const int typeCode = underlying ? mono_type_get_type(underlying) : 0;
    bool ok = true;
    if (typeCode == MONO_TYPE_U1)
        ok = TransferPlainField<uint8_t>(transfer, context, field, name, "UInt8", kMetaScriptField, true);
    else if (typeCode == MONO_TYPE_I4)
        ok = TransferPlainField<int32_t>(transfer, context, field, name, "int", kMetaScriptField, false);
    else
    {
        const std::string enumName = TypeFullName(mono_class_get_type(enumClass));
        const std::string className = TypeFullName(mono_class_get_type(context.klass));
        LogError(FormatLogText(kUnsupportedEnumType, enumName.c_str(), name, className.c_str()), 0,
                 kUnsupportedEnumLine);
    }
    return ok ? FieldStep::Next : FieldStep::Stop;
}

template <class TransferFunction>
FieldStep TransferField(TransferFunction& transfer, const ScriptFieldContext& context, MonoClassField* field)
{
    // Chooses a handler by the type code in the metadata. A type skipped here is skipped in every
    // pass, so adding one changes the data layout of all scripts that have such a field.
    MonoType* type = mono_field_get_type(field);
    const char* name = mono_field_get_name(field);
    auto step = [](bool more) { return more ? FieldStep::Next : FieldStep::Stop; };
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_BOOLEAN:
        return step(TransferBooleanField(transfer, context, field, name));
    case MONO_TYPE_U1:
        return step(TransferPlainField<uint8_t>(transfer, context, field, name, "UInt8", kMetaScriptField, true));
    case MONO_TYPE_I4:
        return step(TransferPlainField<int32_t>(transfer, context, field, name, "int", kMetaScriptField, false));
    case MONO_TYPE_R4:
        return step(TransferPlainField<float>(transfer, context, field, name, "float", kMetaScriptField, false));
    case MONO_TYPE_R8:
        return step(TransferPlainField<double>(transfer, context, field, name, "double", kMetaScriptField, false));
    case MONO_TYPE_STRING:
        return step(TransferStringField(transfer, context, field, name));
    case MONO_TYPE_VALUETYPE:
    {
        // Engine value types are tried before enums, and a struct that is neither is skipped
        // without a message, even if it is marked serializable.
        ScriptingClassPtr valueClass = mono_class_from_mono_type(type);
        bool bounds = false;
        const ValueRow* row = FindValueRow(valueClass, *context.commonClasses, bounds);
        if (row || bounds)
            return step(TransferValueField(transfer, context, field, name, row));
        if (valueClass && mono_class_is_enum(valueClass))
            return TransferEnumField(transfer, context, field, valueClass, name);
        return FieldStep::Next;
    }
    case MONO_TYPE_CLASS:
        return TransferClassField(transfer, context, field, type, name);
    case MONO_TYPE_SZARRAY:
    {
        // This code stands for one-dimensional arrays, such as int[]. An int[,] has another code
        // and falls to the default case.
        const ScriptFieldHookArguments arguments{&context, field, type, name};
        Hooks().TransferArray(transfer, arguments);
        return StepAfterHook(transfer);
    }
    case MONO_TYPE_GENERICINST:
    {
        // Of the generic types only the core List goes on, through the same hook as arrays; a
        // Dictionary, for example, is skipped.
        if (!IsCoreListClass(mono_class_from_mono_type(type)))
            return FieldStep::Next;
        const ScriptFieldHookArguments arguments{&context, field, type, name};
        Hooks().TransferArray(transfer, arguments);
        return StepAfterHook(transfer);
    }
    default:
        return FieldStep::Next;  // kinds that are not serialized, silently
    }
}

bool IsFieldSelected(const ScriptFieldContext& context, MonoClassField* field)
{
    // Static, readonly and NonSerialized fields are refused first, so a SerializeField attribute
    // on one of them has no effect.
    const uint32_t flags = mono_field_get_flags(field);
    if (flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized))
        return false;
    // Testing bit 0x1 catches private (1), internal (3) and protected internal (5); protected (4)
    // lacks that bit and needs its own comparison. Public (6) matches neither and is selected at
    // once.
    const bool hidden = (flags & kFieldAccessPrivate) != 0 || (flags & 0xf) == kFieldAccessFamily;
    if (!hidden || context.serializePrivate)
        return true;
    // The attribute is looked up last, as it is needed only for a hidden field in a class that
    // does not serialize its private ones. The class in the context must be the one declaring the
    // field, which the walk ensures by changing it at each base level.
    return FieldHasAttribute(context.klass, field, context.commonClasses->serializeField);
}

template <class TransferFunction>
bool TransferScriptFieldsOf(const ScriptFieldContext& context, TransferFunction& transfer)
{
    // Base class fields come before those of the derived class, and the recursion reaches the
    // topmost script class first. It stops below MonoBehaviour and ScriptableObject, whose own
    // fields do not belong to the script's data.
    const CommonScriptingClasses& common = *context.commonClasses;
    MonoClass* parent = mono_class_get_parent(context.klass);
    if (parent && parent != common.monoBehaviour && parent != common.scriptableObject)
    {
        // The copy keeps the instance and the depth and changes only the class and its
        // private-field rule, since the base fields lie in the same object.
        ScriptFieldContext base = context;
        base.klass = parent;
        base.serializePrivate = ClassSerializesPrivateFields(parent);
        if (!TransferScriptFieldsOf(base, transfer))
            return false;
    }

    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(context.klass, &iterator))
    {
        if (!IsFieldSelected(context, field))
            continue;
        const FieldStep step = TransferField(transfer, context, field);
        // Running out of data leaves at once, without the style refresh below. Reaching the depth
        // limit only leaves the loop: the refresh still runs and the caller is told to go on.
        if (step == FieldStep::Stop)
            return false;
        if (step == FieldStep::EndLevel)
            break;
    }

    // Runs once for each class level, bases included, after that level's fields are in place. It
    // is limited to the passes that change fields: a read, or a remap that writes back.
    if constexpr (TransferFunction::kIsReading)
        Hooks().RefreshGUIStyle(context);
    else if constexpr (TransferFunction::kIsRemapping)
        if (transfer.IsWritingBack())
            Hooks().RefreshGUIStyle(context);
    return true;
}

template <class TransferFunction>
void TransferScriptInstanceOf(TransferFunction& transfer, MonoObject* instance, ScriptingClassPtr klass)
{
    // Does nothing, and transfers nothing, without an instance, a class or a scripting manager, or
    // on a thread not attached to the runtime, where Mono calls are not allowed.
    ScriptingManager* manager = GetScriptingManager();
    if (!instance || !klass || !manager || !IsThreadAttachedToScriptingRuntime())
        return;
    ScriptFieldContext context;
    context.instance = instance;
    context.klass = klass;
    context.serializePrivate = ClassSerializesPrivateFields(klass);
    // Borrowed from the manager for the length of the walk, so the manager must stay alive until
    // it ends.
    context.commonClasses = &manager->GetCommonClasses();
    context.depth = 0;
    // The result is dropped; a caller that reads learns of missing data from the reader's own
    // failure state.
    TransferScriptFieldsOf(context, transfer);
}
}  // namespace

// --- Hooks ---

void SetScriptFieldHooks(ScriptFieldHooks* hooks)
{
    // Keeps the pointer without taking ownership, so the hooks must live until they are replaced.
    // Null goes back to the engine's own.
    s_Hooks = hooks;
}

ScriptFieldHooks& GetScriptFieldHooks()
{
    return Hooks();
}

// --- The walk ---

void TransferScriptInstance(BinaryWriteTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass)
{
    // These overloads fix the set of transfers the walk is built for, which lets the templates
    // stay in this source file.
    TransferScriptInstanceOf(transfer, instance, klass);
}
void TransferScriptInstance(BinaryReadTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass)
{
    TransferScriptInstanceOf(transfer, instance, klass);
}
void TransferScriptInstance(PPtrRemapTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass)
{
    TransferScriptInstanceOf(transfer, instance, klass);
}
void TransferScriptInstance(TypeTreeBuildTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass)
{
    TransferScriptInstanceOf(transfer, instance, klass);
}

bool TransferScriptFields(const ScriptFieldContext& context, BinaryWriteTransfer& transfer)
{
    // Nested fields and other callers enter the walk here with a context they filled in
    // themselves. Nothing is checked: the class and the common classes must be set, while the
    // instance may be null to describe or write a layout alone.
    return TransferScriptFieldsOf(context, transfer);
}
bool TransferScriptFields(const ScriptFieldContext& context, BinaryReadTransfer& transfer)
{
    return TransferScriptFieldsOf(context, transfer);
}
bool TransferScriptFields(const ScriptFieldContext& context, PPtrRemapTransfer& transfer)
{
    return TransferScriptFieldsOf(context, transfer);
}
bool TransferScriptFields(const ScriptFieldContext& context, TypeTreeBuildTransfer& transfer)
{
    return TransferScriptFieldsOf(context, transfer);
}

// --- Class and field tests ---

bool IsSerializableScriptClass(ScriptingClassPtr klass)
{
    // Decides whether a class is walked field by field as nested data. It needs the Serializable
    // mark, a concrete type and an assembly the Mono manager has an index for.
    if (!klass || !(mono_class_get_flags(klass) & kTypeSerializable))
        return false;
    // The walk has to create an object when the field is null, which cannot be done for an
    // abstract class or an interface.
    if (ClassIsAbstract(klass) || ClassIsInterfaceOrGenericParameter(klass))
        return false;
    MonoImage* image = mono_class_get_image(klass);
    // Core library classes are refused even if they carry the Serializable mark, so their internal
    // fields do not enter the data.
    if (image == mono_get_corlib())
        return false;
    MonoManager* manager = GetMonoManager();
    return manager && manager->GetAssemblyIndexOfImage(image) != -1;
}

bool ClassSerializesPrivateFields(ScriptingClassPtr klass)
{
    // Without a manager or the attribute's class the answer is no, and private fields then need
    // their own attribute. The metadata is read again at each call, once for every class level
    // walked.
    ScriptingManager* manager = GetScriptingManager();
    ScriptingClassPtr attribute = manager ? manager->GetCommonClasses().serializePrivateVariables : nullptr;
    if (!klass || !attribute)
        return false;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_class(klass);
    if (!attributes)
        return false;
    // The answer is taken before the attribute list is freed, as Mono allocates that list for the
    // caller.
    const bool found = mono_custom_attrs_has_attr(attributes, attribute) != 0;
    mono_custom_attrs_free(attributes);
    return found;
}

bool FieldHasAttribute(ScriptingClassPtr klass, MonoClassField* field, ScriptingClassPtr attributeClass)
{
    // A null attribute class means the attribute is unknown, so no field has it. The class must be
    // the one that declares the field, because Mono looks the field up there.
    if (!klass || !field || !attributeClass)
        return false;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(klass, field);
    if (!attributes)
        return false;
    const bool found = mono_custom_attrs_has_attr(attributes, attributeClass) != 0;
    mono_custom_attrs_free(attributes);
    return found;
}

MonoObject* GetOrCreateFieldObject(ScriptingClassPtr klass, MonoClassField* field, MonoObject* instance)
{
    // Returns the object in the field, or makes one, runs its constructor and stores it. Null
    // means there was no instance or the object could not be made; in both cases nothing is
    // stored.
    if (!instance)
        return nullptr;
    MonoObject* value = nullptr;
    mono_field_get_value(instance, field, &value);
    if (value)
        return value;
    value = ScriptingNewObjectOrNull(klass);
    if (!value)
        return nullptr;
    RunDefaultConstructorLogged(value);
    // Storing it makes the instance keep the new object alive for the garbage collector, and later
    // passes find this same object instead of making another.
    mono_field_set_value(instance, field, value);
    return value;
}

MonoObject* InstanceIdToScriptingObject(int32_t instanceId, bool loading)
{
    // Id 0 is the null reference and needs no lookup.
    if (instanceId == 0)
        return nullptr;
    Object* object = nullptr;
    if (loading)
    {
        // A loading thread asks for objects already loaded first and reads from storage only when
        // there is none. Without a persistent manager the reference becomes null.
        object = FindLoadedObjectLocked(instanceId);
        if (!object)
            if (PersistentManager* persistent = GetPersistentManagerPtr())
                object = persistent->ReadObject(instanceId);
    }
    else
        object = ResolveInstanceId(instanceId);
    if (!object)
        return nullptr;
    // A script behaviour is represented by its own script instance, so that is returned directly;
    // other objects go through their scripting object.
    if (auto* behaviour = dynamic_cast<MonoBehaviour*>(object))
        return behaviour->GetInstance();
    return ObjectToScriptingObject(object);
}

std::string MakeScriptPPtrTypeName(ScriptingClassPtr klass)
{
    // A class named Texture2D gives PPtr<$Texture2D>; a null class gives PPtr<$>.
    std::string name = "PPtr<$";
    if (klass)
        name += mono_class_get_name(klass);
    name += ">";
    return name;
}

bool TransferScriptValueTypeTree(TypeTreeBuildTransfer& transfer, ScriptingClassPtr klass,
                                 const CommonScriptingClasses& common, const char* name, uint32_t metaFlags)
{
    // Describes a value type where no field exists to take it from. A class without a single row,
    // Bounds among them, gives false and leaves the tree as it was.
    bool bounds = false;
    const ValueRow* row = FindValueRow(klass, common, bounds);
    if (!row)
        return false;
    // Only fills the parameter: a type-tree build never looks into the buffer. The null address
    // marks the nodes as having no place in an object.
    alignas(16) uint8_t bytes[kMaxValueBytes] = {};
    TransferValueNode(transfer, *row, name, bytes, nullptr, metaFlags);
    return true;
}
