// The VornaTests.Host internal calls that reach past one run of the engine:
// the host's screens, which the shell's displays follow, and child runs of
// this host over the same bundle, for what ends or outlives a process.
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Kits/Host/HostScreens.h"
#include "Tests/Managed/Host/ManagedTestHost.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace managed_tests
{
namespace
{
std::string s_Bundle;

int32_t ConnectScreen(float widthPoints, float heightPoints, float scale)
{
    HostScreen screen;
    screen.widthPoints = widthPoints;
    screen.heightPoints = heightPoints;
    screen.scale = scale;
    return HostConnectScreen(screen);
}

uint8_t DisconnectScreen(int32_t id)
{
    return HostDisconnectScreen(id);
}

intptr_t ScreenHandle(int32_t id)
{
    // The shell publishes the address of the host's record as the handle.
    for (const HostScreen& screen : HostGetScreens())
        if (screen.id == id)
            return reinterpret_cast<intptr_t>(&screen);
    return 0;
}

std::string Utf8(MonoString* text)
{
    char* bytes = text ? mono_string_to_utf8(text) : nullptr;
    std::string result = bytes ? bytes : "";
    mono_free(bytes);
    return result;
}

void StoreString(MonoString** slot, const std::string& text)
{
    // The slot may lie in a managed object: through the write barrier.
    mono_gc_wbarrier_generic_store(slot, reinterpret_cast<MonoObject*>(mono_string_new(mono_domain_get(), text.c_str())));
}

int32_t RunChild(MonoString* fixture, MonoArray* extraArguments, MonoString** output, MonoString** errors)
{
    std::vector<std::string> arguments = {"--bundle", s_Bundle, "--fixture", Utf8(fixture)};
    const uintptr_t count = extraArguments ? mono_array_length(extraArguments) : 0;
    for (uintptr_t i = 0; i < count; ++i)
        arguments.push_back(Utf8(mono_array_get(extraArguments, MonoString*, i)));
    ScratchFolder scratch;
    const ChildRun run = ::RunChild("/proc/self/exe", arguments, scratch.Path());
    StoreString(output, run.out);
    StoreString(errors, run.err);
    return run.termSignal != 0 ? 128 + run.termSignal : run.exitCode;
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.Host::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void SetChildRunBundle(const char* bundle)
{
    s_Bundle = bundle ? bundle : "";
}

void RegisterRunHostCalls()
{
    Add("ConnectScreen", &ConnectScreen);
    Add("DisconnectScreen", &DisconnectScreen);
    Add("ScreenHandle", &ScreenHandle);
    Add("RunChild", &RunChild);
}
}  // namespace managed_tests
