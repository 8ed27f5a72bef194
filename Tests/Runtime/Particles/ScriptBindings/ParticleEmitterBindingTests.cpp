// The legacy emitter's emit flag, set from C# the way a game script sets it,
// on an emitter double that stands in for a concrete emitter.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Particles/ParticleEmitter.h"
#include "Runtime/Particles/ScriptBindings/ParticlesInternalCalls.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
/// Wraps as the engine's ParticleEmitter: the double takes the abstract
/// class's id and registers nothing.
class EmitterDouble : public ParticleEmitter
{
public:
    explicit EmitterDouble(int label) : ParticleEmitter(label) {}
    void InitializeParticles(LegacyParticleArray&, const Vector3f&, const Matrix3x3f&, size_t) override {}
};

class ParticleEmitterBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        AddParticlesInternalCalls();
        BindingTest::SetUp();
    }
    std::string SetEmit(MonoObject* emitter, bool value)
    {
        uint8_t flag = value ? 1 : 0;  // a managed bool: one byte
        CallResult result = CallFixture("ParticleEmitterCalls", "SetEmit", {emitter, &flag});
        EXPECT_EQ(result.raised, "");
        return ToUTF8(result.value);
    }
};
}  // namespace

TEST_F(ParticleEmitterBindingTest, EmitReachesSetEmitAndNullOrDestroyedRaise)
{
    Vorna::GameObject& gameObject = MakeGameObject("sparks");
    EmitterDouble& emitter = Attach<EmitterDouble>(gameObject);
    MonoObject* wrapper = Wrap(emitter);
    EXPECT_EQ(SetEmit(wrapper, true), "ok");
    EXPECT_TRUE(emitter.GetEmit());
    EXPECT_TRUE(emitter.IsInUpdateList());
    EXPECT_EQ(SetEmit(wrapper, false), "ok");
    EXPECT_FALSE(emitter.GetEmit());

    EXPECT_EQ(SetEmit(nullptr, true), "NullReferenceException");
    emitter.SetInUpdateList(false);
    DestroyObjectHighLevel(&emitter);
    EXPECT_EQ(SetEmit(wrapper, true), "NullReferenceException");
}

TEST(ParticlesHandlerSet, TheEmitFlagAlone)
{
    AddParticlesInternalCalls();
    std::vector<std::string> registered;
    for (const InternalCallTable* table : GetInternalCallTables())
        if (std::string(table->name).rfind("Runtime/Particles/ScriptBindings/", 0) == 0)
            for (const InternalCallEntry& entry : table->entries)
            {
                registered.push_back(entry.name);
                EXPECT_NE(entry.handler, nullptr) << entry.name;
            }
    EXPECT_EQ(registered, std::vector<std::string>{"VornaEngine.ParticleEmitter::set_emit"});
}
