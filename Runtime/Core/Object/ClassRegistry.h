#pragma once
// The class registry: one record per class id (name, base, size, factory,
// abstractness), the name-to-id map, the per-class start-up and clean-up
// callbacks, the derivation matrix and the object factory.
//
// Class ids run from 0 to kClassCount - 1. IsDerivedFrom is one bit test in a
// kClassCount × kClassCount matrix built by InitializeAllClasses; a class
// registered after that has a record but derives from nothing.
//
// Threads: registration and the callbacks run on the main thread before any
// other engine thread exists; afterwards the tables are only read, from any
// thread, without a lock.
#include <cstdint>

#include "Runtime/Core/Object/Object.h"

template <class T>
class dynamic_array;

constexpr int kClassCount = 235;

/// Makes a constructed, unregistered instance under the label, or null.
using ObjectFactory = Object* (*)(int memoryLabel, int creationMode);
/// Registers the class (its base first); called with the class's own id.
using ClassRegistrationCallback = void (*)(int classId);
using ClassCallback = void (*)();

/// The creation modes of CreateObjectFromCode.
enum ObjectCreationMode : int
{
    kCreateObjectDefault = 0,          // inserted into the registry, under its lock
    kCreateObjectFromLoadingThread = 1,  // a given id is not inserted (integration enters it later)
    kCreateObjectNoLock = 2,           // inserted; the caller holds the registry lock
};

struct ClassInfo
{
    const ClassInfo* base;  // null for Object
    ObjectFactory factory;  // null for abstract classes
    int classId;
    const char* name;       // copied at registration
    int instanceSize;       // bytes; 0 for a class whose code has not registered a binding
    bool isAbstract;
};

/// The factory of a concrete class T.
template <class T>
Object* ProduceObject(int memoryLabel, int)
{
    return NewObject<T>(memoryLabel);
}

// --- Registration ---

/// Stores the four callbacks (any may be null). Registering over an entry
/// that holds any callback logs an error; the later set wins.
void RegisterClassCallbacks(int classId, ClassRegistrationCallback registration, ClassCallback initialize,
                            ClassCallback postInitialize, ClassCallback cleanup);
/// Adds a record unless classId is registered already (then nothing) or lies
/// outside 0 to kClassCount - 1. baseClassId -1 for the root.
void RegisterClass(int classId, int baseClassId, const char* name, int instanceSize, ObjectFactory factory,
                   bool isAbstract);
/// Runs the registration callbacks in ascending class id, then builds the
/// registered set and the derivation matrix.
void InitializeAllClasses();
/// Initialise / post-initialise callbacks in ascending class id.
void CallClassInitializers();
void CallClassPostInitializers();
/// Clean-up callbacks in ascending class id, then frees the callback table.
void CallClassCleanups();

// --- Queries ---

const ClassInfo* ClassIdToRtti(int classId);
/// "" for an unregistered id.
const char* ClassIdToName(int classId);
/// Exact, case-sensitive; -1 for an unknown name.
int StringToClassId(const char* name);
/// 0 for Object and for unregistered ids.
int GetBaseClassId(int classId);
bool IsClassRegistered(int classId);
/// Appends, in ascending class id, every registered class that derives from
/// baseClassId (itself included); onlyConcrete skips abstract classes.
void FindAllDerivedClasses(int baseClassId, dynamic_array<int>& outClassIds, bool onlyConcrete);

/// The derivation matrix's words; null before InitializeAllClasses.
extern const uint32_t* g_ClassDerivationMatrix;

/// True when classId is baseClassId or derives from it.
inline bool IsDerivedFrom(int classId, int baseClassId)
{
    if (unsigned(classId) >= unsigned(kClassCount) || unsigned(baseClassId) >= unsigned(kClassCount) ||
        !g_ClassDerivationMatrix)
        return false;
    const unsigned bit = unsigned(classId) * unsigned(kClassCount) + unsigned(baseClassId);
    return ((g_ClassDerivationMatrix[bit >> 5] >> (bit & 31)) & 1u) != 0;
}

// --- Factory ---

/// Makes an object of the class, null for unregistered and abstract classes.
/// instanceId 0 gives it a fresh run-time id (mode 2 without taking the
/// lock); a given id is entered into the registry in modes 0 (locked) and 2
/// (unlocked) and left out in mode 1. Callers then run Reset and FinishLoad.
Object* CreateObjectFromCode(int classId, int32_t instanceId, int memoryLabel, int creationMode);

// --- Tables (made and freed with the object registry's) ---

void CreateClassRegistryTables();
void DestroyClassRegistryTables();
