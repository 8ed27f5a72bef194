/*
 * Holds the fixed list of engine classes and joins it with the bindings that supply sizes,
 * factories and callbacks. RegisterAllClasses first picks one binding per id into s_Bindings, then
 * hands every listed class to the class registry with RegisterListedClass as its registration
 * callback. The records themselves appear later, when InitializeAllClasses runs those callbacks. A
 * listed class without a usable binding still gets a record, so its name and ancestry are known,
 * but no object of it can be created.
 */
#include "Runtime/Core/Object/EngineClassList.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Object/NamedObject.h"

namespace
{
constexpr bool kAbstract = true;
constexpr bool kConcrete = false;

// clang-format off
constexpr EngineClassEntry kEngineClasses[] = {
    {0, -1, "Object", kAbstract},
    {1, 18, "GameObject", kConcrete},
    {2, 18, "Component", kConcrete},
    {3, 9, "LevelGameManager", kAbstract},
    {4, 2, "Transform", kConcrete},
    {5, 6, "TimeManager", kConcrete},
    {6, 9, "GlobalGameManager", kAbstract},
    {8, 2, "Behaviour", kAbstract},
    {9, 0, "GameManager", kAbstract},
    {11, 6, "AudioManager", kConcrete},
    {13, 6, "InputManager", kConcrete},
    {18, 0, "EditorExtension", kConcrete},
    {19, 6, "Physics2DSettings", kConcrete},
    {20, 8, "Camera", kConcrete},
    {21, 130, "Material", kConcrete},
    {23, 25, "MeshRenderer", kConcrete},
    {25, 2, "Renderer", kAbstract},
    {27, 130, "Texture", kAbstract},
    {28, 27, "Texture2D", kConcrete},
    {29, 3, "SceneSettings", kConcrete},
    {30, 6, "GraphicsSettings", kConcrete},
    {33, 2, "MeshFilter", kConcrete},
    {43, 130, "Mesh", kConcrete},
    {45, 8, "Skybox", kConcrete},
    {47, 6, "QualitySettings", kConcrete},
    {48, 49, "Shader", kConcrete},
    {49, 130, "TextAsset", kConcrete},
    {50, 2, "Rigidbody2D", kConcrete},
    {53, 8, "Collider2D", kAbstract},
    {54, 2, "Rigidbody", kConcrete},
    {55, 6, "PhysicsManager", kConcrete},
    {56, 2, "Collider", kAbstract},
    {57, 2, "Joint", kAbstract},
    {62, 130, "PhysicsMaterial2D", kConcrete},
    {64, 56, "MeshCollider", kConcrete},
    {65, 56, "BoxCollider", kConcrete},
    {74, 207, "AnimationClip", kConcrete},
    {78, 6, "TagManager", kConcrete},
    {81, 180, "AudioListener", kConcrete},
    {82, 180, "AudioSource", kConcrete},
    {83, 130, "AudioClip", kConcrete},
    {84, 27, "RenderTexture", kConcrete},
    {88, 2, "ParticleEmitter", kAbstract},
    {89, 28, "Cubemap", kConcrete},
    {90, 130, "Avatar", kConcrete},
    {92, 8, "GUILayer", kConcrete},
    {94, 6, "ScriptMapper", kConcrete},
    {95, 8, "Animator", kConcrete},
    {96, 25, "TrailRenderer", kConcrete},
    {98, 6, "DelayedCallManager", kConcrete},
    {104, 3, "RenderSettings", kConcrete},
    {108, 8, "Light", kConcrete},
    {111, 8, "Animation", kConcrete},
    {114, 8, "MonoBehaviour", kConcrete},
    {115, 49, "MonoScript", kConcrete},
    {116, 6, "MonoManager", kConcrete},
    {122, 8, "Halo", kConcrete},
    {124, 8, "FlareLayer", kConcrete},
    {126, 6, "NavMeshLayers", kConcrete},
    {127, 3, "HaloManager", kConcrete},
    {128, 130, "Font", kConcrete},
    {129, 6, "PlayerSettings", kConcrete},
    {130, 18, "NamedObject", kAbstract},
    {131, 133, "GUITexture", kConcrete},
    {132, 133, "GUIText", kConcrete},
    {133, 8, "GUIElement", kAbstract},
    {135, 56, "SphereCollider", kConcrete},
    {137, 25, "SkinnedMeshRenderer", kConcrete},
    {141, 6, "BuildSettings", kConcrete},
    {143, 56, "CharacterController", kConcrete},
    {145, 57, "SpringJoint", kConcrete},
    {146, 56, "WheelCollider", kConcrete},
    {147, 6, "ResourceManager", kConcrete},
    {150, 130, "PreloadData", kConcrete},
    {155, 6, "MasterServerInterface", kConcrete},
    {157, 3, "LightmapSettings", kConcrete},
    {180, 8, "AudioBehaviour", kAbstract},
    {196, 3, "NavMeshSettings", kConcrete},
    {198, 2, "ParticleSystem", kConcrete},
    {199, 25, "ParticleSystemRenderer", kConcrete},
    {205, 2, "LODGroup", kConcrete},
    {207, 130, "Motion", kAbstract},
    {230, 8, "Joint2D", kAbstract},
};
// clang-format on

// 81 classes of the player's list plus the two bases they pull in (0 and 6).
static_assert(std::size(kEngineClasses) == 83, "one row per registered class");

// Evaluated at compile time. The >= also rejects equal neighbours, so passing means that no id
// appears twice.
constexpr bool IsListSorted()
{
    for (size_t i = 1; i < std::size(kEngineClasses); ++i)
        if (kEngineClasses[i - 1].classId >= kEngineClasses[i].classId)
            return false;
    return true;
}
static_assert(IsListSorted(), "rows in ascending class id, each id once");
// Checking the last row is enough, since the order check above makes it the largest id.
static_assert(kEngineClasses[std::size(kEngineClasses) - 1].classId < kClassCount, "ids below kClassCount");

// These reach the registry only if the caller includes them in the span given to
// RegisterAllClasses.
constexpr ClassBinding kCoreBindings[] = {
    BindClass<Object>(),
    BindClass<EditorExtension>(),
    BindClass<NamedObject>(),
    BindClass<Vorna::GameObject>(Vorna::InitializeGameObjectClass, nullptr, Vorna::CleanupGameObjectClass),
    BindClass<Vorna::Component>(),
    BindClass<Transform>(),
    BindClass<GameManager>(),
    BindClass<LevelGameManager>(),
    BindClass<GlobalGameManager>(),
    BindStandInClass<TimeManagerStandIn>(),
    BindStandInClass<AudioManagerStandIn>(),
    BindStandInClass<Physics2DSettingsStandIn>(),
    BindStandInClass<SceneSettingsStandIn>(),
    BindStandInClass<GraphicsSettingsStandIn>(),
    BindStandInClass<PhysicsManagerStandIn>(),
    BindStandInClass<ScriptMapperStandIn>(),
    BindStandInClass<RenderSettingsStandIn>(),
    BindStandInClass<MonoManagerStandIn>(),
    BindStandInClass<NavMeshLayers>(),
    BindStandInClass<HaloManagerStandIn>(),
    BindStandInClass<ResourceManagerStandIn>(),
    BindStandInClass<MasterServerInterfaceStandIn>(),
    BindStandInClass<LightmapSettingsStandIn>(),
    BindStandInClass<NavMeshSettings>(),
};

// The binding chosen for each class id by RegisterAllClasses; read by the
// registration callback when InitializeAllClasses runs it.
const ClassBinding* s_Bindings[kClassCount] = {};

// Null for an id without a row, such as 7.
const EngineClassEntry* FindEntry(int classId)
{
    for (const EngineClassEntry& entry : kEngineClasses)
        if (entry.classId == classId)
            return &entry;
    return nullptr;
}

const ClassBinding* FindBinding(int classId)
{
    return classId >= 0 && classId < kClassCount ? s_Bindings[classId] : nullptr;
}

/// Chooses each id's binding: any binding over a stand-in, and between two
/// of the same kind the first, with an error naming both.
bool ChooseBindings(std::span<const ClassBinding> bindings)
{
    // Drops the choices of an earlier run, whose bindings may no longer exist.
    std::fill(std::begin(s_Bindings), std::end(s_Bindings), nullptr);
    bool sound = true;
    for (const ClassBinding& binding : bindings)
    {
        // An id outside the range is skipped without an error and does not affect the result.
        if (binding.classId < 0 || binding.classId >= kClassCount)
            continue;
        const ClassBinding*& chosen = s_Bindings[binding.classId];
        if (!chosen || (chosen->isStandIn && !binding.isStandIn))
        {
            // Keeps the address of the caller's element, not a copy. The storage behind the span
            // must therefore stay in place until InitializeAllClasses has run the registration
            // callbacks.
            chosen = &binding;
            continue;
        }
        if (binding.isStandIn && !chosen->isStandIn)
            continue;
        LogError(FormatLogText(kClassIdBoundTwice, binding.classId, chosen->name ? chosen->name : "",
                               binding.name ? binding.name : ""));
        sound = false;
    }
    return sound;
}

// The registration callback of every listed class.
void RegisterListedClass(int classId)
{
    const EngineClassEntry* entry = FindEntry(classId);
    // A class may already have been registered as the base of a lower id, so its own callback must
    // then do nothing.
    if (!entry || ClassIdToRtti(classId))
        return;
    // Ids ascend but bases need not come first: GameObject is 1 and its base is 18. Registering
    // the base here lets RegisterClass find its record; when the loop later reaches 18, the check
    // above returns at once. The -1 of the root ends the recursion, so the base column must never
    // form a cycle.
    if (entry->baseClassId >= 0 && !ClassIdToRtti(entry->baseClassId))
        RegisterListedClass(entry->baseClassId);
    const ClassBinding* binding = FindBinding(classId);
    // On a name mismatch the class is registered as if unbound, with size 0 and no factory.
    if (binding && (!binding->name || strcmp(binding->name, entry->name) != 0))
        binding = nullptr;  // a binding under a wrong id must not make objects of another class
    // The name and abstractness come from the list, not from the binding, and an abstract class
    // gets no factory even if its binding has one.
    RegisterClass(classId, entry->baseClassId, entry->name, binding ? binding->instanceSize : 0,
                  binding && !entry->isAbstract ? binding->factory : nullptr, entry->isAbstract);
}
}  // namespace

// Views a constant table with static lifetime, so the span stays valid for the whole run.
std::span<const EngineClassEntry> GetEngineClassList()
{
    return kEngineClasses;
}

std::span<const ClassBinding> GetCoreClassBindings()
{
    return kCoreBindings;
}

// Must come before InitializeAllClasses, which runs the callbacks stored here. A false result
// reports a duplicate binding but does not stop registration: every listed class is still entered,
// using the first binding of the conflicting pair.
bool RegisterAllClasses(std::span<const ClassBinding> bindings)
{
    const bool sound = ChooseBindings(bindings);
    for (const EngineClassEntry& entry : kEngineClasses)
    {
        const ClassBinding* binding = FindBinding(entry.classId);
        // All rows share one registration callback; it tells them apart by the class id that
        // InitializeAllClasses passes in.
        RegisterClassCallbacks(entry.classId, RegisterListedClass, binding ? binding->initialize : nullptr,
                               binding ? binding->postInitialize : nullptr, binding ? binding->cleanup : nullptr);
    }
    return sound;
}
