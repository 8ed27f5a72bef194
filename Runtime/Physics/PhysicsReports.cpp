/*
 * Turns what the kit reports during a step into game messages sent afterwards. While the kit
 * works, the three report objects append records to the physics manager's queues; ProcessReports
 * later drains them in a fixed order: triggers, contacts, broken joints. Trigger and contact
 * records carry raw collider and body pointers, so immediate destruction stays disallowed while
 * their handlers run, whereas joints go by instance id and are looked up again. SetupReports and
 * RemoveReports attach and detach the report objects, which hold references to those queues, and
 * contact records are recycled through a spare list.
 */
#include "Runtime/Physics/PhysicsReports.h"

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Scene/DestroyObject.h"

namespace
{
using namespace PhysicsKit;

// Compared through IsDerivedFrom, so components of classes derived from this one pass as joints
// too.
constexpr int kJointClassId = 57;

// Null for a null shape and also for a shape without user data, so callers must test the result.
Collider* ColliderOf(const PhysicsShape& shape)
{
    return shape.isNull() ? nullptr : static_cast<Collider*>(shape.getUserData());
}

// An actor that is missing or not dynamic counts as standing still, which lets the caller subtract
// two velocities without testing either side.
Vector3f DynamicVelocity(const PhysicsActor& actor)
{
    if (actor.isNull() || !actor.isDynamic())
        return Vector3f(0, 0, 0);
    return FromKit(actor.getLinearVelocity());
}

void SendTo(Vorna::Component* component, const MessageIdentifier& message, MessageData& data)
{
    // A missing receiver is normal here: a contact party may have neither body nor collider, and
    // its message is then dropped.
    if (!component)
        return;
    if (Vorna::GameObject* gameObject = component->GetGameObject())
        Vorna::SendMessageToGameObject(*gameObject, message, data);
}

void SendTrigger(Vorna::Component* receiver, const MessageIdentifier& message, Collider* argument)
{
    MessageData data = MessageData::ObjectOf(argument, Collider::kClassId);
    SendTo(receiver, message, data);
}

const MessageIdentifier& TriggerMessageFor(uint32_t status)
{
    if (status == kTriggerLeave)
        return kOnTriggerExit;
    if (status == kTriggerEnter)
        return kOnTriggerEnter;
    // Any status other than enter or leave lands here, not one particular value.
    return kOnTriggerStay;
}

void DispatchTrigger(const TriggerEventRecord& record)
{
    Collider* a = record.trigger;
    Collider* b = record.other;
    if (!a || !b)
        return;
    const MessageIdentifier& message = TriggerMessageFor(record.status);
    Rigidbody* bodyA = a->GetAttachedRigidbody();
    Rigidbody* bodyB = b->GetAttachedRigidbody();
    SendTrigger(a, message, b);
    // The other side is represented by its body when it has one. The trigger itself is always told
    // directly, in the line before.
    SendTrigger(bodyB ? static_cast<Vorna::Component*>(bodyB) : b, message, a);
    // Messages go to a game object, so a collider on the same object as its body has already been
    // reached. Only a trigger collider on a different object, such as a child of the body's, still
    // needs its own.
    if (bodyB && bodyB->GetGameObjectInstanceId() != b->GetGameObjectInstanceId() && b->GetIsTrigger())
        SendTrigger(b, message, a);
    // Same test for the trigger's own body: told only when it sits on another game object,
    // otherwise that object would hear the event twice.
    if (bodyA && bodyA->GetGameObjectInstanceId() != a->GetGameObjectInstanceId())
        SendTrigger(bodyA, message, b);
}

void DispatchCollision(Collision& record)
{
    const struct
    {
        uint32_t bit;
        const MessageIdentifier* message;
    } kinds[] = {{kNotifyOnStartTouch, &kOnCollisionEnter},
                 {kNotifyOnEndTouch, &kOnCollisionExit},
                 {kNotifyOnTouch, &kOnCollisionStay}};
    // The bits are tested independently, so one record can send several kinds: events 10 (2 and 8)
    // sends enter to both parties, then stay to both.
    for (const auto& kind : kinds)
    {
        if (!(record.events & kind.bit))
            continue;
        for (int party = 0; party < 2; ++party)
        {
            // The message points at this shared record instead of a copy, so the side must be set
            // before each send for the handler to know which party it is.
            record.side = party == 1;
            Vorna::Component* receiver = record.bodies[party]
                                             ? static_cast<Vorna::Component*>(record.bodies[party])
                                             : record.colliders[party];
            MessageData data = MessageData::Pointer(&record, kMessageParameterCollision);
            SendTo(receiver, *kind.message, data);
        }
    }
}
/// The live joint the id names (loaded from its file when it must be), or
/// null.
Vorna::Component* ResolveJoint(int32_t instanceId)
{
    if (instanceId == 0)
        return nullptr;
    Object* object = ResolveInstanceId(instanceId);
    if (!object || !IsDerivedFrom(object->GetClassId(), kJointClassId))
        return nullptr;
    return static_cast<Vorna::Component*>(object);
}

void DispatchJointBreak(const JointBreakRecord& record)
{
    Vorna::Component* joint = ResolveJoint(record.jointInstanceId);
    if (!joint)
        return;
    Vorna::GameObject* gameObject = joint->GetGameObject();
    // An inactive game object gets no message, but its broken joint is still destroyed below.
    if (gameObject && Vorna::IsGameObjectActive(*gameObject))
    {
        MessageData data = MessageData::Float(record.impulse);
        Vorna::SendMessageToGameObject(*gameObject, kOnJointBreak, data);
    }
    // The handler may have destroyed the joint (or its game object).
    joint = ResolveJoint(record.jointInstanceId);
    if (!joint || !joint->GetGameObject())
        return;
    // ProcessReports has disallowed immediate destruction; it is lifted for this one call and put
    // back before the next record's handler runs.
    SetDestroyImmediateDisallowed(false);
    DestroyObjectHighLevel(joint);
    SetDestroyImmediateDisallowed(true);
}
}  // namespace

bool BrokenJointMessage::onJointBreak(float breakingImpulse, void* jointUserData)
{
    auto* joint = static_cast<Object*>(jointUserData);
    // The kit releases its joint after this answer: the Joint forgets it.
    if (joint && IsDerivedFrom(joint->GetClassId(), kJointClassId))
        static_cast<Joint*>(joint)->ForgetKitJoint();
    // Id 0 marks a break without a component; ResolveJoint answers null for it and the record is
    // skipped at dispatch.
    m_Queue.push_back({breakingImpulse, joint ? joint->GetInstanceId() : 0});
    return true;
}

void TriggerMessage::onTrigger(PhysicsShape triggerShape, PhysicsShape otherShape, uint32_t status)
{
    m_Queue.push_back({status, ColliderOf(triggerShape), ColliderOf(otherShape)});
}

void ContactMessage::onContactNotify(const PhysicsContactPair& pair, uint32_t events)
{
    if (m_Spare.empty())
        m_Queue.emplace_back();
    else
    {
        m_Queue.push_back(std::move(m_Spare.back()));
        m_Spare.pop_back();
        // The contact list is taken out, emptied and put back around the reset, so the record
        // returns to its defaults while the list keeps its allocated storage.
        std::vector<ContactEntry> contacts = std::move(m_Queue.back().contacts);
        contacts.clear();
        m_Queue.back() = Collision{};
        m_Queue.back().contacts = std::move(contacts);
    }
    Collision& record = m_Queue.back();
    record.events = events;
    for (int i = 0; i < 2; ++i)
    {
        // A null actor leaves this party's body and collider null.
        const PhysicsActor& actor = pair.actors[i];
        if (actor.isNull())
            continue;
        record.bodies[i] = static_cast<Rigidbody*>(actor.getUserData());
        // The actor's first shape stands for the whole actor; DispatchCollision falls back on it
        // when the party has no body.
        if (actor.getNbShapes() > 0)
            record.colliders[i] = ColliderOf(actor.getShape(0));
    }
    record.normalForce = FromKit(pair.sumNormalForce);
    record.frictionForce = FromKit(pair.sumFrictionForce);
    // A touch that begins now is worth its impact: the velocities the kit
    // kept from before the solver stopped the bodies. A lasting touch has
    // the current ones.
    record.relativeVelocity = pair.hasImpactVelocity
                                  ? FromKit(pair.impactVelocity)
                                  : DynamicVelocity(pair.actors[0]) - DynamicVelocity(pair.actors[1]);
    if (pair.stream)
        record.contacts.reserve(pair.stream->points.size());
    PhysicsContactStreamIterator it(pair.stream);
    while (it.goNextPair())
    {
        // A deleted shape must not be asked for its user data, so its contacts keep a null
        // collider.
        Collider* first = it.isDeletedShape(0) ? nullptr : ColliderOf(it.getShape(0));
        Collider* second = it.isDeletedShape(1) ? nullptr : ColliderOf(it.getShape(1));
        while (it.goNextPatch())
        {
            // The normal belongs to the patch, so every point inside it shares this value.
            const Vector3f normal = FromKit(it.getPatchNormal());
            while (it.goNextPoint())
                record.contacts.push_back({{first, second}, FromKit(it.getPoint()), normal});
        }
    }
}

void PhysicsManager::SetupReports()
{
    // Detaches and frees earlier report objects first, so calling this again is allowed. Without a
    // live scene none are left.
    RemoveReports();
    PhysicsScene scene = GetMainScene();
    if (!IsLiveKitHandle(scene))
        return;
    m_TriggerReport = std::make_unique<TriggerMessage>(m_TriggerQueue);
    m_ContactReport = std::make_unique<ContactMessage>(m_ContactQueue, m_SpareContacts);
    m_UserNotify = std::make_unique<BrokenJointMessage>(m_JointBreakQueue);
    scene.setUserTriggerReport(m_TriggerReport.get());
    scene.setUserContactReport(m_ContactReport.get());
    scene.setUserNotify(m_UserNotify.get());
}

void PhysicsManager::RemoveReports()
{
    PhysicsScene scene = GetMainScene();
    if (IsLiveKitHandle(scene))
    {
        // Clears the slot only if it still holds our object, leaving a report installed by someone
        // else in place. This has to precede the resets below, or the scene would keep a dangling
        // pointer.
        if (scene.getUserTriggerReport() == m_TriggerReport.get())
            scene.setUserTriggerReport(nullptr);
        if (scene.getUserContactReport() == m_ContactReport.get())
            scene.setUserContactReport(nullptr);
        if (scene.getUserNotify() == m_UserNotify.get())
            scene.setUserNotify(nullptr);
    }
    m_TriggerReport.reset();
    m_ContactReport.reset();
    m_UserNotify.reset();
}

void PhysicsManager::ProcessReports()
{
    // Kept so that the caller's setting, whichever it was, is restored at the end.
    const bool wasDisallowed = IsDestroyImmediateDisallowed();
    SetDestroyImmediateDisallowed(true);
    // A handler may queue nothing (the kit is not stepping), so the queues
    // are taken whole.
    std::vector<TriggerEventRecord> triggers;
    triggers.swap(m_TriggerQueue);
    for (const TriggerEventRecord& record : triggers)
        DispatchTrigger(record);
    std::vector<Collision> contacts;
    contacts.swap(m_ContactQueue);
    for (Collision& record : contacts)
        DispatchCollision(record);
    // The pointers in the records are dropped with them; the contact lists'
    // storage serves the next step.
    for (Collision& record : contacts)
        m_SpareContacts.push_back(std::move(record));
    std::vector<JointBreakRecord> breaks;
    breaks.swap(m_JointBreakQueue);
    for (const JointBreakRecord& record : breaks)
        DispatchJointBreak(record);
    SetDestroyImmediateDisallowed(wasDisallowed);
}
