#pragma once
// Native message handlers per class, and the dispatch table that decides with
// one bit test whether a class receives a message.
//
// Order of use:
//   1. InitializeMessageIdentifiers (MessageIdentifier.h) gives the ids.
//   2. Class initialise callbacks register their handlers
//      (RegisterMessageHandler, RegisterScriptMessageHandler).
//   3. BuildMessageDispatchTable copies every handler a class lacks from its
//      bases and sets the bit (message id × class count + class id) for each
//      class that receives the message.
// Nothing is delivered before step 3. Main thread only; nothing is locked.
#include <cstdint>

#include "Runtime/Core/Messages/MessageIdentifier.h"

class Object;

/// A native handler: (receiver, message id, data).
using MessageHandlerFunction = void (*)(Object& receiver, int messageId, MessageData& data);
/// Asks a receiver whether its generic handler would act on a message (the
/// data is all zero when asked from WillHandleMessage).
using MessageCanHandleFunction = bool (*)(Object& receiver, int messageId, MessageData& data);

/// Stores handler and parameter type for the message in the class's record.
/// parameterType 0 accepts the message's own type; any other value must
/// equal it, or the build refuses the handler. A message without an id is
/// ignored.
void RegisterMessageHandler(int classId, const MessageIdentifier& message, MessageHandlerFunction handler,
                            int parameterType);
/// The class's generic handler: it receives every script message the class
/// has no own handler for (script behaviours).
void RegisterScriptMessageHandler(int classId, MessageHandlerFunction handler, MessageCanHandleFunction canHandle);

/// Builds the table from the registrations (see the top of this file) and
/// empties the registrations. Run after the class post-initialise callbacks;
/// running it again rebuilds from what was registered since.
void BuildMessageDispatchTable();
/// Frees the table and the registrations (the GameObject class's clean-up).
void ReleaseMessageHandler();

/// True once BuildMessageDispatchTable has run.
bool IsMessageDispatchTableBuilt();
/// Changes whenever what a class receives may have changed: each build, the
/// release, and each bit SetClassReceivesMessage flips. A cache of who
/// receives a message holds while it stays the same.
inline uint32_t GetMessageDispatchGeneration()
{
    extern uint32_t g_MessageDispatchGeneration;
    return g_MessageDispatchGeneration;
}
/// 1 + the highest class id of the built table.
int GetMessageDispatchClassCount();
/// The bit of the matrix: does the class receive the message?
bool ClassReceivesMessage(int classId, int messageId);
/// Sets or clears that bit of the built table (a system that must not hear
/// a message for a while, the physics pose write-back, switches it off and
/// on again). Nothing before the table exists or for ids out of range.
void SetClassReceivesMessage(int classId, int messageId, bool receives);
/// The class's own (or inherited) handler for the message, null when none.
MessageHandlerFunction GetClassMessageHandler(int classId, int messageId);
/// The class's generic handler pair; nulls when it has none.
MessageHandlerFunction GetClassScriptMessageHandler(int classId);
MessageCanHandleFunction GetClassScriptCanHandleMessage(int classId);

/// Delivers to the receiver when its class receives the message: its own
/// handler, else its generic one. Nothing before the table exists.
void SendMessageToObject(Object& receiver, const MessageIdentifier& message, MessageData& data);
void SendMessageToObject(Object& receiver, const MessageIdentifier& message);
