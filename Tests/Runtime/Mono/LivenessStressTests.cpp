// The liveness walk while another attached thread allocates: nursery
// collections move objects under the walk, which must still report what a
// quiet walk reports (and the sanitizers must stay quiet).
#include <gtest/gtest.h>

#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Mono/LivenessTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

using namespace liveness_test;

TEST(LivenessStress, WalksDuringNurseryChurnReportWhatAQuietWalkReports)
{
    constexpr int kHeld = 300;
    std::vector<Object*> assets;
    // Each call makes a new asset and notes it for the clean-up at the end, since nothing else
    // here destroys the native objects.
    auto wrapper = [&] {
        auto* asset = static_cast<TextAsset*>(CreateObjectFromCode(TextAsset::kClassId, 0, kMemBaseObject, 0));
        assets.push_back(asset);
        return ObjectToScriptingObject(asset);
    };
    for (int i = 0; i < kHeld; ++i)
    {
        void* args[] = {wrapper()};
        mono_test::CallGame("Liveness", "StaticList", "Hold", args);
    }
    int32_t length = 20000;
    void* chainArgs[] = {&length, wrapper()};
    Pinned chain(mono_test::CallGame("Liveness", "Chain", "Build", chainArgs));
    MonoObject* parts[7];
    for (MonoObject*& part : parts)
        part = wrapper();
    void* structArgs[] = {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]};
    Pinned structs(mono_test::CallGame("Liveness", "StructHolder", "Make", structArgs));

    auto walk = [&] {
        Walk state;
        state.FromStatics();
        state.FromRoot(chain.Get());
        state.FromRoot(structs.Get());
        return state.SortedIds();
    };
    const std::vector<int32_t> quiet = walk();
    // The list holds 300 wrappers, the chain 1 and the struct holder 7, which makes 308. Statics
    // left by other code may add more, so this is a lower bound.
    EXPECT_GE(quiet.size(), size_t(kHeld + 8));

    mono_test::CallGame("Liveness", "Churn", "Start", nullptr);
    // Every round starts a fresh state and compares instance ids, not addresses, so objects that
    // moved between rounds still compare equal. A missing or doubled id breaks the equality.
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(walk(), quiet) << round;
    mono_test::CallGame("Liveness", "Churn", "Stop", nullptr);

    // The list lets go of its wrappers before their native objects are destroyed, so that no later
    // walk over the statics meets them.
    mono_test::CallGame("Liveness", "StaticList", "Clear", nullptr);
    for (Object* asset : assets)
        DestroySingleObject(asset);
}
