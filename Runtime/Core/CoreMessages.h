/*
 * Holds message texts and a few names as inline constexpr arrays, which share one definition
 * across all the sources that include them. Many are printf-style formats, whose placeholders fix
 * the number, order and types of the arguments a caller must pass. MemoryPool shows both uses: it
 * formats kMemoryPoolRequestTooLarge with two sizes cast to int, and logs kMemoryPoolOutOfMemory
 * as it stands. Trailing spaces and newlines are part of the text, so trimming one changes the
 * output.
 */
#pragma once
// User-visible texts of the core subsystem, in one place so that the code and
// the tests agree on them byte for byte. A plain list, grouped by topic.

// --- Files ---
inline constexpr const char kFailedToOpenFileAtPath[] = "Failed to open file at path: ";
// The trailing space separates the text from whatever is appended to it; there is no placeholder
// to fill.
inline constexpr const char kClosingFile[] = "Closing file ";
inline constexpr const char kReadingFailedFileNotOpened[] = "Reading failed because the file was not opened";
inline constexpr const char kWritingFailedFileNotOpened[] = "Writing failed because the file was not opened";

// --- Threads ---
inline constexpr const char kThreadJoinItself[] = "***Thread '%s' tried to join itself!***";
inline constexpr const char kThreadJoinFailed[] = "Error joining threads: %d";
// This text and the next spell out a pthread call and hold no placeholder, so no error code can be
// formatted into them.
inline constexpr const char kThreadGetSchedParamFailed[] = "pthread_getschedparam(m_Thread, &policy, &param)";
inline constexpr const char kThreadSetSchedParamFailed[] = "pthread_setschedparam(m_Thread, policy, &param)";
// The string completes the sentence with a verb, as in "Failed to signal a semaphore (errno:11)",
// and the error number follows as an int.
inline constexpr const char kSemaphoreFailed[] = "Failed to %s a semaphore (errno:%d)\n";

// --- Memory ---
inline constexpr const char kTlsfPoolSizeRange[] = "tlsf_create: Pool size must be between %u and %u bytes.\n";
// %x reads an unsigned int, so a size_t has to be narrowed before it is passed.
inline constexpr const char kTlsfWalkLine[] = "\t%p %s size: %x (%p)\n";
inline constexpr const char kHeapLargeAllocationFailed[] =
    "DynamicHeapAllocator out of memory - Could not get memory for large allocation";
inline constexpr const char kHeapLargeRecordMissing[] = "Could not find reallocpointer in LargeAllocationlist";
inline constexpr const char kTlsAllocatorSecondInstance[] =
    "Only one instance of the TLS allocator is allowed because of TLS implementation";
inline constexpr const char kOutOfMemoryHeader[] = "Could not allocate memory: System out of memory!\n";
// %zu takes a size_t without a cast, while the alignment must be an int and the label a string.
inline constexpr const char kOutOfMemoryRequest[] = "Trying to allocate: %zuB with %d alignment. MemoryLabel: %s\n";
inline constexpr const char kOutOfMemoryLocation[] = "Allocation happend at: Line:%d in %s\n";
inline constexpr const char kOutOfMemoryCustomLabel[] = "Custom";
inline constexpr const char kMemoryOverviewHeader[] = "Memory overview\n\n";
inline constexpr const char kMemoryOverviewLine[] = "\n[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n";
// Takes seven arguments: the pointer, then file, line and size of the earlier registration, then
// the same three for the new one. Lines and sizes are read as int, so a size_t needs a cast. The
// file precedes the line here, the reverse of kOutOfMemoryLocation.
inline constexpr const char kAllocationAlreadyRegistered[] =
    "allocation 0x%p already registered @ %s:l%d size %d; now calling from %s:l%d size %d?";

// --- Containers ---
inline constexpr const char kMemoryPoolRequestTooLarge[] = "requested larger amount than block size! requested: %d, blocksize: %d";
inline constexpr const char kMemoryPoolOutOfMemory[] = "out of memory!";

// --- Jobs ---
inline constexpr const char kJobWorkerThreadName[] = "VornaWorker";
inline constexpr const char kJobSchedulerTooManyGroups[] = "JobScheduler: too many job groups";
inline constexpr const char kJobSchedulerInvalidGroup[] = "Invalid job group ID";
inline constexpr const char kJobSchedulerGroupNotOpen[] =
    "JobScheduler: job group %d is not open (never begun, or already waited on)";

// --- Objects ---
inline constexpr const char kClassIdAlreadyRegistered[] = "ClassID: %d is already registered. ClassID's have to be unique";
inline constexpr const char kClassIdBoundTwice[] =
    "ClassID: %d is bound twice, to '%s' and to '%s'. A class takes one binding; the first is kept";
inline constexpr const char kInstanceIdAlreadyRegistered[] =
    "Instance id %d is already registered to another object; the new object was not registered";

// --- Game objects, components and messages ---
inline constexpr const char kPrefabCannotBeMadeActive[] = "Prefab GameObject's can not be made active! (%s)";
// Both ends of the range are valid, which gives 32 layers. The brackets and dots are plain text,
// not placeholders.
inline constexpr const char kLayerOutOfRange[] =
    "A game object can only be in one layer. The layer needs to be in the range [0...31]";
inline constexpr const char kGameObjectAlreadyActivating[] = "GameObject is already being activated or deactivated.";
inline constexpr const char kComponentCouldNotBeLoaded[] =
    "Component %s could not be loaded when loading game object. Cleaning up!";
inline constexpr const char kComponentBrokenGameObjectReference[] =
    "Component (%s) has a broken GameObject reference. Fixing!";
inline constexpr const char kFailedToLoadComponent[] = "Failed to load component (%s)! Removing it!";
inline constexpr const char kMultipleTransformComponents[] = "Object has multiple transform components!";
inline constexpr const char kMultipleTransformsMovedToDummy[] =
    "Object has multiple transform components. Created dummy GameObject and added transform to it!";
inline constexpr const char kOrphanTransformName[] = "!! ORPHAN TRANSFORM !!";
inline constexpr const char kTransformComponentMissing[] =
    "Transform component could not be found on game object. Adding one!";
inline constexpr const char kComponentNotReferencedByGameObject[] =
    "CheckConsistency: GameObject does not reference component %s. Fixing.";
inline constexpr const char kHierarchyChangeDuringActivation[] =
    "Cannot change GameObject hierarchy while activating or deactivating the parent.";
// The compiler joins the two literals into one string, so the space that ends the first piece is
// what separates "same" from "across".
inline constexpr const char kConflictingMessageDefinitions[] =
    "There are conflicting definitions of the message: %s. The parameter of one message has to be the same "
    "across all definitions of that message.";
inline constexpr const char kConflictingMessageOptions[] = "There are conflicting options of the message: %s";
// Takes the message name as a string, then three ints: the class id and the two parameter types
// that differ.
inline constexpr const char kMessageParameterTypeMismatch[] =
    "The message: %s in the class with classID: %d uses a parameter type that is different from the message's "
    "parameter type: %d != %d.";
