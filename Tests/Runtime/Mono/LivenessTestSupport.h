#pragma once
// What the liveness tests share: a walk state that records what its
// callback received, and a managed object held by a pinned handle.
#include <cstdint>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Scene/ScriptingBridge.h"

namespace liveness_test
{
/// A walk state filtered by the engine assembly's VornaEngine.Object, or by
/// the class given; ended when it goes.
class Walk
{
public:
    Walk();
    explicit Walk(MonoClass* filter);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    bool Started() const { return m_State != nullptr; }
    void FromStatics();
    void FromRoot(MonoObject* root);

    /// The size of every batch, in order.
    const std::vector<int>& Batches() const { return m_Batches; }
    /// The instance ids of every reported object, sorted.
    std::vector<int32_t> SortedIds() const;
    /// How often the id was reported.
    int Count(int32_t id) const;

private:
    static void Record(ScriptingObject* const* objects, int count, void* userData);

    LivenessState* m_State = nullptr;
    std::vector<int> m_Batches;
    std::vector<int32_t> m_Ids;
};

/// Keeps a managed object from moving or dying while the test uses it.
class Pinned
{
public:
    explicit Pinned(MonoObject* object);
    explicit Pinned(MonoArray* array) : Pinned(reinterpret_cast<MonoObject*>(array)) {}
    ~Pinned();
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

    MonoObject* Get() const { return m_Object; }
    MonoArray* Array() const { return reinterpret_cast<MonoArray*>(m_Object); }

private:
    MonoObject* m_Object;
    uint32_t m_Handle;
};

std::vector<int32_t> Sorted(std::vector<int32_t> ids);
}  // namespace liveness_test
