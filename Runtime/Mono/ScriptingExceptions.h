#pragma once
// Raising managed exceptions from native handlers.
//
// The runtime's raise unwinds over native frames without running C++
// destructors, so no code raises it directly. A raise function formats the
// message and throws a ScriptingRaise; the registrar's handler thunk
// (Runtime/Bindings/BindingFrame.h) catches it once the handler's frames are
// gone, and raises the managed exception as its very last act. None of
// these functions returns to its caller, and they may only be called below
// a handler thunk.
#include <cstddef>
#include <string>

#include "Runtime/Mono/MonoMessages.h"

/// What a handler throws; the thunk turns it into the managed exception.
struct ScriptingRaise
{
    const char* namespaceName;  // static texts
    const char* className;
    std::string message;
};

/// A message is formatted into this many bytes: longer ones keep their
/// first 5,119 bytes (less a UTF-8 sequence the cut would split).
inline constexpr size_t kScriptingExceptionMessageBytes = 5120;

/// The exception of that class: "VornaEngine" classes come from the engine
/// assembly, every other from the core library.
[[noreturn]] [[gnu::format(printf, 3, 4)]] void RaiseManagedException(const char* namespaceName,
                                                                     const char* className, const char* format, ...);
/// Namespace "System".
[[noreturn]] [[gnu::format(printf, 2, 3)]] void RaiseSystemException(const char* className, const char* format, ...);
[[noreturn]] [[gnu::format(printf, 1, 2)]] void RaiseNullReferenceException(const char* format, ...);
[[noreturn]] [[gnu::format(printf, 1, 2)]] void RaiseIndexOutOfRangeException(const char* format, ...);
[[noreturn]] [[gnu::format(printf, 1, 2)]] void RaiseArgumentException(const char* format, ...);
/// System.Security.SecurityException.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void RaiseSecurityException(const char* format, ...);
/// VornaEngine.VornaException, from the engine assembly.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void RaiseVornaException(const char* format, ...);
/// The same with a finished message (cut like a formatted one).
[[noreturn]] void RaiseVornaException(const std::string& message);
/// System.NullReferenceException with the empty message.
[[noreturn]] void RaiseNullReferenceExceptionEmpty();

/// The value itself when it is not null or 0; otherwise raises
/// System.NullReferenceException with the message "(null)".
template <class T>
T CheckNotNullOrRaise(T value)
{
    if (!value)
        RaiseNullReferenceException("%s", kNullValueMessage);
    return value;
}

/// Cuts text in place to at most maxBytes bytes of valid UTF-8 and answers
/// the new length: a sequence the cut would split is dropped, and a byte
/// that starts no valid sequence becomes '?' (the runtime aborts on an
/// exception message that is not UTF-8). Allocates nothing.
size_t MakeValidUTF8(char* text, size_t length, size_t maxBytes);

/// Creates the exception and raises it in the runtime; never returns. Only
/// the handler thunk calls it, with nothing left in its frame to destroy.
[[noreturn]] void RaiseScriptingExceptionInRuntime(const char* namespaceName, const char* className,
                                                   const char* message);
