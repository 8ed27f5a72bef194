// Reads bytes as the stored form of an animation constant: a record tree
// with every convention (offset pointers, counted arrays of values and of
// records, a staticvector, float4 and xform) behind its byte size, read into
// its owner's chained allocator. Nothing may crash, allocate beyond what the
// bytes can hold, or leave a count that disagrees with its array; what is
// read writes back and reads again to the same bytes.
//
// Byte 0 picks the form: low bit clear, the rest is the stored form as it
// is; low bit set, the next three bytes give the sizes of a tree that the
// target fills and writes, and the rest are (offset, value) pairs that
// damage the written bytes, so that generated inputs reach past the counts.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Tests/Runtime/AnimationRuntime/RecordTestTree.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using record_test::Leaf;
using record_test::Tree;
using record_test::TreeOwner;

dynamic_array<uint8_t> Write(TreeOwner& owner)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { owner.Transfer(transfer); });
}

void Read(TreeOwner& owner, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { owner.Transfer(transfer); });
}

/// A tree of the given sizes, its values drawn from the sizes.
dynamic_array<uint8_t> Generate(const uint8_t* sizes)
{
    TreeOwner owner;
    kelvora::memory::TransferAllocatorScope scope(&owner.allocator);
    Tree* tree = new (owner.allocator.Allocate(sizeof(Tree), alignof(Tree))) Tree();
    const uint32_t values = sizes[0] % 40, leaves = sizes[1] % 20;
    uint32_t* valueArray = static_cast<uint32_t*>(owner.allocator.Allocate(values * 4, 4));
    for (uint32_t i = 0; i < values; ++i)
        valueArray[i] = i * sizes[2];
    Leaf* leafArray = static_cast<Leaf*>(owner.allocator.Allocate(leaves * sizeof(Leaf), alignof(Leaf)));
    for (uint32_t i = 0; i < leaves; ++i)
        new (leafArray + i) Leaf{i, float(i) * 0.5f};
    tree->m_ValueCount = values;
    tree->m_Values.Set(values ? valueArray : nullptr);
    tree->m_LeafCount = leaves;
    tree->m_Leaves.Set(leaves ? leafArray : nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        tree->m_Goals[i] = int32_t(sizes[2]) - int32_t(i);
    owner.tree = tree;
    owner.size = uint32_t(sizeof(Tree) + 64 + values * 4 + leaves * sizeof(Leaf));
    return Write(owner);
}

/// The tree's arrays agree with their counts and lie in the owner's blocks.
bool InBlocks(const TreeOwner& owner, const void* piece, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(piece);
    for (auto* block = owner.allocator.GetFirstBlock(); block; block = block->next)
        if (p >= block->start && p + size <= block->start + block->capacity)
            return true;
    return false;
}

void CheckTree(const TreeOwner& owner)
{
    Check(owner.tree != nullptr);
    const Tree& tree = *owner.tree;
    Check(InBlocks(owner, &tree, sizeof(Tree)));
    Check(!tree.m_Leaf.IsNull() && InBlocks(owner, tree.m_Leaf.Get(), sizeof(Leaf)));
    Check((tree.m_ValueCount == 0) == tree.m_Values.IsNull());
    Check((tree.m_LeafCount == 0) == tree.m_Leaves.IsNull());
    if (tree.m_ValueCount)
        Check(InBlocks(owner, tree.m_Values.Get(), size_t(tree.m_ValueCount) * 4));
    if (tree.m_LeafCount)
        Check(InBlocks(owner, tree.m_Leaves.Get(), size_t(tree.m_LeafCount) * sizeof(Leaf)));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetConsolePrintHook(&FuzzSupport::SilenceConsole);
    const bool generated = size > 0 && (data[0] & 1) != 0;
    if (size > 0)
    {
        ++data;
        --size;
    }
    dynamic_array<uint8_t> bytes;
    if (generated && size >= 3)
    {
        bytes = Generate(data);
        for (size_t i = 3; i + 1 < size; i += 2)
            if (!bytes.empty())
                bytes[data[i] % bytes.size()] ^= data[i + 1];
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
            bytes.PushBack(data[i]);
    }

    TreeOwner owner;
    Read(owner, bytes);
    CheckTree(owner);
    // What was read writes back and reads again to the same bytes.
    const dynamic_array<uint8_t> written = Write(owner);
    TreeOwner again;
    Read(again, written);
    CheckTree(again);
    const dynamic_array<uint8_t> rewritten = Write(again);
    Check(rewritten.size() == written.size() && std::memcmp(rewritten.data(), written.data(), written.size()) == 0);
    SetConsolePrintHook(nullptr);
    return 0;
}
