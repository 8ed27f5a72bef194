/*
 * Collects message handlers per class and compiles them into a bit matrix that decides delivery.
 * Registration fills one record per class id; the build lets each registered class inherit what it
 * lacks, copies the records and sets a bit for each class and message pair that is accepted.
 * Sending tests that bit first and only then looks up the function, own handler before generic.
 * All of it shares s_Tables, and queries answer false, null or zero until the build has run. The
 * generation counter tells outside caches when answers may have changed.
 */
#include "Runtime/Core/Messages/MessageHandler.h"

#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"

namespace
{
// The two vectors are resized together and keep equal lengths, so an id that finds a handler is
// also a valid index into parameterTypes.
struct ClassMessageHandlers
{
    std::vector<MessageHandlerFunction> handlers;  // by message id; null where none
    std::vector<int32_t> parameterTypes;           // by message id; 0 = the message's own
    MessageHandlerFunction genericHandler = nullptr;
    MessageCanHandleFunction genericCanHandle = nullptr;

    // A negative id becomes a huge size_t and fails the same test as an id past the end, so both
    // give null.
    MessageHandlerFunction Handler(int messageId) const
    {
        return size_t(messageId) < handlers.size() ? handlers[size_t(messageId)] : nullptr;
    }
};

struct MessageHandlerTables
{
    std::vector<ClassMessageHandlers> registrations;  // filled by class initialisers
    std::vector<ClassMessageHandlers> classes;        // the built copy, index = class id
    std::vector<uint32_t> receives;                   // bit (message id × class count + class id)
    // Also the row width of the receives matrix; changing it without rebuilding would make every
    // bit index wrong.
    int classCount = 0;
    int messageCount = 0;
    bool built = false;
};

// Allocated on first registration; lives until ReleaseMessageHandler.
MessageHandlerTables* s_Tables = nullptr;

// Creates the tables on demand for registration and build. The queries read s_Tables directly, so
// asking a question never allocates.
MessageHandlerTables& Tables()
{
    if (!s_Tables)
        s_Tables = new MessageHandlerTables();
    return *s_Tables;
}

// The pointer leads into a vector that a later call may resize, so use it before asking for
// another class. Ids outside 0 to kClassCount - 1 give null.
ClassMessageHandlers* Registration(int classId)
{
    if (classId < 0 || classId >= kClassCount)
        return nullptr;
    std::vector<ClassMessageHandlers>& registrations = Tables().registrations;
    if (size_t(classId) >= registrations.size())
        registrations.resize(size_t(classId) + 1);
    return &registrations[size_t(classId)];
}

// Scans downwards, so the first hit is the highest id. With no class registered it gives -1, which
// makes the class count 0.
int HighestRegisteredClassId()
{
    for (int classId = kClassCount - 1; classId >= 0; --classId)
        if (IsClassRegistered(classId))
            return classId;
    return -1;
}

// Copies from the class's bases (nearest first, Object excluded) whatever
// the class lacks.
void InheritHandlers(std::vector<ClassMessageHandlers>& classes, int classId)
{
    ClassMessageHandlers& own = classes[size_t(classId)];
    const ClassInfo* info = ClassIdToRtti(classId);
    // The order in which classes are processed does not matter: a base that has already inherited
    // holds just what this walk would find further up the chain.
    for (const ClassInfo* base = info ? info->base : nullptr; base && base->classId != 0; base = base->base)
    {
        if (size_t(base->classId) >= classes.size())
            continue;
        const ClassMessageHandlers& inherited = classes[size_t(base->classId)];
        for (size_t id = 0; id < inherited.handlers.size(); ++id)
        {
            // The nearest handler wins, because once a slot is filled a more distant base cannot
            // replace it.
            if (!inherited.handlers[id] || own.Handler(int(id)))
                continue;
            if (own.handlers.size() <= id)
            {
                own.handlers.resize(id + 1, nullptr);
                own.parameterTypes.resize(id + 1, 0);
            }
            own.handlers[id] = inherited.handlers[id];
            // The type travels with its handler, so the build also checks it for every class that
            // inherits the handler.
            own.parameterTypes[id] = inherited.parameterTypes[id];
        }
        // The generic pair is taken as a unit, so a canHandle function is never combined with
        // another class's handler.
        if (!own.genericHandler && inherited.genericHandler)
        {
            own.genericHandler = inherited.genericHandler;
            own.genericCanHandle = inherited.genericCanHandle;
        }
    }
}

// Does no range check; callers must do it. With 100 classes, message 3 and class 5 give bit 305,
// which is bit 17 of word 9.
bool ReceiveBit(const MessageHandlerTables& tables, int classId, int messageId)
{
    const size_t bit = size_t(messageId) * size_t(tables.classCount) + size_t(classId);
    return ((tables.receives[bit >> 5] >> (bit & 31)) & 1u) != 0;
}

// The common gate for queries: null before the build, after the release and for ids outside the
// built range.
const ClassMessageHandlers* BuiltClass(int classId)
{
    if (!s_Tables || !s_Tables->built || classId < 0 || classId >= s_Tables->classCount)
        return nullptr;
    return &s_Tables->classes[size_t(classId)];
}
}  // namespace

uint32_t g_MessageDispatchGeneration = 0;

// Handlers are stored under the id the message has now, so ids must be assigned first and not
// renumbered before the build. Registering the same class and message again replaces the earlier
// entry.
void RegisterMessageHandler(int classId, const MessageIdentifier& message, MessageHandlerFunction handler,
                            int parameterType)
{
    const int id = message.messageId;
    ClassMessageHandlers* record = id >= 0 ? Registration(classId) : nullptr;
    if (!record)
        return;
    if (record->handlers.size() <= size_t(id))
    {
        record->handlers.resize(size_t(id) + 1, nullptr);
        record->parameterTypes.resize(size_t(id) + 1, 0);
    }
    record->handlers[size_t(id)] = handler;
    record->parameterTypes[size_t(id)] = parameterType;
}

void RegisterScriptMessageHandler(int classId, MessageHandlerFunction handler, MessageCanHandleFunction canHandle)
{
    if (ClassMessageHandlers* record = Registration(classId))
    {
        record->genericHandler = handler;
        record->genericCanHandle = canHandle;
    }
}

void BuildMessageDispatchTable()
{
    MessageHandlerTables& tables = Tables();

    // 1. One record per class id up to the highest registered class.
    tables.classCount = HighestRegisteredClassId() + 1;
    // Only grows, so every class id below classCount has a record to index, even one that
    // registered nothing.
    if (tables.registrations.size() < size_t(tables.classCount))
        tables.registrations.resize(size_t(tables.classCount));

    // 2. Inheritance.
    for (int classId = 0; classId < tables.classCount; ++classId)
        if (IsClassRegistered(classId))
            InheritHandlers(tables.registrations, classId);

    // 3. The table takes the records; the matrix starts clear.
    tables.classes = tables.registrations;
    tables.messageCount = GetMessageCount();
    // Rounds up to whole 32-bit words: 53 messages and 100 classes need 5300 bits, so 166 words.
    tables.receives.assign((size_t(tables.messageCount) * size_t(tables.classCount) + 31) / 32, 0u);

    // 4. One bit per class and message.
    for (int messageId = 0; messageId < tables.messageCount; ++messageId)
    {
        const MessageIdentifier message = GetMessageIdentifier(messageId);
        for (int classId = 0; classId < tables.classCount; ++classId)
        {
            const ClassMessageHandlers& record = tables.classes[size_t(classId)];
            const bool ownHandler = record.Handler(messageId) != nullptr;
            bool receives = ownHandler || (record.genericHandler && message.IsScriptMessage());
            // A generic handler declares no type, so 0 skips the check for it.
            const int32_t registeredType = ownHandler ? record.parameterTypes[size_t(messageId)] : 0;
            if (registeredType != 0 && registeredType != message.parameterType)
            {
                LogError(FormatLogText(kMessageParameterTypeMismatch, message.name, classId, registeredType,
                                       message.parameterType));
                // The refusal covers the whole pair: a generic handler does not step in, although
                // the refused function stays in the record.
                receives = false;
            }
            if (receives)
            {
                const size_t bit = size_t(messageId) * size_t(tables.classCount) + size_t(classId);
                tables.receives[bit >> 5] |= 1u << (bit & 31);
            }
        }
    }

    // 5. Later registrations start from nothing.
    tables.registrations.clear();
    tables.built = true;
    ++g_MessageDispatchGeneration;
}

void ReleaseMessageHandler()
{
    delete s_Tables;
    s_Tables = nullptr;
    // The counter lives outside the tables, so it survives their deletion and caches can notice
    // the release.
    ++g_MessageDispatchGeneration;
}

bool IsMessageDispatchTableBuilt()
{
    return s_Tables && s_Tables->built;
}

int GetMessageDispatchClassCount()
{
    return s_Tables && s_Tables->built ? s_Tables->classCount : 0;
}

bool ClassReceivesMessage(int classId, int messageId)
{
    if (!BuiltClass(classId) || messageId < 0 || messageId >= s_Tables->messageCount)
        return false;
    return ReceiveBit(*s_Tables, classId, messageId);
}

// Only the bit changes, not the handlers, so switching a message off and on restores delivery.
// Setting the bit for a class without any handler makes SendMessageToObject call nothing.
void SetClassReceivesMessage(int classId, int messageId, bool receives)
{
    if (!BuiltClass(classId) || messageId < 0 || messageId >= s_Tables->messageCount)
        return;
    const size_t bit = size_t(messageId) * size_t(s_Tables->classCount) + size_t(classId);
    // Compared before the write, so setting a bit to its present value leaves caches valid.
    if (ReceiveBit(*s_Tables, classId, messageId) != receives)
        ++g_MessageDispatchGeneration;
    if (receives)
        s_Tables->receives[bit >> 5] |= 1u << (bit & 31);
    else
        s_Tables->receives[bit >> 5] &= ~(1u << (bit & 31));
}

// Reads the record, not the bit, so it can return a handler for a message that is switched off.
MessageHandlerFunction GetClassMessageHandler(int classId, int messageId)
{
    const ClassMessageHandlers* record = BuiltClass(classId);
    return record ? record->Handler(messageId) : nullptr;
}

MessageHandlerFunction GetClassScriptMessageHandler(int classId)
{
    const ClassMessageHandlers* record = BuiltClass(classId);
    return record ? record->genericHandler : nullptr;
}

MessageCanHandleFunction GetClassScriptCanHandleMessage(int classId)
{
    const ClassMessageHandlers* record = BuiltClass(classId);
    return record ? record->genericCanHandle : nullptr;
}

// Data is passed by reference, so the caller sees what a handler writes into it. The canHandle
// function is not asked here.
void SendMessageToObject(Object& receiver, const MessageIdentifier& message, MessageData& data)
{
    const int classId = receiver.GetClassId();
    if (!ClassReceivesMessage(classId, message.messageId))
        return;
    const ClassMessageHandlers& record = s_Tables->classes[size_t(classId)];
    if (MessageHandlerFunction handler = record.Handler(message.messageId))
        handler(receiver, message.messageId, data);
    else if (record.genericHandler)
        record.genericHandler(receiver, message.messageId, data);
}

void SendMessageToObject(Object& receiver, const MessageIdentifier& message)
{
    MessageData none;
    SendMessageToObject(receiver, message, none);
}
