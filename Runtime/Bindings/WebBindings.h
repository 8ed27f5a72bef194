#pragma once
// Web requests that finalisers give up.
#include <mono/metadata/object-forward.h>

class WWW;

/// The request behind a managed WWW; a disposed one raises
/// NullReferenceException "WWW class has already been disposed.".
/// For the handlers of other libraries that read a request (its texture).
WWW& ScriptWebRequestOrRaise(MonoObject* self);

/// Releases the web requests that finalisers gave up on other threads; they
/// wait for the main thread, which alone may take their connections down.
/// The web-request handlers call it; nothing on other threads.
void ReleaseWebRequestsOfOtherThreads();
