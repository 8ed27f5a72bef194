#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"

namespace
{
// Without a converter of its own, a transfer asks the object model, which
// forwards to the persistent manager.
SerializedReference ToSerialized(PersistentReferenceConverter* converter, int32_t instanceId)
{
    if (converter)
        return converter->InstanceIdToSerialized(instanceId);
    const SerializedIdentifier identifier = InstanceIdToSerializedIdentifier(instanceId);
    return {identifier.fileIndex, identifier.localId};
}

int32_t ToInstanceId(PersistentReferenceConverter* converter, SerializedReference reference)
{
    if (converter)
        return converter->SerializedToInstanceId(reference);
    SerializedIdentifier identifier;
    identifier.fileIndex = reference.fileId;
    identifier.localId = reference.pathId;
    return SerializedIdentifierToInstanceId(identifier);
}
}  // namespace

// --- Write ---

void BinaryWriteTransfer::TransferTypelessData(uint32_t count, const void* source)
{
    if (count)
        m_Writer.Write(source, count);
    m_Writer.Align();
}

void BinaryWriteTransfer::TransferPPtr(int32_t instanceId)
{
    if (HasOption(kReadWriteFromSerializedFile))
    {
        SerializedReference reference;
        if (instanceId != 0)
            reference = ToSerialized(m_Converter, instanceId);
        m_Writer.WriteValue(reference.fileId);
        m_Writer.WriteValue(reference.pathId);
    }
    else
    {
        m_Writer.WriteValue(instanceId);
        m_Writer.WriteValue(int32_t(0));
    }
}

bool BinaryWriteTransfer::SelectResourceImage(int slot)
{
    m_ActiveImage = m_ImageSink && slot >= 0 && slot < kResourceImageCount ? slot : kNoResourceImage;
    return m_ActiveImage != kNoResourceImage;
}

void BinaryWriteTransfer::WriteToResourceImage(uint32_t count, const void* bytes, size_t size)
{
    const int slot = m_ActiveImage;
    m_ActiveImage = kNoResourceImage;
    uint32_t offset = 0;
    if (!m_ImageSink->AppendToResourceImage(slot, bytes, size, offset))
    {
        // The sink has said why; the object data must not claim bytes that
        // no image holds.
        m_Writer.SetFailed();
        count = 0;
        offset = 0;
    }
    m_Writer.Write32(count);
    m_Writer.Write32(offset);
}

void BinaryWriteTransfer::TransferString(const std::string& text)
{
    if (m_ActiveImage != kNoResourceImage)
    {
        // No Align: the reader takes the pair and returns, and two 32-bit
        // values keep the position as aligned as it was.
        WriteToResourceImage(uint32_t(text.size()), text.data(), text.size());
        return;
    }
    m_Writer.Write32(uint32_t(text.size()));
    if (!text.empty())
        m_Writer.Write(text.data(), text.size());
    // The string's bytes are always followed by padding to 4, in the binary
    // kinds as in the type tree; a walk's own Align after it adds nothing.
    m_Writer.Align();
}

// --- Read ---

void BinaryReadTransfer::TransferTypelessSize(uint32_t& outCount, const char*, uint32_t)
{
    outCount = m_Reader.Read32();
    if (!m_Reader.CheckCount(outCount, 1))
        outCount = 0;
}

void BinaryReadTransfer::TransferTypelessData(uint32_t count, void* destination)
{
    if (count == 0)
        return;
    if (destination)
        m_Reader.Read(destination, count);
    else
        m_Reader.Skip(count);
    m_Reader.Align();
}

int32_t BinaryReadTransfer::TransferPPtr()
{
    SerializedReference reference;
    reference.fileId = m_Reader.ReadValue<int32_t>();
    reference.pathId = m_Reader.ReadValue<int32_t>();
    if (!HasOption(kReadWriteFromSerializedFile))
        return reference.fileId;
    if (reference == SerializedReference())
        return 0;
    return ToInstanceId(m_Converter, reference);
}

const char* BinaryReadTransfer::ReadText(std::string& out, char* buffer, size_t capacity)
{
    const uint32_t count = m_Reader.Read32();
    if (m_Reader.GetActiveResourceImage())
    {
        const uint32_t offset = m_Reader.Read32();
        const uint8_t* source = count ? m_Reader.GetResourceImageData(offset, count) : nullptr;
        m_Reader.SetActiveResourceImage(nullptr);
        if (source)
            out.assign(reinterpret_cast<const char*>(source), count);
        else
            out.clear();
        return out.c_str();
    }
    if (!m_Reader.CheckCount(count, 1))
    {
        out.clear();
        return out.c_str();
    }
    char* destination = buffer;
    if (buffer != nullptr && count < capacity)
        buffer[count] = '\0';
    else
    {
        out.resize(count);
        destination = out.data();
    }
    if (count)
        m_Reader.Read(destination, count);
    m_Reader.Align();
    return destination;
}

const char* BinaryReadTransfer::TransferStringToBuffer(char* buffer, size_t capacity, std::string& overflow)
{
    // A short text never passes through a std::string.
    return ReadText(overflow, buffer, capacity);
}

void BinaryReadTransfer::TransferString(std::string& outText)
{
    ReadText(outText, nullptr, 0);
}
