#pragma once
// ScriptingManager: the engine's view of the managed classes. It holds the
// script assets of the player ("m_Scripts"), the common scripting classes,
// the class id -> managed class table and its reverse, and the class and
// method caches through which every other lookup goes. It sits in manager
// slot 5 from construction; MonoManager derives from it and loads the
// assemblies. Main thread only.
#include <memory>
#include <utility>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingCaches.h"

class MonoScript;

/// The script assets: ordered by instance id, each id once.
struct MonoScriptSet : std::vector<PPtr<MonoScript>>
{
    using std::vector<PPtr<MonoScript>>::vector;
    /// Adds the reference unless its id is there already.
    void Insert(PPtr<MonoScript> script);
};

class ScriptingManager : public GlobalGameManager
{
public:
    /// Takes the factory; the provider is not owned (the derived manager).
    ScriptingManager(int memoryLabel, IScriptingTypeProvider& provider,
                     std::unique_ptr<IScriptingMethodFactory> factory);
    ~ScriptingManager() override;

    /// Rebuilds the class id -> managed class table (an engine class without
    /// a managed class of its own takes its nearest exposed ancestor's) and
    /// the reverse table (only classes with one of their own).
    virtual void RebuildClassIdToScriptingClass();
    /// The class of namespace "VornaEngine" and that name; a missing class
    /// is reported unless optional.
    virtual ScriptingClassPtr GetEngineClass(const char* className, bool optional);

    ScriptingClassCache& GetClassCache() { return m_ClassCache; }
    ScriptingMethodCache& GetMethodCache() { return m_MethodCache; }
    IScriptingTypeProvider& GetTypeProvider() { return *m_TypeProvider; }
    CommonScriptingClasses& GetCommonClasses() { return m_CommonClasses; }
    MonoScriptSet& GetScripts() { return m_Scripts; }
    /// Enters a script made at run time into "m_Scripts".
    void RegisterRuntimeScript(MonoScript& script);
    /// The first script of "m_Scripts", in instance-id order, whose class
    /// name is exactly the text (resp. whose class is klass); null when none.
    /// Entries whose object no longer exists are erased on the way.
    MonoScript* FindRuntimeScriptByClassName(const char* className);
    MonoScript* FindRuntimeScriptByClass(ScriptingClassPtr klass);

    /// No bounds check: classId must be below GetClassIdTableSize().
    ScriptingClassPtr GetClassForClassId(int classId) const { return m_ClassIdToClass[size_t(classId)]; }
    size_t GetClassIdTableSize() const { return m_ClassIdToClass.size(); }
    /// -1 when klass is not one of the engine's own managed classes.
    int GetClassIdForClass(ScriptingClassPtr klass) const;

protected:
    /// Empties both class-id tables.
    void ClearClassIdTables();

    MonoScriptSet m_Scripts;
    CommonScriptingClasses m_CommonClasses{};
    std::vector<ScriptingClassPtr> m_ClassIdToClass;
    std::vector<std::pair<ScriptingClassPtr, int>> m_ClassToClassId;  // sorted by class pointer

private:
    IScriptingTypeProvider* m_TypeProvider;
    std::unique_ptr<IScriptingMethodFactory> m_MethodFactory;
    ScriptingClassCache m_ClassCache;
    ScriptingMethodCache m_MethodCache;
};

/// The manager in slot 5; null before it exists.
ScriptingManager* GetScriptingManager();
/// The managed class that stands for the engine class id (no bounds check).
ScriptingClassPtr GetCommonScriptingClass(int classId);
/// -1 for a class that is not one of the engine's own.
int ScriptingClassToClassID(ScriptingClassPtr klass);
/// The scripting manager's GetEngineClass; null without a manager.
ScriptingClassPtr GetEngineClassByName(const char* className, bool optional);
