/*
 * Checks a ParticleSystem object from the outside: its class registration, defaults, stored
 * layout, the repair of bad stored values, procedural support, seeding, the active list and
 * collision messages. Most tests make a system, change fields in its modules and then query it, or
 * write it to a byte stream and read that into a second system for comparison. Two tests go
 * through real asset files instead, one reading back with the engine and one with a decoder in a
 * child process. Collision messages end up in a file-wide list that the fixture empties when it
 * registers its recording handler. The active list is also shared by all systems, so the test that
 * fills it empties it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/ChildProcess.h"

namespace
{
// The index is not checked, so callers compare the child count first. std::advance works for any
// container the tree uses for its children, including one without random access.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

// Looks at direct children only and gives the first match, or null when there is none. The name
// goes through std::string because == on two C strings would compare addresses, not text.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::string(child.m_Name.c_str()) == name)
            return &child;
    return nullptr;
}

// --- Messages seen by the Transforms of the test's game objects ---

struct Delivery
{
    // The game object owning the Transform that got the message, not the Transform itself.
    Vorna::GameObject* receiver;
    // The game object carried as the message's data, which is the other side of the collision.
    Vorna::GameObject* argument;
};
// Entries stand in order of delivery, which the collision test relies on. The list is file-wide
// because the handler is a plain function and has no other place to keep its results.
std::vector<Delivery> s_Deliveries;

// The downcast holds because this handler is registered for the Transform class id only.
// Registering it for another class would make the cast invalid.
void RecordCollision(Object& receiver, int, MessageData& data)
{
    auto& transform = static_cast<Transform&>(receiver);
    s_Deliveries.push_back({transform.GetGameObject(), data.GetPointer<Vorna::GameObject>()});
}

class ParticleSystemTest : public ParticleObjectTest
{
protected:
    // The list outlives a single test, so it is emptied together with the registration; entries
    // left by an earlier test would otherwise add to the count of deliveries.
    void RegisterMoreHandlers() override
    {
        RegisterMessageHandler(Transform::kClassId, kOnParticleCollision, &RecordCollision, 0);
        s_Deliveries.clear();
    }
};

// Byte patterns of stored values, for patching a written object.
std::vector<uint8_t> Bytes(float value)
{
    // The copy keeps the machine's own byte order, so a pattern can match the stream only where
    // the stream stores numbers in that same order.
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}
std::vector<uint8_t> Bytes(int32_t value)
{
    // Callers write int32_t(12) and not 12.0f, since the argument's type picks the overload and
    // the same number has other bytes as a float.
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// A file that can't be opened gives an empty vector, the same result as an empty file.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    // This has to be an int: in a narrower type the byte 0xFF could not be told from EOF, and
    // reading might stop in the middle of a binary file.
    int ch;
    while ((ch = std::fgetc(file)) != EOF)
        bytes.push_back(uint8_t(ch));
    std::fclose(file);
    return bytes;
}

// Joins the parts in the order given, so one patch can overwrite several neighbouring fields at
// once.
std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// Where the marker's bytes stand in the stream; -1 unless exactly once.
long FindUnique(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& pattern)
{
    long found = -1;
    // The sum is on the left because stream.size() - pattern.size() would wrap round to a huge
    // unsigned number for a pattern longer than the stream. Here such a pattern just finds
    // nothing.
    for (size_t i = 0; i + pattern.size() <= stream.size(); ++i)
        if (std::equal(pattern.begin(), pattern.end(), stream.begin() + long(i)))
        {
            // A second match makes the place ambiguous, and patching the wrong one would test
            // another field, so the search gives up at once.
            if (found >= 0)
                return -1;
            found = long(i);
        }
    return found;
}
}  // namespace

// --- Registration ---

TEST_F(ParticleSystemTest, RegistrationMakesTheClassWithItsMeshHandlers)
{
    const ClassInfo* info = ClassIdToRtti(ParticleSystem::kClassId);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "ParticleSystem");
    ASSERT_NE(info->base, nullptr);
    // Base and class are compared with literal numbers, here 2 and further down 198, so a changed
    // class id constant fails the test instead of changing both sides together.
    EXPECT_EQ(info->base->classId, 2);
    EXPECT_FALSE(info->isAbstract);
    EXPECT_NE(info->factory, nullptr);
    EXPECT_EQ(info->instanceSize, int(sizeof(ParticleSystem)));
    EXPECT_NE(GetClassMessageHandler(ParticleSystem::kClassId, kOnDidModifyMesh.messageId), nullptr);
    EXPECT_NE(GetClassMessageHandler(ParticleSystem::kClassId, kOnDidModifyMeshDelete.messageId), nullptr);
    ParticleSystem* system = MakeSystem("fire");
    EXPECT_EQ(system->GetClassIdVirtual(), 198);
}

TEST_F(ParticleSystemTest, AReferenceToAnotherClassResolvesToNull)
{
    ParticleSystem* target = MakeSystem("target");
    ParticleSystem* system = MakeSystem("parent");
    Transform* transform = target->GetGameObject()->GetTransform();
    SubModule& sub = system->GetSubModule();
    // The id is set directly because a PPtr<ParticleSystem> would normally be made from a
    // ParticleSystem, as in the next slot. Dereference then finds a live object of the wrong class
    // and has to give null, not a miscast pointer. The second slot shows that a proper reference
    // still resolves.
    sub.m_SubEmitters[SubModule::kBirth][0].SetInstanceId(transform->GetInstanceId());
    sub.m_SubEmitters[SubModule::kBirth][1] = PPtr<ParticleSystem>(target);
    EXPECT_EQ(sub.m_SubEmitters[SubModule::kBirth][0].Dereference(), nullptr);
    EXPECT_EQ(sub.m_SubEmitters[SubModule::kBirth][1].Dereference(), target);
}

// --- Defaults and repairs ---

TEST_F(ParticleSystemTest, ModulesStartWithTheirDefaults)
{
    ParticleSystem* system = MakeSystem("fire");
    const ParticleSystemSettings& settings = system->GetSettings();
    EXPECT_EQ(settings.lengthInSec, 5.0f);
    EXPECT_EQ(settings.speed, 1.0f);
    EXPECT_TRUE(settings.looping && settings.playOnAwake && settings.moveWithTransform);
    EXPECT_FALSE(settings.prewarm);
    const EmissionModule& emission = system->GetEmissionModule();
    EXPECT_TRUE(emission.GetEnabled());
    // All four slots hold a particle count of 30 from the start, although m_BurstCount is 0 and so
    // none of them is in use yet.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(emission.m_BurstParticleCount[i], 30u);
    EXPECT_EQ(emission.m_BurstCount, 0u);
    EXPECT_EQ(system->GetInitialModule().m_MaxNumParticles, 1000);
    EXPECT_TRUE(system->GetInitialModule().GetEnabled());
    EXPECT_EQ(system->GetShapeModule().m_Type, 4);
    EXPECT_EQ(system->GetShapeModule().m_Angle, 25.0f);
    EXPECT_TRUE(system->GetShapeModule().GetEnabled());
    EXPECT_EQ(system->GetClampVelocityModule().m_Dampen, 1.0f);
    EXPECT_EQ(system->GetExternalForcesModule().m_Multiplier, 1.0f);
    const CollisionModule& collision = system->GetCollisionModule();
    EXPECT_EQ(collision.m_Bounce, 1.0f);
    EXPECT_EQ(collision.m_ParticleRadius, 0.01f);
    // Read as a signed number, -1 means that all 32 bits are set, so the default mask includes
    // every layer bit.
    EXPECT_EQ(int32_t(collision.m_CollidesWith.m_Bits), -1);
    EXPECT_EQ(collision.m_VoxelSize, 0.5f);
    EXPECT_TRUE(system->GetUVModule().m_RandomRow);
    EXPECT_EQ(system->GetUVModule().m_Cycles, 1.0f);
    EXPECT_EQ(system->GetColorBySpeedModule().m_Range.y, 1.0f);
    // Every module but the initial, shape and emission modules starts off.
    for (const ParticleSystemModule* module :
         std::initializer_list<const ParticleSystemModule*>{
             &system->GetSizeModule(), &system->GetRotationModule(), &system->GetColorModule(), &system->GetUVModule(),
             &system->GetVelocityModule(), &system->GetForceModule(), &system->GetExternalForcesModule(),
             &system->GetClampVelocityModule(), &system->GetSizeBySpeedModule(), &system->GetRotationBySpeedModule(),
             &system->GetColorBySpeedModule(), &system->GetCollisionModule(), &system->GetSubModule()})
        EXPECT_FALSE(module->GetEnabled());
    // The state's starting values, on a system that no game object woke
    // (one that wakes active plays on awake).
    ParticleSystem* asleep = MakeDetachedSystem();
    const ParticleSystemRuntimeState& state = asleep->GetState();
    // Stopped and playing are two separate flags, so each is checked; one does not follow from the
    // other.
    EXPECT_TRUE(state.stopped);
    EXPECT_FALSE(state.playing);
    EXPECT_TRUE(state.supportsProcedural);
    EXPECT_EQ(state.emitterScale, Vector3f(1, 1, 1));
    EXPECT_EQ(state.localToWorld.m_Data[0], 1.0f);
    // -1 is the index of a system that isn't in the active list. The active list test sees the
    // same value after a removal.
    EXPECT_EQ(asleep->GetActiveListIndex(), -1);
    EXPECT_EQ(asleep->m_JobDeltaTime, 1.0f);
}

// Bad values can't simply be set on the source system, because writing runs the repairs too and
// would fix them before they were stored. Each case therefore writes a valid marker value, finds
// its bytes in the stream, overwrites them there, and checks what a fresh system holds after
// reading.
TEST_F(ParticleSystemTest, EveryReadRepairsWhatAFileStores)
{
    // Unique marker values are written, then patched in the stream to what
    // a damaged or hand-made file holds, and read back.
    struct Case
    {
        const char* name;
        // Puts the marker into the field. A lambda without captures converts to this plain
        // function pointer, so each case has to carry its own literals.
        void (*mark)(ParticleSystem&);
        // Must be a value that the repairs leave alone, or it would not reach the stream, and one
        // whose four bytes occur nowhere else in the written object. Odd binary fractions such as
        // 7.3125 meet both.
        float marker;
        long offsetFromMarker;  // the patched field's place relative to the marker
        // Any number of bytes is allowed: 1 for the burst count, 4 for a single number, 16 for the
        // run of four sheet fields.
        std::vector<uint8_t> stored;
        bool (*check)(ParticleSystem&);
    };
    // Comparisons with NaN are false, so what a clamp makes of it depends on how the clamp is
    // written. The length case fixes the result to the lower bound, 0.1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Most cases check one end of a range: a length of 0.01 becomes 0.1 and 1e9 becomes 100000,
    // and a dampen of 1.5 becomes 1 and -1 becomes 0. Speed ranges must not be empty: for colour
    // and size (5, 5) becomes (4.999, 5) by lowering x, while rotation raises y and gets (5,
    // 5.001). Some fields, such as m_VoxelSize, m_Quality and m_MinKillSpeed, are expected to come
    // back exactly as stored, even when negative.
    const std::vector<Case> cases = {
        {"length 0.01", [](ParticleSystem& s) { s.GetSettings().lengthInSec = 7.3125f; }, 7.3125f, 0, Bytes(0.01f),
         [](ParticleSystem& s) { return s.GetSettings().lengthInSec == 0.1f; }},
        {"length 1e9", [](ParticleSystem& s) { s.GetSettings().lengthInSec = 7.3125f; }, 7.3125f, 0, Bytes(1e9f),
         [](ParticleSystem& s) { return s.GetSettings().lengthInSec == 100000.0f; }},
        {"length NaN", [](ParticleSystem& s) { s.GetSettings().lengthInSec = 7.3125f; }, 7.3125f, 0, Bytes(nan),
         [](ParticleSystem& s) { return s.GetSettings().lengthInSec == 0.1f; }},
        {"negative speed", [](ParticleSystem& s) { s.GetSettings().speed = 3.5625f; }, 3.5625f, 0, Bytes(-2.0f),
         [](ParticleSystem& s) { return s.GetSettings().speed == 0.0f; }},
        {"start lifetime 0.01",
         [](ParticleSystem& s) { s.GetInitialModule().m_StartLifetime.m_Scalar = 6.6875f; }, 6.6875f, 0, Bytes(0.01f),
         [](ParticleSystem& s) { return s.GetInitialModule().m_StartLifetime.GetScalar() == 0.05f; }},
        // "m_BurstCount" is the byte after "time3"; it loads as stored, and
        // only four slots are ever used.
        {"burst count 200", [](ParticleSystem& s) { s.GetEmissionModule().m_BurstTime[3] = 1.3125f; }, 1.3125f, 4,
         std::vector<uint8_t>{200},
         [](ParticleSystem& s) {
             // The raw count stays 200 and only GetUsedBurstCount limits it to 4, so code that
             // walks the slots has to use the latter. That the last burst time still holds 1.3125
             // shows that the patch hit the byte behind it and not the time itself.
             return s.GetEmissionModule().m_BurstCount == 200 && s.GetEmissionModule().GetUsedBurstCount() == 4 &&
                    s.GetEmissionModule().m_BurstTime[3] == 1.3125f;
         }},
        {"a used negative burst time",
         [](ParticleSystem& s) {
             // With a count of 2, slots 0 and 1 are in use, so the -1 patched into slot 1 is
             // raised to 0. The next case leaves the count at 0 and patches slot 2, where -1 stays
             // because unused slots are not repaired.
             s.GetEmissionModule().m_BurstCount = 2;
             s.GetEmissionModule().m_BurstTime[1] = 1.4375f;
         },
         1.4375f, 0, Bytes(-1.0f), [](ParticleSystem& s) { return s.GetEmissionModule().m_BurstTime[1] == 0.0f; }},
        {"an unused negative burst time", [](ParticleSystem& s) { s.GetEmissionModule().m_BurstTime[2] = 1.4375f; },
         1.4375f, 0, Bytes(-1.0f), [](ParticleSystem& s) { return s.GetEmissionModule().m_BurstTime[2] == -1.0f; }},
        {"a negative rate", [](ParticleSystem& s) { s.GetEmissionModule().m_Rate.m_Scalar = 1.1875f; }, 1.1875f, 0,
         Bytes(-4.0f), [](ParticleSystem& s) { return s.GetEmissionModule().m_Rate.GetScalar() == 0.0f; }},
        {"a limit scalar below 0", [](ParticleSystem& s) { s.GetClampVelocityModule().m_Magnitude.m_Scalar = 1.0625f; },
         1.0625f, 0, Bytes(-4.0f),
         [](ParticleSystem& s) { return s.GetClampVelocityModule().m_Magnitude.GetScalar() == 0.0f; }},
        // The shape's "type" is the word before "radius".
        {"shape type 12", [](ParticleSystem& s) { s.GetShapeModule().m_Radius = 2.3125f; }, 2.3125f, -4,
         Bytes(int32_t(12)), [](ParticleSystem& s) { return s.GetShapeModule().m_Type == 9; }},
        {"radius 0.005", [](ParticleSystem& s) { s.GetShapeModule().m_Radius = 2.3125f; }, 2.3125f, 0, Bytes(0.005f),
         [](ParticleSystem& s) { return s.GetShapeModule().m_Radius == 0.01f; }},
        {"dampen 1.5", [](ParticleSystem& s) { s.GetClampVelocityModule().m_Dampen = 0.4375f; }, 0.4375f, 0,
         Bytes(1.5f), [](ParticleSystem& s) { return s.GetClampVelocityModule().m_Dampen == 1.0f; }},
        {"dampen -1", [](ParticleSystem& s) { s.GetClampVelocityModule().m_Dampen = 0.4375f; }, 0.4375f, 0,
         Bytes(-1.0f), [](ParticleSystem& s) { return s.GetClampVelocityModule().m_Dampen == 0.0f; }},
        {"bounce 3", [](ParticleSystem& s) { s.GetCollisionModule().m_Bounce = 1.5625f; }, 1.5625f, 0, Bytes(3.0f),
         [](ParticleSystem& s) { return s.GetCollisionModule().m_Bounce == 2.0f; }},
        {"particle radius 0", [](ParticleSystem& s) { s.GetCollisionModule().m_ParticleRadius = 0.8125f; }, 0.8125f, 0,
         Bytes(0.0f), [](ParticleSystem& s) { return s.GetCollisionModule().m_ParticleRadius == 0.01f; }},
        {"kill speed, quality and voxel size load unchanged",
         [](ParticleSystem& s) { s.GetCollisionModule().m_VoxelSize = 0.6875f; }, 0.6875f, 0, Bytes(-1.0f),
         [](ParticleSystem& s) { return s.GetCollisionModule().m_VoxelSize == -1.0f; }},
        {"quality 7", [](ParticleSystem& s) { s.GetCollisionModule().m_VoxelSize = 0.6875f; }, 0.6875f, -4,
         Bytes(int32_t(7)), [](ParticleSystem& s) { return s.GetCollisionModule().m_Quality == 7; }},
        {"minimum kill speed -3",
         [](ParticleSystem& s) { s.GetCollisionModule().m_MinKillSpeed = 0.9375f; }, 0.9375f, 0, Bytes(-3.0f),
         [](ParticleSystem& s) { return s.GetCollisionModule().m_MinKillSpeed == -3.0f; }},
        // The sheet: "tilesY" and "rowIndex" follow "tilesX", "cycles" after them.
        // The sheet: "tilesY", "animationType" and "rowIndex" before "cycles".
        {"tiles y 0, row 7, cycles 0.3", [](ParticleSystem& s) { s.GetUVModule().m_Cycles = 6.0f; }, 6.0f, -12,
         Concat({Bytes(int32_t(0)), Bytes(int32_t(0)), Bytes(int32_t(7)), Bytes(0.3f)}),
         [](ParticleSystem& s) {
             // The patch starts 12 bytes before the marker and sets tilesY 0, animation type 0,
             // row 7 and cycles 0.3. The row is limited by the repaired tile count: tilesY becomes
             // 1, so the last valid row is 0. In the next case 3 rows turn row 7 into 2. Cycles
             // end up as whole numbers of at least 1, so 0.3 gives 1 and 2.7 gives 2.
             const UVModule& uv = s.GetUVModule();
             return uv.m_TilesY == 1 && uv.m_RowIndex == 0 && uv.m_Cycles == 1.0f;
         }},
        {"row 7 of 3", [](ParticleSystem& s) { s.GetUVModule().m_Cycles = 6.0f; s.GetUVModule().m_TilesY = 3; }, 6.0f,
         -4, Bytes(int32_t(7)), [](ParticleSystem& s) { return s.GetUVModule().m_RowIndex == 2; }},
        {"cycles 0.3", [](ParticleSystem& s) { s.GetUVModule().m_Cycles = 6.0f; }, 6.0f, 0, Bytes(0.3f),
         [](ParticleSystem& s) { return s.GetUVModule().m_Cycles == 1.0f; }},
        {"cycles 2.7", [](ParticleSystem& s) { s.GetUVModule().m_Cycles = 6.0f; }, 6.0f, 0, Bytes(2.7f),
         [](ParticleSystem& s) { return s.GetUVModule().m_Cycles == 2.0f; }},
        {"colour by speed (5, 5)", [](ParticleSystem& s) { s.GetColorBySpeedModule().m_Range = Vector2f(2.5625f, 5); },
         2.5625f, 0, Bytes(5.0f),
         [](ParticleSystem& s) { return s.GetColorBySpeedModule().m_Range == Vector2f(4.999f, 5.0f); }},
        {"size by speed (5, 5)", [](ParticleSystem& s) { s.GetSizeBySpeedModule().m_Range = Vector2f(2.6875f, 5); },
         2.6875f, 0, Bytes(5.0f),
         [](ParticleSystem& s) { return s.GetSizeBySpeedModule().m_Range == Vector2f(4.999f, 5.0f); }},
        {"rotation by speed (5, 5)",
         [](ParticleSystem& s) { s.GetRotationBySpeedModule().m_Range = Vector2f(5, 8.8125f); }, 8.8125f, 0,
         Bytes(5.0f), [](ParticleSystem& s) { return s.GetRotationBySpeedModule().m_Range == Vector2f(5.0f, 5.001f); }},
    };
    for (const Case& c : cases)
    {
        // The rows share the same few checks, so without the name a failure would not tell which
        // row it came from.
        SCOPED_TRACE(c.name);
        ParticleSystem* source = MakeSystem("source");
        c.mark(*source);
        std::vector<uint8_t> stream = WriteObject(*source);
        const long at = FindUnique(stream, Bytes(c.marker));
        // This has to stop the test: with -1 the copy below would write in front of the buffer.
        ASSERT_GE(at, 0) << "the marker is not unique in the stream";
        // Overwrites in place, so the stream keeps its length and every later field stays where it
        // was.
        std::copy(c.stored.begin(), c.stored.end(), stream.begin() + at + c.offsetFromMarker);
        ParticleSystem* loaded = MakeDetachedSystem();
        // Reading must use up exactly the whole stream. A different count would mean that the
        // reader and writer disagree on the layout, and then the checked field could be right by
        // chance.
        EXPECT_EQ(ReadObject(*loaded, stream), stream.size());
        EXPECT_TRUE(c.check(*loaded));
        // The repairs run after every transfer kind, writing included.
        ParticleSystem* rewritten = MakeDetachedSystem();
        // Repaired values must be stable: another write and read may not change them, so both
        // systems have to write the same bytes.
        ReadObject(*rewritten, WriteObject(*loaded));
        EXPECT_EQ(WriteObject(*rewritten), WriteObject(*loaded));
    }
}

TEST_F(ParticleSystemTest, TheInitialModuleIsAlwaysWrittenEnabled)
{
    ParticleSystem* system = MakeSystem("fire");
    system->GetInitialModule().SetEnabled(false);
    system->GetShapeModule().m_Angle = 3.4375f;  // no module's flag but the initial one is changed
    ParticleSystem* loaded = MakeDetachedSystem();
    ReadObject(*loaded, WriteObject(*system));
    // The flag is checked on the source as well: writing switches it back on in the object itself,
    // not just in the stream.
    EXPECT_TRUE(system->GetInitialModule().GetEnabled());
    EXPECT_TRUE(loaded->GetInitialModule().GetEnabled());
}

// --- The stored form ---

TEST_F(ParticleSystemTest, TheTypeTreeListsSettingsThenTheSixteenModules)
{
    ParticleSystem* system = MakeSystem("fire");
    TypeTree tree;
    GenerateTypeTree(*system, tree, 0);
    EXPECT_STREQ(tree.m_Type.c_str(), "ParticleSystem");
    // The order is the order of storage, so swapping two rows is a change of format and not of
    // style. There are 25 entries: the game object, eight settings and sixteen modules.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"m_GameObject", "PPtr<GameObject>"},
        {"lengthInSec", "float"},
        {"startDelay", "float"},
        {"speed", "float"},
        {"randomSeed", "unsigned int"},
        {"looping", "bool"},
        {"prewarm", "bool"},
        {"playOnAwake", "bool"},
        {"moveWithTransform", "bool"},
        {"InitialModule", "InitialModule"},
        {"ShapeModule", "ShapeModule"},
        {"EmissionModule", "EmissionModule"},
        {"SizeModule", "SizeModule"},
        {"RotationModule", "RotationModule"},
        {"ColorModule", "ColorModule"},
        {"UVModule", "UVModule"},
        {"VelocityModule", "VelocityModule"},
        {"ForceModule", "ForceModule"},
        {"ExternalForcesModule", "ExternalForcesModule"},
        {"ClampVelocityModule", "ClampVelocityModule"},
        {"SizeBySpeedModule", "SizeBySpeedModule"},
        {"RotationBySpeedModule", "RotationBySpeedModule"},
        {"ColorBySpeedModule", "ColorBySpeedModule"},
        {"CollisionModule", "CollisionModule"},
        {"SubModule", "SubModule"},
    };
    // Stops here on a mismatch because At does not check its index.
    ASSERT_EQ(tree.m_Children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        EXPECT_STREQ(At(tree, i).m_Name.c_str(), expected[i].first);
        EXPECT_STREQ(At(tree, i).m_Type.c_str(), expected[i].second);
    }
    const TypeTree* shape = Child(tree, "ShapeModule");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->m_Version, 2);
    EXPECT_STREQ(At(*shape, 0).m_Name.c_str(), "enabled");
    ASSERT_NE(Child(*shape, "m_Mesh"), nullptr);
    EXPECT_STREQ(Child(*shape, "m_Mesh")->m_Type.c_str(), "PPtr<Mesh>");
    for (const char* name : {"ColorBySpeedModule", "SizeBySpeedModule", "RotationBySpeedModule"})
    {
        SCOPED_TRACE(name);
        const TypeTree* range = Child(*Child(tree, name), "range");
        ASSERT_NE(range, nullptr);
        EXPECT_STREQ(range->m_Type.c_str(), "Vector2f");
        // Only this one bit is tested, so other flags on the field may change freely.
        EXPECT_NE(range->m_MetaFlag & 0x200000u, 0u);
    }
    const TypeTree* lifetime = Child(*Child(tree, "InitialModule"), "startLifetime");
    ASSERT_NE(lifetime, nullptr);
    EXPECT_STREQ(lifetime->m_Type.c_str(), "MinMaxCurve");
    // The count has to be settled before child 3 is fetched below. It also pins minMaxState as the
    // last of the four.
    ASSERT_EQ(lifetime->m_Children.size(), 4u);
    EXPECT_STREQ(At(*lifetime, 3).m_Name.c_str(), "minMaxState");
    EXPECT_STREQ(At(*lifetime, 3).m_Type.c_str(), "SInt16");
    EXPECT_STREQ(Child(*Child(tree, "CollisionModule"), "collidesWith")->m_Type.c_str(), "BitField");
    EXPECT_STREQ(Child(*Child(tree, "SubModule"), "subEmitterDeath1")->m_Type.c_str(), "PPtr<ParticleSystem>");
    EXPECT_STREQ(Child(*Child(tree, "CollisionModule"), "plane5")->m_Type.c_str(), "PPtr<Transform>");
}

// Changes values in many modules, some of them references to a second system, then saves, loads
// and saves again. Comparing the two files byte for byte also covers fields that have no check of
// their own here.
TEST_F(ParticleSystemTest, WritingThenReadingThroughThePersistentManagerIsByteIdentical)
{
    ParticleSystem* system = MakeSystem("fire");
    ParticleSystem* sub = MakeSystem("sparks");
    system->GetSettings().lengthInSec = 2.5f;
    system->GetSettings().randomSeed = 7;
    system->GetSettings().prewarm = true;
    system->GetInitialModule().m_StartColor.m_MinMaxState = kMinMaxGradientTwoColors;
    system->GetInitialModule().m_StartColor.m_MinColor = ColorRGBA32(10, 20, 30, 40);
    system->GetInitialModule().m_StartSize.m_MinMaxState = kMinMaxCurveTwoCurves;
    system->GetInitialModule().m_StartSize.m_MaxCurve.AddKey(Keyframe(0.5f, 3.0f));
    system->GetEmissionModule().m_BurstCount = 2;
    system->GetEmissionModule().m_BurstTime[1] = 0.75f;
    system->GetShapeModule().m_Type = ShapeModule::kBox;
    system->GetUVModule().SetEnabled(true);
    system->GetUVModule().m_TilesX = 4;
    system->GetSubModule().SetEnabled(true);
    system->GetSubModule().m_SubEmitters[SubModule::kDeath][1] = PPtr<ParticleSystem>(sub);
    system->GetCollisionModule().m_Planes[2] = PPtr<Transform>(sub->GetGameObject()->GetTransform());
    auto objectsOf = [](ParticleSystem* s) {
        Vorna::GameObject* g = s->GetGameObject();
        // This order decides the ids used below, which count from 1 in the order of the list: 1 to
        // 3 are the first system, its game object and its transform, and 4 to 6 are the same for
        // the second system.
        return std::vector<Object*>{s, g, g->GetTransform()};
    };
    std::vector<Object*> objects = objectsOf(system);
    for (Object* o : objectsOf(sub))
        objects.push_back(o);
    WriteFile("fire.assets", objects);
    auto* loaded = dynamic_cast<ParticleSystem*>(Load("fire.assets", 1));
    ASSERT_NE(loaded, nullptr);
    // The loaded object must be a new one; otherwise the checks below would only read back what
    // was set above.
    ASSERT_NE(loaded, system);
    auto* loadedSub = dynamic_cast<ParticleSystem*>(Load("fire.assets", 4));
    ASSERT_NE(loadedSub, nullptr);
    EXPECT_EQ(loaded->GetSettings().lengthInSec, 2.5f);
    // Compares with the loaded copy of the second system, so the reference must have been stored
    // as an id in the file and not still lead to the original.
    EXPECT_EQ(loaded->GetSubModule().m_SubEmitters[SubModule::kDeath][1].Dereference(), loadedSub);
    EXPECT_EQ(loaded->GetCollisionModule().m_Planes[2].Dereference(), Load("fire.assets", 6));
    EXPECT_EQ(loaded->GetInitialModule().m_StartColor.m_MinColor, ColorRGBA32(10, 20, 30, 40));
    // One key was added at 0.5 to a curve that already had two.
    EXPECT_EQ(loaded->GetInitialModule().m_StartSize.GetMaxCurve().GetKeyCount(), 3);
    EXPECT_TRUE(loaded->GetInitialModule().m_StartSize.IsOptimized());
    EXPECT_EQ(loaded->GetEmissionModule().m_BurstTime[1], 0.75f);
    int x, y;
    loaded->GetTextureSheetTiles(x, y);
    // The 4 comes through only because the UV module was switched on before saving; while it is
    // off this call gives 1 for both.
    EXPECT_EQ(x, 4);
    // Reading sets the procedural flags.
    EXPECT_TRUE(loaded->GetState().proceduralBlocked);
    EXPECT_FALSE(loaded->GetState().supportsProcedural);  // the sub-emitter module is on
    std::vector<Object*> reloaded;
    // Ids follow the position in the list, so the objects must be saved in the same order as
    // before or the two files could not match.
    for (int32_t id = 1; id <= 6; ++id)
        reloaded.push_back(Load("fire.assets", id));
    WriteFile("again.assets", reloaded);
    EXPECT_EQ(ReadFileBytes(Folder().Join("again.assets")), ReadFileBytes(Folder().Join("fire.assets")));
}

// A round trip through the engine can't show a mistake that reading and writing share. Here a
// separate program decodes the file, and its text output is compared with the values set above.
TEST_F(ParticleSystemTest, AnIndependentDecoderReadsTheWrittenFile)
{
    ParticleSystem* system = MakeSystem("fire");
    ParticleSystem* sub = MakeSystem("sparks");
    system->GetSettings().lengthInSec = 2.5f;
    system->GetSettings().randomSeed = 7;
    system->GetSettings().prewarm = true;
    system->GetInitialModule().m_MaxNumParticles = 321;
    system->GetInitialModule().m_StartColor.m_MinMaxState = kMinMaxGradientTwoColors;
    system->GetInitialModule().m_StartColor.m_MinColor = ColorRGBA32(10, 20, 30, 40);
    system->GetInitialModule().m_StartSize.m_MinMaxState = kMinMaxCurveTwoCurves;
    system->GetInitialModule().m_StartSize.m_MaxCurve.AddKey(Keyframe(0.5f, 3.0f));
    system->GetShapeModule().m_Type = ShapeModule::kBox;
    system->GetShapeModule().m_Angle = 12.5f;
    system->GetEmissionModule().m_BurstCount = 2;
    system->GetEmissionModule().m_BurstTime[1] = 0.75f;
    system->GetEmissionModule().m_BurstParticleCount[0] = 17;
    system->GetUVModule().SetEnabled(true);
    system->GetUVModule().m_TilesX = 4;
    system->GetClampVelocityModule().m_Dampen = 0.25f;
    system->GetRotationBySpeedModule().m_Range = Vector2f(2.0f, 3.5f);
    system->GetCollisionModule().m_CollidesWith.m_Bits = 0x00F0u;
    system->GetCollisionModule().m_VoxelSize = 0.75f;
    system->GetCollisionModule().m_Planes[2] = PPtr<Transform>(sub->GetGameObject()->GetTransform());
    system->GetSubModule().SetEnabled(true);
    system->GetSubModule().m_SubEmitters[SubModule::kDeath][1] = PPtr<ParticleSystem>(sub);
    // The position in this list gives the ids that the decoder reports for references: the second
    // system is 4 and its transform is 6.
    WriteFile("decoded.assets", {system, system->GetGameObject(), system->GetGameObject()->GetTransform(), sub,
                                 sub->GetGameObject(), sub->GetGameObject()->GetTransform()});

    ChildRun run = RunChild(VORNA_PARTICLES_PYTHON, {VORNA_PARTICLE_DECODER, Folder().Join("decoded.assets")},
                            Folder().Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The first system's lines, up to the next "object".
    std::map<std::string, std::string> fields;
    std::istringstream lines(run.out);
    std::string name, value;
    int objects = 0;
    // Reads pairs separated by white space, so the decoder must print a value without spaces after
    // every name. An empty value would shift all the pairs behind it.
    while (lines >> name >> value)
    {
        // Counting comes before storing, so the "object" line itself belongs to the object it
        // opens and ends up in the map as "1". Lines of later objects are read but not kept.
        if (name == "object")
            ++objects;
        if (objects == 1)
            fields[name] = value;
    }
    // The file holds six objects, but only the two particle systems are reported.
    EXPECT_EQ(objects, 2);
    // Values are compared as text, so the way the decoder prints numbers matters: 0.5 must come
    // out as "0.5". The collision mask 0x00F0 is expected in decimal, as 240. The colour is packed
    // with GetUInt32, so no channel order is written down here.
    const std::map<std::string, std::string> expected = {
        {"object", "1"},
        {"length_in_sec", "2.5"},
        {"random_seed", "7"},
        {"prewarm", "1"},
        {"initial_enabled", "1"},
        {"max_particles", "321"},
        {"start_color_state", "2"},
        {"start_color_min", std::to_string(ColorRGBA32(10, 20, 30, 40).GetUInt32())},
        {"start_size_state", "2"},
        {"start_size_keys", "3"},
        {"start_size_key1_time", "0.5"},
        {"shape_type", "5"},
        {"shape_angle", "12.5"},
        {"burst_count", "2"},
        {"burst_time1", "0.75"},
        {"burst_count0", "17"},
        {"uv_enabled", "1"},
        {"uv_tiles_x", "4"},
        {"limit_dampen", "0.25"},
        {"rotation_by_speed_range_y", "3.5"},
        {"collision_plane2_path", "6"},
        {"collision_collides_with", "240"},
        {"collision_voxel_size", "0.75"},
        {"sub_enabled", "1"},
        {"sub_death1_path", "4"},
    };
    for (const auto& [key, text] : expected)
    {
        SCOPED_TRACE(key);
        // A name that the decoder did not print gives an empty string here, so a missing field
        // fails like a wrong one.
        EXPECT_EQ(fields[key], text);
    }
    EXPECT_FALSE(fields["consumed"].empty()) << "the walk did not use exactly the object's bytes";
}

// --- Procedural support ---

TEST_F(ParticleSystemTest, ProceduralSupportHasItsConditions)
{
    struct Case
    {
        const char* name;
        void (*change)(ParticleSystem&);
        bool supported;
    };
    // Each row changes one thing on a default system, which does support the closed form. Modules
    // such as collision or sub-emitters rule it out just by being on. Rotation, velocity and force
    // are allowed as long as their curves are simple enough.
    const Case cases[] = {
        {"defaults", [](ParticleSystem&) {}, true},
        {"world space", [](ParticleSystem& s) { s.GetSettings().moveWithTransform = false; }, false},
        {"lifetime from a curve", [](ParticleSystem& s) { s.GetInitialModule().m_StartLifetime.m_MinMaxState = 1; }, true},
        {"random lifetime", [](ParticleSystem& s) { s.GetInitialModule().m_StartLifetime.m_MinMaxState = 2; }, false},
        {"emission over distance", [](ParticleSystem& s) { s.GetEmissionModule().m_Type = 1; }, false},
        {"an emission type of 2 counts over time", [](ParticleSystem& s) { s.GetEmissionModule().m_Type = 2; }, true},
        {"external forces", [](ParticleSystem& s) { s.GetExternalForcesModule().SetEnabled(true); }, false},
        {"velocity limit", [](ParticleSystem& s) { s.GetClampVelocityModule().SetEnabled(true); }, false},
        {"rotation by speed", [](ParticleSystem& s) { s.GetRotationBySpeedModule().SetEnabled(true); }, false},
        {"collision", [](ParticleSystem& s) { s.GetCollisionModule().SetEnabled(true); }, false},
        {"sub-emitters", [](ParticleSystem& s) { s.GetSubModule().SetEnabled(true); }, false},
        {"rotation, fitting", [](ParticleSystem& s) { s.GetRotationModule().SetEnabled(true); }, true},
        {"rotation of ten keys",
         [](ParticleSystem& s) {
             // State 1 selects the curve, which then gets ten more keys at times 0.05, 0.15 and so
             // on up to 0.95, too many for the closed form.
             s.GetRotationModule().SetEnabled(true);
             s.GetRotationModule().m_Curve.m_MinMaxState = 1;
             for (int i = 0; i < 10; ++i)
                 s.GetRotationModule().m_Curve.m_MaxCurve.AddKey(Keyframe(0.05f + 0.1f * float(i), 1.0f));
         },
         false},
        {"velocity, fitting", [](ParticleSystem& s) { s.GetVelocityModule().SetEnabled(true); }, true},
        {"velocity z of ten keys",
         [](ParticleSystem& s) {
             // Only z gets the extra keys and no state is changed, so a single axis that doesn't
             // fit is enough to lose support.
             s.GetVelocityModule().SetEnabled(true);
             for (int i = 0; i < 10; ++i)
                 s.GetVelocityModule().m_Z.m_MaxCurve.AddKey(Keyframe(0.05f + 0.1f * float(i), 1.0f));
         },
         false},
        {"force, fitting", [](ParticleSystem& s) { s.GetForceModule().SetEnabled(true); }, true},
        {"force randomised per frame",
         [](ParticleSystem& s) {
             // The flag counts only together with the enabled module. The last row sets it while
             // the module is off and keeps support.
             s.GetForceModule().SetEnabled(true);
             s.GetForceModule().m_RandomizePerFrame = true;
         },
         false},
        {"randomised force while off", [](ParticleSystem& s) { s.GetForceModule().m_RandomizePerFrame = true; }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new system for every row, so that changes don't pile up from one row to the next.
        ParticleSystem* system = MakeSystem("fire");
        c.change(*system);
        EXPECT_EQ(system->ComputeSupportsProcedural(), c.supported);
        // Reading computes it, and blocks the closed form for now.
        ParticleSystem* loaded = MakeDetachedSystem();
        ReadObject(*loaded, WriteObject(*system));
        EXPECT_EQ(loaded->GetState().supportsProcedural, c.supported);
        EXPECT_TRUE(loaded->GetState().proceduralBlocked);
        // IsProceduralNow needs both: the settings must support the closed form and nothing may
        // block it. Reading sets the block, so even a supported system answers false here.
        EXPECT_FALSE(loaded->IsProceduralNow());
        // Lifting the block by hand leaves the support flag as the only thing that decides the
        // next answer.
        loaded->GetState().proceduralBlocked = false;
        EXPECT_EQ(loaded->IsProceduralNow(), c.supported);
    }
}

// --- Sheets, axes and seeds ---

TEST_F(ParticleSystemTest, TheSheetTilesAreTheModulesOnlyWhileItIsOn)
{
    ParticleSystem* system = MakeSystem("fire");
    system->GetUVModule().m_TilesX = 4;
    system->GetUVModule().m_TilesY = 2;
    // Starting from 0 shows that the call writes both values even with the module off, when it
    // reports a single tile of 1 by 1.
    int x = 0, y = 0;
    system->GetTextureSheetTiles(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    system->GetUVModule().SetEnabled(true);
    system->GetTextureSheetTiles(x, y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 2);
}

TEST_F(ParticleSystemTest, TheRotationAxisIsSwitchedOnInBothBuffers)
{
    ParticleSystem* system = MakeSystem("fire");
    // The particles exist before the axis is switched on, so the call has to fill in an axis for
    // them too. Looking at index 2, the last of the three, shows that the fill reaches the end.
    system->GetParticles().Resize(3);
    system->EnableRotationAxis();
    EXPECT_TRUE(system->GetParticles().HasRotationAxis());
    EXPECT_TRUE(system->GetStagingParticles().HasRotationAxis());
    EXPECT_EQ(system->GetParticles().rotationAxis.size(), 3u);
    EXPECT_EQ(system->GetParticles().rotationAxis[2], Vector3f(0, 1, 0));
}

TEST_F(ParticleSystemTest, SystemsWithoutASeedTakeTheCounterInTurn)
{
    ParticleSystem* first = MakeSystem("first");
    ParticleSystem* second = MakeSystem("second");
    ParticleSystem* fixed = MakeSystem("fixed");
    fixed->GetSettings().randomSeed = 7;
    // Waking seeded all three; count from the start again.
    ResetParticleSeedCounter();
    // The fixed system is seeded between the other two on purpose. They still get 1 and 2, so a
    // system with its own seed takes nothing from the counter.
    first->GetInitialModule().ResetSeed(first->GetSettings());
    fixed->GetInitialModule().ResetSeed(fixed->GetSettings());
    second->GetInitialModule().ResetSeed(second->GetSettings());
    EXPECT_EQ(first->GetInitialModule().GetRandom().x, 1u);
    EXPECT_EQ(second->GetInitialModule().GetRandom().x, 2u);
    EXPECT_EQ(fixed->GetInitialModule().GetRandom().x, 7u);
    // The shape module takes a value of its own from the counter.
    first->GetShapeModule().ResetSeed(first->GetSettings());
    // The counter is shared by modules as well as systems: after 1 and 2 the next value is 3, even
    // though this system has already drawn one.
    EXPECT_EQ(first->GetShapeModule().GetRandom().x, 3u);
}

// --- The active list ---

TEST_F(ParticleSystemTest, RemovingFromTheActiveListMovesTheLastIntoThePlace)
{
    ParticleSystem* a = MakeSystem("a");
    ParticleSystem* b = MakeSystem("b");
    ParticleSystem* c = MakeSystem("c");
    for (ParticleSystem* s : {a, b, c})
        ParticleSystem::AddToActiveList(*s);
    ParticleSystem::AddToActiveList(*b);  // listed once only
    ASSERT_EQ(ParticleSystem::GetActiveList().size(), 3u);
    // The list is now a, b, c. Removing a puts c into slot 0 and leaves b at 1, so nothing else
    // has to move. The order of the list is therefore not kept, and the moved system's own index
    // must be updated or its later removal would hit the wrong slot.
    ParticleSystem::RemoveFromActiveList(*a);
    EXPECT_EQ(a->GetActiveListIndex(), -1);
    ASSERT_EQ(ParticleSystem::GetActiveList().size(), 2u);
    EXPECT_EQ(ParticleSystem::GetActiveList()[0], c);
    EXPECT_EQ(c->GetActiveListIndex(), 0);
    EXPECT_EQ(b->GetActiveListIndex(), 1);
    ParticleSystem::RemoveFromActiveList(*a);  // not listed: nothing
    EXPECT_EQ(ParticleSystem::GetActiveList().size(), 2u);
    // A destroyed system leaves the list.
    DestroySingleObject(b);
    ASSERT_EQ(ParticleSystem::GetActiveList().size(), 1u);
    EXPECT_EQ(ParticleSystem::GetActiveList()[0], c);
    // The list belongs to the class and outlives this test, so the last system is taken out to
    // leave it empty.
    ParticleSystem::RemoveFromActiveList(*c);
}

// --- Collision messages ---

TEST_F(ParticleSystemTest, CollisionEventsSendOneMessagePairPerCollider)
{
    ParticleSystem* system = MakeSystem("fire");
    Vorna::GameObject* a = MakeGameObject("a");
    Vorna::GameObject* b = MakeGameObject("b");
    Vorna::GameObject* gone = MakeGameObject("gone");
    // Events name a collider by the instance id of its Transform, not of its game object.
    auto idOf = [](Vorna::GameObject* g) { return g->GetTransform()->GetInstanceId(); };
    // Taken now because the Transform is destroyed further down and can't be asked afterwards.
    const int32_t goneId = idOf(gone);
    ParticleCollisionEventLists& events = system->GetParticles().collisionEvents;
    // Out of order and with repeats on purpose: a hit three times, b twice and the one to be
    // destroyed once.
    for (int32_t id : {idOf(b), idOf(a), goneId, idOf(b), idOf(a), idOf(a)})
    {
        ParticleCollisionEvent event;
        event.hitReference = 1;
        event.colliderInstanceId = id;
        events.Add(event);
    }
    // Sorting brings the events of one collider together. It works on the current list, so it has
    // to come before SwapLists, after which the current list is the empty one.
    events.SortCurrent();
    for (size_t i = 1; i < events.GetCurrent().size(); ++i)
        EXPECT_LE(events.GetCurrent()[i - 1].colliderInstanceId, events.GetCurrent()[i].colliderInstanceId);
    // The collider goes away between the hit and the sending, so its event holds an id that no
    // longer leads to an object. Sending must skip it.
    DestroySingleObject(gone->GetTransform());
    EXPECT_EQ(FindLoadedObject(goneId), nullptr);
    events.SwapLists();
    EXPECT_EQ(events.GetCurrent().size(), 0u);
    events.SendMessages(*system);

    // Sorted by id: which of a and b comes first depends on their ids.
    std::vector<std::pair<int32_t, Vorna::GameObject*>> order = {{idOf(a), a}, {idOf(b), b}};
    // Pairs compare by id first, and ids differ, so the pointers never decide the order.
    std::sort(order.begin(), order.end());
    Vorna::GameObject* own = system->GetGameObject();
    // Six events name three colliders and one of those is gone, which leaves two colliders with
    // two messages each.
    ASSERT_EQ(s_Deliveries.size(), 4u);
    for (size_t pair = 0; pair < 2; ++pair)
    {
        Vorna::GameObject* hit = order[pair].second;
        // Each pair starts with the system's own object, told what it hit, and then the hit object
        // is told who hit it. Deliveries 0 and 1 belong to the lower id, 2 and 3 to the higher.
        EXPECT_EQ(s_Deliveries[2 * pair].receiver, own);
        EXPECT_EQ(s_Deliveries[2 * pair].argument, hit);
        EXPECT_EQ(s_Deliveries[2 * pair + 1].receiver, hit);
        EXPECT_EQ(s_Deliveries[2 * pair + 1].argument, own);
    }
}
