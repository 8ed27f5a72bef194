/*
 * Moves named text messages from the threads that send them to the scripts of game objects.
 * Senders append QueuedMessage values under the mutex; Deliver swaps the waiting list into a
 * second one, then takes messages out one by one, finds each object by its path and hands the
 * message to the installed receiver. The text and array types own their storage, so a queued
 * message does not depend on the sender's buffers. The receiver pointer is read without a lock, so
 * install it on the delivering thread or before deliveries begin.
 */
#include "Runtime/Platform/ScriptMessageQueue.h"

#include <cstring>
#include <utility>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/PlatformMessages.h"

// --- MessageString ---

MessageString::MessageString(const char* text, int length)
{
    Assign(text, length);
}

MessageString::MessageString(const MessageString& other)
{
    Assign(other.m_Text, other.m_Length);
}

// The members start out empty, so the Release inside the move assignment has nothing to free.
MessageString::MessageString(MessageString&& other) noexcept
{
    *this = std::move(other);
}

MessageString& MessageString::operator=(const MessageString& other)
{
    if (this != &other)
    {
        // The copy is made before anything is released, so an allocation that throws leaves this
        // text as it was.
        MessageString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MessageString& MessageString::operator=(MessageString&& other) noexcept
{
    if (this != &other)
    {
        Release();
        if (other.IsInline())
        {
            // The whole room, a constant size: two vector moves, no call.
            std::memcpy(m_Inline, other.m_Inline, sizeof(m_Inline));
            // An inline text must point at this object's own room; the source's pointer would lead
            // into the other object.
            m_Text = m_Inline;
        }
        else
            m_Text = other.m_Text;
        m_Length = std::exchange(other.m_Length, 0);
        // The heap block, if there was one, now belongs to this object; a source that kept the
        // pointer would free it a second time.
        other.m_Text = nullptr;
    }
    return *this;
}

MessageString::~MessageString()
{
    Release();
}

void MessageString::Release()
{
    // An empty text passes this test too, and delete[] on null does nothing.
    if (!IsInline())
        delete[] m_Text;
    m_Text = nullptr;
    m_Length = 0;
}

// Overwrites the members without freeing them, so it may run only on an object that holds no heap
// block, as in the constructors.
void MessageString::Assign(const char* text, int length)
{
    m_Length = 0;
    m_Text = nullptr;
    if (text == nullptr)
        return;
    // An explicit length is taken as it stands, so NULs inside the text are copied too.
    const size_t size = length < 0 ? std::strlen(text) : size_t(length);
    // The length is kept in an int32_t; a text too long for it becomes empty, it is not cut short.
    if (size == 0 || size > size_t(INT32_MAX))
        return;
    // A text of 31 characters and its NUL fill the 32 bytes of m_Inline; one of 32 characters gets
    // a heap block of 33.
    m_Text = size <= size_t(kInlineLength) ? m_Inline : new char[size + 1];
    std::memcpy(m_Text, text, size);
    m_Text[size] = '\0';
    m_Length = int32_t(size);
}

// --- MessageArgumentArray ---

MessageArgumentArray::MessageArgumentArray(int count)
{
    if (count <= 0)
        return;
    m_Items = new MessageArgument[size_t(count)];
    m_Count = count;
}

// The delegated constructor completes the object first, so if copying an element throws, the
// destructor still frees the array.
MessageArgumentArray::MessageArgumentArray(const MessageArgumentArray& other) : MessageArgumentArray(other.m_Count)
{
    for (int i = 0; i < m_Count; ++i)
        m_Items[i] = other.m_Items[i];
}

MessageArgumentArray::MessageArgumentArray(MessageArgumentArray&& other) noexcept
    : m_Count(std::exchange(other.m_Count, 0)), m_Items(std::exchange(other.m_Items, nullptr))
{
}

MessageArgumentArray& MessageArgumentArray::operator=(const MessageArgumentArray& other)
{
    if (this != &other)
    {
        // Copied first: the source may be nested inside this array.
        MessageArgumentArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MessageArgumentArray& MessageArgumentArray::operator=(MessageArgumentArray&& other) noexcept
{
    if (this != &other)
    {
        // The old elements are freed last, because the source may be the items of one of them and
        // must be emptied before it is destroyed.
        MessageArgument* old = m_Items;
        m_Count = std::exchange(other.m_Count, 0);
        m_Items = std::exchange(other.m_Items, nullptr);
        delete[] old;
    }
    return *this;
}

MessageArgumentArray::~MessageArgumentArray()
{
    delete[] m_Items;
}

MessageArgument& MessageArgumentArray::operator[](int index)
{
    return m_Items[index];
}

const MessageArgument& MessageArgumentArray::operator[](int index) const
{
    return m_Items[index];
}

// --- Delivery ---

namespace
{
// Borrowed, not owned: the receiver must outlive its installation.
ScriptMessageReceiver* s_Receiver = nullptr;

void DeliverOne(const QueuedMessage& message)
{
    Transform* transform = FindGameObjectByPath(message.objectName.CStr());
    Vorna::GameObject* gameObject = transform != nullptr ? transform->GetGameObject() : nullptr;
    if (gameObject == nullptr)
    {
        PrintConsole(kSendMessageObjectNotFound, message.objectName.CStr());
        return;
    }
    const bool received = s_Receiver != nullptr &&
                          s_Receiver->SendMessageToScripts(*gameObject, message.methodName.CStr(), message.argument);
    if (!received)
        PrintConsole(kSendMessageNoReceiver, message.objectName.CStr(), message.methodName.CStr());
}
}  // namespace

void InstallScriptMessageReceiver(ScriptMessageReceiver* receiver)
{
    s_Receiver = receiver;
}

// The caller must hold m_Mutex, both for the fields read here and for its change to the returned
// list.
std::vector<QueuedMessage>& MessageQueue::PushTarget()
{
    // The delivering thread's own messages join the pass under way.
    return m_IsDelivering && std::this_thread::get_id() == m_DeliveringThread ? m_Delivering : m_Messages;
}

void MessageQueue::Push(int count, const QueuedMessage* messages)
{
    if (count <= 0 || messages == nullptr)
        return;
    // One lock for the whole batch keeps its messages next to each other in the list.
    MutexLock lock(m_Mutex);
    std::vector<QueuedMessage>& target = PushTarget();
    target.insert(target.end(), messages, messages + count);
}

void MessageQueue::Push(QueuedMessage&& message)
{
    MutexLock lock(m_Mutex);
    PushTarget().push_back(std::move(message));
}

void MessageQueue::Deliver()
{
    {
        MutexLock lock(m_Mutex);
        // A script that delivers again from inside a delivery would deliver
        // the same pass twice; the pass under way already covers it.
        if (m_IsDelivering)
            return;
        // The previous pass cleared m_Delivering, so the swap takes the whole backlog without
        // copying and leaves senders an empty list.
        m_Delivering.swap(m_Messages);
        m_IsDelivering = true;
        m_DeliveringThread = std::this_thread::get_id();
    }

    for (size_t index = 0;; ++index)
    {
        QueuedMessage message;
        {
            // Only this thread appends to the pass, but it does so under the
            // mutex, from inside the scripts called below.
            MutexLock lock(m_Mutex);
            // The size is read again each round: with two messages queued and one more sent by the
            // first one's script, indexes 0, 1 and 2 are all delivered in this pass.
            if (index >= m_Delivering.size())
            {
                // Both lists keep their capacity for the next frames.
                m_Delivering.clear();
                m_IsDelivering = false;
                m_DeliveringThread = std::thread::id();
                return;
            }
            // Moved out, because a script that sends may make m_Delivering reallocate, which would
            // invalidate a reference into it.
            message = std::move(m_Delivering[index]);
        }
        DeliverOne(message);
    }
}

int MessageQueue::PendingCount()
{
    MutexLock lock(m_Mutex);
    // Messages of a pass under way sit in m_Delivering and are not counted.
    return int(m_Messages.size());
}

// The language makes the first initialisation of a local static thread-safe, so threads that send
// at the same moment still share one queue.
MessageQueue& GetMessageQueue()
{
    // Never destroyed: threads may still send while the process ends.
    static MessageQueue* s_Queue = new MessageQueue();
    return *s_Queue;
}

void DeliverQueuedMessages(MessageQueue& queue)
{
    queue.Deliver();
}

void DeliverQueuedScriptMessages()
{
    DeliverQueuedMessages(GetMessageQueue());
}

extern "C" void VornaSendMessage(const char* objectName, const char* methodName, const char* message)
{
    QueuedMessage queued;
    queued.objectName = MessageString(objectName);
    queued.methodName = MessageString(methodName);
    queued.argument.kind = kMessageArgumentString;
    queued.argument.intValue = -1;
    queued.argument.floatValue = -1.0f;
    // A null message would have no length to measure; it is sent as "".
    queued.argument.text = MessageString(message);
    GetMessageQueue().Push(std::move(queued));
}
