// Decoding 10 s of stereo sound to float samples:
//   Decode.Mp3/vorna:    a sample made by the kit from 128 kbps MPEG audio in
//                        memory (it decodes to float at creation).
//   Decode.Mp3/mpg123:   libmpg123 directly over the same bytes, to float.
//   Decode.Wav16/vorna:  a sample made by the kit from a 16-bit WAV in memory,
//                        then read through a lock as floats (as GetData does).
//   Decode.Wav16/sndfile: libsndfile's float read of the same bytes.
// The MPEG audio is encoded once by ffmpeg into a scratch folder.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"

namespace
{
constexpr int kRate = 44100;
constexpr int kSeconds = 10;

// A file that cannot be opened yields an empty vector, which the MP3 cases take as a failed
// encode.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& Mp3Bytes()
{
    // The encode runs on first use and its result is kept, even an empty one, so both MP3 cases
    // share the same bytes or both skip.
    static const std::vector<uint8_t> bytes = [] {
        // mkdtemp writes the unique name over the trailing X characters, so this must be a
        // writable array and not a pointer to a literal.
        char folder[] = "/tmp/vorna-bench-audio-XXXXXX";
        if (!mkdtemp(folder))
            return std::vector<uint8_t>();
        const std::string path = std::string(folder) + "/tone.mp3";
        const std::string command =
            "ffmpeg -y -loglevel error -f lavfi -i 'sine=frequency=440:duration=10:sample_rate=44100' -f lavfi -i "
            "'sine=frequency=660:duration=10:sample_rate=44100' -filter_complex '[0:a][1:a]amerge=inputs=2' -ac 2 "
            "-c:a libmp3lame -b:a 128k '" + path + "'";
        std::vector<uint8_t> out;
        if (std::system(command.c_str()) == 0)
            out = ReadAll(path);
        // The file goes first because rmdir removes only an empty folder. Both calls run whether
        // or not the encode succeeded.
        std::remove(path.c_str());
        rmdir(folder);
        return out;
    }();
    return bytes;
}

const std::vector<uint8_t>& WavBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        const uint32_t frames = kRate * kSeconds;
        std::vector<uint8_t> out;
        // Writes the low n bytes of v, lowest first, as the WAV format requires whatever the
        // machine's byte order.
        auto put = [&out](uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        out.insert(out.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size counts what follows this field: 36 header bytes plus 4 per frame. For
        // 441,000 frames that is 1,764,036.
        put(36 + frames * 4, 4);
        out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        // In order: format chunk size, PCM tag, two channels, sample rate, bytes per second, bytes
        // per frame and bits per sample. The rate times 4 and the 4 both follow from two 16-bit
        // channels, so they must change together.
        put(16, 4), put(1, 2), put(2, 2), put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        put(frames * 4, 4);
        for (uint32_t f = 0; f < frames; ++f)
        {
            // These steps per frame give tones near 440 Hz on the left and 660 Hz on the right.
            // The casts keep the two's complement bits of negative samples.
            put(uint16_t(int16_t(std::lround(12000.0 * std::sin(f * 0.0627)))), 2);
            put(uint16_t(int16_t(std::lround(9000.0 * std::sin(f * 0.094)))), 2);
        }
        return out;
    }();
    return bytes;
}

// The kit system a decode case reads through, released when the case ends:
// while a system lives the kit keeps its memory functions, which the audio
// manager of a later case installs.
struct KitSystem
{
    AudioKit::System* system = nullptr;
    // The offline output is chosen before the system is created, and the system is initialised
    // before any sound is made through it.
    KitSystem()
    {
        AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
        AudioKit::CreateSystem(&system);
        system->Init(8, 0, nullptr);
    }
    ~KitSystem() { system->Release(); }
};

// The caller owns the returned sound and must release it before the system goes. The length
// travels in the info struct because a bare memory pointer carries no size.
AudioKit::Sound* KitSample(const KitSystem& kit, const std::vector<uint8_t>& bytes)
{
    AudioKit::CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    AudioKit::Sound* sound = nullptr;
    kit.system->CreateSound(reinterpret_cast<const char*>(bytes.data()), AudioKit::kModeOpenMemory, &info, &sound);
    return sound;
}

void Mp3Vorna(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = Mp3Bytes();
    if (bytes.empty())
        return state.SkipWithError("ffmpeg could not encode the input");
    const KitSystem kit;
    float sum = 0.0f;
    for (auto _ : state)
    {
        AudioKit::Sound* sound = KitSample(kit, bytes);
        void *r1 = nullptr, *r2 = nullptr;
        uint32_t l1 = 0, l2 = 0, length = 0;
        sound->GetLength(&length, AudioKit::TimeUnit::PcmBytes);
        sound->Lock(0, length, &r1, &r2, &l1, &l2);
        // Reads one value from the middle of the data so the decoded result is used: l1 / 4 is the
        // number of floats, and half of that is the index. 3,528,000 bytes give index 441,000.
        sum += static_cast<const float*>(r1)[l1 / 8];
        sound->Unlock(r1, r2, l1, l2);
        sound->Release();
    }
    benchmark::DoNotOptimize(sum);
}

struct Mpg123Input
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Copies no more than remains, and returns 0 at the end of the data, which the library takes as
// end of file.
ssize_t Mpg123Read(void* handle, void* buffer, size_t bytes)
{
    Mpg123Input& in = *static_cast<Mpg123Input*>(handle);
    const size_t n = std::min(bytes, in.size - in.position);
    memcpy(buffer, in.data + in.position, n);
    in.position += n;
    return ssize_t(n);
}

off_t Mpg123Seek(void* handle, off_t offset, int whence)
{
    Mpg123Input& in = *static_cast<Mpg123Input*>(handle);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(in.position) : off_t(in.size);
    // A target outside the data is refused and the position left alone. The end itself is allowed,
    // since seeking there is how a reader learns the size.
    if (base + offset < 0 || size_t(base + offset) > in.size)
        return -1;
    in.position = size_t(base + offset);
    return off_t(in.position);
}

void Mp3Mpg123(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = Mp3Bytes();
    if (bytes.empty())
        return state.SkipWithError("ffmpeg could not encode the input");
    std::vector<float> out;
    float sum = 0.0f;
    for (auto _ : state)
    {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
        // Clears the accepted formats so that the next call leaves just one, stereo float at
        // 44,100 Hz, matching the buffer's layout.
        mpg123_format_none(handle);
        mpg123_format(handle, kRate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        Mpg123Input input{bytes.data(), bytes.size(), 0};
        mpg123_replace_reader_handle(handle, &Mpg123Read, &Mpg123Seek, nullptr);
        // The scan walks the whole stream so that the length is exact and not an estimate; the
        // buffer size and the completeness check below both rest on it.
        if (mpg123_open_handle(handle, &input) != MPG123_OK || mpg123_scan(handle) != MPG123_OK ||
            mpg123_length(handle) <= 0)
        {
            state.SkipWithError(mpg123_strerror(handle));
            mpg123_delete(handle);
            break;
        }
        // The length is in frames, and each frame holds two floats.
        out.resize(size_t(mpg123_length(handle)) * 2);
        size_t done = 0, have = 0;
        for (;;)
        {
            const int status =
                mpg123_read(handle, reinterpret_cast<uint8_t*>(out.data()) + have, out.size() * 4 - have, &done);
            have += done;
            // A new-format status can arrive before any audio, so it does not end the loop. Other
            // statuses do, as does a full buffer.
            if ((status != MPG123_OK && status != MPG123_NEW_FORMAT) || have >= out.size() * 4)
                break;
        }
        if (have < out.size() * 4)
            state.SkipWithError("libmpg123 stopped early");
        sum += out[out.size() / 2];
        mpg123_close(handle);
        mpg123_delete(handle);
    }
    benchmark::DoNotOptimize(sum);
}

void Wav16Vorna(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = WavBytes();
    std::vector<float> out(size_t(kRate) * kSeconds * 2);
    const KitSystem kit;
    for (auto _ : state)
    {
        AudioKit::Sound* sound = KitSample(kit, bytes);
        void *r1 = nullptr, *r2 = nullptr;
        uint32_t l1 = 0, l2 = 0, length = 0;
        sound->GetLength(&length, AudioKit::TimeUnit::PcmBytes);
        sound->Lock(0, length, &r1, &r2, &l1, &l2);
        const int16_t* in = static_cast<const int16_t*>(r1);
        // l1 is in bytes, so half of it is the count of 16-bit values. Dividing by 32,768 maps
        // -32,768 to -1 and 16,384 to 0.5.
        for (size_t i = 0; i < l1 / 2; ++i)
            out[i] = float(in[i]) * (1.0f / 32768.0f);
        sound->Unlock(r1, r2, l1, l2);
        sound->Release();
        benchmark::DoNotOptimize(out.data());
    }
}

struct SndInput
{
    const std::vector<uint8_t>* bytes;
    sf_count_t position;
};

sf_count_t SndLength(void* user)
{
    return sf_count_t(static_cast<SndInput*>(user)->bytes->size());
}
sf_count_t SndSeek(sf_count_t offset, int whence, void* user)
{
    SndInput& in = *static_cast<SndInput*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in.position : SndLength(user);
    // An out-of-range target is clamped to the data, so the position stays between 0 and the
    // length and SndRead never computes a negative count.
    in.position = std::clamp<sf_count_t>(base + offset, 0, SndLength(user));
    return in.position;
}
sf_count_t SndRead(void* buffer, sf_count_t count, void* user)
{
    SndInput& in = *static_cast<SndInput*>(user);
    const sf_count_t n = std::min(count, SndLength(user) - in.position);
    memcpy(buffer, in.bytes->data() + in.position, size_t(n));
    in.position += n;
    return n;
}
// The file is opened for reading only; this fills the write slot of the callback table and reports
// nothing written.
sf_count_t SndWrite(const void*, sf_count_t, void*)
{
    return 0;
}
sf_count_t SndTell(void* user)
{
    return static_cast<SndInput*>(user)->position;
}

void Wav16Sndfile(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = WavBytes();
    std::vector<float> out(size_t(kRate) * kSeconds * 2);
    // The order follows the library's struct: length, seek, read, write, tell.
    SF_VIRTUAL_IO io = {&SndLength, &SndSeek, &SndRead, &SndWrite, &SndTell};
    for (auto _ : state)
    {
        // A fresh input starts each decode at byte 0. It must outlive the open file, whose
        // callbacks reach it through the user pointer.
        SndInput input{&bytes, 0};
        SF_INFO info = {};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &input);
        // One call reads all the frames. The header built by WavBytes declares 441,000, which is
        // what the output buffer holds.
        sf_readf_float(file, out.data(), info.frames);
        sf_close(file);
        benchmark::DoNotOptimize(out.data());
    }
}
}  // namespace

BENCHMARK(Mp3Vorna)->Name("Decode.Mp3/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(Mp3Mpg123)->Name("Decode.Mp3/mpg123")->Unit(benchmark::kMillisecond);
BENCHMARK(Wav16Vorna)->Name("Decode.Wav16/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(Wav16Sndfile)->Name("Decode.Wav16/sndfile")->Unit(benchmark::kMillisecond);
