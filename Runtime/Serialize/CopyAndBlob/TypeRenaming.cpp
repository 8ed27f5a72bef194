/*
 * Keeps two ordered registries, one from a class and its new field name to the old field names,
 * one from an old type name to the new ones. Registration creates the registries on first use,
 * while lookups only read and give an empty result when none exist. Keys are compared by their
 * characters, but only the pointers are stored, so the strings must outlive the registries.
 * Clearing empties both and keeps them usable; destroying frees them, and a later registration
 * would make them anew.
 */
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Startup/StartupRegistry.h"

namespace
{
// Sends the containers' nodes to the memory manager under the Manager label, so that they are
// accounted for together with the registries.
template <class T>
struct ManagerAllocator
{
    using value_type = T;
    ManagerAllocator() = default;
    template <class U>
    ManagerAllocator(const ManagerAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        // Standard containers don't check for null, so a failed allocation has to leave by
        // exception.
        void* memory = GetMemoryManager().AllocateMemory(count * sizeof(T), alignof(T), kMemManager);
        if (!memory)
            throw std::bad_alloc();  // the memory manager has reported it already
        return static_cast<T*>(memory);
    }
    void deallocate(T* pointer, size_t) { GetMemoryManager().FreeMemory(pointer, kMemManager); }
    template <class U>
    bool operator==(const ManagerAllocator<U>&) const
    {
        // The allocator has no state, so memory taken through one instance may be freed through
        // any other.
        return true;
    }
};

/// Byte-wise order of C strings, whatever the pointers.
struct ByteWiseLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

/// (class name, new field name), class name first.
struct FieldKey
{
    const char* className;
    const char* fieldName;
};
struct FieldKeyLess
{
    bool operator()(const FieldKey& a, const FieldKey& b) const
    {
        // The field name decides only within one class: ("A", "z") sorts before ("B", "a").
        const int byClass = std::strcmp(a.className, b.className);
        return byClass != 0 ? byClass < 0 : std::strcmp(a.fieldName, b.fieldName) < 0;
    }
};

using OldFieldNames = std::set<const char*, ByteWiseLess, ManagerAllocator<const char*>>;
using FieldRenamings =
    std::map<FieldKey, OldFieldNames, FieldKeyLess, ManagerAllocator<std::pair<const FieldKey, OldFieldNames>>>;
// std::multimap keeps equal keys in insertion order.
using TypeRenamings =
    std::multimap<const char*, const char*, ByteWiseLess, ManagerAllocator<std::pair<const char* const, const char*>>>;

struct Registries
{
    FieldRenamings fields;
    TypeRenamings types;
};

// Null before creation and after destruction; the functions below test it for that reason.
Registries* s_Registries = nullptr;

int s_StartupRegistration = RegisterStartupShutdownPair(0, &CreateTypeRenamings, &DestroyTypeRenamings, 0);

/// Null only when the memory manager had no memory (reported already).
Registries* GetRegistries()
{
    // Class code may register before the start-up table has run.
    if (!s_Registries)
        CreateTypeRenamings();
    return s_Registries;
}

// An old name may appear several times, and its order here is the order a lookup returns:
// "PPtr<FileTexture>" gives Texture2D, then Texture. Lookups take one step only: "vector_map"
// gives "map", not the "vector" that "map" leads to.
constexpr std::pair<const char*, const char*> kTypeRenamingTable[] = {
    {"PPtr<TransformComponent>", "PPtr<Transform>"},
    {"PPtr<FileTexture>", "PPtr<Texture2D>"},
    {"PPtr<FileTexture>", "PPtr<Texture>"},
    {"PPtr<Animation>", "PPtr<AnimationClip>"},
    {"PPtr<GOComponent>", "PPtr<Component>"},
    {"PPtr<Script>", "PPtr<TextAsset>"},
    {"UniqueIdentifier", "GUID"},
    {"Vector3f", "Vector2f"},
    {"Vector3f", "Vector4f"},
    {"vector_set", "set"},
    {"vector_map", "map"},
    {"map", "vector"},
    {"set", "vector"},
    {"list", "vector"},
    {"deque", "vector"},
    {"dynamic_array", "vector"},
    {"TypelessData", "dynamic_array"},
    {"tricky_vector", "vector"},
    {"PPtr<DataTemplate>", "PPtr<Prefab>"},
    {"PPtr<EditorExtension>", "PPtr<Object>"},
    {"GUIStyle", "vector"},
    {"Generic Mono", "GUIStyle"},
    {"Generic Mono", "RectOffset"},
    {"Generic Mono", "GUIStyleState"},
    {"PPtr<$Texture2D>", "PPtr<Texture2D>"},
    {"PPtr<$Font>", "PPtr<Font>"},
    {"PPtr<AvatarBodyMask>", "PPtr<AvatarMask>"},
    {"PPtr<AnimationSet>", "PPtr<AnimatorOverrideController>"},
    {"AvatarSkeletonMaskElement", "TransformMaskElement"},
    {"HumanLayerConstant", "LayerConstant"},
    {"PPtr<AnimatorController>", "PPtr<RuntimeAnimatorController>"},
};
}  // namespace

void CreateTypeRenamings()
{
    // A registration may have created the registries already; making them again would lose its
    // entries.
    if (s_Registries)
        return;
    void* memory = GetMemoryManager().AllocateMemory(sizeof(Registries), alignof(Registries), kMemManager);
    if (memory)
        s_Registries = new (memory) Registries();
}

void DestroyTypeRenamings()
{
    if (!s_Registries)
        return;
    // The object was built by placement new, so its destructor is called by hand. It releases the
    // containers' nodes, and only then can the block holding the containers go.
    s_Registries->~Registries();
    GetMemoryManager().FreeMemory(s_Registries, kMemManager);
    s_Registries = nullptr;
}

void RegisterFieldRenaming(const char* className, const char* oldFieldName, const char* newFieldName)
{
    // The index operator makes an empty set for a new key, and the set drops an old name it
    // already holds.
    if (Registries* registries = GetRegistries())
        registries->fields[FieldKey{className, newFieldName}].insert(oldFieldName);
}

void RegisterTypeRenaming(const char* oldTypeName, const char* newTypeName)
{
    if (Registries* registries = GetRegistries())
        registries->types.emplace(oldTypeName, newTypeName);
}

void ClearTypeRenamings()
{
    if (!s_Registries)
        return;
    s_Registries->fields.clear();
    s_Registries->types.clear();
}

void RegisterTypeRenamingTable()
{
    for (const auto& [oldName, newName] : kTypeRenamingTable)
        RegisterTypeRenaming(oldName, newName);
}

std::vector<const char*> FindOldFieldNames(const char* className, const char* newFieldName)
{
    std::vector<const char*> names;
    if (!s_Registries)
        return names;
    // Uses find rather than the index operator, so that asking for an unknown field adds no entry.
    const auto found = s_Registries->fields.find(FieldKey{className, newFieldName});
    if (found != s_Registries->fields.end())
        names.assign(found->second.begin(), found->second.end());
    return names;
}

std::vector<const char*> FindTypeRenamings(const char* oldTypeName)
{
    std::vector<const char*> names;
    if (!s_Registries)
        return names;
    // An unknown name gives an empty range, and so an empty result.
    const auto [first, last] = s_Registries->types.equal_range(oldTypeName);
    for (auto it = first; it != last; ++it)
        names.push_back(it->second);
    return names;
}

std::vector<std::pair<const char*, const char*>> GetAllTypeRenamings()
{
    std::vector<std::pair<const char*, const char*>> all;
    if (s_Registries)
        all.assign(s_Registries->types.begin(), s_Registries->types.end());
    return all;
}
