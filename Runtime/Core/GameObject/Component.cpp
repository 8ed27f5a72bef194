/*
 * Keeps a component and its game object consistent with each other. The component holds a
 * reference to the game object, which in turn lists its components; loading resolves the
 * reference, the consistency check repairs a missing list entry, and destruction removes the
 * entry. Name and active state are taken from the game object, and messages are forwarded to it.
 */
#include "Runtime/Core/GameObject/Component.h"

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"

namespace Vorna
{
Component::~Component()
{
    // Without this the game object would keep a pointer to freed memory. Only
    // a game object that is alive now is looked at; nothing is loaded.
    Object* owner = m_GameObject.IsResolved() ? m_GameObject.Resolve()
                                              : FindLoadedObject(m_GameObject.GetInstanceId());
    GameObject* gameObject = ObjectCast<GameObject>(owner);
    if (!gameObject)
        return;
    // A negative index means the game object doesn't list this component, so there is nothing to
    // detach.
    const int index = gameObject->GetComponentIndex(*this);
    if (index >= 0)
        gameObject->DetachComponentAt(index);
}

void Component::FinishLoad(int mode)
{
    EditorExtension::FinishLoad(mode);
    // The result is dropped; the call is made for resolving the reference once the base class has
    // finished.
    m_GameObject.Resolve();
}

void Component::CheckConsistency()
{
    EditorExtension::CheckConsistency();
    GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    if (gameObject->GetComponentIndex(*this) >= 0)
        return;
    LogError(FormatLogText(kComponentNotReferencedByGameObject, GetClassName()), gameObject->GetInstanceId());
    // The game object is attached to only after the lookup failed, so a listed component isn't
    // added twice.
    gameObject->AttachComponent(*this);
}

const char* Component::GetName() const
{
    const GameObject* gameObject = GetGameObject();
    // Without a game object the class name stands in, whereas SetName then does nothing.
    return gameObject ? gameObject->GetName() : GetClassName();
}

void Component::SetName(const char* name)
{
    if (GameObject* gameObject = GetGameObject())
        gameObject->SetName(name);
}

uint32_t Component::GetSupportedMessages()
{
    return 0;
}

void Component::SupportedMessagesDidChange(uint32_t) {}
void Component::WillDestroyComponent() {}
void Component::Deactivate(int) {}

GameObject* Component::GetGameObject()
{
    return m_GameObject.ResolveAs<GameObject>();
}

bool Component::IsActive() const
{
    GameObject* gameObject = const_cast<Component*>(this)->GetGameObject();
    // A component without a game object counts as inactive.
    return gameObject && gameObject->IsActive();
}
}  // namespace Vorna

void SendMessageToComponentGameObject(Vorna::Component& component, const MessageIdentifier& message,
                                      MessageData& data)
{
    // With no game object there is no receiver, so the message is dropped silently.
    if (Vorna::GameObject* gameObject = component.GetGameObject())
        SendMessageToGameObject(*gameObject, message, data);
}
