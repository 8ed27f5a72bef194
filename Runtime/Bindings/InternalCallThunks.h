#pragma once
// What a library's generated table list needs: the entry type, the thunk that
// wraps each handler in the binding frame, and the macro that the generated
// <Group>Calls.inc files expand. Include it only in the generated
// <Library>InternalCalls.cpp files.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingRegistrar.h"

/// Whether a handler's type is a noexcept function (a "nothrow" row).
template <class Handler>
inline constexpr bool kIsNothrowHandler = false;
template <class Result, class... Arguments>
inline constexpr bool kIsNothrowHandler<Result (*)(Arguments...) noexcept> = true;

template <auto Handler>
const void* InternalCallThunk()
{
    // A handler that cannot raise leaves nothing for the frame to catch: the
    // runtime calls it directly and saves the frame's call.
    if constexpr (kIsNothrowHandler<decltype(Handler)>)
        return reinterpret_cast<const void*>(Handler);
    else
        return reinterpret_cast<const void*>(&BindingThunk<Handler>::Call);
}

#define VORNA_INTERNAL_CALL(name, handler) {name, InternalCallThunk<&handler>()},
/// Registered without the runtime's transition out of managed code (a row
/// marked raw).
#define VORNA_RAW_INTERNAL_CALL(name, handler) {name, InternalCallThunk<&handler>(), true},
