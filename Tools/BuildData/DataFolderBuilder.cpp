/*
 * Builds a player's data folder from a JSON description. BuildDataFolder takes one Builder through
 * Plan, MakeObjects, Place and WriteFolder, in that order. Plan turns entries into PlannedObjects,
 * MakeObjects creates the engine objects and lays the values over their defaults, Place assigns
 * assets to files by following references, and WriteFolder serializes into a temporary folder and
 * renames it. Plans refer to each other by index into one shared deque, filled objects by instance
 * id. Plans also point into the parsed JSON, which therefore has to live until the objects are
 * filled.
 */
#include "Tools/BuildData/DataFolderBuilder.h"

#include <stdlib.h>  // mkdtemp
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <mono/metadata/class.h>
#include <openssl/evp.h>

#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Tools/BuildData/AssetImport.h"
#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/BuildData/TreeValues.h"
#include "Tools/Serialize/LogReportScope.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
// The build runs in steps (plan, make and fill the objects, place the
// assets, write the folder); the first step that fails gives the one error
// line and nothing follows.

constexpr const char* kMainDataName = "mainData";
constexpr const char* kManagedFolder = "Managed";
constexpr int kGameObjectClassId = 1;
constexpr int kComponentClassId = 2;
constexpr int kTransformClassId = 4;
constexpr int kPreloadDataClassId = 150;
// The preload data has this id in each shared assets file. Plan starts those files' counters one
// higher, so their own assets begin at 2.
constexpr int32_t kPreloadDataLocalId = 1;
// WriteWalk and ReadWalk share these options because PatchObject compares the bytes of the two; a
// flag on one side alone could change the layout.
constexpr uint32_t kWalkOptions = kReadWriteFromSerializedFile | kSerializedFileData;
// Marks an absent index into m_Objects or m_Files. Zero cannot do that, as file 0 is mainData and
// object 0 is the first one planned.
constexpr size_t kNone = SIZE_MAX;

// --- References while building: (0, instance id) ---
// Values carry references as instance ids of the objects in memory; the
// file writer turns them into the files' own (file id, local id) pairs.

class InMemoryReferences : public PersistentReferenceConverter
{
public:
    // The instance id travels unchanged as the path id: 42 becomes (0, 42), and a null reference
    // becomes (0, 0).
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override { return {0, instanceId}; }
    int32_t SerializedToInstanceId(SerializedReference reference) override
    {
        // Only file id 0 has a meaning in memory, so a reference into any other file is read as
        // null.
        return reference.fileId == 0 ? reference.pathId : 0;
    }
};

// Serializes object into bytes with references left as instance ids. The result can be decoded
// with the type tree that GenerateTypeTree gives for the same object, which LayoutOf and
// PatchObject rely on.
std::vector<uint8_t> WriteWalk(Object& object)
{
    InMemoryReferences references;
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(kWalkOptions, 9, &references);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    // The bytes are copied out only after the cached writer has been told to finish, since it
    // works through a cache of its own.
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/// Fills object from bytes; false when the walk did not take them all.
bool ReadWalk(Object& object, const std::vector<uint8_t>& data)
{
    InMemoryReferences references;
    dynamic_array<uint8_t> bytes;
    bytes.ResizeUninitialized(data.size());
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!data.empty())
        std::memcpy(bytes.data(), data.data(), data.size());
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(kWalkOptions, &references);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    const bool failed = transfer.GetCachedReader().HasFailed();
    // Both tests are needed: one catches a walk that stopped before the end of the bytes, the
    // other a walk that failed while reading.
    return transfer.GetCachedReader().End() == bytes.size() && !failed;
}

// Engine objects go through DestroySingleObject; unique_ptr's default deleter would call delete on
// them.
struct DestroyObject
{
    void operator()(Object* object) const { DestroySingleObject(object); }
};
using ObjectHolder = std::unique_ptr<Object, DestroyObject>;

// Returns an empty holder when the class makes no object. Reset runs before any layout is taken,
// so the defaults LayoutOf records are those of a reset object.
ObjectHolder MakeObject(int classId)
{
    ObjectHolder object(CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault));
    if (object)
        object->Reset();
    return object;
}

/// Every non-null reference a value holds, as instance ids.
void CollectReferences(const TreeValue& value, std::vector<int32_t>& out)
{
    if (value.is_object())
    {
        // A reference is recognised by its shape alone: exactly the two members m_FileID and
        // m_PathID. Path id 0 is null and is left out. Repeats are kept, and Place and FillWriter
        // skip them on their own.
        if (value.size() == 2 && value.contains("m_FileID") && value.contains("m_PathID"))
        {
            const TreeValue& pathId = value["m_PathID"];
            if (pathId.is_number_integer() && pathId.get<int64_t>() != 0)
                out.push_back(int32_t(pathId.get<int64_t>()));
            return;
        }
        for (const auto& member : value)
            CollectReferences(member, out);
    }
    else if (value.is_array())
        for (const auto& element : value)
            CollectReferences(element, out);
}

// --- The plan ---

enum class Section
{
    // They go into mainData together with level 0's objects, and ReadBody takes only classes
    // derived from GlobalGameManager here.
    Managers,
    LevelObjects,  // scene objects: named per level
    LevelAssets,   // a level's own assets: they stay in its shared assets
    Assets,        // placed by use
    Resources,     // the built-in resource file, at given local ids
    Scripts,       // the MonoScripts the builder makes
    Preload,
};

/// Names inside a prefab file name its objects by the file's root name; an
/// instance renames them to its own path.
struct PrefabNames
{
    // For a prefab file whose root is "gun", placed as "left" below "player", root is "gun" and
    // instance is "player/left".
    std::string root;
    std::string instance;

    std::string Rewrite(const std::string& name) const
    {
        if (name == root)
            return instance;
        // The character behind the root's name must be a separator. With root "gun" and instance
        // "player/left", "gun/barrel" becomes "player/left/barrel" and "gun#Rigidbody" becomes
        // "player/left#Rigidbody", while "gunner" stays as it is.
        if (name.size() > root.size() && name.compare(0, root.size(), root) == 0 &&
            (name[root.size()] == '/' || name[root.size()] == '#'))
            return instance + name.substr(root.size());
        return name;
    }
};

// One object on its way into a file. Planning fills in the description's side, MakeObjects creates
// object, and PatchObject records references. The size_t members are indexes into
// Builder::m_Objects, which only grows, so they stay valid. The Json pointers are borrowed from
// m_Documents and end with ReleaseDescription.
struct PlannedObject
{
    std::string label;  // "managers[2] \"time\""
    std::string name;   // "" when the description gives none
    // Points into the description, or at a merged copy made by ReadImport when a material gives
    // "shader" or "properties".
    const Json* fields = nullptr;
    const Json* files = nullptr;  // {"field": "path"}
    std::string textFile;         // "text": the file that fills "m_Script"
    std::string importFile;       // "import", relative to the content folder
    int importFormat = -1;        // a texture's "format"
    bool importMips = true;       // a texture's "mips"
    Section section = Section::Managers;
    int level = -1;  // the level of scene objects and a level's own assets
    int classId = -1;
    // Stays kNone for assets until Place finds a level that uses them; those left out keep it and
    // are written nowhere.
    size_t file = kNone;
    // Zero asks Builder::Add for the file's next free id; a positive value is taken as given.
    int32_t localId = 0;
    ObjectHolder object;

    // Game objects written as objects.
    const Json* gameObjectEntry = nullptr;  // on the game object and its transform
    const Json* placement = nullptr;        // an instance root's transform: the INSTANCE entry
    std::string objectName;                 // the game object's "m_Name"
    // An index in m_Objects, from which BuilderFields makes "m_GameObject".
    size_t gameObject = kNone;              // components: their game object
    std::vector<size_t> components;         // game objects: the transform first
    // The father's transform, not its game object. PlanGameObject sets it together with the
    // father's children, so the two directions agree.
    size_t father = kNone;                  // transforms
    std::vector<size_t> children;           // transforms
    std::shared_ptr<const PrefabNames> prefab;

    // Scripts.
    std::string scriptClass;  // "script"
    size_t script = kNone;    // the MonoScript of a behaviour
    std::vector<size_t> madeScripts;  // the MonoManager: the MonoScripts made

    // Taken from the values the object kept, not from those given. Place follows them to find used
    // assets, and FillWriter turns those that leave the file into externals.
    std::vector<int32_t> references;  // instance ids, once filled
    TreeValue value;                  // kept only where later steps read it
    // MakeObjects sets it for BuildSettings alone, whose level list CheckLevelCount reads. Keeping
    // every object's values would hold a second copy of all data.
    bool keepValue = false;
};

struct PlannedFile
{
    std::string name;
    std::vector<size_t> objects;
    // Handed out and raised by Add, and by Place for the assets it assigns.
    int32_t nextLocalId = 1;
    std::string referencedAs;  // the path other files name it by; empty: its name
    // Known only once WriteFolder has written the file; the report shows it.
    size_t bytes = 0;
};

struct PlannedAssembly
{
    std::string label;
    fs::path source;
    std::string name;  // below Managed/
};

struct Failure
{
    std::string text;
};

// An empty entry leaves out the prefix, for errors that concern the description as a whole or a
// class given by name.
Failure Fail(const std::string& entry, const std::string& reason)
{
    return Failure{OneLine(entry.empty() ? reason : entry + ": " + reason)};
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // Quotes and backslashes get a backslash in front, so the end of a name stays visible in a
    // label: a"b is shown as "a\"b".
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

/// A position below another: "levels[0].objects[2]", or, below a file
/// (whose position ends in ':'), "Prefabs/gun.json:components[1]".
std::string Below(const std::string& at, const std::string& key)
{
    if (at.empty())
        return key;
    return at.back() == ':' ? at + key : at + "." + key;
}

// Takes the colon off a file's position, because Fail adds its own: "Prefabs/gun.json:" would
// otherwise be printed with two.
std::string AsLabel(const std::string& at)
{
    return !at.empty() && at.back() == ':' ? at.substr(0, at.size() - 1) : at;
}

// Stops at the first key that is not allowed. The caller has made sure that object is one.
std::optional<Failure> CheckKeys(const Json& object, std::initializer_list<const char*> allowed, const std::string& label)
{
    for (const auto& [key, value] : object.items())
    {
        bool known = false;
        for (const char* name : allowed)
            known = known || key == name;
        if (!known)
            return Fail(label, FormatLogText(kUnknownKey, key.c_str()));
    }
    return std::nullopt;
}

// With the stack a, b, c, from = 1 and again = b, the text is "b, c, b": only the part that loops
// is shown.
std::string JoinCycle(const std::vector<std::string>& stack, size_t from, const std::string& again)
{
    std::string text;
    for (size_t i = from; i < stack.size(); ++i)
        text += stack[i] + ", ";
    return text + again;
}

// A missing path, a folder and a file that cannot be opened all give nullopt. An empty file gives
// an empty text, so callers must test the optional and not its length.
std::optional<std::string> ReadFileBytes(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
        return "";
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
    {
        // The high half comes first, so the byte 0xA3 becomes "a3" and a whole SHA-256 digest
        // gives 64 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

/// [x, y, z] or {"x", "y", "z"} as {"x", "y", "z"}; nullopt otherwise.
std::optional<Json> ParseVector(const Json& given)
{
    Json out = Json::object();
    if (given.is_array() && given.size() == 3)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            if (!given[i].is_number())
                return std::nullopt;
            // The letters x, y and z follow each other, so i = 0, 1, 2 gives the three keys. The
            // numbers are passed on as they were written, without conversion.
            out[std::string(1, char('x' + i))] = given[i];
        }
        return out;
    }
    // Exactly three members, all three axes among them, leaves no room for another key.
    if (given.is_object() && given.size() == 3)
    {
        for (const char* axis : {"x", "y", "z"})
        {
            if (!given.contains(axis) || !given[axis].is_number())
                return std::nullopt;
            out[axis] = given[axis];
        }
        return out;
    }
    return std::nullopt;
}

// Owns the folder being built until Release. A build that fails on the way leaves nothing behind,
// because the destructor removes the folder with its contents; the error_code overload keeps that
// from throwing.
class TemporaryFolder
{
public:
    ~TemporaryFolder()
    {
        if (!m_Path.empty())
        {
            std::error_code error;
            fs::remove_all(m_Path, error);
        }
    }
    bool Create(const std::string& beside)
    {
        // The folder stands next to the final one, so the rename at the end stays within one file
        // system. mkdtemp writes the chosen letters over the six X of the string itself.
        std::string pattern = beside + ".partial-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        // Set before chmod is tried, so that the destructor also removes a folder whose mode could
        // not be changed.
        m_Path = pattern;
        // mkdtemp makes the folder private; the data folder is an ordinary one.
        const mode_t mask = umask(0);
        // The mask can be read only by setting it, so the old one is put back at once. With a mask
        // of 022 the folder gets 0755.
        umask(mask);
        return chmod(m_Path.c_str(), 0777 & ~mask) == 0;
    }
    const std::string& Path() const { return m_Path; }
    bool Exists() const { return !m_Path.empty(); }
    void Release() { m_Path.clear(); }

private:
    std::string m_Path;
};

/// A class's type tree and a fresh object's values, shared by every object
/// of the class whose layout does not depend on the object.
struct ClassLayout
{
    // Encodes and decodes the class's bytes; defaults is the value tree that belongs to it, which
    // PatchObject copies before laying fields over it.
    TypeTree tree;
    TreeValue defaults;
};

/// One list of entries of the description and where it stands.
struct Source
{
    // Borrowed from a document in m_Documents, so a Source is good only while that document is.
    const Json* list;
    std::string position;  // "managers", "Shared/Docks.json:objects"
};

// One set of field values with the way to resolve the references in it: names for the
// description's fields, instance ids for the builder's own. Both pointers are borrowed for the
// length of one PatchObject call.
struct FieldLayer
{
    const Json* fields;
    const ReferenceResolver* resolve;
};

// A Builder serves for one build, as its steps add to the members and nothing resets them. Plan,
// MakeObjects, ReleaseDescription, Place, WriteFolder and WriteReport follow each other in this
// order.
class Builder
{
public:
    Builder(fs::path descriptionFolder, fs::path contentFolder, std::string outFolder, bool progress)
        : m_DescriptionFolder(std::move(descriptionFolder)), m_ContentFolder(std::move(contentFolder)),
          m_OutFolder(std::move(outFolder)), m_Progress(progress)
    {
    }

    std::optional<Failure> Plan(Json description);
    /// Once every object holds its values: the description's text goes.
    void ReleaseDescription();
    std::optional<Failure> MakeObjects();
    std::optional<Failure> Place();
    std::optional<Failure> WriteFolder();
    bool WriteReport(const std::string& path) const;
    bool StartedRuntime() const { return m_RuntimeStarted; }

private:
    std::optional<Failure> Load(const std::string& path, const std::string& label, const Json*& out);
    std::optional<Failure> GatherSources(const Json& document, const std::string& at, bool top,
                                         std::map<std::string, std::vector<Source>>& sources,
                                         std::vector<std::string>& stack);
    std::optional<Failure> PlanList(const Json& list, const std::string& position, Section section, int level,
                                    size_t file);
    std::optional<Failure> PlanEntry(const Json& entry, const std::string& position, Section section, int level,
                                     size_t file);
    std::optional<Failure> ReadBody(const Json& entry, const std::string& label, PlannedObject& planned);
    std::optional<Failure> ReadImport(const Json& entry, const std::string& label, PlannedObject& planned);
    std::optional<Failure> Import(PlannedObject& planned);
    std::optional<Failure> CheckOwners(const std::vector<Source>& sources);
    std::optional<Failure> PlanObject(const Json& entry, const std::string& position, Section section, int level,
                                      size_t file);
    std::optional<Failure> PlanGameObject(const Json& entry, const std::string& position, const std::string& path,
                                          const std::string& objectName, Section section, int level, size_t file,
                                          size_t fatherTransform, std::shared_ptr<const PrefabNames> prefab);
    std::optional<Failure> PlanInstance(const Json& entry, const std::string& position, const std::string& parentPath,
                                        Section section, int level, size_t file, size_t fatherTransform);
    std::optional<Failure> PlanPrefabsUsedAsValues();
    std::optional<Failure> ScanForPrefabs(size_t index, const Json& value);
    std::optional<Failure> PlanAssemblies(const std::vector<Source>& sources);
    std::optional<Failure> RegisterName(size_t index);
    size_t Add(PlannedObject planned);

    size_t FindName(const PlannedObject& from, const std::string& given) const;
    bool BehaviourIsA(size_t index, const std::string& scriptClass) const;
    std::optional<std::string> ResolveName(const PlannedObject& from, const Json& given, std::string_view target,
                                           int32_t& outInstanceId, int& outClassId) const;

    std::optional<Failure> StartRuntime(PlannedObject& manager);
    std::optional<Failure> MakeScripts(PlannedObject& manager);
    std::optional<Failure> CopyAssemblies();
    std::optional<Failure> FillObject(PlannedObject& planned);
    std::optional<Failure> BuilderFields(const PlannedObject& planned, Json& out) const;
    std::optional<Failure> FileFields(const PlannedObject& planned, const TypeTree& tree, Json& out) const;
    std::optional<Failure> PatchObject(PlannedObject& planned, const std::vector<FieldLayer>& layers,
                                       const Json* fileFields);
    const ClassLayout* LayoutOf(const PlannedObject& planned);
    std::optional<Failure> CheckLevelCount();
    std::optional<Failure> CheckHierarchy() const;
    std::optional<Failure> MakePreloadData(size_t level, const std::vector<char>& reached);
    void FillWriter(const PlannedFile& file, SerializedFileWriter& writer);

    size_t AddFile(std::string name);
    void Log(const std::string& line) const
    {
        if (m_Progress)
            std::fprintf(stderr, "%s%s\n", kErrorPrefix, line.c_str());
    }

    /// Where a "files" or "text" path is read: the content build's output
    /// ("Generated/...") in the content folder, as imports are; any other
    /// path beside the description.
    fs::path DataFile(const std::string& path) const
    {
        return path.starts_with(kGeneratedPrefix) ? m_ContentFolder / path : m_DescriptionFolder / path;
    }
    static constexpr std::string_view kGeneratedPrefix = "Generated/";

    fs::path m_DescriptionFolder;
    fs::path m_ContentFolder;
    std::string m_OutFolder;
    bool m_Progress = false;
    TemporaryFolder m_Temporary;  // destroyed after the objects
    // Adding at either end of a deque leaves the addresses of its elements alone, which the
    // pointers in the plans depend on. Inserting in the middle would break them.
    std::deque<Json> m_Documents;  // the description, its included and prefab files, by address
    // Keyed by the path as written, so two spellings of one file are loaded as two documents.
    std::map<std::string, const Json*> m_LoadedFiles;
    // A deque: objects are added while others are referred to, and a
    // level of 100,000 objects never holds two copies of the list.
    std::deque<PlannedObject> m_Objects;
    std::vector<PlannedFile> m_Files;
    // Entry i is level i's file as an index into m_Files; m_SceneFiles runs parallel to it.
    std::vector<size_t> m_SharedAssetsFiles;  // per level
    std::vector<size_t> m_SceneFiles;         // per level
    // Keyed by the objects' own names, which the deque never moves.
    std::unordered_map<std::string_view, size_t> m_GlobalNames;
    std::vector<std::unordered_map<std::string_view, size_t>> m_SceneNames;  // per level
    // Filled at the start of Place, so the preload objects made afterwards are not in it.
    std::unordered_map<int32_t, size_t> m_ByInstanceId;
    std::vector<PlannedAssembly> m_Assemblies;
    bool m_AssembliesCopied = false;
    std::vector<std::string> m_PrefabStack;  // prefab files being planned, outermost first
    // Paths without ".json", entered once the prefab is about to be planned as assets.
    std::set<std::string> m_PrefabsAsValues;
    // Answers of the file system by path, including the negative ones, for the many texts that
    // name no prefab.
    std::unordered_map<std::string, bool> m_PrefabFileExists;
    // Keyed by class id. The key -1 holds the latest layout that is not shared, and the next such
    // layout replaces it.
    std::map<int, ClassLayout> m_Layouts;
    std::vector<size_t> m_LeftOut;
    size_t m_LevelCount = 0;  // as described
    size_t m_ManagerIndex = kNone;  // the MonoManager
    bool m_RuntimeStarted = false;
    // Set at the start of MakeObjects, for fields whose references are already instance ids.
    ReferenceResolver m_ById;
};

// Returns the new file's index. Plan adds mainData first, and MakeScripts relies on that being 0.
size_t Builder::AddFile(std::string name)
{
    m_Files.push_back(PlannedFile{std::move(name), {}, 1, {}, 0});
    return m_Files.size() - 1;
}

// Gives the object its id and enters it in its file's list, so planned objects should come in
// through here. The first object of mainData gets 1, the next 2. With no file it does neither, and
// Place catches up on both.
size_t Builder::Add(PlannedObject planned)
{
    if (planned.file != kNone && planned.localId <= 0)
        planned.localId = m_Files[planned.file].nextLocalId++;
    // Copied out because planned is empty after the move below.
    const size_t file = planned.file;
    m_Objects.push_back(std::move(planned));
    if (file != kNone)
        m_Files[file].objects.push_back(m_Objects.size() - 1);
    return m_Objects.size() - 1;
}

// A scene name must be free in its own level and among the global names, and any other name must
// be free everywhere. Two levels may therefore both have a "player", but an asset called "player"
// collides with either.
std::optional<Failure> Builder::RegisterName(size_t index)
{
    const PlannedObject& planned = m_Objects[index];
    // Objects without a name are allowed; nothing can refer to them by name.
    if (planned.name.empty())
        return std::nullopt;
    const bool scene = planned.section == Section::LevelObjects;
    auto taken = [&](const std::unordered_map<std::string_view, size_t>& names) -> std::optional<Failure> {
        const auto found = names.find(planned.name);
        if (found == names.end())
            return std::nullopt;
        return Fail(planned.label,
                    FormatLogText(kDuplicateName, planned.name.c_str(), m_Objects[found->second].label.c_str()));
    };
    if (auto failure = taken(m_GlobalNames))
        return failure;
    if (scene)
    {
        if (auto failure = taken(m_SceneNames[size_t(planned.level)]))
            return failure;
        // The key is a view of the name inside m_Objects, so the name must not change after this
        // point.
        m_SceneNames[size_t(planned.level)].emplace(planned.name, index);
        return std::nullopt;
    }
    for (const auto& names : m_SceneNames)
        if (auto failure = taken(names))
            return failure;
    m_GlobalNames.emplace(planned.name, index);
    return std::nullopt;
}

std::optional<Failure> Builder::Load(const std::string& path, const std::string& label, const Json*& out)
{
    // A file that was parsed before is handed out again, so several instances of one prefab share
    // one document.
    if (const auto loaded = m_LoadedFiles.find(path); loaded != m_LoadedFiles.end())
    {
        out = loaded->second;
        return std::nullopt;
    }
    const std::optional<std::string> text = ReadFileBytes(m_DescriptionFolder / path);
    if (!text)
        return Fail(label, FormatLogText(kMissingFile, path.c_str()));
    Json parsed;
    try
    {
        // The two flags let the parser throw, which gives the reason for the error, and let it
        // skip comments in the file.
        parsed = Json::parse(*text, nullptr, true, true);
    }
    catch (const Json::exception& parseError)
    {
        return Fail(path, FormatLogText(kInvalidJson, parseError.what()));
    }
    m_Documents.push_back(std::move(parsed));
    out = &m_Documents.back();
    m_LoadedFiles[path] = out;
    return std::nullopt;
}

/// The lists of a description (top) or of a level, with those of the files
/// it includes after its own.
std::optional<Failure> Builder::GatherSources(const Json& document, const std::string& at, bool top,
                                              std::map<std::string, std::vector<Source>>& sources,
                                              std::vector<std::string>& stack)
{
    const std::string label = AsLabel(at);
    if (!document.is_object())
        return Fail(label, top ? kExpectedTopObject : kExpectedFileObject);
    // An included file may not bring "levels". The levels' numbers, and with them the file names,
    // come from the description alone.
    const bool included = !stack.empty();
    if (top)
    {
        if (auto failure = included ? CheckKeys(document, {"managers", "assets", "assemblies", "resources", "owners",
                                                           "include"}, label)
                                    : CheckKeys(document, {"managers", "levels", "assets", "assemblies", "resources",
                                                           "owners", "include"}, label))
            return failure;
    }
    else if (auto failure = CheckKeys(document, {"objects", "assets", "include"}, label))
        return failure;
    static const std::vector<const char*> kTopLists = {"managers", "levels", "assets", "assemblies", "resources",
                                                       "owners"};
    static const std::vector<const char*> kLevelLists = {"objects", "assets"};
    for (const char* key : top ? kTopLists : kLevelLists)
    {
        if (!document.contains(key))
            continue;
        if (!document[key].is_array())
            return Fail(Below(at, key), kExpectedList);
        // "levels" is only checked for its type here. Its elements are objects with lists of their
        // own, for which Plan calls this method again with top set to false.
        if (std::strcmp(key, "levels") != 0)
            sources[key].push_back(Source{&document[key], Below(at, key)});
    }
    if (!document.contains("include"))
        return std::nullopt;
    const Json& includes = document["include"];
    if (!includes.is_array())
        return Fail(Below(at, "include"), kExpectedIncludes);
    for (size_t i = 0; i < includes.size(); ++i)
    {
        const std::string position = Below(at, "include[" + std::to_string(i) + "]");
        if (!includes[i].is_string())
            return Fail(position, kExpectedIncludes);
        const std::string path = includes[i].get<std::string>();
        // The stack holds just the files being read at the moment. A file included from two places
        // is thus no cycle, and its lists are gathered once for each include.
        const auto again = std::find(stack.begin(), stack.end(), path);
        if (again != stack.end())
            return Fail(*again, FormatLogText(kIncludeCycle, JoinCycle(stack, size_t(again - stack.begin()), path).c_str()));
        const Json* included = nullptr;
        if (auto failure = Load(path, position, included))
            return failure;
        // The stack grows only around the recursive call. After a failure it is not restored,
        // because the whole build ends there.
        stack.push_back(path);
        if (auto failure = GatherSources(*included, path + ":", top, sources, stack))
            return failure;
        stack.pop_back();
    }
    return std::nullopt;
}

void Builder::ReleaseDescription()
{
    // The pointers are cleared before the documents go, so none is left dangling. What Place and
    // WriteFolder need later are the objects, their names and references and the kept values.
    for (PlannedObject& planned : m_Objects)
    {
        planned.fields = nullptr;
        planned.files = nullptr;
        planned.gameObjectEntry = nullptr;
        planned.placement = nullptr;
    }
    m_LoadedFiles.clear();
    m_Documents.clear();
}

// The order of planning decides indexes and local ids: managers, then each level with its assets,
// then shared assets and resources. Prefabs used as values come after these, because a name counts
// as a prefab only when no object has it.
std::optional<Failure> Builder::Plan(Json owned)
{
    // The reference to the front stays valid while included files and prefabs are added at the
    // back.
    m_Documents.push_front(std::move(owned));
    const Json& description = m_Documents.front();
    if (!description.is_object())
        return Fail("", kExpectedTopObject);
    std::map<std::string, std::vector<Source>> top;
    std::vector<std::string> stack;
    if (auto failure = GatherSources(description, "", true, top, stack))
        return failure;

    const Json empty = Json::array();
    const Json& levels = description.contains("levels") ? description["levels"] : empty;
    m_LevelCount = levels.size();
    // A description without levels still gets one entry, matching the single level that mainData
    // stands for.
    m_SceneNames.resize(std::max<size_t>(m_LevelCount, 1));

    // Level 0 shares mainData with the global managers; the build settings
    // name level i + 1's file "level<i>". Every level has its shared assets,
    // even a folder described without levels, whose one level is mainData.
    const size_t mainData = AddFile(kMainDataName);
    for (const Source& source : top["managers"])
        if (auto failure = PlanList(*source.list, source.position, Section::Managers, 0, mainData))
            return failure;
    for (size_t level = 0; level < std::max<size_t>(m_LevelCount, 1); ++level)
    {
        // Level 0 gives mainData and sharedassets0.assets, level 1 gives level0 and
        // sharedassets1.assets, level 2 gives level1 and sharedassets2.assets.
        const size_t sceneFile = level == 0 ? mainData : AddFile(FormatLogText("level%zu", level - 1));
        const size_t assetsFile = AddFile(FormatLogText("sharedassets%zu.assets", level));
        m_Files[assetsFile].nextLocalId = kPreloadDataLocalId + 1;
        m_SceneFiles.push_back(sceneFile);
        m_SharedAssetsFiles.push_back(assetsFile);
        // Reached only without levels: the files exist by now, but there is nothing to plan into
        // them.
        if (level >= m_LevelCount)
            continue;
        const std::string at = FormatLogText("levels[%zu]", level);
        if (!levels[level].is_object())
            return Fail(at, kExpectedObject);
        std::map<std::string, std::vector<Source>> lists;
        std::vector<std::string> levelStack;
        if (auto failure = GatherSources(levels[level], at, false, lists, levelStack))
            return failure;
        for (const Source& source : lists["objects"])
            if (auto failure = PlanList(*source.list, source.position, Section::LevelObjects, int(level), sceneFile))
                return failure;
        for (const Source& source : lists["assets"])
            if (auto failure = PlanList(*source.list, source.position, Section::LevelAssets, int(level), assetsFile))
                return failure;
    }
    for (const Source& source : top["assets"])
        if (auto failure = PlanList(*source.list, source.position, Section::Assets, -1, kNone))
            return failure;
    if (!top["resources"].empty())
    {
        // A "resources" list makes the file even when the list is empty; without one no such file
        // is written.
        const size_t resourceFile = AddFile(kDefaultResourcesFileName);
        // The engine opens it under its library path (remapped to the data
        // folder at start-up); references name it so, or it would load twice.
        m_Files[resourceFile].referencedAs = kDefaultResourcesPathName;
        for (const Source& source : top["resources"])
            if (auto failure = PlanList(*source.list, source.position, Section::Resources, -1, resourceFile))
                return failure;
    }
    if (auto failure = CheckOwners(top["owners"]))
        return failure;
    if (auto failure = PlanPrefabsUsedAsValues())
        return failure;
    return PlanAssemblies(top["assemblies"]);
}

std::optional<Failure> Builder::PlanList(const Json& list, const std::string& position, Section section, int level,
                                         size_t file)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (auto failure = PlanEntry(list[i], position + "[" + std::to_string(i) + "]", section, level, file))
            return failure;
    return std::nullopt;
}

std::optional<Failure> Builder::PlanEntry(const Json& entry, const std::string& position, Section section, int level,
                                          size_t file)
{
    // In the other two sections a "gameObject" or "prefab" entry goes on to PlanObject, whose key
    // check refuses it.
    const bool hierarchy = section != Section::Managers && section != Section::Resources;
    if (hierarchy && entry.is_object() && entry.contains("gameObject"))
    {
        const Json& name = entry["gameObject"];
        if (!name.is_string())
            return Fail(position, kBadGameObjectName);
        const std::string objectName = name.get<std::string>();
        // At the top of a hierarchy the path is the name itself; children add to it, as in
        // "player/gun".
        return PlanGameObject(entry, position, objectName, objectName, section, level, file, kNone, nullptr);
    }
    if (hierarchy && entry.is_object() && entry.contains("prefab"))
        return PlanInstance(entry, position, "", section, level, file, kNone);
    return PlanObject(entry, position, section, level, file);
}

/// "class" or "script", "fields", "files" and "text" of an entry.
std::optional<Failure> Builder::ReadBody(const Json& entry, const std::string& label, PlannedObject& planned)
{
    // Needs planned.section to be set, since the rule about managers depends on it. It fills
    // classId or scriptClass and borrows "fields" and "files" from the entry without copying them.
    const bool hasClass = entry.contains("class");
    const bool hasScript = entry.contains("script");
    if (hasClass && hasScript)
        return Fail(label, kClassAndScript);
    if (hasScript)
    {
        if (!entry["script"].is_string() || entry["script"].get_ref<const std::string&>().empty())
            return Fail(label, kExpectedScriptName);
        planned.scriptClass = entry["script"].get<std::string>();
        // Whether a script class of that name exists is decided later, in MakeScripts, once the
        // assemblies are loaded.
        planned.classId = MonoBehaviour::kClassId;
    }
    else
    {
        if (!hasClass || !entry["class"].is_string())
            return Fail(label, kMissingClass);
        const std::string className = entry["class"].get<std::string>();
        planned.classId = StringToClassId(className.c_str());
        if (planned.classId < 0)
            return Fail(label, FormatLogText(kUnknownClass, className.c_str()));
    }
    const ClassInfo* info = ClassIdToRtti(planned.classId);
    if (!info || !info->factory)
        return Fail(label, FormatLogText(kClassNotCreatable, ClassIdToName(planned.classId)));
    const bool global = IsDerivedFrom(planned.classId, GlobalGameManager::kClassId);
    if (planned.section == Section::Managers && !global)
        return Fail(label, FormatLogText(kNotAGlobalManager, ClassIdToName(planned.classId)));
    if (planned.section != Section::Managers && global)
        return Fail(label, FormatLogText(kGlobalManagerOutsideManagers, ClassIdToName(planned.classId)));
    if (entry.contains("fields"))
    {
        if (!entry["fields"].is_object())
            return Fail(label, kExpectedFields);
        planned.fields = &entry["fields"];
    }
    if (entry.contains("files"))
    {
        const Json& files = entry["files"];
        if (!files.is_object())
            return Fail(label, kExpectedFilesObject);
        // Testing for the files now makes a wrong path fail before any object is made. The field
        // names can be checked only in FileFields, where the type tree is known.
        for (const auto& [field, path] : files.items())
        {
            if (!path.is_string())
                return Fail(label, kExpectedFilesObject);
            if (planned.fields && planned.fields->contains(field))
                return Fail(label, FormatLogText(kFieldInFieldsAndFiles, field.c_str()));
            if (!fs::is_regular_file(DataFile(path.get<std::string>())))
                return Fail(label, FormatLogText(kMissingFile, path.get<std::string>().c_str()));
        }
        planned.files = &files;
    }
    if (entry.contains("text"))
    {
        if (!entry["text"].is_string())
            return Fail(label, kExpectedTextFile);
        // "text" is another way to fill m_Script, so giving the field in either other place as
        // well would leave it open which one counts.
        if ((planned.fields != nullptr && planned.fields->contains("m_Script")) ||
            (planned.files != nullptr && planned.files->contains("m_Script")))
            return Fail(label, kTextAndScriptField);
        planned.textFile = entry["text"].get<std::string>();
        if (!fs::is_regular_file(DataFile(planned.textFile)))
            return Fail(label, FormatLogText(kMissingTextFile, planned.textFile.c_str()));
    }
    return std::nullopt;
}

/// "import", "format" and "mips" of a mesh or texture; "shader" and
/// "properties" of a material, which become its fields.
std::optional<Failure> Builder::ReadImport(const Json& entry, const std::string& label, PlannedObject& planned)
{
    // Runs after ReadBody because it depends on the class id. The keys it looks at reach it only
    // from assets and resources, as PlanObject's key check refuses them elsewhere.
    const bool mesh = planned.classId == Mesh::kClassId;
    const bool texture = planned.classId == Texture2D::kClassId;
    if (entry.contains("import"))
    {
        if (!mesh && !texture)
            return Fail(label, FormatLogText(kImportNotForClass, ClassIdToName(planned.classId)));
        if (!entry["import"].is_string() || entry["import"].get_ref<const std::string&>().empty())
            return Fail(label, kExpectedImportFile);
        planned.importFile = entry["import"].get<std::string>();
        std::error_code error;
        if (!fs::is_regular_file(m_ContentFolder / planned.importFile, error))
            return Fail(label, FormatLogText(kMissingImportFile, planned.importFile.c_str()));
    }
    for (const char* key : {"format", "mips"})
        if (entry.contains(key) && (!texture || planned.importFile.empty()))
            return Fail(label, FormatLogText(kKeyNeedsTextureImport, key));
    if (texture && !planned.importFile.empty())
    {
        // The format of a texture that names none. A "format" that is not a text and one with an
        // unknown name both end as -1 and are refused below.
        planned.importFormat = kTexFormatRGBA32;
        if (entry.contains("format"))
        {
            planned.importFormat =
                entry["format"].is_string() ? TextureFormatFromName(entry["format"].get<std::string>()) : -1;
            if (planned.importFormat < 0)
                return Fail(label, kBadTextureFormat);
        }
        if (entry.contains("mips"))
        {
            if (!entry["mips"].is_boolean())
                return Fail(label, kExpectedMips);
            planned.importMips = entry["mips"].get<bool>();
        }
    }
    if (!entry.contains("shader") && !entry.contains("properties"))
        return std::nullopt;
    if (planned.classId != StringToClassId("Material"))
        return Fail(label, FormatLogText(kKeyNeedsMaterial, entry.contains("shader") ? "shader" : "properties"));
    // Works on a copy because MaterialImportFields writes into it, while the description's own
    // fields are read-only and may be shared by several instances.
    Json fields = planned.fields ? *planned.fields : Json::object();
    if (auto reason = MaterialImportFields(entry, fields))
        return Fail(label, *reason);
    // The documents keep their addresses as more are added.
    m_Documents.push_back(std::move(fields));
    planned.fields = &m_Documents.back();
    return std::nullopt;
}

/// Each row a description hands to another owner (null: a row nothing in
/// the engine asks for) is a row of the engine's table, as named.
std::optional<Failure> Builder::CheckOwners(const std::vector<Source>& sources)
{
    // Only checks: an owner row makes no object and is not written anywhere by this build.
    for (const Source& source : sources)
        for (size_t i = 0; i < source.list->size(); ++i)
        {
            const std::string label = source.position + "[" + std::to_string(i) + "]";
            const Json& entry = (*source.list)[i];
            // Four members with all four names present means there is no other key. An empty text
            // as owner is refused, while null is allowed.
            if (!entry.is_object() || entry.size() != 4 || !entry.contains("localId") ||
                !entry["localId"].is_number_integer() || !entry.contains("class") || !entry["class"].is_string() ||
                !entry.contains("name") || !entry["name"].is_string() || !entry.contains("owner") ||
                !(entry["owner"].is_null() ||
                  (entry["owner"].is_string() && !entry["owner"].get_ref<const std::string&>().empty())))
                return Fail(label, kExpectedOwnerRow);
            const int64_t localId = entry["localId"].get<int64_t>();
            const std::string& className = entry["class"].get_ref<const std::string&>();
            const std::string& name = entry["name"].get_ref<const std::string&>();
            bool found = false;
            // Id, class and name must all match the same row; a right id with a wrong name is not
            // enough.
            for (const BuiltinResourceRow& row : GetEngineResourceRows())
                found = found || (row.localId == localId && className == row.className && name == row.name);
            if (!found)
                return Fail(label, FormatLogText(kNoSuchBuiltinRow, int(localId), className.c_str(), name.c_str()));
        }
    return std::nullopt;
}

// Reads the content file only when the object is filled, so one import's bytes are in memory at a
// time.
std::optional<Failure> Builder::Import(PlannedObject& planned)
{
    const std::optional<std::string> bytes = ReadFileBytes(m_ContentFolder / planned.importFile);
    if (!bytes)
        return Fail(planned.label, FormatLogText(kMissingImportFile, planned.importFile.c_str()));
    std::optional<std::string> refused;
    // ReadImport lets only meshes and textures through, so one of the two casts succeeds.
    if (auto* mesh = dynamic_cast<Mesh*>(planned.object.get()))
        refused = ImportMeshFile(*mesh, *bytes, planned.importFile);
    else if (auto* texture = dynamic_cast<Texture2D*>(planned.object.get()))
        refused = ImportTextureFile(*texture, *bytes, planned.importFormat, planned.importMips, planned.importFile);
    if (refused)
        return Fail(planned.label, *refused);
    return std::nullopt;
}

std::optional<Failure> Builder::PlanObject(const Json& entry, const std::string& position, Section section, int level,
                                           size_t file)
{
    if (!entry.is_object())
        return Fail(position, kExpectedEntryObject);
    PlannedObject planned;
    planned.label = position;
    planned.section = section;
    planned.level = level;
    planned.file = file;
    if (entry.contains("name"))
    {
        if (!entry["name"].is_string() || entry["name"].get_ref<const std::string&>().empty())
            return Fail(position, kBadObjectName);
        planned.name = entry["name"].get<std::string>();
        // Labels made this way look like assets[3] "stone", and from here on errors show the name
        // as well as the place.
        planned.label += " " + Quoted(planned.name);
    }
    if (section == Section::Resources)
    {
        if (auto failure = CheckKeys(entry, {"class", "script", "name", "fields", "files", "text", "import", "format",
                                             "mips", "shader", "properties", "localId"},
                                     planned.label))
            return failure;
        if (!entry.contains("localId") || !entry["localId"].is_number_integer() ||
            entry["localId"].get<int64_t>() <= 0 || entry["localId"].get<int64_t>() > INT32_MAX)
            return Fail(planned.label, kBadLocalId);
        planned.localId = int32_t(entry["localId"].get<int64_t>());
        // Given ids must be unique within the file. Add leaves a positive id alone, so a clash
        // would otherwise go unnoticed until the file is written.
        for (size_t other : m_Files[file].objects)
            if (m_Objects[other].localId == planned.localId)
                return Fail(planned.label,
                            FormatLogText(kLocalIdTaken, int(planned.localId), m_Objects[other].label.c_str()));
    }
    else if (section == Section::Assets || section == Section::LevelAssets)
    {
        if (auto failure = CheckKeys(entry, {"class", "script", "name", "fields", "files", "text", "import", "format",
                                             "mips", "shader", "properties"},
                                     planned.label))
            return failure;
    }
    else if (auto failure = CheckKeys(entry, {"class", "script", "name", "fields", "files", "text"}, planned.label))
        return failure;
    if (auto failure = ReadBody(entry, planned.label, planned))
        return failure;
    if (auto failure = ReadImport(entry, planned.label, planned))
        return failure;
    // An id that the engine's table lists must hold that row's class or one derived from it. Ids
    // that are not in the table may hold any class.
    if (section == Section::Resources)
        for (const BuiltinResourceRow& row : GetEngineResourceRows())
            if (row.localId == planned.localId && !IsDerivedFrom(planned.classId, StringToClassId(row.className)))
                return Fail(planned.label, FormatLogText(kBuiltinRowClass, int(row.localId), row.className,
                                                         ClassIdToName(planned.classId)));
    return RegisterName(Add(std::move(planned)));
}

// Plans a game object, its transform and components, then its children by recursion. position says
// where the entry stands, for errors, and path is the name others refer to it by. objectName
// becomes m_Name and differs from the entry's "gameObject" when an instance is renamed. A
// fatherTransform of kNone makes it a root.
std::optional<Failure> Builder::PlanGameObject(const Json& entry, const std::string& position, const std::string& path,
                                               const std::string& objectName, Section section, int level, size_t file,
                                               size_t fatherTransform, std::shared_ptr<const PrefabNames> prefab)
{
    const std::string label = AsLabel(position);
    if (auto failure = CheckKeys(entry, {"gameObject", "tag", "layer", "active", "position", "euler", "scale",
                                         "components", "children"},
                                 label))
        return failure;
    // Both names are checked, because an instance's "name" can replace the file's. "/" and "#"
    // separate the parts of a path, so they may not occur inside one.
    if (!entry["gameObject"].is_string() || objectName.empty() ||
        objectName.find_first_of("/#") != std::string::npos ||
        entry["gameObject"].get_ref<const std::string&>().find_first_of("/#") != std::string::npos)
        return Fail(label, kBadGameObjectName);
    const std::string goLabel = label + " " + Quoted(path);
    if (entry.contains("tag") && !entry["tag"].is_string())
        return Fail(goLabel, kExpectedTagName);
    if (entry.contains("layer") && !entry["layer"].is_string())
        return Fail(goLabel, kExpectedLayerName);
    if (entry.contains("active") && !entry["active"].is_boolean())
        return Fail(goLabel, FormatLogText(kFieldError, "active", kExpectedBool));
    for (const char* key : {"position", "euler", "scale"})
        if (entry.contains(key) && !ParseVector(entry[key]))
            return Fail(goLabel, FormatLogText(kFieldError, key, kExpectedVector));
    const Json empty = Json::array();
    const Json& components = entry.contains("components") ? entry["components"] : empty;
    const Json& children = entry.contains("children") ? entry["children"] : empty;
    if (!components.is_array())
        return Fail(Below(position, "components"), kExpectedList);
    if (!children.is_array())
        return Fail(Below(position, "children"), kExpectedList);

    // Everything that belongs to this game object shares section, level, file and prefab names;
    // only label, name and class differ.
    auto base = [&](std::string objectLabel, std::string name, int classId) {
        PlannedObject planned;
        planned.label = std::move(objectLabel);
        planned.name = std::move(name);
        planned.section = section;
        planned.level = level;
        planned.file = file;
        planned.classId = classId;
        planned.prefab = prefab;
        return planned;
    };
    PlannedObject gameObject = base(goLabel, path, kGameObjectClassId);
    gameObject.gameObjectEntry = &entry;
    gameObject.objectName = objectName;
    // The game object is added before all its parts. PlanInstance counts on this when it notes the
    // index of the next object to find the root.
    const size_t go = Add(std::move(gameObject));
    if (auto failure = RegisterName(go))
        return failure;

    // The transform leads the component list, given or not.
    bool givenTransform = false;
    // The list is searched first, since a transform the entry does not mention has to be added
    // ahead of the other components.
    for (const Json& component : components)
        givenTransform = givenTransform ||
                         (component.is_object() && component.contains("class") && component["class"] == "Transform");
    size_t transform = kNone;
    if (!givenTransform)
    {
        // Named like a given one, "player#Transform", so references do not depend on which way it
        // was written.
        PlannedObject made = base(label + " " + Quoted(path + "#Transform"), path + "#Transform", kTransformClassId);
        made.gameObject = go;
        made.gameObjectEntry = &entry;
        transform = Add(std::move(made));
        if (auto failure = RegisterName(transform))
            return failure;
        m_Objects[go].components.push_back(transform);
    }
    std::map<std::string, int> counts;
    for (size_t i = 0; i < components.size(); ++i)
    {
        const std::string at = Below(position, "components[" + std::to_string(i) + "]");
        const Json& component = components[i];
        if (!component.is_object())
            return Fail(at, kExpectedComponent);
        if (auto failure = CheckKeys(component, {"class", "script", "fields", "files", "text"}, at))
            return failure;
        PlannedObject planned = base(at, "", -1);
        if (auto failure = ReadBody(component, at, planned))
            return failure;
        if (!IsDerivedFrom(planned.classId, kComponentClassId))
            return Fail(at, FormatLogText(kNotAComponent, ClassIdToName(planned.classId)));
        const std::string kind = planned.scriptClass.empty() ? ClassIdToName(planned.classId) : planned.scriptClass;
        // The first of a kind has no number and the next ones do: "player#BoxCollider", then
        // "player#BoxCollider#2". Scripts are counted by their own class, not together as
        // behaviours.
        const int count = ++counts[kind];
        planned.name = path + "#" + kind + (count > 1 ? "#" + std::to_string(count) : "");
        planned.label = at + " " + Quoted(planned.name);
        planned.gameObject = go;
        const bool isTransform = planned.classId == kTransformClassId;
        if (isTransform)
        {
            // At this point transform can only come from an earlier entry of the same list, as
            // none is made when one is given.
            if (transform != kNone)
                return Fail(planned.label, kSecondTransform);
            planned.gameObjectEntry = &entry;
        }
        const size_t index = Add(std::move(planned));
        if (auto failure = RegisterName(index))
            return failure;
        if (isTransform)
        {
            transform = index;
            // Put in front wherever the list has it, while the others keep their order.
            // PlanInstance takes the first component as the transform.
            m_Objects[go].components.insert(m_Objects[go].components.begin(), index);
        }
        else
            m_Objects[go].components.push_back(index);
    }
    // Both directions are set here, so the children keep the order in which the description lists
    // them.
    m_Objects[transform].father = fatherTransform;
    if (fatherTransform != kNone)
        m_Objects[fatherTransform].children.push_back(transform);

    for (size_t i = 0; i < children.size(); ++i)
    {
        const std::string at = Below(position, "children[" + std::to_string(i) + "]");
        const Json& child = children[i];
        if (child.is_object() && child.contains("prefab"))
        {
            // The instance brings prefab names of its own, so this object's are not passed on;
            // ordinary children below do get them.
            if (auto failure = PlanInstance(child, at, path, section, level, file, transform))
                return failure;
            continue;
        }
        if (!child.is_object() || !child.contains("gameObject") || !child["gameObject"].is_string())
            return Fail(at, kBadGameObjectName);
        const std::string name = child["gameObject"].get<std::string>();
        if (auto failure = PlanGameObject(child, at, path + "/" + name, name, section, level, file, transform, prefab))
            return failure;
    }
    return std::nullopt;
}

/// A prefab's root written as one of the scene's game objects.
std::optional<Failure> Builder::PlanInstance(const Json& entry, const std::string& position,
                                             const std::string& parentPath, Section section, int level, size_t file,
                                             size_t fatherTransform)
{
    // "scale" is not among the keys, so the scale is always the one of the prefab's root.
    if (auto failure = CheckKeys(entry, {"prefab", "name", "position", "euler"}, position))
        return failure;
    for (const char* key : {"position", "euler"})
        if (entry.contains(key) && !ParseVector(entry[key]))
            return Fail(position, FormatLogText(kFieldError, key, kExpectedVector));
    if (!entry["prefab"].is_string() || entry["prefab"].get_ref<const std::string&>().empty())
        return Fail(position, kExpectedPrefabFile);
    if (entry.contains("name") && (!entry["name"].is_string() || entry["name"].get_ref<const std::string&>().empty()))
        return Fail(position, kBadObjectName);
    const std::string path = entry["prefab"].get<std::string>();
    // The stack holds the prefabs being planned right now. Without this check a prefab that
    // contains itself would be planned without end.
    const auto again = std::find(m_PrefabStack.begin(), m_PrefabStack.end(), path);
    if (again != m_PrefabStack.end())
        return Fail(*again, FormatLogText(kPrefabCycle,
                                          JoinCycle(m_PrefabStack, size_t(again - m_PrefabStack.begin()), path).c_str()));
    const Json* root = nullptr;
    if (auto failure = Load(path, position, root))
        return failure;
    if (!root->is_object() || !root->contains("gameObject") || !(*root)["gameObject"].is_string())
        return Fail(path, kExpectedPrefabRoot);
    const std::string rootName = (*root)["gameObject"].get<std::string>();
    // With root "gun", "name": "left" and the parent "player", the instance's path is
    // "player/left". Without a "name" it is "player/gun".
    const std::string name = entry.contains("name") ? entry["name"].get<std::string>() : rootName;
    const std::string instancePath = parentPath.empty() ? name : parentPath + "/" + name;
    auto names = std::make_shared<PrefabNames>(PrefabNames{rootName, instancePath});
    m_PrefabStack.push_back(path);
    // The index the root game object is going to get, taken before it is planned.
    const size_t first = m_Objects.size();
    auto failure = PlanGameObject(*root, path + ":", instancePath, name, section, level, file, fatherTransform, names);
    m_PrefabStack.pop_back();
    // The instance's own place replaces its root's: one prefab, placed anywhere.
    if (!failure && (entry.contains("position") || entry.contains("euler")))
        m_Objects[m_Objects[first].components.front()].placement = &entry;
    return failure;
}

/// A reference "Prefabs/bullet" or "Prefabs/bullet#Rigidbody" that names no
/// object but a prefab file "Prefabs/bullet.json" writes the prefab once as
/// assets, under that name, placed by use like the description's assets.
std::optional<Failure> Builder::PlanPrefabsUsedAsValues()
{
    // The size is asked for in each round because the scan can add objects. The fields of a prefab
    // planned here are scanned in turn, which brings in the prefabs it names.
    for (size_t i = 0; i < m_Objects.size(); ++i)
        if (m_Objects[i].fields)
            if (auto failure = ScanForPrefabs(i, *m_Objects[i].fields))
                return failure;
    return std::nullopt;
}

// Goes through the values without knowing the fields' types. A plain text that happens to equal a
// prefab's path therefore plans that prefab as well, and Place leaves it out again when nothing
// refers to it.
std::optional<Failure> Builder::ScanForPrefabs(size_t index, const Json& value)
{
    if (value.is_object() || value.is_array())
    {
        for (const Json& member : value)
            if (auto failure = ScanForPrefabs(index, member))
                return failure;
        return std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // "Prefabs/bullet#Rigidbody" gives "Prefabs/bullet"; without a "#" the whole text is the path.
    const std::string path = text.substr(0, text.find('#'));
    // The full text is looked up, so an existing object always wins over a prefab file of the same
    // name.
    if (path.empty() || m_PrefabsAsValues.count(path) || FindName(m_Objects[index], text) != kNone)
        return std::nullopt;
    const std::string file = path + ".json";
    auto known = m_PrefabFileExists.find(file);
    if (known == m_PrefabFileExists.end())
    {
        std::error_code error;
        known = m_PrefabFileExists.emplace(file, fs::is_regular_file(m_DescriptionFolder / file, error)).first;
    }
    if (!known->second)
        return std::nullopt;
    // Entered before the prefab is planned, so that it is written once however many fields name
    // it.
    m_PrefabsAsValues.insert(path);
    const Json* root = nullptr;
    if (auto failure = Load(file, m_Objects[index].label, root))
        return failure;
    if (!root->is_object() || !root->contains("gameObject") || !(*root)["gameObject"].is_string())
        return Fail(file, kExpectedPrefabRoot);
    const std::string rootName = (*root)["gameObject"].get<std::string>();
    auto names = std::make_shared<PrefabNames>(PrefabNames{rootName, path});
    m_PrefabStack.push_back(file);
    // No level and no file yet: Place decides on both. The path is the name used in references,
    // while the object's m_Name stays the root's own.
    auto failure = PlanGameObject(*root, file + ":", path, rootName, Section::Assets, -1, kNone, kNone, names);
    m_PrefabStack.pop_back();
    return failure;
}

std::optional<Failure> Builder::PlanAssemblies(const std::vector<Source>& sources)
{
    // Holds the label of the entry that took a name, so that an error can point to it.
    std::map<std::string, std::string> taken;  // output name -> label
    for (const Source& source : sources)
        for (size_t i = 0; i < source.list->size(); ++i)
        {
            const std::string label = source.position + "[" + std::to_string(i) + "]";
            const Json& entry = (*source.list)[i];
            std::string file;
            std::string name;
            if (entry.is_string())
            {
                file = entry.get<std::string>();
                // A plain path keeps its file name below the assembly folder; the object form can
                // give another.
                name = GetFileName(file);
            }
            else if (entry.is_object() && entry.contains("file") && entry["file"].is_string() &&
                     (!entry.contains("name") || entry["name"].is_string()))
            {
                if (auto failure = CheckKeys(entry, {"file", "name"}, label))
                    return failure;
                file = entry["file"].get<std::string>();
                name = entry.contains("name") ? entry["name"].get<std::string>() : GetFileName(file);
            }
            else
                return Fail(label, kExpectedAssembly);

            std::string joined;
            // Names that JoinPathInside refuses are an error here. Duplicates are judged by the
            // joined form and not by the text as written.
            if (!JoinPathInside("", name, joined))
                return Fail(label, FormatLogText(kBadFileName, name.c_str()));
            // Relative paths start at the description's folder. Those from the command line have
            // been made absolute in BuildDataFolder and are unaffected.
            const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : m_DescriptionFolder / file;
            std::error_code error;
            if (!fs::is_regular_file(path, error))
                return Fail(label, FormatLogText(kMissingAssembly, file.c_str()));
            const auto [existing, inserted] = taken.emplace(joined, label);
            if (!inserted)
                return Fail(label, FormatLogText(kDuplicateAssembly, joined.c_str(), existing->second.c_str()));
            m_Assemblies.push_back(PlannedAssembly{label, path, joined});
        }
    return std::nullopt;
}

// --- References by name ---

size_t Builder::FindName(const PlannedObject& from, const std::string& given) const
{
    // A name from inside a prefab is first changed to the instance's path, so each copy refers to
    // its own parts. Other names pass unchanged.
    const std::string& name = from.prefab ? from.prefab->Rewrite(given) : given;
    // Scene objects see their own level first and the global names after that. Nothing else sees
    // scene names, so an asset cannot refer into a level.
    if (from.section == Section::LevelObjects)
    {
        const auto& scene = m_SceneNames[size_t(from.level)];
        if (const auto found = scene.find(name); found != scene.end())
            return found->second;
    }
    const auto found = m_GlobalNames.find(name);
    return found == m_GlobalNames.end() ? kNone : found->second;
}

/// The behaviour's script class is scriptClass or derives from it.
bool Builder::BehaviourIsA(size_t index, const std::string& scriptClass) const
{
    const auto* behaviour = dynamic_cast<const MonoBehaviour*>(m_Objects[index].object.get());
    // Walks up the base classes and compares names without the namespace. An object that is not a
    // behaviour, or has no class yet, gives false.
    for (MonoClass* klass = behaviour ? behaviour->GetScriptingClass() : nullptr; klass;
         klass = mono_class_get_parent(klass))
        if (scriptClass == mono_class_get_name(klass))
            return true;
    return false;
}

std::string ScriptClassOf(const Object* object)
{
    // For error texts: a behaviour is called by its script class, anything else by its engine
    // class.
    const auto* behaviour = dynamic_cast<const MonoBehaviour*>(object);
    MonoClass* klass = behaviour ? behaviour->GetScriptingClass() : nullptr;
    return klass ? mono_class_get_name(klass) : ClassIdToName(object->GetClassIdVirtual());
}

/// A name, for a field whose type names target: the object of that name,
/// or the game object's component that the field's type asks for.
std::optional<std::string> Builder::ResolveName(const PlannedObject& from, const Json& given, std::string_view target,
                                                int32_t& outInstanceId, int& outClassId) const
{
    if (given.is_null())
    {
        // Zero is the null reference. outClassId is left as it was, since no object is involved.
        outInstanceId = 0;
        return std::nullopt;
    }
    if (!given.is_string())
        return std::string(kExpectedReference);
    const std::string& name = given.get_ref<const std::string&>();
    size_t index = FindName(from, name);
    if (index == kNone)
        return FormatLogText(kDanglingReference, name.c_str());
    // Script fields name their type "$Class": an engine class, or a script's.
    const bool managed = !target.empty() && target.front() == '$';
    const std::string targetName(managed ? target.substr(1) : target);
    // Negative means no engine class has that name, which for a "$" target leaves a script class.
    const int nativeClassId = StringToClassId(targetName.c_str());
    const PlannedObject* found = &m_Objects[index];
    // Only game objects written with "gameObject" have their components listed here. One given as
    // a plain "class" entry is referred to as itself.
    const bool gameObject = found->classId == kGameObjectClassId && found->gameObjectEntry != nullptr;
    if (nativeClassId >= 0)
    {
        // A field of type Transform that names "player" gets the transform of "player". A field
        // that wants the game object gets it directly.
        if (gameObject && nativeClassId != kGameObjectClassId && IsDerivedFrom(nativeClassId, kComponentClassId))
        {
            // The first fitting component in list order wins; a later one has to be named in full,
            // as in "player#BoxCollider#2".
            const auto component = std::find_if(found->components.begin(), found->components.end(), [&](size_t c) {
                return IsDerivedFrom(m_Objects[c].classId, nativeClassId);
            });
            if (component == found->components.end())
                return FormatLogText(kNoSuchComponent, name.c_str(), targetName.c_str());
            index = *component;
            found = &m_Objects[index];
        }
        // This check is for script fields. For the others the class of the object found goes back
        // in outClassId.
        if (managed && !IsDerivedFrom(found->classId, nativeClassId))
            return FormatLogText(kWrongReferenceClass, name.c_str(), ClassIdToName(found->classId), targetName.c_str());
    }
    else if (managed)
    {
        if (gameObject)
        {
            // Same rule as for engine components, but by script class. It needs the behaviours to
            // have their scripts, which MakeObjects sets before it fills any of them.
            const auto component = std::find_if(found->components.begin(), found->components.end(),
                                                [&](size_t c) { return BehaviourIsA(c, targetName); });
            if (component == found->components.end())
                return FormatLogText(kNoSuchComponent, name.c_str(), targetName.c_str());
            index = *component;
            found = &m_Objects[index];
        }
        else if (!BehaviourIsA(index, targetName))
            return FormatLogText(kWrongReferenceClass, name.c_str(), ScriptClassOf(found->object.get()).c_str(),
                                 targetName.c_str());
    }
    // The object must exist by now, so names can be resolved only after the first loop of
    // MakeObjects.
    outInstanceId = found->object->GetInstanceId();
    outClassId = found->classId;
    return std::nullopt;
}

// --- Scripts ---

std::optional<Failure> Builder::CopyAssemblies()
{
    // Called by StartRuntime and again by WriteFolder. The flag makes the second call do nothing,
    // and a build without scripts copies at the end instead.
    if (m_AssembliesCopied)
        return std::nullopt;
    if (!m_Temporary.Exists() && !m_Temporary.Create(m_OutFolder))
        return Fail(m_OutFolder, kCannotCreateFolder);
    // Every data folder has its assembly folder, which the player puts on
    // the runtime's search path, even when it holds nothing yet.
    std::error_code error;
    const std::string managed = AppendPathName(m_Temporary.Path(), kManagedFolder);
    // create_directories also returns false when the folder is already there, so that case is told
    // apart from a failure.
    if (!fs::create_directories(managed, error) && !fs::is_directory(managed))
        return Fail(AppendPathName(m_OutFolder, kManagedFolder), kCannotWriteFile);
    for (const PlannedAssembly& assembly : m_Assemblies)
    {
        std::string path;
        // Error texts name the final folder, not the temporary one, which is gone by the time they
        // are read.
        bool copied = JoinPathInside(managed, assembly.name, path);
        if (copied)
        {
            fs::create_directories(fs::path(path).parent_path(), error);
            // With no copy option an existing target is an error, so one assembly cannot replace
            // another.
            copied = fs::copy_file(assembly.source, path, fs::copy_options::none, error);
        }
        if (!copied)
            return Fail(AppendPathName(AppendPathName(m_OutFolder, kManagedFolder), assembly.name),
                        FormatLogText(kCannotCopyFile, assembly.source.c_str()));
    }
    m_AssembliesCopied = true;
    return std::nullopt;
}

/// Hosts the runtime over the folder being built, as the player would over
/// the finished one, and loads the manager's assemblies.
std::optional<Failure> Builder::StartRuntime(PlannedObject& manager)
{
    // The runtime loads from the folder being built, so the assemblies must be in it first.
    if (auto failure = CopyAssemblies())
        return failure;
    const std::string managed = AppendPathName(m_Temporary.Path(), kManagedFolder);
    {
        std::vector<std::string> reports;
        LogReportScope scope(reports);
        // A script's GUI style field is a native record the style's
        // internal calls make.
        AddCameraInternalCalls();
        AddIMGUIInternalCalls();
        InstallEngineInternalCalls();
        InstallGUIStyleScripting();
        if (!StartManagedRuntime({managed}, managed))
            return Fail(manager.label, kCannotStartRuntime);
    }
    // Set as soon as the runtime is up, so that BuildDataFolder shuts it down even if one of the
    // next steps fails.
    m_RuntimeStarted = true;
    // The manager finds its assemblies below the current directory.
    SetCurrentDirectory(m_Temporary.Path());
    // FinishLoad loads the assemblies the manager names, so its fields must be in place before.
    // MakeObjects fills the manager a second time, when the scripts are known.
    if (auto failure = FillObject(manager))
        return failure;
    std::vector<std::string> reports;
    {
        LogReportScope scope(reports);
        manager.object->FinishLoad(kFinishLoadLoaded);
    }
    // The manager reports what the engine assembly lacks without failing;
    // an assembly it was to load and did not is the build's failure.
    auto* monoManager = static_cast<MonoManager*>(manager.object.get());
    const std::vector<bool> wanted = monoManager->BuildAssemblyMask();
    const std::vector<MonoImage*>& images = monoManager->GetScriptImages();
    // An image that is missing at the end of the list counts like a null one. Assemblies the mask
    // does not ask for may be absent.
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i] && (i >= images.size() || !images[i]))
        {
            const std::string& name = monoManager->GetAssemblyNames()[i];
            return Fail(manager.label, FormatLogText(kAssembliesDidNotLoad, reports.empty() ? name.c_str()
                                                                                            : reports.back().c_str()));
        }
    return std::nullopt;
}

/// One MonoScript in mainData per script class the description uses, in the
/// order of first use.
std::optional<Failure> Builder::MakeScripts(PlannedObject& managerPlan)
{
    const size_t managerIndex = m_ManagerIndex;
    auto* manager = static_cast<MonoManager*>(managerPlan.object.get());
    std::map<std::string, size_t> made;
    // Taken before the loop, because the loop itself adds the scripts at the end and must not
    // visit them.
    const size_t count = m_Objects.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (m_Objects[i].scriptClass.empty())
            continue;
        const std::string className = m_Objects[i].scriptClass;
        if (const auto found = made.find(className); found != made.end())
        {
            // Behaviours of the same class share one MonoScript.
            m_Objects[i].script = found->second;
            continue;
        }
        // "Game.Weapons.Gun" splits into the namespace "Game.Weapons" and the class "Gun"; without
        // a dot the namespace is empty.
        const size_t dot = className.rfind('.');
        const std::string namespaceName = dot == std::string::npos ? "" : className.substr(0, dot);
        const std::string shortName = dot == std::string::npos ? className : className.substr(dot + 1);
        MonoClass* klass = nullptr;
        std::string holder;
        const std::vector<MonoImage*>& images = manager->GetScriptImages();
        for (size_t image = 0; image < images.size(); ++image)
        {
            MonoClass* candidate =
                images[image] ? mono_class_from_name(images[image], namespaceName.c_str(), shortName.c_str()) : nullptr;
            if (!candidate)
                continue;
            const std::string assembly = manager->GetAssemblyNames()[image];
            // The search goes on after the first hit in order to notice a second assembly with the
            // same class, where the choice would be arbitrary.
            if (klass)
                return Fail(m_Objects[i].label,
                            FormatLogText(kScriptClassTwice, className.c_str(), holder.c_str(), assembly.c_str()));
            klass = candidate;
            holder = assembly;
        }
        if (!klass)
            return Fail(m_Objects[i].label, FormatLogText(kNoScriptClass, className.c_str()));

        PlannedObject planned;
        planned.label = "scripts " + Quoted(className);
        planned.classId = MonoScript::kClassId;
        planned.section = Section::Scripts;
        planned.file = 0;  // mainData
        planned.object = MakeObject(MonoScript::kClassId);
        auto* script = static_cast<MonoScript*>(planned.object.get());
        // These objects get their contents from the class, not from fields; MakeObjects skips
        // their section when filling. The kind is known only after Rebuild.
        script->InitFromClass(klass);
        script->SetName(shortName.c_str());
        script->Rebuild();
        if (!IsValidScriptKind(script->GetScriptKind()))
            return Fail(m_Objects[i].label, FormatLogText(kNotAScriptClass, className.c_str()));
        // From here on the script is reached by its index, as planned has been moved away.
        const size_t index = Add(std::move(planned));
        made.emplace(className, index);
        m_Objects[i].script = index;
        m_Objects[managerIndex].madeScripts.push_back(index);
    }
    return std::nullopt;
}

// --- Objects: defaults, then the description laid over them ---

/// The fields the builder itself gives: a game object's components, tag and
/// layer, a transform's place in the hierarchy and pose, a component's game
/// object, a behaviour's script, the manager's scripts. References are
/// instance ids.
std::optional<Failure> Builder::BuilderFields(const PlannedObject& planned, Json& out) const
{
    // Needs every object to have been made. An absent link becomes 0, the null reference.
    auto id = [&](size_t index) { return index == kNone ? 0 : m_Objects[index].object->GetInstanceId(); };
    out = Json::object();
    // A GameObject given as a plain "class" entry has no gameObjectEntry, and its fields come from
    // the description alone.
    if (planned.classId == kGameObjectClassId && planned.gameObjectEntry)
    {
        const Json& entry = *planned.gameObjectEntry;
        out["m_Name"] = planned.objectName;
        Json components = Json::array();
        // Pairs each component's class id with its instance id, in the order of the plan, so the
        // transform stays first.
        for (size_t c : planned.components)
            components.push_back({{"first", m_Objects[c].classId}, {"second", id(c)}});
        out["m_Component"] = std::move(components);
        out["m_IsActive"] = entry.contains("active") ? entry["active"].get<bool>() : true;
        if (entry.contains("tag"))
        {
            // Tag and layer names are looked up in the engine's table, which is why MakeObjects
            // fills the managers before any game object.
            const int tag = FindTagByName(entry["tag"].get<std::string>());
            if (tag < 0)
                return Fail(planned.label, FormatLogText(kUnknownTag, entry["tag"].get<std::string>().c_str()));
            out["m_Tag"] = tag;
        }
        if (entry.contains("layer"))
        {
            const int layer = FindLayerByName(entry["layer"].get<std::string>());
            if (layer < 0)
                return Fail(planned.label, FormatLogText(kUnknownLayer, entry["layer"].get<std::string>().c_str()));
            out["m_Layer"] = layer;
        }
        return std::nullopt;
    }
    if (planned.gameObject != kNone)
        out["m_GameObject"] = id(planned.gameObject);
    if (planned.classId == kTransformClassId && planned.gameObjectEntry)
    {
        const Json& entry = *planned.gameObjectEntry;
        out["m_Father"] = id(planned.father);
        Json children = Json::array();
        for (size_t c : planned.children)
            children.push_back(id(c));
        out["m_Children"] = std::move(children);
        // Position and rotation are replaced separately. An instance that gives only "position"
        // keeps the "euler" of the prefab's root, and the other way round.
        const Json& placed = planned.placement ? *planned.placement : entry;
        const Json& at = placed.contains("position") ? placed : entry;
        const Json& turned = placed.contains("euler") ? placed : entry;
        if (at.contains("position"))
            out["m_LocalPosition"] = *ParseVector(at["position"]);
        if (entry.contains("scale"))
            out["m_LocalScale"] = *ParseVector(entry["scale"]);
        if (turned.contains("euler"))
        {
            const Json degrees = *ParseVector(turned["euler"]);
            constexpr double kRadians = 3.14159265358979323846 / 180.0;
            // The angles are degrees in the description and radians for the engine: 90 becomes
            // about 1.5708.
            const Quaternionf q = EulerToQuaternion(Vector3f(float(degrees["x"].get<double>() * kRadians),
                                                             float(degrees["y"].get<double>() * kRadians),
                                                             float(degrees["z"].get<double>() * kRadians)));
            out["m_LocalRotation"] = {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}};
        }
    }
    if (planned.script != kNone)
        out["m_Script"] = id(planned.script);
    if (m_ManagerIndex != kNone && &planned == &m_Objects[m_ManagerIndex])
    {
        // The scripts the description lists itself, the ones made and every
        // script asset the levels hold, whichever form declared it (the
        // player finds a behaviour's class by name among these only), in the
        // order the manager keeps them: by instance id, each once.
        std::set<int32_t> scripts;
        // Scripts of the built-in resource file are not entered. Listed this way are those made by
        // MakeScripts and those that stand among the assets.
        for (size_t i = 0; i < m_Objects.size(); ++i)
            if (m_Objects[i].classId == MonoScript::kClassId && m_Objects[i].section != Section::Resources &&
                m_Objects[i].object)
                scripts.insert(id(i));
        if (planned.fields && planned.fields->contains("m_Scripts"))
        {
            const Json& given = (*planned.fields)["m_Scripts"];
            // The list may be given bare or inside {"Array": [...]}. A name that is not found is
            // passed over here, since the description's own layer goes through ResolveName, which
            // reports it.
            const Json& list = given.is_object() && given.contains("Array") ? given["Array"] : given;
            if (list.is_array())
                for (const Json& name : list)
                {
                    const size_t index = name.is_string() ? FindName(planned, name.get<std::string>()) : kNone;
                    if (index != kNone)
                        scripts.insert(id(index));
                }
        }
        for (size_t s : planned.madeScripts)
            scripts.insert(id(s));
        // A std::set runs in ascending order and holds each id once, which is the order wanted
        // here.
        out["m_Scripts"] = Json(std::vector<int32_t>(scripts.begin(), scripts.end()));
    }
    return std::nullopt;
}

const TypeTree* FindChild(const TypeTree& node, const std::string& name)
{
    // Looks at the direct children only, so "files" can fill top-level fields and nothing nested.
    for (const TypeTree& child : node.m_Children)
        if (child.m_Name == name.c_str())
            return &child;
    return nullptr;
}

/// "files" and "text": each field's file, as text or as a byte array.
std::optional<Failure> Builder::FileFields(const PlannedObject& planned, const TypeTree& tree, Json& out) const
{
    out = Json::object();
    // Gathers both sources into one list; "text" is simply a file for m_Script.
    std::vector<std::pair<std::string, std::string>> files;
    if (planned.files)
        for (const auto& [field, path] : planned.files->items())
            files.emplace_back(field, path.get<std::string>());
    if (!planned.textFile.empty())
        files.emplace_back("m_Script", planned.textFile);
    for (const auto& [field, path] : files)
    {
        std::optional<std::string> bytes = ReadFileBytes(DataFile(path));
        if (!bytes)
            return Fail(planned.label, FormatLogText(kMissingFile, path.c_str()));
        const TypeTree* node = FindChild(tree, field);
        if (!node)
            return Fail(planned.label, FormatLogText(kUnknownField, field.c_str()));
        if (node->m_Type == "string")
        {
            // A text field takes the file's bytes as they are, without converting line ends or
            // encoding.
            out[field] = std::move(*bytes);
            continue;
        }
        // A vector of bytes: a struct around one array of one-byte elements.
        const TypeTree* array = node->m_IsArray ? node
                                : node->m_Children.size() == 1 && node->m_Children.front().m_IsArray
                                    ? &node->m_Children.front()
                                    : nullptr;
        // The array node's last child describes its elements. It must be one byte wide and have no
        // children of its own.
        if (!array || array->m_Children.empty() || array->m_Children.back().m_ByteSize != 1 ||
            !array->m_Children.back().m_Children.empty())
            return Fail(planned.label, FormatLogText(kFileFieldNotBytes, field.c_str()));
        Json list = Json::array();
        // Going through unsigned char gives 0 to 255; a signed char would turn 0xFF into -1.
        for (unsigned char byte : *bytes)
            list.push_back(int(byte));
        out[field] = std::move(list);
    }
    return std::nullopt;
}

// A shared layout is taken from the first object of its class, before that object is filled, so
// its values are the class's defaults. The result is null when the object's bytes do not decode.
// For a layout that is not shared, the pointer holds only until the next such call.
const ClassLayout* Builder::LayoutOf(const PlannedObject& planned)
{
    // A script behaviour's layout is its script's; a manager is made once.
    // An imported object's import is what its fields lie over.
    const bool shared = planned.classId != MonoBehaviour::kClassId &&
                        !IsDerivedFrom(planned.classId, GlobalGameManager::kClassId) &&
                        planned.section != Section::Preload && planned.importFile.empty();
    if (shared)
        if (const auto found = m_Layouts.find(planned.classId); found != m_Layouts.end())
            return &found->second;
    ClassLayout layout;
    GenerateTypeTree(*planned.object, layout.tree, 0);
    const std::vector<uint8_t> defaults = WriteWalk(*planned.object);
    // Tree and bytes come from the same object in the same state, since for some classes the
    // layout depends on the object.
    std::optional<TreeValue> value = DecodeTreeValue(layout.tree, defaults.data(), defaults.size());
    if (!value)
        return nullptr;
    layout.defaults = std::move(*value);
    ClassLayout& kept = shared ? m_Layouts[planned.classId] : m_Layouts[-1];
    kept = std::move(layout);
    return &kept;
}

// Lays the layers over the defaults, encodes the result, lets the object read it and writes the
// object out again. What comes back shows whether the class kept the values. It also records the
// references, so an object that skips this method would have none to follow.
std::optional<Failure> Builder::PatchObject(PlannedObject& planned, const std::vector<FieldLayer>& layers,
                                            const Json* fileFields)
{
    Object& object = *planned.object;
    const char* className = ClassIdToName(planned.classId);
    const ClassLayout* layout = LayoutOf(planned);
    if (!layout)
        return Fail(planned.label, FormatLogText(kWalkMismatch, className));
    const TypeTree& tree = layout->tree;
    TreeValue value = layout->defaults;

    // For values read from files, which are bytes or text: a reference field filled that way is an
    // error.
    const ReferenceResolver noReferences = [](const Json&, std::string_view, int32_t& outInstanceId,
                                              int&) -> std::optional<std::string> {
        outInstanceId = 0;
        return std::string(kExpectedReference);
    };
    // Used twice, first on the defaults and later on the values the object kept. Later layers win
    // over earlier ones, and values from files win over all.
    auto patchAll = [&](TreeValue& target) -> std::optional<PatchError> {
        for (const FieldLayer& layer : layers)
            if (auto error = PatchTreeValue(tree, target, *layer.fields, *layer.resolve))
                return error;
        if (fileFields)
            return PatchTreeValue(tree, target, *fileFields, noReferences);
        return std::nullopt;
    };
    if (auto error = patchAll(value))
    {
        if (error->unknownField)
            return Fail(planned.label, FormatLogText(kUnknownField, error->fieldPath.c_str()));
        if (error->fieldPath.empty())
            return Fail(planned.label, error->reason);
        return Fail(planned.label, FormatLogText(kFieldError, error->fieldPath.c_str(), error->reason.c_str()));
    }
    std::vector<uint8_t> bytes;
    if (!EncodeTreeValue(tree, value, bytes))
        return Fail(planned.label, FormatLogText(kWalkMismatch, className));

    // The class's own read walk takes the values, so whatever it derives or
    // repairs on load holds in the file too. A value given that it does not
    // keep is the description's error, not something to drop silently.
    std::vector<std::string> reports;
    bool read;
    {
        LogReportScope scope(reports);
        read = ReadWalk(object, bytes);
    }
    // A report fails the object even when all values were kept.
    if (!reports.empty())
        return Fail(planned.label, FormatLogText(kReadReport, reports.front().c_str()));
    const std::vector<uint8_t> kept = WriteWalk(object);
    planned.references.clear();
    // Equal bytes mean that nothing was changed on the way, so the costlier comparison by field is
    // skipped.
    if (read && kept == bytes)
    {
        CollectReferences(value, planned.references);
        if (planned.keepValue)
            planned.value = std::move(value);
        return std::nullopt;
    }
    std::optional<TreeValue> keptValue = read ? DecodeTreeValue(tree, kept.data(), kept.size()) : std::nullopt;
    if (!keptValue)
        return Fail(planned.label, FormatLogText(kWalkMismatch, className));
    // The given values are laid once more over the kept ones. If 5 was given and the class made it
    // 3, the two trees differ in that field and the build fails. A field nobody gave is the same
    // in both, so what the class derives by itself passes.
    TreeValue given = *keptValue;
    if (!patchAll(given))
    {
        if (const std::optional<std::string> field = FirstDifference(*keptValue, given))
            return Fail(planned.label, FormatLogText(kValueNotKept, field->c_str()));
    }
    // The kept values are used, so the references match what the object will write.
    CollectReferences(*keptValue, planned.references);
    if (planned.keepValue)
        planned.value = std::move(*keptValue);
    return std::nullopt;
}

std::optional<Failure> Builder::FillObject(PlannedObject& planned)
{
    // The import comes first because LayoutOf then takes the imported contents as the defaults
    // that the fields are laid over.
    if (!planned.importFile.empty())
        if (auto failure = Import(planned))
            return failure;
    Json builderFields;
    if (auto failure = BuilderFields(planned, builderFields))
        return failure;
    // Carries the object that does the naming, since its level and prefab decide what a name
    // means.
    const ReferenceResolver byName = [this, &planned](const Json& given, std::string_view target,
                                                      int32_t& outInstanceId, int& outClassId) {
        return ResolveName(planned, given, target, outInstanceId, outClassId);
    };
    const Json noFields = Json::object();
    const Json& given = planned.fields ? *planned.fields : noFields;
    std::vector<FieldLayer> layers;
    // The manager's list of scripts merges the description's into the
    // builder's; elsewhere what the description gives wins.
    if (!planned.madeScripts.empty())
        layers = {{&given, &byName}, {&builderFields, &m_ById}};
    else
        layers = {{&builderFields, &m_ById}, {&given, &byName}};
    Json fileFields;
    // The tree is needed to tell text fields from byte fields. With a layout that is not shared,
    // PatchObject makes its own again afterwards.
    if (planned.files || !planned.textFile.empty())
    {
        const ClassLayout* layout = LayoutOf(planned);
        if (!layout)
            return Fail(planned.label, FormatLogText(kWalkMismatch, ClassIdToName(planned.classId)));
        if (auto failure = FileFields(planned, layout->tree, fileFields))
            return failure;
    }
    return PatchObject(planned, layers, fileFields.is_null() ? nullptr : &fileFields);
}

std::optional<Failure> Builder::MakeObjects()
{
    // Accepts every id and does not fail. The class id is -1 for null and for an id without a
    // loaded object.
    m_ById = [](const Json& given, std::string_view, int32_t& outInstanceId, int& outClassId) -> std::optional<std::string> {
        outInstanceId = given.get<int32_t>();
        Object* target = outInstanceId != 0 ? FindLoadedObject(outInstanceId) : nullptr;
        outClassId = target ? target->GetClassIdVirtual() : -1;
        return std::nullopt;
    };
    // All objects are made before the first one is filled, because fields hold the instance ids of
    // objects that may come later in the list.
    for (PlannedObject& planned : m_Objects)
    {
        planned.object = MakeObject(planned.classId);
        if (!planned.object)
            return Fail(planned.label, FormatLogText(kClassNotCreatable, ClassIdToName(planned.classId)));
        if (planned.classId == StringToClassId("BuildSettings"))
            planned.keepValue = true;
    }

    // Script behaviours carry their script's fields only while the runtime
    // runs with the script's class loaded.
    size_t manager = kNone;
    size_t firstScript = kNone;
    bool behaviours = false;
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        // The first MonoManager is the one that counts.
        if (m_Objects[i].classId == MonoManager::kClassId && manager == kNone)
            manager = i;
        if (!m_Objects[i].scriptClass.empty() && firstScript == kNone)
            firstScript = i;
        behaviours = behaviours || m_Objects[i].classId == MonoBehaviour::kClassId;
    }
    // An entry with "script" cannot do without the manager, which names the assemblies. A plain
    // MonoBehaviour entry can, and the runtime then stays off.
    if (firstScript != kNone && manager == kNone)
        return Fail(m_Objects[firstScript].label, kScriptsNeedManager);
    // Set before StartRuntime, because BuilderFields recognises the manager by this index while it
    // is being filled.
    m_ManagerIndex = manager;
    if (behaviours && manager != kNone)
    {
        if (auto failure = StartRuntime(m_Objects[manager]))
            return failure;
        if (auto failure = MakeScripts(m_Objects[manager]))
            return failure;
    }

    // The managers first (the tag manager names the tags), then the other
    // objects, then the behaviours, whose fields may name any of them.
    const size_t count = m_Objects.size();
    // Makes one pass over the objects that wanted picks. Scripts made by MakeScripts are left out,
    // as they are complete already.
    auto fill = [&](auto&& wanted) -> std::optional<Failure> {
        for (size_t i = 0; i < count; ++i)
        {
            PlannedObject& planned = m_Objects[i];
            if (!wanted(planned) || planned.section == Section::Scripts)
                continue;
            if (auto failure = FillObject(planned))
                return failure;
            // A MonoScript from the description gets its class only after its fields are in, and
            // the behaviours filled later depend on that class.
            if (m_RuntimeStarted && planned.classId == MonoScript::kClassId)
                static_cast<MonoScript*>(planned.object.get())->Rebuild();
        }
        return std::nullopt;
    };
    if (auto failure = fill([&](const PlannedObject& p) { return p.section == Section::Managers; }))
        return failure;
    if (auto failure = fill([&](const PlannedObject& p) {
            return p.section != Section::Managers && p.classId != MonoBehaviour::kClassId;
        }))
        return failure;
    if (m_RuntimeStarted)
    {
        // Each behaviour gets its script, and so its script's layout, before
        // any behaviour's fields name another.
        for (size_t i = 0; i < count; ++i)
        {
            PlannedObject& planned = m_Objects[i];
            if (planned.classId != MonoBehaviour::kClassId)
                continue;
            // Made by MakeScripts for a "script" entry; otherwise the text in "m_Script" is looked
            // up like any other name.
            size_t script = planned.script;
            if (script == kNone && planned.fields && planned.fields->contains("m_Script") &&
                (*planned.fields)["m_Script"].is_string())
                script = FindName(planned, (*planned.fields)["m_Script"].get<std::string>());
            if (script != kNone && m_Objects[script].classId == MonoScript::kClassId)
                static_cast<MonoBehaviour*>(planned.object.get())
                    ->SetScript(PPtr<MonoScript>::FromInstanceId(m_Objects[script].object->GetInstanceId()));
        }
    }
    if (auto failure = fill([&](const PlannedObject& p) {
            return p.section != Section::Managers && p.classId == MonoBehaviour::kClassId;
        }))
        return failure;
    // Both checks look at what the objects kept, so they come after the last one is filled.
    if (auto failure = CheckHierarchy())
        return failure;
    return CheckLevelCount();
}

/// The player repairs a hierarchy that is not a tree by cutting links; the
/// builder says which link is wrong instead. A father chain that comes back
/// to where it started, or a child listed by a transform it does not name as
/// its father (or listed twice), is the description's fault. A father that
/// does not list its child is not: the child is entered when it is read.
std::optional<Failure> Builder::CheckHierarchy() const
{
    // Links are compared by instance id: resolving them would leave pointers
    // in the transforms, which outlive each other in no fixed order here.
    std::unordered_map<int32_t, size_t> planOf;
    for (size_t i = 0; i < m_Objects.size(); ++i)
        if (IsDerivedFrom(m_Objects[i].classId, kTransformClassId))
            planOf.emplace(m_Objects[i].object->GetInstanceId(), i);
    auto transformOf = [&](int32_t id) -> Transform* {
        const auto found = planOf.find(id);
        // Null for an id that is not a planned transform, including 0.
        return found == planOf.end() ? nullptr : static_cast<Transform*>(m_Objects[found->second].object.get());
    };
    auto nameOf = [&](int32_t id) {
        const PlannedObject& planned = m_Objects[planOf.at(id)];
        return planned.name.empty() ? planned.label : "\"" + planned.name + "\"";
    };
    for (const PlannedObject& planned : m_Objects)
    {
        if (!IsDerivedFrom(planned.classId, kTransformClassId))
            continue;
        Transform* transform = static_cast<Transform*>(planned.object.get());
        const int32_t self = transform->GetInstanceId();
        // Any loop is at most as long as there are transforms.
        std::string chain = nameOf(self);
        int32_t father = transform->GetFatherReference().GetInstanceId();
        // A chain can run into a loop that self is not part of. With a below b, b below c and c
        // below b, the walk from a ends at the step limit without an error, and the walk from b
        // reports "b, c, b".
        for (size_t steps = 0; father != 0 && steps < planOf.size(); ++steps)
        {
            Transform* above = transformOf(father);
            // The father is outside the plan, so the chain cannot be followed further.
            if (!above)
                break;
            chain += ", " + nameOf(father);
            if (father == self)
                return Fail(planned.label,
                            FormatLogText(kFieldError, "m_Father", FormatLogText(kFatherLoop, chain.c_str()).c_str()));
            father = above->GetFatherReference().GetInstanceId();
        }
        std::unordered_set<int32_t> listed;
        for (const TaggedReference& link : transform->GetChildrenReferences())
        {
            const int32_t child = link.GetInstanceId();
            Transform* childTransform = transformOf(child);
            if (!childTransform)
                continue;
            std::string reason;
            const int32_t childFather = childTransform->GetFatherReference().GetInstanceId();
            // A repeat is reported as such, even if the child's father is wrong as well.
            if (!listed.insert(child).second)
                reason = FormatLogText(kChildListedTwice, nameOf(child).c_str());
            else if (childFather != self)
                reason = transformOf(childFather)
                             ? FormatLogText(kChildOfAnother, nameOf(child).c_str(), nameOf(childFather).c_str())
                             : FormatLogText(kChildOfNone, nameOf(child).c_str());
            if (!reason.empty())
                return Fail(planned.label, FormatLogText(kFieldError, "m_Children", reason.c_str()));
        }
    }
    return std::nullopt;
}

/// The array a list field holds: bare, or inside its vector's one field.
const TreeValue* ListOf(const TreeValue& field)
{
    // The result points into field and is valid only as long as field is; anything else than a
    // list gives null.
    if (field.is_array())
        return &field;
    if (field.is_object() && field.size() == 1 && field.begin()->is_array())
        return &*field.begin();
    return nullptr;
}

std::optional<Failure> Builder::CheckLevelCount()
{
    const int buildSettingsClassId = StringToClassId("BuildSettings");
    for (const PlannedObject& planned : m_Objects)
    {
        // Only BuildSettings keeps its value, and the first one with a "levels" field decides.
        if (planned.classId != buildSettingsClassId || !planned.value.contains("levels"))
            continue;
        const TreeValue* levels = ListOf(planned.value["levels"]);
        // With none listed, zero or one described level is accepted. Otherwise the numbers must be
        // equal, so 2 listed against 3 described fails.
        const size_t listed = levels ? levels->size() : 0;
        // No levels listed: the player's one level is mainData.
        if (listed == 0 ? m_LevelCount > 1 : listed != m_LevelCount)
            return Fail("levels", FormatLogText(kLevelCountMismatch, listed, m_LevelCount));
        return std::nullopt;
    }
    if (m_LevelCount > 1)
        return Fail("levels", FormatLogText(kLevelsNeedBuildSettings, m_LevelCount));
    return std::nullopt;
}

// --- Placement by use ---

std::optional<Failure> Builder::Place()
{
    // Entered here and not earlier, since instance ids exist only once the objects do.
    for (size_t i = 0; i < m_Objects.size(); ++i)
        m_ByInstanceId.emplace(m_Objects[i].object->GetInstanceId(), i);
    const size_t levels = m_SharedAssetsFiles.size();
    // One row per level with a flag for each object. Preload objects added at the end lie beyond
    // these rows.
    std::vector<std::vector<char>> reached(levels, std::vector<char>(m_Objects.size(), 0));
    for (size_t level = 0; level < levels; ++level)
    {
        std::vector<size_t> pending;
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            // A level starts from its own objects and its own assets. Level 0 also starts from
            // managers and scripts, as they share mainData with it. Shared assets are no starting
            // points; they must be reached.
            const PlannedObject& planned = m_Objects[i];
            const bool root = ((planned.section == Section::LevelObjects || planned.section == Section::LevelAssets) &&
                               planned.level == int(level)) ||
                              (level == 0 && (planned.section == Section::Managers || planned.section == Section::Scripts));
            if (root)
            {
                reached[level][i] = 1;
                pending.push_back(i);
            }
        }
        while (!pending.empty())
        {
            const size_t at = pending.back();
            pending.pop_back();
            for (int32_t id : m_Objects[at].references)
            {
                const auto target = m_ByInstanceId.find(id);
                // An object is marked when it is queued, so it is queued once per level and
                // circles of references come to an end. Ids that are not in the plan are ignored.
                if (target != m_ByInstanceId.end() && !reached[level][target->second])
                {
                    reached[level][target->second] = 1;
                    pending.push_back(target->second);
                }
            }
        }
    }
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        PlannedObject& planned = m_Objects[i];
        if (planned.section != Section::Assets)
            continue;
        // The lowest level that reaches an asset gets it. An asset used by levels 1 and 2 goes
        // into sharedassets1.assets, and level 2 refers to it there.
        size_t level = 0;
        while (level < levels && !reached[level][i])
            ++level;
        if (level == levels)
        {
            m_LeftOut.push_back(i);
            Log(FormatLogText(kProgressLeftOut, planned.name.empty() ? planned.label.c_str() : planned.name.c_str()));
            continue;
        }
        planned.file = m_SharedAssetsFiles[level];
        // Ids follow the order of planning, behind the level's own assets, which already took
        // theirs.
        planned.localId = m_Files[planned.file].nextLocalId++;
        m_Files[planned.file].objects.push_back(i);
    }
    // Runs after every asset has its file and local id, because the preload list is sorted by
    // both.
    for (size_t level = 0; level < levels; ++level)
        if (auto failure = MakePreloadData(level, reached[level]))
            return failure;
    // Puts the preload object, added last but with id 1, at the front, and the resources in the
    // order of the ids they were given.
    for (PlannedFile& file : m_Files)
        std::stable_sort(file.objects.begin(), file.objects.end(),
                         [&](size_t a, size_t b) { return m_Objects[a].localId < m_Objects[b].localId; });
    Log(FormatLogText(kProgressPlanned, m_Objects.size() - m_LeftOut.size(), m_Files.size()));
    return std::nullopt;
}

/// Every asset the level reaches, in any file but the level's own: its
/// shared assets first, then the other files in their order, each by local
/// id, which is also the order the writer numbers the files in.
std::optional<Failure> Builder::MakePreloadData(size_t level, const std::vector<char>& reached)
{
    const size_t assetsFile = m_SharedAssetsFiles[level];
    std::vector<size_t> assets;
    for (size_t i = 0; i < reached.size(); ++i)
    {
        // Objects of the scene file come with the level itself, and managers are left out wherever
        // they are. An asset in an earlier level's shared assets is included.
        const PlannedObject& planned = m_Objects[i];
        if (reached[i] && planned.file != kNone && planned.file != m_SceneFiles[level] &&
            planned.section != Section::Managers)
            assets.push_back(i);
    }
    // Adding 1 keeps file 0 behind the level's own assets. For level 1 the files are mainData 0,
    // sharedassets0 1, level0 2 and sharedassets1 3, which rank 1, 2, 3 and 0.
    auto rank = [&](size_t file) { return file == assetsFile ? 0 : file + 1; };
    std::sort(assets.begin(), assets.end(), [&](size_t a, size_t b) {
        const PlannedObject& x = m_Objects[a];
        const PlannedObject& y = m_Objects[b];
        return rank(x.file) != rank(y.file) ? rank(x.file) < rank(y.file) : x.localId < y.localId;
    });

    PlannedObject preload;
    preload.label = FormatLogText("levels[%zu] PreloadData", level);
    preload.classId = kPreloadDataClassId;
    // This section keeps LayoutOf from sharing the layout with other objects.
    preload.section = Section::Preload;
    preload.file = assetsFile;
    preload.localId = kPreloadDataLocalId;
    preload.object = MakeObject(kPreloadDataClassId);
    if (!preload.object)
        return Fail(preload.label, FormatLogText(kClassNotCreatable, ClassIdToName(kPreloadDataClassId)));
    Json ids = Json::array();
    for (size_t index : assets)
        ids.push_back(m_Objects[index].object->GetInstanceId());
    const Json fields = {{"m_Assets", std::move(ids)}};
    // Filling it the same way as any other object also records its references, from which
    // FillWriter makes the file's externals.
    if (auto failure = PatchObject(preload, {{&fields, &m_ById}}, nullptr))
        return failure;
    // Not registered under a name and not in m_ByInstanceId, so nothing else can refer to it.
    m_Objects.push_back(std::move(preload));
    m_Files[assetsFile].objects.push_back(m_Objects.size() - 1);
    return std::nullopt;
}

// --- Files ---

/// The file's own objects, and the objects of other files they refer to
/// as foreign objects: such a reference becomes an external of this file.
void Builder::FillWriter(const PlannedFile& file, SerializedFileWriter& writer)
{
    std::unordered_set<int32_t> foreign;
    for (size_t index : file.objects)
    {
        PlannedObject& planned = m_Objects[index];
        writer.AddObject(*planned.object, planned.localId);
        for (int32_t id : planned.references)
        {
            const auto target = m_ByInstanceId.find(id);
            // The set holds every id seen, also those within this file, so each is looked at once.
            if (target == m_ByInstanceId.end() || !foreign.insert(id).second)
                continue;
            const PlannedObject& other = m_Objects[target->second];
            // References inside the file need no external, and an object without a file cannot
            // have one.
            if (other.file == kNone || &m_Files[other.file] == &file)
                continue;
            const PlannedFile& owner = m_Files[other.file];
            // The local id must be final here, which Place has seen to for all assets.
            writer.AddForeignObject(id, owner.referencedAs.empty() ? owner.name : owner.referencedAs, other.localId);
        }
    }
}

std::optional<Failure> Builder::WriteFolder()
{
    // Creates the temporary folder and the assembly folder when no runtime was started; otherwise
    // both are there already.
    if (auto failure = CopyAssemblies())
        return failure;
    for (PlannedFile& file : m_Files)
    {
        SerializedFileWriter writer;
        FillWriter(file, writer);
        std::string path;
        // If the path is refused there is no report, and the general text is used below.
        bool written = JoinPathInside(m_Temporary.Path(), file.name, path);
        std::vector<std::string> reports;
        if (written)
        {
            LogReportScope scope(reports);
            written = writer.WriteToFile(path, SerializedFileWriteOptions());
        }
        if (!written)
            return Fail(file.name, reports.empty() ? std::string(kCannotSerialize) : reports.front());
        std::error_code error;
        file.bytes = size_t(fs::file_size(path, error));
        Log(FormatLogText(kProgressWritten, file.name.c_str(), file.objects.size(), file.bytes));
    }
    // rename() replaces an empty folder in one step; anything else there
    // was refused before the build began.
    if (std::rename(m_Temporary.Path().c_str(), m_OutFolder.c_str()) != 0)
        return Fail(m_OutFolder, kCannotMoveIntoPlace);
    // The folder now stands under its final name, so the destructor must not try to remove it.
    m_Temporary.Release();
    return std::nullopt;
}

// Called once the finished folder is in place, since the sizes are known only then. If the report
// cannot be written, the build counts as failed, but the folder stays.
bool Builder::WriteReport(const std::string& path) const
{
    Json report = Json::object();
    Json files = Json::array();
    for (const PlannedFile& file : m_Files)
    {
        // A sorted map, so the classes appear in the same order in every report.
        std::map<std::string, int> byClass;
        for (size_t index : file.objects)
            ++byClass[ClassIdToName(m_Objects[index].classId)];
        Json objects = Json::object();
        for (const auto& [name, count] : byClass)
            objects[name] = count;
        files.push_back({{"name", file.name}, {"bytes", file.bytes}, {"objects", std::move(objects)}});
    }
    report["files"] = std::move(files);
    Json leftOut = Json::array();
    for (size_t index : m_LeftOut)
        leftOut.push_back(m_Objects[index].name.empty() ? m_Objects[index].label : m_Objects[index].name);
    report["leftOut"] = std::move(leftOut);
    Json assemblies = Json::array();
    for (const PlannedAssembly& assembly : m_Assemblies)
    {
        // Hashes the source file, not the copy; one that can no longer be read gets an empty text.
        const std::optional<std::string> bytes = ReadFileBytes(assembly.source);
        assemblies.push_back({{"name", assembly.name}, {"sha256", bytes ? Sha256Hex(*bytes) : ""}});
    }
    report["assemblies"] = std::move(assemblies);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << report.dump(2) << "\n";
    return bool(out);
}

BuildDataResult Result(const std::optional<Failure>& failure)
{
    BuildDataResult result;
    if (failure)
    {
        result.exitCode = 1;
        result.error = failure->text;
    }
    return result;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // The temporary folder's name is made by adding to this path, so with "out/" it would land
    // inside the folder instead of beside it. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
}  // namespace

std::span<const ClassBinding> GetBuildDataClassBindings()
{
    // Built on the first call and kept for the life of the program, so the span handed out stays
    // valid.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(GetBehaviourClassBinding());
        all.push_back(GetDelayedCallManagerClassBinding());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), GetMonoClassBindings().begin(), GetMonoClassBindings().end());
        all.insert(all.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
        all.insert(all.end(), GetAudioClassBindings().begin(), GetAudioClassBindings().end());
        all.insert(all.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
        all.insert(all.end(), GetPhysicsClassBindings().begin(), GetPhysicsClassBindings().end());
        all.insert(all.end(), GetPhysics2DClassBindings().begin(), GetPhysics2DClassBindings().end());
        all.insert(all.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        all.insert(all.end(), GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
        all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        all.insert(all.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        return all;
    }();
    return bindings;
}

void InitializeBuildDataClasses()
{
    // The class registry is set up once per process, whichever of the entry points comes first.
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    CreateObjectRegistryTables(32);
    RegisterAllClasses(GetBuildDataClassBindings());
    InitializeAllClasses();
    CallClassInitializers();
    CreateTagsAndLayers();
}

BuildDataResult BuildDataFolder(const std::string& descriptionPath, const std::string& outFolderArgument,
                                const BuildDataOptions& options)
{
    const std::string outFolder = WithoutTrailingSlashes(outFolderArgument);
    std::error_code error;
    // symlink_status does not follow links, so a link in this place is refused even if it leads to
    // an empty folder. A path that does not exist is fine.
    if (fs::exists(fs::symlink_status(outFolder, error)) &&
        (!fs::is_directory(fs::symlink_status(outFolder, error)) || !fs::is_empty(outFolder, error)))
        return Result(Fail(outFolder, kOutputNotEmpty));

    const std::optional<std::string> text = ReadFileBytes(descriptionPath);
    if (!text)
        return Result(Fail(descriptionPath, kCannotReadDescription));
    Json description;
    try
    {
        // Comments are allowed here as in included files; the last argument asks for that.
        description = Json::parse(*text, nullptr, true, true);
    }
    catch (const Json::exception& parseError)
    {
        return Result(Fail(descriptionPath, FormatLogText(kInvalidJson, parseError.what())));
    }

    // Absolute, so that they do not resolve against the description's folder.
    if (!options.extraAssemblies.empty() && description.is_object())
    {
        // The brackets add a null when the key is missing, which then becomes a list. Anything
        // else that is not a list is left for Plan to refuse.
        Json& assemblies = description["assemblies"];
        if (assemblies.is_null())
            assemblies = Json::array();
        if (assemblies.is_array())
            for (const std::string& extra : options.extraAssemblies)
                assemblies.push_back(fs::absolute(extra).string());
    }

    InitializeBuildDataClasses();
    // The working folder changes while the runtime is hosted.
    const std::string reportPath = options.reportPath.empty() ? "" : fs::absolute(options.reportPath).string();
    const fs::path descriptionFolder = fs::absolute(fs::path(descriptionPath)).parent_path();
    // Without --content, imports are looked for beside the description.
    const fs::path contentFolder = options.contentFolder.empty() ? descriptionFolder : fs::absolute(options.contentFolder);
    const std::string absoluteOut = fs::absolute(outFolder).string();
    std::optional<Failure> failure;
    bool runtime = false;
    {
        // Progress lines are written exactly when a report is asked for.
        Builder builder(descriptionFolder, contentFolder, absoluteOut, !reportPath.empty());
        failure = builder.Plan(std::move(description));
        if (!failure)
            failure = builder.MakeObjects();
        // Runs after a failure too, which does no harm because a Failure holds its own text. It
        // frees the JSON before placing and writing begin.
        builder.ReleaseDescription();
        if (!failure)
            failure = builder.Place();
        if (!failure)
            failure = builder.WriteFolder();
        if (!failure && !reportPath.empty() && !builder.WriteReport(reportPath))
            failure = Fail(options.reportPath, kCannotWriteReport);
        // Asked for inside the block, as the builder is gone after it.
        runtime = builder.StartedRuntime();
    }
    // The objects (and the scripts' instances) are gone before the runtime.
    if (runtime)
        ShutdownManagedRuntime();
    return Result(failure);
}

BuildDataResult DescribeClassFields(const std::string& className)
{
    InitializeBuildDataClasses();
    const int classId = StringToClassId(className.c_str());
    const ClassInfo* info = classId >= 0 ? ClassIdToRtti(classId) : nullptr;
    if (classId < 0)
        return Result(Fail("", FormatLogText(kUnknownClass, className.c_str())));
    if (!info || !info->factory)
        return Result(Fail("", FormatLogText(kClassNotCreatable, className.c_str())));
    // A reset object, walked the same way as in LayoutOf, so the names and shapes printed are
    // those that PatchObject matches "fields" against.
    ObjectHolder object = MakeObject(classId);
    TypeTree tree;
    GenerateTypeTree(*object, tree, 0);
    const std::vector<uint8_t> bytes = WriteWalk(*object);
    const std::optional<TreeValue> value = DecodeTreeValue(tree, bytes.data(), bytes.size());
    if (!value)
        return Result(Fail("", FormatLogText(kWalkMismatch, className.c_str())));
    BuildDataResult result;
    result.output = TreeValueText(*value) + "\n";
    return result;
}
