/*
 * Builds a small engine world for each 2D physics test, fills it with objects on request and takes
 * it down again. SetUp registers the classes, starts the harness, wires the 2D messages to two
 * recording handlers and installs fresh settings. The helpers create components by class id, and
 * Steps drives the physics manager. Messages that arrive at a Recorder2D are appended to its lists
 * in order of arrival, where the test reads them.
 */
#include "Tests/Runtime/Physics2D/Physics2DTestSupport.h"

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
// Registered for Recorder2D's class id alone, which makes the cast of the receiver valid. The
// payload is an object whose GameObject name follows the message name in the recorded text.
void RecordTrigger(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<Recorder2D&>(receiver);
    const std::string name = GetMessageIdentifier(messageId).name;
    recorder.received.push_back(name + " " + NameOf(data.GetPointer<Object>()));
    // Called after the entry is stored, so a callback that looks at the recorder finds the current
    // message in it.
    if (recorder.onMessage)
        recorder.onMessage(name);
}

void RecordCollision(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<Recorder2D&>(receiver);
    // The payload describes the pair; the view gives it from the receiver's side, telling its own
    // collider from the other one.
    const Collision2DView view = Collision2DToReceiver(*data.GetPointer<Collision2D>());
    const std::string name = GetMessageIdentifier(messageId).name;
    recorder.received.push_back(name + " " + NameOf(view.collider));
    recorder.collisions.push_back({name, view.collider, view.ownCollider, view.normal, view.relativeVelocity,
                                   view.contactCount});
    if (recorder.onMessage)
        recorder.onMessage(name);
}

void AddTestBindings()
{
    // SetUp runs for each test but the bindings belong to the process, so they are added only the
    // first time.
    static bool added = false;
    if (added)
        return;
    added = true;
    AddEngineClassBindings(GetPhysics2DClassBindings());
    static const ClassBinding testBindings[] = {BindClass<Recorder2D>()};
    AddEngineClassBindings(testBindings);
}
}  // namespace

// Gives "?" for null, for an object that isn't a component and for a component not attached to a
// GameObject, so it can be used on whatever a message carries.
std::string NameOf(Object* object)
{
    if (auto* component = dynamic_cast<Vorna::Component*>(object))
        if (Vorna::GameObject* gameObject = component->GetGameObject())
            return gameObject->GetName();
    return "?";
}

void Physics2DWorldTest::SetUp()
{
    AddTestBindings();
    PlayerLoopHarness::Options options;
    options.registerMoreClasses = &RegisterPhysics2DModuleClasses;
    m_Harness = std::make_unique<PlayerLoopHarness>(std::move(options));
    // Messages as start-up gives them: ids first, then the handlers, then
    // the table.
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    RegisterPhysics2DMessageHandlers();
    for (const MessageIdentifier* message : {&kOnTriggerEnter2D, &kOnTriggerExit2D, &kOnTriggerStay2D})
        RegisterMessageHandler(Recorder2D::kClassId, *message, &RecordTrigger, 0);
    for (const MessageIdentifier* message : {&kOnCollisionEnter2D, &kOnCollisionExit2D, &kOnCollisionStay2D})
        RegisterMessageHandler(Recorder2D::kClassId, *message, &RecordCollision, 0);
    BuildMessageDispatchTable();
    // A device that is already there is used and left alone; m_OwnsDevice makes TearDown destroy
    // only the one created here.
    if (GetGfxDevice() == nullptr)
    {
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        m_OwnsDevice = true;
    }
    ASSERT_NE(GetPhysics2DWorld(), nullptr);
    m_Settings = static_cast<Physics2DSettings*>(
        CreateObjectFromCode(Physics2DSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(m_Settings, nullptr);
    m_Settings->Reset();
    // The settings take their slot in the manager table before FinishLoad runs, so code that looks
    // them up from there on finds this object.
    SetManagerByIndex(kPhysics2DSettingsSlot, m_Settings);
    m_Settings->FinishLoad(kFinishLoadCreatedFromCode);
}

void Physics2DWorldTest::TearDown()
{
    // The harness goes first, while the message handlers and the graphics device still exist for
    // whatever its shutdown does.
    m_Harness.reset();
    ReleaseMessageHandler();
    // Only the pointer is dropped here; the settings object isn't destroyed by this line.
    m_Settings = nullptr;
    if (m_OwnsDevice)
        DestroyGfxDevice();
    m_OwnsDevice = false;
}

// Creates the GameObject and its Transform, sets the pose and activates last. Components added
// afterwards to an active object therefore take effect as they are attached.
Vorna::GameObject* Physics2DWorldTest::MakeObject(const std::string& name, Vector3f position, Quaternionf rotation,
                                                  Vorna::GameObject* parent, bool active)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
    auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
    transform->Reset();
    transform->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*transform);
    // The parent is set before the pose, so position and rotation are read in the parent's space.
    if (parent)
        transform->SetParent(parent->GetTransform(), 0);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    if (active)
        gameObject->Activate();
    return gameObject;
}

Rigidbody2D* Physics2DWorldTest::AddBody(Vorna::GameObject& gameObject, const std::function<void(Rigidbody2D&)>& setUp)
{
    auto* body = static_cast<Rigidbody2D*>(CreateObjectFromCode(Rigidbody2D::kClassId, 0, kMemBaseObject, 0));
    body->Reset();
    // Runs between Reset and CheckConsistency: the caller's values override the defaults and are
    // then clamped like any others.
    if (setUp)
        setUp(*body);
    body->CheckConsistency();
    gameObject.AttachComponent(*body);
    return body;
}

BoxCollider2D* Physics2DWorldTest::AddBox(Vorna::GameObject& gameObject, Vector2f size, Vector2f center, bool trigger)
{
    auto* box = static_cast<BoxCollider2D*>(CreateObjectFromCode(BoxCollider2D::kClassId, 0, kMemBaseObject, 0));
    box->Reset();
    // Size, centre and trigger flag are written before AttachComponent, because attaching to an
    // active object is what builds the fixtures.
    box->m_Size = size;
    box->m_Center = center;
    box->m_IsTrigger = trigger;
    gameObject.AttachComponent(*box);
    return box;
}

CircleCollider2D* Physics2DWorldTest::AddCircle(Vorna::GameObject& gameObject, float radius, Vector2f center)
{
    auto* circle =
        static_cast<CircleCollider2D*>(CreateObjectFromCode(CircleCollider2D::kClassId, 0, kMemBaseObject, 0));
    circle->Reset();
    // Set before attaching for the same reason as in AddBox.
    circle->m_Radius = radius;
    circle->m_Center = center;
    gameObject.AttachComponent(*circle);
    return circle;
}

Recorder2D* Physics2DWorldTest::AddRecorder(Vorna::GameObject& gameObject)
{
    auto* recorder = static_cast<Recorder2D*>(CreateObjectFromCode(Recorder2D::kClassId, 0, kMemBaseObject, 0));
    gameObject.AttachComponent(*recorder);
    return recorder;
}

// A material isn't a component and is attached to nothing; the caller hands it to a collider.
// FinishLoad comes after both values are set.
PhysicsMaterial2D* Physics2DWorldTest::MakeMaterial(float friction, float bounciness)
{
    auto* material = static_cast<PhysicsMaterial2D*>(
        CreateObjectFromCode(PhysicsMaterial2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    material->Reset();
    material->friction = friction;
    material->bounciness = bounciness;
    material->FinishLoad(kFinishLoadCreatedFromCode);
    return material;
}

// Runs only the fixed update of the physics manager. The time covered depends on the fixed delta
// the test chose: 120 steps at 1/60 are two seconds.
void Physics2DWorldTest::Steps(int count)
{
    for (int i = 0; i < count; ++i)
        Manager().FixedUpdate();
}
