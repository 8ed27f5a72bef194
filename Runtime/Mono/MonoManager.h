#pragma once
// MonoManager (class id 116, manager slot 5): the scripting state of the
// process. Loaded from the global settings, it names the script assemblies
// ("m_AssemblyNames", in load order: index 0 the engine's own assembly,
// index 1 never loaded, the game's and the libraries' from index 2) and, on
// FinishLoad, loads them from the data folder's "Managed" folder, rebuilds
// the class-id tables and fills the common scripting classes.
//
// Assemblies come only from that folder and each file is read at most once
// per process: a second load reuses what the first one loaded. Main thread
// only.
#include <string>
#include <vector>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Mono/ScriptingManager.h"

typedef struct MonoVTable MonoVTable;

class MonoManager : public ScriptingManager, public IScriptingTypeProvider
{
    VORNA_OBJECT_CLASS(MonoManager, 116)
public:
    explicit MonoManager(int memoryLabel);
    ~MonoManager() override;

    /// Loads the assemblies (the mode is not used).
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void RebuildClassIdToScriptingClass() override;
    ScriptingClassPtr GetEngineClass(const char* className, bool optional) override;

    // IScriptingTypeProvider: the core library first, then every loaded
    // assembly in index order.
    ScriptingClassPtr GetClass(const char* namespaceName, const char* className) override;

    /// Bit i set for each assembly to load: bit 0 always, bit 1 never, bit
    /// i >= 2 when "Managed/<name i>" is an existing regular file.
    std::vector<bool> BuildAssemblyMask() const;
    /// 0 success, 1 some assembly failed, 2 the engine assembly failed.
    enum ReloadResult
    {
        kReloadSucceeded = 0,
        kReloadAssemblyFailed = 1,
        kReloadEngineAssemblyFailed = 2,
    };
    ReloadResult ReloadAssemblies(const std::vector<bool>& mask);
    /// 1 when an assembly failed, else 0.
    int LoadAssemblies(const std::vector<bool>& mask);
    void SetupCommonClasses();

    /// The class in the image of the named assembly; an unlisted name is
    /// parsed as an assembly name and looked up among those the runtime has
    /// loaded.
    ScriptingClassPtr FindScriptClass(const char* className, const char* namespaceName, const char* assemblyName);
    int GetAssemblyIndex(const std::string& assemblyName) const;
    int GetAssemblyIndexOfImage(MonoImage* image) const;

    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    std::vector<std::string>& GetAssemblyNames() { return m_AssemblyNames; }
    const std::vector<MonoImage*>& GetScriptImages() const { return m_ScriptImages; }
    /// See NewObjectForClassId.
    MonoObject* NewObjectOfClassId(int classId) const;

private:
    int PrepareAssemblyLoad();
    int FinishAssemblyLoad(const std::vector<bool>& mask);

    std::vector<MonoImage*> m_ScriptImages;
    std::vector<std::string> m_AssemblyNames;
    std::vector<MonoVTable*> m_ClassIdToVTable;
    uint64_t m_ReloadStartNanoseconds = 0;
};

/// The manager in slot 5 when it is a MonoManager.
MonoManager* GetMonoManager();

/// A new managed object of the class id's managed class, made without
/// running a constructor; null when the class id has none.
MonoObject* NewObjectForClassId(int classId);

/// The class of that name under "VornaEngine", "VornaEditor", then
/// "VornaEditorInternal"; null when none (or no manager).
ScriptingClassPtr FindStaticClassByName(const char* className);
/// The first method of that name, any parameter count, of that class.
MonoMethod* FindStaticMethodByClassName(const char* className, const char* methodName);
/// The managed post-processing of a stack trace; the text itself when it
/// is not available or throws.
std::string PostprocessStackTrace(const std::string& text);

/// The class binding of MonoManager, for RegisterAllClasses.
const ClassBinding& GetMonoManagerClassBinding();
