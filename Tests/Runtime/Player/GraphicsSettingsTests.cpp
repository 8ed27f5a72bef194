// Graphics settings: the always-included shader list's layout, its type
// tree and a round trip through a settings file.
#include <gtest/gtest.h>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
class GraphicsSettingsTest : public PlayerSettingsFileTest
{
protected:
    GraphicsSettings* NewSettings()
    {
        // The cast is unchecked, so kClassId has to be registered for GraphicsSettings; otherwise
        // the tests would use an object of another class through this pointer.
        return static_cast<GraphicsSettings*>(NewObject(GraphicsSettings::kClassId));
    }
};

TEST_F(GraphicsSettingsTest, IsRegisteredAsClass30OverTheCoreStandIn)
{
    const ClassInfo* info = ClassIdToRtti(30);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "GraphicsSettings");
    EXPECT_EQ(info->instanceSize, int(sizeof(GraphicsSettings)));
    EXPECT_EQ(GetBaseClassId(30), 6);
    EXPECT_NE(dynamic_cast<GraphicsSettings*>(NewObject(30)), nullptr);
    // An object of the class exists by now, yet creating it does not make it the current manager,
    // so the lookup still answers null.
    EXPECT_EQ(GetGraphicsSettings(), nullptr);
}

TEST_F(GraphicsSettingsTest, TheListIsACountThenOneReferencePerShader)
{
    GraphicsSettings* settings = NewSettings();
    EXPECT_EQ(WriteObject(*settings), ExpectedBytes().Int32(0).Bytes());

    // Null references are written as file 0, path 0.
    settings->GetAlwaysIncludedShaders() = {{0}, {0}};
    // The count 2 comes first, then file and path for both entries: 1 + 2 * 2 = 5 integers.
    EXPECT_EQ(WriteObject(*settings), ExpectedBytes().Int32(2).Int32(0).Int32(0).Int32(0).Int32(0).Bytes());

    GraphicsSettings* read = NewSettings();
    const std::vector<uint8_t> empty = ExpectedBytes().Int32(0).Bytes();
    // ReadObject answers how many bytes it used, so equality with the input size shows that the
    // count was read and nothing was left over.
    EXPECT_EQ(ReadObject(*read, empty), empty.size());
    EXPECT_TRUE(read->GetAlwaysIncludedShaders().empty());
}

TEST_F(GraphicsSettingsTest, TypeTreeNamesAVectorOfShaderReferences)
{
    TypeTree tree;
    GenerateTypeTree(*NewSettings(), tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "GraphicsSettings");
    ASSERT_EQ(tree.m_Children.size(), 1u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_AlwaysIncludedShaders");
    EXPECT_EQ(tree.m_Children.front().m_Type, "vector");
    // The vector node holds an Array node whose data child describes one element, so this path
    // exists even though the list is empty here.
    const TypeTree* element = FindTypeTreeByPath(tree, "m_AlwaysIncludedShaders.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "PPtr<Shader>");
    EXPECT_EQ(FindTypeTreeByPath(*element, "m_FileID")->m_Type, "int");
    EXPECT_EQ(FindTypeTreeByPath(*element, "m_PathID")->m_Type, "int");
}

TEST_F(GraphicsSettingsTest, AnEmptyListMakesARoundTripThroughASettingsFile)
{
    WriteDataFile("globals", {NewSettings()});
    // dynamic_cast turns an object of another class into null as well, and the assertion then
    // stops the test before the list is touched.
    auto* loaded = dynamic_cast<GraphicsSettings*>(LoadFromFile("globals", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->GetAlwaysIncludedShaders().empty());
    EXPECT_EQ(WriteObject(*loaded), ExpectedBytes().Int32(0).Bytes());
}
}  // namespace
