#include "Runtime/Bindings/BindingRegistrar.h"

#include <iterator>

#include <mono/metadata/loader.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/GameObjectBindings.h"
#include "Runtime/Mono/MonoRuntime.h"

namespace
{
template <auto Handler>
const void* Thunk()
{
    return reinterpret_cast<const void*>(&BindingThunk<Handler>::Call);
}

#define VORNA_INTERNAL_CALL(name, handler) {name, Thunk<&handler>()},
const InternalCallEntry kInternalCalls[] = {
#include "Runtime/Bindings/InternalCallTable.inc"
};
#undef VORNA_INTERNAL_CALL

bool s_Registered = false;
}  // namespace

std::span<const InternalCallEntry> GetInternalCallTable()
{
    return kInternalCalls;
}

void RegisterAllInternalCalls()
{
    if (s_Registered)
        return;
    s_Registered = true;
    InstallGameObjectBindingHooks();
    // Raw: a handler runs in the runtime's GC-unsafe state, as managed code
    // does, instead of leaving it and entering it again around the call; the
    // two transitions cost several times a short handler's own work. A
    // handler that blocks is still stopped for a collection, by the signal
    // the hybrid suspend mode sends a thread outside a GC-safe region
    // (StartManagedRuntime keeps the runtime in that mode).
    for (const InternalCallEntry& entry : kInternalCalls)
        mono_dangerous_add_raw_internal_call(entry.name, entry.handler);
}

void InstallEngineInternalCalls()
{
    SetInternalCallRegistration(&RegisterAllInternalCalls);
}
