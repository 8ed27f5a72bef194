/*
 * Keeps a dictionary of HostValue entries in memory and moves it to and from a checksummed binary
 * file. Encoder and Decoder mirror each other record by record, while EncodedSize and ValueCost
 * measure a tree without encoding it, so Set can judge a change from one entry's share of two
 * running totals. Load attaches a path and installs what DecodeFile accepts; Synchronize copies
 * the entries under m_Mutex, then encodes and writes that copy with the mutex released. Both take
 * m_WriteMutex first and m_Mutex inside it, an order new code has to keep.
 */
#include "Kits/Host/HostUserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// Spelled as single characters so there is no terminating zero: sizeof kMagic is exactly the 8
// bytes written and compared.
constexpr char kMagic[8] = {'V', 'R', 'N', 'A', 'D', 'F', 'L', 'T'};
constexpr uint64_t kMaxFileSize = HostUserDefaults::kMaxFileSize;

// These letters are stored in files, so changing one makes existing files undecodable.
constexpr char kTagNone = 'Z';
constexpr char kTagNumber = 'N';
constexpr char kTagString = 'S';
constexpr char kTagData = 'B';
constexpr char kTagArray = 'A';
constexpr char kTagDictionary = 'D';

bool IsIntegerCode(char code)
{
    // strchr also matches the string's terminator, so without the test for 0 a zero type code
    // would pass as an integer code.
    return code != 0 && std::strchr("cCiIsSlLqQ", code) != nullptr;
}

bool IsRealCode(char code)
{
    return code == 'f' || code == 'd';
}

// --- Encoding ---

class Encoder
{
public:
    // Keeps a reference and appends, so the vector must outlive the encoder, and bytes already in
    // it stay in front. EncodeFile uses that to leave room for the header.
    explicit Encoder(std::vector<uint8_t>& out) : m_Out(out) {}

    void Byte(uint8_t value) { m_Out.push_back(value); }
    void U32(uint32_t value)
    {
        // Shifting out the low byte first gives little-endian output on any host: 0x01020304
        // becomes 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8)
            m_Out.push_back(uint8_t(value >> shift));
    }
    void U64(uint64_t value)
    {
        for (int shift = 0; shift < 64; shift += 8)
            m_Out.push_back(uint8_t(value >> shift));
    }
    void Bytes(const void* bytes, size_t size)
    {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        m_Out.insert(m_Out.end(), begin, begin + size);
    }
    void Counted(const void* bytes, size_t size)
    {
        // Synchronize checks FitsLimits before it encodes, so on that path a length stays below 4
        // MiB and the narrowing to 32 bits loses nothing.
        U32(uint32_t(size));
        Bytes(bytes, size);
    }

    void Value(const HostValue& value)
    {
        switch (value.GetKind())
        {
        case HostValue::Kind::None:
            Byte(kTagNone);
            break;
        case HostValue::Kind::Number:
        {
            Byte(kTagNumber);
            const char code = value.GetNumberTypeCode();
            Byte(uint8_t(code));
            if (IsRealCode(code))
            {
                const double real = value.GetReal();
                uint64_t bits;
                // Copies the bit pattern instead of converting the number, which would drop the
                // fraction: 1.0 goes out as 0x3FF0000000000000. Both 'f' and 'd' travel as a full
                // double.
                std::memcpy(&bits, &real, sizeof bits);
                U64(bits);
            }
            else
            {
                // A negative integer keeps its two's complement pattern: -1 is written as eight
                // 0xFF bytes, which Decoder::Value casts back.
                U64(uint64_t(value.GetInteger()));
            }
            break;
        }
        case HostValue::Kind::String:
            Byte(kTagString);
            Counted(value.GetString().data(), value.GetString().size());
            break;
        case HostValue::Kind::Data:
            Byte(kTagData);
            Counted(value.GetData().data(), value.GetData().size());
            break;
        case HostValue::Kind::Array:
            Byte(kTagArray);
            U32(uint32_t(value.GetArray().size()));
            for (const HostValue& item : value.GetArray())
                Value(item);
            break;
        case HostValue::Kind::Dictionary:
            Byte(kTagDictionary);
            U32(uint32_t(value.GetEntries().size()));
            for (const HostValue::Entry& entry : value.GetEntries())
            {
                Counted(entry.key.data(), entry.key.size());
                Value(entry.value);
            }
            break;
        }
    }

private:
    std::vector<uint8_t>& m_Out;
};

// --- Sizes and costs ---

// The bytes a value takes in the payload, its tag included.
uint64_t EncodedSize(const HostValue& value)
{
    // Must agree byte for byte with Encoder::Value, because Set relies on these sums without
    // encoding anything. A dictionary holding one number under the key "ab" takes 5 + (4 + 2 + 10)
    // = 21 bytes.
    switch (value.GetKind())
    {
    case HostValue::Kind::None:
        return 1;
    case HostValue::Kind::Number:
        return 1 + 1 + 8;
    case HostValue::Kind::String:
        return 1 + 4 + value.GetString().size();
    case HostValue::Kind::Data:
        return 1 + 4 + value.GetData().size();
    case HostValue::Kind::Array:
    {
        uint64_t size = 1 + 4;
        for (const HostValue& item : value.GetArray())
            size += EncodedSize(item);
        return size;
    }
    case HostValue::Kind::Dictionary:
    {
        uint64_t size = 1 + 4;
        for (const HostValue::Entry& entry : value.GetEntries())
            size += 4 + entry.key.size() + EncodedSize(entry.value);
        return size;
    }
    }
    return 0;
}

uint64_t ValueCost(const HostValue& value)
{
    // Adds up every accessor without looking at the kind, so it counts on those of the other kinds
    // coming back empty. The sum must match what Decoder charges: a dictionary with one number
    // under "ab" costs 128 + 32 + 2 + 128 = 290 in both.
    uint64_t cost = HostUserDefaults::kValueCost + value.GetString().size() + value.GetData().size();
    for (const HostValue& item : value.GetArray())
        cost += ValueCost(item);
    for (const HostValue::Entry& entry : value.GetEntries())
        cost += HostUserDefaults::kEntryCost + entry.key.size() + ValueCost(entry.value);
    return cost;
}

// What one entry adds to the top dictionary's payload and cost.
struct EntryTally
{
    uint64_t payload = 0;
    uint64_t cost = 0;
};

EntryTally TallyEntry(const std::string& key, const HostValue& value)
{
    // The 4 is the key's length field. The string "xyz" under the key "ab" adds 4 + 2 + 8 = 14
    // payload bytes and 32 + 2 + 131 = 165 to the cost.
    return EntryTally{4 + key.size() + EncodedSize(value), HostUserDefaults::kEntryCost + key.size() + ValueCost(value)};
}

// --- Decoding ---

class Decoder
{
public:
    /// costAllowed: what the decoded tree may cost (see FitsLimits); the top
    /// value's own record is charged at once.
    Decoder(const uint8_t* bytes, size_t size, uint64_t costAllowed)
        : m_Bytes(bytes), m_Size(size), m_CostAllowed(costAllowed)
    {
        // The result can be dropped here: DecodeFile allows at least kCostAllowance, which this
        // first 128 fits.
        Charge(HostUserDefaults::kValueCost);
    }

    // Each read checks Left before it moves m_Position, so the position never passes m_Size and
    // this subtraction cannot wrap.
    size_t Left() const { return m_Size - m_Position; }

    bool Byte(uint8_t& out)
    {
        if (Left() < 1)
            return false;
        out = m_Bytes[m_Position++];
        return true;
    }
    bool U32(uint32_t& out)
    {
        if (Left() < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i)
            out |= uint32_t(m_Bytes[m_Position++]) << (8 * i);
        return true;
    }
    bool U64(uint64_t& out)
    {
        if (Left() < 8)
            return false;
        out = 0;
        // The byte is widened before the shift because it would otherwise be promoted to int,
        // which is too narrow for shifts up to 56.
        for (int i = 0; i < 8; ++i)
            out |= uint64_t(m_Bytes[m_Position++]) << (8 * i);
        return true;
    }
    /// A counted run of bytes, charged before it is copied.
    template <class Bytes>
    bool Counted(Bytes& out)
    {
        uint32_t length;
        // The order matters: the length is compared with the bytes left before it is used to form
        // a pointer or to allocate. A length of 0xFFFFFFFF in a 100-byte payload stops here with
        // out unchanged.
        if (!U32(length) || length > Left() || !Charge(length))
            return false;
        const uint8_t* begin = m_Bytes + m_Position;
        out.assign(begin, begin + length);
        m_Position += length;
        return true;
    }

    // depth is the number of containers already open around this value, 0 for the top dictionary.
    // The value's own record is not charged here: the enclosing container, or the constructor for
    // the top value, has already paid for it.
    bool Value(HostValue& out, int depth)
    {
        uint8_t tag;
        if (!Byte(tag))
            return false;
        switch (char(tag))
        {
        case kTagNone:
            out = HostValue();
            return true;
        case kTagNumber:
        {
            uint8_t code;
            uint64_t bits;
            if (!Byte(code) || !U64(bits))
                return false;
            if (IsRealCode(char(code)))
            {
                double real;
                std::memcpy(&real, &bits, sizeof real);
                out = HostValue::Real(real, char(code));
                return true;
            }
            // An unknown type code fails the whole decode, so no number is built with a code the
            // encoder's side could not classify.
            if (!IsIntegerCode(char(code)))
                return false;
            out = HostValue::Integer(int64_t(bits), char(code));
            return true;
        }
        case kTagString:
        {
            std::string text;
            if (!Counted(text))
                return false;
            out = HostValue::String(std::move(text));
            return true;
        }
        case kTagData:
        {
            std::vector<uint8_t> bytes;
            if (!Counted(bytes))
                return false;
            out = HostValue::Data(std::move(bytes));
            return true;
        }
        case kTagArray:
            return ArrayBody(out, depth);
        case kTagDictionary:
            return DictionaryBody(out, depth);
        default:
            return false;
        }
    }

private:
    /// Adds to what the tree costs; false once that passes what the file's
    /// size allows. Every record is charged before it is allocated, so a
    /// refused file has cost at most that much.
    bool Charge(uint64_t bytes)
    {
        // The sum cannot realistically wrap 64 bits, since callers first bound their count or
        // length by the bytes left.
        m_Cost += bytes;
        return m_Cost <= m_CostAllowed;
    }

    bool ArrayBody(HostValue& out, int depth)
    {
        // The top dictionary is read at depth 0, so containers at depths 0 to 63 decode and one at
        // depth 64 is refused, which also bounds the recursion.
        uint32_t count;
        // Every item takes at least its tag byte, so a count past the bytes
        // left is a lie to refuse before reserving anything for it.
        if (depth >= HostUserDefaults::kMaxDepth || !U32(count) || count > Left() ||
            !Charge(uint64_t(count) * HostUserDefaults::kValueCost))
            return false;
        // Items are decoded in place into a local vector, so when one fails, out is not given a
        // half-filled array.
        std::vector<HostValue> items(count);
        for (HostValue& item : items)
            if (!Value(item, depth + 1))
                return false;
        out = HostValue::Array(std::move(items));
        return true;
    }

    bool DictionaryBody(HostValue& out, int depth)
    {
        uint32_t count;
        // An entry takes at least a key length and a tag: 5 bytes.
        if (depth >= HostUserDefaults::kMaxDepth || !U32(count) || count > Left() / 5 ||
            !Charge(uint64_t(count) * (HostUserDefaults::kEntryCost + HostUserDefaults::kValueCost)))
            return false;
        // Each entry's value record was paid for above, together with the entry itself; only the
        // key's bytes are still charged, by Counted.
        HostValue::Entries entries(count);
        for (HostValue::Entry& entry : entries)
            if (!Counted(entry.key) || !Value(entry.value, depth + 1))
                return false;
        // Keys are unique in a file: the dictionary merging any means a
        // repeated one.
        out = HostValue::Dictionary(std::move(entries));
        return out.GetEntries().size() == count;
    }

    const uint8_t* m_Bytes;
    size_t m_Size;
    size_t m_Position = 0;
    uint64_t m_CostAllowed;
    uint64_t m_Cost = 0;
};

// How many containers deep the value nests (0 for a scalar), counted no
// further than limit so a hostile tree costs at most that much recursion.
int ContainerDepth(const HostValue& value, int limit)
{
    // A tree deeper than limit reports exactly limit: with 64, an array nested 70 deep yields 64.
    // An array holding one empty array yields 2.
    if (limit <= 0)
        return 0;
    int deepest = 0;
    for (const HostValue& item : value.GetArray())
        deepest = std::max(deepest, ContainerDepth(item, limit - 1));
    for (const HostValue::Entry& entry : value.GetEntries())
        deepest = std::max(deepest, ContainerDepth(entry.value, limit - 1));
    return value.IsArray() || value.IsDictionary() ? deepest + 1 : 0;
}

uint32_t ReadU32(const uint8_t* bytes)
{
    // Does not check a length: the caller must have 4 bytes there. DecodeFile calls it only after
    // testing for a full header.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// --- Files ---

HostUserDefaultsResult IoFailure(const std::string& path, int systemError)
{
    // Callers pass errno as an argument so that it is read before the string copy below can change
    // it.
    HostUserDefaultsResult result;
    result.error = HostUserDefaultsError::Io;
    result.systemError = systemError;
    result.path = path;
    return result;
}

class FileDescriptor
{
public:
    // Takes ownership of the descriptor. A negative one is accepted and never closed by the
    // destructor, so the result of open can be wrapped first and tested through Get.
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    // Two owners would close the same number twice, and the second close could hit a descriptor
    // another thread had just been given.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_Fd; }
    // close() reports write-back errors on some file systems, so the write
    // path closes explicitly and checks.
    int Close()
    {
        const int result = ::close(m_Fd);
        // Cleared even when close failed, so that the destructor does not close the number a
        // second time.
        m_Fd = -1;
        return result;
    }

private:
    int m_Fd;
};

bool WriteAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked, so the loop advances by what was accepted. On
        // failure errno is left for the caller to report.
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool ReadAll(int fd, std::vector<uint8_t>& out)
{
    uint8_t buffer[16384];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        // Checked before the append, so out never grows past kMaxFileSize whatever size fstat
        // reported. The EFBIG set here is how Load tells this case from a failed read.
        if (out.size() + size_t(got) > kMaxFileSize)
        {
            errno = EFBIG;
            return false;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
}

std::string FolderOf(const std::string& path)
{
    // "defaults" gives ".", "/defaults" gives "/", and "a/b/defaults" gives "a/b".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

HostUserDefaultsResult WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& image)
{
    // mkostemp replaces the X characters in place, hence the writable string. The temporary sits
    // beside the target because rename cannot cross file systems. mkostemp creates it with mode
    // 0600, which the file keeps after the rename.
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return IoFailure(path, errno);
    FileDescriptor file(fd);
    int failure = 0;
    // The bytes are synced before the rename; otherwise a crash could leave the new name pointing
    // at contents that never reached the disk.
    if (!WriteAll(file.Get(), image.data(), image.size()) || ::fsync(file.Get()) != 0)
        failure = errno;
    // Close stands first in the condition so that it runs even after an earlier failure, whose
    // error is then kept.
    if (file.Close() != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    // The error was saved in failure because unlink may overwrite errno. Here the rename was
    // skipped or has failed, so the file at path is still the old one.
    if (failure != 0)
    {
        ::unlink(temporary.c_str());
        return IoFailure(path, failure);
    }
    // The rename itself lives in the folder; without this a power cut can
    // bring back the old entry even though the new file's bytes are on disk.
    FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here comes after the rename: the new file already stands at path, and only its
    // survival of a power cut is unconfirmed.
    if (folder.Get() < 0 || ::fsync(folder.Get()) != 0)
        return IoFailure(path, errno);
    HostUserDefaultsResult result;
    result.path = path;
    return result;
}
}  // namespace

// --- HostUserDefaults ---

HostUserDefaults& HostUserDefaults::Standard()
{
    // Built on the first call; the language guarantees that threads racing here see a single
    // construction.
    static HostUserDefaults s_Standard;
    return s_Standard;
}

HostValue HostUserDefaults::Get(std::string_view key) const
{
    std::scoped_lock lock(m_Mutex);
    const HostValue* found = m_Entries.Find(key);
    // The copy is made while the lock is held, since found points into m_Entries and a concurrent
    // Set or Remove could change what it points at.
    return found ? *found : HostValue();
}

bool HostUserDefaults::Has(std::string_view key) const
{
    std::scoped_lock lock(m_Mutex);
    return m_Entries.Find(key) != nullptr;
}

bool HostUserDefaults::Set(const std::string& key, HostValue value)
{
    // The top dictionary takes one of the kMaxDepth levels, so a value may nest 63 deep and 64 is
    // refused, matching Decoder. This check and the tally of the new value need no lock, as they
    // touch only the argument.
    if (ContainerDepth(value, kMaxDepth) >= kMaxDepth)
        return false;
    const EntryTally added = value.IsNone() ? EntryTally() : TallyEntry(key, value);
    std::scoped_lock lock(m_Mutex);
    const HostValue* existing = m_Entries.Find(key);
    const EntryTally replaced = existing != nullptr ? TallyEntry(key, *existing) : EntryTally();
    // The old entry's share is part of the total, so subtracting it first cannot wrap. Replacing
    // the only entry, "xyz" under "ab", with a number gives 19 - 14 + 16 = 21.
    const uint64_t payload = m_PayloadSize - replaced.payload + added.payload;
    const uint64_t cost = m_Cost - replaced.cost + added.cost;
    // Removing only ever shrinks the store; anything else must leave a store
    // whose file Load would take.
    if (!value.IsNone() && !FitsLimits(payload, cost))
        return false;
    if (value.IsNone())
        m_Entries.Remove(key);
    else
        m_Entries.Set(key, std::move(value));
    // Stored under the same lock as the entry change, because the next Set computes from these
    // totals.
    m_PayloadSize = payload;
    m_Cost = cost;
    return true;
}

bool HostUserDefaults::Remove(const std::string& key)
{
    std::scoped_lock lock(m_Mutex);
    const HostValue* existing = m_Entries.Find(key);
    if (existing == nullptr)
        return false;
    // Measured before the removal, since existing points into m_Entries.
    const EntryTally removed = TallyEntry(key, *existing);
    m_Entries.Remove(key);
    m_PayloadSize -= removed.payload;
    m_Cost -= removed.cost;
    return true;
}

HostValue HostUserDefaults::Snapshot() const
{
    std::scoped_lock lock(m_Mutex);
    return m_Entries;
}

std::string HostUserDefaults::GetFilePath() const
{
    std::scoped_lock lock(m_Mutex);
    return m_Path;
}

void HostUserDefaults::Reset()
{
    std::scoped_lock lock(m_Mutex);
    // Entries and totals are reset together, as the totals must describe the empty dictionary: 5
    // payload bytes and a cost of 128. Only m_Mutex is taken, so a Synchronize that has already
    // copied the path still finishes its write.
    m_Entries = HostValue::Dictionary();
    m_PayloadSize = kEmptyPayloadSize;
    m_Cost = kValueCost;
    m_Path.clear();
}

HostUserDefaultsResult HostUserDefaults::Load(const std::string& path)
{
    // Keeps Synchronize out until the load is done. Otherwise it could run between the clearing
    // below and the installing of the decoded entries, and write an empty store over the file
    // being read.
    std::scoped_lock writeLock(m_WriteMutex);
    {
        std::scoped_lock lock(m_Mutex);
        // Clearing and attaching come before the file is opened, so the failure returns below need
        // no cleanup of their own.
        m_Entries = HostValue::Dictionary();
        m_PayloadSize = kEmptyPayloadSize;
        m_Cost = kValueCost;
        m_Path = path;
    }
    HostUserDefaultsResult result;
    result.path = path;

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return errno == ENOENT ? result : IoFailure(path, errno);
    struct stat status;
    if (::fstat(file.Get(), &status) != 0)
        return IoFailure(path, errno);
    // A directory can be opened for reading, and the size of a pipe or device says nothing about
    // its contents, so other kinds are refused before the size is used. No system call failed
    // here, so the error number is chosen by hand.
    if (!S_ISREG(status.st_mode))
        return IoFailure(path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if (uint64_t(status.st_size) > kMaxFileSize)
    {
        result.error = HostUserDefaultsError::TooLarge;
        return result;
    }
    std::vector<uint8_t> image;
    image.reserve(size_t(status.st_size));
    if (!ReadAll(file.Get(), image))
    {
        // The file grew past the limit while it was read.
        if (errno != EFBIG)
            return IoFailure(path, errno);
        result.error = HostUserDefaultsError::TooLarge;
        return result;
    }

    HostValue entries;
    result.error = DecodeFile(image.data(), image.size(), entries);
    if (result.Ok())
    {
        // Needs no walk of the tree: DecodeFile accepts an image only when the payload fills
        // everything after the header. The cost does need one, done before the lock is taken.
        const uint64_t payload = image.size() - kHeaderSize;
        const uint64_t cost = Cost(entries);
        std::scoped_lock lock(m_Mutex);
        m_Entries = std::move(entries);
        m_PayloadSize = payload;
        m_Cost = cost;
    }
    return result;
}

HostUserDefaultsResult HostUserDefaults::Synchronize()
{
    std::scoped_lock writeLock(m_WriteMutex);
    std::string path;
    HostValue entries;
    uint64_t payload = 0;
    uint64_t cost = 0;
    {
        std::scoped_lock lock(m_Mutex);
        // All four are copied under one lock so that they describe the same moment. The disk work
        // then runs without m_Mutex, and Get and Set do not wait for fsync.
        path = m_Path;
        entries = m_Entries;
        payload = m_PayloadSize;
        cost = m_Cost;
    }
    if (path.empty())
        return HostUserDefaultsResult();
    // Written, such a store would be refused by the next Load, which then
    // starts empty: the previous file stays instead.
    HostUserDefaultsResult tooLarge;
    tooLarge.error = HostUserDefaultsError::TooLarge;
    tooLarge.path = path;
    if (!FitsLimits(payload, cost))
        return tooLarge;
    const std::vector<uint8_t> image = EncodeFile(entries);
    if (image.size() > kMaxFileSize)
        return tooLarge;
    return WriteFileAtomically(path, image);
}

std::vector<uint8_t> HostUserDefaults::EncodeFile(const HostValue& dictionary)
{
    // Reserves the header's 20 bytes and fills them last, because the length and checksum depend
    // on the finished payload. An empty dictionary gives a 25-byte image.
    std::vector<uint8_t> image(kHeaderSize);
    Encoder payload(image);
    // Anything but a dictionary is written as an empty one, the same substitution PayloadSize and
    // Cost make.
    payload.Value(dictionary.IsDictionary() ? dictionary : HostValue::Dictionary());

    std::vector<uint8_t> header;
    Encoder head(header);
    head.Bytes(kMagic, sizeof kMagic);
    head.U32(kFormatVersion);
    head.U32(uint32_t(image.size() - kHeaderSize));
    head.U32(Crc32(image.data() + kHeaderSize, image.size() - kHeaderSize));
    // The fields above add up to 8 + 4 + 4 + 4 = kHeaderSize bytes; a new field must change that
    // constant too.
    std::memcpy(image.data(), header.data(), kHeaderSize);
    return image;
}

HostUserDefaultsError HostUserDefaults::DecodeFile(const uint8_t* bytes, size_t size, HostValue& outDictionary)
{
    outDictionary = HostValue::Dictionary();
    // Returns before bytes is touched, since an empty vector's data may be null.
    if (size == 0)
        return HostUserDefaultsError::Truncated;
    // A file cut inside the magic still begins like one of ours.
    const size_t magicBytes = size < sizeof kMagic ? size : sizeof kMagic;
    if (std::memcmp(bytes, kMagic, magicBytes) != 0)
        return HostUserDefaultsError::NotDefaultsFile;
    // Tested after the magic, so a 5-byte file reading "VRNAD" is Truncated while five other bytes
    // are NotDefaultsFile.
    if (size < kHeaderSize)
        return HostUserDefaultsError::Truncated;
    if (ReadU32(bytes + 8) != kFormatVersion)
        return HostUserDefaultsError::UnsupportedVersion;
    const uint32_t payloadSize = ReadU32(bytes + 12);
    // The header test above keeps the subtraction from wrapping. For a 30-byte image a stored
    // length of 12 is Truncated, 8 is Malformed and 10 goes on; only then may the checksum read
    // that many bytes.
    if (payloadSize > size - kHeaderSize)
        return HostUserDefaultsError::Truncated;
    if (payloadSize < size - kHeaderSize)
        return HostUserDefaultsError::Malformed;
    const uint8_t* payload = bytes + kHeaderSize;
    if (Crc32(payload, payloadSize) != ReadU32(bytes + 16))
        return HostUserDefaultsError::ChecksumMismatch;

    // The top value must be a dictionary; refuse another kind before
    // decoding it.
    if (payloadSize == 0 || char(payload[0]) != kTagDictionary)
        return HostUserDefaultsError::Malformed;
    // The cost is not known yet, so 0 is passed and only the size limit is tested; the decoder
    // enforces the cost as it goes.
    if (!FitsLimits(payloadSize, 0))
        return HostUserDefaultsError::TooLarge;
    // The allowance must stay the formula in FitsLimits, or Set would accept stores that cannot be
    // read back. A 5-byte payload is allowed 32 * 5 + 1048576 = 1048736.
    Decoder decoder(payload, payloadSize, kCostPerPayloadByte * payloadSize + kCostAllowance);
    HostValue value;
    // Bytes left over after the dictionary are refused as well. Decoding into a local keeps
    // outDictionary empty on failure.
    if (!decoder.Value(value, 0) || decoder.Left() != 0)
        return HostUserDefaultsError::Malformed;
    outDictionary = std::move(value);
    return HostUserDefaultsError::None;
}

bool HostUserDefaults::FitsLimits(uint64_t payloadBytes, uint64_t costBytes)
{
    // The size test comes first and bounds the product on the right. The cost test stops payloads
    // that expand heavily: each None in an array takes 1 byte and so earns 32, but costs 128,
    // which leaves kCostAllowance to cover the other 96.
    return payloadBytes <= kMaxFileSize - kHeaderSize && costBytes <= kCostPerPayloadByte * payloadBytes + kCostAllowance;
}

uint64_t HostUserDefaults::PayloadSize(const HostValue& dictionary)
{
    return EncodedSize(dictionary.IsDictionary() ? dictionary : HostValue::Dictionary());
}

uint64_t HostUserDefaults::Cost(const HostValue& dictionary)
{
    return ValueCost(dictionary.IsDictionary() ? dictionary : HostValue::Dictionary());
}

uint32_t HostUserDefaults::Crc32(const uint8_t* bytes, size_t size)
{
    // Holds the effect of eight single-bit steps for each byte value, lowest bit first, built once
    // on the first call. For 128, seven shifts bring the set bit down to 1 and the eighth step
    // gives 0xEDB88320.
    static const std::array<uint32_t, 256> s_Table = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    // Starting from all ones makes leading zero bytes count. With no bytes the final inversion
    // turns this back into 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = s_Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
