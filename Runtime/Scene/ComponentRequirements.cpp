/*
 * Turns lists of class names into tables indexed by class id, then answers each query by reading
 * one slot. A query goes through GetFilledTables, which allocates the tables if start-up has not
 * done so and fills them the first time. Filling spreads each pair over the owner's registered
 * descendants, so a lookup never walks the class hierarchy. The returned spans point straight into
 * the tables and die with DestroyComponentRequirementTables.
 */
#include "Runtime/Scene/ComponentRequirements.h"

#include <algorithm>
#include <new>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"

namespace
{
// The order of the names matters: other goes into the set of owner, not the reverse. {"Camera",
// "Transform"} makes Camera require Transform and leaves Transform's own set alone.
struct ClassPair
{
    const char* owner;
    const char* other;
};

// clang-format off
constexpr ClassPair kRequired[] = {
    {"Renderer", "Transform"}, {"MeshFilter", "Transform"}, {"ParticleAnimator", "Transform"},
    {"EllipsoidParticleEmitter", "Transform"}, {"WorldParticleCollider", "Transform"},
    {"ParticleSystem", "Transform"}, {"ParticleSystemRenderer", "Transform"}, {"Camera", "Transform"},
    {"Light", "Transform"}, {"SpriteRenderer", "Transform"}, {"Rigidbody", "Transform"},
    {"Rigidbody2D", "Transform"}, {"Collider2D", "Transform"}, {"Joint2D", "Transform"},
    {"GUIElement", "Transform"}, {"AudioSource", "Transform"}, {"AudioListener", "Transform"},
    {"AudioReverbZone", "Transform"}, {"TextMesh", "Transform"}, {"Collider", "Transform"},
    {"Halo", "Transform"}, {"Cloth", "Transform"},
    {"Joint2D", "Rigidbody2D"},
    {"AudioLowPassFilter", "AudioBehaviour"}, {"AudioEchoFilter", "AudioBehaviour"},
    {"AudioDistortionFilter", "AudioBehaviour"}, {"AudioReverbFilter", "AudioBehaviour"},
    {"AudioHighPassFilter", "AudioBehaviour"}, {"AudioChorusFilter", "AudioBehaviour"},
    {"TextMesh", "MeshRenderer"},
    {"Joint", "Rigidbody"}, {"ConstantForce", "Rigidbody"},
    {"FlareLayer", "Camera"}, {"GUILayer", "Camera"},
    {"ClothRenderer", "InteractiveCloth"},
    {"SkinnedCloth", "SkinnedMeshRenderer"},
};

// Listed one way; each pair is entered in both directions.
constexpr ClassPair kConflicting[] = {
    {"MeshFilter", "SpriteRenderer"}, {"MeshRenderer", "SpriteRenderer"},
    {"Rigidbody", "Rigidbody2D"}, {"Rigidbody", "Collider2D"}, {"Rigidbody", "Joint2D"},
    {"Collider", "Rigidbody2D"}, {"Collider", "Collider2D"}, {"Collider", "Joint2D"},
    {"Joint", "Rigidbody2D"}, {"Joint", "Collider2D"}, {"Joint", "Joint2D"},
    {"ConstantForce", "Rigidbody2D"}, {"ConstantForce", "Collider2D"}, {"ConstantForce", "Joint2D"},
};

// Unlike the pairs, these flags are not spread to derived classes, so each class that may repeat
// has to be spelled out here.
constexpr const char* kMultipleAllowed[] = {
    "SpringJoint2D", "DistanceJoint2D", "HingeJoint2D", "HingeJoint", "FixedJoint", "CharacterJoint",
    "ConfigurableJoint", "SpringJoint", "AudioSource", "OffMeshLink", "Skybox", "MonoBehaviour", "NetworkView",
    "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider", "CircleCollider2D", "BoxCollider2D",
    "EdgeCollider2D", "PolygonCollider2D",
};
// clang-format on

struct Tables
{
    // Indexed by class id. Each set is ascending and free of duplicates because InsertSorted is
    // its only writer.
    dynamic_array<int> required[kClassCount];
    dynamic_array<int> conflicting[kClassCount];
    bool multipleAllowed[kClassCount] = {};
    bool filled = false;

    // The array members are default-constructed first, so each one is replaced here by an array
    // built with the kMemResource label.
    Tables()
    {
        for (int i = 0; i < kClassCount; ++i)
        {
            required[i] = dynamic_array<int>(kMemResource);
            conflicting[i] = dynamic_array<int>(kMemResource);
        }
    }
};

// Null until the tables are created and again after they are destroyed; the create and destroy
// functions both rely on that to be harmless when repeated.
Tables* s_Tables = nullptr;

// The variable exists so that its initialiser registers the pair during static initialisation.
int s_StartupRegistration =
    RegisterStartupShutdownPair(0, CreateComponentRequirementTables, DestroyComponentRequirementTables, 0);

// A registered class id for the name, or -1.
int RegisteredClassId(const char* name)
{
    const int classId = StringToClassId(name);
    return classId >= 0 && IsClassRegistered(classId) ? classId : -1;
}

void InsertSorted(dynamic_array<int>& set, int classId)
{
    int* position = std::lower_bound(set.begin(), set.end(), classId);
    if (position != set.end() && *position == classId)
        return;
    // Kept as an index because PushBack may move the storage, which would leave position dangling.
    const size_t index = size_t(position - set.begin());
    set.PushBack(classId);
    // Shifts the tail up by one to open the slot. Inserting 8 into {4, 20}: index is 1, the append
    // gives {4, 20, 8}, 20 moves to slot 2, and 8 is written to slot 1.
    for (size_t i = set.size() - 1; i > index; --i)
        set[i] = set[i - 1];
    set[index] = classId;
}

// Enters other into the set of owner and of every registered class derived
// from owner (abstract ones too).
void RegisterForDerived(dynamic_array<int>* sets, int owner, int other)
{
    dynamic_array<int> derived(kMemTempAlloc);
    FindAllDerivedClasses(owner, derived, false);
    for (int classId : derived)
        InsertSorted(sets[classId], other);
}

// Only the owner side is expanded to derived classes. The required id is stored as named, so
// whoever reads the set must accept a component of a derived class by testing derivation.
void RegisterRequiredComponent(Tables& tables, const char* ownerName, const char* requiredName)
{
    const int owner = RegisteredClassId(ownerName);
    const int required = RegisteredClassId(requiredName);
    if (owner >= 0 && required >= 0)
        RegisterForDerived(tables.required, owner, required);
}

void RegisterConflictingComponents(Tables& tables, const char* ownerName, const char* otherName)
{
    const int owner = RegisteredClassId(ownerName);
    const int other = RegisteredClassId(otherName);
    if (owner >= 0 && other >= 0)
        RegisterForDerived(tables.conflicting, owner, other);
}

Tables& GetFilledTables()
{
    InitComponentRequirements();
    return *s_Tables;
}

std::span<const int> AsSpan(const dynamic_array<int>& set)
{
    return std::span<const int>(set.begin(), set.size());
}
}  // namespace

void CreateComponentRequirementTables()
{
    // Tables made by an early query are kept when start-up runs later, together with what was
    // filled in.
    if (s_Tables)
        return;
    void* memory = GetMemoryManager().AllocateMemory(sizeof(Tables), alignof(Tables), kMemResource, 0, __FILE__,
                                                     __LINE__);
    s_Tables = new (memory) Tables();
}

void DestroyComponentRequirementTables()
{
    if (!s_Tables)
        return;
    // Placement new needs this explicit destructor call, which releases the inner arrays before
    // their enclosing block is freed under the label it was allocated with.
    s_Tables->~Tables();
    GetMemoryManager().FreeMemory(s_Tables, kMemResource);
    s_Tables = nullptr;
}

void InitComponentRequirements()
{
    // Queries may come before start-up ran the pair (tools, tests).
    CreateComponentRequirementTables();
    Tables& tables = *s_Tables;
    if (tables.filled)
        return;
    // Set before the loops, so a nested call during filling returns at once instead of starting
    // the fill again.
    tables.filled = true;
    for (const ClassPair& pair : kRequired)
        RegisterRequiredComponent(tables, pair.owner, pair.other);
    for (const ClassPair& pair : kConflicting)
    {
        // Entered both ways so that the order of adding does not matter: a Rigidbody refuses a
        // later Collider2D, and a Collider2D refuses a later Rigidbody.
        RegisterConflictingComponents(tables, pair.owner, pair.other);
        RegisterConflictingComponents(tables, pair.other, pair.owner);
    }
    for (const char* name : kMultipleAllowed)
        if (const int classId = RegisteredClassId(name); classId >= 0)
            tables.multipleAllowed[classId] = true;
}

std::span<const int> FindRequiredComponents(int classId)
{
    Tables& tables = GetFilledTables();
    // The unsigned cast folds both bounds into one test: -1 becomes a huge value and gets the
    // empty span, as does an id of kClassCount or above.
    if (unsigned(classId) >= unsigned(kClassCount))
        return {};
    return AsSpan(tables.required[classId]);
}

std::span<const int> FindConflictingComponentClasses(int classId)
{
    Tables& tables = GetFilledTables();
    if (unsigned(classId) >= unsigned(kClassCount))
        return {};
    return AsSpan(tables.conflicting[classId]);
}

bool DoesComponentAllowMultipleInstances(int classId)
{
    Tables& tables = GetFilledTables();
    return unsigned(classId) < unsigned(kClassCount) && tables.multipleAllowed[classId];
}
