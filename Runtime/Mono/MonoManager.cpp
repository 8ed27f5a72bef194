/*
 * Loads the script assemblies through Mono and keeps the tables that tie engine class ids to
 * managed classes. Transfer reads the assembly names, then FinishLoad chooses the files and runs a
 * reload in two halves: PrepareAssemblyLoad drops the old managed state and loads the engine
 * assembly, FinishAssemblyLoad loads the rest and rebuilds what is derived from the images. Names,
 * images and mask share one index, and a null image marks a slot that is not loaded. Class lookups
 * search these images, so script classes are found only after a reload.
 */
#include "Runtime/Mono/MonoManager.h"

#include <algorithm>
#include <map>
#include <memory>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

class MonoScript;

// The script references name their class without its code being linked.
template <>
struct SerializeTraits<PPtr<MonoScript>> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<MonoScript>"; }
    static int32_t GetInstanceId(const PPtr<MonoScript>& reference) { return reference.GetInstanceId(); }
    static void SetInstanceId(PPtr<MonoScript>& reference, int32_t id) { reference.SetInstanceId(id); }
};

template <>
struct SerializeTraits<MonoScriptSet> : serialize_detail::ArrayTraits<MonoScriptSet, PPtr<MonoScript>>
{
    static const char* TypeName() { return "set"; }
};

namespace
{
constexpr int kMonoBehaviourClassId = 114;
constexpr int kMonoScriptClassId = 115;

/// Every assembly file this process loaded, by absolute path: a file is read
/// and loaded once, and a second load hands back the same assembly.
std::map<std::string, MonoAssembly*>& LoadedAssemblyFiles()
{
    // Entries are added but not removed, so an assembly whose file changes on disk stays the one
    // first loaded until the process ends.
    static std::map<std::string, MonoAssembly*> files;
    return files;
}

/// Only a plain file name can name an assembly: nothing may reach outside
/// the assembly folder.
bool IsPlainFileName(const std::string& name)
{
    // "Game.dll" passes, "../Game.dll" does not. The embedded null is tested because c_str() would
    // end the path there and name a different file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}
}  // namespace

// The manager is its own type provider. The provider base is constructed after ScriptingManager,
// so the reference passed here must not be called through until construction is over.
MonoManager::MonoManager(int memoryLabel)
    : ScriptingManager(memoryLabel, *static_cast<IScriptingTypeProvider*>(this),
                       std::make_unique<ScriptingMethodFactory_Mono>())
{
}

MonoManager::~MonoManager() = default;

// --- Serialized form ---------------------------------------------------------

template <class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    if constexpr (TransferFunction::kIsReading)
        m_Scripts.clear();
    transfer.Transfer(static_cast<MonoScriptSet&>(m_Scripts), "m_Scripts");
    if constexpr (TransferFunction::kIsReading)
    {
        // The stored order is the writer's; the set keeps instance-id order
        // and each script once.
        MonoScriptSet read;
        // The swap leaves m_Scripts empty, so that each script goes back in through Insert, which
        // restores the order and drops duplicates.
        read.swap(m_Scripts);
        for (const PPtr<MonoScript>& script : read)
            m_Scripts.Insert(script);
    }
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
}

VORNA_INSTANTIATE_TRANSFER(MonoManager);

// The four virtual entry points run the same template, so reading, writing, remapping and the type
// tree see the same fields in the same order.
void MonoManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void MonoManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void MonoManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void MonoManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Loading -----------------------------------------------------------------

void MonoManager::FinishLoad(int)
{
    // Without a runtime (a player started without one, the tools that only
    // read settings) there is nothing to load the assemblies into.
    if (!IsManagedRuntimeRunning())
        return;
    ReloadAssemblies(BuildAssemblyMask());
}

std::vector<bool> MonoManager::BuildAssemblyMask() const
{
    std::vector<bool> mask(m_AssemblyNames.size(), false);
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        // Index 1 falls through both branches and stays false. With four names of which only the
        // last has no file, the mask is {true, false, true, false}. Index 0 is set without looking
        // for its file, so a missing engine assembly is reported as a load failure instead of
        // being skipped.
        if (i == 0)
            mask[i] = true;
        else if (i >= 2 && IsPlainFileName(m_AssemblyNames[i]))
            mask[i] = IsRegularFile(MakeAbsolutePath(AppendPathName(kManagedFolderName, m_AssemblyNames[i])));
    }
    return mask;
}

MonoManager::ReloadResult MonoManager::ReloadAssemblies(const std::vector<bool>& mask)
{
    // Without the engine assembly the second half is not run: no game assembly is loaded and no
    // class table is built.
    if (PrepareAssemblyLoad() == kReloadEngineAssemblyFailed)
        return kReloadEngineAssemblyFailed;
    // The second half returns 0 or 1, which are the values of kReloadSucceeded and
    // kReloadAssemblyFailed.
    return ReloadResult(FinishAssemblyLoad(mask));
}

int MonoManager::PrepareAssemblyLoad()
{
    PrintConsole("%s", kBeginReloadAssembly);
    // Pending preload operations finish before the wrappers and class tables below are torn down.
    if (PreloadManager* preload = GetPreloadManagerPtr())
    {
        preload->WaitForAllOperations();
        preload->Stop();
    }
    // Kept in a member because the elapsed time is printed by FinishAssemblyLoad, after the game's
    // assemblies are in.
    m_ReloadStartNanoseconds = GetClock().NowNanoseconds();
    if (!m_ScriptImages.empty())
        LogError(kReloadAssemblyTwice);

    // Script behaviours lose their managed instances, every other object its
    // wrapper: both belong to the classes about to be replaced.
    dynamic_array<int32_t> behaviours;
    FindInstanceIdsOfType(kMonoBehaviourClassId, &behaviours, true);
    // Ids are collected rather than pointers, so each object is looked up again and skipped if it
    // is no longer loaded.
    for (int32_t id : behaviours)
        if (Object* behaviour = FindLoadedObject(id))
            behaviour->SetCachedScriptingObject(nullptr);
    dynamic_array<Object*> objects;
    FindObjectsOfType(Object::kClassId, &objects, true);
    for (Object* object : objects)
        if (object->GetCachedScriptingObject())
            object->SetCachedScriptingObject(nullptr);

    // The common classes and both caches hold classes and methods of the old images, so they are
    // emptied before new images arrive.
    ClearCommonScriptingClasses(m_CommonClasses);
    GetMethodCache().Invalidate();
    GetClassCache().Invalidate();

    // Clears slots 0 and 1. LoadAssemblies keeps an image already present in those slots, so
    // without this pass the next call would skip the engine assembly.
    LoadAssemblies({false, false});
    ConfigureRuntimeForAssemblyLoad();
    const int engineResult = LoadAssemblies({true, false});
    // Runs after the wrappers were dropped above, so the objects only they kept alive can be
    // collected.
    mono_gc_collect(mono_gc_max_generation());

    if (engineResult != 0)
    {
        // Leaves nothing half loaded: lookups in the images find no class, and NewObjectOfClassId
        // returns null for every id because its table is empty.
        std::fill(m_ScriptImages.begin(), m_ScriptImages.end(), nullptr);
        ClearClassIdTables();
        m_ClassIdToVTable.clear();
        ClearCommonScriptingClasses(m_CommonClasses);
        return kReloadEngineAssemblyFailed;
    }
    // Native code stores into every wrapper at these offsets: they are read
    // from the runtime once, as the engine assembly arrives.
    if (!m_ScriptImages.empty() && m_ScriptImages[0])
        VerifyWrapperLayout(m_ScriptImages[0]);
    return kReloadSucceeded;
}

int MonoManager::FinishAssemblyLoad(const std::vector<bool>& mask)
{
    const int result = LoadAssemblies(mask);
    // The order matters: the class tables and the common classes are looked up in the images that
    // LoadAssemblies has just stored.
    RebuildClassIdToScriptingClass();
    SetupCommonClasses();
    if (FindInstanceIdsOfType(kMonoBehaviourClassId, nullptr, false) != 0)
        LogError(kMonoBehavioursLeftAfterReload);
    if (FindInstanceIdsOfType(kMonoScriptClassId, nullptr, false) != 0)
        LogError(kMonoScriptsLeftAfterReload);
    const double seconds = double(GetClock().NowNanoseconds() - m_ReloadStartNanoseconds) * 1e-9;
    PrintConsole(kCompletedReloadFormat, seconds);
    return result;
}

// Fills one image slot per set mask bit. A file loaded earlier in the process is reused, otherwise
// its bytes are read and opened as an image and then as an assembly. A failure is logged and turns
// the result to 1, but the remaining assemblies are still tried.
int MonoManager::LoadAssemblies(const std::vector<bool>& mask)
{
    int result = 0;
    bool coreAssemblyProcessed = false;
    MonoDomain* domain = GetScriptingRootDomain();
    // Stops at the shorter of the two lists: with five names and the mask {true, false}, only
    // slots 0 and 1 are touched.
    for (size_t i = 0; i < m_AssemblyNames.size() && i < mask.size(); ++i)
    {
        if (!mask[i])
        {
            // A slot left out of the mask must not keep the image of an earlier load, or lookups
            // would still search it.
            if (i < m_ScriptImages.size())
                m_ScriptImages[i] = nullptr;
            continue;
        }
        if (m_ScriptImages.size() <= i)
            m_ScriptImages.resize(i + 1, nullptr);
        // In the second half of a reload this skips the engine assembly that the first half
        // loaded, so its start-up calls below are not repeated. From index 2 on, slots are
        // resolved again.
        if (i <= 1 && m_ScriptImages[i])
            continue;

        const std::string& name = m_AssemblyNames[i];
        const std::string relativePath = AppendPathName(kManagedFolderName, name);
        m_ScriptImages[i] = nullptr;
        const std::string absolutePath = MakeAbsolutePath(relativePath);

        MonoAssembly* assembly = nullptr;
        auto loaded = LoadedAssemblyFiles().find(absolutePath);
        if (loaded != LoadedAssemblyFiles().end())
            assembly = loaded->second;
        else if (domain && IsPlainFileName(name))
        {
            if (i <= 1)
                coreAssemblyProcessed = true;
            std::string bytes;
            if (ReadWholeFile(absolutePath, bytes))
            {
                MonoImageOpenStatus status = MONO_IMAGE_OK;
                // The true asks Mono to copy the data, because the bytes are freed at the end of
                // this block while the image lives on.
                MonoImage* image = mono_image_open_from_data_with_name(
                    bytes.data(), uint32_t(bytes.size()), true, &status, false, absolutePath.c_str());
                if (!image)
                    PrintConsole(kFailedLoadingAssemblyImage, relativePath.c_str());
                else
                {
                    PrintConsole(kLoadingIntoChildDomain, absolutePath.c_str());
                    assembly = mono_assembly_load_from_full(image, absolutePath.c_str(), &status, false);
                    if (!assembly)
                        PrintConsole(kFailedLoadingAssembly, relativePath.c_str());
                    // The assembly holds its own reference to the image.
                    mono_image_close(image);
                    // Only successes are remembered, so a file that failed is read again on the
                    // next load.
                    if (assembly)
                        LoadedAssemblyFiles().emplace(absolutePath, assembly);
                }
            }
        }
        // Reached from both the reused and the freshly loaded path; a null assembly, whatever the
        // cause, ends in the error below.
        MonoImage* image = assembly ? mono_assembly_get_image(assembly) : nullptr;
        if (image)
        {
            m_ScriptImages[i] = image;
            continue;
        }
        LogError(std::string(kLoadingScriptAssemblyPrefix) + "\"" + name + "\"" + kLoadingScriptAssemblySuffix,
                 GetInstanceId());
        result = 1;
    }
    // Only a freshly read engine assembly registers its catcher: a second
    // registration would report every unhandled exception twice.
    if (coreAssemblyProcessed)
    {
        // The log may be filtered once the engine's managed side exists.
        CallLogFilterHook(0);
        CallStaticMethodByClassName("UnhandledExceptionHandler", "RegisterUECatcher", nullptr);
        // The managed API's own start-up (the console writer), before any
        // script runs; an engine assembly without it keeps the runtime's
        // console on standard output.
        if (MonoMethod* startup = FindStaticMethodByClassName("ManagedStartup", "Run"))
            InvokeScriptingMethod(startup, nullptr);
    }
    return result;
}

void MonoManager::RebuildClassIdToScriptingClass()
{
    // The base class has to fill its table first, since GetClassForClassId reads it in the loop
    // below.
    ScriptingManager::RebuildClassIdToScriptingClass();
    // Indexed by class id, with null where an id has no managed class, so that creating an object
    // needs no lookup by name.
    m_ClassIdToVTable.assign(GetClassIdTableSize(), nullptr);
    MonoDomain* domain = mono_domain_get();
    for (size_t classId = 0; classId < m_ClassIdToVTable.size(); ++classId)
        if (ScriptingClassPtr klass = GetClassForClassId(int(classId)); klass && domain)
            m_ClassIdToVTable[classId] = mono_class_vtable(domain, klass);
}

void MonoManager::SetupCommonClasses()
{
    SetupCommonScriptingClasses(*this, m_CommonClasses);
    if (!m_CommonClasses.setProjectFolder)
        return;
    if (!IsThreadAttachedToScriptingRuntime())
    {
        LogError(kThreadNotAttached);
        return;
    }
    // The managed side gets the folder with a closing slash, "/games/demo" becoming
    // "/games/demo/"; an empty result stays empty rather than turning into the root folder.
    std::string folder = GetCurrentDirectory();
    if (!folder.empty())
        folder += '/';
    void* arguments[] = {mono_string_new(mono_domain_get(), folder.c_str())};
    // With this out parameter Mono hands a managed exception back here to be logged, instead of
    // letting it unwind through native code.
    MonoObject* exception = nullptr;
    mono_runtime_invoke(m_CommonClasses.setProjectFolder->monoMethod, nullptr, arguments, &exception);
    if (exception)
        LogScriptingException(exception, 0, "");
}

// --- Lookups -----------------------------------------------------------------

ScriptingClassPtr MonoManager::GetClass(const char* namespaceName, const char* className)
{
    if (!IsManagedRuntimeRunning())
        return nullptr;
    // The core library wins over a script assembly that declares the same namespace and name;
    // among the script images the lowest index wins.
    if (MonoClass* klass = mono_class_from_name(mono_get_corlib(), namespaceName, className))
        return klass;
    for (MonoImage* image : m_ScriptImages)
        if (image)
            if (MonoClass* klass = mono_class_from_name(image, namespaceName, className))
                return klass;
    return nullptr;
}

ScriptingClassPtr MonoManager::GetEngineClass(const char* className, bool optional)
{
    MonoClass* klass = nullptr;
    if (!m_ScriptImages.empty() && m_ScriptImages[0])
        klass = mono_class_from_name(m_ScriptImages[0], kEngineNamespace, className);
    if (!klass && !optional)
        LogError(FormatLogText(kMonoClassNotFound, className));
    return klass;
}

int MonoManager::GetAssemblyIndex(const std::string& assemblyName) const
{
    // The whole name is compared, so "Game" does not match a listed "Game.dll".
    auto it = std::find(m_AssemblyNames.begin(), m_AssemblyNames.end(), assemblyName);
    return it == m_AssemblyNames.end() ? -1 : int(it - m_AssemblyNames.begin());
}

int MonoManager::GetAssemblyIndexOfImage(MonoImage* image) const
{
    auto it = std::find(m_ScriptImages.begin(), m_ScriptImages.end(), image);
    // The null test is needed because unloaded slots hold null: searching for a null image would
    // otherwise return the first such slot.
    return it == m_ScriptImages.end() || !image ? -1 : int(it - m_ScriptImages.begin());
}

ScriptingClassPtr MonoManager::FindScriptClass(const char* className, const char* namespaceName,
                                               const char* assemblyName)
{
    if (!IsManagedRuntimeRunning() || !className || !assemblyName)
        return nullptr;
    MonoImage* image = nullptr;
    const int index = GetAssemblyIndex(assemblyName);
    // A listed assembly that is not loaded gives null; the runtime's own list is asked only for
    // names outside m_AssemblyNames.
    if (index >= 0)
        image = size_t(index) < m_ScriptImages.size() ? m_ScriptImages[size_t(index)] : nullptr;
    else if (MonoAssemblyName* name = mono_assembly_name_new(assemblyName))
    {
        if (MonoAssembly* assembly = mono_assembly_loaded(name))
            image = mono_assembly_get_image(assembly);
        // The first call frees the strings inside the name, the second the name structure itself.
        mono_assembly_name_free(name);
        mono_free(name);
    }
    return image ? mono_class_from_name(image, namespaceName ? namespaceName : "", className) : nullptr;
}

MonoManager* GetMonoManager()
{
    // The cast gives null both for an empty slot and for a manager of another type.
    return dynamic_cast<MonoManager*>(GetManagerByIndex(kMonoManagerSlot));
}

MonoObject* MonoManager::NewObjectOfClassId(int classId) const
{
    if (classId < 0 || size_t(classId) >= m_ClassIdToVTable.size())
        return nullptr;
    MonoVTable* vtable = m_ClassIdToVTable[size_t(classId)];
    return vtable ? mono_object_new_specific(vtable) : nullptr;
}

MonoObject* NewObjectForClassId(int classId)
{
    // The vtables belong to the manager in slot 5: a manager that is gone or
    // whose load failed leaves nothing behind to allocate from.
    MonoManager* manager = GetMonoManager();
    return manager ? manager->NewObjectOfClassId(classId) : nullptr;
}

ScriptingClassPtr FindStaticClassByName(const char* className)
{
    MonoManager* manager = GetMonoManager();
    if (!manager || !className)
        return nullptr;
    // The order decides between equal names: a class in the engine namespace hides one in the
    // editor namespaces.
    for (const char* space : {kEngineNamespace, kEditorNamespace, kEditorInternalNamespace})
        if (ScriptingClassPtr klass = manager->GetClass(space, className))
            return klass;
    return nullptr;
}

MonoMethod* FindStaticMethodByClassName(const char* className, const char* methodName)
{
    ScriptingClassPtr klass = FindStaticClassByName(className);
    // A parameter count of -1 tells Mono to accept any, so overloads cannot be told apart here.
    return klass && methodName ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}

std::string PostprocessStackTrace(const std::string& text)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!manager || !manager->GetCommonClasses().postprocessStacktrace)
        return text;
    if (!IsThreadAttachedToScriptingRuntime())
    {
        LogError(kThreadNotAttached);
        return text;
    }
    mono_bool strip = true;
    // Mono takes a reference argument as the object pointer itself and a value type as the address
    // of its value, hence the & on strip only.
    void* arguments[] = {mono_string_new(mono_domain_get(), text.c_str()), &strip};
    MonoObject* exception = nullptr;
    MonoObject* result =
        mono_runtime_invoke(manager->GetCommonClasses().postprocessStacktrace->monoMethod, nullptr, arguments, &exception);
    if (exception)
    {
        PrintConsole("%s", kFailedToPostprocessStacktrace);
        return text;
    }
    // A null string from the managed method counts as an empty trace; the original text is
    // returned only when the call could not be made or threw.
    if (!result)
        return std::string();
    // Mono allocates this buffer for the caller, so it is copied into the string and then released
    // with mono_free.
    char* utf8 = mono_string_to_utf8(reinterpret_cast<MonoString*>(result));
    std::string processed = utf8 ? utf8 : "";
    mono_free(utf8);
    return processed;
}

namespace
{
constexpr ClassBinding kMonoManagerBinding = BindClass<MonoManager>();
}

const ClassBinding& GetMonoManagerClassBinding()
{
    return kMonoManagerBinding;
}
