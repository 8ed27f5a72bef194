#pragma once
// The handlers of each managed class, as the registrar's table names them.
#include <mono/metadata/object-forward.h>

typedef struct _MonoString MonoString;

// VornaEngine.Object
MonoString* Object_get_name(MonoObject* self);
void Object_set_name(MonoObject* self, MonoString* name);

// VornaEngine.UnhandledExceptionHandler
void UnhandledExceptionHandler_HandleUnhandledException(MonoObject* sender, MonoObject* arguments);
