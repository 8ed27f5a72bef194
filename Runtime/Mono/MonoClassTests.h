#pragma once
// Class tests over the runtime's public API that the field serializer asks
// for every nested class it meets.
#include "Runtime/Mono/ScriptingTypes.h"

/// The class is an interface, or stands for a generic type parameter (of a
/// type or of a method). False for null.
bool ClassIsInterfaceOrGenericParameter(ScriptingClassPtr klass);
/// The class is declared abstract (interfaces included). False for null.
bool ClassIsAbstract(ScriptingClassPtr klass);
