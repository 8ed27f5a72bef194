#pragma once
// PPtrRemapTransfer: runs a field walk that visits every object reference
// and hands its instance id to a GenerateIDFunctor, which may replace it.
// Fields that cannot hold references are skipped at compile time. Around
// every field with non-zero meta flags that can hold references, the flags
// are pushed, so the functor sees the union of the flags of all enclosing
// fields. Include only from files that implement field walks.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"
#include "Runtime/Serialize/Transfer/TransferBase.h"

/// Decides the instance id a reference gets in a remap pass (collecting
/// references, cloning, the collector of unused assets).
class GenerateIDFunctor
{
public:
    /// metaFlags: the union of the meta flags of the fields around the
    /// reference. Returns the id to store (with write-back on).
    virtual int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) = 0;
    virtual ~GenerateIDFunctor() = default;
};

class PPtrRemapTransfer : public TransferBase
{
public:
    static constexpr bool kIsRemapping = true;

    /// writeBack: store the functor's answer in each reference.
    PPtrRemapTransfer(uint32_t options, bool writeBack);
    PPtrRemapTransfer(const PPtrRemapTransfer&) = delete;
    PPtrRemapTransfer& operator=(const PPtrRemapTransfer&) = delete;

    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }
    /// The functor's answers are stored back into the references.
    bool IsWritingBack() const { return m_WriteBack; }

    template <class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (SerializeTraits<T>::kMayHoldReferences)
        {
            if (metaFlags)
            {
                PushMetaFlag(metaFlags);
                Visit(data);
                PopMetaFlag();
            }
            else
                Visit(data);
        }
    }
    void Align() {}
    void TransferTypelessSize(uint32_t&, const char*, uint32_t = 0) {}
    void TransferTypelessData(uint32_t, const void*) {}

    /// One reference: the functor's id for it, stored back when asked.
    void TransferPPtr(int32_t& instanceId)
    {
        const int32_t generated = m_Functor->GenerateID(instanceId, m_CurrentMetaFlags);
        if (m_WriteBack)
            instanceId = generated;
    }

    void PushMetaFlag(uint32_t flags);
    void PopMetaFlag();
    uint32_t GetCurrentMetaFlags() const { return m_CurrentMetaFlags; }

private:
    template <class T>
    void Visit(T& data)
    {
        using Traits = SerializeTraits<T>;
        if constexpr (Traits::kCategory == SerializeCategory::Array)
        {
            for (auto& element : data)
                Transfer(element, "data");
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Pair)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Reference)
        {
            int32_t instanceId = Traits::GetInstanceId(data);
            const int32_t before = instanceId;
            TransferPPtr(instanceId);
            if (instanceId != before)
                Traits::SetInstanceId(data, instanceId);
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Structure)
            Traits::Transfer(data, *this);
    }

    GenerateIDFunctor* m_Functor = nullptr;
    dynamic_array<uint32_t> m_MetaFlagStack;  // temporary allocations; bottom entry 0
    uint32_t m_CurrentMetaFlags = 0;
    bool m_WriteBack;
};
