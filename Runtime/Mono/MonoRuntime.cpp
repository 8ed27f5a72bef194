#include "Runtime/Mono/MonoRuntime.h"

#include <atomic>
#include <cstdlib>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/profiler.h>
#include <mono/metadata/threads.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScriptingBridge.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Player/PreloadManager.h"

#ifndef VORNA_MONO_LIB_DIR
#define VORNA_MONO_LIB_DIR "/usr/lib"
#endif
#ifndef VORNA_MONO_ETC_DIR
#define VORNA_MONO_ETC_DIR "/etc"
#endif

// Not in the public headers; the static runtime exports them.
extern "C" void mono_runtime_unhandled_exception_policy_set(int policy);
extern "C" mono_bool mono_gc_is_finalizer_thread(MonoThread* thread);

#if defined(__SANITIZE_ADDRESS__)
// The runtime keeps its metadata, JIT code and thread records until the
// process ends. It is linked from its static archive, so no library name sets
// its allocations apart; nearly all of them go through its own allocator's
// functions, and the leak checker matches a pattern against every frame of an
// allocation's stack. So the lines below name those functions exactly and
// nothing else: a pattern that names the runtime's entry points (a prefix
// such as "mono_" does) would also match every allocation made below a
// managed call, and no leak of a handler called from scripts would ever be
// reported. The leak checker asks the program for them at start; every
// program that hosts the runtime links this file, so each of them has exactly
// one definition.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:^monoeg_malloc$\n"
           "leak:^monoeg_malloc0$\n"
           "leak:^monoeg_realloc$\n"
           "leak:^monoeg_g_calloc$\n"
           "leak:^monoeg_try_malloc$\n"
           "leak:^monoeg_try_realloc$\n";
}
#endif

struct _MonoProfiler
{
    int unused;
};

namespace
{
// Mono 6.8 ends the process when an exception escapes a managed thread or a
// finaliser (its "current" policy), after it raised the domain's
// unhandled-exception event, which the engine assembly's catcher logs. Its
// "legacy" policy lets such an exception end only that piece of work, but
// raises no event. So the current policy stands, and the catcher switches to
// the legacy one for the exception at hand (SpareProcessFromUnhandledException);
// the current policy returns once that thread has ended or that finaliser
// has finished.
constexpr int kLegacyUnhandledExceptionPolicy = 0;
constexpr int kCurrentUnhandledExceptionPolicy = 1;
std::atomic<bool> s_PolicyRestorePending{false};
_MonoProfiler s_Profiler;

void RestoreCurrentPolicy()
{
    if (s_PolicyRestorePending.exchange(false))
        mono_runtime_unhandled_exception_policy_set(kCurrentUnhandledExceptionPolicy);
}
void OnThreadStopped(MonoProfiler*, uintptr_t)
{
    RestoreCurrentPolicy();
}
void OnObjectFinalized(MonoProfiler*, MonoObject*)
{
    RestoreCurrentPolicy();
}

MonoDomain* s_RootDomain = nullptr;
bool s_EverStarted = false;
bool s_FailNextStart = false;
InternalCallRegistration s_Registration = nullptr;
std::vector<std::string> s_Folders;

/// Set on the thread whose exception the engine's catcher already logged.
thread_local bool t_ExceptionLogged = false;

// Reached when an exception escaped the start of a managed thread (after the
// catcher logged it), or when the runtime is about to end the process for
// another unhandled exception. The hook must not return: the runtime aborts
// right after it. A managed worker thread whose work threw ends here, as it
// would have anyway; on the main thread and the finaliser thread the
// exception is logged (when the catcher did not) before the runtime aborts.
void OnUnhandledException(MonoObject* exception, void*)
{
    if (!t_ExceptionLogged)
        LogScriptingException(exception, 0, "");
    t_ExceptionLogged = false;
    MonoThread* thread = mono_thread_current();
    if (!CurrentThreadIsMainThread() && thread && !mono_gc_is_finalizer_thread(thread))
        mono_thread_exit();
}

// The loading thread reads script behaviours: attached to the runtime, it
// makes their managed instances and reads their fields as it reads the rest
// of the level, instead of leaving the fields at the class's defaults.
class RuntimeLoadingThreadScripting final : public LoadingThreadScripting
{
public:
    void* GetCurrentManagedDomain() override
    {
        return IsThreadAttachedToScriptingRuntime() ? mono_domain_get() : nullptr;
    }
    bool AttachLoadingThread(void* domain) override
    {
        // A thread the runtime knows already (a test that runs the loading
        // work on its own attached thread) keeps its attachment.
        if (mono_domain_get())
            return false;
        return mono_thread_attach(static_cast<MonoDomain*>(domain)) != nullptr;
    }
    void DetachLoadingThread() override
    {
        if (MonoThread* thread = mono_thread_current())
            mono_thread_detach(thread);
        ForgetScriptingThreadAttachment();
    }
};
RuntimeLoadingThreadScripting s_LoadingThreadScripting;
}  // namespace

bool StartManagedRuntime(const std::vector<std::string>& assemblyFolders, const std::string& configFolder)
{
    for (size_t i = 0; i < assemblyFolders.size(); ++i)
        PrintConsole(kMonoPathFormat, int(i), assemblyFolders[i].c_str());
    PrintConsole(kMonoConfigPathFormat, configFolder.c_str());

    if (s_EverStarted)
        return false;

    // The runtime stops every thread it knows by a signal for a collection,
    // wherever the thread is. Its default (hybrid suspension) instead leaves
    // native code in a "safe" state that it trusts not to touch managed
    // memory, and only the runtime functions that switch out of it
    // themselves may be called there. Several that the engine calls do not
    // (array classes, field offsets, instance sizes, object and string
    // creation): such a call from native code allocated while a collection
    // could run, and whenever one of their locks was taken by another thread
    // the runtime aborted ("Cannot transition thread ... from STATE_BLOCKING
    // with DO_BLOCKING"). The policy is read once, when the runtime starts.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);

    std::string searchPath;
    for (const std::string& folder : assemblyFolders)
    {
        if (!searchPath.empty())
            searchPath += ':';
        searchPath += folder;
    }
    mono_set_dirs(VORNA_MONO_LIB_DIR, VORNA_MONO_ETC_DIR);
    // The runtime takes no empty search path (it reads the text it is given).
    if (!searchPath.empty())
        mono_set_assemblies_path(searchPath.c_str());
    s_Folders = assemblyFolders;

    mono_config_parse(nullptr);
    // A crash in native code still reaches the handlers installed before the
    // runtime's (the sanitizers', the system's).
    mono_set_crash_chaining(true);

    // Symbol files (.mdb) beside the assemblies give stack traces their
    // files and lines; the runtime reads them only when asked, once, before
    // it starts.
    static bool s_DebugInitialized = false;
    if (!s_DebugInitialized)
    {
        mono_debug_init(MONO_DEBUG_FORMAT_MONO);
        s_DebugInitialized = true;
    }
    if (!s_FailNextStart)
        s_RootDomain = mono_jit_init_version(kRootDomainName, kRootDomainRuntimeVersion);
    s_FailNextStart = false;
    if (!s_RootDomain)
    {
        s_Folders.clear();
        return false;
    }
    s_EverStarted = true;

    mono_thread_set_main(mono_thread_current());
    mono_runtime_unhandled_exception_policy_set(kCurrentUnhandledExceptionPolicy);
    mono_install_unhandled_exception_hook(&OnUnhandledException, nullptr);
    MonoProfilerHandle profiler = mono_profiler_create(&s_Profiler);
    mono_profiler_set_thread_stopped_callback(profiler, &OnThreadStopped);
    mono_profiler_set_gc_finalized_object_callback(profiler, &OnObjectFinalized);

    InstallMonoScriptingBridge();
    SetLoadingThreadScripting(&s_LoadingThreadScripting);
    if (s_Registration)
        s_Registration();
    RunModuleRegistrations();
    return true;
}

namespace
{
// The runtime's shutdown runs no finaliser, so the engine records that
// garbage objects still own (coroutine handles, events, ...) would never be
// freed: a full collection and its finalisers release them first.
void FinalizeUnreachableObjects()
{
    mono_gc_collect(mono_gc_max_generation());
    MonoClass* gc = mono_class_from_name(mono_get_corlib(), "System", "GC");
    MonoMethod* wait = gc ? mono_class_get_method_from_name(gc, "WaitForPendingFinalizers", 0) : nullptr;
    if (wait)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(wait, nullptr, nullptr, &exception);
    }
    // What the finaliser thread handed over to the main thread.
    Coroutine::ReleaseHandedOverRecords();
}
}  // namespace

void ShutdownManagedRuntime()
{
    if (!s_RootDomain)
        return;
    // The loading thread may hold managed state; it ends before the runtime.
    if (PreloadManager* preload = GetPreloadManagerPtr())
        preload->Stop();
    if (GetLoadingThreadScripting() == &s_LoadingThreadScripting)
        SetLoadingThreadScripting(nullptr);
    FinalizeUnreachableObjects();
    UninstallMonoScriptingBridge();
    mono_jit_cleanup(s_RootDomain);
    ForgetScriptCallSitePositions();
    s_RootDomain = nullptr;
    s_Folders.clear();
    s_Folders.shrink_to_fit();
    // The log must not call back into a runtime that is gone.
    SetLogRewriteHook(nullptr);
}

void SpareProcessFromUnhandledException()
{
    t_ExceptionLogged = true;
    s_PolicyRestorePending = true;
    mono_runtime_unhandled_exception_policy_set(kLegacyUnhandledExceptionPolicy);
}

bool IsManagedRuntimeRunning()
{
    return s_RootDomain != nullptr;
}

MonoDomain* GetScriptingRootDomain()
{
    return s_RootDomain;
}

void SetInternalCallRegistration(InternalCallRegistration registration)
{
    s_Registration = registration;
}

namespace
{
// Whether the runtime has answered that this thread is attached. A thread
// stays attached until it ends or detaches, and it detaches only through
// this library, which forgets the answer then: so the per-call question
// (a thread-local look-up inside the runtime) is asked once per attachment.
thread_local bool t_KnownAttached = false;
}  // namespace

bool IsThreadAttachedToScriptingRuntime()
{
    if (!s_RootDomain)
        return false;
    if (!t_KnownAttached)
        t_KnownAttached = mono_domain_get() != nullptr;
    return t_KnownAttached;
}

void ForgetScriptingThreadAttachment()
{
    t_KnownAttached = false;
}

bool IsPlatformAssembly(const char* path)
{
    std::string text = path ? path : "";
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash);
    bool match = false;
    for (const std::string& platformFolder : s_Folders)
        if (platformFolder == folder)
            match = true;
    PrintConsole(match ? kPlatformAssemblyFormat : kNonPlatformAssemblyFormat, path ? path : "");
    return match;
}

const std::vector<std::string>& GetManagedRuntimeFolders()
{
    return s_Folders;
}

void ConfigureRuntimeForAssemblyLoad()
{
}

void SetManagedRuntimeStartFailureForTesting(bool fail)
{
    s_FailNextStart = fail;
}
