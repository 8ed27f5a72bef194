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
    for (const InternalCallEntry& entry : kInternalCalls)
        mono_add_internal_call(entry.name, entry.handler);
}

void InstallEngineInternalCalls()
{
    SetInternalCallRegistration(&RegisterAllInternalCalls);
}
