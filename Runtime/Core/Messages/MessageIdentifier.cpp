/*
 * Keeps a list of all living message descriptors and turns their names into dense ids.
 * Constructors link descriptors, often during static initialisation; InitializeMessageIdentifiers
 * then keeps one copy per name, sorts the copies and writes each id back into the linked
 * originals. Lookups use the sorted table, where index and id are the same number. Copies are
 * never linked, so vectors and return values can hold them without disturbing the list.
 */
#include "Runtime/Core/Messages/MessageIdentifier.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"

// The descriptors link themselves in construction order. The list is
// intrusive, so constructing one during static initialisation allocates
// nothing.
struct MessageIdentifierList
{
    // Both pointers are constant-initialised, so they are already null when the first static
    // constructor of any translation unit appends.
    static inline MessageIdentifier* first = nullptr;
    static inline MessageIdentifier* last = nullptr;

    static void Append(MessageIdentifier& message)
    {
        message.m_Next = nullptr;
        if (last)
            last->m_Next = &message;
        else
            first = &message;
        last = &message;
        message.m_Linked = true;
    }

    // Walks from the start because the links run one way. If the last element goes, its
    // predecessor becomes last, or null when the list is now empty, so the next Append still
    // works.
    static void Remove(MessageIdentifier& message)
    {
        MessageIdentifier* previous = nullptr;
        for (MessageIdentifier* m = first; m; previous = m, m = m->m_Next)
        {
            if (m != &message)
                continue;
            (previous ? previous->m_Next : first) = m->m_Next;
            if (last == m)
                last = previous;
            break;
        }
        message.m_Linked = false;
    }

    static MessageIdentifier* Next(const MessageIdentifier& message) { return message.m_Next; }
};

namespace
{
// Index = message id; the names are in byte-wise order, so a name is found
// by binary search. Allocated on first use; lives for the process.
std::vector<MessageIdentifier>* s_Messages = nullptr;

// Must order names as the sort in InitializeMessageIdentifiers does, or the binary search would
// miss entries.
bool NameLess(const MessageIdentifier& a, const char* name)
{
    return strcmp(a.name, name) < 0;
}

// Two nulls are equal, but null and an empty text are not.
bool SameText(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}
}  // namespace

// A null name is stored as "", since the later strcmp calls need a real string.
MessageIdentifier::MessageIdentifier(const char* name_, int32_t options_, int32_t parameterType_,
                                     const char* scriptParameterTypeName_)
    : name(name_ ? name_ : ""),
      scriptParameterTypeName(scriptParameterTypeName_),
      messageId(-1),
      parameterType(parameterType_),
      options(options_)
{
    MessageIdentifierList::Append(*this);
}

// For plain values such as the "not found" result; it stays out of the list and so gets no id
// later.
MessageIdentifier::MessageIdentifier(Unlinked, const char* name_, int32_t messageId_, int32_t options_,
                                     int32_t parameterType_, const char* scriptParameterTypeName_)
    : name(name_),
      scriptParameterTypeName(scriptParameterTypeName_),
      messageId(messageId_),
      parameterType(parameterType_),
      options(options_)
{
}

MessageIdentifier::~MessageIdentifier()
{
    if (m_Linked)
        MessageIdentifierList::Remove(*this);
}

// The link is deliberately not copied: a copy sharing m_Next would not be an element of the list.
MessageIdentifier::MessageIdentifier(const MessageIdentifier& other)
    : name(other.name),
      scriptParameterTypeName(other.scriptParameterTypeName),
      messageId(other.messageId),
      parameterType(other.parameterType),
      options(other.options)
{
}

// Leaves the target's own link alone, so a linked descriptor keeps its place in the list and
// sorting the table only moves values.
MessageIdentifier& MessageIdentifier::operator=(const MessageIdentifier& other)
{
    name = other.name;
    scriptParameterTypeName = other.scriptParameterTypeName;
    messageId = other.messageId;
    parameterType = other.parameterType;
    options = other.options;
    return *this;
}

// Running this again renumbers everything from the descriptors linked at that time. Handler
// records and dispatch tables are indexed by id, so they have to be made anew if ids move.
void InitializeMessageIdentifiers()
{
    // 1. The first descriptor of each name is kept; later ones must agree.
    std::vector<MessageIdentifier> kept;
    for (MessageIdentifier* m = MessageIdentifierList::first; m; m = MessageIdentifierList::Next(*m))
    {
        m->messageId = -1;
        if (m->options & kMessageHasNoId)
            continue;
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const MessageIdentifier& k) { return strcmp(k.name, m->name) == 0; });
        if (same == kept.end())
        {
            kept.push_back(*m);
            continue;
        }
        // A conflict is only logged. The first linked definition stays in the table, and the later
        // descriptor still receives the same id.
        if (same->parameterType != m->parameterType ||
            !SameText(same->scriptParameterTypeName, m->scriptParameterTypeName))
            LogError(FormatLogText(kConflictingMessageDefinitions, m->name));
        if (same->options != m->options)
            LogError(FormatLogText(kConflictingMessageOptions, m->name));
    }

    // 2. Ids follow the byte-wise order of the names.
    std::sort(kept.begin(), kept.end(),
              [](const MessageIdentifier& a, const MessageIdentifier& b) { return strcmp(a.name, b.name) < 0; });
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i].messageId = int32_t(i);

    // 3. Every descriptor of a name carries its id.
    if (!s_Messages)
        s_Messages = new std::vector<MessageIdentifier>();
    // The new table must be in place before the loop below, because FindMessageId searches
    // s_Messages. The previous table ends up in kept and is freed on return.
    s_Messages->swap(kept);
    for (MessageIdentifier* m = MessageIdentifierList::first; m; m = MessageIdentifierList::Next(*m))
        if (!(m->options & kMessageHasNoId))
            m->messageId = FindMessageId(m->name);
}

int GetMessageCount()
{
    return s_Messages ? int(s_Messages->size()) : 0;
}

// An id out of range gives an unlinked value with an empty name and id -1, so callers need no null
// check.
MessageIdentifier GetMessageIdentifier(int messageId)
{
    if (!s_Messages || messageId < 0 || size_t(messageId) >= s_Messages->size())
        return MessageIdentifier(MessageIdentifier::Unlinked{}, "", -1, 0, 0, nullptr);
    return (*s_Messages)[size_t(messageId)];
}

int FindMessageId(const char* name)
{
    if (!s_Messages || !name)
        return -1;
    auto it = std::lower_bound(s_Messages->begin(), s_Messages->end(), name, NameLess);
    // The search stops at the first name not less than the wanted one, which may be a different
    // name. Looking for "OnApplicationOpen" can land on "OnApplicationPause", so equality is
    // tested before the id is returned.
    return it != s_Messages->end() && strcmp(it->name, name) == 0 ? it->messageId : -1;
}
