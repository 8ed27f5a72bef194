#pragma once
// BinaryWriteTransfer: runs a field walk that appends each field's bytes to
// a CacheBlockWriter, little-endian, with padding only where the walk calls
// Align. Include only from files that implement field walks.
//
// With a resource image sink installed, a walk may send its next array or
// string to a resource image, as the reading walk takes it from one:
//   if constexpr (TransferFunction::kIsWriting)
//       transfer.SelectResourceImage(kResourceImageRegular);
//   if constexpr (TransferFunction::kIsReading)
//       transfer.GetCachedReader().SelectResourceImage(kResourceImageRegular);
//   transfer.Transfer(m_Vertices, "m_Vertices");
// The object data then hold (count, offset) and the bytes go to the sink.
#include "Runtime/Serialize/Transfer/CacheBlockWriter.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Runtime/Serialize/Transfer/ResourceImageSink.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"
#include "Runtime/Serialize/Transfer/TransferBase.h"

class BinaryWriteTransfer : public TransferBase
{
public:
    static constexpr bool kIsWriting = true;
    static constexpr int32_t kNoBuildTarget = -2;

    /// converter: turns instance ids into (file id, path id) with option
    /// kReadWriteFromSerializedFile; null asks the object model
    /// (InstanceIdToSerializedIdentifier).
    explicit BinaryWriteTransfer(uint32_t options, int32_t buildTarget = kNoBuildTarget,
                                 PersistentReferenceConverter* converter = nullptr)
        : TransferBase(options), m_BuildTarget(buildTarget), m_Converter(converter)
    {
    }

    /// The writer to InitWrite before the walk and CompleteWriting after it.
    CacheBlockWriter& GetCachedWriter() { return m_Writer; }
    int32_t GetBuildTarget() const { return m_BuildTarget; }

    // --- Resource images ---
    /// The sink of the arrays a walk sends to a resource image (not owned);
    /// null, the default, writes every array inline.
    void SetResourceImageSink(ResourceImageSink* sink) { m_ImageSink = sink; }
    ResourceImageSink* GetResourceImageSink() const { return m_ImageSink; }
    /// Sends the next array of plain elements or string to the image of slot:
    /// it writes (count, offset) and its bytes go to the sink. One selection
    /// serves one array; arrays of structured elements are written inline
    /// and leave the selection for the next one, as the reader does. False,
    /// selecting nothing, without a sink or for a slot that does not exist;
    /// the reading walk then finds no image for the slot either.
    bool SelectResourceImage(int slot);
    /// The selected slot, or kNoResourceImage.
    int GetActiveResourceImage() const { return m_ActiveImage; }
    static constexpr int kNoResourceImage = -1;

    template <class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        Write(data);
    }
    void Align() { m_Writer.Align(); }

    /// Raw bytes whose layout no type tree describes: the count, then the
    /// bytes and an Align (even for 0 bytes).
    void TransferTypelessSize(uint32_t& count, const char* name, uint32_t metaFlags = 0) { m_Writer.Write32(count); }
    void TransferTypelessData(uint32_t count, const void* source);

    /// One reference: (m_FileID, m_PathID) with kReadWriteFromSerializedFile,
    /// else (instance id, 0).
    void TransferPPtr(int32_t instanceId);
    void TransferString(const std::string& text);

private:
    template <class T>
    void Write(T& data)
    {
        using Traits = SerializeTraits<T>;
        if constexpr (Traits::kCategory == SerializeCategory::Basic)
        {
            if constexpr (std::is_same_v<T, bool>)
                m_Writer.Write8(data ? 1 : 0);
            else
                m_Writer.WriteValue(data);
        }
        else if constexpr (Traits::kCategory == SerializeCategory::String)
            TransferString(data);
        else if constexpr (Traits::kCategory == SerializeCategory::Array)
            WriteArray(data);
        else if constexpr (Traits::kCategory == SerializeCategory::Pair)
        {
            Write(data.first);
            Write(data.second);
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Reference)
            TransferPPtr(Traits::GetInstanceId(data));
        else
            Traits::Transfer(data, *this);
    }

    template <class Container>
    void WriteArray(Container& array)
    {
        using Element = typename SerializeTraits<Container>::ElementType;
        if constexpr (SerializeTraits<Element>::kIsPlainBlock)
        {
            if (m_ActiveImage != kNoResourceImage)
            {
                WriteToResourceImage(uint32_t(array.size()), array.data(), array.size() * sizeof(Element));
                return;
            }
        }
        m_Writer.Write32(uint32_t(array.size()));
        if constexpr (SerializeTraits<Element>::kIsPlainBlock)
        {
            // The encoding of the elements is their memory: one block copy.
            if (!array.empty())
                m_Writer.Write(array.data(), array.size() * sizeof(Element));
        }
        else
        {
            for (Element& element : array)
                Write(element);
        }
    }

    /// (count, offset) in the object data, the bytes to the sink; clears the
    /// selection.
    void WriteToResourceImage(uint32_t count, const void* bytes, size_t size);

    CacheBlockWriter m_Writer;
    int32_t m_BuildTarget;
    PersistentReferenceConverter* m_Converter;
    ResourceImageSink* m_ImageSink = nullptr;
    int m_ActiveImage = kNoResourceImage;
};
