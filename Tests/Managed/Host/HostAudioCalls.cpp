// VornaTests.AudioHost: the audio manager's offline output, rendered on the
// calling thread or on a render thread of its own (the stand-in for the
// kit's mixing thread), so that tests can measure what scripts made audible.
#include <cstring>
#include <thread>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Mono/ScriptingArrays.h"

#include "Tests/Managed/Host/HostServiceCalls.h"

namespace
{
std::thread s_RenderThread;
std::vector<float> s_Rendered;

int OutputChannels()
{
    AudioManager* manager = GetAudioManagerPtr();
    int rate = 0, channels = 0, inputs = 0;
    if (!manager || !manager->GetSystem() || manager->GetSystem()->GetSoftwareFormat(&rate, &channels, &inputs) != 0)
        return 0;
    return channels;
}

int32_t SampleRate()
{
    AudioManager* manager = GetAudioManagerPtr();
    int rate = 0, channels = 0, inputs = 0;
    if (!manager || !manager->GetSystem() || manager->GetSystem()->GetSoftwareFormat(&rate, &channels, &inputs) != 0)
        return 0;
    return rate;
}

std::vector<float> RenderFrames(int frames)
{
    std::vector<float> out(size_t(frames) * size_t(OutputChannels()));
    AudioManager* manager = GetAudioManagerPtr();
    if (!out.empty() && manager && manager->GetSystem())
        manager->GetSystem()->Render(out.data(), uint32_t(frames));
    return out;
}

MonoArray* ToArray(const std::vector<float>& samples)
{
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), samples.size());
    if (!samples.empty())
        std::memcpy(GetScriptingArrayElementAddress(array, 0, sizeof(float)), samples.data(),
                    samples.size() * sizeof(float));
    return array;
}

int32_t Channels()
{
    return OutputChannels();
}

MonoArray* Render(int32_t frames)
{
    return ToArray(RenderFrames(frames));
}

void StartRenderThread(int32_t frames)
{
    if (s_RenderThread.joinable())
        s_RenderThread.join();
    s_RenderThread = std::thread([frames] { s_Rendered = RenderFrames(frames); });
}

MonoArray* FinishRenderThread()
{
    if (s_RenderThread.joinable())
        s_RenderThread.join();
    return ToArray(s_Rendered);
}

void SetLoop(MonoObject* source, uint8_t loop)
{
    if (AudioSource* resolved = ScriptingObjectToObject<AudioSource>(source))
        resolved->SetLoop(loop != 0);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.AudioHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

namespace managed_tests
{
void RegisterAudioHostCalls()
{
    Add("Channels", &Channels);
    Add("SampleRate", &SampleRate);
    Add("Render", &Render);
    Add("StartRenderThread", &StartRenderThread);
    Add("FinishRenderThread", &FinishRenderThread);
    Add("SetLoop", &SetLoop);
}
}  // namespace managed_tests
