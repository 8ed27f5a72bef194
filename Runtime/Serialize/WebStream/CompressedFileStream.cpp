/*
 * Decodes an LZMA payload as it arrives in pieces and, in the memory variant, stores the output in
 * payload blocks. The first piece fed sets up the decoder from its 13-byte header. Each piece is
 * then decoded through one reused output buffer and handed to ProcessDecompressedData, after which
 * the progress counter moves on. Finish or the destructor gives the decoder's memory back.
 * Decoders share one process-wide 8 MiB dictionary buffer, guarded by a mutex and lent to one at a
 * time.
 */
#include "Runtime/Serialize/WebStream/CompressedFileStream.h"

#include <lzma/LzmaDec.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"

namespace
{
constexpr size_t kSharedDictionarySize = 8388608;
constexpr size_t kSmallestDictionary = 4096;
constexpr size_t kLargestDictionary = size_t(64) << 20;

// The mutex guards both fields. The buffer outlives each loan, so the next decoder reuses it
// instead of allocating again.
struct SharedDictionary
{
    Mutex mutex;
    void* buffer = nullptr;
    bool inUse = false;
};

SharedDictionary& GetSharedDictionary()
{
    static SharedDictionary* shared = new SharedDictionary;  // lives to shut-down
    return *shared;
}

// Only a request of exactly 8,388,608 bytes can get the shared buffer. If another decoder holds
// it, or it can't be allocated, the request falls through to a block of its own, so two such
// streams can decode side by side.
void* LzmaAllocate(void*, size_t size)
{
    if (size == kSharedDictionarySize)
    {
        SharedDictionary& shared = GetSharedDictionary();
        MutexLock lock(shared.mutex);
        if (!shared.inUse)
        {
            if (!shared.buffer)
                shared.buffer = GetMemoryManager().AllocateMemory(size, 16, kMemFile,
                                                                  kAllocateOptionReturnNullIfOutOfMemory);
            if (shared.buffer)
            {
                shared.inUse = true;
                return shared.buffer;
            }
        }
    }
    return GetMemoryManager().AllocateMemory(size, 16, kMemFile, kAllocateOptionReturnNullIfOutOfMemory);
}

// Recognises the shared buffer by its address: that one is only marked free, anything else goes
// back to the memory manager. Null arrives here when setup failed before the dictionary was
// allocated.
void LzmaRelease(void*, void* address)
{
    if (!address)
        return;
    SharedDictionary& shared = GetSharedDictionary();
    {
        MutexLock lock(shared.mutex);
        if (address == shared.buffer)
        {
            shared.inUse = false;
            return;
        }
    }
    GetMemoryManager().FreeMemory(address, kMemFile);
}

ISzAlloc s_LzmaAllocator = {&LzmaAllocate, &LzmaRelease};

// Assembled byte by byte, so neither alignment nor host byte order matters: 00 00 10 00 gives
// 0x00100000, or 1,048,576.
uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

struct LzmaDecoderState
{
    CLzmaDec decoder;
};

void ReleaseSharedLzmaDictionary()
{
    SharedDictionary& shared = GetSharedDictionary();
    MutexLock lock(shared.mutex);
    // A buffer on loan is left alone, since a decoder still reads and writes its window there.
    if (shared.buffer && !shared.inUse)
    {
        GetMemoryManager().FreeMemory(shared.buffer, kMemFile);
        shared.buffer = nullptr;
    }
}

bool IsSharedLzmaDictionaryInUse()
{
    SharedDictionary& shared = GetSharedDictionary();
    MutexLock lock(shared.mutex);
    return shared.inUse;
}

// Constructor and destructor are defined here because the unique_ptr member needs the complete
// LzmaDecoderState, which the header only forward-declares.
CompressedFileStream::CompressedFileStream() = default;

CompressedFileStream::~CompressedFileStream()
{
    ReleaseDecoder();
}

// May run repeatedly: after Finish, the destructor's call finds both pointers null. The dictionary
// is returned separately from the probability tables because DecodeHeader allocated it itself,
// outside the LZMA library.
void CompressedFileStream::ReleaseDecoder()
{
    if (m_Decoder)
    {
        CLzmaDec& decoder = m_Decoder->decoder;
        LzmaDec_FreeProbs(&decoder, &s_LzmaAllocator);
        LzmaRelease(nullptr, decoder.dic);
        decoder.dic = nullptr;
        m_Decoder.reset();
    }
    if (m_Output)
    {
        GetMemoryManager().FreeMemory(m_Output, kMemFile);
        m_Output = nullptr;
    }
}

void CompressedFileStream::Finish()
{
    ReleaseDecoder();
}

// On success, bytes and length are moved past the header so that FeedData decodes the rest of the
// same piece. The whole header must be in the first piece; a shorter one is an error, not a reason
// to wait.
bool CompressedFileStream::DecodeHeader(const uint8_t*& bytes, size_t& length)
{
    if (length < kLzmaHeaderSize)
    {
        SetError(FormatLogText(kWebStreamLzmaHeaderTooShort, int(length), int(kLzmaHeaderSize)));
        return false;
    }
    const uint32_t size = ReadLittleEndian32(bytes + LZMA_PROPS_SIZE);
    // Refused before the decoder, its window or any block is allocated.
    std::string tooLarge;
    if (IsWebStreamPayloadTooLarge(size, tooLarge))
    {
        SetError(tooLarge);
        return false;
    }

    m_Decoder = std::make_unique<LzmaDecoderState>();
    CLzmaDec& decoder = m_Decoder->decoder;
    LzmaDec_Construct(&decoder);
    SRes result = LzmaDec_AllocateProbs(&decoder, bytes, LZMA_PROPS_SIZE, &s_LzmaAllocator);
    if (result == SZ_OK)
    {
        // The window never needs to be larger than the output; the decoder
        // bounds its match distances by prop.dicSize, so it is lowered to
        // match. Beyond the largest window of the standard presets a header
        // is refused rather than granted gigabytes.
        size_t window = decoder.prop.dicSize;
        // With an 8 MiB window in the header, a 1 MiB payload gets a 1 MiB window, a 100-byte
        // payload gets 4,096 bytes, and a 20 MiB payload keeps 8 MiB and so qualifies for the
        // shared buffer.
        if (window > size)
            window = size > kSmallestDictionary ? size : kSmallestDictionary;
        // Tested after the lowering, so a 128 MiB window is still accepted when the payload is
        // only 10 MiB.
        if (window > kLargestDictionary)
            result = SZ_ERROR_UNSUPPORTED;
        else if ((decoder.dic = static_cast<Byte*>(LzmaAllocate(nullptr, window))) != nullptr)
        {
            decoder.dicBufSize = window;
            decoder.prop.dicSize = UInt32(window);
        }
        else
            result = SZ_ERROR_MEM;
    }
    if (result != SZ_OK)
    {
        SetError(FormatLogText(kWebStreamLzmaPropertiesRejected, int(result), bytes[0], bytes[1], bytes[2], bytes[3],
                               bytes[4]));
        ReleaseDecoder();
        return false;
    }
    LzmaDec_Init(&decoder);
    // No piece is larger than the payload, so a small payload needs no full
    // output buffer.
    m_OutputSize = size < kOutputBufferSize ? (size > 0 ? size : 1) : kOutputBufferSize;
    m_Output = static_cast<uint8_t*>(
        GetMemoryManager().AllocateMemory(m_OutputSize, 16, kMemFile, kAllocateOptionReturnNullIfOutOfMemory));
    if (!m_Output)
    {
        SetError(kWebStreamDecompressionFailure);
        ReleaseDecoder();
        return false;
    }
    m_UncompressedSize.store(size, std::memory_order_release);
    m_HeaderDecoded = true;
    bytes += kLzmaHeaderSize;
    length -= kLzmaHeaderSize;
    return true;
}

void CompressedFileStream::FeedData(const uint8_t* bytes, size_t length)
{
    if (HasError())
        return;
    if (!m_HeaderDecoded && !DecodeHeader(bytes, length))
        return;
    if (!m_Decoder)
        return;  // finished already
    CLzmaDec& decoder = m_Decoder->decoder;
    const uint64_t size = m_UncompressedSize.load(std::memory_order_relaxed);
    while (length > 0)
    {
        const uint64_t done = m_Decompressed.load(std::memory_order_relaxed);
        // Only the header's size decides how long the payload is: anything
        // after it (an end marker, or stray bytes) is not looked at.
        if (done >= size)
            return;
        // A 600,000-byte payload comes out in at least three pieces; with ample input they are
        // 262,144, 262,144 and 75,712 bytes. Only the last is decoded with LZMA_FINISH_END, as the
        // stream should end there.
        const uint64_t remaining = size - done;
        SizeT outLength = remaining < m_OutputSize ? SizeT(remaining) : m_OutputSize;
        const ELzmaFinishMode finish = remaining <= kOutputBufferSize ? LZMA_FINISH_END : LZMA_FINISH_ANY;
        // Both lengths go in as the room available and come back as the bytes consumed and
        // produced.
        SizeT inLength = length;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result = LzmaDec_DecodeToBuf(&decoder, m_Output, &outLength, bytes, &inLength, finish, &status);
        if (result != SZ_OK)
        {
            SetError(kWebStreamDecompressionFailure);
            return;
        }
        if (outLength > 0)
        {
            if (!ProcessDecompressedData(m_Output, outLength))
                return;
            // Stored only after the piece is processed: ProcessDecompressedData uses the old count
            // as its write position, and a thread that reads the new count must find the bytes
            // already in place.
            m_Decompressed.store(done + outLength, std::memory_order_release);
        }
        bytes += inLength;
        length -= inLength;
        // An end marker before the declared size: the stream can give no
        // more, and the short output is caught when the download ends.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || (outLength == 0 && inLength == 0))
            return;
    }
}

// --- Into memory blocks -------------------------------------------------------

bool CompressedFileStreamMemory::ProcessDecompressedData(const uint8_t* bytes, size_t byteCount)
{
    // The first piece reserves for the whole declared size; later pieces find the blocks reserved
    // and just write.
    if (!m_Blocks.IsReserved() && !m_Blocks.Reserve(size_t(GetExpectedSize())))
    {
        SetAllocationError(kWebStreamBlockArrayAllocationFailed, int(GetExpectedSize()));
        return false;
    }
    if (!m_Blocks.Write(size_t(DecompressedSoFar()), bytes, byteCount))
    {
        SetAllocationError(kWebStreamBlockAllocationFailed, int(PayloadBlocks::kBlockSize));
        return false;
    }
    return true;
}

// Adds a file only once the payload is decoded up to its end: with end 500, nothing is added at
// 499 decoded bytes. The entry refers to the blocks, without a copy of the data.
void CompressedFileStreamMemory::AddFile(const std::string& name, uint32_t start, uint32_t end)
{
    if (GetProcessedSize() >= end)
        m_Entries.push_back({name, end, m_Blocks.Array(), start});
}

void CompressedFileStreamMemory::Finish()
{
    ReadDirectory(false);
    VerifyCRC();
    // Frees the decoder and output buffer only; m_Blocks stays, as the entries refer to it.
    CompressedFileStream::Finish();
}
