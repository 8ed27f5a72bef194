/*
 * Collects the audio kit's calls and the object handlers' visits in one process-wide trace, so a
 * test can check their order against each other. The fixture installs its probe and handlers
 * before a test makes a manager. Teardown destroys the manager while both are still installed, so
 * its shutdown is traced too, and only then removes them and clears the trace.
 */
#include "Tests/Runtime/Audio/AudioTestSupport.h"

#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

std::vector<std::string>& AudioTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

std::vector<std::string> TraceStartingWith(const std::string& prefix)
{
    std::vector<std::string> found;
    // Searching backwards from position 0 can match only at the very start of an entry; an empty
    // prefix therefore returns the whole trace.
    for (const std::string& entry : AudioTrace())
        if (entry.rfind(prefix, 0) == 0)
            found.push_back(entry);
    return found;
}

bool TraceHas(const std::string& entry)
{
    for (const std::string& recorded : AudioTrace())
        if (recorded == entry)
            return true;
    return false;
}

AudioKit::Result RecordingKitProbe::OnCall(const char* call, const char* arguments)
{
    AudioTrace().push_back(std::string(call) + "(" + arguments + ")");
    // Counting starts at 0 and the call is already in the trace: failAt = 2 fails the third call,
    // which still shows up as an entry. The default of -1 matches no index.
    const int index = calls++;
    if (index == failAt || (!failCall.empty() && failCall == call))
        return failWith;
    return AudioKit::kOk;
}

void RecordingKitProbe::AdjustDrivers(int& count, int& speakerMode)
{
    if (driverCount >= 0)
        count = driverCount;
    if (driverSpeakerMode >= 0)
        speakerMode = driverSpeakerMode;
}

void RecordingHandlers::Record(const char* name, Object* owner)
{
    std::string entry = std::string("handler:") + name;
    if (auto* gameObject = dynamic_cast<Vorna::GameObject*>(owner))
        entry += std::string(" ") + gameObject->GetName();
    AudioTrace().push_back(entry);
}

std::vector<ClassBinding> AudioManagerTest::ExtraBindings() const
{
    return {GetAudioManagerClassBinding()};
}

void AudioManagerTest::SetUp()
{
    SettingsFileTest::SetUp();
    AudioTrace().clear();
    // Offline: a started system has no mixing thread unless a test asks for one.
    AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
    AudioKit::SetCallProbe(&m_Probe);
    SetAudioObjectHandlers(&m_Handlers);
    SetCommandLine({});
}

void AudioManagerTest::TearDown()
{
    DestroyManager();
    SetAudioObjectHandlers(nullptr);
    AudioKit::SetCallProbe(nullptr);
    AudioKit::SetDefaultOutput(AudioKit::OutputType::Null);
    AudioKit::SetMemoryCallbacks(nullptr, nullptr, nullptr);
    SetCommandLine({});
    SettingsFileTest::TearDown();
    AudioTrace().clear();
}

AudioManager* AudioManagerTest::MakeManager()
{
    DestroyManager();
    m_Manager = NewObject<AudioManager>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*m_Manager);
    SetManagerByIndex(kAudioManagerSlot, m_Manager);
    return m_Manager;
}

void AudioManagerTest::DestroyManager()
{
    if (!m_Manager)
        return;
    // The slot is emptied first so that the table never points at a destroyed manager.
    SetManagerByIndex(kAudioManagerSlot, nullptr);
    DestroySingleObject(m_Manager);
    m_Manager = nullptr;
}

void AudioManagerTest::SetCommandLine(const std::vector<std::string>& arguments)
{
    // argv[0] is the program's name, so the test's arguments begin at index 1. The pointers borrow
    // the caller's strings.
    std::vector<const char*> argv = {"vorna-player"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    SetupCommandLine(int(argv.size()), argv.data());
}
