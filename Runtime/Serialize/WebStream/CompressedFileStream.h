#pragma once
// The LZMA-compressed payload of a "VornaWeb" container: 5 property bytes,
// an 8-byte little-endian size (the low 32 bits count), then one LZMA stream
// decoded in pieces of at most 262,144 bytes.
#include <memory>

#include "Runtime/Serialize/WebStream/FileStream.h"

struct LzmaDecoderState;

class CompressedFileStream : public FileStream
{
public:
    static constexpr size_t kOutputBufferSize = 262144;
    static constexpr size_t kLzmaHeaderSize = 13;

    CompressedFileStream();
    ~CompressedFileStream() override;

    void Finish() override;
    void FeedData(const uint8_t* bytes, size_t length) override;
    uint64_t GetExpectedSize() const override { return m_UncompressedSize.load(std::memory_order_acquire); }
    uint64_t GetProcessedSize() const override { return m_Decompressed.load(std::memory_order_acquire); }

protected:
    /// Takes the first byteCount bytes of the output buffer, which belong at
    /// the decompressed-so-far position. False stops the decoding.
    virtual bool ProcessDecompressedData(const uint8_t* bytes, size_t byteCount) = 0;
    uint64_t DecompressedSoFar() const { return m_Decompressed.load(std::memory_order_relaxed); }

private:
    bool DecodeHeader(const uint8_t*& bytes, size_t& length);
    void ReleaseDecoder();

    bool m_HeaderDecoded = false;
    std::unique_ptr<LzmaDecoderState> m_Decoder;
    std::atomic<uint64_t> m_UncompressedSize{0};
    std::atomic<uint64_t> m_Decompressed{0};
    uint8_t* m_Output = nullptr;
    size_t m_OutputSize = 0;
};

class CompressedFileStreamMemory : public CompressedFileStream
{
public:
    void AddFile(const std::string& name, uint32_t start, uint32_t end) override;
    void Finish() override;
    int GetKind() const override { return kCompressedMemory; }
    const PayloadBlocks* GetBlocks() const override { return &m_Blocks; }

protected:
    bool ProcessDecompressedData(const uint8_t* bytes, size_t byteCount) override;

private:
    PayloadBlocks m_Blocks;
};

/// The shared 8 MiB dictionary buffer: a decoder asking for exactly that
/// much gets it while no other decoder holds it. Engine shut-down frees it.
void ReleaseSharedLzmaDictionary();
/// True while a decoder holds the shared buffer (for tests).
bool IsSharedLzmaDictionaryInUse();
