#pragma once
// AudioClip (class id 83): the sound asset. It owns one sound of the audio
// kit and knows where its data comes from: bytes stored in the clip, a byte
// range of the streamed resource file beside its serialized file, a web
// download, or a script that produces samples. It decides how the kit opens
// that data (decoded to memory, kept compressed, or streamed), makes the
// channels audio sources play it on, and reads and writes its samples.
//
// A streamed clip keeps one kit sound per channel playing at once (the
// instance pool): a stream has one read position.
//
// Main thread, except LoadSound from the post-read step on the loading
// thread, and the script PCM callbacks, which the kit makes from its threads.
#include <cstdint>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;
class CacheBlockReader;
class WWW;

class AudioSource;

/// The managed half of script clips; the default fills silence.
class AudioClipScriptReader
{
public:
    virtual ~AudioClipScriptReader() = default;
    /// Fills count floats (interleaved) for the clip's reader. Kit threads.
    virtual void Read(class AudioClip& clip, float* data, uint32_t count);
    virtual void SetPosition(class AudioClip& clip, int32_t position) {}
    /// Binds the clip to its managed callbacks, before its sound exists
    /// (InitStream). Main thread.
    virtual void Bind(class AudioClip& clip) {}
};
/// Installs the reader (not owned); null restores the silent default.
void SetAudioClipScriptReader(AudioClipScriptReader* reader);

class AudioClip : public NamedObject
{
    VORNA_OBJECT_CLASS(AudioClip, 83)
public:
    static constexpr int kSerializedVersion = 4;
    /// m_LoadState values.
    static constexpr int32_t kLoadStateLoaded = 0;
    static constexpr int32_t kLoadStateNoSound = 3;
    /// m_Stream values.
    static constexpr int32_t kDecompressOnLoad = 0;
    static constexpr int32_t kCompressedInMemory = 1;
    static constexpr int32_t kStreamFromResource = 2;

    explicit AudioClip(int memoryLabel);
    ~AudioClip() override;

    /// Loads the sound unless the post-read step already did (mode bit 2).
    void FinishLoad(int mode) override;
    /// The post-read step: loads the sound, on whichever thread read the clip.
    void FinishLoadThreaded() override;
    int GetMemorySize() const override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Queries ---
    /// Seconds (the kit's milliseconds / 1000); 0 without a sound.
    float GetLength() const;
    /// Frames; 0 without a sound.
    uint32_t GetSampleCount() const;
    int32_t GetChannelCount() const { return m_Channels; }
    int32_t GetFrequency() const { return m_Frequency; }
    int32_t GetBitsPerSample() const { return m_BitsPerSample; }
    bool IsStreamed() const;
    /// True without a web request; a web clip loads on this query once its
    /// data can be opened.
    bool IsReadyToPlay();

    // --- Samples ---
    /// Interleaved floats of count frames from frame offset; a range past the
    /// end continues at the start.
    void GetData(float* destination, uint32_t count, int32_t offset);
    void SetData(const float* source, uint32_t count, int32_t offset);

    // --- Sounds ---
    /// (Re)creates the sound from the clip's current source.
    bool LoadSound();
    void ReleaseSound();
    /// A paused channel playing the clip for owner (may be null); null when
    /// there is none. Reusing an idle sound of a stream tells the source
    /// that played it last (AudioSource::ChannelReleased) first.
    AudioKit::Channel CreateChannel(AudioSource* owner = nullptr);
    /// The kit mode bits the clip's sounds are created with.
    uint32_t GetCreationMode() const;
    AudioKit::Sound* GetSound() const { return m_Sound; }
    size_t GetStreamInstanceCount() const { return m_StreamInstances.size(); }
    int32_t GetLoadState() const { return m_LoadState; }

    // --- Other sources ---
    /// Makes the clip a script clip (the samples come from the script reader).
    bool InitStream(const std::string& name, int32_t lengthSamples, int16_t channels, int32_t frequency, bool is3D,
                    bool stream);
    /// Binds a web download; false (with the reason logged) for a type that
    /// cannot be played from it.
    bool InitFromWebRequest(WWW* request, bool realtime, int32_t audioType);
    /// Copies the bytes into m_AudioData and loads them.
    bool InitFromMemory(const void* bytes, uint32_t size, bool is3D, bool useHardware, int32_t loadMode,
                        bool webFlag, int32_t type, int32_t format);
    /// After the kit restarted: loads the sound again from the clip's bytes,
    /// or reads the clip again from its file.
    void ReloadAfterAudioRestart();

    WWW* GetWebRequest() const { return m_WebRequest; }
    bool IsRealtimeWebStream() const { return m_HasWebRequest && m_WebStreamRealtime; }

    // --- Serialized ---
    int32_t m_Frequency = 0;
    int32_t m_Type = 0;    // the kit's sound type; 0 lets it detect
    int32_t m_Format = 0;  // the kit's sample format
    int32_t m_Channels = 0;
    bool m_3D = true;
    bool m_UseHardware = false;
    int32_t m_BitsPerSample = 0;
    dynamic_array<uint8_t> m_AudioData;  // may borrow a resource image: never released then
    int32_t m_Stream = kDecompressOnLoad;
    uint32_t m_ResourceOffset = 0;
    uint32_t m_ResourceSize = 0;
    std::string m_ResourcePath;  // non-empty exactly when the clip streams from that file

    // --- Script clips ---
    bool m_IsScriptClip = false;
    int32_t m_ScriptLengthSamples = 0;
    bool m_ScriptStream = true;
    // The managed side of a script clip, bound by the installed reader: the
    // domain current at InitStream and the wrapper class's two callbacks
    // (null without a managed runtime or a wrapper).
    struct _MonoDomain* m_ScriptDomain = nullptr;
    struct _MonoMethod* m_PCMReaderMethod = nullptr;
    struct _MonoMethod* m_PCMSetPositionMethod = nullptr;

private:
    struct StreamInstance
    {
        AudioKit::Sound* sound = nullptr;
        AudioKit::Channel channel;
        // The source that played the channel, by instance id: the source may
        // be destroyed and the channel's handle stale by the time the sound
        // is reused, so neither the channel's user data nor a pointer would do.
        int32_t ownerId = 0;
    };

    AudioKit::Sound* CreateKitSound();
    void ReadFormatFromSound();
    void ReleaseAudioData();
    /// The sound of a new play, paused on a free channel.
    AudioKit::Channel PlayPaused(AudioKit::Sound* sound);
    /// Locks count frames at offset; false (logged) when nothing was locked.
    bool LockFrames(uint32_t count, int32_t offset, void** region1, void** region2, uint32_t* length1,
                    uint32_t* length2);

    static AudioKit::Result ReadScriptPcm(AudioKit::Sound* sound, void* data, uint32_t bytes);
    static AudioKit::Result SetScriptPcmPosition(AudioKit::Sound* sound, int subsound, uint32_t position,
                                                 AudioKit::TimeUnit unit);

    WWW* m_WebRequest = nullptr;  // one counted reference
    bool m_HasWebRequest = false;
    bool m_WebStreamRealtime = false;
    AudioKit::Sound* m_Sound = nullptr;
    uint32_t m_SoundMode = 0;  // the creation mode the current sounds were made with
    int32_t m_LoadState = kLoadStateNoSound;
    std::vector<StreamInstance> m_StreamInstances;  // never shrinks while the clip lives
};

/// Reads a clip's bytes from the reader's active resource image: the object
/// data hold (size, offset), and outBytes borrows that range of the loaded
/// image, which it never frees. The image is deselected.
void BorrowFromResourceImage(CacheBlockReader& reader, dynamic_array<uint8_t>& outBytes);

/// "ogg" 14, "mp2" and "mp3" 13, "wav" 20, "it" 10, "xm" 21, "s3m" 17,
/// "mod" 12 (any case); 0 otherwise.
int32_t GetSoundTypeFromExtension(const std::string& extension);
/// An extension (not a path) whose type is known and not Ogg Vorbis.
bool IsSupportedAudioExtension(const std::string& extension);
/// The URL without user, password, query and fragment, as it may be logged.
std::string RedactUrlForLog(const std::string& url);

// The kit's file callbacks of a web download (the name is the request).
AudioKit::Result WebClipOpen(const char* name, uint32_t* outFileSize, void** outHandle, void** outUserData);
AudioKit::Result WebClipClose(void* handle, void* userData);
AudioKit::Result WebClipRead(void* handle, void* buffer, uint32_t bytes, uint32_t* outRead, void* userData);
AudioKit::Result WebClipSeek(void* handle, uint32_t position, void* userData);

const ClassBinding& GetAudioClipClassBinding();
