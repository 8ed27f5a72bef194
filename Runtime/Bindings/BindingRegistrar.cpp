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
// Far more than the libraries hold; a table past it is refused with an error.
constexpr size_t kMaxInternalCallTables = 64;

// Holds nothing on the heap: it outlives the memory manager's teardown.
struct Registry
{
    const InternalCallTable* tables[kMaxInternalCallTables] = {};
    size_t count = 0;
    bool ownAdded = false;
    bool done = false;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

std::span<const InternalCallTable* const> TablesOf(const Registry& registry)
{
    return {registry.tables, registry.count};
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

/// Registers the tables' entries through add, after the earlier tables'
/// names, which count as registered already.
size_t RegisterAfter(std::span<const InternalCallTable* const> earlier, std::span<const InternalCallTable* const> tables,
                     InternalCallAdder add, InternalCallAdder addRaw)
{
    std::unordered_map<std::string_view, const char*> registered;
    for (const InternalCallTable* table : earlier)
        for (const InternalCallEntry& entry : table->entries)
            registered.try_emplace(entry.name, table->name);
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
            (entry.raw ? addRaw : add)(entry.name, entry.handler);
            ++count;
        }
    }
    return count;
}

void AddToRuntime(const char* name, const void* handler)
{
    mono_add_internal_call(name, handler);
}

void AddRawToRuntime(const char* name, const void* handler)
{
    mono_dangerous_add_raw_internal_call(name, handler);
}
}  // namespace

void AddInternalCallTables(std::span<const InternalCallTable> tables)
{
    AddOwnTables();
    Registry& registry = GetRegistry();
    const size_t before = registry.count;
    for (const InternalCallTable& table : tables)
    {
        const auto known = TablesOf(registry);
        if (std::find(known.begin(), known.end(), &table) != known.end())
            continue;
        if (registry.count == kMaxInternalCallTables)
        {
            LogError(FormatLogText(kInternalCallTablesFullFormat, table.name, kMaxInternalCallTables));
            continue;
        }
        registry.tables[registry.count++] = &table;
    }
    if (registry.done)
        RegisterAfter(TablesOf(registry).first(before), TablesOf(registry).subspan(before), &AddToRuntime,
                      &AddRawToRuntime);
}

std::vector<const InternalCallTable*> GetInternalCallTables()
{
    AddOwnTables();
    const auto tables = TablesOf(GetRegistry());
    return {tables.begin(), tables.end()};
}

size_t RegisterInternalCallTables(std::span<const InternalCallTable* const> tables, InternalCallAdder add)
{
    return RegisterAfter({}, tables, add, add);
}

void RegisterAllInternalCalls()
{
    AddOwnTables();
    Registry& registry = GetRegistry();
    if (registry.done)
        return;
    registry.done = true;
    InstallGameObjectBindingHooks();
    RegisterAfter({}, TablesOf(registry), &AddToRuntime, &AddRawToRuntime);
}

void InstallEngineInternalCalls()
{
    SetInternalCallRegistration(&RegisterAllInternalCalls);
}
