// The manager's settings written by the writer library, read back by
// vorna-inspect (an independent reader of the stored values) and loaded
// through the persistent manager.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using namespace PhysicsKit;
using Json = nlohmann::json;

namespace
{
// Compares two independent ways of reading the same file: StoredFields runs vorna-inspect and
// gives the raw stored values as JSON, while Load brings the object back through the persistent
// manager. A fault shared by the writer and the loader would pass a plain round trip, but not the
// JSON check.
class PhysicsSettingsFileTest : public SettingsFileTest
{
protected:
    // The range is built from two separate calls, so both must refer to the same underlying
    // storage.
    std::vector<ClassBinding> ExtraBindings() const override
    {
        return {GetPhysicsClassBindings().begin(), GetPhysicsClassBindings().end()};
    }
    // Reads as a const method without arguments that returns a pointer to a void() function; the
    // parentheses around the name belong to the return type.
    void (*RegisterMoreClasses() const)() override { return &RegisterPhysicsModuleClasses; }
    void TearDown() override
    {
        // The base fixture goes first, while the SDK is normally still up. One test has already
        // called CleanupPhysics itself, so the call after this one must also work when there is no
        // SDK.
        SettingsFileTest::TearDown();
        CleanupPhysics();
    }

    PhysicsManager* Fresh() { return New<PhysicsManager>(); }

    /// The stored fields of the file's manager, as vorna-inspect reads them.
    Json StoredFields(const std::string& name)
    {
        const InspectOutput run = RunInspectJson(DataFolder().Join(name), DataFolder());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Exceptions are turned off, so malformed output gives a discarded value. That is neither
        // object nor array, the walk finds nothing, and the check after it prints the raw output.
        const Json document = Json::parse(run.out, nullptr, false);
        Json found;
        // A std::function captured by reference lets the lambda call itself. The search goes
        // through every nesting level, so it does not depend on where the tool puts the object
        // list.
        std::function<void(const Json&)> walk = [&](const Json& node) {
            if (node.is_object())
            {
                // A later match replaces an earlier one, so a file should hold a single manager
                // for the result to be clear.
                if (node.contains("classId") && node["classId"] == PhysicsManager::kClassId && node.contains("value"))
                    found = node["value"];
                for (const auto& item : node.items())
                    walk(item.value());
            }
            else if (node.is_array())
                for (const Json& item : node)
                    walk(item);
        };
        walk(document);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_FALSE(found.is_null()) << run.out;
        return found;
    }

    /// Writes the manager and loads it back as a new object.
    PhysicsManager* RoundTrip(PhysicsManager& manager, const std::string& name)
    {
        // The only object written is read back under id 1. A failed load or an object of another
        // class comes back as null, so callers assert on the result.
        WriteSettingsFile(name, {&manager});
        return dynamic_cast<PhysicsManager*>(Load(name, 1));
    }
};

// The kit uses other forms than the file: the bounce threshold changes sign (2 is held as -2) and
// the sleep velocities are squared (0.15 becomes 0.15 * 0.15 = 0.0225). The last two cases pass
// unchanged.
TEST_F(PhysicsSettingsFileTest, KitHeldValuesReachTheKitConvertedAndComeBack)
{
    const struct
    {
        const char* field;
        uint32_t parameter;
        float stored;
        float inKit;
    } cases[] = {
        {"m_BounceThreshold", kParamBounceThreshold, 2.0f, -2.0f},
        {"m_SleepVelocity", kParamSleepLinearVelocitySquared, 0.15f, 0.0225f},
        {"m_SleepAngularVelocity", kParamSleepAngularVelocitySquared, 0.5f, 0.25f},
        {"m_MaxAngularVelocity", kParamMaxAngularVelocity, 7.0f, 7.0f},
        {"m_MinPenetrationForPenalty", kParamCollisionMargin, 0.05f, 0.05f},
    };
    PhysicsSDK& sdk = *GetPhysicsSDK();
    PhysicsManager* manager = Fresh();
    // The values are set on the kit alone, after the manager exists, so the writer has to fetch
    // and convert them when it writes.
    for (const auto& c : cases)
        ASSERT_TRUE(sdk.setParameter(c.parameter, c.inKit)) << c.field;
    WriteSettingsFile("settings", {manager});
    const Json stored = StoredFields("settings");
    for (const auto& c : cases)
        EXPECT_NEAR(stored[c.field].get<float>(), c.stored, 1e-6f) << c.field;

    // Something else in the kit; loading puts the stored values back.
    for (const auto& c : cases)
        ASSERT_TRUE(sdk.setParameter(c.parameter, c.parameter == kParamBounceThreshold ? -0.7f : 0.7f));
    // The 0.7 and -0.7 set above match no expected kit value, so a load that left the kit alone
    // would fail the checks below.
    Object* loaded = Load("settings", 1);
    ASSERT_NE(loaded, nullptr);
    for (const auto& c : cases)
        EXPECT_NEAR(sdk.getParameter(c.parameter), c.inKit, 1e-6f) << c.field;

    // Written back, they read as stored.
    WriteSettingsFile("settings-again", {loaded});
    const Json again = StoredFields("settings-again");
    // Nothing was set by hand since the load, so this covers both directions: 0.15 is squared to
    // 0.0225, then its root is written as 0.15 again. The tolerance absorbs the rounding.
    for (const auto& c : cases)
        EXPECT_NEAR(again[c.field].get<float>(), c.stored, 1e-6f) << c.field;
}

// The accepted range is 1 to 100, ends included: 0 and -5 come back as 1, 500 as 100. The SDK has
// to be present, since without it the loaded count is not taken at all.
TEST_F(PhysicsSettingsFileTest, SolverIterationsAreClampedWhenLoaded)
{
    const struct
    {
        int stored, loaded;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {6, 6}, {100, 100}, {500, 100}};
    for (const auto& c : cases)
    {
        PhysicsManager* manager = Fresh();
        manager->m_SolverIterationCount = c.stored;
        // The stored number is part of the file name, so each case gets its own file, such as
        // "solver-5".
        PhysicsManager* loaded = RoundTrip(*manager, "solver" + std::to_string(c.stored));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetSolverIterationCount(), c.loaded) << c.stored;
    }
}

TEST_F(PhysicsSettingsFileTest, TheStoredLayoutIsTheManagersOwn)
{
    PhysicsManager* manager = Fresh();
    manager->m_Gravity = Vector3f(1, -2, 3);
    manager->m_RaycastsHitTriggers = false;
    manager->m_LayerCollisionMatrix[4] = 0x0F0F0F0Fu;
    WriteSettingsFile("layout", {manager});
    const Json fields = StoredFields("layout");
    std::vector<std::string> names;
    for (const auto& item : fields.items())
        names.push_back(item.key());
    // nlohmann::json sorts object keys, so only presence can be checked here; the stored order is
    // checked on the type tree below.
    for (const char* name : {"m_Gravity", "m_DefaultMaterial", "m_BounceThreshold", "m_SleepVelocity",
                             "m_SleepAngularVelocity", "m_MaxAngularVelocity", "m_MinPenetrationForPenalty",
                             "m_SolverIterationCount", "m_RaycastsHitTriggers", "m_LayerCollisionMatrix"})
        EXPECT_TRUE(fields.contains(name)) << name << "\n" << fields.dump();
    EXPECT_EQ(fields["m_Gravity"]["y"].get<float>(), -2.0f);
    EXPECT_EQ(fields["m_RaycastsHitTriggers"].get<bool>(), false);
    const Json& matrix = fields["m_LayerCollisionMatrix"]["Array"];
    ASSERT_EQ(matrix.size(), 32u) << fields["m_LayerCollisionMatrix"].dump();
    EXPECT_EQ(matrix[4].get<uint32_t>(), 0x0F0F0F0Fu);
    // Row 5 was not touched and shows the default: all 32 bits set, one for each layer.
    EXPECT_EQ(matrix[5].get<uint32_t>(), 0xFFFFFFFFu);

    // The type tree in the order and with the meta flags of the stored form.
    TypeTree tree;
    GenerateTypeTree(*manager, tree, 0);
    EXPECT_STREQ(tree.m_Type.c_str(), "PhysicsManager");
    std::vector<std::string> order;
    for (const TypeTree& child : tree.m_Children)
        order.push_back(child.m_Name.c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"m_Gravity", "m_DefaultMaterial", "m_BounceThreshold",
                                               "m_SleepVelocity", "m_SleepAngularVelocity", "m_MaxAngularVelocity",
                                               "m_MinPenetrationForPenalty", "m_SolverIterationCount",
                                               "m_RaycastsHitTriggers", "m_LayerCollisionMatrix"}));
    // Pointers give access by index. They point into the tree, which must stay unchanged while
    // they are in use.
    std::vector<const TypeTree*> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(&child);
    EXPECT_STREQ(children[1]->m_Type.c_str(), "PPtr<PhysicMaterial>");
    // Indices follow the order just checked: 0 is m_Gravity, 1 m_DefaultMaterial, 2
    // m_BounceThreshold, 9 m_LayerCollisionMatrix. Masking tests one bit and lets other flags
    // vary.
    EXPECT_EQ(children[0]->m_MetaFlag & 2048u, 2048u);
    EXPECT_EQ(children[1]->m_MetaFlag & 2048u, 2048u);
    EXPECT_EQ(children[2]->m_MetaFlag & 2048u, 0u);
    EXPECT_EQ(children[9]->m_MetaFlag & 1u, 1u);
}

// Makes an old file by renaming one field in the type tree stored with it. The data bytes stay as
// the current class writes them, so only the lookup by the old name is tested.
TEST_F(PhysicsSettingsFileTest, AMaterialStoredUnderTheOldBounceNameLoadsItsBounciness)
{
    auto* material = static_cast<PhysicMaterial*>(NewByClassId(PhysicMaterial::kClassId));
    ASSERT_NE(material, nullptr);
    material->bounciness = 0.65f;
    TypeTree tree;
    GenerateTypeTree(*material, tree, kReadWriteFromSerializedFile | kSerializedFileData);
    auto field = tree.m_Children.begin();
    while (field != tree.m_Children.end() && field->m_Name != "bounciness")
        ++field;
    // Without a match the iterator is at the end, and the rename below would dereference it.
    ASSERT_NE(field, tree.m_Children.end());
    field->m_Name = "bouncyness";
    SerializedFileWriter writer;
    writer.AddObject(*material, 1);
    writer.SetTypeTree(PhysicMaterial::kClassId, tree);
    SerializedFileWriteOptions options;
    // The renamed tree has to be in the file, or the loader would never see the old name.
    options.typeTrees = true;
    ASSERT_TRUE(writer.WriteToFile(DataFolder().Join("old.assets"), options));
    LogCapture log;
    auto* loaded = dynamic_cast<PhysicMaterial*>(Load("old.assets", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->bounciness, 0.65f);
    EXPECT_EQ(loaded->staticFriction, 0.4f);  // the fields after it are in place
    // gtest evaluates the streamed text only on failure, when an entry 0 exists.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
}

TEST_F(PhysicsSettingsFileTest, TheOldBounceFieldNameIsRegistered)
{
    const std::vector<const char*> old = FindOldFieldNames("PhysicsManager", "m_BounceThreshold");
    ASSERT_EQ(old.size(), 1u);
    // The spelling without the first h is the old name itself; correcting it would break the test.
    EXPECT_STREQ(old[0], "m_BounceTreshold");
}

// The two rows disagree on purpose: row 0 clears bit 5 while row 5 keeps bit 0. The pair must
// still end up off in both directions.
TEST_F(PhysicsSettingsFileTest, TheLoadedMatrixAndGravityReachTheSceneAtFinishLoad)
{
    PhysicsManager* manager = Fresh();
    manager->m_LayerCollisionMatrix[0] &= ~(1u << 5);
    manager->m_LayerCollisionMatrix[5] |= 1u;
    manager->m_Gravity = Vector3f(0, -1.5f, 0);
    PhysicsManager* loaded = RoundTrip(*manager, "matrix");
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(GetMainScene().getGroupCollisionFlag(0, 5));
    EXPECT_FALSE(GetMainScene().getGroupCollisionFlag(5, 0));
    EXPECT_EQ(GetMainScene().getGravity().y, -1.5f);
}

TEST_F(PhysicsSettingsFileTest, WithoutAnSDKTheKitHeldValuesAreWrittenAsDefaults)
{
    // Has to come before the manager is made and written, so that no kit value can reach the file.
    CleanupPhysics();
    ASSERT_EQ(GetPhysicsSDK(), nullptr);
    PhysicsManager* manager = Fresh();
    manager->m_SolverIterationCount = 9;
    WriteSettingsFile("nokit", {manager});
    const Json fields = StoredFields("nokit");
    EXPECT_EQ(fields["m_MinPenetrationForPenalty"].get<float>(), 1.0f);
    EXPECT_NEAR(fields["m_BounceThreshold"].get<float>(), 0.2f, 1e-6f);
    EXPECT_NEAR(fields["m_SleepVelocity"].get<float>(), 0.8f, 1e-6f);
    EXPECT_NEAR(fields["m_SleepAngularVelocity"].get<float>(), 1.0f, 1e-6f);
    // The count is the manager's own field, so 9 is written even though the kit-held values fall
    // back to defaults.
    EXPECT_EQ(fields["m_SolverIterationCount"].get<int>(), 9);
    // Loaded without a kit, the solver count is not taken.
    PhysicsManager* loaded = dynamic_cast<PhysicsManager*>(Load("nokit", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetSolverIterationCount(), 6);
}
}  // namespace
