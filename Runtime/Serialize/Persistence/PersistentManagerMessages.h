/*
 * Format strings and fixed texts for logging, kept in one place as inline constants. Several take
 * printf-style arguments, so a caller must pass values matching the placeholders in type and
 * order. LoadFileCompletelyThreaded, for instance, formats a path and an id, while
 * IntegrateThreadedObjects logs its text unformatted.
 */
#pragma once
// Texts the persistent manager and threaded loading log or print, byte for
// byte.

inline constexpr const char kThreadActivationError[] =
    "Internal thread activation error. Activating object that has not been fully thread loaded.";
inline constexpr const char kReloadNotStoredOnDisk[] = "Trying to reload asset from disk that is not stored on disk";
inline constexpr const char kReloadNotFoundOnDisk[] = "Trying to reload asset but can't find object on disk";
inline constexpr const char kUnloadingSerializedFiles[] =
    "Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n";
// Logged when the front queue entry is not yet marked completed. The integration pass then ends
// and leaves that entry at the front, so entries behind it wait too.
inline constexpr const char kStallingIntegration[] =
    "Stalling Integration because ThreadAwake for object is not completed";

// Our own texts for the safety checks.
inline constexpr const char kExternalReferenceRejected[] =
    "The serialized file '%s' references '%s', which is neither inside the data folder nor a file loaded from "
    "memory; references into it resolve to nothing";
inline constexpr const char kMemoryFileNameRejected[] =
    "A file loaded from memory must be named in the memory name space (\"archive:/<bundle>/<name>\"), not '%s'";
// Logged before any range is set, if a local id is negative or first + 2 x the largest exceeds
// INT32_MAX.
inline constexpr const char kSceneIdRangeOverflow[] =
    "The scene file '%s' is corrupted: its local ids do not fit an instance-id range (highest local id %d)";
inline constexpr const char kSceneReferenceOutsideRange[] =
    "The scene file '%s' is corrupted: it references local id %d, outside the local ids being loaded (1 to %d); "
    "such references resolve to nothing";
inline constexpr const char kPersistentManagerUsedAfterShutdown[] =
    "GetPersistentManager: the persistent manager is used after it was shut down";
inline constexpr const char kPersistentManagerUsedBeforeStartup[] =
    "GetPersistentManager: the persistent manager is used before the engine created it";
