#pragma once
// Web requests that finalisers give up, and where a script's Debug messages
// are reported from: the position every Internal_Log entry carries.
inline constexpr const char kScriptLogSourceFile[] = "Runtime/Bindings/Generated/WebCalls.inc";
inline constexpr int kScriptLogSourceLine = 53;

/// Releases the web requests that finalisers gave up on other threads; they
/// wait for the main thread, which alone may take their connections down.
/// The web-request handlers call it; nothing on other threads.
void ReleaseWebRequestsOfOtherThreads();
