/*
 * Moves the array, list, style and offset fields of managed objects through four passes: write,
 * read, reference remap and type tree. An array hook resolves its field into an ArrayField, which
 * names the owner, the storage field and the element kind, and hands it to the TransferElements
 * overload for the pass; nested classes lead back into TransferScriptFields one level deeper.
 * Style and offset values go through the shared ScriptGUIRecords, which must be installed before a
 * walk, since such fields are skipped while it is null. Write, read and type tree describe the
 * same bytes, so an element kind has to change in all three together.
 */
#include "Runtime/Mono/ScriptArrayTransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/utils/mono-publib.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptGUIRecords.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

// Index:
//   --- Records of the GUI ---     the installed style and offset records
//   --- Resolving the storage ---  arrays, List`1 and the element kinds
//   --- Type tree ---, --- Write ---, --- Read ---, --- Remap ---
//   --- Style and offset fields ---
//   --- The hooks ---

namespace
{
// The enum error of an array element keeps the line it has always been
// reported with (a plain enum field reports its own).
constexpr int kUnsupportedEnumElementLine = 547;

// Not owned: the pointer is kept and handed out, never deleted here. ClassifyElement and
// TransferRecordField test it for null, and the code behind those tests uses it without asking
// again, so it must not be reset during a walk.
ScriptGUIRecords* s_GUIRecords = nullptr;

// --- Records of the GUI ---

const char* RecordTypeName(ScriptGUIRecordKind kind)
{
    return kind == ScriptGUIRecordKind::GUIStyle ? "GUIStyle" : "RectOffset";
}

/// A record of the installed kind, freed on every path out.
class ScratchRecord
{
public:
    // Keeps a reference to the records object that made the record, so the destructor frees
    // through that same object even if another one has been installed since. That object must
    // outlive every scratch record.
    ScratchRecord(ScriptGUIRecords& records, ScriptGUIRecordKind kind)
        : m_Records(records), m_Kind(kind), m_Record(records.NewRecord(kind))
    {
    }
    ~ScratchRecord() { m_Records.DeleteRecord(m_Kind, m_Record); }
    // A copy would free the same record twice, so copying is ruled out; StagedRecords therefore
    // holds its entries through unique_ptr.
    ScratchRecord(const ScratchRecord&) = delete;
    ScratchRecord& operator=(const ScratchRecord&) = delete;
    void* Get() const { return m_Record; }

private:
    ScriptGUIRecords& m_Records;
    ScriptGUIRecordKind m_Kind;
    void* m_Record;
};

/// The staged values of a style or offset array.
using StagedRecords = std::vector<std::unique_ptr<ScratchRecord>>;

// --- Resolving the storage ---

enum class ElementKind
{
    // The starting value of ArrayField::kind. ResolveArrayField turns it into false, so no
    // TransferElements overload is entered with it and the field takes no part in the pass.
    Unsupported,
    Byte,     // byte, or an enum over byte
    Boolean,
    Int,      // int, or an enum over int
    Float,
    Value,    // a value type of the common classes, stored as its memory
    Matrix,   // stored row by row, held column by column
    String,
    Reference,
    RectOffset,
    GUIStyle,
    Nested,
};

// What a pass needs to know about one field, valid only during the hook call because it points at
// the hook's arguments. For a plain array the owner is the walked instance and storage is the
// field itself; for a list the owner is the list object and storage its item array. CurrentArray
// and StoreArray can thus treat both alike.
struct ArrayField
{
    const ScriptFieldHookArguments* hook = nullptr;
    const CommonScriptingClasses* common = nullptr;
    MonoObject* owner = nullptr;          // the walked instance, or the list; may be null
    MonoClassField* storage = nullptr;    // the array field, or the list's item array
    MonoClassField* sizeField = nullptr;  // the list's count; null for a plain array
    // Set only for a list field of an existing instance. In a walk without an instance it stays
    // null although sizeField is set, so the two do not mean the same thing.
    MonoObject* list = nullptr;
    ScriptingClassPtr elementClass = nullptr;
    ElementKind kind = ElementKind::Unsupported;
    // Bytes from one element to the next, 64 for a matrix. It stays 0 for strings, references,
    // records and nested classes, which are moved one at a time.
    int elementSize = 0;  // the plain kinds
    int depth = 0;        // the elements' level: the walk's depth plus 1
};

// True when width bytes at the field's offset lie behind the object header of two pointers and
// inside the instance. With 8-byte pointers and an instance of 32 bytes, a 4-byte count at offset
// 24 passes (28 is within 32), while one at offset 8 would overlap the header and fails.
bool IsHeaderFree(MonoClassField* field, uint32_t instanceSize, uint32_t width)
{
    const int offset = mono_field_get_offset(field);
    return offset >= int(2 * sizeof(void*)) && uint32_t(offset) + width <= instanceSize;
}

/// The list's item array and count, found by name: the list class of the
/// runtime's core library keeps them in "_items" and "_size". Their types
/// and places are checked before anything is read or written through them.
bool FindListStorage(ScriptingClassPtr listClass, MonoClassField*& outItems, MonoClassField*& outSize)
{
    outItems = mono_class_get_field_from_name(listClass, "_items");
    outSize = mono_class_get_field_from_name(listClass, "_size");
    if (!outItems || !outSize)
        return false;
    // The item field must be a one-dimensional array and the count a 32-bit integer, because
    // ElementCount and StoreArray move exactly those widths through raw pointers. Any class that
    // does not match is treated as no list at all, and its field is not serialized.
    if (mono_type_get_type(mono_field_get_type(outItems)) != MONO_TYPE_SZARRAY ||
        mono_type_get_type(mono_field_get_type(outSize)) != MONO_TYPE_I4)
        return false;
    // The instance size includes the object header, as field offsets do, so the two can be
    // compared directly.
    const uint32_t instanceSize = uint32_t(mono_class_instance_size(listClass));
    return IsHeaderFree(outItems, instanceSize, sizeof(void*)) && IsHeaderFree(outSize, instanceSize, 4) &&
           mono_field_get_offset(outItems) != mono_field_get_offset(outSize);
}

// Compares by identity, so a derived or similar type does not match, and a null entry in the
// common classes is passed over. The matrix is left out on purpose: its elements need reordering
// and must not take the block copy of the Value kind.
bool IsCommonValueClass(ScriptingClassPtr klass, const CommonScriptingClasses& common)
{
    for (ScriptingClassPtr value : {common.vector3, common.vector2, common.vector4, common.quaternion, common.color,
                                    common.color32, common.rect, common.layerMask})
        if (value && klass == value)
            return true;
    return false;
}

std::string TypeFullName(ScriptingClassPtr klass)
{
    // The runtime allocates this name for the caller, so it is copied into a string and then
    // released with mono_free.
    char* name = mono_type_get_name(mono_class_get_type(klass));
    std::string text = name ? name : "";
    mono_free(name);
    return text;
}

/// The element kind, its plain size, and the enum error for an enum over
/// another integer type.
ElementKind ClassifyElement(const ArrayField& array, int& outSize)
{
    ScriptingClassPtr klass = array.elementClass;
    const CommonScriptingClasses& common = *array.common;
    outSize = 0;
    // An enum reports MONO_TYPE_VALUETYPE here, not the code of its underlying integer, so enums
    // reach the value type case and are sorted there by their base type.
    switch (mono_type_get_type(mono_class_get_type(klass)))
    {
    case MONO_TYPE_U1:
        outSize = 1;
        return ElementKind::Byte;
    case MONO_TYPE_BOOLEAN:
        outSize = 1;
        return ElementKind::Boolean;
    case MONO_TYPE_I4:
        outSize = 4;
        return ElementKind::Int;
    case MONO_TYPE_R4:
        outSize = 4;
        return ElementKind::Float;
    case MONO_TYPE_STRING:
        return ElementKind::String;
    case MONO_TYPE_VALUETYPE:
    {
        if (klass == common.matrix4x4)
        {
            outSize = 64;
            return ElementKind::Matrix;
        }
        if (IsCommonValueClass(klass, common))
        {
            // The unboxed size, without an object header, which is how the elements lie inside an
            // array.
            outSize = mono_class_value_size(klass, nullptr);
            return ElementKind::Value;
        }
        if (!mono_class_is_enum(klass))
            return ElementKind::Unsupported;
        MonoType* underlying = mono_class_enum_basetype(klass);
        const int code = underlying ? mono_type_get_type(underlying) : 0;
        // An enum over byte is handled as Byte with size 1, and one over int as Int with size 4.
        // An enum over short gets past this test, is logged with its own name and that of the
        // class holding the field, and the field is skipped.
        if (code == MONO_TYPE_U1 || code == MONO_TYPE_I4)
        {
            outSize = code == MONO_TYPE_U1 ? 1 : 4;
            return code == MONO_TYPE_U1 ? ElementKind::Byte : ElementKind::Int;
        }
        const std::string enumName = TypeFullName(klass);
        const std::string className = TypeFullName(array.hook->context->klass);
        LogError(FormatLogText(kUnsupportedEnumType, enumName.c_str(), array.hook->fieldName, className.c_str()), 0,
                 kUnsupportedEnumElementLine);
        return ElementKind::Unsupported;
    }
    case MONO_TYPE_CLASS:
        // The order of these tests matters. Styles and offsets are settled first, so they never
        // fall through to the nested walk, not even while no records are installed. Delegates are
        // refused next, and a class that maps to a class ID is stored as a reference instead of
        // field by field.
        if (klass == common.rectOffset)
            return s_GUIRecords ? ElementKind::RectOffset : ElementKind::Unsupported;
        if (klass == common.guiStyle)
            return s_GUIRecords ? ElementKind::GUIStyle : ElementKind::Unsupported;
        if (common.multicastDelegate && mono_class_is_subclass_of(klass, common.multicastDelegate, false))
            return ElementKind::Unsupported;
        if (ScriptingClassToNearestClassID(klass) != -1)
            return ElementKind::Reference;
        // array.depth is already one more than the walk's depth, hence the minus one: a walk at
        // exactly kMaxScriptFieldDepth still passes and the next level is refused. This bound ends
        // the recursion for a class that holds an array of itself, which a type tree walk without
        // instances would otherwise follow forever.
        if (array.depth - 1 > kMaxScriptFieldDepth || !IsSerializableScriptClass(klass))
            return ElementKind::Unsupported;
        return ElementKind::Nested;
    default:
        return ElementKind::Unsupported;  // double, long, short, char, arrays, lists ...
    }
}

/// The field's storage and element kind; false when it is not serialized.
/// A null list field of an existing instance gets a new list here.
bool ResolveArrayField(const ScriptFieldHookArguments& hook, ArrayField& out)
{
    const ScriptFieldContext& context = *hook.context;
    out.hook = &hook;
    out.common = context.commonClasses;
    out.owner = context.instance;
    out.storage = hook.field;
    out.depth = context.depth + 1;
    ScriptingClassPtr fieldClass = mono_class_from_mono_type(hook.fieldType);
    if (!fieldClass || !out.common)
        return false;
    // A field that is not a one-dimensional array has to prove itself a list through
    // FindListStorage; everything else is rejected there.
    if (mono_type_get_type(hook.fieldType) == MONO_TYPE_SZARRAY)
        out.elementClass = mono_class_get_element_class(fieldClass);
    else
    {
        MonoClassField* items = nullptr;
        MonoClassField* size = nullptr;
        if (!FindListStorage(fieldClass, items, size))
            return false;
        // The element class is read from the type of the item array rather than from the generic
        // arguments: a list of int has an int array in "_items", which gives int.
        out.elementClass = mono_class_get_element_class(mono_class_from_mono_type(mono_field_get_type(items)));
        if (context.instance)
        {
            mono_field_get_value(context.instance, hook.field, &out.list);
            if (!out.list)
            {
                // The new list is held only in out.list for now. TransferArrayField puts it into
                // the field after the elements have been moved, so if the element kind turns out
                // to be unsupported the field stays null.
                out.list = ScriptingNewObjectOrNull(fieldClass);
                if (!out.list)
                    return false;
                RunDefaultConstructorLogged(out.list);
            }
        }
        // Replaces the walked instance as owner, because "_items" and "_size" are fields of the
        // list. Without an instance this is null, and StoreArray then does nothing.
        out.owner = out.list;
        out.storage = items;
        out.sizeField = size;
    }
    if (!out.elementClass)
        return false;
    out.kind = ClassifyElement(out, out.elementSize);
    return out.kind != ElementKind::Unsupported;
}

// Null stands for two cases here, no owner and an owner whose field is null; callers that must
// tell them apart test array.owner themselves.
MonoArray* CurrentArray(const ArrayField& array)
{
    MonoArray* value = nullptr;
    if (array.owner)
        mono_field_get_value(array.owner, array.storage, &value);
    return value;
}

/// A list's count (never past its item array), else the array's length.
int32_t ElementCount(const ArrayField& array, MonoArray* storage)
{
    const int32_t length = GetScriptingArrayLength(storage);
    if (!array.list)
        return length;
    int32_t size = 0;
    mono_field_get_value(array.list, array.sizeField, &size);
    // Keeps the loops inside the item array whatever the list claims. With an array of length 4, a
    // count of 3 gives 3, a count of 9 gives 4 and a negative count gives 0.
    return std::clamp(size, 0, length);
}

/// The array into its field and, for a list, its count.
void StoreArray(const ArrayField& array, MonoArray* storage, int32_t count)
{
    if (!array.owner)
        return;
    // mono_field_set_value takes a reference as the object pointer itself but a plain value by its
    // address, which is why storage is passed directly and count with an ampersand.
    mono_field_set_value(array.owner, array.storage, storage);
    if (array.sizeField)
        mono_field_set_value(array.owner, array.sizeField, &count);
}

// Allocating and constructing are separate steps: the constructor runs the class's field
// initializers, so fields that the data does not supply start from the script's own defaults.
// Returns null when no object could be made.
MonoObject* NewConstructedObject(ScriptingClassPtr klass)
{
    MonoObject* object = ScriptingNewObjectOrNull(klass);
    if (object)
        RunDefaultConstructorLogged(object);
    return object;
}

/// Element index of an array of a nested class: a null one is replaced by
/// a new constructed object.
MonoObject* GetOrCreateArrayElement(MonoArray* storage, int index, ScriptingClassPtr klass)
{
    MonoObject* element = GetScriptingArrayObjectElement(storage, index);
    if (!element)
    {
        // The new object is also put into the array, so the script's own array changes, in the
        // write and remap passes as well as on read. When creation fails the slot stays null and
        // null is returned.
        element = NewConstructedObject(klass);
        if (element)
            SetScriptingArrayObjectElement(storage, index, element);
    }
    return element;
}

// Each element is walked like an object of its own: whether private fields count is asked of the
// element class and not inherited from the outer context. A null element gives a context for the
// layout alone, as the type tree pass uses it.
ScriptFieldContext ElementContext(const ArrayField& array, MonoObject* element)
{
    ScriptFieldContext context;
    context.instance = element;
    context.klass = array.elementClass;
    context.serializePrivate = ClassSerializesPrivateFields(array.elementClass);
    context.commonClasses = array.common;
    context.depth = array.depth;
    return context;
}

// Only meaningful for the two record kinds; every kind other than GUIStyle maps to RectOffset, so
// callers must have checked the kind first.
ScriptGUIRecordKind RecordKindOf(ElementKind kind)
{
    return kind == ElementKind::GUIStyle ? ScriptGUIRecordKind::GUIStyle : ScriptGUIRecordKind::RectOffset;
}

/// The element's native record; a copy of the defaults when it has none.
std::unique_ptr<ScratchRecord> StageRecord(ScriptGUIRecordKind kind, MonoObject* element)
{
    // Callers work on this copy, so the element's own record stays untouched until
    // StoreStagedRecords copies the values back. The write pass never does that and simply drops
    // the copy.
    auto staged = std::make_unique<ScratchRecord>(*s_GUIRecords, kind);
    if (const void* native = NativeRecordOf(element))
        s_GUIRecords->CopyRecord(kind, staged->Get(), native);
    return staged;
}

/// Copies the staged values over the elements' records, creating objects
/// for null elements and an array when the field holds none.
void StoreStagedRecords(const ArrayField& array, MonoArray* storage, const StagedRecords& staged)
{
    const int32_t count = int32_t(staged.size());
    // An array that is long enough is kept, spare capacity included: a list with room for 8 and 5
    // staged values keeps its array and its count is set to 5. A missing or shorter array is
    // replaced by one of exactly count elements.
    if (!storage || GetScriptingArrayLength(storage) < count)
        storage = CreateScriptingArray(array.elementClass, count);
    if (!storage)
        return;
    const ScriptGUIRecordKind kind = RecordKindOf(array.kind);
    for (int32_t i = 0; i < count; ++i)
    {
        MonoObject* element = GetScriptingArrayObjectElement(storage, i);
        if (!element)
        {
            element = NewConstructedObject(array.elementClass);
            SetScriptingArrayObjectElement(storage, i, element);
        }
        // An element without a native record keeps its place in the array, but its staged values
        // are dropped.
        if (void* native = NativeRecordOf(element))
            s_GUIRecords->CopyRecord(kind, native, staged[i]->Get());
    }
    StoreArray(array, storage, count);
}

// The managed matrix lies column by column; the stream goes row by row.
void MatrixToRows(const uint8_t* managed, float outRows[16])
{
    // Element (row, column) sits at column * 4 + row in memory and at row * 4 + column in the
    // stream. For row 0, column 3 that moves managed float 12 to stream float 3. RowsToMatrix is
    // the exact inverse, and the two must change together.
    float columns[16];
    std::memcpy(columns, managed, sizeof(columns));
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            outRows[row * 4 + column] = columns[column * 4 + row];
}

void RowsToMatrix(const float rows[16], uint8_t* managed)
{
    // Built in a local array and copied out whole, so the target can stay a plain byte pointer;
    // stream float 3 goes back to managed float 12.
    float columns[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            columns[column * 4 + row] = rows[row * 4 + column];
    std::memcpy(managed, columns, sizeof(columns));
}

// A run of one-byte elements can end at any offset, so the tree, write and read passes all call
// Align after it. If one of them left it out, the field that follows would be read from the wrong
// place.
bool IsByteBlock(ElementKind kind)
{
    return kind == ElementKind::Byte || kind == ElementKind::Boolean;
}

// --- Type tree ---

void TreeLeaf(TypeTreeBuildTransfer& transfer, const char* name, const char* typeName, int32_t byteSize)
{
    // No value stands behind this leaf, so its size is set by hand, which has to happen while the
    // node is still the current one.
    transfer.BeginNode(name, typeName, nullptr, 0);
    transfer.GetCurrentNode()->m_ByteSize = byteSize;
    transfer.EndNode();
}

void TransferElements(TypeTreeBuildTransfer& transfer, const ArrayField& array)
{
    const ScriptFieldHookArguments& hook = *array.hook;
    MonoObject* instance = hook.context->instance;
    // Field offsets count from the start of the object, header included, so adding one to the
    // object pointer gives the field's place. For a list this is where the instance keeps its
    // reference to the list, not the item array.
    const void* address =
        instance ? reinterpret_cast<const char*>(instance) + mono_field_get_offset(hook.field) : nullptr;
    // Nested classes get their own shape: the outer node carries the class name instead of
    // "vector", and the element node is filled by walking the class's fields once without an
    // instance. The tree describes one element, however many the array holds.
    if (array.kind == ElementKind::Nested)
    {
        transfer.BeginNode(hook.fieldName, mono_class_get_name(array.elementClass), address, kMetaScriptField);
        transfer.BeginArrayNode("Array", "Array", 0);
        transfer.BeginNode("data", "Generic Mono", nullptr, 0);
        TransferScriptFields(ElementContext(array, nullptr), transfer);
        transfer.EndNode();
        transfer.EndArrayNode();
        transfer.EndNode();
        return;
    }

    // A bool element is described by the same one-byte "UInt8" leaf as a byte, so this flag on the
    // field's node is what sets the two apart.
    const uint32_t flags =
        array.kind == ElementKind::Boolean ? kMetaScriptField | kMetaScriptBoolean : kMetaScriptField;
    transfer.BeginNode(hook.fieldName, "vector", address, flags);
    transfer.BeginArrayNode("Array", "Array", 0);
    switch (array.kind)
    {
    case ElementKind::Byte:
    case ElementKind::Boolean:
        TreeLeaf(transfer, "data", "UInt8", 1);
        break;
    case ElementKind::Int:
        TreeLeaf(transfer, "data", "int", 4);
        break;
    case ElementKind::Float:
        TreeLeaf(transfer, "data", "float", 4);
        break;
    case ElementKind::Value:
    case ElementKind::Matrix:
        TransferScriptValueTypeTree(transfer, array.elementClass, *array.common, "data", 0);
        break;
    case ElementKind::String:
        transfer.TransferString("data", nullptr, 0);
        break;
    case ElementKind::Reference:
        transfer.TransferPPtr("data", MakeScriptPPtrTypeName(array.elementClass).c_str(), nullptr, 0);
        break;
    case ElementKind::RectOffset:
    case ElementKind::GUIStyle:
    {
        const ScriptGUIRecordKind kind = RecordKindOf(array.kind);
        // The records can only describe a layout by transferring a record, and there is no element
        // to take one from, so a fresh one is walked and freed at the end of the case.
        ScratchRecord scratch(*s_GUIRecords, kind);
        transfer.BeginNode("data", RecordTypeName(kind), nullptr, 0);
        s_GUIRecords->Transfer(kind, scratch.Get(), transfer);
        transfer.EndNode();
        break;
    }
    default:
        break;
    }
    transfer.EndArrayNode();
    // Once after the whole array and not after each element, matching the single Align call in the
    // write and read passes.
    if (IsByteBlock(array.kind))
        transfer.Align();
    transfer.EndNode();
}

// --- Write ---

void TransferElements(BinaryWriteTransfer& transfer, const ArrayField& array)
{
    MonoArray* storage = CurrentArray(array);
    int32_t count = ElementCount(array, storage);
    transfer.Transfer(count, "size");
    CacheBlockWriter& writer = transfer.GetCachedWriter();
    switch (array.kind)
    {
    // These kinds go out as one block behind the count: an int array of 3 writes 3 * 4 = 12 bytes.
    // An empty array skips the block, since it has no element 0 to take an address from.
    case ElementKind::Byte:
    case ElementKind::Boolean:
    case ElementKind::Int:
    case ElementKind::Float:
    case ElementKind::Value:
        // The managed elements already lie as the stream stores them.
        if (count > 0)
            writer.Write(GetScriptingArrayElementAddress(storage, 0, array.elementSize),
                         size_t(count) * size_t(array.elementSize));
        if (IsByteBlock(array.kind))
            transfer.Align();
        break;
    case ElementKind::Matrix:
        for (int32_t i = 0; i < count; ++i)
        {
            float rows[16];
            // The 64 is the element stride in bytes, sixteen floats of 4 bytes, the same value
            // ClassifyElement gives for the Matrix kind.
            MatrixToRows(static_cast<const uint8_t*>(GetScriptingArrayElementAddress(storage, i, 64)), rows);
            writer.Write(rows, sizeof(rows));
        }
        break;
    case ElementKind::String:
        for (int32_t i = 0; i < count; ++i)
        {
            // A null element is stored as the empty text.
            std::string text =
                ScriptingStringToUTF8(reinterpret_cast<MonoString*>(GetScriptingArrayObjectElement(storage, i)));
            transfer.Transfer(text, "data");
        }
        break;
    case ElementKind::Reference:
        for (int32_t i = 0; i < count; ++i)
            transfer.TransferPPtr(ScriptingObjectGetInstanceId(GetScriptingArrayObjectElement(storage, i)));
        break;
    case ElementKind::RectOffset:
    case ElementKind::GUIStyle:
    {
        const ScriptGUIRecordKind kind = RecordKindOf(array.kind);
        for (int32_t i = 0; i < count; ++i)
        {
            // Staging gives a null element the default values, so a record is written for every
            // counted element and the reader finds as many as the count promises. Each copy is
            // freed before the next one is made.
            std::unique_ptr<ScratchRecord> staged = StageRecord(kind, GetScriptingArrayObjectElement(storage, i));
            s_GUIRecords->Transfer(kind, staged->Get(), transfer);
        }
        break;
    }
    case ElementKind::Nested:
        // Null elements are filled in first because the stream has no mark for null: the reader
        // expects a full set of fields for every counted element.
        for (int32_t i = 0; i < count; ++i)
            TransferScriptFields(ElementContext(array, GetOrCreateArrayElement(storage, i, array.elementClass)),
                                 transfer);
        break;
    default:
        break;
    }
}

// --- Read ---

/// The fewest bytes one stored element takes, against which a count read
/// from the data is checked before anything is made for it.
size_t MinElementBytes(const ArrayField& array)
{
    // A floor, not the real size: a count of 1000 ints needs at least 4000 bytes, so with 100
    // bytes left it is refused before an array is made. A value above the true minimum would
    // reject good data, so these numbers have to follow any change to the stored layouts.
    switch (array.kind)
    {
    case ElementKind::String:
        return 4;
    case ElementKind::Reference:
        return 8;
    case ElementKind::RectOffset:
        return 16;
    case ElementKind::GUIStyle:
        return 312;  // a style with an empty name
    case ElementKind::Nested:
        return 1;  // a class without stored fields still may not claim more elements than bytes
    default:
        return size_t(array.elementSize);
    }
}

/// Nested classes are read in place: the current array stays when it can
/// hold count (for a list, when count is not below the list's count too).
MonoArray* ResizeScriptArrayForRead(const ArrayField& array, int32_t count)
{
    // Keeping the array keeps its element objects, and with them any field the data does not
    // cover. A plain array is kept only at exactly the same length. A list with room for 8 and a
    // count of 3 keeps its array when 5 are read, but gets a new array of 2 when 2 are read.
    MonoArray* storage = CurrentArray(array);
    const int32_t length = GetScriptingArrayLength(storage);
    bool replace;
    if (array.list)
        replace = !storage || length < count || count < ElementCount(array, storage);
    else
        replace = !storage || length != count;
    if (replace)
    {
        storage = CreateScriptingArray(array.elementClass, count);
        // The new array goes into the field before its elements are read, so a read that fails
        // later leaves it there partly filled. The other element kinds store their array only at
        // the end.
        StoreArray(array, storage, count);
    }
    else if (array.sizeField)
        mono_field_set_value(array.owner, array.sizeField, &count);
    return storage;
}

void TransferElements(BinaryReadTransfer& transfer, const ArrayField& array)
{
    // Apart from nested classes, elements are gathered first and stored in the field last, so a
    // failure among them leaves the field's old value in place. Only a count that fails its check
    // empties the field.
    CacheBlockReader& reader = transfer.GetCachedReader();
    uint32_t stored = 0;
    transfer.Transfer(stored, "size");
    if (reader.HasFailed())
        return;
    if (!reader.CheckCount(stored, MinElementBytes(array)))
    {
        // Corrupt: the reader has reported it, and the walk ends after this
        // field, which reads as empty.
        StoreArray(array, CreateScriptingArray(array.elementClass, 0), 0);
        return;
    }
    const int32_t count = int32_t(stored);

    switch (array.kind)
    {
    case ElementKind::Byte:
    case ElementKind::Boolean:
    case ElementKind::Int:
    case ElementKind::Float:
    case ElementKind::Value:
    case ElementKind::Matrix:
    {
        const size_t bytes = size_t(count) * size_t(array.elementSize);
        // The bytes land in native memory first, so the managed array is made only once the data
        // is known to be complete. The buffer may start uninitialized because nothing uses it
        // before the failure check below.
        dynamic_array<uint8_t> scratch;
        scratch.ResizeUninitialized(bytes);
        if (bytes)
            reader.Read(scratch.data(), bytes);
        if (IsByteBlock(array.kind))
            transfer.Align();
        // Checked after both the block and the alignment, as this one test covers them together.
        if (reader.HasFailed())
            return;
        MonoArray* storage = CreateScriptingArray(array.elementClass, count);
        if (!storage)
            return;
        if (count > 0)
        {
            auto* target = static_cast<uint8_t*>(GetScriptingArrayElementAddress(storage, 0, array.elementSize));
            if (array.kind == ElementKind::Matrix)
                for (int32_t i = 0; i < count; ++i)
                {
                    float rows[16];
                    // Matrix i starts at byte i * 64, so the third one at 128. It is copied into a
                    // float array first because the scratch buffer holds plain bytes.
                    std::memcpy(rows, scratch.data() + size_t(i) * 64, sizeof(rows));
                    RowsToMatrix(rows, target + size_t(i) * 64);
                }
            else if (array.kind == ElementKind::Boolean)
                // A managed bool is 0 or 1; other bytes would break its comparisons.
                for (int32_t i = 0; i < count; ++i)
                    target[i] = scratch[i] != 0 ? 1 : 0;
            else
                std::memcpy(target, scratch.data(), bytes);
        }
        StoreArray(array, storage, count);
        return;
    }
    case ElementKind::String:
    {
        // The array stays local until every string has been read; returning early on a failure
        // just drops it.
        MonoArray* storage = CreateScriptingArray(array.elementClass, count);
        for (int32_t i = 0; i < count; ++i)
        {
            std::string text;
            transfer.Transfer(text, "data");
            if (reader.HasFailed())
                return;
            SetScriptingArrayObjectElement(
                storage, i, reinterpret_cast<MonoObject*>(CreateScriptingStringWithLength(text.data(), int(text.size()))));
        }
        StoreArray(array, storage, count);
        return;
    }
    case ElementKind::Reference:
    {
        // All IDs are read before the first one is turned into an object, so no lookup is made for
        // data that later proves broken.
        std::vector<int32_t> ids(static_cast<size_t>(count));
        for (int32_t& id : ids)
            id = transfer.TransferPPtr();
        if (reader.HasFailed())
            return;
        const bool loading = transfer.HasOption(kThreadedRead);
        MonoArray* storage = CreateScriptingArray(array.elementClass, count);
        for (int32_t i = 0; i < count; ++i)
            SetScriptingArrayObjectElement(storage, i, InstanceIdToScriptingObject(ids[size_t(i)], loading));
        StoreArray(array, storage, count);
        return;
    }
    case ElementKind::RectOffset:
    case ElementKind::GUIStyle:
    {
        const ScriptGUIRecordKind kind = RecordKindOf(array.kind);
        // Records are read into scratch copies that free themselves, so the early return in the
        // loop leaks nothing and leaves the existing elements untouched.
        StagedRecords staged;
        staged.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i)
        {
            staged.push_back(std::make_unique<ScratchRecord>(*s_GUIRecords, kind));
            s_GUIRecords->Transfer(kind, staged.back()->Get(), transfer);
            if (reader.HasFailed())
                return;
        }
        // Every element is a new object, whatever the field held.
        StoreStagedRecords(array, CreateScriptingArray(array.elementClass, count), staged);
        return;
    }
    case ElementKind::Nested:
    {
        MonoArray* storage = ResizeScriptArrayForRead(array, count);
        if (!storage)
            return;
        for (int32_t i = 0; i < count; ++i)
            if (!TransferScriptFields(ElementContext(array, GetOrCreateArrayElement(storage, i, array.elementClass)),
                                      transfer))
                return;
        return;
    }
    default:
        return;
    }
}

// --- Remap ---

void TransferElements(PPtrRemapTransfer& transfer, const ArrayField& array)
{
    // Without an owner there are no stored references to visit and nothing to write back to.
    if (!array.owner)
        return;
    MonoArray* storage = CurrentArray(array);
    const int32_t count = ElementCount(array, storage);
    switch (array.kind)
    {
    case ElementKind::Reference:
    {
        std::vector<int32_t> ids(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            ids[size_t(i)] = ScriptingObjectGetInstanceId(GetScriptingArrayObjectElement(storage, i));
        transfer.PushMetaFlag(kMetaScriptField);
        // The ID is passed by reference, so the transfer can replace it in place; the objects are
        // looked up again from the updated IDs afterwards. No return may come between the push and
        // the pop of the flag, or it would stay set for later fields.
        for (int32_t& id : ids)
            transfer.TransferPPtr(id);
        transfer.PopMetaFlag();
        // Also without write-back: a destroyed element becomes null, and a
        // null field an empty array.
        if (!storage)
            storage = CreateScriptingArray(array.elementClass, count);
        const bool loading = transfer.HasOption(kThreadedRead);
        for (int32_t i = 0; i < count; ++i)
            SetScriptingArrayObjectElement(storage, i, InstanceIdToScriptingObject(ids[size_t(i)], loading));
        StoreArray(array, storage, count);
        return;
    }
    case ElementKind::RectOffset:
    case ElementKind::GUIStyle:
    {
        const ScriptGUIRecordKind kind = RecordKindOf(array.kind);
        StagedRecords staged;
        staged.reserve(size_t(count));
        transfer.PushMetaFlag(kMetaScriptField);
        for (int32_t i = 0; i < count; ++i)
        {
            // The references inside a copy are remapped and StoreStagedRecords then copies the
            // result back. Null elements therefore come out of this pass as new objects with
            // default values.
            staged.push_back(StageRecord(kind, GetScriptingArrayObjectElement(storage, i)));
            s_GUIRecords->Remap(kind, staged.back()->Get(), transfer);
        }
        transfer.PopMetaFlag();
        StoreStagedRecords(array, storage, staged);
        return;
    }
    case ElementKind::Nested:
        // The flag stays pushed for the whole nested walk, so it covers the references inside the
        // elements as well.
        transfer.PushMetaFlag(kMetaScriptField);
        for (int32_t i = 0; i < count; ++i)
            TransferScriptFields(ElementContext(array, GetOrCreateArrayElement(storage, i, array.elementClass)),
                                 transfer);
        transfer.PopMetaFlag();
        return;
    default:
        return;  // plain values and strings hold no references
    }
}

// Shared by all four passes; the type of the transfer picks the TransferElements overload. A field
// that does not resolve leaves neither a node nor bytes behind. The choice of kind rests on the
// class, the depth and the installed records, not on the pass, which keeps the passes in step.
template <class TransferFunction>
void TransferArrayField(TransferFunction& transfer, const ScriptFieldHookArguments& hook)
{
    ArrayField array;
    if (!ResolveArrayField(hook, array))
        return;
    TransferElements(transfer, array);
    // A null list field holds the new list after any pass.
    if (array.list && hook.context->instance)
        mono_field_set_value(hook.context->instance, hook.field, array.list);
}

// --- Style and offset fields ---

/// The managed object keeps its identity: only its native record changes.
template <class TransferFunction>
void TransferRecordField(TransferFunction& transfer, const ScriptFieldHookArguments& hook, ScriptGUIRecordKind kind)
{
    ScriptGUIRecords* records = s_GUIRecords;
    if (!records)
        return;
    const ScriptFieldContext& context = *hook.context;
    ScriptingClassPtr klass = mono_class_from_mono_type(hook.fieldType);
    if (!context.instance)
    {
        // An array element's layout: no object is made, the tree has no data.
        if constexpr (TransferFunction::kIsBuildingTypeTree)
        {
            // A fresh record stands in for the missing one, just to give the walk a layout. The
            // other passes have nothing to move without an instance and simply return.
            ScratchRecord scratch(*records, kind);
            transfer.BeginNode(hook.fieldName, RecordTypeName(kind), nullptr, kMetaScriptField);
            records->Transfer(kind, scratch.Get(), transfer);
            transfer.EndNode();
        }
        return;
    }
    // Unlike array elements, a single field is not staged: the passes below work directly on the
    // object's live record.
    void* native = NativeRecordOf(GetOrCreateFieldObject(klass, hook.field, context.instance));
    if (!native)
        return;  // no native side: absent from every pass alike
    // Only the tree pass needs a node around the record, and remap goes through its own entry
    // point; write and read share the last branch. The constexpr tests keep each branch from being
    // compiled for transfer types that lack its calls.
    if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.BeginNode(hook.fieldName, RecordTypeName(kind), native, kMetaScriptField);
        records->Transfer(kind, native, transfer);
        transfer.EndNode();
    }
    else if constexpr (TransferFunction::kIsRemapping)
    {
        transfer.PushMetaFlag(kMetaScriptField);
        records->Remap(kind, native, transfer);
        transfer.PopMetaFlag();
    }
    else
        records->Transfer(kind, native, transfer);
}
}  // namespace

// --- The hooks ---

void InstallScriptGUIRecords(ScriptGUIRecords* records)
{
    // Only the pointer is replaced, without a lock and without freeing the former one; null
    // switches style and offset fields off. Data written with records installed must also be read
    // with them installed, since otherwise those fields are skipped and everything after them is
    // read from the wrong place.
    s_GUIRecords = records;
}

ScriptGUIRecords* GetScriptGUIRecords()
{
    return s_GUIRecords;
}

ScriptFieldHooks& GetEngineScriptFieldHooks()
{
    // Built on the first call and kept until the program ends, so every caller shares one object
    // and the returned reference stays valid.
    static ScriptEngineFieldHooks hooks;
    return hooks;
}

// The hooks come as one overload per transfer type, and each instantiates the shared template for
// its pass. A further pass would need its own hook here and its own TransferElements overload.
void ScriptEngineFieldHooks::TransferArray(BinaryWriteTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferArrayField(transfer, field);
}
void ScriptEngineFieldHooks::TransferArray(BinaryReadTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferArrayField(transfer, field);
}
void ScriptEngineFieldHooks::TransferArray(PPtrRemapTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferArrayField(transfer, field);
}
void ScriptEngineFieldHooks::TransferArray(TypeTreeBuildTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferArrayField(transfer, field);
}

// Here the hook that was called decides the kind, while array elements get theirs from
// ClassifyElement.
void ScriptEngineFieldHooks::TransferRectOffset(BinaryWriteTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::RectOffset);
}
void ScriptEngineFieldHooks::TransferRectOffset(BinaryReadTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::RectOffset);
}
void ScriptEngineFieldHooks::TransferRectOffset(PPtrRemapTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::RectOffset);
}
void ScriptEngineFieldHooks::TransferRectOffset(TypeTreeBuildTransfer& transfer,
                                                const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::RectOffset);
}

// Same path as the offsets, with only the kind changed; the template asks the records for
// everything specific to a style.
void ScriptEngineFieldHooks::TransferGUIStyle(BinaryWriteTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::GUIStyle);
}
void ScriptEngineFieldHooks::TransferGUIStyle(BinaryReadTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::GUIStyle);
}
void ScriptEngineFieldHooks::TransferGUIStyle(PPtrRemapTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::GUIStyle);
}
void ScriptEngineFieldHooks::TransferGUIStyle(TypeTreeBuildTransfer& transfer, const ScriptFieldHookArguments& field)
{
    TransferRecordField(transfer, field, ScriptGUIRecordKind::GUIStyle);
}

// Runs the script-side "Apply" method of a style object. The class must be exactly the common
// style class: a derived class, a missing instance or unknown common classes make this do nothing.
void ScriptEngineFieldHooks::RefreshGUIStyle(const ScriptFieldContext& context)
{
    if (!context.instance || !context.commonClasses || !context.commonClasses->guiStyle ||
        context.klass != context.commonClasses->guiStyle)
        return;
    // Looked up by name with zero parameters; a class without such a method is passed over
    // silently.
    MonoMethod* apply = mono_class_get_method_from_name(context.klass, "Apply", 0);
    if (!apply)
        return;
    MonoObject* exception = nullptr;
    // Given a place for the exception, the runtime hands a managed throw back here instead of
    // letting it travel on through native code. It is logged and the caller carries on.
    mono_runtime_invoke(apply, context.instance, nullptr, &exception);
    if (exception)
        LogScriptingException(exception, 0, "");
}
