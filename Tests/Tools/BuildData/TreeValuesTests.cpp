// The builder reads and writes every class's bytes along its type tree; a
// layout the codec gets wrong (alignment, sizes, signedness) would write
// objects the player reads differently.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tools/BuildData/DataFolderBuilder.h"
#include "Tools/BuildData/TreeValues.h"

namespace
{
std::vector<uint8_t> DefaultBytes(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(kReadWriteFromSerializedFile | kSerializedFileData, 9, nullptr);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
}  // namespace

TEST(TreeValues, EveryCreatableClassDecodesAndEncodesItsDefaultsExactly)
{
    InitializeBuildDataClasses();
    for (const EngineClassEntry& entry : GetEngineClassList())
    {
        const ClassInfo* info = ClassIdToRtti(entry.classId);
        if (!info || !info->factory)
            continue;
        SCOPED_TRACE(entry.name);
        Object* object = CreateObjectFromCode(entry.classId, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(object, nullptr);
        object->Reset();
        TypeTree tree;
        GenerateTypeTree(*object, tree, 0);
        const std::vector<uint8_t> bytes = DefaultBytes(*object);
        DestroySingleObject(object);

        const std::optional<TreeValue> value = DecodeTreeValue(tree, bytes.data(), bytes.size());
        ASSERT_TRUE(value.has_value());
        std::vector<uint8_t> encoded;
        ASSERT_TRUE(EncodeTreeValue(tree, *value, encoded));
        EXPECT_EQ(encoded, bytes);
        // One byte short or one too many is no longer what the tree describes.
        if (!bytes.empty())
        {
            EXPECT_FALSE(DecodeTreeValue(tree, bytes.data(), bytes.size() - 1).has_value());
        }
        std::vector<uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(DecodeTreeValue(tree, longer.data(), longer.size()).has_value());
    }
    // The walks with fields that matter most to the player are among them.
    for (const char* name : {"Transform", "GameObject", "TagManager", "QualitySettings", "InputManager"})
    {
        const int classId = StringToClassId(name);
        EXPECT_TRUE(classId >= 0 && ClassIdToRtti(classId) && ClassIdToRtti(classId)->factory) << name;
    }
}
