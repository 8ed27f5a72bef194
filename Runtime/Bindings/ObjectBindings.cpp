#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"

MonoString* Object_get_name(MonoObject* self)
{
    Object& object = ScriptingObjectToReference<Object>(self);
    return CreateScriptingString(object.GetName());
}

void Object_set_name(MonoObject* self, MonoString* name)
{
    // The text is converted first: the raise below then has a live string
    // to destroy on its way out.
    const std::string text = ScriptingStringToStdString(name);
    Object& object = ScriptingObjectToReference<Object>(self);
    object.SetName(text.c_str());
}
