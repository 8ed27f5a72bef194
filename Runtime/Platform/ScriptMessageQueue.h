#pragma once
// The script message queue: how native code outside the engine (the shell,
// service glue, plug-ins) talks to the game's scripts. VornaSendMessage names
// a game object, a method and a text; the call may come from any thread at
// any time, so it is queued, and the player loop delivers everything queued
// once per frame on the main thread (DeliverQueuedMessages).
//
// Delivery takes the queue's messages out under its mutex and runs the
// scripts outside it, so a script may wait for a thread that sends a message
// without deadlocking, and senders never stall for a whole delivery.
// Messages the main thread sends while a delivery runs (a script calling
// native code that sends) join that same pass, behind the ones being
// delivered; messages from other threads wait for the next frame.
//
// Finding the receivers' scripts and converting the argument belong to the
// scripting layer above this one, which installs a ScriptMessageReceiver.
#include <cstdint>
#include <thread>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"

namespace Vorna
{
class GameObject;
}

/// A deep-copied text; empty is length 0 and no storage. Texts of up to
/// kInlineLength characters (object and method names, product ids) are
/// kept inside the object: queuing a message then allocates nothing for them.
class MessageString
{
public:
    MessageString() = default;
    /// length -1 measures the text up to its NUL; a null text is empty.
    MessageString(const char* text, int length = -1);
    MessageString(const MessageString& other);
    MessageString(MessageString&& other) noexcept;
    MessageString& operator=(const MessageString& other);
    MessageString& operator=(MessageString&& other) noexcept;
    ~MessageString();

    static constexpr int kInlineLength = 31;

    int Length() const { return m_Length; }
    /// Never null: the empty text is "".
    const char* CStr() const { return m_Text != nullptr ? m_Text : ""; }
    bool HasStorage() const { return m_Text != nullptr; }

private:
    void Assign(const char* text, int length);
    void Release();
    bool IsInline() const { return m_Text == m_Inline; }

    int32_t m_Length = 0;
    char* m_Text = nullptr;  // null when empty, m_Inline, or an owned heap block
    char m_Inline[kInlineLength + 1];
};

class MessageArgument;

/// A deep-copied array of arguments; empty is count 0 and no storage. New
/// elements are of kind 1 (no value) with an empty text and array.
class MessageArgumentArray
{
public:
    MessageArgumentArray() = default;
    explicit MessageArgumentArray(int count);
    MessageArgumentArray(const MessageArgumentArray& other);
    MessageArgumentArray(MessageArgumentArray&& other) noexcept;
    MessageArgumentArray& operator=(const MessageArgumentArray& other);
    MessageArgumentArray& operator=(MessageArgumentArray&& other) noexcept;
    ~MessageArgumentArray();

    int Count() const { return m_Count; }
    MessageArgument& operator[](int index);
    const MessageArgument& operator[](int index) const;

private:
    int32_t m_Count = 0;
    MessageArgument* m_Items = nullptr;
};

enum MessageArgumentKind : int32_t
{
    kMessageArgumentNone = 1,
    kMessageArgumentInt = 2,
    kMessageArgumentFloat = 3,
    kMessageArgumentString = 4,
    kMessageArgumentArray = 5,
};

/// One argument of a queued message. Kinds other than 2 to 5 carry no value.
class MessageArgument
{
public:
    int32_t kind = kMessageArgumentNone;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    MessageString text;
    MessageArgumentArray items;
};

struct QueuedMessage
{
    MessageString objectName;
    MessageString methodName;
    MessageArgument argument;
};

/// What the scripting layer does with a message for a game object that was
/// found: call the method with the argument on every script of the game
/// object that has it. Answers whether any script received it.
class ScriptMessageReceiver
{
public:
    virtual ~ScriptMessageReceiver() = default;
    virtual bool SendMessageToScripts(Vorna::GameObject& gameObject, const char* methodName,
                                      const MessageArgument& argument) = 0;
};

/// The receiver delivery calls; null (the default) means no script receives
/// anything, so every found object reports that it has no receiver.
void InstallScriptMessageReceiver(ScriptMessageReceiver* receiver);

class MessageQueue
{
public:
    /// Appends copies of the messages, in order, from any thread.
    void Push(int count, const QueuedMessage* messages);
    /// Appends the message itself, without a copy.
    void Push(QueuedMessage&& message);
    /// Delivers every message queued before the call (and those the
    /// delivering thread queues during it), in arrival order, then empties
    /// the queue. Main thread.
    void Deliver();
    /// Messages waiting for the next delivery.
    int PendingCount();

private:
    std::vector<QueuedMessage>& PushTarget();

    Mutex m_Mutex;
    std::vector<QueuedMessage> m_Messages;
    // The pass being delivered; only the delivering thread appends to it.
    std::vector<QueuedMessage> m_Delivering;
    std::thread::id m_DeliveringThread;
    bool m_IsDelivering = false;
};

/// The process's one queue, made on first use and never destroyed.
MessageQueue& GetMessageQueue();

/// The player loop's once-a-frame step.
void DeliverQueuedMessages(MessageQueue& queue);
/// DeliverQueuedMessages(GetMessageQueue()), for the player loop's hook.
void DeliverQueuedScriptMessages();

/// Queues a call of methodName with the text on the scripts of the game
/// object at objectName. The message must not be null; null names are
/// empty. Any thread.
extern "C" void VornaSendMessage(const char* objectName, const char* methodName, const char* message);
