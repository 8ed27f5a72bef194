#include "Runtime/Animation/Motion.h"

#include "Runtime/Core/Object/EngineClassList.h"

Motion::~Motion()
{
    m_UserList.Clear();
}

void Motion::AddObjectUser(ObjectUserList& userList)
{
    ObjectUserList::LinkLists(m_UserList, userList);
}

void Motion::SendMessageToUsers(const MessageIdentifier& message)
{
    m_UserList.SendMessageToUsers(message);
}

std::span<const ClassBinding> GetAnimationClassBindings()
{
    // The list marks Motion abstract, so the binding carries no factory.
    static const ClassBinding kBindings[] = {BindClass<Motion>()};
    return kBindings;
}
