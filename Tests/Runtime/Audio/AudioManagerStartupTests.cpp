// The manager's start-up over the kit's test build: every kit call failed in
// turn, the recorded settings it hands the kit, the speaker-mode rules, the
// channel-group tree, and the device-list callback.
#include <gtest/gtest.h>

#include <map>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Keeps the texts in the order they were logged. Comparing the whole list checks the number of
// messages too, so an extra one fails a test as surely as a wrong one.
std::vector<std::string> Messages(LogCapture& log)
{
    std::vector<std::string> messages;
    for (const LogCapture::Entry& entry : log.Entries())
        messages.push_back(entry.message);
    return messages;
}

/// The name of a traced call: the text before its "(".
std::string CallName(const std::string& entry)
{
    // "System::Init(100, 0x0, ...)" gives "System::Init". An entry without a bracket comes back
    // whole, since find then returns npos and substr stops at the end.
    return entry.substr(0, entry.find('('));
}

// Runs start-ups on fresh managers and reads the result from the call trace, the log and the
// probe, which can make a kit call fail by number (failAt) or by name (failCall). Tests that loop
// over cases destroy the manager at the end of each turn, so no state of one start-up reaches the
// next.
class AudioManagerStartupTest : public AudioManagerTest
{
protected:
    /// A manager whose start-up visits every step: no-sound output, a DSP
    /// buffer of its own.
    void MakeFullManager()
    {
        MakeManager();
        // Both settings add a call that a default start-up leaves out: disabled audio brings in
        // System::SetOutput, and a buffer size other than 0 brings in System::SetDSPBufferSize.
        // Without them those two calls could not be failed in turn.
        m_Manager->m_DisableAudio = true;
        m_Manager->m_DSPBufferSize = 1024;
    }

    /// The trace of a clean start-up of MakeFullManager.
    std::vector<std::string> CleanStartup()
    {
        MakeFullManager();
        // Trace and counter are set to zero together, so that entry i of the trace is call number
        // i. The failing test relies on this when it uses an index into the trace as failAt.
        AudioTrace().clear();
        m_Probe.calls = 0;
        EXPECT_TRUE(m_Manager->StartAudioSystem());
        // Copied before the manager goes, because the shutdown writes its own calls to the same
        // trace.
        std::vector<std::string> calls = AudioTrace();
        DestroyManager();
        return calls;
    }

    /// The one call of a start-up whose trace holds the text.
    std::string Find(const std::string& fragment)
    {
        // Returns an empty string when nothing matches. A second match fails the test, as the text
        // found so far is then no longer empty.
        std::string found;
        for (const std::string& entry : AudioTrace())
            if (entry.find(fragment) != std::string::npos)
            {
                EXPECT_EQ(found, "") << "twice: " << fragment;
                found = entry;
            }
        return found;
    }

    // Clears the trace but not the probe's call counter, so a test that uses failAt has to reset
    // the counter itself.
    bool Start()
    {
        AudioTrace().clear();
        return m_Manager->StartAudioSystem();
    }
};

TEST_F(AudioManagerStartupTest, EachFailingKitCallLogsItsStepsPrefixAndEndsTheStartup)
{
    // The prefix each call's failure logs; an absent name is ignored.
    const std::map<std::string, const char*> kPrefixes = {
        {"SetMemoryCallbacks", kAudioInitFailed},
        {"CreateSystem", kAudioInitFailed},
        {"System::GetNumDrivers", kAudioDriverCountFailed},
        {"System::SetOutput", kAudioNoSoundFailed},
        {"System::GetDriverCaps", kAudioDriverCapsFailed},
        {"System::SetDSPBufferSize", kAudioDSPBufferFailed},
        {"System::Init", kAudioInitFailed},
        {"System::SetStreamBufferSize", kAudioInitFailed},
        {"System::SetCallback", kAudioSystemCallbacksFailed},
        {"System::Set3DRolloffCallback", kAudioChannelCallbacksFailed},
        {"System::GetMasterChannelGroup", kAudioChannelGroupsFailed},
        {"System::CreateChannelGroup", kAudioChannelGroupsFailed},
        {"ChannelGroup::AddGroup", kAudioChannelGroupsFailed},
    };
    // The clean run supplies the list of calls to fail. A step added to the start-up is therefore
    // tried without a new case, and needs an entry in the map only if its failure must end the
    // start-up.
    const std::vector<std::string> clean = CleanStartup();
    ASSERT_EQ(clean.size(), 22u) << "debug level, memory, system, nine output calls, three settings, nine groups";
    // The codes rotate with the call's index, so call 4 fails with kCodes[1], kErrInvalidParam.
    // The expected text changes from turn to turn, and a message with a fixed error text could not
    // pass.
    const AudioKit::Result kCodes[] = {AudioKit::kErrFormat, AudioKit::kErrInvalidParam, AudioKit::kErrNotReady};
    for (size_t failing = 0; failing < clean.size(); ++failing)
    {
        const std::string name = CallName(clean[failing]);
        SCOPED_TRACE(clean[failing]);
        const AudioKit::Result code = kCodes[failing % std::size(kCodes)];
        MakeFullManager();
        m_Probe.calls = 0;
        m_Probe.failAt = int(failing);
        m_Probe.failWith = code;
        LogCapture log;
        const bool started = Start();
        // Switched off before anything else runs, so the fall to DestroyManager below makes its
        // kit calls without a planned failure.
        m_Probe.failAt = -1;

        // The name picks one of three outcomes: the speaker mode falls back, a name missing from
        // the map is ignored, and any other ends the start-up.
        const auto prefix = kPrefixes.find(name);
        if (name == "System::SetSpeakerMode")
        {
            // The fall-back carries on in stereo.
            EXPECT_TRUE(started);
            EXPECT_EQ(Messages(log), std::vector<std::string>{kAudioSpeakerModeFallback});
            EXPECT_EQ(AudioTrace().size(), clean.size() + 1) << "one more call: the stereo mode";
        }
        else if (prefix == kPrefixes.end())
        {
            EXPECT_TRUE(started) << "its result is ignored";
            EXPECT_EQ(Messages(log), std::vector<std::string>{});
            EXPECT_EQ(AudioTrace(), clean);
        }
        else
        {
            EXPECT_FALSE(started);
            // Exactly one message, made of the step's prefix and the kit's text for this turn's
            // code. The callers further up must not log the same failure again.
            EXPECT_EQ(Messages(log), std::vector<std::string>{prefix->second + std::string(AudioKit::ErrorString(code))});
            // The failing call is itself in the trace, hence the + 1: a failure at index 4 leaves
            // five entries.
            EXPECT_EQ(AudioTrace(), std::vector<std::string>(clean.begin(), clean.begin() + long(failing) + 1))
                << "the start-up ends at the failing call";
            EXPECT_EQ(m_Manager->GetLastErrorText(), AudioKit::ErrorString(code));
            EXPECT_EQ(m_Manager->GetLastErrorCode(), code);
        }
        DestroyManager();
    }
}

TEST_F(AudioManagerStartupTest, TheFailureTextIsTheKitsTextByteForByte)
{
    MakeManager();
    m_Probe.failCall = "System::Init";
    m_Probe.failWith = AudioKit::kErrFormat;
    LogCapture log;
    EXPECT_FALSE(Start());
    // Spelled out in full and not built from kAudioInitFailed and ErrorString, so a change to
    // either text shows up here, down to the space at the end.
    EXPECT_EQ(Messages(log), std::vector<std::string>{"FMOD failed to initialize ... Unsupported file or audio format. "});
    EXPECT_NE(m_Manager->GetSystem(), nullptr) << "the system made before the failure stays";
}

TEST_F(AudioManagerStartupTest, NoDriverOrDisabledAudioSelectsTheNullOutputAndGoesOn)
{
    const struct
    {
        const char* name;
        int drivers;
        bool disable;
        bool nullOutput;
    } kCases[] = {
        {"a driver", 1, false, false},
        {"no driver", 0, false, true},
        {"audio disabled", 1, true, true},
    };
    // Either cause is enough alone: no driver with audio enabled, or audio disabled with a driver
    // present. Neither counts as an error, so the log must stay empty.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        MakeManager();
        m_Probe.driverCount = c.drivers;
        m_Manager->m_DisableAudio = c.disable;
        LogCapture log;
        EXPECT_TRUE(Start());
        EXPECT_EQ(TraceHas("System::SetOutput(0)"), c.nullOutput);
        EXPECT_EQ(TraceStartingWith("System::Init(").size(), 1u) << "the later steps still run";
        EXPECT_EQ(TraceStartingWith("ChannelGroup::AddGroup(").size(), 4u);
        EXPECT_EQ(Messages(log), std::vector<std::string>{});
        AudioKit::OutputType output;
        // Asks the kit for its output as well as reading the trace, so the setting is shown to
        // have taken effect. It is an ASSERT because output has no value if the call fails.
        ASSERT_EQ(m_Manager->GetSystem()->GetOutput(&output), AudioKit::kOk);
        EXPECT_EQ(output == AudioKit::OutputType::Null, c.nullOutput);
        DestroyManager();
    }
}

TEST_F(AudioManagerStartupTest, HandsTheKitTheStreamBufferChannelsAndPlatformRecord)
{
    auto* settings = New<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    // One settings object serves all the cases. It is in its slot before the first start-up, and
    // its two flags are rewritten ahead of each one.
    SetManagerByIndex(kPlayerSettingsSlot, settings);
    const struct
    {
        bool recording, overrideMusic;
        const char* init;
    } kCases[] = {
        {false, false, "System::Init(100, 0x0, category 1, force speaker 0, mix with others 1)"},
        {false, true, "System::Init(100, 0x0, category 2, force speaker 0, mix with others 0)"},
        {true, false, "System::Init(100, 0x0, category 4, force speaker 0, mix with others 1)"},
        {true, true, "System::Init(100, 0x0, category 4, force speaker 0, mix with others 0)"},
    };
    // Recording gives category 4 whatever the music flag says; without it the category is 2 when
    // music is overridden and 1 when not. Mixing with others depends on the music flag alone and
    // is its opposite.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.init);
        settings->prepareIOSForRecording = c.recording;
        settings->overrideIPodMusic = c.overrideMusic;
        MakeManager();
        EXPECT_TRUE(Start());
        EXPECT_TRUE(TraceHas(c.init));
        EXPECT_TRUE(TraceHas("System::SetStreamBufferSize(64000, 8)")) << "64000 raw bytes";
        DestroyManager();
    }
}

TEST_F(AudioManagerStartupTest, SpeakerModeFollowsTheDriverUnlessSevenAndFallsBackToStereo)
{
    // Mode 6 on a driver reporting 2 is sent as 2, while 2 on a driver reporting 5 stays 2 and is
    // not raised. Mode 7 is sent unchanged even to the driver reporting 2. A refused 5 is followed
    // by a second call with 2 and one logged message.
    const struct
    {
        const char* name;
        int configured, driver;
        bool reject;
        std::vector<std::string> modes;
        std::vector<std::string> messages;
    } kCases[] = {
        {"6 on a stereo driver", 6, 2, false, {"System::SetSpeakerMode(2)"}, {}},
        {"7 passes as 7", 7, 2, false, {"System::SetSpeakerMode(7)"}, {}},
        {"2 on a 5.1 driver", 2, 5, false, {"System::SetSpeakerMode(2)"}, {}},
        {"rejected", 5, 5, true, {"System::SetSpeakerMode(5)", "System::SetSpeakerMode(2)"}, {kAudioSpeakerModeFallback}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        MakeManager();
        m_Manager->m_DefaultSpeakerMode = c.configured;
        m_Probe.driverSpeakerMode = c.driver;
        // Reset after MakeManager, so that failAt counts from the first call of the start-up.
        m_Probe.calls = 0;
        m_Probe.failAt = -1;
        LogCapture log;
        AudioTrace().clear();
        // Numbers start at 0, so the debug level is call 0 and the mode is call 6. A kit call
        // added earlier in the start-up means a new number here.
        if (c.reject)
            m_Probe.failAt = 6;  // debug level, memory, system, drivers, driver, caps, then the mode
        EXPECT_TRUE(m_Manager->StartAudioSystem());
        m_Probe.failAt = -1;
        EXPECT_EQ(TraceStartingWith("System::SetSpeakerMode("), c.modes);
        EXPECT_EQ(Messages(log), c.messages);
        // The applied mode is recorded as configured and not as sent: the first case sends 2 but
        // reports 6, and the rejected one reports 5.
        EXPECT_EQ(m_Manager->GetAppliedSpeakerMode(), c.configured) << "so no restart follows";
        DestroyManager();
    }
}

TEST_F(AudioManagerStartupTest, DSPBufferProfilerAndDebugLevelOptions)
{
    // A buffer size of 0 leaves the kit's own, with no call at all. The debug level must be a
    // whole number that fits its range: "12abc" gives 0 and not 12, and 99999999999, too big for a
    // 32-bit int, gives 0 and not a clipped value.
    const struct
    {
        const char* name;
        int dspBufferSize;
        std::vector<std::string> commandLine;
        std::vector<std::string> buffer;
        const char* flags;
        const char* debugLevel;
    } kCases[] = {
        {"defaults", 0, {}, {}, "100, 0x0,", "SetDebugLevel(0)"},
        {"a buffer of 1024", 1024, {}, {"System::SetDSPBufferSize(1024, 4)"}, "100, 0x0,", "SetDebugLevel(0)"},
        {"the profiler", 0, {"-fmodprofiler"}, {}, "100, 0x20,", "SetDebugLevel(0)"},
        {"the profiler in capitals", 0, {"-FMODPROFILER"}, {}, "100, 0x20,", "SetDebugLevel(0)"},
        {"a debug level", 0, {"-fmoddebuglevel", "3"}, {}, "100, 0x0,", "SetDebugLevel(3)"},
        {"a debug level that is no number", 0, {"-fmoddebuglevel", "loud"}, {}, "100, 0x0,", "SetDebugLevel(0)"},
        {"a debug level with a tail", 0, {"-fmoddebuglevel", "12abc"}, {}, "100, 0x0,", "SetDebugLevel(0)"},
        {"a debug level out of range", 0, {"-fmoddebuglevel", "99999999999"}, {}, "100, 0x0,", "SetDebugLevel(0)"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Set for each case, an empty list included, so that options from the case before do not
        // carry over into this start-up.
        SetCommandLine(c.commandLine);
        MakeManager();
        m_Manager->m_DSPBufferSize = c.dspBufferSize;
        EXPECT_TRUE(Start());
        EXPECT_EQ(TraceStartingWith("System::SetDSPBufferSize("), c.buffer);
        EXPECT_EQ(TraceStartingWith("System::Init(").size(), 1u);
        // The fragments end in a comma, so the whole flags value has to match and not just its
        // first digits.
        EXPECT_NE(Find("System::Init(").find(c.flags), std::string::npos) << Find("System::Init(");
        EXPECT_EQ(TraceStartingWith("SetDebugLevel("), std::vector<std::string>{c.debugLevel});
        DestroyManager();
    }
}

// --- The tree and the volume ---

std::string GroupName(AudioKit::ChannelGroup* group)
{
    // A missing group or a failed call gives "(none)", so a broken tree shows up as a failed
    // comparison and not as a crash.
    char name[64] = {};
    if (!group || group->GetName(name, sizeof name) != AudioKit::kOk)
        return "(none)";
    return name;
}

std::string ParentName(AudioKit::ChannelGroup* group)
{
    // Stays null if the kit reports no parent, and GroupName turns that into "(none)" too.
    AudioKit::ChannelGroup* parent = nullptr;
    if (!group || group->GetParentGroup(&parent) != AudioKit::kOk)
        return "(none)";
    return GroupName(parent);
}

float GroupVolume(AudioKit::ChannelGroup* group)
{
    // Starts at -1, which no test expects, so a failed read cannot pass for a real volume. Unlike
    // the two helpers above, this one needs a group that is not null.
    float volume = -1.0f;
    EXPECT_EQ(group->GetVolume(&volume), AudioKit::kOk);
    return volume;
}

TEST_F(AudioManagerStartupTest, BuildsTheFourGroupTreeAndTheVolumeGoesToBothUseVolGroups)
{
    MakeManager();
    m_Manager->SetVolume(0.3f);
    EXPECT_EQ(m_Manager->GetVolume(), 1.0f) << "a volume set before a system exists is not remembered";

    // Set before FinishLoad, as loading would, since that is where the value is passed on to the
    // new groups.
    m_Manager->m_Volume = 0.8f;
    m_Manager->FinishLoad(0);
    ASSERT_NE(m_Manager->GetSystem(), nullptr);
    EXPECT_EQ(GroupName(m_Manager->GetMasterGroup()), "master");
    EXPECT_EQ(ParentName(m_Manager->GetFXIgnoreVolGroup()), "master");
    EXPECT_EQ(ParentName(m_Manager->GetFXUseVolGroup()), "FX_IgnoreVol");
    EXPECT_EQ(ParentName(m_Manager->GetNoFXIgnoreVolGroup()), "master");
    EXPECT_EQ(ParentName(m_Manager->GetNoFXUseVolGroup()), "NoFX_IgnoreVol");
    EXPECT_EQ(m_Manager->GetVolume(), 0.8f) << "the loaded volume";
    EXPECT_EQ(GroupVolume(m_Manager->GetFXUseVolGroup()), 0.8f);
    EXPECT_EQ(GroupVolume(m_Manager->GetNoFXUseVolGroup()), 0.8f);
    EXPECT_TRUE(TraceHas("System::Set3DSettings(1, 1, 1)"));

    // Only the two UseVol groups take the volume. Their IgnoreVol parents stay at 1, so a sound
    // placed directly in a parent keeps its level when the listener's volume changes.
    m_Manager->SetVolume(0.5f);
    EXPECT_EQ(m_Manager->GetVolume(), 0.5f);
    EXPECT_EQ(GroupVolume(m_Manager->GetFXUseVolGroup()), 0.5f);
    EXPECT_EQ(GroupVolume(m_Manager->GetNoFXUseVolGroup()), 0.5f);
    EXPECT_EQ(GroupVolume(m_Manager->GetFXIgnoreVolGroup()), 1.0f);
    EXPECT_EQ(GroupVolume(m_Manager->GetNoFXIgnoreVolGroup()), 1.0f);
    EXPECT_EQ(m_Manager->m_Volume, 0.8f) << "\"m_Volume\" changes only by loading";
}

TEST_F(AudioManagerStartupTest, AHalfStartedSystemSurvivesTheAwakeAndTheVolume)
{
    MakeManager();
    // The start-up ends at the first CreateChannelGroup, which leaves a system but no UseVol
    // groups. SetVolume and both updates must cope with that state.
    m_Probe.failCall = "System::CreateChannelGroup";
    LogCapture log;
    m_Manager->FinishLoad(0);
    m_Probe.failCall = "";
    ASSERT_NE(m_Manager->GetSystem(), nullptr);
    m_Manager->SetVolume(0.5f);
    m_Manager->Update();
    m_Manager->FixedUpdate();
    // A count of 1 also shows that the later calls did not try the start-up again.
    EXPECT_EQ(log.Count(kAudioChannelGroupsFailed), 1);
}

// --- Device-list callback ---

TEST_F(AudioManagerStartupTest, TheDeviceListCallbackSwitchesToDriverZero)
{
    MakeManager();
    ASSERT_TRUE(Start());
    AudioKit::System* system = m_Manager->GetSystem();
    {
        SCOPED_TRACE("no driver");
        // The blocks share one manager and one probe: this count of 0 holds until the failing
        // switch sets it to 1. With no driver to switch to, the callback still reports success.
        m_Probe.driverCount = 0;
        AudioTrace().clear();
        EXPECT_EQ(AudioDeviceListChanged(system, AudioKit::kSystemCallbackDeviceListChanged, nullptr, nullptr),
                  AudioKit::kOk);
        EXPECT_FALSE(TraceHas("System::SetDriver(0)"));
    }
    {
        SCOPED_TRACE("other types");
        AudioTrace().clear();
        EXPECT_EQ(AudioDeviceListChanged(system, 1, nullptr, nullptr), AudioKit::kOk);
        EXPECT_EQ(AudioTrace(), std::vector<std::string>{}) << "no kit call";
    }
    {
        SCOPED_TRACE("a failing switch");
        // A driver has to be present, or the callback would return before it reached the failing
        // SetDriver.
        m_Probe.driverCount = 1;
        m_Probe.failCall = "System::SetDriver";
        m_Probe.failWith = AudioKit::kErrNotReady;
        LogCapture log;
        EXPECT_EQ(AudioDeviceListChanged(system, AudioKit::kSystemCallbackDeviceListChanged, nullptr, nullptr),
                  AudioKit::kErrNotReady);
        char expected[2048];
        // This constant is a format that the kit's text is put into, unlike the start-up prefixes,
        // which are simply joined to it. The same error is both logged and returned to the kit.
        snprintf(expected, sizeof expected, kAudioDeviceSwitchFailed, AudioKit::ErrorString(AudioKit::kErrNotReady));
        EXPECT_EQ(Messages(log), std::vector<std::string>{expected});
        // Lifted so that SetDriver works in the last block, which still has the driver count of 1
        // from this one.
        m_Probe.failCall = "";
    }
    {
        SCOPED_TRACE("a working switch");
        LogCapture log;
        EXPECT_EQ(AudioDeviceListChanged(system, AudioKit::kSystemCallbackDeviceListChanged, nullptr, nullptr),
                  AudioKit::kOk);
        EXPECT_EQ(Messages(log), std::vector<std::string>{});
    }
}
}  // namespace
