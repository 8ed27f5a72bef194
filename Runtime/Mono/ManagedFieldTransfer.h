#pragma once
// The managed half of a script behaviour's serialized data: a walk over the
// fields of its script instance by reflection, written once over the
// transfer kind, so that the bytes written, the bytes read, the references
// visited and the type tree built agree field for field.
//
// Order: the base classes first (the chain stops below MonoBehaviour and
// ScriptableObject), then the fields each class declares, in the runtime's
// order. Nothing is cached between passes or objects: each pass asks the
// runtime again for the class chain, the fields and their attributes.
//
// The walk keeps managed references only in stack locals (the collector
// pins what a native frame holds) and stores into managed fields only
// through mono_field_set_value, which applies the write barrier. It runs on
// the thread that transfers the object; that thread must be attached.
#include <cstdint>
#include <string>

#include <mono/metadata/object-forward.h>

#include "Runtime/Mono/ScriptingTypes.h"

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;
struct CommonScriptingClasses;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoType MonoType;

/// Meta flags the walk gives every script field (and every reference visit
/// that comes from one); booleans add kMetaScriptBoolean.
inline constexpr uint32_t kMetaScriptField = 0x800;
inline constexpr uint32_t kMetaScriptBoolean = 0x100;
/// Nested classes are walked down to this depth; deeper, the level ends.
inline constexpr int kMaxScriptFieldDepth = 7;

/// One level of the walk.
struct ScriptFieldContext
{
    MonoObject* instance = nullptr;  // may be null (layouts of array elements)
    ScriptingClassPtr klass = nullptr;
    bool serializePrivate = false;  // klass itself carries SerializePrivateVariables
    const CommonScriptingClasses* commonClasses = nullptr;
    int depth = 0;
};

/// What a hook is handed for one field.
struct ScriptFieldHookArguments
{
    const ScriptFieldContext* context;
    MonoClassField* field;
    MonoType* fieldType;
    const char* fieldName;
};

/// The field kinds whose transfer lives outside this walk: arrays and lists,
/// and the engine's GUI style and rect offset fields. This base transfers
/// nothing; the engine's own hooks (ScriptArrayTransfer.h) are used unless
/// others are installed. The style refresh runs at the end of every level in the read
/// pass and in a remap pass that writes back.
class ScriptFieldHooks
{
public:
    virtual ~ScriptFieldHooks() = default;

    virtual void TransferArray(BinaryWriteTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferArray(BinaryReadTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferArray(PPtrRemapTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferArray(TypeTreeBuildTransfer&, const ScriptFieldHookArguments&) {}

    virtual void TransferRectOffset(BinaryWriteTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferRectOffset(BinaryReadTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferRectOffset(PPtrRemapTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferRectOffset(TypeTreeBuildTransfer&, const ScriptFieldHookArguments&) {}

    virtual void TransferGUIStyle(BinaryWriteTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferGUIStyle(BinaryReadTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferGUIStyle(PPtrRemapTransfer&, const ScriptFieldHookArguments&) {}
    virtual void TransferGUIStyle(TypeTreeBuildTransfer&, const ScriptFieldHookArguments&) {}

    virtual void RefreshGUIStyle(const ScriptFieldContext&) {}
};

/// Installs the hooks (not owned); null restores the engine's own.
void SetScriptFieldHooks(ScriptFieldHooks* hooks);
ScriptFieldHooks& GetScriptFieldHooks();

/// The root level (instance, klass, its SerializePrivateVariables flag, the
/// scripting manager's common classes, depth 0) and the walk. Nothing
/// without an instance, a class or a scripting manager, nor on a thread that
/// is not attached to the runtime.
void TransferScriptInstance(BinaryWriteTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass);
void TransferScriptInstance(BinaryReadTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass);
void TransferScriptInstance(PPtrRemapTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass);
void TransferScriptInstance(TypeTreeBuildTransfer& transfer, MonoObject* instance, ScriptingClassPtr klass);

/// One level and its base classes. In the read pass, false once the data
/// ran out or were found corrupt: nothing more is stored into the instance.
bool TransferScriptFields(const ScriptFieldContext& context, BinaryWriteTransfer& transfer);
bool TransferScriptFields(const ScriptFieldContext& context, BinaryReadTransfer& transfer);
bool TransferScriptFields(const ScriptFieldContext& context, PPtrRemapTransfer& transfer);
bool TransferScriptFields(const ScriptFieldContext& context, TypeTreeBuildTransfer& transfer);

/// A nested class may be walked: marked serializable, not abstract, neither
/// an interface nor a generic parameter, not of the core library, and from
/// an assembly the scripting manager loaded.
bool IsSerializableScriptClass(ScriptingClassPtr klass);
/// klass carries SerializePrivateVariables.
bool ClassSerializesPrivateFields(ScriptingClassPtr klass);
/// The field carries the attribute (or one derived from it).
bool FieldHasAttribute(ScriptingClassPtr klass, MonoClassField* field, ScriptingClassPtr attributeClass);
/// The field's object; a null one is replaced, when there is an instance, by
/// a new object of klass whose parameterless constructor ran (an exception
/// is logged and the object used as it is). Null without an instance.
MonoObject* GetOrCreateFieldObject(ScriptingClassPtr klass, MonoClassField* field, MonoObject* instance);
/// The managed object for a stored reference: null for 0 and for what
/// cannot be found or loaded; a script behaviour gives its instance. With
/// loading, the object is looked up under the registry lock and, when
/// absent, read at once by the persistent manager (any thread); otherwise
/// resolved as usual (main thread).
MonoObject* InstanceIdToScriptingObject(int32_t instanceId, bool loading);
/// "PPtr<$" + the class name + ">".
std::string MakeScriptPPtrTypeName(ScriptingClassPtr klass);
/// The native record of an object backed by one (the first instance field,
/// when it is pointer-sized); null otherwise.
void* NativeRecordOf(MonoObject* object);
/// The tree node of one of the value types the walk knows (Bounds aside)
/// under name, without data; false for any other class.
bool TransferScriptValueTypeTree(TypeTreeBuildTransfer& transfer, ScriptingClassPtr klass,
                                 const CommonScriptingClasses& common, const char* name, uint32_t metaFlags);
