// Sounds: creation from memory, a file range, the user's file callbacks or
// the user's PCM callbacks; samples decoded at creation, streams and
// compressed samples decoded while they play; the queries and sample locks.
#include <algorithm>
#include <cstring>

#include "Kits/Audio/AudioKitDecoders.h"
#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
using KitLock = std::scoped_lock<std::recursive_mutex>;

/// The largest sample the kit decodes into memory: its byte offsets are
/// 32-bit.
constexpr uint64_t kMaxSampleBytes = 0x7FFFFFFFu;

// Removes each entry equal to item and keeps the order of the others; a list without it stays as
// it was.
template <class T>
void Erase(KitVector<T>& list, const T& item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

/// A name given with kModeUnicode: UTF-16 code units ending in a zero unit.
KitVector<char> Utf8FromUtf16(const char* name)
{
    KitVector<char> path;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    // The units are put together from single bytes, low byte first, because a char pointer need
    // not be aligned for 16-bit reads.
    auto unitAt = [p](size_t i) { return uint32_t(p[i * 2] | p[i * 2 + 1] << 8); };
    for (size_t i = 0;; ++i)
    {
        uint32_t code = unitAt(i);
        if (code == 0)
            break;
        if (code >= 0xD800 && code < 0xDC00)
        {
            // Looking one unit ahead stays inside the string: at worst it reads the ending zero,
            // which fails the range test. The lone high surrogate then becomes U+FFFD, and i is
            // not moved on, so the next round still sees that unit.
            const uint32_t low = unitAt(i + 1);
            if (low < 0xDC00 || low >= 0xE000)
                code = 0xFFFD;
            else
            {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is
                // used up here, hence the extra step of i.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        else if (code >= 0xDC00 && code < 0xE000)
            code = 0xFFFD;
        // UTF-8 takes one to four bytes by the size of the code: 0xE9 needs two, C3 and A9.
        if (code < 0x80)
            path.push_back(char(code));
        else if (code < 0x800)
        {
            path.push_back(char(0xC0 | code >> 6));
            path.push_back(char(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            path.push_back(char(0xE0 | code >> 12));
            path.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            path.push_back(char(0x80 | (code & 0x3F)));
        }
        else
        {
            path.push_back(char(0xF0 | code >> 18));
            path.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            path.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            path.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    // The result is handed on as a C string through data(), so it must carry its own ending zero.
    path.push_back('\0');
    return path;
}

/// The source the mode and info name; the sound's raw byte count with it.
Result OpenSource(const char* nameOrData, uint32_t mode, const CreateSoundInfo* info, ByteSource** outSource)
{
    // The order of the tests decides: memory wins over the user's file callbacks, and those win
    // over a plain file. On success the caller owns the source; CreateSound keeps it in the sound,
    // whose destructor frees it.
    if (mode & (kModeOpenMemory | kModeOpenMemoryPoint))
    {
        // A bare pointer does not tell where its data ends, so the length is required here.
        if (!info || info->length == 0)
            return kErrInvalidParam;
        // A sample is decoded before the call returns: its bytes are read in
        // place. Whatever decodes later keeps a copy.
        const bool decodesLater = (mode & (kModeCreateStream | kModeCreateCompressedSample)) != 0;
        // Only the mode can be asked, since the type is not known before a decoder opens. PCM
        // requested as a compressed sample is therefore copied too, although CreateSound then
        // decodes it at once.
        ByteSource* source = decodesLater ? CreateMemorySource(nameOrData, info->length)
                                          : CreateMemoryViewSource(nameOrData, info->length);
        if (!source)
            return kErrOutOfMemory;
        *outSource = source;
        return kOk;
    }
    // The name goes to the callbacks as the caller gave it, without the UTF-8 conversion, even
    // with kModeUnicode.
    if (info && info->fileOpenCallback)
        return CreateUserFileSource(nameOrData, *info, outSource);
    const uint64_t offset = info ? info->fileOffset : 0;
    const uint64_t length = info ? info->length : 0;
    if (mode & kModeUnicode)
    {
        const KitVector<char> path = Utf8FromUtf16(nameOrData);
        return CreateFileSource(path.data(), offset, length, outSource);
    }
    return CreateFileSource(nameOrData, offset, length, outSource);
}

/// Decodes the whole of a sample into sound.data: into the length the
/// decoder expects, growing only when it turns out to hold more.
Result DecodeSample(SoundState& sound, Decoder& decoder)
{
    const uint32_t frameBytes = decoder.FrameBytes();
    const uint64_t expected = decoder.Format().frames;
    // Tested before anything is allocated. With 4-byte frames the limit is 536870911 frames.
    if (expected * frameBytes > kMaxSampleBytes)
        return kErrFormat;
    constexpr uint32_t kPiece = 1024;
    try
    {
        // A decoder that does not know its length may report 0 frames; the buffer then starts at
        // 1024 frames and grows.
        sound.data.resize(size_t(std::max<uint64_t>(expected, kPiece)) * frameBytes);
        uint64_t have = 0;
        KitVector<uint8_t> piece;
        for (;;)
        {
            const uint64_t room = sound.data.size() / frameBytes - have;
            uint8_t* target = sound.data.data() + have * frameBytes;
            if (room == 0)
            {
                // Full: a piece on the side tells whether there is more.
                piece.resize(size_t(kPiece) * frameBytes);
                target = piece.data();
            }
            // The cap keeps the byte count of one read within 32 bits.
            const uint32_t wanted = room ? uint32_t(std::min<uint64_t>(room, UINT32_MAX / frameBytes)) : kPiece;
            uint32_t got = 0;
            const Result result = decoder.Read(target, wanted, &got);
            // The buffer grows only once extra frames have really arrived, so a sample of exactly
            // the expected length is never reallocated just to find its end.
            if (room == 0 && got > 0)
            {
                if ((have + got) * frameBytes > kMaxSampleBytes)
                    return kErrFormat;
                // Doubling keeps the number of copies low; the limit caps it, and the division and
                // multiplication cut it to whole frames. A full buffer of 4096 bytes grows to
                // 8192, while one of 1.5 GB with 4-byte frames stops at 2147483644. The new piece
                // still fits, because its end was checked just above.
                const size_t grown = std::min<uint64_t>(std::max<uint64_t>(sound.data.size() * 2, (have + got) * frameBytes),
                                                        kMaxSampleBytes) / frameBytes * frameBytes;
                sound.data.resize(grown);
                memcpy(sound.data.data() + have * frameBytes, piece.data(), size_t(got) * frameBytes);
            }
            // Counted before the result is looked at, as a read may deliver its last frames
            // together with the end of file or another code.
            have += got;
            if (result == kErrFileEof || (result == kOk && got == 0))
                break;
            if (result == kErrNotReady && got > 0)
                continue;  // a download caught up with: the next read tells
            if (result != kOk)
                return result;
        }
        // Nothing decoded is a failure, except for a WAV whose data chunk
        // says it holds nothing: that is an empty sound.
        const bool emptyWav = decoder.Format().type == kSoundTypeWav && expected == 0;
        if (have == 0 && !emptyWav)
            return kErrFormat;
        // The vector's size must be the sample's exact size: Lock takes its bounds from it, and
        // GetLength uses it when there is no raw byte count.
        if (sound.data.size() != size_t(have) * frameBytes)
        {
            sound.data.resize(size_t(have) * frameBytes);
            sound.data.shrink_to_fit();
        }
        // The counted frames replace the decoder's estimate that CreateSound stored earlier. They
        // fit in 32 bits thanks to the byte limit.
        sound.frames = uint32_t(have);
    }
    catch (const std::bad_alloc&)
    {
        // Half-filled data needs no cleaning here: CreateSound deletes the sound on every failure.
        return kErrOutOfMemory;
    }
    return kOk;
}

/// The frames of a stream's window as floats, starting at the decoder's position.
bool DecodePiece(SoundState& sound)
{
    // Appends up to pieceFrames frames to the window. False means only that no data is there yet
    // and the call should be repeated later.
    Decoder& decoder = *sound.decoder;
    const uint32_t frameBytes = decoder.FrameBytes();
    sound.decoded.resize(size_t(sound.pieceFrames) * frameBytes);
    uint32_t got = 0;
    const Result result = decoder.Read(sound.decoded.data(), sound.pieceFrames, &got);
    if (got)
    {
        const size_t samples = size_t(got) * size_t(sound.channels);
        const size_t used = size_t(sound.windowFrames) * size_t(sound.channels);
        sound.window.resize(used + samples);
        ConvertToFloat(sound.format, sound.decoded.data(), sound.window.data() + used, samples);
        sound.windowFrames += got;
        // Tells RewindStream that the decoder has left its starting position.
        sound.decodedAny = true;
    }
    // A partial read from a source still loading does not end the stream; the next call carries on
    // behind it.
    if (result == kErrNotReady)
        return got != 0;
    // An error is treated like the end: the frames already got still play, then the stream stops
    // or loops. With pieces of 1024 frames, a read of 300 keeps those 300 and sets the flag.
    if (result != kOk || got < sound.pieceFrames)
        sound.streamEnded = true;
    return true;
}
}  // namespace

SoundState::~SoundState()
{
    // The decoder goes first because it was opened on the source and may refer to it.
    DestroyDecoder(decoder);
    DestroySource(source);
}

// Makes the window reach up to frame end, dropping what has been played. True can also mean that
// the stream ended short of it, so the caller must look at windowFrames; false means the data is
// not there yet. Frame positions keep counting up through loops: going back to frame 0 in the
// decoder does not reset windowStart.
bool FillStream(SoundState& sound, uint64_t end, bool loop)
{
    // For end = 1000 and a window of 600 frames from 500, keepFrom is 998: 498 frames go and 102
    // stay, starting at 998.
    const uint64_t keepFrom = end >= 2 ? end - 2 : 0;
    if (keepFrom > sound.windowStart)
    {
        // Frames before the two the resampler still needs are done with.
        const uint64_t drop = std::min(keepFrom - sound.windowStart, sound.windowFrames);
        const size_t channels = size_t(sound.channels);
        sound.window.erase(sound.window.begin(), sound.window.begin() + ptrdiff_t(drop * channels));
        sound.windowStart += drop;
        sound.windowFrames -= drop;
        // When nothing is left, the window moves to keepFrom, and the next decoded frames are
        // placed there.
        if (sound.windowFrames == 0)
            sound.windowStart = keepFrom;
    }
    // Counts the returns to the start that gave no frames. Without it, a looped stream with no
    // frames would hold this loop, and the caller's lock, forever. Any decoded frame sets it back
    // to 0, so a short sound may loop many times within one call.
    int restarts = 0;
    while (sound.windowStart + sound.windowFrames < end)
    {
        if (sound.streamEnded)
        {
            // A loop goes on from the start; a decoder that gives nothing
            // after going back ends it for good.
            if (!loop || restarts > 0 || sound.decoder->SeekFrame(0) != kOk)
                return true;
            sound.streamEnded = false;
            ++restarts;
        }
        const uint64_t before = sound.windowFrames;
        if (!DecodePiece(sound))
            return false;
        if (sound.windowFrames != before)
            restarts = 0;
    }
    return true;
}

// A stream nothing was decoded from is still at its start, so it is spared the seek.
void RewindStream(SoundState& sound)
{
    if (sound.decodedAny)
        sound.decoder->SeekFrame(0);  // a download that cannot go back plays on from where it is
    sound.window.clear();
    sound.windowStart = 0;
    sound.windowFrames = 0;
    sound.streamEnded = false;
}

// The decoder moves first: if it refuses, the window is left untouched and playback can go on from
// where it was. Afterwards windowStart must equal the decoder's position, or later frames would be
// counted from the wrong place.
Result SeekStream(SoundState& sound, uint64_t frame)
{
    if (const Result result = sound.decoder->SeekFrame(frame); result != kOk)
        return result;
    sound.window.clear();
    sound.windowStart = frame;
    sound.windowFrames = 0;
    sound.streamEnded = false;
    return kOk;
}

// Opens a source and a decoder, copies the format into the sound, then either decodes everything
// or leaves the decoder in place for playback. The out pointer is cleared first and set only on
// success, so a failed call never leaves a stale sound in it.
Result System::CreateSound(const char* nameOrData, uint32_t mode, const CreateSoundInfo* info, Sound** outSound)
{
    AUDIOKIT_PROBE("System::CreateSound", "0x%x, type %d", mode, info ? int(info->suggestedSoundType) : 0);
    SystemState* state = static_cast<SystemState*>(this);
    // The mutex is recursive, so a user callback running inside the creation can call the kit on
    // the same thread without blocking itself.
    KitLock lock(state->mutex);
    if (!outSound)
        return kErrInvalidParam;
    *outSound = nullptr;
    if (!state->initialized)
        return kErrNotReady;
    if (!nameOrData && !(mode & kModeOpenUser))
        return kErrInvalidParam;

    SoundState* sound = KitNew<SoundState>();
    if (!sound)
        return kErrOutOfMemory;
    sound->system = state;
    sound->mode = mode;
    sound->userData = info ? info->userData : nullptr;
    // Known to the system from the start: the user's callbacks, which run
    // inside the creation, may already call the sound.
    state->sounds.push_back(sound);
    // The one way out after registration: the sound leaves the list before it is deleted, so the
    // system never holds a dead pointer, and the destructor frees whatever source or decoder was
    // already opened.
    auto fail = [state, sound](Result result) {
        Erase(state->sounds, sound);
        KitDelete(sound);
        return result;
    };

    Result result = kOk;
    if (mode & kModeOpenUser)
    {
        if (!info)
            return fail(kErrInvalidParam);
        // The user's PCM callbacks take the place of a source, so none is opened, and the
        // buffering step at the end is skipped.
        result = OpenUserDecoder(sound, *info, &sound->decoder);
    }
    else
    {
        result = OpenSource(nameOrData, mode, info, &sound->source);
        if (result == kOk)
        {
            int type = info ? int(info->suggestedSoundType) : 0;
            if (mode & kModeOpenRaw)
                type = kSoundTypeRaw;
            // Raw data has no header to check against, so its length must be a whole number of
            // frames. For 16-bit stereo a frame is 16 / 8 × 2 = 4 bytes, and 1002 bytes are
            // refused. A format without a fixed bit count skips the test.
            if (type == kSoundTypeRaw && info && (mode & kModeOpenMemory))
            {
                const int bits = BitsOfFormat(info->format);
                if (bits && info->channels > 0 && info->length % uint32_t(bits / 8 * info->channels) != 0)
                    return fail(kErrInvalidParam);
            }
            // Noted now because a fully decoded sample gives up its source below, while GetLength
            // may ask for the raw size at any time.
            sound->rawBytes = sound->source->Size();
            result = OpenDecoder(*sound->source, type, info, &sound->decoder);
        }
    }
    if (result != kOk)
        return fail(result);

    // A reference into the decoder: it must not be used once the decoder is destroyed further
    // down, which is why its values are copied here.
    const DecodedFormat& format = sound->decoder->Format();
    sound->type = format.type;
    sound->format = format.format;
    sound->channels = format.channels;
    sound->bits = format.bits;
    sound->frequency = float(format.rate);
    sound->frames = uint32_t(std::min<uint64_t>(format.frames, UINT32_MAX));
    // A request of 100 frames becomes 256, and one of 100000 becomes 65536.
    if (info && info->decodeBufferSize)
        sound->pieceFrames = std::clamp<uint32_t>(info->decodeBufferSize, 256, 65536);

    // PCM kept "compressed" is PCM: only MPEG audio decodes while it plays.
    const bool streamed = (mode & kModeCreateStream) != 0;
    // With both flags set, streaming wins.
    const bool compressed = !streamed && (mode & kModeCreateCompressedSample) && format.type == kSoundTypeMpeg;
    if (!streamed && !compressed)
    {
        if (const Result decoded = DecodeSample(*sound, *sound->decoder); decoded != kOk)
            return fail(decoded);
        // A null decoder marks a sample held whole in memory, which is what Lock tests for.
        // Clearing both pointers also keeps the destructor from freeing them a second time.
        DestroyDecoder(sound->decoder);
        sound->decoder = nullptr;
        DestroySource(sound->source);
        sound->source = nullptr;
    }
    else if (sound->source)
    {
        // The user's file callbacks run on this thread only, from now on in
        // the system's update.
        sound->source->StartBuffering(state->streamBufferSize);
        sound->source->Prefetch();
    }
    *outSound = sound;
    return kOk;
}

// --- Sounds ---

#define SOUND_STATE()                                   \
    SoundState* sound = static_cast<SoundState*>(this); \
    SystemState* state = sound->system;                 \
    KitLock lock(state->mutex);                         \
    if (!state->Owns(sound))                            \
    return kErrInvalidHandle

// Channels playing the sound are freed before it is deleted, since their slots point to it. All of
// this happens under the system's mutex, which belongs to the system and so outlives the sound.
Result Sound::Release()
{
    AUDIOKIT_PROBE0("Sound::Release");
    SOUND_STATE();
    for (ChannelSlot& slot : state->channels)
        if (slot.inUse && slot.sound == sound)
            state->FreeSlot(slot);
    Erase(state->sounds, sound);
    KitDelete(sound);
    return kOk;
}

Result Sound::GetMode(uint32_t* outMode)
{
    SOUND_STATE();
    if (!outMode)
        return kErrInvalidParam;
    *outMode = sound->mode;
    return kOk;
}

// Changes only the loop and the 2D/3D bits; other bits passed in are ignored without an error.
Result Sound::SetMode(uint32_t mode)
{
    AUDIOKIT_PROBE("Sound::SetMode", "0x%x", mode);
    SOUND_STATE();
    constexpr uint32_t kLoopBits = kModeLoopOff | kModeLoopNormal;
    constexpr uint32_t kDimensionBits = kMode2D | kMode3D;
    // Both bits of one group contradict each other. The test comes before any change, so a refused
    // call leaves the mode as it was.
    if ((mode & kLoopBits) == kLoopBits || (mode & kDimensionBits) == kDimensionBits)
        return kErrInvalidParam;
    // A group not mentioned keeps its setting: passing kMode3D alone does not touch the looping.
    if (mode & kLoopBits)
        sound->mode = (sound->mode & ~kLoopBits) | (mode & kLoopBits);
    if (mode & kDimensionBits)
        sound->mode = (sound->mode & ~kDimensionBits) | (mode & kDimensionBits);
    return kOk;
}

// Each pointer may be null when its value is not wanted.
Result Sound::GetFormat(SoundType* outType, SoundFormat* outFormat, int* outChannels, int* outBits)
{
    SOUND_STATE();
    if (outType)
        *outType = SoundType(sound->type);
    if (outFormat)
        *outFormat = sound->format;
    if (outChannels)
        *outChannels = sound->channels;
    if (outBits)
        *outBits = sound->bits;
    return kOk;
}

// Only the frequency comes from the sound; volume, pan and priority are the same for every sound.
Result Sound::GetDefaults(float* outFrequency, float* outVolume, float* outPan, int* outPriority)
{
    SOUND_STATE();
    if (outFrequency)
        *outFrequency = sound->frequency;
    if (outVolume)
        *outVolume = 1.0f;
    if (outPan)
        *outPan = 0.0f;
    if (outPriority)
        *outPriority = 128;
    return kOk;
}

Result Sound::GetLength(uint32_t* outLength, TimeUnit unit)
{
    SOUND_STATE();
    if (!outLength)
        return kErrInvalidParam;
    const uint64_t frames = sound->frames;
    switch (unit)
    {
        // The product needs 64 bits: in 32 it would overflow after 4294967 frames, about 97
        // seconds at 44100 Hz. At that rate 441000 frames give 10000 ms. A sound without a
        // frequency has length 0.
        case TimeUnit::Ms:
            *outLength = sound->frequency > 0.0f ? uint32_t(frames * 1000 / uint64_t(sound->frequency)) : 0;
            break;
        case TimeUnit::Pcm: *outLength = uint32_t(frames); break;
        // 16-bit stereo has 2 × 16 / 8 = 4 bytes per frame. Results too large for the 32-bit
        // output are held at its maximum.
        case TimeUnit::PcmBytes:
            *outLength = uint32_t(std::min<uint64_t>(frames * uint64_t(sound->channels * sound->bits / 8), UINT32_MAX));
            break;
        // Without a raw byte count, the size of the decoded data stands in.
        case TimeUnit::RawBytes:
            *outLength = uint32_t(std::min<uint64_t>(sound->rawBytes ? sound->rawBytes : sound->data.size(), UINT32_MAX));
            break;
        default: return kErrInvalidParam;
    }
    return kOk;
}

// Treats the sample as a ring: a range running past the end goes on at the beginning as the second
// region. With 1000 bytes, an offset of 800 and a length of 400, the first region is bytes 800 to
// 999 and the second bytes 0 to 199.
Result Sound::Lock(uint32_t offset, uint32_t length, void** outRegion1, void** outRegion2, uint32_t* outLength1,
                   uint32_t* outLength2)
{
    SOUND_STATE();
    if (!outRegion1 || !outRegion2 || !outLength1 || !outLength2)
        return kErrInvalidParam;
    *outRegion1 = *outRegion2 = nullptr;
    *outLength1 = *outLength2 = 0;
    if (sound->decoder)
        return kErrBadCommand;  // decoded while playing: there are no samples to lock
    // Whatever the caller passes: a range inside the sound, starting at a
    // sample, at most its whole length.
    const uint32_t size = uint32_t(sound->data.size());
    // At least 1, so the remainders below never divide by zero. The unit is one channel's sample,
    // not a whole frame.
    const uint32_t sampleBytes = uint32_t(std::max(sound->bits / 8, 1));
    // A length within the size also keeps the two regions from overlapping.
    if (size == 0 || length == 0 || length > size || offset >= size || offset % sampleBytes || length % sampleBytes)
        return kErrInvalidParam;
    *outRegion1 = sound->data.data() + offset;
    *outLength1 = std::min(length, size - offset);
    *outLength2 = length - *outLength1;
    *outRegion2 = *outLength2 ? sound->data.data() : nullptr;
    return kOk;
}

// Lock hands out pointers into the sound's own data, so writes are already in place and there is
// nothing to copy back.
Result Sound::Unlock(void* region1, void* region2, uint32_t length1, uint32_t length2)
{
    SOUND_STATE();
    return region1 ? kOk : kErrInvalidParam;
}

Result Sound::GetMemoryUsed(uint32_t* outBytes)
{
    SOUND_STATE();
    if (!outBytes)
        return kErrInvalidParam;
    // Capacities rather than sizes, as reserved space is memory used too; only the window counts
    // in floats and needs scaling to bytes.
    size_t bytes = sizeof(SoundState) + sound->data.capacity() + sound->window.capacity() * sizeof(float) +
                   sound->decoded.capacity();
    if (sound->source)
        bytes += sound->source->MemoryBytes();
    *outBytes = uint32_t(std::min<size_t>(bytes, UINT32_MAX));
    return kOk;
}

Result Sound::SetUserData(void* userData)
{
    SOUND_STATE();
    // The pointer stays the caller's: the sound keeps it and gives it back, and its destructor
    // does not free it.
    sound->userData = userData;
    return kOk;
}

Result Sound::GetUserData(void** outUserData)
{
    SOUND_STATE();
    if (!outUserData)
        return kErrInvalidParam;
    *outUserData = sound->userData;
    return kOk;
}
}  // namespace AudioKit
