#pragma once
// The decoders of a cached download: instead of memory blocks they write
// each contained file into a scratch folder of the asset cache while the
// data arrive, and when the payload is complete they move the folder into
// place under the entry name of the URL and version, mark the files as left
// out of backups and register the entry.
//
// The scratch folder holds "__lock", locked for as long as the stream lives,
// so that the cache's clean-up of scratch folders leaves a download that is
// still being written alone. Whatever is left of the folder when the stream
// is destroyed (a failed, refused or aborted download) is deleted.
//
// The files are written one at a time, in payload order. Their names come
// from the download and are joined below the scratch folder with
// JoinPathInside: an absolute name, one with a ".." component, a NUL or a
// backslash, or one of the cache's own names ("__info", "__lock") makes the
// directory corrupt. A layout one open file cannot follow (files that
// overlap, or two of one name) is a failure of the cache, after which the
// web stream decodes the download in memory instead.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Runtime/Serialize/WebStream/CompressedFileStream.h"
#include "Runtime/Serialize/WebStream/FileStream.h"

class DiskCacheWriter;

/// The URL with the user and password of its authority removed, for logs.
std::string RemoveUrlCredentials(std::string_view url);

class CompressedFileStreamDiskCache : public CompressedFileStream
{
public:
    CompressedFileStreamDiskCache(const std::string& cacheName, uint32_t cacheVersion);
    ~CompressedFileStreamDiskCache() override;

    void AddFile(const std::string& name, uint32_t start, uint32_t end) override;
    /// Moves a complete payload into place; nothing after an error, or when
    /// the payload did not all arrive.
    void Finish() override;
    int GetKind() const override { return kCompressedDiskCache; }
    bool CanRetryInMemory() const override;

    /// The scratch folder; empty once moved into place (tests).
    const std::string& GetTemporaryFolder() const;
    /// The contained file being written; empty when none is open (tests).
    const std::string& GetCurrentFileName() const;

protected:
    bool ProcessDecompressedData(const uint8_t* bytes, size_t byteCount) override;
    bool AcceptsName(const std::string& name) const override;

private:
    bool Fail(const char* message, bool cacheFailure);

    std::unique_ptr<DiskCacheWriter> m_Writer;
    bool m_CacheFailed = false;
};

class UncompressedFileStreamDiskCache : public UncompressedFileStream
{
public:
    UncompressedFileStreamDiskCache(uint64_t expectedSize, const std::string& cacheName, uint32_t cacheVersion);
    ~UncompressedFileStreamDiskCache() override;

    void AddFile(const std::string& name, uint32_t start, uint32_t end) override;
    void Finish() override;
    void FeedData(const uint8_t* bytes, size_t length) override;
    int GetKind() const override { return kUncompressedDiskCache; }
    uint64_t GetProcessedSize() const override { return m_Received.load(std::memory_order_acquire); }
    const PayloadBlocks* GetBlocks() const override { return nullptr; }
    uint64_t GetAvailableSize() const override { return GetProcessedSize(); }
    uint64_t GetDirectoryBound() const override { return GetDeclaredSize(); }
    bool CanRetryInMemory() const override;

    const std::string& GetTemporaryFolder() const;
    const std::string& GetCurrentFileName() const;

protected:
    bool AcceptsName(const std::string& name) const override;

private:
    static constexpr size_t kCopyPieceSize = 262144;

    bool Fail(const char* message, bool cacheFailure);
    bool WritePiece(const uint8_t* bytes, size_t length, uint64_t position);

    std::unique_ptr<DiskCacheWriter> m_Writer;
    std::atomic<uint64_t> m_Received{0};
    bool m_CacheFailed = false;
    bool m_DirectoryRead = false;
    bool m_SpaceTested = false;
};
