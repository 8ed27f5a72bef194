#pragma once
// Web requests that finalisers give up, and where a script's Debug messages
// are reported from: the position every Internal_Log entry carries.
#include <mono/metadata/object-forward.h>

class WWW;

/// The request behind a managed WWW; a disposed one raises
/// NullReferenceException "WWW class has already been disposed.".
/// For the handlers of other libraries that read a request (its texture).
WWW& ScriptWebRequestOrRaise(MonoObject* self);

inline constexpr const char kScriptLogSourceFile[] = "Runtime/Bindings/Generated/WebCalls.inc";
inline constexpr int kScriptLogSourceLine = 53;

/// Releases the web requests that finalisers gave up on other threads; they
/// wait for the main thread, which alone may take their connections down.
/// The web-request handlers call it; nothing on other threads.
void ReleaseWebRequestsOfOtherThreads();
