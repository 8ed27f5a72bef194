#pragma once
// The registrar: every library's internal-call tables, handed to the runtime
// once, after the root domain exists and before any assembly is loaded. A
// registration name is the managed class's full name, two colons and the
// method's name ("VornaEngine.Object::get_name").
//
// Runtime/Bindings' own tables are always there. Each library above it that
// binds classes of its own hands its tables over with the generated
// Add<Library>InternalCalls(), which start-up calls in layer order before the
// runtime starts; a program that links only some libraries registers only
// their tables. Main thread only.
#include <cstddef>
#include <span>
#include <vector>

struct InternalCallEntry
{
    const char* name;
    const void* handler;
    /// Called by the runtime without its transition out of managed code,
    /// which costs more than a short handler: only for handlers that read or
    /// write a few fields, never block, wait or call managed code.
    bool raw = false;
};

/// One binding table's entries, named by its table file for messages.
struct InternalCallTable
{
    const char* name;
    std::span<const InternalCallEntry> entries;
};

/// Adds the tables to those RegisterAllInternalCalls registers; a table added
/// before counts once. Tables added after the registration are registered at
/// once.
void AddInternalCallTables(std::span<const InternalCallTable> tables);
/// Every table added so far, Runtime/Bindings' own first, in the order added.
std::vector<const InternalCallTable*> GetInternalCallTables();

/// Registers every entry of the tables through add, in order. A name that an
/// earlier entry registered is an error that names both tables; the later
/// entry is not registered. Returns the number of names registered.
using InternalCallAdder = void (*)(const char* name, const void* handler);
size_t RegisterInternalCallTables(std::span<const InternalCallTable* const> tables, InternalCallAdder add);

/// Registers every added table with the runtime; later calls do nothing.
void RegisterAllInternalCalls();
/// Makes StartManagedRuntime run RegisterAllInternalCalls.
void InstallEngineInternalCalls();
