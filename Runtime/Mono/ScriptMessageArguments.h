#pragma once
// The managed side of the script message queue: queued arguments become
// managed values, and the scripting layer receives the queue's messages.
#include <mono/metadata/object-forward.h>

class MessageArgument;

/// A boxed Int32 (kind 2), a boxed Single (3), a string (4), an object[]
/// of the converted items (5), null for any other kind. At most ten levels
/// of nested arrays are converted: deeper items become null. Main thread.
MonoObject* MessageArgumentToManaged(const MessageArgument& argument);
