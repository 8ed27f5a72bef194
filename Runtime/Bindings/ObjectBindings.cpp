// VornaEngine.Object: identity, names, flags, cloning, destruction and search.
#include <string>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Scene/CloneObject.h"
#include "Runtime/Scene/GameObjectQueries.h"

MonoString* Object_get_name(MonoObject* self)
{
    Object& object = ScriptingObjectToReference<Object>(self);
    return CreateScriptingString(object.GetName());
}

void Object_set_name(MonoObject* self, MonoString* value)
{
    // The text is converted first: the raise below then has a live string
    // to destroy on its way out.
    const std::string text = ScriptingStringToStdString(value);
    Object& object = ScriptingObjectToReference<Object>(self);
    object.SetName(text.c_str());
}

void Object_set_hideFlags(MonoObject* self, int32_t value)
{
    ScriptingObjectToReference<Object>(self).SetHideFlags(value);
}

ScriptingBool Object_CompareBaseObjectsInternal(MonoObject* lhs, MonoObject* rhs)
{
    return BoolToScriptingBool(CompareBaseObjects(lhs, rhs));
}

MonoObject* Object_INTERNAL_CALL_Internal_InstantiateSingle(MonoObject* data, Vector3f* pos, Quaternionf* rot)
{
    // The managed side refused a null source; a destroyed one raises here.
    Object& source = ScriptingObjectToReference<Object>(data);
    return ObjectToScriptingObject(InstantiateObject(source, *pos, *rot));
}

void Object_Destroy(MonoObject* obj, float t)
{
    DestroyObjectFromScripting(ScriptingObjectGetInstanceId(obj), t);
}

void Object_DestroyObject(MonoObject* obj, float t)
{
    DestroyObjectFromScripting(ScriptingObjectGetInstanceId(obj), t);
}

void Object_DestroyImmediate(MonoObject* obj, ScriptingBool allowDestroyingAssets)
{
    // An asset (an object read from a file) goes only when the caller says
    // so: the one-argument form must never take data the level relies on.
    Object* object = ScriptingObjectToObject<Object>(obj);
    if (object && object->IsPersistent() && !allowDestroyingAssets)
        return;
    DestroyObjectImmediateFromScripting(object);
}

MonoArray* Object_FindObjectsOfType(MonoObject* type)
{
    return FindAllObjectsOfType(type, kFindActiveSceneObjects);
}

void Object_DontDestroyOnLoad(MonoObject* target)
{
    if (Object* object = ScriptingObjectToObject<Object>(target))
        DontDestroyOnLoad(object);
}

MonoString* Object_ToString(MonoObject* self)
{
    std::string text;
    FormatObjectDescription(text, ScriptingObjectToObject<Object>(self));
    return CreateScriptingString(text);
}
