/*
 * Checks that an object holding a property name stores the name's characters and gets an id back
 * when it is read. A small asset places one property between its own name and a counter, so its
 * bytes can be compared with a layout built by hand. The first test writes that asset through
 * SerializedFileWriter and compares the bytes at its offset, then feeds hand-made bytes to
 * TransferRead. The second generates the type tree of the same asset and inspects the node that
 * describes the property.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
/// An asset that names one shader property, as materials will.
class PropertyNameAsset : public NamedObject
{
    VORNA_OBJECT_CLASS(Material, 21)
public:
    explicit PropertyNameAsset(int label) : NamedObject(label) {}
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these calls is the byte order in the file: name, property, count. The
        // expected bytes in the first test are put together in the same order.
        TransferNamedObject(*this, transfer);
        transfer.Transfer(m_Property, "m_Property");
        transfer.Transfer(m_Count, "m_Count");
    }
    void TransferWrite(BinaryWriteTransfer& t) override { Transfer(t); }
    void TransferRead(BinaryReadTransfer& t) override { Transfer(t); }
    void TransferRemap(PPtrRemapTransfer& t) override { Transfer(t); }
    void TransferTypeTree(TypeTreeBuildTransfer& t) override { Transfer(t); }

    FastPropertyName m_Property;
    int32_t m_Count = 0;
};

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, so 3 becomes 03 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
void PutString(std::vector<uint8_t>& out, const std::string& text)
{
    Put32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // The padding is counted from the start of the vector, so the vector must begin where the
    // object begins. "mat" takes 4 + 3 = 7 bytes and one zero brings it to 8.
    while (out.size() % 4 != 0)
        out.push_back(0);
}

const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::strcmp(child.m_Name.c_str(), name) == 0)
            return &child;
    return nullptr;
}

class FastPropertyNameFile : public ObjectModelTest
{
protected:
    PropertyNameAsset* NewAsset()
    {
        auto* asset = NewObject<PropertyNameAsset>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*asset);
        return asset;
    }
};
}  // namespace

TEST_F(FastPropertyNameFile, TheWriterStoresTheNameAndReadingInternsIt)
{
    // Written in this process under an id that means nothing elsewhere.
    PropertyNameAsset* written = NewAsset();
    written->SetName("mat");
    written->m_Property.Init("_WrittenByTheWriter");
    written->m_Count = 3;
    SerializedFileWriter writer;
    writer.AddObject(*written);
    std::vector<uint8_t> file;
    ASSERT_TRUE(writer.WriteToMemory(SerializedFileWriteOptions(), file));

    std::vector<uint8_t> expected;
    PutString(expected, "mat");
    PutString(expected, "_WrittenByTheWriter");
    Put32(expected, 3);
    const size_t start = writer.GetObjectOffsets().at(0);
    // Checked before the range is built, because an iterator past the end of the file would be
    // undefined behaviour.
    ASSERT_LE(start + expected.size(), file.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(start), file.begin() + long(start + expected.size())), expected)
        << "the name's characters, never the id";

    // A reader that has not seen the name yet interns it.
    std::vector<uint8_t> stored;
    PutString(stored, "mat");
    PutString(stored, "_FirstSeenInAFile");
    Put32(stored, 4);
    dynamic_array<uint8_t> source;
    for (uint8_t b : stored)
        source.PushBack(b);
    MemoryCacheReader cacher(source);
    BinaryReadTransfer transfer(kReadWriteFromSerializedFile, nullptr);
    transfer.GetCachedReader().InitRead(cacher, 0, source.size());
    PropertyNameAsset* read = NewAsset();
    // Taken just before the read, so that the difference below counts what the read alone has
    // interned.
    const int32_t counter = GetFastPropertyNameCounter();
    read->TransferRead(transfer);
    EXPECT_EQ(transfer.GetCachedReader().End(), stored.size());
    EXPECT_EQ(GetFastPropertyNameCounter(), counter + 1);
    // PropertyToID would itself intern a missing name, so it may run only after the counter has
    // been compared.
    EXPECT_EQ(read->m_Property.index, PropertyToID("_FirstSeenInAFile"));
    EXPECT_EQ(read->m_Count, 4);
}

TEST_F(FastPropertyNameFile, TypeTreeHoldsAFastPropertyNameNodeWithItsName)
{
    PropertyNameAsset* asset = NewAsset();
    TypeTree tree;
    GenerateTypeTree(*asset, tree, 0);
    const TypeTree* property = Child(tree, "m_Property");
    ASSERT_NE(property, nullptr);
    EXPECT_STREQ(property->m_Type.c_str(), "FastPropertyName");
    ASSERT_EQ(property->m_Children.size(), 1u);
    const TypeTree* name = Child(*property, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->m_Type.c_str(), "string");
    // A string has no fixed length, which its node reports as a size of -1.
    EXPECT_EQ(name->m_ByteSize, -1);
    EXPECT_NE(Child(tree, "m_Count"), nullptr);
}
