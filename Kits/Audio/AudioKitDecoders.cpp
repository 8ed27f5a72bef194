// Byte sources and decoders. Sections: Sources, Sample conversion, Chunk
// reading, PCM (WAV, AIFF, raw), MPEG audio, User PCM, Opening.
#include "Kits/Audio/AudioKitDecoders.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
// Also fixes the size of PcmDecoder's carry buffer: 8 channels of at most 4 bytes make 32 bytes
// for the largest frame.
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384000;
/// Bytes libmpg123 may skip looking for the next frame: enough for junk
/// between frames, bounded so that hostile data cannot make it walk forever.
constexpr long kMpegResyncLimit = 65536;

// --- Sources ---

class MemorySource final : public ByteSource
{
public:
    // Copies the bytes, so the caller's buffer may go away afterwards. Running out of memory
    // becomes false, which CreateMemorySource turns into a null source.
    bool Assign(const void* data, uint32_t size)
    {
        try
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            m_Bytes.assign(bytes, bytes + size);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }
    // A short read hands over what is left and says kErrFileEof in the same call: with 10 bytes
    // left and 16 asked for, *outRead is 10. A read that ends exactly at the last byte is still
    // kOk, and the next one gives 0 bytes and kErrFileEof.
    Result Read(void* buffer, uint32_t bytes, uint32_t* outRead) override
    {
        // Cannot wrap, because Read and Seek both keep m_Position at or below the size.
        const uint64_t left = m_Bytes.size() - m_Position;
        const uint32_t n = uint32_t(std::min<uint64_t>(left, bytes));
        // The test keeps memcpy away from the null pointers an empty source or buffer may have.
        if (n)
            memcpy(buffer, m_Bytes.data() + m_Position, n);
        m_Position += n;
        *outRead = n;
        return n == bytes ? kOk : kErrFileEof;
    }
    Result Seek(uint64_t position) override
    {
        // The position just past the last byte is allowed; the next read there reports the end.
        if (position > m_Bytes.size())
            return kErrFileCouldNotSeek;
        m_Position = position;
        return kOk;
    }
    uint64_t Size() const override { return m_Bytes.size(); }
    uint64_t Position() const override { return m_Position; }
    // Counts the capacity, which is the memory really held, not the bytes in use.
    size_t MemoryBytes() const override { return m_Bytes.capacity(); }

private:
    KitVector<uint8_t> m_Bytes;
    uint64_t m_Position = 0;
};

/// Bytes the caller keeps alive while the source lives (a sample's
/// creation): read in place.
class MemoryViewSource final : public ByteSource
{
public:
    MemoryViewSource(const void* data, uint32_t size) : m_Bytes(static_cast<const uint8_t*>(data)), m_Size(size) {}
    Result Read(void* buffer, uint32_t bytes, uint32_t* outRead) override
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(m_Size - m_Position, bytes));
        if (n)
            memcpy(buffer, m_Bytes + m_Position, n);
        m_Position += n;
        *outRead = n;
        return n == bytes ? kOk : kErrFileEof;
    }
    Result Seek(uint64_t position) override
    {
        if (position > m_Size)
            return kErrFileCouldNotSeek;
        // Stays at or below m_Size, which Read's subtraction depends on.
        m_Position = position;
        return kOk;
    }
    uint64_t Size() const override { return m_Size; }
    uint64_t Position() const override { return m_Position; }

private:
    const uint8_t* m_Bytes;
    uint64_t m_Size;
    uint64_t m_Position = 0;
};

// A window onto a regular file. Positions count from the window's start, not the file's, and pread
// is given the absolute offset on each call, so the descriptor's own file position is not used.
// The descriptor is closed in the destructor, also after an Open that failed half way.
class FileSource final : public ByteSource
{
public:
    ~FileSource() override
    {
        if (m_File >= 0)
            close(m_File);
    }
    // Opens the bytes from offset on; a length of 0 means up to the end of the file.
    Result Open(const char* path, uint64_t offset, uint64_t length)
    {
        m_File = open(path, O_RDONLY | O_CLOEXEC);
        if (m_File < 0)
            return kErrFileBad;
        struct stat info = {};
        // The bounds below need a fixed size, which a pipe or device does not give, so anything
        // but a regular file is refused.
        if (fstat(m_File, &info) != 0 || !S_ISREG(info.st_mode))
            return kErrFileBad;
        const uint64_t fileSize = uint64_t(info.st_size);
        // The offset is tested first so that the subtraction cannot wrap, and length is compared
        // with the rest instead of adding it to offset, which could overflow. In a file of 1000
        // bytes, offset 900 with length 200 fails because only 100 remain.
        if (offset > fileSize || (length && length > fileSize - offset))
            return kErrFileBad;
        m_Begin = offset;
        m_Size = length ? length : fileSize - offset;
        return kOk;
    }
    Result Read(void* buffer, uint32_t bytes, uint32_t* outRead) override
    {
        const uint32_t wanted = uint32_t(std::min<uint64_t>(bytes, m_Size - m_Position));
        uint32_t done = 0;
        // pread may give fewer bytes than asked for, so it is repeated until the request is met. A
        // result of 0 or an error ends the loop, and the caller gets the bytes so far with
        // kErrFileEof.
        while (done < wanted)
        {
            const ssize_t n = pread(m_File, static_cast<uint8_t*>(buffer) + done, wanted - done,
                                    off_t(m_Begin + m_Position + done));
            if (n <= 0)
                break;
            done += uint32_t(n);
        }
        m_Position += done;
        *outRead = done;
        return done == bytes ? kOk : kErrFileEof;
    }
    Result Seek(uint64_t position) override
    {
        if (position > m_Size)
            return kErrFileCouldNotSeek;
        m_Position = position;
        return kOk;
    }
    uint64_t Size() const override { return m_Size; }
    uint64_t Position() const override { return m_Position; }

private:
    int m_File = -1;
    uint64_t m_Begin = 0;
    uint64_t m_Size = 0;
    uint64_t m_Position = 0;
};

/// The user's file callbacks. While the sound is made they are called
/// directly; once it plays as a stream they are called only from Prefetch,
/// on the thread that updates the system, and the mix reads what was read
/// ahead. A download's bytes may move while they arrive on that thread, so
/// no callback ever runs on the mixing thread.
class UserFileSource final : public ByteSource
{
public:
    ~UserFileSource() override
    {
        // Close is called only after an open that succeeded; a handle from a failed open is not
        // passed on.
        if (m_Opened && m_Close)
            m_Close(m_Handle, m_UserData);
    }
    Result Open(const char* name, const CreateSoundInfo& info)
    {
        m_Read = info.fileReadCallback;
        m_Seek = info.fileSeekCallback;
        m_Close = info.fileCloseCallback;
        uint32_t size = 0;
        const Result result = info.fileOpenCallback(name, &size, &m_Handle, &m_UserData);
        if (result != kOk)
            return result;
        m_Opened = true;
        m_Size = size;
        return kOk;
    }
    // In buffered mode this copies from m_Ahead and moves an index, and calls none of the user's
    // callbacks. A short read means kErrNotReady until m_Ended is set: with 100 bytes held and
    // 4096 asked for, the caller gets 100 and kErrNotReady, and may come back after the next
    // Prefetch.
    Result Read(void* buffer, uint32_t bytes, uint32_t* outRead) override
    {
        if (!m_Buffered)
            return ReadThrough(buffer, bytes, outRead);
        const size_t held = m_Ahead.size() - m_AheadBegin;
        const uint32_t n = uint32_t(std::min<size_t>(held, bytes));
        if (n)
            memcpy(buffer, m_Ahead.data() + m_AheadBegin, n);
        m_AheadBegin += n;
        m_Position += n;
        *outRead = n;
        if (n == bytes)
            return kOk;
        return m_Ended ? kErrFileEof : kErrNotReady;
    }
    Result Seek(uint64_t position) override
    {
        // The seek callback takes a 32-bit position; a larger one would be cut off and land in the
        // wrong place.
        if (position > UINT32_MAX)
            return kErrFileCouldNotSeek;
        if (m_Buffered)
        {
            // Done by the next Prefetch; what was read ahead is dropped.
            m_PendingSeek = true;
            m_Ahead.clear();
            m_AheadBegin = 0;
            m_Ended = false;
            // Holds the target until Prefetch seeks there. Reads in between find m_Ahead empty and
            // add 0, so the target is not disturbed. kOk here means the seek is accepted, not that
            // it has been done.
            m_Position = position;
            return kOk;
        }
        const Result result = m_Seek(m_Handle, uint32_t(position), m_UserData);
        if (result == kOk)
            m_Position = position;
        return result;
    }
    uint64_t Size() const override { return m_Size; }
    uint64_t Position() const override { return m_Position; }
    // Answering false makes Skip read forward instead of seeking and makes MpegDecoder use its
    // feed. PcmDecoder still calls Seek directly, and there the user's callback decides.
    bool CanSeek() const override { return false; }
    void StartBuffering(uint32_t aheadBytes) override
    {
        m_Buffered = true;
        // At least 4096 bytes are read ahead, even when the caller asks for fewer.
        m_AheadLimit = std::max<uint32_t>(aheadBytes, 4096);
    }
    // Carries out a waiting seek, drops the bytes already read, then fills m_Ahead up to its
    // limit. The seek has to come first, or bytes from the old place would be read in. Does
    // nothing until StartBuffering has been called.
    void Prefetch() override
    {
        if (!m_Buffered)
            return;
        if (m_PendingSeek)
        {
            m_PendingSeek = false;
            if (m_Seek(m_Handle, uint32_t(m_Position), m_UserData) != kOk)
            {
                m_Ended = true;  // the stream cannot go there: it ends
                return;
            }
        }
        if (m_AheadBegin > 0)
        {
            // Removing the consumed front makes m_Ahead.size() the count of unread bytes, which
            // the loop below compares with the limit. It is done here so that Read need not move
            // memory.
            m_Ahead.erase(m_Ahead.begin(), m_Ahead.begin() + ptrdiff_t(m_AheadBegin));
            m_AheadBegin = 0;
        }
        while (!m_Ended && m_Ahead.size() < m_AheadLimit)
        {
            const size_t used = m_Ahead.size();
            const uint32_t want = uint32_t(m_AheadLimit - used);
            // The buffer is grown for the whole request and then cut to what arrived. With a limit
            // of 4096 and 1000 bytes kept, 3096 are asked for; if 500 come, the size settles at
            // 1500 and the loop asks again for 2596.
            m_Ahead.resize(used + want);
            uint32_t n = 0;
            const Result result = ReadThrough(m_Ahead.data() + used, want, &n);
            m_Ahead.resize(used + n);
            if (result == kOk)
                continue;
            // kErrNotReady with some bytes means there may be more, so the loop goes on. With no
            // bytes it stops but leaves m_Ended false, and the next Prefetch tries again. Any
            // other result ends the stream.
            if (result != kErrNotReady || n == 0)
            {
                m_Ended = result != kErrNotReady;
                break;
            }
        }
    }
    size_t MemoryBytes() const override { return m_Ahead.capacity(); }

private:
    Result ReadThrough(void* buffer, uint32_t bytes, uint32_t* outRead)
    {
        uint32_t n = 0;
        Result result = m_Read(m_Handle, buffer, bytes, &n, m_UserData);
        n = std::min(n, bytes);  // a callback that claims more than asked is not believed
        *outRead = n;
        // In buffered mode Read counts bytes as it hands them out; counting them here as well
        // would move the position twice.
        if (!m_Buffered)
            m_Position += n;
        if (result == kOk && n < bytes)
            result = kErrFileEof;
        // A short read of a download may only have caught up with it: the
        // end is the read that gives nothing.
        if (result == kErrFileEof && n > 0)
            result = kErrNotReady;
        return result;
    }

    FileReadCallback m_Read = nullptr;
    FileSeekCallback m_Seek = nullptr;
    FileCloseCallback m_Close = nullptr;
    void* m_Handle = nullptr;
    void* m_UserData = nullptr;
    bool m_Opened = false;
    uint64_t m_Size = 0;
    uint64_t m_Position = 0;  // of the reader: what the decoder has taken
    // Buffered mode
    bool m_Buffered = false;
    // Set when the callback reports the end or an error, or refuses a seek; cleared by the next
    // Seek. It is what turns Read's kErrNotReady into kErrFileEof.
    bool m_Ended = false;
    bool m_PendingSeek = false;
    uint32_t m_AheadLimit = 0;
    KitVector<uint8_t> m_Ahead;
    // Index of the first unread byte in m_Ahead. Read moves it forward; Prefetch and Seek set it
    // back to 0.
    size_t m_AheadBegin = 0;
};

/// Reads exactly bytes (or fails): header parsing needs whole fields.
Result ReadExact(ByteSource& source, void* buffer, uint32_t bytes)
{
    uint32_t n = 0;
    const Result result = source.Read(buffer, bytes, &n);
    // The count decides, not the result: a user source may deliver the whole request and still
    // answer kErrNotReady.
    if (n == bytes)
        return kOk;
    // kErrNotReady is passed on so that opening can be tried again later; any other shortfall
    // means the header is cut off.
    return result == kErrNotReady ? kErrNotReady : kErrFormat;
}

/// Moves forward by bytes, reading and dropping where the source cannot seek.
Result Skip(ByteSource& source, uint64_t bytes)
{
    // A target past the end fails in Seek and becomes kErrFormat, as a chunk reaching beyond the
    // file should not be accepted.
    if (source.CanSeek())
        return source.Seek(source.Position() + bytes) == kOk ? kOk : kErrFormat;
    uint8_t scratch[512];
    // Reads in steps of up to 512 bytes: 1300 are dropped as 512, 512 and 276.
    while (bytes > 0)
    {
        const uint32_t step = uint32_t(std::min<uint64_t>(bytes, sizeof scratch));
        if (const Result result = ReadExact(source, scratch, step); result != kOk)
            return result;
        bytes -= step;
    }
    return kOk;
}

// Puts the bytes together by value, so neither the machine's byte order nor the alignment of p
// matters: 10 00 00 00 in hex gives 16. The casts come before the shifts because a byte of 0x80 or
// more shifted by 24 would overflow int.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
// The big-endian reader for AIFF fields: 00 00 00 10 in hex gives 16.
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[1] | p[0] << 8);
}

// kSoundFormatNone marks a width that is not supported, such as 12-bit integers or 64-bit floats,
// and CheckPcmFormat refuses on it.
SoundFormat FormatOfBits(int bits, bool isFloat)
{
    if (isFloat)
        return bits == 32 ? kSoundFormatPcmFloat : kSoundFormatNone;
    switch (bits)
    {
        case 8: return kSoundFormatPcm8;
        case 16: return kSoundFormatPcm16;
        case 24: return kSoundFormatPcm24;
        case 32: return kSoundFormatPcm32;
        default: return kSoundFormatNone;
    }
}

// --- PCM (WAV, AIFF, raw) ---

/// How the file's samples differ from the kit's little-endian signed ones.
enum class PcmLayout
{
    Native,     // little-endian signed (8-bit: signed)
    Unsigned8,  // WAV's 8-bit samples are unsigned
    BigEndian,  // AIFF
};

// Hands out whole frames of plain samples, turned into the kit's layout. It tracks its place by
// frame, and bytes of a frame cut off by a starved source wait for the next read. The source is
// held by reference and must outlive the decoder.
class PcmDecoder final : public Decoder
{
public:
    PcmDecoder(ByteSource& source, const DecodedFormat& format, PcmLayout layout, uint64_t dataBegin,
               uint64_t dataBytes)
        : m_Source(source), m_Layout(layout), m_DataBegin(dataBegin)
    {
        m_Format = format;
        // The frame size depends on the format, so m_Format is filled first. A cut-off last frame
        // is dropped: 1003 bytes of 4-byte frames make 250 frames.
        m_Format.frames = dataBytes / FrameBytes();
    }

    Result Read(void* out, uint32_t frames, uint32_t* outFrames) override
    {
        *outFrames = 0;
        const uint32_t frameBytes = FrameBytes();
        // Taking the smaller value first keeps the subtraction from wrapping.
        const uint64_t left = m_Format.frames - std::min(m_Frame, m_Format.frames);
        const uint32_t wanted = uint32_t(std::min<uint64_t>(frames, left));
        uint8_t* bytes = static_cast<uint8_t*>(out);
        // A partial frame from a starved read waits in m_Carry.
        uint32_t have = m_CarryBytes;
        memcpy(bytes, m_Carry, have);
        Result result = kOk;
        // With 4-byte frames and 100 wanted, 400 bytes are asked for. If 203 come, 50 frames go
        // out and 3 bytes are kept; a next read of 100 frames puts those 3 first and asks for 397.
        if (uint64_t(wanted) * frameBytes > have)
        {
            uint32_t n = 0;
            result = m_Source.Read(bytes + have, wanted * frameBytes - have, &n);
            have += n;
        }
        const uint32_t whole = have / frameBytes;
        // What remains is less than one frame, so it fits m_Carry, which holds the largest frame
        // allowed.
        m_CarryBytes = have - whole * frameBytes;
        memcpy(m_Carry, bytes + whole * frameBytes, m_CarryBytes);
        // Runs after the carry is saved and covers whole frames only. The carried bytes stay in
        // the file's layout and are converted once, when their frame is complete.
        Normalize(bytes, size_t(whole) * uint32_t(m_Format.channels));
        m_Frame += whole;
        *outFrames = whole;
        // The frames already delivered are valid and counted in *outFrames; the caller should use
        // them and ask again later.
        if (result == kErrNotReady)
            return kErrNotReady;
        if (whole < frames)
            return kErrFileEof;
        return result == kErrFileEof && m_Frame < m_Format.frames ? kErrFileEof : kOk;
    }

    Result SeekFrame(uint64_t frame) override
    {
        if (frame > m_Format.frames)
            return kErrInvalidParam;
        // With data starting at byte 44 and 4-byte frames, frame 10 is at byte 84. The frame count
        // and carry change only after the source has moved, so a refused seek leaves them as they
        // were.
        if (const Result result = m_Source.Seek(m_DataBegin + frame * FrameBytes()); result != kOk)
            return kErrFileCouldNotSeek;
        m_Frame = frame;
        // The kept bytes belong to the old place and would shift the samples read from the new
        // one.
        m_CarryBytes = 0;
        return kOk;
    }

private:
    // Works in place. Flipping the top bit turns unsigned 8-bit into signed: 0x80, the middle,
    // becomes 0, 0xFF becomes 127 and 0x00 becomes -128. Big-endian samples have their bytes
    // reversed, so 12 34 becomes 34 12; 8-bit AIFF samples are signed already and are left alone.
    void Normalize(uint8_t* bytes, size_t samples)
    {
        const int width = m_Format.bits / 8;
        if (m_Layout == PcmLayout::Unsigned8)
        {
            for (size_t i = 0; i < samples; ++i)
                bytes[i] = uint8_t(bytes[i] ^ 0x80);
        }
        else if (m_Layout == PcmLayout::BigEndian && width > 1)
        {
            for (size_t i = 0; i < samples; ++i)
                std::reverse(bytes + i * width, bytes + (i + 1) * width);
        }
    }

    ByteSource& m_Source;
    PcmLayout m_Layout;
    // Byte position of frame 0 in the source, from which SeekFrame counts.
    uint64_t m_DataBegin;
    uint64_t m_Frame = 0;
    uint8_t m_Carry[kMaxChannels * 4] = {};
    uint32_t m_CarryBytes = 0;
};

/// Checks a PCM format record; kErrFormat when it is not one the kit takes.
Result CheckPcmFormat(int channels, int bits, bool isFloat, double rate)
{
    if (channels < 1 || channels > kMaxChannels)
        return kErrFormat;
    if (FormatOfBits(bits, isFloat) == kSoundFormatNone)
        return kErrFormat;
    // The rate is a double because AIFF stores it as a float; the NaN ExtendedToDouble gives for a
    // bad exponent is caught here.
    if (!std::isfinite(rate) || rate < 1.0 || rate > double(kMaxRate))
        return kErrFormat;
    return kOk;
}

/// The remaining bytes of a chunk of size at the source's position. A data
/// chunk may be cut to the file; any other chunk must fit.
bool FitChunk(const ByteSource& source, uint64_t size, bool isData, uint64_t* outSize)
{
    // With 3000 bytes left, a data chunk that claims 5000 is cut to 3000 and accepted, while a
    // format chunk with the same claim is refused.
    const uint64_t left = source.Size() - std::min(source.Position(), source.Size());
    if (size <= left)
    {
        *outSize = size;
        return true;
    }
    if (!isData)
        return false;
    *outSize = left;
    return true;
}

// Walks the chunks until it reaches the data, remembering the format chunk and skipping the rest.
// The format must come before the data. The walk ends at the data chunk or when a header can no
// longer be read, and the decoder starts at the byte where the source then stands.
Result OpenWav(ByteSource& source, Decoder** outDecoder)
{
    uint8_t header[12];
    if (const Result result = ReadExact(source, header, 12); result != kOk)
        return result;
    // Bytes 4 to 7, the size of the whole RIFF form, are not checked; each chunk is fitted to the
    // source by itself.
    if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0)
        return kErrFormat;
    DecodedFormat format;
    format.type = kSoundTypeWav;
    bool haveFormat = false;
    PcmLayout layout = PcmLayout::Native;
    for (;;)
    {
        uint8_t chunk[8];
        if (const Result result = ReadExact(source, chunk, 8); result != kOk)
            return result;
        uint64_t size = 0;
        const bool isData = memcmp(chunk, "data", 4) == 0;
        if (!FitChunk(source, Le32(chunk + 4), isData, &size))
            return kErrFormat;
        if (memcmp(chunk, "fmt ", 4) == 0)
        {
            // 16 bytes is the smallest record that holds the fields read below, and 64 is the size
            // of the buffer it is read into.
            if (size < 16 || size > 64)
                return kErrFormat;
            uint8_t record[64];
            if (const Result result = ReadExact(source, record, uint32_t(size)); result != kOk)
                return result;
            uint16_t tag = Le16(record);
            const int channels = Le16(record + 2);
            const uint32_t rate = Le32(record + 4);
            const int blockAlign = Le16(record + 12);
            const int bits = Le16(record + 14);
            if (tag == 0xFFFE)
            {
                // The extensible record: the sub-format's first two bytes are the tag.
                if (size < 40 || Le16(record + 16) < 22)
                    return kErrFormat;
                // The valid bits are checked but not kept: 24 valid bits in a 32-bit container are
                // decoded as 32-bit samples.
                const int validBits = Le16(record + 18);
                if (validBits == 0 || validBits > bits)
                    return kErrFormat;
                tag = Le16(record + 24);
            }
            // Tag 1 is integer PCM and tag 3 is IEEE float; compressed WAV files are refused here.
            if (tag != 1 && tag != 3)
                return kErrFormat;
            const bool isFloat = tag == 3;
            // The stated frame size must match the packed one, for instance 2 channels of 16 bits
            // in 4 bytes, since PcmDecoder expects no padding inside a frame.
            if (CheckPcmFormat(channels, bits, isFloat, double(rate)) != kOk || blockAlign != channels * bits / 8)
                return kErrFormat;
            format.channels = channels;
            format.bits = bits;
            format.rate = int(rate);
            format.format = FormatOfBits(bits, isFloat);
            layout = bits == 8 ? PcmLayout::Unsigned8 : PcmLayout::Native;
            haveFormat = true;
            // RIFF chunks start on even offsets, and the pad byte after an odd one is not in its
            // size. Missing it would put the next header off by one.
            if (size & 1)
                if (const Result result = Skip(source, 1); result != kOk)
                    return result;
            continue;
        }
        if (isData)
        {
            if (!haveFormat)
                return kErrFormat;
            // An empty data chunk is a sound of no frames; a part of one
            // frame is not a sound.
            const uint32_t frameBytes = uint32_t(format.channels * format.bits / 8);
            // A later chunk is not looked at once the data is found, so a size between zero and
            // one frame is settled here.
            if (size != 0 && size < frameBytes)
                return kErrFormat;
            PcmDecoder* decoder = KitNew<PcmDecoder>(source, format, layout, source.Position(), size);
            if (!decoder)
                return kErrOutOfMemory;
            *outDecoder = decoder;
            return kOk;
        }
        // The pad byte is skipped along with the chunk: a size of 5 moves on by 6.
        if (const Result result = Skip(source, size + (size & 1)); result != kOk)
            return result;
    }
}

/// The AIFF sample rate: an 80-bit IEEE extended float, big-endian.
double ExtendedToDouble(const uint8_t* p)
{
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = mantissa << 8 | p[2 + i];
    // An exponent of all ones stands for infinity or NaN, neither of which is a rate.
    if (exponent == 0x7FFF)
        return NAN;
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // The mantissa is read as a 64-bit integer, so 63 comes off the exponent besides the bias of
    // 16383. For 44100 the exponent is 16398 and the mantissa 0xAC44 followed by zeros, that is
    // 44100 times 2^48; the shift is 16398 - 16383 - 63 = -48, which gives 44100.
    const double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) ? -value : value;
}

// The AIFF counterpart of OpenWav: COMM carries the format and must come before SSND, which holds
// the samples. Sizes are big-endian here, and the COMM frame count limits the data.
Result OpenAiff(ByteSource& source, Decoder** outDecoder)
{
    uint8_t header[12];
    if (const Result result = ReadExact(source, header, 12); result != kOk)
        return result;
    const bool isAifc = memcmp(header + 8, "AIFC", 4) == 0;
    if (memcmp(header, "FORM", 4) != 0 || (!isAifc && memcmp(header + 8, "AIFF", 4) != 0))
        return kErrFormat;
    DecodedFormat format;
    format.type = kSoundTypeAiff;
    bool haveFormat = false;
    uint64_t declaredFrames = 0;
    PcmLayout layout = PcmLayout::BigEndian;
    for (;;)
    {
        uint8_t chunk[8];
        if (const Result result = ReadExact(source, chunk, 8); result != kOk)
            return result;
        uint64_t size = 0;
        const bool isData = memcmp(chunk, "SSND", 4) == 0;
        if (!FitChunk(source, Be32(chunk + 4), isData, &size))
            return kErrFormat;
        if (memcmp(chunk, "COMM", 4) == 0)
        {
            // The plain record has 18 bytes; AIFC adds a 4-byte compression code, hence 22. The
            // upper limit is the size of the buffer.
            if (size < (isAifc ? 22u : 18u) || size > 256)
                return kErrFormat;
            uint8_t record[256];
            if (const Result result = ReadExact(source, record, uint32_t(size)); result != kOk)
                return result;
            const int channels = Be16(record);
            declaredFrames = Be32(record + 2);
            const int bits = Be16(record + 6);
            const double rate = ExtendedToDouble(record + 8);
            bool isFloat = false;
            if (isAifc)
            {
                const uint8_t* compression = record + 18;
                // The code "sowt" marks little-endian samples, so no swap is needed. The float
                // codes keep the big-endian layout and pass the format check only with 32 bits.
                // Other codes but "NONE" are refused.
                if (memcmp(compression, "sowt", 4) == 0)
                    layout = PcmLayout::Native;
                else if (memcmp(compression, "fl32", 4) == 0 || memcmp(compression, "FL32", 4) == 0)
                    isFloat = true;
                else if (memcmp(compression, "NONE", 4) != 0)
                    return kErrFormat;
            }
            if (CheckPcmFormat(channels, bits, isFloat, rate) != kOk)
                return kErrFormat;
            format.channels = channels;
            format.bits = bits;
            format.rate = int(rate);
            format.format = FormatOfBits(bits, isFloat);
            haveFormat = true;
            if (size & 1)
                if (const Result result = Skip(source, 1); result != kOk)
                    return result;
            continue;
        }
        if (isData)
        {
            // The sound data begins with two 4-byte fields, an offset and a block size, so a chunk
            // under 8 bytes cannot hold them. The test also keeps size - 8 from wrapping below.
            if (!haveFormat || size < 8)
                return kErrFormat;
            uint8_t offsets[8];
            if (const Result result = ReadExact(source, offsets, 8); result != kOk)
                return result;
            // The first field is how many bytes lie between these fields and the first sample; the
            // block size is not used.
            const uint64_t skip = Be32(offsets);
            if (skip > size - 8)
                return kErrFormat;
            if (const Result result = Skip(source, skip); result != kOk)
                return result;
            const uint32_t frameBytes = uint32_t(format.channels * format.bits / 8);
            uint64_t bytes = size - 8 - skip;
            // The frame count the header gives bounds the data; padding after it is not sound.
            bytes = std::min(bytes, declaredFrames * frameBytes);
            // Less than one frame is refused, including none at all, where OpenWav accepts an
            // empty data chunk.
            if (bytes < frameBytes)
                return kErrFormat;
            PcmDecoder* decoder = KitNew<PcmDecoder>(source, format, layout, source.Position(), bytes);
            if (!decoder)
                return kErrOutOfMemory;
            *outDecoder = decoder;
            return kOk;
        }
        if (const Result result = Skip(source, size + (size & 1)); result != kOk)
            return result;
    }
}

// There is no header to read, so the format, channels and rate come from info, and everything from
// the source's position to its end is taken as samples.
Result OpenRaw(ByteSource& source, const CreateSoundInfo* info, Decoder** outDecoder)
{
    if (!info)
        return kErrInvalidParam;
    const int bits = BitsOfFormat(info->format);
    if (bits == 0 || CheckPcmFormat(info->channels, bits, info->format == kSoundFormatPcmFloat,
                                    double(info->defaultFrequency)) != kOk)
        return kErrFormat;
    DecodedFormat format;
    format.type = kSoundTypeRaw;
    format.format = info->format;
    format.channels = info->channels;
    format.bits = bits;
    format.rate = info->defaultFrequency;
    const uint64_t bytes = source.Size() - source.Position();
    if (bytes < uint64_t(info->channels) * uint64_t(bits / 8))
        return kErrFormat;
    PcmDecoder* decoder = KitNew<PcmDecoder>(source, format, PcmLayout::Native, source.Position(), bytes);
    if (!decoder)
        return kErrOutOfMemory;
    *outDecoder = decoder;
    return kOk;
}

// --- MPEG audio ---

ssize_t MpegRead(void* handle, void* buffer, size_t bytes)
{
    ByteSource& source = *static_cast<ByteSource*>(handle);
    uint32_t n = 0;
    const Result result = source.Read(buffer, uint32_t(std::min<size_t>(bytes, UINT32_MAX)), &n);
    // An error is reported only when no bytes came with it; bytes that did arrive are handed over
    // first. At the end of the source this returns 0, which libmpg123 takes as the end of the
    // file.
    if (result != kOk && result != kErrFileEof && n == 0)
        return -1;
    return ssize_t(n);
}

off_t MpegSeek(void* handle, off_t offset, int whence)
{
    ByteSource& source = *static_cast<ByteSource*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(source.Position());
    else if (whence == SEEK_END)
        base = int64_t(source.Size());
    // In a source of 1000 bytes, SEEK_END with -128 gives 872. A negative target is refused before
    // the cast, which would turn it into a huge position.
    const int64_t target = base + int64_t(offset);
    if (target < 0 || source.Seek(uint64_t(target)) != kOk)
        return -1;
    return off_t(target);
}

/// Decodes through libmpg123 to float. A seekable source is read through
/// libmpg123's reader (the length is then scanned, exact and gapless); one
/// that cannot seek (a download) is fed in pieces, so that a starved read
/// only pauses the decoding.
class MpegDecoder final : public Decoder
{
public:
    explicit MpegDecoder(ByteSource& source) : m_Source(source), m_Feed(!source.CanSeek()) {}
    /// The bytes type detection already took from a source that cannot go
    /// back: they are fed first.
    void PrimeFeed(const uint8_t* bytes, uint32_t count)
    {
        // Has to be called before Open, which feeds these bytes ahead of anything read from the
        // source.
        m_PrimedBytes = std::min<uint32_t>(count, sizeof m_Primed);
        memcpy(m_Primed, bytes, m_PrimedBytes);
    }
    ~MpegDecoder() override
    {
        if (m_Handle)
        {
            mpg123_close(m_Handle);
            mpg123_delete(m_Handle);
        }
    }

    Result Open()
    {
        int error = MPG123_OK;
        m_Handle = mpg123_new(nullptr, &error);
        if (!m_Handle)
            return kErrOutOfMemory;
        mpg123_param(m_Handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_SKIP_ID3V2, 0.0);
        mpg123_param(m_Handle, MPG123_RESYNC_LIMIT, kMpegResyncLimit, 0.0);
        // All output formats are cleared and float alone is allowed, at each rate the library
        // knows and in mono or stereo. Read relies on this, as it hands out the decoder's bytes as
        // float frames.
        mpg123_format_none(m_Handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (m_Feed)
        {
            if (mpg123_open_feed(m_Handle) != MPG123_OK)
                return kErrFormat;
            if (m_PrimedBytes)
                mpg123_feed(m_Handle, m_Primed, m_PrimedBytes);
        }
        else
        {
            // No cleanup function is given: the handle is the source itself, which the decoder
            // does not own.
            if (mpg123_replace_reader_handle(m_Handle, &MpegRead, &MpegSeek, nullptr) != MPG123_OK ||
                mpg123_open_handle(m_Handle, &m_Source) != MPG123_OK)
                return kErrFormat;
        }
        // The format of the first frame.
        long rate = 0;
        int channels = 0, encoding = 0;
        // A feed may need several pieces before the first frame is found. At most 65 pieces of up
        // to 4096 bytes, 266,240 bytes in all, are tried before the data is refused. A seekable
        // source gets no second try, as libmpg123 reads what it needs itself.
        for (int attempt = 0;; ++attempt)
        {
            const int status = mpg123_getformat(m_Handle, &rate, &channels, &encoding);
            if (status == MPG123_OK)
                break;
            if (status != MPG123_NEED_MORE || !m_Feed || attempt > 64)
                return kErrFormat;
            // A starved download passes on kErrNotReady, so the caller can open again later; a
            // source that ran out is simply not MPEG audio.
            if (const Result result = FeedMore(); result != kOk)
                return result == kErrNotReady ? kErrNotReady : kErrFormat;
        }
        if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate <= 0)
            return kErrFormat;
        m_Format.type = kSoundTypeMpeg;
        m_Format.format = kSoundFormatPcmFloat;
        m_Format.bits = 32;
        m_Format.channels = channels;
        m_Format.rate = int(rate);
        if (!m_Feed)
        {
            if (mpg123_scan(m_Handle) != MPG123_OK)
                return kErrFormat;
            const off_t length = mpg123_length(m_Handle);
            if (length <= 0)
                return kErrFormat;
            m_Format.frames = uint64_t(length);
        }
        else
        {
            const off_t length = mpg123_length(m_Handle);
            // The length of a feed may not be known yet. A frame count of 0 then stands for
            // unknown, which is why Channel::GetPosition tests it before dividing.
            m_Format.frames = length > 0 ? uint64_t(length) : 0;
        }
        return kOk;
    }

    Result Read(void* out, uint32_t frames, uint32_t* outFrames) override
    {
        *outFrames = 0;
        const size_t frameBytes = FrameBytes();
        uint8_t* bytes = static_cast<uint8_t*>(out);
        size_t have = 0;
        const size_t wanted = size_t(frames) * frameBytes;
        while (have < wanted)
        {
            size_t done = 0;
            const int status = mpg123_read(m_Handle, bytes + have, wanted - have, &done);
            // Added before the status is looked at, because libmpg123 can deliver samples along
            // with a status that is not MPG123_OK.
            have += done;
            if (status == MPG123_OK || status == MPG123_NEW_FORMAT)
            {
                // The library may announce a format that equals the one found in Open; that is no
                // change, and decoding goes on.
                if (status == MPG123_NEW_FORMAT && !SameFormat())
                {
                    m_Ended = true;  // a stream that changes its format mid-way stops there
                    break;
                }
                continue;
            }
            // The library has used up its input, so another piece is fed and the read tried again.
            // If the source is starved, the frames decoded so far go out with kErrNotReady. Once
            // the source has ended, asking for more means the end of the stream.
            if (status == MPG123_NEED_MORE && m_Feed && !m_SourceEnded)
            {
                const Result result = FeedMore();
                if (result == kErrNotReady)
                {
                    *outFrames = uint32_t(have / frameBytes);
                    return kErrNotReady;
                }
                continue;
            }
            m_Ended = true;  // done, an error, or a feed that ran dry
            break;
        }
        *outFrames = uint32_t(have / frameBytes);
        return have == wanted ? kOk : kErrFileEof;
    }

    Result SeekFrame(uint64_t frame) override
    {
        if (m_Feed)
            return frame == m_FramesAtStart ? kOk : kErrFileCouldNotSeek;
        // The library seeks by sample frame, the unit used in m_Format.frames.
        if (mpg123_seek(m_Handle, off_t(frame), SEEK_SET) < 0)
            return kErrFileCouldNotSeek;
        m_Ended = false;
        return kOk;
    }

private:
    // Moves one piece of up to 4096 bytes from the source to libmpg123. Bytes that arrive together
    // with kErrNotReady or the end count as success, so the decoder gets to use them; the bare
    // condition is reported when a call brings none.
    Result FeedMore()
    {
        uint8_t buffer[4096];
        uint32_t n = 0;
        const Result result = m_Source.Read(buffer, sizeof buffer, &n);
        if (n)
            mpg123_feed(m_Handle, buffer, n);
        if (result == kErrNotReady && n == 0)
            return kErrNotReady;
        // An error counts as the end too, so Read stops asking a source that failed.
        if (result != kOk && result != kErrNotReady)
            m_SourceEnded = true;
        return n || result == kOk ? kOk : kErrFileEof;
    }
    bool SameFormat()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(m_Handle, &rate, &channels, &encoding);
        return rate == m_Format.rate && channels == m_Format.channels && encoding == MPG123_ENC_FLOAT_32;
    }

    ByteSource& m_Source;
    bool m_Feed;
    bool m_SourceEnded = false;
    bool m_Ended = false;
    uint64_t m_FramesAtStart = 0;
    // Larger than the 10 bytes OpenMpeg reads, so nothing of its head is cut off.
    uint8_t m_Primed[16] = {};
    uint32_t m_PrimedBytes = 0;
    mpg123_handle* m_Handle = nullptr;
};

/// An ID3v2 tag's whole size (header, body, footer) from its first 10 bytes.
uint64_t Id3Size(const uint8_t* p)
{
    // Each size byte carries 7 bits, so that the size cannot look like a frame sync. The bytes 00
    // 00 02 01 give 2 * 128 + 1 = 257, and with the 10-byte header the tag is 267 bytes, or 277
    // when the footer flag is set.
    const uint64_t body = uint64_t(p[6] & 0x7F) << 21 | uint64_t(p[7] & 0x7F) << 14 | uint64_t(p[8] & 0x7F) << 7 |
                          uint64_t(p[9] & 0x7F);
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

// Reads three bytes, so the caller must hold at least that many; the callers here ask for four. FF
// FB 90 passes, while FF FB F0 fails on its bit-rate index.
bool IsMpegSync(const uint8_t* p)
{
    // Sync, a defined layer, and a bit-rate and sample-rate index that are not reserved.
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 &&
           (p[2] & 0x0C) != 0x0C;
}

// Looks at the first bytes before setting up a decoder, so that other data is turned away early.
// Ten bytes are a whole ID3v2 header; without a tag, a frame sync must stand at the very start.
Result OpenMpeg(ByteSource& source, Decoder** outDecoder)
{
    uint8_t head[10] = {};
    uint32_t n = 0;
    const Result readResult = source.Read(head, sizeof head, &n);
    if (readResult == kErrNotReady && n < 4)
        return kErrNotReady;
    if (n >= 10 && memcmp(head, "ID3", 3) == 0)
    {
        if (Id3Size(head) > source.Size())
            return kErrFormat;  // a tag that claims more than the file holds
    }
    else if (n < 4 || !IsMpegSync(head))
    {
        return kErrFormat;
    }
    // The bytes just read must reach libmpg123 too. A seekable source is put back to its start;
    // otherwise they are handed over through PrimeFeed below, ahead of Open.
    if (source.CanSeek())
    {
        if (source.Seek(0) != kOk)
            return kErrFormat;
    }
    MpegDecoder* decoder = KitNew<MpegDecoder>(source);
    if (!decoder)
        return kErrOutOfMemory;
    if (!source.CanSeek())
        decoder->PrimeFeed(head, n);
    if (const Result result = decoder->Open(); result != kOk)
    {
        // Only the decoder is deleted; the source stays with the caller.
        KitDelete(decoder);
        return result;
    }
    *outDecoder = decoder;
    return kOk;
}

// --- User PCM ---

class UserDecoder final : public Decoder
{
public:
    // The info is copied, so the caller's record need not outlive this. Its length is in bytes:
    // 176,400 bytes of 16-bit stereo are 44,100 frames.
    UserDecoder(Sound* sound, const CreateSoundInfo& info) : m_Sound(sound), m_Info(info)
    {
        m_Format.type = kSoundTypeUser;
        m_Format.format = info.format;
        m_Format.channels = info.channels;
        m_Format.bits = BitsOfFormat(info.format);
        m_Format.rate = info.defaultFrequency;
        m_Format.frames = info.length / FrameBytes();
    }
    Result Read(void* out, uint32_t frames, uint32_t* outFrames) override
    {
        const uint64_t left = m_Format.frames - std::min(m_Frame, m_Format.frames);
        const uint32_t n = uint32_t(std::min<uint64_t>(frames, left));
        // The callback is asked for a size in bytes, no more than the rest of the sound, and is
        // not called for zero frames. Its frames are counted as delivered without looking at an
        // answer.
        if (n)
            m_Info.pcmReadCallback(m_Sound, out, n * FrameBytes());
        m_Frame += n;
        *outFrames = n;
        return n == frames ? kOk : kErrFileEof;
    }
    Result SeekFrame(uint64_t frame) override
    {
        if (frame > m_Format.frames)
            return kErrInvalidParam;
        // This callback is optional. Without it the frame count still moves, and the read callback
        // goes on from wherever it is.
        if (m_Info.pcmSetPositionCallback)
            m_Info.pcmSetPositionCallback(m_Sound, 0, uint32_t(frame), TimeUnit::Pcm);
        m_Frame = frame;
        return kOk;
    }

private:
    Sound* m_Sound;
    CreateSoundInfo m_Info;
    uint64_t m_Frame = 0;
};

// --- Opening ---

/// The type the first bytes name, or 0; the source is back at its start.
Result DetectType(ByteSource& source, int* outType)
{
    uint8_t head[12] = {};
    uint32_t n = 0;
    const Result result = source.Read(head, sizeof head, &n);
    // A short head matters only while more may arrive. A file that is simply shorter goes on, and
    // the counts below decide what can be matched.
    if (result == kErrNotReady && n < sizeof head)
        return kErrNotReady;
    *outType = 0;
    if (n >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0)
        *outType = kSoundTypeWav;
    else if (n >= 12 && memcmp(head, "FORM", 4) == 0 &&
             (memcmp(head + 8, "AIFF", 4) == 0 || memcmp(head + 8, "AIFC", 4) == 0))
        *outType = kSoundTypeAiff;
    else if ((n >= 3 && memcmp(head, "ID3", 3) == 0) || (n >= 4 && IsMpegSync(head)))
        *outType = kSoundTypeMpeg;
    return kOk;
}
}  // namespace

ByteSource* CreateMemoryViewSource(const void* data, uint32_t size)
{
    // The source points into the caller's memory, which must stay valid until DestroySource.
    return KitNew<MemoryViewSource>(data, size);
}

ByteSource* CreateMemorySource(const void* data, uint32_t size)
{
    MemorySource* source = KitNew<MemorySource>();
    // Null stands for either failure, the object or the copy of the bytes; a half-made source is
    // deleted first.
    if (source && !source->Assign(data, size))
    {
        KitDelete(source);
        return nullptr;
    }
    return source;
}

Result CreateFileSource(const char* path, uint64_t offset, uint64_t length, ByteSource** outSource)
{
    FileSource* source = KitNew<FileSource>();
    if (!source)
        return kErrOutOfMemory;
    if (const Result result = source->Open(path, offset, length); result != kOk)
    {
        // Deleting the source also closes the descriptor if the file was opened but refused.
        // *outSource is written on success only, and the caller then frees it with DestroySource.
        KitDelete(source);
        return result;
    }
    *outSource = source;
    return kOk;
}

Result CreateUserFileSource(const char* name, const CreateSoundInfo& info, ByteSource** outSource)
{
    // All four callbacks are required up front, because the source later calls read and seek
    // without testing them.
    if (!info.fileOpenCallback || !info.fileCloseCallback || !info.fileReadCallback || !info.fileSeekCallback)
        return kErrInvalidParam;
    UserFileSource* source = KitNew<UserFileSource>();
    if (!source)
        return kErrOutOfMemory;
    if (const Result result = source->Open(name, info); result != kOk)
    {
        KitDelete(source);
        return result;
    }
    *outSource = source;
    return kOk;
}

// Decoders hold a plain reference to their source, so a source must not be destroyed while a
// decoder still reads from it.
void DestroySource(ByteSource* source)
{
    KitDelete(source);
}

// Picks the opener by the suggested type, or by the first bytes when the type is unknown. The
// source stays the caller's whatever the result, and *outDecoder is null unless a decoder was
// made.
Result OpenDecoder(ByteSource& source, int suggestedType, const CreateSoundInfo* info, Decoder** outDecoder)
{
    *outDecoder = nullptr;
    int type = suggestedType;
    if (type == kSoundTypeUnknown)
    {
        if (const Result result = DetectType(source, &type); result != kOk)
            return result;
        if (type == 0)
            return kErrFormat;
        // DetectType has moved the source past its first bytes, while the openers expect to read
        // the header from the start.
        if (source.CanSeek())
        {
            if (source.Seek(0) != kOk)
                return kErrFormat;
        }
        else
        {
            return kErrFormat;  // a stream that cannot go back must be given its type
        }
    }
    switch (type)
    {
        case kSoundTypeWav: return OpenWav(source, outDecoder);
        case kSoundTypeAiff: return OpenAiff(source, outDecoder);
        // Raw data is the one type that needs info, as it has no header to describe it.
        case kSoundTypeRaw: return OpenRaw(source, info, outDecoder);
        case kSoundTypeMpeg:
        case kSoundTypeAudioQueue: return OpenMpeg(source, outDecoder);
        default: return kErrFormat;
    }
}

Result OpenUserDecoder(Sound* sound, const CreateSoundInfo& info, Decoder** outDecoder)
{
    const int bits = BitsOfFormat(info.format);
    // The constructor divides the length by the frame size, so the format and channels must be
    // known good before it runs. The length must cover at least one frame. Failures are
    // kErrInvalidParam, as the values come from the caller and not from a file.
    if (!info.pcmReadCallback || bits == 0 || info.channels < 1 || info.channels > kMaxChannels ||
        info.defaultFrequency < 1 || info.defaultFrequency > kMaxRate ||
        info.length < uint32_t(info.channels * bits / 8))
        return kErrInvalidParam;
    UserDecoder* decoder = KitNew<UserDecoder>(sound, info);
    if (!decoder)
        return kErrOutOfMemory;
    *outDecoder = decoder;
    return kOk;
}

void DestroyDecoder(Decoder* decoder)
{
    KitDelete(decoder);
}

// --- Sample conversion ---

int BitsOfFormat(SoundFormat format)
{
    // A format without a fixed sample width gives 0, which OpenRaw and OpenUserDecoder take as a
    // refusal.
    switch (format)
    {
        case kSoundFormatPcm8: return 8;
        case kSoundFormatPcm16: return 16;
        case kSoundFormatPcm24: return 24;
        case kSoundFormatPcm32:
        case kSoundFormatPcmFloat: return 32;
        default: return 0;
    }
}

// Turns count samples, not frames, into floats from -1 up to just below 1 for the integer formats.
// The integer cases read byte by byte, so in needs no alignment.
void ConvertToFloat(SoundFormat format, const uint8_t* in, float* out, size_t count)
{
    switch (format)
    {
        case kSoundFormatPcm8:
            // The divisor is the size of the negative range: -128 becomes -1 and 127 becomes about
            // 0.992.
            for (size_t i = 0; i < count; ++i)
                out[i] = float(int8_t(in[i])) * (1.0f / 128.0f);
            break;
        case kSoundFormatPcm16:
            for (size_t i = 0; i < count; ++i)
                out[i] = float(int16_t(Le16(in + i * 2))) * (1.0f / 32768.0f);
            break;
        case kSoundFormatPcm24:
            for (size_t i = 0; i < count; ++i)
            {
                const uint8_t* p = in + i * 3;
                // The three bytes go into the top of the word so that the shift back by 8 spreads
                // the sign. FF FF FF becomes 0xFFFFFF00, which is -256, and then -1; placed at the
                // bottom it would read as 16,777,215.
                const int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                out[i] = float(value) * (1.0f / 8388608.0f);
            }
            break;
        case kSoundFormatPcm32:
            for (size_t i = 0; i < count; ++i)
                out[i] = float(double(int32_t(Le32(in + i * 4))) * (1.0 / 2147483648.0));
            break;
        case kSoundFormatPcmFloat: memcpy(out, in, count * sizeof(float)); break;
        // An unknown format gives silence, so the caller does not mix whatever was in out before.
        default: std::fill(out, out + count, 0.0f); break;
    }
}
}  // namespace AudioKit
