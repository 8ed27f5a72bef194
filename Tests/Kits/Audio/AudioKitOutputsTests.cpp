// The outputs: the WAV writer read back by soxi, SDL2 under its dummy
// driver, and the null output paced by an injected clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Kits/Audio/AudioKit.h"
#include "Kits/Host/HostClock.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"
#include "Tests/Support/ChildProcess.h"

using namespace AudioKit;

namespace
{
class AudioKitOutputsTest : public AudioKitRenderTest
{
protected:
    std::string Soxi(const char* option)
    {
        const ChildRun run = RunChild("/usr/bin/soxi", {option, Wav()}, m_Scratch.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }
};

TEST_F(AudioKitOutputsTest, TheWavWritersFileReadsBackWithTheRenderedFormatAndLength)
{
    Start(OutputType::WavWriter);
    Play(MakeSine(440.0, 20000));
    // Uneven pieces, longer and shorter than a block.
    for (const uint32_t frames : {1u, 1023u, 5000u, 6321u})
        Render(frames);
    // The header is current after every render, before the system closes.
    EXPECT_EQ(Soxi("-s"), "12345\n");
    ASSERT_EQ(m_System->Close(), kOk);
    EXPECT_EQ(Soxi("-r"), "44100\n");
    EXPECT_EQ(Soxi("-c"), "2\n");
    EXPECT_EQ(Soxi("-s"), "12345\n");
    EXPECT_EQ(Soxi("-e"), "Floating Point PCM\n");
}

TEST_F(AudioKitOutputsTest, RenderIsForTheOfflineOutputsOnly)
{
    ASSERT_EQ(m_System->SetOutput(OutputType::Null), kOk);
    ASSERT_EQ(m_System->Init(100, 0, nullptr), kOk);
    std::vector<float> out(64);
    EXPECT_EQ(m_System->Render(out.data(), 32), kErrInvalidParam) << "the null output's thread mixes";
}

/// The sockets this process has open, from its descriptor table.
int OpenSockets()
{
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

TEST(AudioKitProfilerFlag, IsRecordedAndOpensNoSocket)
{
    const int before = OpenSockets();
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    ASSERT_EQ(system->SetOutput(OutputType::Null), kOk);
    ASSERT_EQ(system->Init(100, kInitEnableProfile, nullptr), kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the kit thread runs meanwhile
    EXPECT_EQ(OpenSockets(), before);
    system->Release();
}

TEST(AudioKitSdlOutput, OpensAndClosesOnTheDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    ASSERT_EQ(system->SetOutput(OutputType::Sdl), kOk);
    int drivers = 0;
    ASSERT_EQ(system->GetNumDrivers(&drivers), kOk);
    EXPECT_GE(drivers, 1);
    ASSERT_EQ(system->Init(100, 0, nullptr), kOk);
    ASSERT_EQ(system->Close(), kOk);
    // And again: the device and SDL's audio were left as found.
    ASSERT_EQ(system->Init(100, 0, nullptr), kOk);
    EXPECT_EQ(system->Release(), kOk);
}

TEST(AudioKitNullOutput, PullsOneBlockPerBufferLengthOfTheClock)
{
    HostVirtualClock clock;
    System* system = nullptr;
    ASSERT_EQ(CreateSystem(&system), kOk);
    ASSERT_EQ(system->SetOutput(OutputType::Null), kOk);
    ASSERT_EQ(system->SetClock(&clock), kOk);
    // 735 frames are one refresh of the virtual clock (1/60 s at 44100 Hz).
    ASSERT_EQ(system->SetDSPBufferSize(735, 4), kOk);
    ASSERT_EQ(system->Init(100, 0, nullptr), kOk);

    auto clockAfter = [&](uint64_t want) {
        uint64_t now = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (system->GetDSPClock(&now) == kOk && now < want && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Give the thread time to overrun, if it would.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        system->GetDSPClock(&now);
        return now;
    };
    EXPECT_EQ(clockAfter(0), 0u) << "no time, no block";
    clock.AdvanceRefreshes(3);
    EXPECT_EQ(clockAfter(3 * 735), 3u * 735);
    clock.AdvanceRefreshes(2);
    EXPECT_EQ(clockAfter(5 * 735), 5u * 735);
    system->Release();
}
}  // namespace
