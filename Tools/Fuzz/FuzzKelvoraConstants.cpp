// Reads bytes as the stored form of an avatar's constants: a skeleton, its
// reference pose, a human bound to a skeleton of its own, and a value
// constant, behind their owner's byte size. Whatever the bytes, the readers
// must give records that ValidateSkeleton and ValidateHuman either refuse or
// that evaluate without touching memory outside their arrays: a valid
// skeleton's pose goes through the whole-pose and chain conversions, a valid
// human's mapped nodes are read from it, and a value constant builds its
// values and blends them.
//
// Byte 0 picks the form: low bit clear, the rest is the stored form as it
// is; low bit set, the next four bytes give a skeleton and a human that the
// builder makes and writes, and the rest are (two-byte offset, value)
// triples that damage the written bytes.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/AnimationRuntime/Human.h"
#include "Runtime/AnimationRuntime/Skeleton.h"
#include "Runtime/AnimationRuntime/ValueArray.h"
#include "Runtime/Core/Log/Log.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using namespace kelvora;
using skeleton::Node;
using skeleton::Skeleton;
using skeleton::SkeletonPose;

/// The avatar's constants as one tree.
struct Constants
{
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_Pose;
    OffsetPtr<human::Human> m_Human;
    OffsetPtr<ValueArrayConstant> m_Values;

    static const char* GetTypeString() { return "FuzzAvatarConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_Pose, "m_Pose");
        transfer.Transfer(m_Human, "m_Human");
        transfer.Transfer(m_Values, "m_Values");
    }
};

struct Owner
{
    memory::ChainedAllocator allocator{4096};
    uint32_t size = 0;
    Constants* constants = nullptr;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferConstant(transfer, allocator, size, "m_AvatarSize", constants, "m_Avatar");
    }
};

dynamic_array<uint8_t> Write(Owner& owner)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { owner.Transfer(transfer); });
}

void Read(Owner& owner, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { owner.Transfer(transfer); });
}

/// Every piece a heap allocation of its own, so that the sanitizer sees a
/// read past any array the evaluation touches.
class HeapAllocator final : public memory::Allocator
{
public:
    ~HeapAllocator() override
    {
        for (void* p : m_Pieces)
            std::free(p);
    }
    void* Allocate(size_t size, size_t align) override
    {
        if (align < alignof(void*))
            align = alignof(void*);
        void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
        if (p)
            m_Pieces.PushBack(p);
        return p;
    }
    void Deallocate(void*) override {}

private:
    dynamic_array<void*> m_Pieces;
};

template <class T>
T* New(memory::Allocator& allocator, uint32_t count = 1)
{
    T* items = static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignof(T)));
    for (uint32_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

/// A skeleton of nodes (parents from the seed), one per pose transform.
Skeleton* BuildSkeleton(memory::Allocator& allocator, uint32_t nodes, uint8_t seed)
{
    Skeleton* s = New<Skeleton>(allocator);
    Node* n = New<Node>(allocator, nodes);
    uint32_t* ids = New<uint32_t>(allocator, nodes);
    skeleton::Axes* axes = New<skeleton::Axes>(allocator, 2);
    for (uint32_t i = 0; i < nodes; ++i)
    {
        n[i].m_ParentId = i == 0 ? -1 : int32_t((i * 7u + seed) % i);
        n[i].m_AxesId = (i + seed) % 3 == 0 ? -1 : int32_t(i % 2);
        ids[i] = i * 2654435761u;
    }
    s->m_Count = nodes;
    s->m_Node.Set(n);
    s->m_ID.Set(ids);
    s->m_AxesCount = 2;
    s->m_AxesArray.Set(axes);
    return s;
}

dynamic_array<uint8_t> Generate(const uint8_t* bytes)
{
    Owner owner;
    memory::TransferAllocatorScope scope(&owner.allocator);
    memory::Allocator& a = owner.allocator;
    Constants* c = New<Constants>(a);
    const uint32_t nodes = 1 + bytes[0] % 40;
    c->m_Skeleton.Set(BuildSkeleton(a, nodes, bytes[1]));
    SkeletonPose* pose = New<SkeletonPose>(a);
    pose->m_Count = nodes;
    pose->m_X.Set(New<math::xform>(a, nodes));
    c->m_Pose.Set(pose);

    human::Human* h = New<human::Human>(a);
    h->m_Skeleton.Set(BuildSkeleton(a, nodes, bytes[2]));
    SkeletonPose* reference = New<SkeletonPose>(a);
    reference->m_Count = nodes;
    reference->m_X.Set(New<math::xform>(a, nodes));
    h->m_SkeletonPose.Set(reference);
    for (uint32_t i = 0; i < human::kLastBone; ++i)
        h->m_HumanBoneIndex[i] = int32_t((i + bytes[2]) % nodes);
    human::Hand* hand = New<human::Hand>(a);
    for (uint32_t i = 0; i < kHandBoneCount; ++i)
        hand->m_HandBoneIndex[i] = (i + bytes[3]) % 3 == 0 ? -1 : int32_t((i * bytes[3]) % nodes);
    h->m_LeftHand.Set(hand);
    h->m_HasLeftHand = true;
    c->m_Human.Set(h);

    const uint32_t types[] = {kFloatType, kInt32Type, kBoolType, kPositionType, kQuaternionType,
                              kScaleType, kTriggerType, 2, kFloatType};
    c->m_Values.Set(CreateValueArrayConstant(types, 1 + bytes[3] % 9, a));
    owner.constants = c;
    owner.size = 4096;
    return Write(owner);
}

void Evaluate(const Skeleton& s, const SkeletonPose& local, memory::Allocator& allocator)
{
    SkeletonPose* global = skeleton::CreateSkeletonPose(s, allocator);
    SkeletonPose* back = skeleton::CreateSkeletonPose(s, allocator);
    Check(global && back);
    skeleton::SkeletonPoseComputeGlobal(s, local, *global);
    skeleton::SkeletonPoseComputeLocal(s, *global, *back);
    const int32_t last = int32_t(s.m_Count - 1);
    skeleton::SkeletonPoseComputeGlobalChain(s, local, *global, last, 0);
    skeleton::SkeletonPoseComputeLocalChain(s, *global, *back, last, 0);
    skeleton::SkeletonPoseComputeGlobalQChain(s, local, *global, last, 0);
    skeleton::SkeletonPoseComputeLocalQChain(s, *global, *back, last, 0);
}

void CheckConstants(Owner& owner)
{
    Check(owner.constants != nullptr);
    Constants& c = *owner.constants;
    HeapAllocator scratch;
    if (const Skeleton* s = c.m_Skeleton.Get())
    {
        const SkeletonPose* poses[] = {c.m_Pose.Get()};
        if (skeleton::ValidateSkeleton(*s, poses, 1) && poses[0])
            Evaluate(*s, *poses[0], scratch);
    }
    if (const human::Human* h = c.m_Human.Get())
    {
        const Skeleton* s = h->m_Skeleton.Get();
        if (s && skeleton::ValidateSkeleton(*s, nullptr, 0) && human::ValidateHuman(*h))
        {
            SkeletonPose* pose = skeleton::CreateSkeletonPose(*s, scratch);
            Check(pose != nullptr);
            float sum = 0.0f;
            for (int32_t index : h->m_HumanBoneIndex)
                if (index >= 0)
                    sum += pose->m_X.Get()[index].q.w;
            if (const human::Hand* hand = h->m_LeftHand.Get())
                for (int32_t index : hand->m_HandBoneIndex)
                    if (index >= 0)
                        sum += pose->m_X.Get()[index].s.x;
            Check(sum >= 0.0f);
        }
    }
    if (const ValueArrayConstant* values = c.m_Values.Get())
    {
        Check((values->m_Count == 0) == values->m_ValueArray.IsNull());
        ValueArray* a = CreateValueArray(*values, scratch);
        ValueArray* b = CreateValueArray(*values, scratch);
        ValueArrayMask* mask = CreateValueArrayMask(*values, scratch);
        Check(a && b && mask);
        ValueArrayMaskSet(*mask, true);
        const ValueArray* inputs[] = {a, b};
        const float weights[] = {0.25f, 0.5f};
        ValueArrayBlend(nullptr, *b, *mask, inputs, weights, 2);
        ValueArrayMaskedCopy(*a, *b, *mask);
        // A gather through the identity index list.
        dynamic_array<int32_t> same;
        for (uint32_t i = 0; i < values->m_Count; ++i)
            same.PushBack(int32_t(i));
        ValueArrayGather(*values, *a, *values, *b, same.data());
    }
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
    if (generated && size >= 4)
    {
        bytes = Generate(data);
        for (size_t i = 4; i + 2 < size; i += 3)
            if (!bytes.empty())
                bytes[(data[i] | size_t(data[i + 1]) << 8) % bytes.size()] ^= data[i + 2];
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
            bytes.PushBack(data[i]);
    }
    Owner owner;
    Read(owner, bytes);
    CheckConstants(owner);
    SetConsolePrintHook(nullptr);
    return 0;
}
