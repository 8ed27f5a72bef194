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
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Player/AudioCustomFilter.h"

#include "Tests/Managed/Host/HostServiceCalls.h"

namespace
{
// One render runs at a time: starting another waits for the one before.
std::thread s_RenderThread;
// The render thread writes this and FinishRenderThread reads it only after joining, so it needs no
// lock. It is kept after being returned, so finishing twice gives the same samples.
std::vector<float> s_Rendered;

int OutputChannels()
{
    AudioManager* manager = GetAudioManagerPtr();
    int rate = 0, channels = 0, inputs = 0;
    // No manager, no system and a failed query all give 0, which makes RenderFrames return an
    // empty buffer instead of rendering.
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
    // One float per frame and channel: 512 frames in stereo make 1024 floats.
    std::vector<float> out(size_t(frames) * size_t(OutputChannels()));
    AudioManager* manager = GetAudioManagerPtr();
    if (!out.empty() && manager && manager->GetSystem())
        manager->GetSystem()->Render(out.data(), uint32_t(frames));
    return out;
}

MonoArray* ToArray(const std::vector<float>& samples)
{
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), samples.size());
    // An empty array has no element 0 to take the address of, so the copy is skipped.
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
    // Assigning to a thread object that is still joinable ends the process through std::terminate,
    // so the earlier render is joined first.
    if (s_RenderThread.joinable())
        s_RenderThread.join();
    s_RenderThread = std::thread([frames] { s_Rendered = RenderFrames(frames); });
}

MonoArray* FinishRenderThread()
{
    // The join makes the samples complete and visible to this thread. With no render started it is
    // skipped, and the last result, or an empty array, comes back.
    if (s_RenderThread.joinable())
        s_RenderThread.join();
    return ToArray(s_Rendered);
}

void SetLoop(MonoObject* source, uint8_t loop)
{
    if (AudioSource* resolved = ScriptingObjectToObject<AudioSource>(source))
        resolved->SetLoop(loop != 0);
}

uint8_t PlaysOnAwake(MonoObject* source)
{
    AudioSource* resolved = ScriptingObjectToObject<AudioSource>(source);
    // A source that does not resolve also answers 0.
    return resolved != nullptr && resolved->GetPlayOnAwake() ? 1 : 0;
}

void RestartKit()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RestartAudioSystem();
}

/// -1 without a unit, else whether the kit bypasses the behaviour's unit.
int32_t FilterBypass(MonoObject* behaviour)
{
    MonoBehaviour* resolved = ScriptingObjectToObject<MonoBehaviour>(behaviour);
    // Peeking only looks for a unit, while FilterBlock below asks for one to be created if needed.
    // A test can therefore see here that a behaviour has none yet.
    AudioKit::DSP* unit = resolved ? resolved->PeekAudioCustomFilterDSP() : nullptr;
    bool bypass = false;
    // A failed query is reported as -1 too, so 0 and 1 are always real answers from the unit.
    if (!unit || unit->GetBypass(&bypass) != AudioKit::kOk)
        return -1;
    return bypass ? 1 : 0;
}

/// One block through the behaviour's unit as the kit would hand it: input
/// samples 1, 2, 3 ... of frames × inChannels, an output of frames ×
/// outChannels followed by four guard samples of -7; the output and guard.
MonoArray* FilterBlock(MonoObject* behaviour, int32_t frames, int32_t inChannels, int32_t outChannels)
{
    MonoBehaviour* resolved = ScriptingObjectToObject<MonoBehaviour>(behaviour);
    AudioKit::DSP* unit = resolved ? resolved->GetOrCreateAudioCustomFilter() : nullptr;
    // Negative counts are turned away before the casts to size_t below, where -1 would become a
    // huge length. The caller gets an empty array, without even the guard samples.
    if (!unit || frames < 0 || inChannels < 0 || outChannels < 0)
        return ToArray(std::vector<float>());
    std::vector<float> in(size_t(frames) * size_t(inChannels));
    // Counting from 1 makes each sample tell its position, and none is zero like silence: 2 frames
    // of 2 channels hold 1, 2, 3, 4.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(i + 1);
    constexpr size_t kGuard = 4;
    // The whole buffer starts at -7, so output the callback leaves alone shows up as well as
    // writes past the end. For 2 frames of 2 channels it holds 8 floats, the last 4 being the
    // guard.
    std::vector<float> out(size_t(frames) * size_t(outChannels) + kGuard, -7.0f);
    // Off the main thread, as the kit calls it.
    std::thread([&] {
        // Capturing the local buffers by reference works because the thread is joined before they
        // go out of scope.
        AudioCustomFilter::ReadCallback(unit, in.data(), out.data(), uint32_t(frames), inChannels, outChannels);
    }).join();
    return ToArray(out);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.AudioHost::") + name;
    // Mono takes an untyped pointer, so nothing checks the signature here: the managed extern
    // declaration must match the function's parameters and return type exactly.
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

namespace managed_tests
{
void RegisterAudioHostCalls()
{
    // These names are what the managed declarations bind to, so renaming one means changing both
    // sides.
    Add("Channels", &Channels);
    Add("SampleRate", &SampleRate);
    Add("Render", &Render);
    Add("StartRenderThread", &StartRenderThread);
    Add("FinishRenderThread", &FinishRenderThread);
    Add("SetLoop", &SetLoop);
    Add("PlaysOnAwake", &PlaysOnAwake);
    Add("RestartKit", &RestartKit);
    Add("FilterBypass", &FilterBypass);
    Add("FilterBlock", &FilterBlock);
}
}  // namespace managed_tests
