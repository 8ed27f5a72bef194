#pragma once
// Where a sound's bytes come from (memory, a byte range of a file, the
// user's file callbacks) and the decoders that turn them into samples: WAV,
// AIFF, raw PCM and MPEG audio (libmpg123). Kit-internal.
//
// Every decoder checks what it reads against what the source holds before it
// trusts it: sizes are compared in 64 bits, a data chunk longer than the file
// is cut to the file (a common writer fault), and every other inconsistency
// refuses the data with kErrFormat.
#include <cstddef>
#include <cstdint>

#include "Kits/Audio/AudioKitTypes.h"

namespace AudioKit
{
/// Bytes of a sound, read front to back; seeking is optional.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    /// Up to bytes into buffer. kOk with *outRead == bytes; kErrFileEof with
    /// fewer at the end; kErrNotReady when the bytes have not arrived yet
    /// (*outRead holds what did).
    virtual Result Read(void* buffer, uint32_t bytes, uint32_t* outRead) = 0;
    virtual Result Seek(uint64_t position) = 0;
    /// Bytes the source holds (an estimate for a download in progress).
    virtual uint64_t Size() const = 0;
    virtual uint64_t Position() const = 0;
    virtual bool CanSeek() const { return true; }
    /// Memory the source keeps (a copy of the bytes), for the memory report.
    virtual size_t MemoryBytes() const { return 0; }
    /// From now on reads are served from bytes Prefetch read ahead (up to
    /// aheadBytes): for sources whose reads must stay on one thread.
    virtual void StartBuffering(uint32_t aheadBytes) {}
    /// Reads ahead; on the thread that updates the system.
    virtual void Prefetch() {}
};

/// A copy of size bytes; null without memory.
ByteSource* CreateMemorySource(const void* data, uint32_t size);
/// The bytes in place: only while the caller keeps them (null without memory).
ByteSource* CreateMemoryViewSource(const void* data, uint32_t size);
/// [offset, offset + length) of the file at path (length 0: to its end).
Result CreateFileSource(const char* path, uint64_t offset, uint64_t length, ByteSource** outSource);
/// Through info's four file callbacks, with name handed to the open callback.
Result CreateUserFileSource(const char* name, const CreateSoundInfo& info, ByteSource** outSource);
void DestroySource(ByteSource* source);

/// What a decoder produces: frames of channels samples in format (the
/// file's own integer or float format; MPEG audio decodes to float).
struct DecodedFormat
{
    int type = 0;  // the sound type that opened the data
    SoundFormat format = kSoundFormatNone;
    int channels = 0;
    int bits = 0;
    int rate = 0;
    uint64_t frames = 0;  // exact length in frames (an estimate while a download runs)
};

class Decoder
{
public:
    virtual ~Decoder() = default;
    const DecodedFormat& Format() const { return m_Format; }
    uint32_t FrameBytes() const { return uint32_t(m_Format.channels * (m_Format.bits / 8)); }
    /// Up to frames frames into out in Format().format, little-endian.
    /// kOk, kErrFileEof at the end (fewer frames), kErrNotReady when the
    /// source starves (fewer frames, try again later), other codes on error.
    virtual Result Read(void* out, uint32_t frames, uint32_t* outFrames) = 0;
    virtual Result SeekFrame(uint64_t frame) = 0;
    virtual size_t MemoryBytes() const { return 0; }

protected:
    DecodedFormat m_Format;
};

/// Opens source (not owned; it must outlive the decoder) as suggestedType:
/// 0 detects RIFF/WAVE, FORM/AIFF(-C) and an MPEG sync or ID3 tag; 16 (raw)
/// takes info's format, channel count and frequency; 13 and 24 are MPEG.
/// kErrFormat for data the type does not fit or that contradicts itself.
Result OpenDecoder(ByteSource& source, int suggestedType, const CreateSoundInfo* info, Decoder** outDecoder);
/// A decoder over the user's PCM callbacks (the sound is passed to them).
Result OpenUserDecoder(Sound* sound, const CreateSoundInfo& info, Decoder** outDecoder);
void DestroyDecoder(Decoder* decoder);

/// count samples of format at in, as floats in [-1, 1).
void ConvertToFloat(SoundFormat format, const uint8_t* in, float* out, size_t count);
int BitsOfFormat(SoundFormat format);
}  // namespace AudioKit
