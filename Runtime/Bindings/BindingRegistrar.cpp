#include "Runtime/Bindings/BindingRegistrar.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <mono/metadata/loader.h>

#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/GameObjectBindings.h"
#include "Runtime/Bindings/Generated/BindingsInternalCalls.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoRuntime.h"

namespace
{
struct Registry
{
    std::vector<const InternalCallTable*> tables;
    // Which table registered each name, once the runtime has them.
    std::unordered_map<std::string_view, const char*> registered;
    bool ownAdded = false;
    bool done = false;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

/// This library's own tables lead, whoever asks first. Their adding comes
/// back through AddInternalCallTables, which then finds them begun.
void AddOwnTables()
{
    Registry& registry = GetRegistry();
    if (registry.ownAdded)
        return;
    registry.ownAdded = true;
    AddBindingsInternalCalls();
}

size_t RegisterInto(std::unordered_map<std::string_view, const char*>& registered,
                    std::span<const InternalCallTable* const> tables, InternalCallAdder add)
{
    size_t count = 0;
    for (const InternalCallTable* table : tables)
    {
        for (const InternalCallEntry& entry : table->entries)
        {
            const auto [place, isNew] = registered.try_emplace(entry.name, table->name);
            if (!isNew)
            {
                // The runtime keeps the last handler of a name: registering
                // the second would silently replace the first.
                LogError(FormatLogText(kInternalCallInTwoTablesFormat, entry.name, place->second, table->name));
                continue;
            }
            add(entry.name, entry.handler);
            ++count;
        }
    }
    return count;
}

void AddToRuntime(const char* name, const void* handler)
{
    mono_add_internal_call(name, handler);
}
}  // namespace

void AddInternalCallTables(std::span<const InternalCallTable> tables)
{
    AddOwnTables();
    Registry& registry = GetRegistry();
    std::vector<const InternalCallTable*> added;
    for (const InternalCallTable& table : tables)
    {
        if (std::find(registry.tables.begin(), registry.tables.end(), &table) != registry.tables.end())
            continue;
        registry.tables.push_back(&table);
        added.push_back(&table);
    }
    if (registry.done)
        RegisterInto(registry.registered, added, &AddToRuntime);
}

std::vector<const InternalCallTable*> GetInternalCallTables()
{
    AddOwnTables();
    return GetRegistry().tables;
}

size_t RegisterInternalCallTables(std::span<const InternalCallTable* const> tables, InternalCallAdder add)
{
    std::unordered_map<std::string_view, const char*> registered;
    return RegisterInto(registered, tables, add);
}

void RegisterAllInternalCalls()
{
    AddOwnTables();
    Registry& registry = GetRegistry();
    if (registry.done)
        return;
    registry.done = true;
    InstallGameObjectBindingHooks();
    RegisterInto(registry.registered, registry.tables, &AddToRuntime);
}

void InstallEngineInternalCalls()
{
    SetInternalCallRegistration(&RegisterAllInternalCalls);
}
