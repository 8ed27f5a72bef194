#pragma once
// Motion (class id 207, abstract): the asset base of everything an animator
// controller's state can play; AnimationClip is its one concrete class. It
// keeps the user list through which controllers and animators hear that a
// motion changed or is going away. Motion itself sends no message, not even
// when it is destroyed: the derived class decides what its users hear.
//
// Main thread only.
#include <span>

#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Scene/ObjectUserList.h"

struct ClassBinding;
class MessageIdentifier;

class Motion : public NamedObject
{
    VORNA_OBJECT_CLASS(Motion, 207)
public:
    explicit Motion(int memoryLabel) : NamedObject(memoryLabel), m_UserList(this, kMemDynamicArray) {}
    /// Detaches every link from both sides and releases the list.
    ~Motion() override;

    /// Links userList and this motion's list both ways, so that either side
    /// unlinks the other when it goes.
    virtual void AddObjectUser(ObjectUserList& userList);
    /// Sends message to every user linked to this motion.
    void SendMessageToUsers(const MessageIdentifier& message);

    ObjectUserList& GetUserList() { return m_UserList; }

private:
    ObjectUserList m_UserList;
};

/// The bindings of the classes this library defines, for RegisterAllClasses.
std::span<const ClassBinding> GetAnimationClassBindings();
