#pragma once
// Starting and stopping the embedded Mono 6.8 runtime, once per process.
//
// The class libraries (4.5 profile) and the runtime's configuration come
// from the system's installation; the assembly folders given to the start
// (the data folder's "Managed") go on the runtime's assembly search path.
// The script assemblies themselves are loaded later by MonoManager, only
// from that folder. Main thread only.
#include <string>
#include <vector>

typedef struct _MonoDomain MonoDomain;

/// Prints the folders, sets the runtime up, creates the root domain, records
/// the calling thread as the runtime's main thread and registers every
/// internal call (the installed registration, then each module's). False
/// when the root domain cannot be created, or when the runtime was already
/// started in this process (it cannot start twice).
bool StartManagedRuntime(const std::vector<std::string>& assemblyFolders, const std::string& configFolder);
/// Stops the preloading thread, ends the runtime and forgets the folders.
/// Nothing managed runs afterwards; the runtime cannot be started again.
void ShutdownManagedRuntime();
bool IsManagedRuntimeRunning();
/// Null until the runtime runs.
MonoDomain* GetScriptingRootDomain();

/// The engine's internal-call registration, which lives in a higher library:
/// installed before StartManagedRuntime, run once by it after the root
/// domain exists and before any assembly is loaded.
using InternalCallRegistration = void (*)();
void SetInternalCallRegistration(InternalCallRegistration registration);

/// True when the calling thread is attached to the runtime (managed code
/// may run on it).
bool IsThreadAttachedToScriptingRuntime();
/// Every detach of the calling thread calls this right after
/// mono_thread_detach: the answer above is kept per thread until then.
void ForgetScriptingThreadAttachment();

/// Called by the catcher of the runtime's unhandled-exception event on the
/// thread that the exception escaped (not the main thread): the exception
/// then ends only that thread's work or that finaliser, not the process.
void SpareProcessFromUnhandledException();

/// Prints whether the assembly's folder is one of the start's folders
/// ("\" read as "/"; a path without "/" has the empty folder) and answers
/// that. Mono 6.8 has no platform-assembly callback, so nothing installs it.
bool IsPlatformAssembly(const char* path);
/// The folders given to the start; empty after shutdown.
const std::vector<std::string>& GetManagedRuntimeFolders();

/// The runtime settings made before every assembly load. Mono 6.8 has no
/// security or verifier modes and no platform-assembly callback, so there
/// is nothing left to set; kept as the one place such a setting would go.
void ConfigureRuntimeForAssemblyLoad();

/// Tests: the next start fails as if the root domain could not be made.
void SetManagedRuntimeStartFailureForTesting(bool fail);
