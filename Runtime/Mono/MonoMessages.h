#pragma once
// The scripting bridge's user-visible texts (console lines and errors),
// exactly as the engine prints them. Tests compare against these byte for
// byte. Each part of the library keeps its texts in one block below.

// --- Runtime start-up ---
/// One line per assembly folder, index from 0.
inline constexpr const char kMonoPathFormat[] = "Mono path[%d] = '%s'\n";
inline constexpr const char kMonoConfigPathFormat[] = "Mono config path = '%s'\n";
/// The root domain's name.
inline constexpr const char kRootDomainName[] = "Vorna Root Domain";
/// The runtime version the root domain is created for (the 4.5 profile).
inline constexpr const char kRootDomainRuntimeVersion[] = "v4.0.30319";
inline constexpr const char kPlatformAssemblyFormat[] = "Platform assembly: %s (this message is harmless)\n";
inline constexpr const char kNonPlatformAssemblyFormat[] = "Non platform assembly: %s (this message is harmless)\n";

// --- Assembly loading ---
inline constexpr const char kManagedFolderName[] = "Managed";
inline constexpr const char kBeginReloadAssembly[] = "Begin MonoManager ReloadAssembly\n";
inline constexpr const char kReloadAssemblyTwice[] = "Reload Assembly may not be called multiple times in the player";
/// The image could not be opened from the file's bytes (relative path).
inline constexpr const char kFailedLoadingAssemblyImage[] = "Failed loading assembly %s\n";
/// The image opened but is no loadable assembly (relative path).
inline constexpr const char kFailedLoadingAssembly[] = "Failed loading assembly '%s'\n";
/// The absolute path of the assembly being loaded.
inline constexpr const char kLoadingIntoChildDomain[] = "Loading %s into Vorna Child Domain\n";
/// The error of a failed assembly: prefix, the name in double quotes, suffix.
inline constexpr const char kLoadingScriptAssemblyPrefix[] = "Loading script assembly ";
inline constexpr const char kLoadingScriptAssemblySuffix[] = " failed!";
inline constexpr const char kMonoBehavioursLeftAfterReload[] =
    "Object::FindAllDerivedObjects (ClassID(MonoBehaviour), NULL) != 0";
inline constexpr const char kMonoScriptsLeftAfterReload[] =
    "Object::FindAllDerivedObjects (ClassID(MonoScript), NULL) != 0";
inline constexpr const char kCompletedReloadFormat[] = "- Completed reload, in %6.3f seconds\n";

// --- Class lookups ---
inline constexpr const char kEngineNamespace[] = "VornaEngine";
inline constexpr const char kEditorNamespace[] = "VornaEditor";
inline constexpr const char kEditorInternalNamespace[] = "VornaEditorInternal";
inline constexpr const char kMonoClassNotFound[] =
    "Mono Class %s couldn't be found! This might lead to random crashes later on!";

// --- Common scripting classes ---
inline constexpr const char kUnableToFindType[] = "Unable to find type %s.%s";
inline constexpr const char kUnableToFindMethod[] = "Unable to find method %s in %s";

// --- Calls into managed code ---
inline constexpr const char kThreadNotAttached[] = "Thread is not attached to scripting runtime";
inline constexpr const char kStaticMethodNotFound[] = "Couldn't call method %s in class %s because it wasn't found.";
inline constexpr const char kStaticMethodClassNotFound[] =
    "Couldn't call method %s because the class %s couldn't be found.";
inline constexpr const char kFailedToPostprocessStacktrace[] = "Failed to postprocess stacktrace\n";
/// Text before and after the class name of an exception thrown while the
/// text of another one was extracted.
inline constexpr const char kExtractExceptionFailedPrefix[] =
    "Couldn't extract exception string from exception (another exception of class '";
inline constexpr const char kExtractExceptionFailedSuffix[] = "' was thrown while processing the stack trace)";
