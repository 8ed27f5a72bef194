#pragma once
// A record tree with every convention, for the record tests and the fuzz
// target: an xform, a float4, an offset pointer to a leaf record, a counted
// array of 32-bit values, a counted array of leaf records, a staticvector
// and a scalar after them (which shows whether the array before it was read
// from its own bytes).
#include <cstdint>

#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"

namespace record_test
{
struct Leaf
{
    uint32_t m_Id = 7;
    float m_Weight = 0.5f;

    static const char* GetTypeString() { return "Leaf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Id, "m_Id");
        transfer.Transfer(m_Weight, "m_Weight");
    }
};

struct Tree
{
    kelvora::math::xform m_X;
    kelvora::math::float4 m_V;
    OffsetPtr<Leaf> m_Leaf;
    uint32_t m_ValueCount = 0;
    OffsetPtr<uint32_t> m_Values;
    uint32_t m_LeafCount = 0;
    OffsetPtr<Leaf> m_Leaves;
    kelvora::staticvector<int32_t, 4> m_Goals;
    float m_Tail = 2.0f;

    static const char* GetTypeString() { return "Tree"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_V, "m_V");
        transfer.Transfer(m_Leaf, "m_Leaf");
        kelvora::TransferBlobArray(transfer, m_ValueCount, m_Values, "m_Values");
        kelvora::TransferBlobArray(transfer, m_LeafCount, m_Leaves, "m_Leaves");
        transfer.Transfer(m_Goals, "m_Goals");
        transfer.Transfer(m_Tail, "m_Tail");
    }
};

/// The owner of a Tree constant, as clips and avatars own theirs.
struct TreeOwner
{
    static constexpr uint32_t kBlockSize = 4096;
    kelvora::memory::ChainedAllocator allocator{kBlockSize};
    uint32_t size = 0;  // "m_TreeSize"
    Tree* tree = nullptr;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        kelvora::TransferConstant(transfer, allocator, size, "m_TreeSize", tree, "m_Tree");
    }
};
}  // namespace record_test
