/*
 * Walks the methods a class declares itself and wraps the first match in a heap-allocated record.
 * FindMethod filters by name and then by search flags, and hands the match to CreateMethod, which
 * reads the signature again to fill the record. The caller owns the result and gives it back
 * through ReleaseMethod.
 */
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"

#include <cstring>

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>

#include "Runtime/Mono/ScriptingCaches.h"

ScriptingMethod* ScriptingMethodFactory_Mono::FindMethod(ScriptingClassPtr klass, const char* name, int searchFlags)
{
    if (!klass || !name)
        return nullptr;
    // Must start as null: the runtime keeps its position here between calls.
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
    {
        if (std::strcmp(mono_method_get_name(method), name) != 0)
            continue;
        MonoMethodSignature* signature = mono_method_signature(method);
        if (!signature)
            continue;
        const bool hasThis = mono_signature_is_instance(signature);
        const int parameterCount = int(mono_signature_get_param_count(signature));
        if (MethodMatchesSearchFlags(hasThis, parameterCount, searchFlags))
            return CreateMethod(method);
    }
    return nullptr;
}

ScriptingMethod* ScriptingMethodFactory_Mono::CreateMethod(MonoMethod* method)
{
    if (!method)
        return nullptr;
    MonoMethodSignature* signature = mono_method_signature(method);
    auto* record = new ScriptingMethod;
    record->monoMethod = method;
    record->hasThis = signature && mono_signature_is_instance(signature);
    // -1 marks an unreadable signature, so that it cannot pass for a method without parameters.
    record->parameterCount = signature ? int(mono_signature_get_param_count(signature)) : -1;
    return record;
}

void ScriptingMethodFactory_Mono::ReleaseMethod(ScriptingMethod* method)
{
    delete method;
}
