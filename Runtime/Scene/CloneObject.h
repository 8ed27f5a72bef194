#pragma once
// Instantiation: a live copy of an engine object. A game object, or a
// component that sits on one, is copied with the whole hierarchy below that
// game object (its components and every descendant with theirs). Each copy
// is made by writing its source into memory and reading the bytes back into
// a fresh object of the same class, so every class's own field walk decides
// what is copied. References among the copied objects are redirected to the
// copies; references to anything else (assets, other scene objects, the
// source's father) stay as they are.
//
// The top copy is a root: its source's father is outside the copied set and
// never lists the copy, so a kept link would dangle once that father died.
//
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Object;
class Transform;
struct Vector3f;
struct Quaternionf;

namespace Vorna
{
class GameObject;
}

/// Source instance id → copy instance id for one instantiation, sorted by
/// source id once collection is done. Temporary memory only.
class TempRemapTable
{
public:
    struct Pair
    {
        int32_t source;
        int32_t copy;
    };

    TempRemapTable();

    /// Appends a pair; Contains must have answered false for source.
    void Add(int32_t source, int32_t copy);
    /// Whether source was added (any time, sorted or not).
    bool Contains(int32_t source) const;
    /// Sorts the pairs by source id; Find needs it.
    void Sort();
    /// The copy of source; 0 when source was not copied.
    int32_t Find(int32_t source) const;

    size_t size() const { return m_Pairs.size(); }
    const Pair* begin() const { return m_Pairs.begin(); }
    const Pair* end() const { return m_Pairs.end(); }

private:
    dynamic_array<Pair> m_Pairs;
    // Open-addressing set of the source ids added, so that a corrupt
    // hierarchy (a child listed twice, a loop of fathers) is walked once.
    dynamic_array<int32_t> m_Seen;
    size_t m_SeenCount = 0;
};

/// The copy of source placed at the world position and rotation (the
/// component's copy when source is a component), named with the suffix
/// "(Clone)" and awoken; null when its copy could not be made.
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation);

/// Produces every copy (entered in table), copies the data and redirects the
/// references; returns the copy of source without naming, placing or
/// waking anything. Null when the copy of source is missing.
Object* CloneObjectImpl(Object& source, TempRemapTable& table);

/// A new, empty, registered object of source's class; a script behaviour's
/// shell gets source's script before any data is read into it. Null when
/// the class cannot be made from code.
Object* ProduceCloneShell(Object& source);

/// Produces the shells of the game object, its components and, when
/// transform is given, every descendant, linked into the same structure;
/// returns the copy's transform (null when the copy has none).
Transform* CloneGameObjectHierarchy(Vorna::GameObject& gameObject, Transform* transform, TempRemapTable& table);
