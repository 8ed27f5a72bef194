#pragma once
// The registrar: one table of (registration name, handler) pairs, handed to
// the runtime once, after the root domain exists and before any assembly is
// loaded. A registration name is the managed class's full name, two colons
// and the method's name ("VornaEngine.Object::get_name").
#include <span>

struct InternalCallEntry
{
    const char* name;
    const void* handler;
};

/// Every handler of the engine's managed API, in registration order.
std::span<const InternalCallEntry> GetInternalCallTable();
/// Registers the table with the runtime; later calls do nothing.
void RegisterAllInternalCalls();
/// Makes StartManagedRuntime run RegisterAllInternalCalls.
void InstallEngineInternalCalls();
