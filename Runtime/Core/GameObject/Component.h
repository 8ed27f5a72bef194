#pragma once
// Component: the base of everything that lives on a game object (the
// transform, renderers, colliders, behaviours ...). It holds the link to its
// game object, takes its name from it, and declares the four operations
// through which the game object talks to its components.
//
// A component is attached when its game object lists it, and active when
// that game object is active in the hierarchy. Activation has no operation of
// its own: an activated component receives FinishLoad(kFinishLoadActivation).
#include <cstdint>

#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/TaggedReference.h"

class MessageIdentifier;
struct MessageData;

/// Bits of Component::GetSupportedMessages: the optional notices a component
/// wants. A game object ORs them over its components, and senders test that
/// mask before doing the work of a notice.
enum SupportedMessageBits : uint32_t
{
    kSupportsCollisionStay = 0x1,
    kSupportsCollisionEnterExit = 0x2,
    kSupportsTransformChanged = 0x8,
    kSupportsWillRenderObject = 0x10,
    kSupportsVelocityChange = 0x20,
    kSupportsAnimatorMove = 0x40,
    kSupportsAnimatorIK = 0x80,
    kSupportsCollision2D = 0x100,
};

namespace Vorna
{
class GameObject;

class Component : public EditorExtension
{
    VORNA_OBJECT_CLASS(Component, 2)
public:
    explicit Component(int memoryLabel) : EditorExtension(memoryLabel) {}
    /// Leaves the game object's list, so that the game object never holds a
    /// destroyed component (and a message send in progress skips it).
    ~Component() override;

    /// Resolves the game-object link.
    void FinishLoad(int mode) override;
    /// Re-attaches the component when its game object does not list it.
    void CheckConsistency() override;
    /// The game object's name; the class name when detached.
    const char* GetName() const override;
    /// Renames the game object; nothing when detached.
    void SetName(const char* name) override;

    /// The notices this component wants (SupportedMessageBits); 0 here.
    virtual uint32_t GetSupportedMessages();
    /// The game object's mask changed to mask.
    virtual void SupportedMessagesDidChange(uint32_t mask);
    /// Right before the component is destroyed, and on every component when
    /// destruction of its game object begins.
    virtual void WillDestroyComponent();
    /// The game object left the active hierarchy (mode from Deactivate).
    virtual void Deactivate(int mode);

    /// The game object or null; resolves the link once.
    GameObject* GetGameObject();
    const GameObject* GetGameObject() const { return const_cast<Component*>(this)->GetGameObject(); }
    /// The game object's instance id without resolving; 0 when detached.
    int32_t GetGameObjectInstanceId() const { return m_GameObject.GetInstanceId(); }
    bool IsActive() const;

    /// The serialized "m_GameObject" link, for the field walks.
    TaggedReference& GetGameObjectReference() { return m_GameObject; }

private:
    friend class GameObject;  // stores and clears the link
    TaggedReference m_GameObject;
};
}  // namespace Vorna

/// Sends to the component's game object; nothing when detached.
void SendMessageToComponentGameObject(Vorna::Component& component, const MessageIdentifier& message,
                                      MessageData& data);
