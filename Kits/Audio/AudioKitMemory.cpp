// The kit's memory, its result texts and, in test builds, the call probe.
#include <cstdarg>
#include <cstdlib>

#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
void* DefaultAlloc(uint32_t size)
{
    return malloc(size);
}
void* DefaultRealloc(void* pointer, uint32_t size)
{
    return realloc(pointer, size);
}
void DefaultFree(void* pointer)
{
    free(pointer);
}

// These three are replaced together by SetMemoryCallbacks. Until then the C library's heap serves
// the kit.
MemoryAllocCallback s_Alloc = &DefaultAlloc;
MemoryReallocCallback s_Realloc = &DefaultRealloc;
MemoryFreeCallback s_Free = &DefaultFree;
int s_DebugLevel = 0;

struct ResultText
{
    Result code;
    const char* text;
};
// The one table of the kit's result codes and their texts.
constexpr ResultText kResultTexts[] = {
    {kOk, "No errors."},
    {kErrBadCommand, "The call is not allowed on this kind of object (a stream or a compressed sound has no samples to lock). "},
    {kErrFileBad, "Error loading file. "},
    {kErrFileCouldNotSeek, "Could not seek in the file. "},
    {kErrFileEof, "End of file reached while reading. "},
    {kErrFormat, "Unsupported file or audio format. "},
    {kErrInvalidHandle, "An invalid object handle was used. "},
    {kErrInvalidParam, "An invalid parameter was passed to this function. "},
    {kErrNotReady, "The operation could not complete yet: the data or device is not ready. "},
};
}  // namespace

// Null means refused: KitAllocator turns it into std::bad_alloc, while KitNew passes the null on
// to its caller.
void* KitAlloc(size_t size)
{
    // The callbacks take a 32-bit size. Without this check the cast below would wrap, and a
    // request for 4294967312 bytes would come back as a block of 16.
    if (size > UINT32_MAX)
        return nullptr;
    return s_Alloc(uint32_t(size));
}

// Null is dropped here, so an installed release callback is not called with it.
void KitFree(void* pointer)
{
    if (pointer)
        s_Free(pointer);
}

// The local static is built on first use, so the count is ready even for a call made during static
// initialisation.
std::atomic<int>& LiveSystemCount()
{
    static std::atomic<int> count{0};
    return count;
}

Result SetMemoryCallbacks(MemoryAllocCallback alloc, MemoryReallocCallback reallocate, MemoryFreeCallback release)
{
    AUDIOKIT_PROBE("SetMemoryCallbacks", "%s", alloc ? "installed" : "default");
    // All three or none: an alloc without a release fails here, and three nulls choose the
    // defaults.
    if ((alloc == nullptr) != (release == nullptr) || (alloc == nullptr) != (reallocate == nullptr))
        return kErrInvalidParam;
    // Nulls are resolved before the live-system test, so asking again for the set already in place
    // succeeds even while a system exists.
    MemoryAllocCallback newAlloc = alloc ? alloc : &DefaultAlloc;
    MemoryReallocCallback newRealloc = reallocate ? reallocate : &DefaultRealloc;
    MemoryFreeCallback newFree = release ? release : &DefaultFree;
    // Blocks a live system holds must go back to the functions that made them.
    if (LiveSystemCount().load() != 0 && (newAlloc != s_Alloc || newRealloc != s_Realloc || newFree != s_Free))
        return kErrInvalidParam;
    s_Alloc = newAlloc;
    s_Realloc = newRealloc;
    s_Free = newFree;
    return kOk;
}

Result SetDebugLevel(int level)
{
    AUDIOKIT_PROBE("SetDebugLevel", "%d", level);
    s_DebugLevel = level;
    return kOk;
}

int GetDebugLevel()
{
    return s_DebugLevel;
}

// Running out of memory shares kErrNotReady's code and so gets its text. The strings are literals,
// not to be freed.
const char* ErrorString(Result result)
{
    for (const ResultText& entry : kResultTexts)
        if (entry.code == result)
            return entry.text;
    return "Unknown error.";
}

#ifdef VORNA_AUDIO_KIT_PROBES
namespace
{
std::atomic<CallProbe*> s_Probe{nullptr};
}

void SetCallProbe(CallProbe* probe)
{
    s_Probe.store(probe);
}

// Any result but kOk makes AUDIOKIT_PROBE return it from the probed function, before that
// function's own work.
Result ProbeCall(const char* call, const char* format, ...)
{
    // Loaded once, so the null test and the call below use the same pointer.
    CallProbe* probe = s_Probe.load();
    if (!probe)
        return kOk;
    // Longer argument text is cut to 255 characters plus the terminator. The buffer lives only
    // until OnCall returns.
    char arguments[256];
    va_list list;
    va_start(list, format);
    vsnprintf(arguments, sizeof arguments, format, list);
    va_end(list);
    return probe->OnCall(call, arguments);
}

// Without a probe both values stay as the caller set them.
void ProbeDrivers(int& driverCount, int& speakerMode)
{
    if (CallProbe* probe = s_Probe.load())
        probe->AdjustDrivers(driverCount, speakerMode);
}
#endif
}  // namespace AudioKit
