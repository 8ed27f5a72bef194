#pragma once
// The audio manager's tests: the kit's test build with its call probe (every
// kit call recorded as "Name(arguments)", the n-th failed with a chosen
// code, the device posed), handlers of the audio objects that record into
// the same trace, and a manager made without its start-up.
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"

/// One trace for the kit's calls and the handlers' visits, in order.
std::vector<std::string>& AudioTrace();
/// The entries that start with prefix.
std::vector<std::string> TraceStartingWith(const std::string& prefix);
bool TraceHas(const std::string& entry);

class RecordingKitProbe : public AudioKit::CallProbe
{
public:
    AudioKit::Result OnCall(const char* call, const char* arguments) override;
    void AdjustDrivers(int& driverCount, int& speakerMode) override;

    int calls = 0;           // calls seen so far
    int failAt = -1;         // the call (counted from 0) to fail, -1 for none
    AudioKit::Result failWith = AudioKit::kErrFormat;
    std::string failCall;    // or: fail every call of this name
    int driverCount = -1;    // -1: as the output reports
    int driverSpeakerMode = -1;
};

/// Records every visit as "handler:<Name>" (with the owner's name where it has one).
class RecordingHandlers : public AudioObjectHandlers
{
public:
    void CleanupSources() override { Record("CleanupSources"); }
    void ReleaseListenerFilters() override { Record("ReleaseListenerFilters"); }
    void ReleaseZoneReverbs() override { Record("ReleaseZoneReverbs"); }
    void ReleaseClipSounds() override { Record("ReleaseClipSounds"); }
    void ReloadClips() override { Record("ReloadClips"); }
    void RestoreScriptFilters() override { Record("RestoreScriptFilters"); }
    void AwakeSources() override { Record("AwakeSources"); }
    void ApplyListenerFilters(Object& listener) override { Record("ApplyListenerFilters", &listener); }
    void CreateZoneReverb(Object& zone) override { Record("CreateZoneReverb", &zone); }
    void UpdateListener(Object& listener, bool fixed) override
    {
        Record(fixed ? "UpdateListener(fixed)" : "UpdateListener(frame)", &listener);
    }
    void UpdateSource(Object& source, bool fixed) override
    {
        Record(fixed ? "UpdateSource(fixed)" : "UpdateSource(frame)", &source);
    }
    void UpdateZone(Object& zone) override { Record("UpdateZone", &zone); }
    void PauseSource(Object& source) override { Record("PauseSource", &source); }
    void ResumeSource(Object& source, uint64_t) override { Record("ResumeSource", &source); }
    void UnpauseOneShots(Object& source) override { Record("UnpauseOneShots", &source); }

private:
    static void Record(const char* name, Object* owner = nullptr);
};

/// Settings files, the manager table and the audio manager's class; the
/// probe and the handlers installed; no kit system until a test starts one.
class AudioManagerTest : public SettingsFileTest
{
protected:
    std::vector<ClassBinding> ExtraBindings() const override;
    void SetUp() override;
    void TearDown() override;

    /// A registered manager with the defaults, in slot 3, not started.
    AudioManager* MakeManager();
    /// Destroys the manager (its shutdown and the system's release).
    void DestroyManager();
    void SetCommandLine(const std::vector<std::string>& arguments);

    RecordingKitProbe m_Probe;
    RecordingHandlers m_Handlers;
    AudioManager* m_Manager = nullptr;
};
