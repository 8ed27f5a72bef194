/*
 * Checks two registries that map names in old data to current ones: field renamings, looked up by
 * class and new name, and type renamings, looked up by old name. The fixture creates both before
 * each test and destroys them afterwards, so registrations do not leak between tests. The last
 * test does without the fixture to query when no registries exist.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"

namespace
{
// The lookups return C string pointers, and comparing vectors of those would compare addresses.
// Converting to std::string compares the text.
std::vector<std::string> Strings(const std::vector<const char*>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

class TypeRenaming : public testing::Test
{
protected:
    void SetUp() override { CreateTypeRenamings(); }
    void TearDown() override { DestroyTypeRenamings(); }
};

TEST_F(TypeRenaming, FieldRenamingsKeyOnClassAndNewNameAndCollapseRepeats)
{
    RegisterFieldRenaming("Camera", "is ortho graphic", "orthographic");
    RegisterFieldRenaming("MeshFilter", "m_LodMesh", "m_Mesh");
    RegisterFieldRenaming("Camera", "orthoGraphic", "orthographic");
    RegisterFieldRenaming("Camera", "is ortho graphic", "orthographic");  // repeated triple
    // Keys compare the strings, not the pointers.
    const std::string className = "Camera";
    const std::string newName = "orthographic";
    EXPECT_EQ(Strings(FindOldFieldNames(className.c_str(), newName.c_str())),
              (std::vector<std::string>{"is ortho graphic", "orthoGraphic"}));
    EXPECT_EQ(Strings(FindOldFieldNames("MeshFilter", "m_Mesh")), std::vector<std::string>{"m_LodMesh"});
    EXPECT_TRUE(FindOldFieldNames("MeshFilter", "orthographic").empty()) << "the class is part of the key";
    EXPECT_TRUE(FindOldFieldNames("Camera", "m_Mesh").empty());
}

TEST_F(TypeRenaming, TypeRenamingsKeepRepeatsInRegistrationOrder)
{
    RegisterTypeRenaming("set", "vector");
    RegisterTypeRenaming("PPtr<LodMesh>", "PPtr<Mesh>");
    RegisterTypeRenaming("Generic Mono", "RectOffset");
    RegisterTypeRenaming("Generic Mono", "GUIStyle");
    RegisterTypeRenaming("set", "vector");
    // RectOffset was registered first although GUIStyle sorts before it, so this result shows
    // registration order among equal old names and not alphabetical order.
    EXPECT_EQ(Strings(FindTypeRenamings("Generic Mono")), (std::vector<std::string>{"RectOffset", "GUIStyle"}));
    EXPECT_EQ(Strings(FindTypeRenamings("set")), (std::vector<std::string>{"vector", "vector"}));
    // Byte-wise order: upper case before lower case, "PPtr<" after "Generic".
    std::vector<std::string> olds;
    for (const auto& [oldName, newName] : GetAllTypeRenamings())
        olds.push_back(oldName);
    EXPECT_EQ(olds, (std::vector<std::string>{"Generic Mono", "Generic Mono", "PPtr<LodMesh>", "set", "set"}));
}

TEST_F(TypeRenaming, FixedTableIsRegisteredInItsOrderAndClearEmptiesBoth)
{
    RegisterTypeRenamingTable();
    const auto all = GetAllTypeRenamings();
    // Pins the size of the fixed table, so adding or removing an entry there means changing this
    // number too.
    EXPECT_EQ(all.size(), 31u);
    EXPECT_EQ(Strings(FindTypeRenamings("PPtr<FileTexture>")),
              (std::vector<std::string>{"PPtr<Texture2D>", "PPtr<Texture>"}));
    EXPECT_EQ(Strings(FindTypeRenamings("Generic Mono")),
              (std::vector<std::string>{"GUIStyle", "RectOffset", "GUIStyleState"}));
    EXPECT_EQ(Strings(FindTypeRenamings("Vector3f")), (std::vector<std::string>{"Vector2f", "Vector4f"}));
    EXPECT_EQ(Strings(FindTypeRenamings("map")), std::vector<std::string>{"vector"});
    EXPECT_EQ(Strings(FindTypeRenamings("TypelessData")), std::vector<std::string>{"dynamic_array"});
    EXPECT_EQ(Strings(FindTypeRenamings("PPtr<AnimatorController>")),
              std::vector<std::string>{"PPtr<RuntimeAnimatorController>"});
    // Neighbours may be equal, because one old name can have several new ones, as "Generic Mono"
    // does. Hence the check is for at most 0 and not below 0.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(std::strcmp(all[i - 1].first, all[i].first), 0) << i;

    // Puts an entry in the field registry as well, so that the clear below has something to empty
    // in both.
    RegisterFieldRenaming("GUISkin", "customStyles", "m_CustomStyles");
    ClearTypeRenamings();
    EXPECT_TRUE(GetAllTypeRenamings().empty());
    EXPECT_TRUE(FindOldFieldNames("GUISkin", "m_CustomStyles").empty());
    // Emptied, not destroyed: registering goes on working.
    RegisterTypeRenaming("UniqueIdentifier", "GUID");
    EXPECT_EQ(Strings(FindTypeRenamings("UniqueIdentifier")), std::vector<std::string>{"GUID"});
}

TEST(TypeRenamingLifetime, QueriesWithoutRegistriesFindNothing)
{
    // Drops whatever registries may exist, so the queries below run without them. The second call
    // at the end checks that destroying again is harmless.
    DestroyTypeRenamings();
    EXPECT_TRUE(FindTypeRenamings("set").empty());
    EXPECT_TRUE(FindOldFieldNames("Camera", "orthographic").empty());
    ClearTypeRenamings();  // nothing to empty
    DestroyTypeRenamings();
}
}  // namespace
