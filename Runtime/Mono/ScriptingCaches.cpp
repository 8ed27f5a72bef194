/*
 * Remembers runtime look-ups, so that asking again for a class or method costs a hash look-up, and
 * answers small questions about Mono classes and methods. A method look-up by name gets its class
 * from the class cache, then tries the names remembered for that class, then the factory, then the
 * parent class. The map by runtime method decides which record stands for a method, however it was
 * reached. Invalidation hands the records back to the factory, so pointers to them must not be
 * used afterwards.
 */
#include "Runtime/Mono/ScriptingCaches.h"

#include <unordered_set>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

// --- Class cache ---------------------------------------------------------------

ScriptingClassPtr ScriptingClassCache::GetClass(const char* namespaceName, const char* className)
{
    // A null name is treated as an empty one, so both share one cache entry. The views point into
    // the caller's text; std::string copies are made only when something is stored.
    const std::string_view space = namespaceName ? namespaceName : "";
    const std::string_view name = className ? className : "";
    auto spaceIt = m_ByName.find(space);
    if (spaceIt != m_ByName.end())
    {
        auto nameIt = spaceIt->second.find(name);
        if (nameIt != spaceIt->second.end())
            return nameIt->second;
    }
    else
        spaceIt = m_ByName.emplace(std::string(space), ByName{}).first;

    // The provider must not call back into this cache here: an insertion could rehash m_ByName,
    // and a clear would empty it, leaving spaceIt invalid for the store below.
    ScriptingClassPtr found = m_Provider->GetClass(namespaceName ? namespaceName : "", className ? className : "");
    found = found ? m_Provider->ResolveClass(found) : nullptr;
    spaceIt->second.emplace(std::string(name), found);
    return found;
}

ScriptingClassPtr ScriptingClassCache::GetClass(ScriptingClassPtr runtimeClass)
{
    if (!runtimeClass)
        return nullptr;
    auto it = m_ByRuntimeClass.find(runtimeClass);
    if (it != m_ByRuntimeClass.end())
        return it->second;
    // The resolved class may differ from the one passed in, so the map's key is the class as
    // given. A null answer is stored too and not asked for again.
    ScriptingClassPtr resolved = m_Provider->ResolveClass(runtimeClass);
    m_ByRuntimeClass.emplace(runtimeClass, resolved);
    return resolved;
}

void ScriptingClassCache::Invalidate()
{
    m_ByName.clear();
    m_ByRuntimeClass.clear();
}

size_t ScriptingClassCache::GetCachedNameCount() const
{
    // m_ByName.size() would count namespaces: two of them holding 3 and 1 names give 4 here.
    size_t count = 0;
    for (const auto& [space, names] : m_ByName)
        count += names.size();
    return count;
}

// --- Method cache --------------------------------------------------------------

bool MethodMatchesSearchFlags(bool hasThis, int parameterCount, int searchFlags)
{
    // The flags add up: static-only together with instance-only rejects every method. Bits other
    // than these three, such as kSearchThisClassOnly, play no part in the test.
    if ((searchFlags & kSearchStaticOnly) && hasThis)
        return false;
    if ((searchFlags & kSearchInstanceOnly) && !hasThis)
        return false;
    if (searchFlags & kSearchNoParameters)
        return parameterCount == 0;
    return true;
}

bool MethodMatchesSearchFlags(const ScriptingMethod& method, int searchFlags)
{
    // The parameter count is read only when the flags ask for it.
    if (searchFlags & kSearchNoParameters)
        return MethodMatchesSearchFlags(method.hasThis, GetScriptingMethodParameterCount(method), searchFlags);
    // The 0 stands in for a count that is not read, because the no-parameters flag is clear.
    return MethodMatchesSearchFlags(method.hasThis, 0, searchFlags);
}

ScriptingMethod* ScriptingMethodCache::GetMethod(const char* namespaceName, const char* className,
                                                 const char* methodName, int searchFlags)
{
    ScriptingClassPtr klass = m_Classes->GetClass(namespaceName, className);
    return klass ? GetMethod(klass, methodName, searchFlags) : nullptr;
}

ScriptingMethod* ScriptingMethodCache::GetMethod(ScriptingClassPtr klass, const char* methodName, int searchFlags)
{
    if (!klass || !methodName)
        return nullptr;
    const std::string_view name = methodName;
    auto classIt = m_ByClass.find(klass);
    if (classIt != m_ByClass.end())
    {
        auto nameIt = classIt->second.find(name);
        if (nameIt != classIt->second.end())
        {
            // A remembered method answers only if it passes this call's flags; otherwise the
            // search goes on to the factory with those flags.
            ScriptingMethod* cached = nameIt->second.method;
            if (!cached || MethodMatchesSearchFlags(*cached, searchFlags))
                return cached;
        }
    }

    // The recursion stores the answer under each class it passes, so a method found two levels up
    // is remembered for all three classes. It may also grow m_ByClass, which is why the store
    // below looks klass up afresh instead of using classIt.
    ScriptingMethod* found = Adopt(m_Factory->FindMethod(klass, methodName, searchFlags));
    if (!found && !(searchFlags & kSearchThisClassOnly))
        if (ScriptingClassPtr parent = GetScriptingClassParent(klass))
            found = GetMethod(parent, methodName, searchFlags);

    // The first answer stored for the pair stays: a later lookup with other
    // flags does not replace it.
    m_ByClass[klass].try_emplace(std::string(name), Entry{found});
    return found;
}

ScriptingMethod* ScriptingMethodCache::Adopt(ScriptingMethod* found)
{
    if (!found)
        return nullptr;
    // The pointers are compared because the factory may hand back the record already kept, and
    // releasing that one would leave the map pointing at a dead record.
    auto [it, inserted] = m_ByRuntimeMethod.try_emplace(found->monoMethod, found);
    if (!inserted && it->second != found)
    {
        m_Factory->ReleaseMethod(found);
        return it->second;
    }
    return found;
}

ScriptingMethod* ScriptingMethodCache::GetMethod(MonoMethod* method)
{
    if (!method)
        return nullptr;
    auto it = m_ByRuntimeMethod.find(method);
    if (it != m_ByRuntimeMethod.end())
        return it->second;
    ScriptingMethod* created = m_Factory->CreateMethod(method);
    m_ByRuntimeMethod.emplace(method, created);
    return created;
}

void ScriptingMethodCache::AllMethodsIn(ScriptingClassPtr klass, std::vector<ScriptingMethod*>& outMethods,
                                        int searchFlags)
{
    // An override and the base method it replaces are different runtime methods, so both are
    // listed when both pass the flags.
    for (ScriptingClassPtr current = klass; current; current = GetScriptingClassParent(current))
    {
        // A null iterator starts the runtime's walk at the first method, so each class needs a
        // fresh one.
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(current, &iterator))
        {
            ScriptingMethod* record = GetMethod(method);
            if (record && MethodMatchesSearchFlags(*record, searchFlags))
                outMethods.push_back(record);
        }
        if (searchFlags & kSearchThisClassOnly)
            break;
    }
}

ScriptingMethod* ScriptingMethodCache::ResolveVirtualMethod(ScriptingObjectPtr object, ScriptingMethod* record)
{
    if (!object || !record)
        return record;
    // Going through the map by runtime method gives back the same record when the object's class
    // does not override the method.
    return GetMethod(mono_object_get_virtual_method(object, record->monoMethod));
}

void ScriptingMethodCache::Invalidate()
{
    // The by-runtime map holds every record the cache handed out.
    std::unordered_set<ScriptingMethod*> records;
    // One record can sit in both maps and under several derived classes; the set makes sure it is
    // released once.
    for (auto& [method, record] : m_ByRuntimeMethod)
        if (record)
            records.insert(record);
    for (auto& [klass, names] : m_ByClass)
        for (auto& [name, entry] : names)
            if (entry.method)
                records.insert(entry.method);
    m_ByClass.clear();
    m_ByRuntimeMethod.clear();
    for (ScriptingMethod* record : records)
        m_Factory->ReleaseMethod(record);
}

// --- Queries -------------------------------------------------------------------

bool IsScriptingSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr base)
{
    // The last argument makes implemented interfaces count as bases.
    return klass && base && mono_class_is_subclass_of(klass, base, true);
}

const char* GetScriptingClassName(ScriptingClassPtr klass)
{
    return mono_class_get_name(klass);
}

const char* GetScriptingClassNamespace(ScriptingClassPtr klass)
{
    return mono_class_get_namespace(klass);
}

ScriptingClassPtr GetScriptingClassParent(ScriptingClassPtr klass)
{
    // Accepting null and answering null for a root class is what ends the parent walks above.
    return klass ? mono_class_get_parent(klass) : nullptr;
}

bool IsScriptingEnum(ScriptingClassPtr klass)
{
    return mono_class_is_enum(klass);
}

ScriptingClassPtr GetScriptingObjectClass(ScriptingObjectPtr object)
{
    return mono_object_get_class(object);
}

const char* GetScriptingMethodName(const ScriptingMethod& method)
{
    return mono_method_get_name(method.monoMethod);
}

bool IsScriptingMethodInstance(const ScriptingMethod& method)
{
    return method.hasThis;
}

int GetScriptingMethodParameterCount(const ScriptingMethod& method)
{
    // The count leaves out the implicit this of an instance method.
    MonoMethodSignature* signature = mono_method_signature(method.monoMethod);
    return signature ? int(mono_signature_get_param_count(signature)) : 0;
}

ScriptingClassPtr GetScriptingMethodReturnClass(const ScriptingMethod& method)
{
    MonoMethodSignature* signature = mono_method_signature(method.monoMethod);
    MonoType* type = signature ? mono_signature_get_return_type(signature) : nullptr;
    // A void method yields the class System.Void rather than null, and the result does not pass
    // through the class cache.
    return type ? mono_class_from_mono_type(type) : nullptr;
}

ScriptingClassPtr GetScriptingMethodFirstParameterClass(const ScriptingMethod& method, ScriptingClassCache& classes)
{
    MonoMethodSignature* signature = mono_method_signature(method.monoMethod);
    if (!signature || mono_signature_get_param_count(signature) == 0)
        return nullptr;
    void* iterator = nullptr;
    MonoType* first = mono_signature_get_params(signature, &iterator);
    return first ? classes.GetClass(mono_class_from_mono_type(first)) : nullptr;
}

bool ScriptingMethodHasAttribute(const ScriptingMethod& method, ScriptingClassPtr attributeClass)
{
    MonoCustomAttrInfo* info = mono_custom_attrs_from_method(method.monoMethod);
    if (!info)
        return false;
    // Read before the free, since the attribute list belongs to this function once the runtime
    // returns it.
    const bool has = mono_custom_attrs_has_attr(info, attributeClass);
    mono_custom_attrs_free(info);
    return has;
}

ScriptingClassPtr GetScriptingTypeForSystemType(ScriptingObjectPtr systemType, ScriptingClassCache& classes)
{
    if (!systemType)
        return nullptr;
    // The cast holds only for a real System.Type object, which the caller must guarantee.
    MonoType* type = mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(systemType));
    return type ? classes.GetClass(mono_class_from_mono_type(type)) : nullptr;
}
