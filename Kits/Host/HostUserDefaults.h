#pragma once
// HostUserDefaults: the host's user defaults, a dictionary of HostValue
// entries kept in memory and written to one file on Synchronize. Safe to use
// from any thread.
//
// File format, version 1 (all integers little-endian):
//   offset  size  field
//        0     8  magic "VRNADFLT"
//        8     4  version (1)
//       12     4  payload length in bytes
//       16     4  CRC-32 (IEEE 802.3, the zlib/PNG one) of the payload
//       20     n  payload: one encoded value, the dictionary of entries
// The file is exactly 20 + n bytes long; anything shorter or longer is
// truncated or corrupt. An encoded value is a one-byte tag and its body:
//   'Z' none        no body (a None item inside an array or dictionary)
//   'N' number      type code (1 byte, one of "cCiIsSlLqQfd"), then 8 bytes:
//                   an int64 for the integer codes, an IEEE double for 'f'/'d'
//   'S' string      uint32 length, UTF-8 bytes
//   'B' data        uint32 length, bytes
//   'A' array       uint32 count, the items
//   'D' dictionary  uint32 count, then per entry: uint32 key length, key
//                   bytes, the value (keys unique, in enumeration order)
// Containers nest at most kMaxDepth deep, the top dictionary included.
//
// Limits, the same for writing and reading, so that the store never holds
// what its own file could not bring back: a file is at most kMaxFileSize
// bytes, header included, and what it decodes to may cost at most
// kCostPerPayloadByte bytes per payload byte plus kCostAllowance. The cost
// of a store counts kValueCost per value (the top dictionary too),
// kEntryCost per dictionary entry, and the bytes of every key, string and
// data value: about what the decoded tree takes in memory. Set refuses a
// value that would take the store past either limit, Synchronize refuses to
// write such a store, and Load refuses such a file as malformed (or as too
// large), before it allocates for it.
//
// Synchronize writes a temporary file in the same folder, fsyncs it, renames
// it over the file and fsyncs the folder, so a crash leaves either the old
// file or the new one. Loading a truncated or corrupt file reports it, starts
// empty and leaves the file alone until the next Synchronize.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Kits/Host/HostValue.h"

enum class HostUserDefaultsError
{
    None,
    /// The file could not be opened, read or written (see systemError).
    Io,
    /// The file ends before its header or its payload does.
    Truncated,
    /// The file does not start with the magic: not a defaults file.
    NotDefaultsFile,
    /// A defaults file of a version this host does not read.
    UnsupportedVersion,
    /// The payload's CRC-32 differs from the one in the header.
    ChecksumMismatch,
    /// The checksum holds but the payload does not decode (or bytes follow
    /// it), or it decodes to more than its size allows.
    Malformed,
    /// Past kMaxFileSize: a file too large to be read, or a store too large
    /// to be written (nothing is written then).
    TooLarge,
};

struct HostUserDefaultsResult
{
    HostUserDefaultsError error = HostUserDefaultsError::None;
    /// The errno of a failed system call for Io, else 0.
    int systemError = 0;
    /// The file the result is about (empty when no file was involved).
    std::string path;

    bool Ok() const { return error == HostUserDefaultsError::None; }
};

class HostUserDefaults
{
public:
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr size_t kHeaderSize = 20;
    static constexpr int kMaxDepth = 64;
    // A store is a handful of small values; this leaves room for far more
    // while a hostile file stays cheap to refuse.
    static constexpr uint64_t kMaxFileSize = 4 * 1024 * 1024;
    static constexpr uint64_t kValueCost = 128;
    static constexpr uint64_t kEntryCost = 32;
    static constexpr uint64_t kCostPerPayloadByte = 32;
    static constexpr uint64_t kCostAllowance = 1024 * 1024;

    /// The process's standard defaults: in memory until Load names a file.
    static HostUserDefaults& Standard();

    HostUserDefaults() = default;
    HostUserDefaults(const HostUserDefaults&) = delete;
    HostUserDefaults& operator=(const HostUserDefaults&) = delete;

    /// A copy of the value under key, or a None value when there is none.
    HostValue Get(std::string_view key) const;
    bool Has(std::string_view key) const;
    /// Stores value under key; a None value removes the key, as setting
    /// nothing does on the platform. A value the file could not bring back
    /// is refused: false, and the entry is left as it was. That is a value
    /// whose containers nest more than kMaxDepth - 1 deep, or one that takes
    /// the store past the limits above.
    bool Set(const std::string& key, HostValue value);
    bool Remove(const std::string& key);
    /// All entries, as a dictionary in insertion order.
    HostValue Snapshot() const;

    /// Attaches the file and replaces the entries with its contents. A missing
    /// file is a first run: empty, and Ok. Any other failure leaves the
    /// entries empty and the file untouched; the file stays attached, so the
    /// next Synchronize replaces it.
    [[nodiscard]] HostUserDefaultsResult Load(const std::string& path);
    /// Writes the entries to the attached file (atomically, see above). Ok
    /// and nothing written when no file is attached; TooLarge, and the file
    /// left as it was, for a store past the limits.
    [[nodiscard]] HostUserDefaultsResult Synchronize();
    /// The attached file, or empty.
    std::string GetFilePath() const;
    /// Empties the entries and detaches the file (nothing is written).
    void Reset();

    /// The file image of a dictionary, header included.
    static std::vector<uint8_t> EncodeFile(const HostValue& dictionary);
    /// Decodes a file image into outDictionary (left empty on failure).
    [[nodiscard]] static HostUserDefaultsError DecodeFile(const uint8_t* bytes, size_t size, HostValue& outDictionary);
    /// CRC-32 (IEEE 802.3) of a byte range.
    static uint32_t Crc32(const uint8_t* bytes, size_t size);
    /// Whether a store whose payload takes payloadBytes and whose values cost
    /// costBytes fits the limits above.
    static bool FitsLimits(uint64_t payloadBytes, uint64_t costBytes);
    /// The payload bytes and the cost of a dictionary's file image.
    static uint64_t PayloadSize(const HostValue& dictionary);
    static uint64_t Cost(const HostValue& dictionary);

private:
    mutable std::mutex m_Mutex;
    // Held through a whole Synchronize so two writers never share the
    // temporary file's folder entry at once; never taken inside m_Mutex.
    std::mutex m_WriteMutex;
    HostValue m_Entries = HostValue::Dictionary();
    // The payload size and the cost of m_Entries, kept as entries change so
    // that Set checks the limits without walking the whole store.
    static constexpr uint64_t kEmptyPayloadSize = 5;  // the tag and a count of 0
    uint64_t m_PayloadSize = kEmptyPayloadSize;
    uint64_t m_Cost = kValueCost;
    std::string m_Path;
};
