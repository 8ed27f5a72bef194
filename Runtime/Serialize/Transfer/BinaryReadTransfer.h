#pragma once
// BinaryReadTransfer: runs a field walk that fills each field from a
// CacheBlockReader. Counts read from the data are checked by the reader
// before anything is allocated; a walk over damaged data completes with
// zeros (the reader reports the corruption once). Include only from files
// that implement field walks.
#include "Runtime/Serialize/Transfer/CacheBlockReader.h"
#include "Runtime/Serialize/Transfer/ReferenceConversion.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"
#include "Runtime/Serialize/Transfer/TransferBase.h"

class BinaryReadTransfer : public TransferBase
{
public:
    static constexpr bool kIsReading = true;

    /// converter: turns (file id, path id) into instance ids with option
    /// kReadWriteFromSerializedFile; null asks the object model
    /// (SerializedIdentifierToInstanceId).
    explicit BinaryReadTransfer(uint32_t options, PersistentReferenceConverter* converter = nullptr)
        : TransferBase(options), m_Converter(converter)
    {
    }

    /// The reader to InitRead before the walk and End after it.
    CacheBlockReader& GetCachedReader() { return m_Reader; }

    template <class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        Read(data);
    }
    void Align() { m_Reader.Align(); }
    void ReadDirect(void* destination, size_t n) { m_Reader.Read(destination, n); }

    /// The byte count of a typeless block; 0 when the data cannot hold that
    /// many bytes (reported as corruption).
    void TransferTypelessSize(uint32_t& outCount, const char* name, uint32_t metaFlags = 0);
    /// The block's bytes into destination (skipped when null), then Align.
    /// 0 bytes do nothing, not even the Align.
    void TransferTypelessData(uint32_t count, void* destination);

    int32_t TransferPPtr();
    void TransferString(std::string& outText);
    /// As TransferString, for a text the caller copies at once (an object's
    /// name): a text of fewer than capacity bytes goes into buffer,
    /// NUL-terminated, with no heap allocation; a longer one, or one taken
    /// from a resource image, goes into overflow. Returns the text read
    /// (buffer or overflow.c_str()); "" after corruption, as TransferString.
    const char* TransferStringToBuffer(char* buffer, size_t capacity, std::string& overflow);

private:
    /// A text: its count, then its bytes from the active resource image
    /// (which it then leaves) or from the stream once the count is checked;
    /// out is cleared when the image holds no such bytes or the count is
    /// corrupt. A stream text shorter than capacity goes into buffer (none
    /// when null), any other into out. Answers the terminated text.
    const char* ReadText(std::string& out, char* buffer, size_t capacity);
    template <class T>
    void Read(T& data)
    {
        using Traits = SerializeTraits<T>;
        if constexpr (Traits::kCategory == SerializeCategory::Basic)
        {
            if constexpr (std::is_same_v<T, bool>)
                data = m_Reader.Read8() != 0;
            else
                data = m_Reader.ReadValue<T>();
        }
        else if constexpr (Traits::kCategory == SerializeCategory::String)
            TransferString(data);
        else if constexpr (Traits::kCategory == SerializeCategory::Array)
            ReadArray(data);
        else if constexpr (Traits::kCategory == SerializeCategory::Pair)
        {
            Read(data.first);
            Read(data.second);
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Reference)
            Traits::SetInstanceId(data, TransferPPtr());
        else
            Traits::Transfer(data, *this);
    }

    template <class Container>
    void ReadArray(Container& array)
    {
        using ArrayTraits = SerializeTraits<Container>;
        using Element = typename ArrayTraits::ElementType;
        constexpr bool kPlain = SerializeTraits<Element>::kIsPlainBlock;
        const uint32_t count = m_Reader.Read32();
        if constexpr (kPlain)
        {
            if (m_Reader.GetActiveResourceImage())
            {
                ReadArrayFromResourceImage(array, count);
                return;
            }
        }
        if (!m_Reader.CheckCount(count, SerializeTraits<Element>::kMinBytes))
        {
            array.clear();
            return;
        }
        ArrayTraits::ResizeForRead(array, count, kPlain);
        if (array.size() != count)
        {
            array.clear();  // out of memory, already reported by the memory manager
            return;
        }
        if constexpr (kPlain)
        {
            if (count)
                m_Reader.Read(array.data(), size_t(count) * sizeof(Element));
        }
        else
        {
            for (Element& element : array)
                Read(element);
        }
    }

    /// (count, offset) in the object data; the elements come from the
    /// active resource image, which is then deselected.
    template <class Container>
    void ReadArrayFromResourceImage(Container& array, uint32_t count)
    {
        using Element = typename SerializeTraits<Container>::ElementType;
        const uint32_t offset = m_Reader.Read32();
        const size_t bytes = size_t(count) * sizeof(Element);
        const uint8_t* source = count ? m_Reader.GetResourceImageData(offset, bytes) : nullptr;
        m_Reader.SetActiveResourceImage(nullptr);
        array.clear();
        if (!source)
            return;
        SerializeTraits<Container>::ResizeForRead(array, count, true);
        if (array.size() == count)
            std::memcpy(array.data(), source, bytes);
        else
            array.clear();
    }

    CacheBlockReader m_Reader;
    PersistentReferenceConverter* m_Converter;
};
