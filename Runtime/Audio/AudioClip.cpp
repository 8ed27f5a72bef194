// Sections: Tables, Life, Transfers, Creation, Queries, Pool, Samples,
// Script clips, Web clips.
#include "Runtime/Audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/WWW/WWW.h"

namespace
{
constexpr uint32_t kClipFieldFlags = 16;  // the meta flag of every clip field
constexpr int kFinishLoadAfterPostRead = 2;  // awake-mode bit: the post-read step already loaded
constexpr uint32_t kWebDecodeBufferSize = 16384;

// Sound types the clip's rules name.
constexpr int32_t kTypeAiff = 2;
constexpr int32_t kTypeGcAdpcm = 9;
constexpr int32_t kTypeImpulseTracker = 10;
constexpr int32_t kTypeMod = 12;
constexpr int32_t kTypeMpeg = 13;
constexpr int32_t kTypeOggVorbis = 14;
constexpr int32_t kTypeRaw = 16;
constexpr int32_t kTypeS3m = 17;
constexpr int32_t kTypeWav = 20;
constexpr int32_t kTypeXm = 21;
constexpr int32_t kTypeXma = 22;

// These four types are refused for realtime web clips in InitFromWebRequest. GetCreationMode names
// the same four for accurate timing and adds MPEG there.
bool IsTrackerType(int32_t type)
{
    return type == kTypeImpulseTracker || type == kTypeMod || type == kTypeS3m || type == kTypeXm;
}

// The fallback reader writes silence. Because s_ScriptReader starts here and
// SetAudioClipScriptReader turns null back into this object, the PCM callbacks call through the
// pointer without a null check.
AudioClipScriptReader s_SilentReader;
AudioClipScriptReader* s_ScriptReader = &s_SilentReader;

/// The cursor of an open web download.
struct WebCursor
{
    // WebClipOpen allocates a cursor for each successful open and WebClipClose deletes it. The
    // cursor takes no reference on the request; the clip's own Retain keeps the request alive
    // while its sound reads from it.
    WWW* request = nullptr;
    // The next byte to read, counted from the start of the download. A seek may put it past what
    // has arrived so far.
    uint32_t position = 0;
    uint32_t estimatedSize = 0;
    // False when the request reported no progress at open time. estimatedSize is then UINT32_MAX,
    // a placeholder rather than a length, and WebClipSeek refuses to move.
    bool sizeKnown = false;
};

constexpr ClassBinding kAudioClipBinding = BindClass<AudioClip>();

// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined. NaN would pass through the clamp, so it becomes 0 first. Fractions go toward zero:
// with limits -128 and 127, 128.0 gives 127 and -64.9 gives -64.
template <class T>
T Saturate(double value, double low, double high)
{
    if (std::isnan(value))
        return 0;
    return T(std::trunc(std::clamp(value, low, high)));
}
}  // namespace

// count is a number of floats, not frames: ReadScriptPcm passes the byte count divided by 4, so a
// stereo clip gets two floats per frame.
void AudioClipScriptReader::Read(AudioClip&, float* data, uint32_t count)
{
    std::fill(data, data + count, 0.0f);
}

// The reader is shared by all script clips and is not owned here, so it must outlive its use.
// Passing null restores silence.
void SetAudioClipScriptReader(AudioClipScriptReader* reader)
{
    s_ScriptReader = reader ? reader : &s_SilentReader;
}

// --- Tables ---

int32_t GetSoundTypeFromExtension(const std::string& extension)
{
    struct Row
    {
        const char* extension;
        int32_t type;
    };
    static constexpr Row kRows[] = {{"ogg", kTypeOggVorbis}, {"mp2", kTypeMpeg}, {"mp3", kTypeMpeg},
                                    {"wav", kTypeWav},       {"it", kTypeImpulseTracker}, {"xm", kTypeXm},
                                    {"s3m", kTypeS3m},       {"mod", kTypeMod}};
    // The table is in lower case and has no dots, so "WAV" matches while ".wav" does not. An
    // extension without a row gives 0, which callers treat as unknown.
    const std::string lower = ToLower(extension);
    for (const Row& row : kRows)
        if (lower == row.extension)
            return row.type;
    return 0;
}

// Ogg has a row in the table, so its type is recognised, but it is excluded here just as
// InitFromWebRequest refuses it.
bool IsSupportedAudioExtension(const std::string& extension)
{
    const int32_t type = GetSoundTypeFromExtension(extension);
    return type != 0 && type != kTypeOggVorbis;
}

std::string RedactUrlForLog(const std::string& url)
{
    // The query and fragment go first, so that a slash or an at sign inside them cannot be taken
    // for part of the authority below.
    std::string text = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = text.find("://");
    // Text without a scheme is treated as if the authority began at its first character.
    const size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t authorityEnd = text.find('/', authorityStart);
    // The search runs backwards from the first slash after the authority, so an at sign in the
    // path stays. Taking the last one before that slash removes the whole user part even if it
    // contains an at sign itself.
    const size_t at = text.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at != std::string::npos && at >= authorityStart)
        text.erase(authorityStart, at + 1 - authorityStart);
    return text;
}

// --- Life ---

AudioClip::AudioClip(int memoryLabel) : NamedObject(memoryLabel), m_AudioData(memoryLabel)
{
}

AudioClip::~AudioClip()
{
    // The order matters. The kit's callbacks read from the web request, and a sound streamed from
    // memory reads m_AudioData in place, so the sound must be gone before either of them is let
    // go.
    ReleaseSound();
    if (m_WebRequest)
    {
        // The request may by now point at another clip, so the link is cleared only if it still
        // names this one. Other holders can keep the request alive after this clip, and
        // WebClipSeek asks it for its clip.
        if (m_WebRequest->GetAudioClip() == this)
            m_WebRequest->SetAudioClip(nullptr);
        ReleaseWWWReference(m_WebRequest);
    }
    ReleaseAudioData();
}

void AudioClip::FinishLoad(int mode)
{
    NamedObject::FinishLoad(mode);
    // With the bit set, FinishLoadThreaded has already made the sound. Loading again would release
    // that sound and build a second one.
    if (!(mode & kFinishLoadAfterPostRead))
        LoadSound();
}

void AudioClip::FinishLoadThreaded()
{
    LoadSound();
}

int AudioClip::GetMemorySize() const
{
    int size = NamedObject::GetMemorySize();
    uint32_t kitMemory = 0;
    // Without a sound kitMemory stays 0, so just the clip's own bytes can count.
    if (m_Sound)
        m_Sound->GetMemoryUsed(&kitMemory);
    // The total is an int, so a larger capacity is capped before the conversion.
    const int capacity = int(std::min<size_t>(m_AudioData.capacity(), INT32_MAX));
    // What counts depends on who holds the samples. A decompressed clip is charged for the kit's
    // memory, a compressed one for the clip's array, the kit's memory or both according to its
    // type, and a streamed one for a single stream buffer however many sounds its pool has.
    switch (m_Stream)
    {
        case kDecompressOnLoad: size += int(kitMemory); break;
        case kCompressedInMemory:
            if (m_Type == kTypeGcAdpcm || m_Type == kTypeXma)
                size += capacity;
            else if (m_Type == kTypeOggVorbis)
                size += capacity + int(kitMemory);
            else
                size += int(kitMemory);
            break;
        case kStreamFromResource:
        {
            uint32_t streamBuffer = 0;
            AudioManager* manager = GetAudioManagerPtr();
            if (manager && manager->GetSystem())
                manager->GetSystem()->GetStreamBufferSize(&streamBuffer, nullptr);
            size += int(streamBuffer);
            break;
        }
        default: break;
    }
    return size;
}

void AudioClip::ReleaseAudioData()
{
    // A borrowed array points into a loaded resource image: dropping it
    // frees nothing.
    m_AudioData = dynamic_array<uint8_t>(m_AudioData.label());
}

// --- Transfers ---

void BorrowFromResourceImage(CacheBlockReader& reader, dynamic_array<uint8_t>& outBytes)
{
    // (size, offset) of the bytes in the loaded image, used in place.
    const uint32_t size = reader.Read32();
    // Both numbers are read even when size is 0, so the reader ends up past them in either case.
    const uint32_t offset = reader.Read32();
    // An empty clip asks the image for nothing and ends with an empty array.
    const uint8_t* bytes = size ? reader.GetResourceImageData(offset, size) : nullptr;
    // The image is deselected only after the pointer has been taken from it, so that fields read
    // later do not find it active.
    reader.SetActiveResourceImage(nullptr);
    // The old array is dropped first, so no earlier bytes remain when the image yields none.
    outBytes = dynamic_array<uint8_t>(outBytes.label());
    if (bytes)
        outBytes = dynamic_array<uint8_t>(const_cast<uint8_t*>(bytes), size, outBytes.label());
}

template <class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    // The order of the fields and the places of the Align calls below are the stored layout.
    // Changing either makes existing data unreadable unless the version is handled too.
    transfer.SetVersion(kSerializedVersion);
    TransferNamedObject(*this, transfer);
    if constexpr (TransferFunction::kIsRemapping)
        return;  // a clip holds no references
    else
    {
        transfer.Transfer(m_Format, "m_Format", kClipFieldFlags);
        transfer.Transfer(m_Type, "m_Type", kClipFieldFlags);
        transfer.Transfer(m_3D, "m_3D", kClipFieldFlags);
        transfer.Transfer(m_UseHardware, "m_UseHardware", kClipFieldFlags);
        transfer.Align();
        transfer.Transfer(m_Stream, "m_Stream", kClipFieldFlags);
        if constexpr (TransferFunction::kIsReading)
        {
            CacheBlockReader& reader = transfer.GetCachedReader();
            // m_Stream has to be read before this test. SelectResourceImage is called only for
            // streamed clips and also makes the image active, which is why the branch deselects it
            // again. If no such image can be selected, reading goes on with the cases below.
            if (m_Stream == kStreamFromResource && reader.SelectResourceImage(kResourceImageStreamed))
            {
                // The bytes stay in the streamed file: only where they lie.
                StreamedResource resource;
                const bool read = reader.ReadStreamedResourceInfo(resource);
                reader.SetActiveResourceImage(nullptr);
                // A streamed clip keeps no bytes in memory. CreateKitSound opens the file at
                // m_ResourcePath instead, using the size and offset stored here.
                ReleaseAudioData();
                if (read)
                {
                    m_ResourceSize = uint32_t(resource.size);
                    m_ResourceOffset = uint32_t(resource.offset);
                    m_ResourcePath = resource.path;
                }
                return;
            }
            // An image is active here although the clip was not handled as streamed: the bytes lie
            // in that image and are borrowed, so just their size and offset are in the stream.
            if (reader.GetActiveResourceImage())
            {
                ReleaseAudioData();
                BorrowFromResourceImage(reader, m_AudioData);
                transfer.Align();
                return;
            }
        }
        // Writing, and reading without an image, transfer the bytes inline.
        transfer.Transfer(m_AudioData, "m_AudioData", kClipFieldFlags);
        transfer.Align();
    }
}

VORNA_INSTANTIATE_TRANSFER(AudioClip);

void AudioClip::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void AudioClip::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void AudioClip::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void AudioClip::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Creation ---

uint32_t AudioClip::GetCreationMode() const
{
    using namespace AudioKit;
    uint32_t mode = kModeLoopNormal | kModeSoftware | kModeMpegSearch | kMode3DCustomRolloff | (m_3D ? kMode3D : kMode2D);
    // The order of the tests is the priority of the sources: a web request wins over a script
    // clip, a script clip over a streamed file, and that over bytes in memory.
    if (m_HasWebRequest)
        mode |= kModeCreateStream;
    else if (m_IsScriptClip)
        mode |= kModeOpenUser | (m_ScriptStream ? kModeCreateStream : 0);
    else if (!m_ResourcePath.empty())
        mode |= kModeCreateStream;
    else if (m_Stream != kCompressedInMemory)
        mode |= kModeOpenMemory;
    else
    {
        static constexpr int32_t kCompressible[] = {kTypeAiff, kTypeGcAdpcm, kTypeImpulseTracker, kTypeMod, kTypeMpeg,
                                                    kTypeS3m,  kTypeWav,     kTypeXm,             kTypeXma};
        // Listed types can stay compressed inside an ordinary sample; others are decoded as a
        // stream over the clip's bytes. A WAV clip (20) gets the compressed sample mode, while Ogg
        // Vorbis (14) or a type still 0 gets the stream mode.
        const bool compressible = std::find(std::begin(kCompressible), std::end(kCompressible), m_Type) !=
                                  std::end(kCompressible);
        mode |= compressible ? kModeCreateCompressedSample | kModeOpenMemory : kModeCreateStream | kModeOpenMemory;
    }
    // m_Type counts here as well, so the answer can change once ReadFormatFromSound has filled in
    // a type that was 0.
    if (m_Type == kTypeImpulseTracker || m_Type == kTypeMod || m_Type == kTypeMpeg || m_Type == kTypeS3m ||
        m_Type == kTypeXm)
        mode |= kModeAccurateTime;
    return mode;
}

// Makes one new sound from whichever source the clip has and leaves it to the caller to store. It
// answers null without an audio manager, while a non-realtime download is unfinished, or when no
// bytes are held.
AudioKit::Sound* AudioClip::CreateKitSound()
{
    using namespace AudioKit;
    // The pool's new sounds are made as its first one was.
    const uint32_t mode = m_StreamInstances.empty() ? GetCreationMode() : m_SoundMode;
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager)
        return nullptr;
    if (m_HasWebRequest)
    {
        // A clip that is not realtime is decoded as a whole, so it waits for the full download.
        // The null makes LoadSound fail, and IsReadyToPlay tries again later.
        if (!m_WebStreamRealtime && m_WebRequest->GetProgress() != 1.0f)
            return nullptr;
        CreateSoundInfo info;
        info.decodeBufferSize = kWebDecodeBufferSize;
        info.suggestedSoundType = SoundType(m_Type);
        info.format = SoundFormat(m_Format);
        info.defaultFrequency = m_Frequency;
        info.channels = m_Channels;
        info.fileOpenCallback = &WebClipOpen;
        info.fileCloseCallback = &WebClipClose;
        info.fileReadCallback = &WebClipRead;
        info.fileSeekCallback = &WebClipSeek;
        info.userData = m_WebRequest;
        // The web mode is built separately from mode. GetCreationMode calls any web clip a stream,
        // but a finished download is created as a sample here. LoadSound therefore pools it like a
        // stream, while IsStreamed, which asks the kit, says no and sample access works.
        uint32_t webMode = kModeLoopNormal | kModeSoftware | kMode3DCustomRolloff | (m_3D ? kMode3D : kMode2D);
        webMode |= m_Type == kTypeMpeg ? kModeMpegSearch : kModeIgnoreTags;
        // Raw data has no header to describe it, so the kit must go by the format, channels and
        // frequency given in info.
        if (m_Type == kTypeRaw)
            webMode |= kModeOpenRaw;
        webMode |= m_WebStreamRealtime ? kModeCreateStream : kModeCreateSample;
        // The request pointer travels in place of a file name, and WebClipOpen casts it back. It
        // must not be treated as text anywhere between the two.
        return manager->CreateSoundFromDownload(reinterpret_cast<const char*>(m_WebRequest), webMode, info);
    }

    CreateSoundInfo info;
    info.suggestedSoundType = SoundType(m_Type);
    info.format = SoundFormat(m_Format);
    info.length = uint32_t(m_AudioData.size());
    info.defaultFrequency = m_Frequency;
    info.channels = m_Channels;
    info.userData = this;
    if (m_IsScriptClip)
    {
        // The length is in bytes, four per float: 2 channels of 48000 frames give 384000. Negative
        // values count as 0, and the product is computed in 64 bits and capped, so it cannot wrap.
        const uint64_t bytes = uint64_t(std::max(m_Channels, 0)) * uint64_t(std::max(m_ScriptLengthSamples, 0)) * 4;
        info.length = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
        info.pcmReadCallback = &ReadScriptPcm;
        info.pcmSetPositionCallback = &SetScriptPcmPosition;
        return manager->CreateUserStream(GetName(), mode, info);
    }
    if (!m_ResourcePath.empty())
    {
        // m_AudioData is empty for a streamed file, so the length set above is replaced by the
        // stored size, and the offset points to the clip's part of the file.
        info.length = m_ResourceSize;
        info.fileOffset = m_ResourceOffset;
        return manager->CreateSound(m_ResourcePath.c_str(), mode, info, m_UseHardware);
    }
    if (m_AudioData.empty())
        return nullptr;
    Sound* sound = manager->CreateSound(reinterpret_cast<const char*>(m_AudioData.data()), mode, info, m_UseHardware);
    // A stream goes on reading from m_AudioData, so the bytes must stay for as long as its sounds
    // exist.
    if (sound && !(mode & kModeCreateStream))
        ReleaseAudioData();  // the kit has its own copy of a sample
    return sound;
}

void AudioClip::ReadFormatFromSound()
{
    AudioKit::SoundType type = AudioKit::kSoundTypeUnknown;
    AudioKit::SoundFormat format = AudioKit::kSoundFormatNone;
    int channels = 0, bits = 0;
    m_Sound->GetFormat(&type, &format, &channels, &bits);
    // A type or format given beforehand is kept and only a 0 is filled in, whereas channels, bits,
    // frequency and the 3D flag are replaced by what the kit reports.
    if (m_Type == 0)
        m_Type = type;
    if (m_Format == 0)
        m_Format = format;
    m_Channels = channels;
    m_BitsPerSample = bits;
    float frequency = 0.0f;
    m_Sound->GetDefaults(&frequency, nullptr, nullptr, nullptr);
    m_Frequency = int32_t(frequency);
    uint32_t mode = 0;
    m_Sound->GetMode(&mode);
    m_3D = (mode & AudioKit::kMode3D) != 0;
}

bool AudioClip::LoadSound()
{
    // Releasing also empties the pool, and an empty pool makes CreateKitSound work out a new mode
    // instead of reusing m_SoundMode from the previous load.
    ReleaseSound();
    AudioKit::Sound* sound = CreateKitSound();
    if (!sound)
        return false;
    m_Sound = sound;
    m_LoadState = kLoadStateLoaded;
    // Reading the format may fill m_Type, which changes the mode a clip kept
    // compressed would be made with: the sounds made now keep this one.
    m_SoundMode = GetCreationMode();
    const bool streams = (m_SoundMode & AudioKit::kModeCreateStream) != 0;
    // The first stream enters the pool with a null channel, which marks it as idle for the first
    // CreateChannel. Realtime web streams and hardware streams are made again for each play and
    // stay out of the pool.
    if (streams && !m_UseHardware && !IsRealtimeWebStream())
        m_StreamInstances.push_back({m_Sound, AudioKit::Channel()});
    ReadFormatFromSound();
    // The sound was needed just to read the format. From here until the next play m_Sound is null,
    // so GetLength and GetSampleCount answer 0 although loading succeeded.
    if (m_UseHardware && streams)
    {
        // A hardware-decoded stream is made afresh for every play.
        m_Sound->Release();
        m_Sound = nullptr;
    }
    return true;
}

void AudioClip::ReleaseSound()
{
    // When the pool has entries, m_Sound is one of its sounds and not an extra reference.
    // Releasing it as well would release the same sound twice.
    if (m_StreamInstances.empty())
    {
        if (m_Sound)
            m_Sound->Release();
    }
    else
    {
        for (StreamInstance& instance : m_StreamInstances)
        {
            // The channel is stopped before the sound it plays is released.
            if (!instance.channel.IsNull())
                instance.channel.Stop();
            instance.sound->Release();
        }
    }
    m_StreamInstances.clear();
    m_Sound = nullptr;
}

void AudioClip::ReloadAfterAudioRestart()
{
    // Clips whose bytes are still in memory can rebuild their sound directly. The others, such as
    // samples whose bytes were dropped after creation and streamed clips, are read again from
    // their stored object.
    if (!m_AudioData.empty())
        LoadSound();
    else if (PersistentManager* persistent = GetPersistentManagerPtr())
        persistent->ReloadFromDisk(*this);
}

bool AudioClip::InitFromMemory(const void* bytes, uint32_t size, bool is3D, bool useHardware, int32_t loadMode,
                               bool webFlag, int32_t type, int32_t format)
{
    m_HasWebRequest = webFlag;
    m_Stream = loadMode;
    m_3D = is3D;
    m_UseHardware = useHardware;
    m_Type = type;
    m_Format = format;
    ReleaseAudioData();
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    // The bytes are copied, so the caller may free its buffer afterwards. A size that differs
    // means the copy could not be made, and no sound is created.
    m_AudioData.assign(begin, begin + size);
    if (m_AudioData.size() != size)
        return false;
    return LoadSound();
}

// --- Queries ---

float AudioClip::GetLength() const
{
    uint32_t milliseconds = 0;
    if (!m_Sound || m_Sound->GetLength(&milliseconds, AudioKit::TimeUnit::Ms) != AudioKit::kOk)
        return 0.0f;
    return float(double(milliseconds) / 1000.0);
}

// Counts frames: a stereo clip of one second at 48000 Hz gives 48000, not 96000. LockFrames
// multiplies by the channels itself.
uint32_t AudioClip::GetSampleCount() const
{
    uint32_t frames = 0;
    if (!m_Sound || m_Sound->GetLength(&frames, AudioKit::TimeUnit::Pcm) != AudioKit::kOk)
        return 0;
    return frames;
}

// Asks the kit how the current sound was really made instead of trusting m_SoundMode, and answers
// false when there is no sound.
bool AudioClip::IsStreamed() const
{
    uint32_t mode = 0;
    return m_Sound && m_Sound->GetMode(&mode) == AudioKit::kOk && (mode & AudioKit::kModeCreateStream) != 0;
}

bool AudioClip::IsReadyToPlay()
{
    // Clips without a web request report ready even if they have no sound; playing one then yields
    // a null channel.
    if (!m_HasWebRequest || m_LoadState == kLoadStateLoaded)
        return true;
    // Each call on a web clip that is not yet loaded tries to create the sound again, so polling
    // this method is what completes a clip whose download was unfinished in InitFromWebRequest.
    if (LoadSound() && (m_Sound || !m_StreamInstances.empty()))
        return true;
    m_LoadState = kLoadStateNoSound;
    return false;
}

// --- Pool ---

AudioKit::Channel AudioClip::PlayPaused(AudioKit::Sound* sound)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || !sound)
        return AudioKit::Channel();
    // The channel starts paused, so that its mode and the source's settings can be applied before
    // anything is heard. Whoever asked for it has to unpause it.
    return manager->PlaySound(sound, true);
}

// A sample lets its one sound play on many channels. A stream has a single read position, so
// simultaneous plays need separate sounds: either a new one per play or one from the pool. owner
// may be null and is remembered by id for pooled sounds only.
AudioKit::Channel AudioClip::CreateChannel(AudioSource* owner)
{
    using namespace AudioKit;
    Channel channel;
    // Once a sound exists the recorded mode decides, because reading the format may have changed
    // what GetCreationMode would answer now.
    const bool streams = ((m_Sound || !m_StreamInstances.empty() ? m_SoundMode : GetCreationMode()) &
                          kModeCreateStream) != 0;
    if (!streams)
    {
        channel = PlayPaused(m_Sound);
    }
    else if (IsRealtimeWebStream() || m_UseHardware)
    {
        // The clip holds only the newest of these sounds, so the one from the previous play is
        // released before its replacement is made.
        if (m_Sound)
            m_Sound->Release();
        m_Sound = CreateKitSound();
        channel = PlayPaused(m_Sound);
    }
    else
    {
        StreamInstance* idle = nullptr;
        for (StreamInstance& instance : m_StreamInstances)
        {
            bool playing = false, paused = false;
            // A paused channel counts as busy, since its player may resume it. A null channel, or
            // one whose queries fail, leaves the sound free for reuse.
            if (!instance.channel.IsNull() &&
                ((instance.channel.IsPlaying(&playing) == kOk && playing) ||
                 (instance.channel.GetPaused(&paused) == kOk && paused)))
                continue;
            idle = &instance;
            break;
        }
        if (idle)
        {
            // The last player forgets the channel before its sound plays again.
            const AudioKit::Channel previous = idle->channel;
            const int32_t previousOwner = idle->ownerId;
            idle->channel = AudioKit::Channel();
            idle->ownerId = 0;
            // The previous owner is looked up by id because the source may have been destroyed
            // since. A missing object, or one that is not an AudioSource, is simply passed over.
            if (!previous.IsNull() && previousOwner != 0)
                if (auto* source = dynamic_cast<AudioSource*>(FindLoadedObject(previousOwner)))
                    source->ChannelReleased(previous);
            // m_Sound follows the sound played last, so the length and format queries read that
            // one.
            m_Sound = idle->sound;
            idle->channel = PlayPaused(m_Sound);
            idle->ownerId = owner ? owner->GetInstanceId() : 0;
            channel = idle->channel;
        }
        else if (Sound* sound = CreateKitSound())
        {
            m_Sound = sound;
            channel = PlayPaused(sound);
            m_StreamInstances.push_back({sound, channel, owner ? owner->GetInstanceId() : 0});
        }
    }
    if (!channel.IsNull())
        channel.SetMode(m_3D ? kMode3D : kMode2D);
    return channel;
}

// --- Samples ---

bool AudioClip::LockFrames(uint32_t count, int32_t offset, void** region1, void** region2, uint32_t* length1,
                           uint32_t* length2)
{
    // Without a sound the total is 0, so any offset is refused here and Lock is not reached with a
    // null m_Sound.
    const uint32_t total = GetSampleCount();
    if (offset < 0 || uint32_t(offset) >= total)
    {
        LogError(FormatLogText(kAudioClipOffsetOutside, offset, GetName(), total), GetInstanceId());
        return false;
    }
    // Converts frames to bytes. With 2 channels of 16 bits a frame is 4 bytes, so offset 100 and
    // count 50 lock 200 bytes from byte 400. Negative channels or bits count as 0 and end in the
    // refusal below.
    const uint64_t frameBytes = uint64_t(std::max(m_Channels, 0)) * uint64_t(std::max(m_BitsPerSample, 0) / 8);
    const uint64_t start = frameBytes * uint64_t(offset);
    const uint64_t length = frameBytes * count;
    // Refusing a frame size of 0 also protects the callers, which divide by the bytes per sample.
    // The kit takes 32-bit positions, so larger ones are refused rather than cut.
    if (frameBytes == 0 || count == 0 || start > UINT32_MAX || length > UINT32_MAX)
        return false;
    // The kit can return the range in two pieces. After success the caller must process both and
    // hand the same pointers and lengths to Unlock.
    const AudioKit::Result result =
        m_Sound->Lock(uint32_t(start), uint32_t(length), region1, region2, length1, length2);
    if (result != AudioKit::kOk)
    {
        LogError(AudioKit::ErrorString(result), GetInstanceId());
        return false;
    }
    return true;
}

void AudioClip::SetData(const float* source, uint32_t count, int32_t offset)
{
    if (!m_Sound)
        return;
    // A stream has no complete set of samples in memory to write to.
    if (IsStreamed())
    {
        LogError(kAudioClipCannotSetStreamed, GetInstanceId());
        return;
    }
    // count is in frames, so source must hold count times m_Channels floats. The surplus is
    // dropped with a warning; the offset is checked in LockFrames.
    const uint32_t total = GetSampleCount();
    if (count > total)
    {
        LogWarning(FormatLogText(kAudioClipDataTooLong, GetName(), int(count - total)), GetInstanceId());
        count = total;
    }
    void* regions[2] = {};
    uint32_t lengths[2] = {};
    if (!LockFrames(count, offset, &regions[0], &regions[1], &lengths[0], &lengths[1]))
        return;
    const int bytesPerSample = m_BitsPerSample / 8;
    const float* in = source;
    // in is not reset between the regions, so the second continues where the first ended. A null
    // region has 0 samples.
    for (int r = 0; r < 2; ++r)
    {
        uint8_t* out = static_cast<uint8_t*>(regions[r]);
        const size_t samples = out ? lengths[r] / uint32_t(bytesPerSample) : 0;
        for (size_t i = 0; i < samples; ++i, ++in)
        {
            const double value = double(*in);
            switch (m_Format)
            {
                // Eight-bit samples are signed: 1.0 scales to 128 and is held at 127, while -0.5
                // gives -64, stored as byte 0xC0.
                case 1: out[i] = uint8_t(Saturate<int32_t>(value * 128.0, -128.0, 127.0)); break;
                case 2:
                {
                    const int16_t v = int16_t(Saturate<int32_t>(value * 32768.0, -32768.0, 32767.0));
                    // memcpy avoids any assumption about the alignment of the locked memory.
                    memcpy(out + i * 2, &v, 2);
                    break;
                }
                case 3:
                {
                    // The inverse of GetData's reading: x 2^23 into three little-endian bytes.
                    const int32_t v = Saturate<int32_t>(value * 8388608.0, -8388608.0, 8388607.0);
                    out[i * 3] = uint8_t(v);
                    out[i * 3 + 1] = uint8_t(v >> 8);
                    out[i * 3 + 2] = uint8_t(v >> 16);
                    break;
                }
                case 4:
                {
                    // The arithmetic is in double because a float cannot represent the upper limit
                    // 2147483647 exactly.
                    const int32_t v = Saturate<int32_t>(value * 2147483648.0, -2147483648.0, 2147483647.0);
                    memcpy(out + i * 4, &v, 4);
                    break;
                }
                // Float samples are copied bit for bit, so values beyond 1.0 and NaN are neither
                // clamped nor replaced.
                case 5: memcpy(out + i * 4, in, 4); break;
                default: break;  // nothing is written in a format the table has no row for
            }
        }
    }
    m_Sound->Unlock(regions[0], regions[1], lengths[0], lengths[1]);
}

void AudioClip::GetData(float* destination, uint32_t count, int32_t offset)
{
    if (!m_Sound)
        return;
    if (IsStreamed())
    {
        LogError(kAudioClipCannotGetStreamed, GetInstanceId());
        return;
    }
    const uint32_t total = GetSampleCount();
    if (count > total)
    {
        LogWarning(FormatLogText(kAudioClipDataLonger, GetName(), int(total)), GetInstanceId());
        count = total;
    }
    void* regions[2] = {};
    uint32_t lengths[2] = {};
    if (!LockFrames(count, offset, &regions[0], &regions[1], &lengths[0], &lengths[1]))
        return;
    const int bytesPerSample = m_BitsPerSample / 8;
    const uint64_t requested = uint64_t(count) * uint64_t(m_Channels) * uint64_t(bytesPerSample);
    // destination has room for just the requested samples. If the kit locks more than that,
    // nothing is copied, because the loops below run over the full locked lengths.
    if (uint64_t(lengths[0]) + lengths[1] > requested)
    {
        LogWarning(FormatLogText(kAudioClipArrayTooSmall, int((uint64_t(lengths[0]) + lengths[1] - requested) /
                                                              uint64_t(bytesPerSample))),
                   GetInstanceId());
        // This return comes after a successful lock, so it has to unlock first.
        m_Sound->Unlock(regions[0], regions[1], lengths[0], lengths[1]);
        return;
    }
    float* out = destination;
    for (int r = 0; r < 2; ++r)
    {
        const uint8_t* in = static_cast<const uint8_t*>(regions[r]);
        if (!in)
            continue;
        const size_t samples = lengths[r] / uint32_t(bytesPerSample);
        switch (m_Format)
        {
            case 1:
                for (size_t i = 0; i < samples; ++i)
                    out[i] = float(int8_t(in[i])) * 0.0078125f;
                break;
            case 2:
                for (size_t i = 0; i < samples; ++i)
                {
                    int16_t v;
                    memcpy(&v, in + i * 2, 2);
                    out[i] = float(v) * (1.0f / 32768.0f);
                }
                break;
            case 3:
                for (size_t i = 0; i < samples; ++i)
                {
                    const uint8_t* p = in + i * 3;
                    // The three bytes go into the top of a 32-bit word, and shifting back by 8
                    // carries the sign down. Bytes FF FF FF become 0xFFFFFF00 and then -1; bytes
                    // 00 00 40 give 4194304, which reads as 0.5.
                    const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                    out[i] = float(v) * (1.0f / 8388608.0f);
                }
                break;
            case 4:
                for (size_t i = 0; i < samples; ++i)
                {
                    int32_t v;
                    memcpy(&v, in + i * 4, 4);
                    // Scaling in double delays the rounding to float until the final result.
                    out[i] = float(double(v) * (1.0 / 2147483648.0));
                }
                break;
            case 5: memcpy(out, in, samples * 4); break;
            // The continue moves on to the next region without advancing out. The loop still ends
            // normally, so the sound is unlocked.
            default: LogError(kAudioClipConversionNotSupported, GetInstanceId()); continue;
        }
        out += samples;
    }
    m_Sound->Unlock(regions[0], regions[1], lengths[0], lengths[1]);
}

// --- Script clips ---

bool AudioClip::InitStream(const std::string& name, int32_t lengthSamples, int16_t channels, int32_t frequency,
                           bool is3D, bool stream)
{
    ReleaseSound();
    // The script fields must be set before CreateKitSound, which chooses the callbacks, the mode
    // and the length from them.
    m_IsScriptClip = true;
    m_ScriptLengthSamples = lengthSamples;
    m_ScriptStream = stream;
    m_Channels = channels;
    m_Frequency = frequency;
    m_3D = is3D;
    // Matches the script reader, which fills its buffer with 32-bit floats.
    m_Format = AudioKit::kSoundFormatPcmFloat;
    m_BitsPerSample = 32;
    SetName(name.c_str());
    // The reader learns of the clip before the sound exists, and so before a read callback for it
    // can arrive.
    s_ScriptReader->Bind(*this);
    m_Sound = CreateKitSound();
    // Only a sound the kit made as a stream is pooled; a sample can serve several channels by
    // itself.
    if (m_Sound && IsStreamed())
        m_StreamInstances.push_back({m_Sound, AudioKit::Channel()});
    return true;
}

AudioKit::Result AudioClip::ReadScriptPcm(AudioKit::Sound* sound, void* data, uint32_t bytes)
{
    void* userData = nullptr;
    // The user data is the clip that CreateKitSound stored. A request for 2048 bytes becomes 512
    // floats. Without a clip the buffer is left as it was.
    if (sound->GetUserData(&userData) == AudioKit::kOk && userData)
        s_ScriptReader->Read(*static_cast<AudioClip*>(userData), static_cast<float*>(data), bytes / 4);
    return AudioKit::kOk;
}

AudioKit::Result AudioClip::SetScriptPcmPosition(AudioKit::Sound* sound, int, uint32_t position, AudioKit::TimeUnit)
{
    void* userData = nullptr;
    if (sound->GetUserData(&userData) == AudioKit::kOk && userData)
        s_ScriptReader->SetPosition(*static_cast<AudioClip*>(userData), int32_t(position));
    return AudioKit::kOk;
}

// --- Web clips ---

bool AudioClip::InitFromWebRequest(WWW* request, bool realtime, int32_t audioType)
{
    if (!request)
        return false;
    const std::string url = request->GetUrl();
    const std::string extension = ToLower(GetPathNameExtension(url));
    // A type given by the caller wins over the extension, so an address without a usable extension
    // works only if audioType is set.
    if (audioType != 0)
        m_Type = audioType;
    else
    {
        m_Type = GetSoundTypeFromExtension(extension);
        if (m_Type == 0)
        {
            LogError(FormatLogText(kAudioClipUnknownUrlType, RedactUrlForLog(url).c_str()), GetInstanceId());
            return false;
        }
    }
    if (realtime && IsTrackerType(m_Type))
    {
        LogError(kAudioClipTrackerRealtime, GetInstanceId());
        return false;
    }
    // Ogg Vorbis is refused whether it came from the extension or from audioType, and whether or
    // not the clip is realtime.
    if (m_Type == kTypeOggVorbis)
    {
        LogError(FormatLogText(kAudioClipStreamingUnsupported, extension.c_str()), GetInstanceId());
        return false;
    }
    // The request is linked and retained only after all checks, so a refused one is left
    // untouched. The destructor gives the reference back.
    m_WebRequest = request;
    request->SetAudioClip(this);
    request->Retain();
    m_HasWebRequest = true;
    m_WebStreamRealtime = realtime;
    // The result is ignored because the download may still be running. Success here means the
    // request was accepted; IsReadyToPlay tells when a sound exists.
    LoadSound();
    return true;
}

AudioKit::Result WebClipOpen(const char* name, uint32_t* outFileSize, void** outHandle, void** outUserData)
{
    // The name is the request pointer that CreateKitSound passed, not text.
    WWW* request = reinterpret_cast<WWW*>(const_cast<char*>(name));
    if (!request)
        return AudioKit::kErrInvalidParam;
    // The lock keeps the partial data from changing while its size is read, and each return below
    // has to release it.
    request->LockPartialData();
    const size_t downloaded = request->GetPartialSize();
    // Nothing has arrived yet, so the open fails before a cursor is allocated and there is nothing
    // to clean up.
    if (downloaded == 0)
    {
        request->UnlockPartialData();
        return AudioKit::kErrNotReady;
    }
    WebCursor* cursor = new WebCursor;
    cursor->request = request;
    const double progress = double(request->GetProgress());
    if (progress > 0.0)
    {
        // The whole size, estimated from what arrived so far.
        const double estimate = (1.0 / progress) * double(downloaded);
        // With 100000 bytes at progress 0.25 the estimate is 400000. It is capped first, because
        // converting a larger double to uint32_t would be undefined.
        cursor->estimatedSize = estimate >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(estimate);
        cursor->sizeKnown = true;
    }
    else
    {
        // The size is unknown: not seekable, and the decoder cuts nothing.
        cursor->estimatedSize = UINT32_MAX;
    }
    *outFileSize = cursor->estimatedSize;
    *outHandle = request;
    *outUserData = cursor;
    request->UnlockPartialData();
    return AudioKit::kOk;
}

AudioKit::Result WebClipClose(void* handle, void* userData)
{
    if (!handle)
        return AudioKit::kErrInvalidParam;
    // Just the cursor belongs to this open. The request stays with the clip, which releases it in
    // its destructor.
    delete static_cast<WebCursor*>(userData);
    return AudioKit::kOk;
}

AudioKit::Result WebClipRead(void* handle, void* buffer, uint32_t bytes, uint32_t* outRead, void* userData)
{
    if (!handle || !userData)
        return AudioKit::kErrInvalidParam;
    WWW* request = static_cast<WWW*>(handle);
    WebCursor& cursor = *static_cast<WebCursor*>(userData);
    *outRead = 0;
    // Held across the copy, since the download may move or extend its buffer when more data
    // arrives.
    request->LockPartialData();
    const uint8_t* data = request->GetPartialData();
    const size_t downloaded = request->GetPartialSize();
    // A seek is allowed up to the estimated size, so the cursor can lie beyond the data. Returning
    // here also keeps the subtraction below from wrapping.
    if (cursor.position > downloaded)
    {
        request->UnlockPartialData();
        return AudioKit::kErrNotReady;
    }
    const uint32_t n = uint32_t(std::min<size_t>(downloaded - cursor.position, bytes));
    if (n)
        memcpy(buffer, data + cursor.position, n);
    cursor.position += n;
    *outRead = n;
    // At exactly the downloaded count the bytes may still come.
    const bool waiting = n == 0 && bytes > 0 && !request->IsDownloadDone();
    request->UnlockPartialData();
    if (waiting)
        return AudioKit::kErrNotReady;
    return n < bytes ? AudioKit::kErrFileEof : AudioKit::kOk;
}

AudioKit::Result WebClipSeek(void* handle, uint32_t position, void* userData)
{
    if (!handle || !userData)
        return AudioKit::kErrInvalidParam;
    WWW* request = static_cast<WWW*>(handle);
    WebCursor& cursor = *static_cast<WebCursor*>(userData);
    const AudioClip* clip = dynamic_cast<const AudioClip*>(request->GetAudioClip());
    // A realtime stream or one of unknown size cannot be moved. A clip already detached from its
    // request gives null and skips the realtime test. The position may equal the estimated size,
    // which places the cursor at the end.
    if ((clip && clip->IsRealtimeWebStream()) || !cursor.sizeKnown || position > cursor.estimatedSize)
        return AudioKit::kErrFileCouldNotSeek;
    // Only the cursor moves; whether the bytes there have arrived is found out by the next
    // WebClipRead.
    cursor.position = position;
    return AudioKit::kOk;
}

const ClassBinding& GetAudioClipClassBinding()
{
    return kAudioClipBinding;
}
