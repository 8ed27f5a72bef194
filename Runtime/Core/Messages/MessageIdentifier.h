#pragma once
// Message descriptors and the data sent with a message.
//
// Every message is one static MessageIdentifier (the built-in set is in
// BuiltinMessages.h). Descriptors link themselves into one process-wide list
// when constructed; InitializeMessageIdentifiers then gives every distinct
// name a dense id, in byte-wise name order, and writes it into each
// descriptor of that name. Sending needs the id, so nothing may be sent
// before the ids exist.
#include <cstdint>
#include <cstring>

struct ScriptingObject;
class Object;

/// Option bits of a message.
enum MessageOptions : int32_t
{
    kMessageIsScriptMessage = 1,      // delivered to script behaviours through their generic handler
    kMessageHasNoId = 2,              // left out of the id assignment; can not be sent
    kMessageOnlyToEnabledScripts = 4,  // a script behaviour receives it only while enabled
};

/// What the data of a message holds: 0 nothing, a class id (the value is an
/// object of that class), or one of these codes.
enum MessageParameterType : int32_t
{
    kMessageParameterNone = 0,
    kMessageParameterInt = 100000,
    kMessageParameterBool = 100001,
    kMessageParameterFloat = 100002,
    kMessageParameterControllerHit = 100003,  // the managed record rides in scriptingObject
    kMessageParameterCollision = 100004,
    kMessageParameterVelocity = 100005,       // pointer to three floats
    kMessageParameterRootMotion = 100006,     // engine handlers only
    kMessageParameterCollision2D = 100007,
};

/// The data a sender passes, by reference. value is pointer-wide: it holds
/// an integer, a boolean, a float's bits, or a pointer to an object or record.
struct MessageData
{
    int32_t parameterType = kMessageParameterNone;
    uintptr_t value = 0;
    ScriptingObject* scriptingObject = nullptr;

    static MessageData Int(int32_t v) { return {kMessageParameterInt, uintptr_t(uint32_t(v)), nullptr}; }
    static MessageData Bool(bool v) { return {kMessageParameterBool, uintptr_t(v ? 1 : 0), nullptr}; }
    static MessageData Float(float v)
    {
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        return {kMessageParameterFloat, uintptr_t(bits), nullptr};
    }
    /// An object argument; parameterType is the class id the message declares.
    static MessageData ObjectOf(Object* object, int32_t classId)
    {
        return {classId, reinterpret_cast<uintptr_t>(object), nullptr};
    }
    static MessageData Pointer(const void* record, int32_t type)
    {
        return {type, reinterpret_cast<uintptr_t>(record), nullptr};
    }

    int32_t GetInt() const { return int32_t(uint32_t(value)); }
    bool GetBool() const { return value != 0; }
    float GetFloat() const
    {
        const uint32_t bits = uint32_t(value);
        float v;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
    template <class T>
    T* GetPointer() const
    {
        return reinterpret_cast<T*>(value);
    }
};

/// One message: its name (the method scripts implement), options, parameter
/// type and, for script messages whose managed parameter type is fixed, that
/// type's name. The id is -1 until InitializeMessageIdentifiers.
class MessageIdentifier
{
public:
    /// Links the descriptor at the end of the process-wide list. Descriptors
    /// are static; one that ends earlier unlinks itself.
    explicit MessageIdentifier(const char* name, int32_t options = 0, int32_t parameterType = 0,
                               const char* scriptParameterTypeName = nullptr);
    ~MessageIdentifier();
    /// A descriptor that is not linked (a record, not a message of its own).
    struct Unlinked
    {
    };
    MessageIdentifier(Unlinked, const char* name, int32_t messageId, int32_t options, int32_t parameterType,
                      const char* scriptParameterTypeName);
    /// A copy holds the same fields and is not linked.
    MessageIdentifier(const MessageIdentifier& other);
    MessageIdentifier& operator=(const MessageIdentifier& other);

    const char* name;
    const char* scriptParameterTypeName;  // null when the parameter kind decides
    int32_t messageId;
    int32_t parameterType;
    int32_t options;

    bool IsScriptMessage() const { return (options & kMessageIsScriptMessage) != 0; }

private:
    friend struct MessageIdentifierList;
    MessageIdentifier* m_Next = nullptr;
    bool m_Linked = false;
};

/// Gives ids to every linked descriptor (see the top of this file). Logs
/// conflicting definitions of one name; the first definition wins. Runs
/// during engine initialisation, after InitializeAllClasses; running it again
/// assigns afresh.
void InitializeMessageIdentifiers();

/// The number of ids handed out (0 before InitializeMessageIdentifiers).
int GetMessageCount();
/// A copy of the descriptor with that id; a descriptor named "" with id -1
/// for an id out of range. The script side builds its per-script method
/// tables from these.
MessageIdentifier GetMessageIdentifier(int messageId);
/// -1 for a name without an id.
int FindMessageId(const char* name);
