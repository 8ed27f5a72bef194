/*
 * Drives a liveness walk for the tests and turns what it reports into instance ids. The
 * constructor passes its own address as user data, so each batch the passes produce is appended to
 * that object's lists, and the destructor ends the state.
 */
#include "Tests/Runtime/Mono/LivenessTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <mono/metadata/object.h>

#include "Runtime/Mono/ManagedHeapLiveness.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace liveness_test
{
Walk::Walk() : Walk(mono_test::EngineClass("Object")) {}

Walk::Walk(MonoClass* filter)
{
    m_State = ScriptingLivenessBegin(filter, 0, &Record, this);
    EXPECT_NE(m_State, nullptr);
}

Walk::~Walk()
{
    ScriptingLivenessEnd(m_State);
}

void Walk::FromStatics()
{
    ScriptingLivenessFromStatics(m_State);
}

void Walk::FromRoot(MonoObject* root)
{
    ScriptingLivenessFromRoot(root, m_State);
}

void Walk::Record(ScriptingObject* const* objects, int count, void* userData)
{
    auto& walk = *static_cast<Walk*>(userData);
    walk.m_Batches.push_back(count);
    // Ids are taken inside the callback, because a wrapper's address need not hold once the
    // collector runs again.
    for (int i = 0; i < count; ++i)
        walk.m_Ids.push_back(ScriptingObjectGetInstanceId(reinterpret_cast<MonoObject*>(objects[i])));
}

std::vector<int32_t> Walk::SortedIds() const
{
    return Sorted(m_Ids);
}

int Walk::Count(int32_t id) const
{
    return int(std::count(m_Ids.begin(), m_Ids.end(), id));
}

// A null object gets handle 0, which the destructor leaves alone.
Pinned::Pinned(MonoObject* object) : m_Object(object), m_Handle(object ? mono_gchandle_new(object, true) : 0) {}

Pinned::~Pinned()
{
    if (m_Handle)
        mono_gchandle_free(m_Handle);
}

std::vector<int32_t> Sorted(std::vector<int32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}
}  // namespace liveness_test
