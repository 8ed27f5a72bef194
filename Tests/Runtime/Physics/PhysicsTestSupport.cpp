/*
 * Builds a small physics world for tests and records the messages its objects receive. SetUp
 * starts the player loop harness, registers message handlers, builds the dispatch table and then
 * makes the physics manager; TearDown undoes this. The Make and Add helpers create objects and
 * components in code, and the step functions drive the manager. Messages reach the Record
 * functions, which append one line of text to the recorder's list for tests to compare. Optional
 * hooks in the shared extras must be set before SetUp runs, because they are read there.
 */
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

#include <cstdio>

#include "Kits/Physics/PhysicsDescriptors.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
// Gives "?" for null, for an object that is not a component, and for a component without a game
// object, so a recorder never fails on an odd payload.
std::string NameOf(Object* object)
{
    if (auto* component = dynamic_cast<Vorna::Component*>(object))
        if (Vorna::GameObject* gameObject = component->GetGameObject())
            return gameObject->GetName();
    return "?";
}

// The payload is read as Object for the name and as Collider for the callback, so this handler
// suits only messages that carry a collider. The text is stored first, so the callback already
// finds it in the list.
void RecordObjectMessage(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<MessageRecorder&>(receiver);
    const std::string name = GetMessageIdentifier(messageId).name;
    recorder.received.push_back(name + " " + NameOf(data.GetPointer<Object>()));
    if (recorder.onMessage)
        recorder.onMessage(name, data.GetPointer<Collider>());
}

void RecordCollision(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<MessageRecorder&>(receiver);
    const Collision& collision = *data.GetPointer<Collision>();
    // The receiver's own side is skipped: side 0 records colliders[1], any other side records
    // colliders[0].
    const int other = collision.side ? 0 : 1;
    const std::string name = GetMessageIdentifier(messageId).name;
    recorder.received.push_back(name + " " + NameOf(collision.colliders[other]));
    if (recorder.onMessage)
        recorder.onMessage(name, collision.colliders[other]);
}

// The payload is a plain float, not a pointer; 12.5 adds " 12.5" to the name. The onMessage
// callback is not called, as there is no collider to pass.
void RecordJointBreak(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<MessageRecorder&>(receiver);
    char text[32];
    snprintf(text, sizeof text, " %g", data.GetFloat());
    recorder.received.push_back(GetMessageIdentifier(messageId).name + std::string(text));
}

void RecordVelocity(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<MessageRecorder&>(receiver);
    const Vector3f& velocity = *data.GetPointer<Vector3f>();
    recorder.received.push_back(std::string("OnDidVelocityChange ") + Describe(velocity));
}

void RecordControllerHit(Object& receiver, int messageId, MessageData& data)
{
    auto& recorder = static_cast<MessageRecorder&>(receiver);
    const ControllerHitRecord& hit = *data.GetPointer<ControllerHitRecord>();
    const std::string name = GetMessageIdentifier(messageId).name;
    recorder.received.push_back(name + " " + NameOf(hit.collider));
    if (recorder.onMessage)
        recorder.onMessage(name, hit.collider);
}

// Handlers cast their payload unchecked, so each message must be paired with the function that
// reads its type. The message ids must be set up before this runs.
void RegisterRecorderHandlers()
{
    for (const MessageIdentifier* message : {&kOnTriggerEnter, &kOnTriggerExit, &kOnTriggerStay})
        RegisterMessageHandler(MessageRecorder::kClassId, *message, &RecordObjectMessage, 0);
    for (const MessageIdentifier* message : {&kOnCollisionEnter, &kOnCollisionExit, &kOnCollisionStay})
        RegisterMessageHandler(MessageRecorder::kClassId, *message, &RecordCollision, 0);
    RegisterMessageHandler(MessageRecorder::kClassId, kOnDidVelocityChange, &RecordVelocity, 0);
    RegisterMessageHandler(MessageRecorder::kClassId, kOnJointBreak, &RecordJointBreak, 0);
    RegisterMessageHandler(MessageRecorder::kClassId, kOnControllerColliderHit, &RecordControllerHit, 0);
}

void AddTestBindings()
{
    // SetUp runs for every test, but the bindings should be added only once per process.
    static bool added = false;
    if (added)
        return;
    added = true;
    AddEngineClassBindings(GetPhysicsClassBindings());
    AddEngineClassBindings(GetMeshesClassBindings());
    static const ClassBinding testBindings[] = {BindClass<MessageRecorder>(), BindClass<MeshFilter>()};
    AddEngineClassBindings(testBindings);
}

// FinishLoad runs before the component has been attached here. Values set before this call have to
// survive Reset.
void Attach(Vorna::GameObject& gameObject, Vorna::Component& component)
{
    component.Reset();
    component.FinishLoad(kFinishLoadCreatedFromCode);
    gameObject.AttachComponent(component);
}
}  // namespace

// %g drops trailing zeros and keeps six significant digits, so (0, -0.5, 10) reads "0 -0.5 10".
// Expected strings in tests must follow this form.
std::string Describe(const Vector3f& v)
{
    char text[96];
    snprintf(text, sizeof text, "%g %g %g", v.x, v.y, v.z);
    return text;
}

// One instance for the whole process: a value set by one test stays for the next until it is
// changed back.
PhysicsTestExtras& GetPhysicsTestExtras()
{
    static PhysicsTestExtras extras;
    return extras;
}

namespace
{
void RegisterWorldClasses()
{
    if (GetPhysicsTestExtras().withModuleClasses)
        RegisterPhysicsModuleClasses();
    if (GetPhysicsTestExtras().registerClasses)
        GetPhysicsTestExtras().registerClasses();
}
} // namespace

void PhysicsWorldTest::SetUp()
{
    AddTestBindings();
    PlayerLoopHarness::Options options;
    options.registerMoreClasses = &RegisterWorldClasses;
    // Class registration happens through the options, so they have to be filled in before the
    // harness is built.
    m_Harness = std::make_unique<PlayerLoopHarness>(std::move(options));
    // Messages as start-up gives them: ids first, then the handlers, then
    // the table.
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    RegisterColliderMessageHandlers();
    RegisterMeshColliderMessageHandlers();
    RegisterRigidbodyMessageHandlers();
    RegisterCharacterControllerMessageHandlers();
    RegisterWheelColliderMessageHandlers();
    RegisterRecorderHandlers();
    if (GetPhysicsTestExtras().registerHandlers)
        GetPhysicsTestExtras().registerHandlers();
    // Comes after the last registration, including the optional hook, so that the table covers
    // every handler.
    BuildMessageDispatchTable();
    // A device that already exists is left alone; the flag makes TearDown destroy only one that
    // was made here.
    if (GetGfxDevice() == nullptr)
    {
        SetGfxDevice(std::make_unique<GfxDeviceNull>());
        m_OwnsDevice = true;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the SDK.
    ASSERT_NE(GetPhysicsSDK(), nullptr);
    MakeManager();
}

// Can be called again to replace the manager. The slot is emptied before the old one is destroyed,
// so the table never holds a dangling pointer, and the new one is in its slot before FinishLoad
// runs.
void PhysicsWorldTest::MakeManager()
{
    if (m_Manager)
    {
        SetManagerByIndex(kPhysicsManagerSlot, nullptr);
        DestroySingleObject(m_Manager);
    }
    m_Manager = static_cast<PhysicsManager*>(
        CreateObjectFromCode(PhysicsManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(m_Manager, nullptr);
    m_Manager->Reset();
    SetManagerByIndex(kPhysicsManagerSlot, m_Manager);
    m_Manager->FinishLoad(kFinishLoadCreatedFromCode);
}

void PhysicsWorldTest::TearDown()
{
    m_Harness.reset();
    ReleaseMessageHandler();
    // The pointer is only cleared, with no destroy call here, because the harness has already been
    // shut down.
    m_Manager = nullptr;
    if (m_OwnsDevice)
        DestroyGfxDevice();
    m_OwnsDevice = false;
}

Vorna::GameObject* PhysicsWorldTest::MakeObject(const std::string& name, Vector3f position, Quaternionf rotation,
                                                Vorna::GameObject* parent, bool active)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
    auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
    Attach(*gameObject, *transform);
    // The parent comes first, so the position and rotation set below are local to it and are not
    // altered by the change of parent.
    if (parent)
        transform->SetParent(parent->GetTransform(), 0);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    if (active)
        gameObject->Activate();
    return gameObject;
}

// The fields are written between Reset and FinishLoad, so Reset cannot overwrite them and
// FinishLoad sees the requested values.
Rigidbody* PhysicsWorldTest::AddBody(Vorna::GameObject& gameObject, float mass, bool useGravity, int interpolate,
                                     bool kinematic)
{
    auto* body = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
    body->Reset();
    body->m_Mass = mass;
    body->m_UseGravity = useGravity;
    body->m_Interpolate = uint8_t(interpolate);
    body->m_IsKinematic = kinematic;
    body->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject.AttachComponent(*body);
    return body;
}

TestBoxCollider* PhysicsWorldTest::AddBox(Vorna::GameObject& gameObject, Vector3f size, Vector3f center, bool trigger)
{
    auto* box = static_cast<TestBoxCollider*>(CreateObjectFromCode(TestBoxCollider::kClassId, 0, kMemBaseObject, 0));
    box->Reset();
    box->SetSize(size);
    box->SetCenter(center);
    box->SetIsTrigger(trigger);
    box->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject.AttachComponent(*box);
    return box;
}

MessageRecorder* PhysicsWorldTest::AddRecorder(Vorna::GameObject& gameObject, uint32_t mask)
{
    auto* recorder = static_cast<MessageRecorder*>(CreateObjectFromCode(MessageRecorder::kClassId, 0, kMemBaseObject, 0));
    // Set before Attach, so the mask is in place when the recorder joins the object.
    recorder->m_Mask = mask;
    Attach(gameObject, *recorder);
    return recorder;
}

// Runs as many fixed steps as the clock asks for and returns their number. With two due, the order
// is RestorePoses, FixedUpdate, FixedUpdate, InterpolatePoses. Poses are restored once, before the
// first step, so physics does not start from interpolated ones; with no step due, only the
// interpolation runs.
int PhysicsWorldTest::StepTo(double frameTime)
{
    Time().SetTime(frameTime);
    int steps = 0;
    while (Time().StepFixedTime())
    {
        if (steps == 0)
            Manager().RestorePoses();
        Manager().FixedUpdate();
        ++steps;
    }
    Manager().InterpolatePoses();
    return steps;
}

// Leaves the clock alone and neither restores nor interpolates poses; use StepTo where those
// matter.
void PhysicsWorldTest::FixedSteps(int count)
{
    for (int i = 0; i < count; ++i)
        Manager().FixedUpdate();
}

// Takes one index list per submesh, all with the same topology. The submesh count is set before
// the lists, which are then stored by position.
Mesh* PhysicsWorldTest::MakeMesh(const std::vector<Vector3f>& positions,
                                 const std::vector<std::vector<int32_t>>& subMeshes, int topology)
{
    auto* mesh = static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
    MeshScripting::SetSubMeshCount(*mesh, int(subMeshes.size()));
    for (size_t i = 0; i < subMeshes.size(); ++i)
        MeshScripting::SetIndices(*mesh, subMeshes[i].data(), subMeshes[i].size(), topology, int(i));
    return mesh;
}

MeshCollider* PhysicsWorldTest::AddMeshCollider(Vorna::GameObject& gameObject, Mesh* mesh, bool convex)
{
    auto* collider = static_cast<MeshCollider*>(CreateObjectFromCode(MeshCollider::kClassId, 0, kMemBaseObject, 0));
    collider->Reset();
    collider->SetConvex(convex);
    collider->SetSharedMesh(PPtr<Mesh>(mesh));
    // Unlike in AddBox, attaching comes before FinishLoad, so the collider already has its game
    // object, with the convex flag and mesh set, when FinishLoad runs.
    gameObject.AttachComponent(*collider);
    collider->FinishLoad(kFinishLoadCreatedFromCode);
    return collider;
}
