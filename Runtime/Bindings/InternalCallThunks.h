#pragma once
// What a library's generated table list needs: the entry type, the thunk that
// wraps each handler in the binding frame, and the macro that the generated
// <Group>Calls.inc files expand. Include it only in the generated
// <Library>InternalCalls.cpp files.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingRegistrar.h"

template <auto Handler>
const void* InternalCallThunk()
{
    return reinterpret_cast<const void*>(&BindingThunk<Handler>::Call);
}

#define VORNA_INTERNAL_CALL(name, handler) {name, InternalCallThunk<&handler>()},
/// Registered without the runtime's transition out of managed code (a row
/// marked raw).
#define VORNA_RAW_INTERNAL_CALL(name, handler) {name, InternalCallThunk<&handler>(), true},
