#pragma once
// The decoders of a web-stream container's payload. The decoding thread
// feeds them; the main thread reads the directory and the sizes while they
// run, so the sizes are atomic and the directory and the error sit behind
// the entries lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/WebStream/PayloadBlocks.h"

/// The largest payload a container may declare (or, without a declared size,
/// deliver). The decoders allocate as the declared size asks, so a small
/// LZMA stream that declares gigabytes would otherwise be granted them; a
/// larger declaration is refused with kWebStreamPayloadTooLarge before
/// anything is allocated for it. The default is far above any real bundle.
inline constexpr uint64_t kDefaultMaxWebStreamDeclaredSize = uint64_t(1) << 30;
void SetMaxWebStreamDeclaredSize(uint64_t bytes);
uint64_t GetMaxWebStreamDeclaredSize();
/// True (and the limit's error text in outError) when size is over the limit.
bool IsWebStreamPayloadTooLarge(uint64_t size, std::string& outError);

/// One contained file: its bytes are [start, end) of the concatenated blocks.
struct FileStreamEntry
{
    std::string name;
    uint32_t end = 0;
    const uint8_t* const* blocks = nullptr;  // null for streams that keep no blocks
    uint32_t start = 0;
};

class FileStream
{
public:
    /// The directory lies in the payload's first 102,400 bytes.
    static constexpr size_t kDirectoryLimit = 102400;

    enum Kind : int
    {
        kCompressedMemory = 0,
        kCompressedDiskCache = 1,
        kUncompressedMemory = 2,
        kUncompressedDiskCache = 3,
    };

    FileStream() = default;
    virtual ~FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    /// Lists a file, or leaves it out while its bytes have not all arrived.
    /// Called with the entries lock held.
    virtual void AddFile(const std::string& name, uint32_t start, uint32_t end) = 0;
    /// Called once when no more data will come.
    virtual void Finish() = 0;
    virtual void FeedData(const uint8_t* bytes, size_t length) = 0;
    virtual int GetKind() const = 0;
    /// The payload's decoded size.
    virtual uint64_t GetExpectedSize() const = 0;
    /// Decoded bytes produced so far.
    virtual uint64_t GetProcessedSize() const = 0;

    /// Re-reads the directory from the bytes decoded so far. With
    /// forgetFreshError (the per-frame pass) a failure leaves no error behind
    /// unless one was there already, because a directory that has partly
    /// arrived is read again later.
    bool ReadDirectory(bool forgetFreshError);
    /// CRC-32 over every listed file in directory order; a mismatch is an error.
    void VerifyCRC();

    void SetExpectedCRC(uint32_t crc) { m_ExpectedCRC = crc; }
    uint32_t GetExpectedCRC() const { return m_ExpectedCRC; }

    bool HasError() const { return m_HasError.load(std::memory_order_acquire); }
    std::string GetError();
    void SetError(const std::string& message);

    /// Guards the entries (and the error).
    Mutex& GetEntriesMutex() { return m_EntriesMutex; }
    /// Read with the entries lock held.
    const std::vector<FileStreamEntry>& GetEntries() const { return m_Entries; }

    /// The decoded payload; null for streams that write elsewhere.
    virtual const PayloadBlocks* GetBlocks() const { return nullptr; }
    /// Bytes written into the blocks so far (what readers may look at).
    virtual uint64_t GetAvailableSize() const { return GetProcessedSize(); }
    /// The bound a directory entry's end must keep: the payload's size, or
    /// the most a 32-bit payload can hold while that size is not known yet.
    virtual uint64_t GetDirectoryBound() const { return GetExpectedSize(); }

    /// Whether the web stream may replace this stream by its memory variant
    /// after an error on the first chunk: a disk-cache stream whose cache
    /// failed may; a stream whose data are bad may not, since the memory
    /// variant would only fail again (or take a directory the cache refused).
    virtual bool CanRetryInMemory() const { return false; }

protected:
    /// The allocation messages, without their line break, as the error.
    void SetAllocationError(const char* format, int value);
    /// Replaces the entries by the directory read from bytes[0, limit),
    /// holding the entries lock; no entry may end past bound, and every name
    /// must pass AcceptsName. False (no entries, no error set) when it does
    /// not read.
    bool ParseDirectory(const uint8_t* bytes, size_t limit, uint64_t bound);
    /// A stream that writes the files under their names refuses some.
    virtual bool AcceptsName(const std::string& name) const { return true; }

    std::vector<FileStreamEntry> m_Entries;
    Mutex m_EntriesMutex;

private:
    std::string m_Error;
    std::atomic<bool> m_HasError{false};
    uint32_t m_ExpectedCRC = 0;
};

/// A stored payload copied into memory blocks.
class UncompressedFileStream : public FileStream
{
public:
    /// sizeKnown false (format versions 0 and 1): the payload is whatever
    /// arrives, and the blocks grow with it.
    UncompressedFileStream(uint64_t expectedSize, bool sizeKnown);

    void AddFile(const std::string& name, uint32_t start, uint32_t end) override;
    void Finish() override;
    void FeedData(const uint8_t* bytes, size_t length) override;
    int GetKind() const override { return kUncompressedMemory; }
    uint64_t GetExpectedSize() const override;
    uint64_t GetProcessedSize() const override { return m_Received.load(std::memory_order_acquire); }
    const PayloadBlocks* GetBlocks() const override { return &m_Blocks; }
    uint64_t GetAvailableSize() const override { return m_Written.load(std::memory_order_acquire); }
    uint64_t GetDirectoryBound() const override;

protected:
    uint64_t GetDeclaredSize() const { return m_Expected; }

private:
    PayloadBlocks m_Blocks;
    uint64_t m_Expected;
    bool m_SizeKnown;
    std::atomic<bool> m_Finished{false};
    std::atomic<uint64_t> m_Received{0};
    std::atomic<uint64_t> m_Written{0};
};
