#include "Tools/BuildData/DataFolderBuilder.h"

#include <stdlib.h>  // mkdtemp
#include <sys/stat.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Player/PlayerClassBindings.h"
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
#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/BuildData/TreeValues.h"
#include "Tools/Serialize/LogReportScope.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
// The build runs in steps (plan, make objects, serialize, write the folder);
// the first step that fails gives the one error line and nothing follows.

constexpr const char* kMainDataName = "mainData";
constexpr const char* kManagedFolder = "Managed";
constexpr int kPreloadDataClassId = 150;
constexpr int32_t kPreloadDataLocalId = 1;
constexpr uint32_t kWalkOptions = kReadWriteFromSerializedFile | kSerializedFileData;

// --- References while building: (0, instance id) ---
// Values carry references as instance ids of the objects in memory; the
// file writer turns them into the files' own (file id, local id) pairs.

class InMemoryReferences : public PersistentReferenceConverter
{
public:
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override { return {0, instanceId}; }
    int32_t SerializedToInstanceId(SerializedReference reference) override
    {
        return reference.fileId == 0 ? reference.pathId : 0;
    }
};

std::vector<uint8_t> WriteWalk(Object& object)
{
    InMemoryReferences references;
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(kWalkOptions, 9, &references);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/// Fills object from bytes; false when the walk did not take them all.
bool ReadWalk(Object& object, const std::vector<uint8_t>& data)
{
    InMemoryReferences references;
    dynamic_array<uint8_t> bytes;
    bytes.Reserve(data.size());
    for (uint8_t b : data)
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(kWalkOptions, &references);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    const bool failed = transfer.GetCachedReader().HasFailed();
    return transfer.GetCachedReader().End() == bytes.size() && !failed;
}

struct DestroyObject
{
    void operator()(Object* object) const { DestroySingleObject(object); }
};
using ObjectHolder = std::unique_ptr<Object, DestroyObject>;

ObjectHolder MakeObject(int classId)
{
    ObjectHolder object(CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault));
    if (object)
        object->Reset();
    return object;
}

// --- The plan ---

enum class Section
{
    Managers,
    LevelObjects,
    LevelAssets,
    Resources,  // the built-in resource file, at given local ids
};

struct PlannedObject
{
    std::string label;  // "managers[2] \"time\""
    std::string name;   // "" when the description gives none
    const Json* fields = nullptr;
    Json textFields;  // "fields" with "m_Script" read from the "text" file
    int classId = -1;
    size_t file = 0;
    int32_t localId = 0;
    ObjectHolder object;
    TreeValue value;              // the patched values
    std::vector<uint8_t> raw;     // a raw entry's bytes; used when object is null
};

struct PlannedFile
{
    std::string name;
    std::vector<size_t> objects;  // ascending local id
    int32_t nextLocalId = 1;
    std::string referencedAs;  // the path other files name it by; empty: its name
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

class Builder
{
public:
    explicit Builder(fs::path descriptionFolder) : m_DescriptionFolder(std::move(descriptionFolder)) {}

    std::optional<Failure> Plan(const Json& description);
    std::optional<Failure> MakeObjects();
    std::optional<Failure> Serialize();
    std::optional<Failure> WriteFolder(const std::string& outFolder);

private:
    std::optional<Failure> PlanObjects(const Json& list, const std::string& label, Section section, size_t file);
    std::optional<Failure> PlanObject(const Json& entry, const std::string& label, Section section, size_t file);
    std::optional<Failure> PlanAssemblies(const Json& list);
    std::optional<Failure> CheckLevelCount();
    std::optional<Failure> MakePreloadData(size_t level);
    std::optional<Failure> PatchObject(PlannedObject& planned, const Json& fields, const ReferenceResolver& resolve);
    void FillWriter(const PlannedFile& file, SerializedFileWriter& writer);
    size_t AddFile(std::string name);
    size_t AddObject(PlannedObject planned, size_t file);

    fs::path m_DescriptionFolder;
    std::vector<PlannedObject> m_Objects;
    std::vector<PlannedFile> m_Files;
    std::vector<size_t> m_SharedAssetsFiles;  // per level
    std::map<std::string, size_t> m_Names;   // name -> object index
    std::vector<PlannedAssembly> m_Assemblies;
    size_t m_LevelCount = 0;                 // as described
};

Failure Fail(const std::string& entry, const std::string& reason)
{
    return Failure{OneLine(entry.empty() ? reason : entry + ": " + reason)};
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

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

size_t Builder::AddFile(std::string name)
{
    m_Files.push_back(PlannedFile{std::move(name), {}, 1, {}});
    return m_Files.size() - 1;
}

size_t Builder::AddObject(PlannedObject planned, size_t file)
{
    planned.file = file;
    if (planned.localId <= 0)
        planned.localId = m_Files[file].nextLocalId++;
    m_Objects.push_back(std::move(planned));
    std::vector<size_t>& objects = m_Files[file].objects;
    const size_t index = m_Objects.size() - 1;
    auto at = objects.begin();
    while (at != objects.end() && m_Objects[*at].localId < m_Objects[index].localId)
        ++at;
    objects.insert(at, index);
    return index;
}

std::optional<Failure> Builder::Plan(const Json& description)
{
    if (!description.is_object())
        return Fail("", kExpectedTopObject);
    if (auto failure = CheckKeys(description, {"managers", "levels", "assemblies", "resources"}, ""))
        return failure;

    const Json empty = Json::array();
    const Json& managers = description.contains("managers") ? description["managers"] : empty;
    const Json& levels = description.contains("levels") ? description["levels"] : empty;
    const Json& assemblies = description.contains("assemblies") ? description["assemblies"] : empty;
    const Json& resources = description.contains("resources") ? description["resources"] : empty;
    for (const auto& [label, list] : {std::pair<const char*, const Json*>{"managers", &managers},
                                      {"levels", &levels}, {"assemblies", &assemblies}, {"resources", &resources}})
        if (!list->is_array())
            return Fail(label, kExpectedList);

    // Level 0 shares mainData with the global managers; the build settings
    // name level i + 1's file "level<i>". Every level has its shared assets,
    // even a folder described without levels, whose one level is mainData.
    m_LevelCount = levels.size();
    const size_t mainData = AddFile(kMainDataName);
    if (auto failure = PlanObjects(managers, "managers", Section::Managers, mainData))
        return failure;
    for (size_t level = 0; level < std::max<size_t>(m_LevelCount, 1); ++level)
    {
        const size_t sceneFile = level == 0 ? mainData : AddFile(FormatLogText("level%zu", level - 1));
        const size_t assetsFile = AddFile(FormatLogText("sharedassets%zu.assets", level));
        m_Files[assetsFile].nextLocalId = kPreloadDataLocalId + 1;
        m_SharedAssetsFiles.push_back(assetsFile);
        if (level >= m_LevelCount)
            continue;
        const std::string label = FormatLogText("levels[%zu]", level);
        const Json& entry = levels[level];
        if (!entry.is_object())
            return Fail(label, kExpectedObject);
        if (auto failure = CheckKeys(entry, {"objects", "assets"}, label))
            return failure;
        for (const auto& [key, section, file] : {std::tuple{"objects", Section::LevelObjects, sceneFile},
                                                 std::tuple{"assets", Section::LevelAssets, assetsFile}})
        {
            if (!entry.contains(key))
                continue;
            if (!entry[key].is_array())
                return Fail(label + "." + key, kExpectedList);
            if (auto failure = PlanObjects(entry[key], label + "." + key, section, file))
                return failure;
        }
    }
    if (!resources.empty())
    {
        const size_t resourceFile = AddFile(kDefaultResourcesFileName);
        // The engine opens it under its library path (remapped to the data
        // folder at start-up); references name it so, or it would load twice.
        m_Files[resourceFile].referencedAs = kDefaultResourcesPathName;
        if (auto failure = PlanObjects(resources, "resources", Section::Resources, resourceFile))
            return failure;
    }
    return PlanAssemblies(assemblies);
}

std::optional<Failure> Builder::PlanObjects(const Json& list, const std::string& label, Section section, size_t file)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (auto failure = PlanObject(list[i], label + "[" + std::to_string(i) + "]", section, file))
            return failure;
    return std::nullopt;
}

std::optional<Failure> Builder::PlanObject(const Json& entry, const std::string& position, Section section, size_t file)
{
    if (!entry.is_object())
        return Fail(position, kExpectedEntryObject);
    PlannedObject planned;
    planned.label = position;
    if (entry.contains("name"))
    {
        if (!entry["name"].is_string() || entry["name"].get_ref<const std::string&>().empty())
            return Fail(position, kBadObjectName);
        planned.name = entry["name"].get<std::string>();
        planned.label += " " + Quoted(planned.name);
    }
    if (section == Section::Resources)
    {
        if (auto failure = CheckKeys(entry, {"class", "name", "fields", "text", "localId"}, planned.label))
            return failure;
        if (!entry.contains("localId") || !entry["localId"].is_number_integer() ||
            entry["localId"].get<int64_t>() <= 0 || entry["localId"].get<int64_t>() > INT32_MAX)
            return Fail(planned.label, kBadLocalId);
        planned.localId = int32_t(entry["localId"].get<int64_t>());
        for (size_t other : m_Files[file].objects)
            if (m_Objects[other].localId == planned.localId)
                return Fail(planned.label,
                            FormatLogText(kLocalIdTaken, int(planned.localId), m_Objects[other].label.c_str()));
    }
    else if (auto failure = CheckKeys(entry, {"class", "name", "fields", "text"}, planned.label))
        return failure;
    if (!entry.contains("class") || !entry["class"].is_string())
        return Fail(planned.label, kMissingClass);
    const std::string className = entry["class"].get<std::string>();
    planned.classId = StringToClassId(className.c_str());
    if (planned.classId < 0)
        return Fail(planned.label, FormatLogText(kUnknownClass, className.c_str()));
    const ClassInfo* info = ClassIdToRtti(planned.classId);
    if (!info || !info->factory)
        return Fail(planned.label, FormatLogText(kClassNotCreatable, className.c_str()));
    const bool global = IsDerivedFrom(planned.classId, GlobalGameManager::kClassId);
    if (section == Section::Managers && !global)
        return Fail(planned.label, FormatLogText(kNotAGlobalManager, className.c_str()));
    if (section != Section::Managers && global)
        return Fail(planned.label, FormatLogText(kGlobalManagerOutsideManagers, className.c_str()));
    if (entry.contains("fields"))
    {
        if (!entry["fields"].is_object())
            return Fail(planned.label, kExpectedFields);
        planned.fields = &entry["fields"];
    }
    if (entry.contains("text"))
    {
        if (!entry["text"].is_string())
            return Fail(planned.label, kExpectedTextFile);
        if (planned.fields != nullptr && planned.fields->contains("m_Script"))
            return Fail(planned.label, kTextAndScriptField);
        const fs::path source = m_DescriptionFolder / entry["text"].get<std::string>();
        std::ifstream in(source, std::ios::binary);
        if (!in)
            return Fail(planned.label, FormatLogText(kMissingTextFile, entry["text"].get<std::string>().c_str()));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        planned.textFields = planned.fields != nullptr ? *planned.fields : Json::object();
        planned.textFields["m_Script"] = std::move(text);
    }
    if (!planned.name.empty())
    {
        const auto taken = m_Names.find(planned.name);
        if (taken != m_Names.end())
            return Fail(planned.label,
                        FormatLogText(kDuplicateName, planned.name.c_str(), m_Objects[taken->second].label.c_str()));
    }
    const std::string name = planned.name;
    const size_t index = AddObject(std::move(planned), file);
    if (!name.empty())
        m_Names[name] = index;
    return std::nullopt;
}

std::optional<Failure> Builder::PlanAssemblies(const Json& list)
{
    std::map<std::string, std::string> taken;  // output name -> label
    for (size_t i = 0; i < list.size(); ++i)
    {
        const std::string label = FormatLogText("assemblies[%zu]", i);
        const Json& entry = list[i];
        std::string file;
        std::string name;
        if (entry.is_string())
        {
            file = entry.get<std::string>();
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
        if (!JoinPathInside("", name, joined))
            return Fail(label, FormatLogText(kBadFileName, name.c_str()));
        const fs::path source = fs::path(file).is_absolute() ? fs::path(file) : m_DescriptionFolder / file;
        std::error_code error;
        if (!fs::is_regular_file(source, error))
            return Fail(label, FormatLogText(kMissingAssembly, file.c_str()));
        const auto [existing, inserted] = taken.emplace(joined, label);
        if (!inserted)
            return Fail(label, FormatLogText(kDuplicateAssembly, joined.c_str(), existing->second.c_str()));
        m_Assemblies.push_back(PlannedAssembly{label, source, joined});
    }
    return std::nullopt;
}

// --- Objects: defaults, then the description laid over them ---

std::optional<Failure> Builder::PatchObject(PlannedObject& planned, const Json& fields, const ReferenceResolver& resolve)
{
    Object& object = *planned.object;
    const char* className = ClassIdToName(planned.classId);
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    const std::vector<uint8_t> defaults = WriteWalk(object);
    std::optional<TreeValue> value = DecodeTreeValue(tree, defaults.data(), defaults.size());
    if (!value)
        return Fail(planned.label, FormatLogText(kWalkMismatch, className));

    if (auto error = PatchTreeValue(tree, *value, fields, resolve))
    {
        if (error->unknownField)
            return Fail(planned.label, FormatLogText(kUnknownField, error->fieldPath.c_str()));
        if (error->fieldPath.empty())
            return Fail(planned.label, error->reason);
        return Fail(planned.label, FormatLogText(kFieldError, error->fieldPath.c_str(), error->reason.c_str()));
    }
    std::vector<uint8_t> bytes;
    if (!EncodeTreeValue(tree, *value, bytes))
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
    if (!reports.empty())
        return Fail(planned.label, FormatLogText(kReadReport, reports.front().c_str()));
    const std::vector<uint8_t> kept = WriteWalk(object);
    std::optional<TreeValue> keptValue = read ? DecodeTreeValue(tree, kept.data(), kept.size()) : std::nullopt;
    if (!keptValue)
        return Fail(planned.label, FormatLogText(kWalkMismatch, className));
    TreeValue given = *keptValue;
    if (!PatchTreeValue(tree, given, fields, resolve))
    {
        if (const std::optional<std::string> field = FirstDifference(*keptValue, given))
            return Fail(planned.label, FormatLogText(kValueNotKept, field->c_str()));
    }
    planned.value = std::move(*keptValue);
    return std::nullopt;
}

std::optional<Failure> Builder::MakeObjects()
{
    for (PlannedObject& planned : m_Objects)
    {
        planned.object = MakeObject(planned.classId);
        if (!planned.object)
            return Fail(planned.label, FormatLogText(kClassNotCreatable, ClassIdToName(planned.classId)));
    }
    const ReferenceResolver byName = [this](const Json& given, int32_t& outInstanceId,
                                            int& outClassId) -> std::optional<std::string> {
        if (given.is_null())
        {
            outInstanceId = 0;
            return std::nullopt;
        }
        if (!given.is_string())
            return std::string(kExpectedReference);
        const auto found = m_Names.find(given.get<std::string>());
        if (found == m_Names.end())
            return FormatLogText(kDanglingReference, given.get<std::string>().c_str());
        const PlannedObject& target = m_Objects[found->second];
        outInstanceId = target.object->GetInstanceId();
        outClassId = target.classId;
        return std::nullopt;
    };
    const Json noFields = Json::object();
    for (PlannedObject& planned : m_Objects)
    {
        const Json& fields = !planned.textFields.is_null() ? planned.textFields
                             : planned.fields               ? *planned.fields
                                                            : noFields;
        if (auto failure = PatchObject(planned, fields, byName))
            return failure;
    }
    if (auto failure = CheckLevelCount())
        return failure;
    for (size_t level = 0; level < m_SharedAssetsFiles.size(); ++level)
        if (auto failure = MakePreloadData(level))
            return failure;
    return std::nullopt;
}

/// The array a list field holds: bare, or inside its vector's one field.
const TreeValue* ListOf(const TreeValue& field)
{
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
        if (planned.classId != buildSettingsClassId || !planned.value.contains("levels"))
            continue;
        const TreeValue* levels = ListOf(planned.value["levels"]);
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

/// The level's asset list, every asset of its shared-assets file in order.
std::optional<Failure> Builder::MakePreloadData(size_t level)
{
    PlannedFile& file = m_Files[m_SharedAssetsFiles[level]];
    PlannedObject preload;
    preload.label = FormatLogText("levels[%zu] PreloadData", level);
    preload.classId = kPreloadDataClassId;
    preload.file = m_SharedAssetsFiles[level];
    preload.localId = kPreloadDataLocalId;

    const ClassInfo* info = ClassIdToRtti(kPreloadDataClassId);
    if (info && info->factory)
    {
        preload.object = MakeObject(kPreloadDataClassId);
        if (!preload.object)
            return Fail(preload.label, FormatLogText(kClassNotCreatable, ClassIdToName(kPreloadDataClassId)));
        Json assets = Json::array();
        for (size_t index : file.objects)
            assets.push_back(m_Objects[index].object->GetInstanceId());
        const ReferenceResolver byInstanceId = [](const Json& given, int32_t& outInstanceId,
                                                  int& outClassId) -> std::optional<std::string> {
            outInstanceId = given.get<int32_t>();
            Object* target = FindLoadedObject(outInstanceId);
            outClassId = target ? target->GetClassIdVirtual() : -1;
            return std::nullopt;
        };
        const Json fields = {{"m_Assets", assets}};
        if (auto failure = PatchObject(preload, fields, byInstanceId))
            return failure;
    }
    else
    {
        // Without the class linked, the same layout by hand: an empty
        // "m_Name", then "m_Assets" as a count and (file id 0, local id) pairs.
        auto put32 = [&](uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                preload.raw.push_back(uint8_t(value >> shift));
        };
        put32(0);
        put32(uint32_t(file.objects.size()));
        for (size_t index : file.objects)
        {
            put32(0);
            put32(uint32_t(m_Objects[index].localId));
        }
    }
    m_Objects.push_back(std::move(preload));
    file.objects.insert(file.objects.begin(), m_Objects.size() - 1);
    return std::nullopt;
}

// --- Files ---

/// The file's own objects, and every other file's as foreign objects: a
/// reference into another file becomes an external of this one.
void Builder::FillWriter(const PlannedFile& file, SerializedFileWriter& writer)
{
    for (size_t index : file.objects)
    {
        PlannedObject& planned = m_Objects[index];
        if (planned.object)
            writer.AddObject(*planned.object, planned.localId);
        else
            writer.AddRawObject(planned.classId, planned.raw, planned.localId);
    }
    for (const PlannedObject& other : m_Objects)
        if (other.object && &m_Files[other.file] != &file)
        {
            const PlannedFile& owner = m_Files[other.file];
            writer.AddForeignObject(other.object->GetInstanceId(),
                                    owner.referencedAs.empty() ? owner.name : owner.referencedAs, other.localId);
        }
}

std::optional<Failure> Builder::Serialize()
{
    // Only checks that every file can be written; the writes themselves
    // come once the output folder is ready.
    for (const PlannedFile& file : m_Files)
    {
        SerializedFileWriter writer;
        FillWriter(file, writer);
        std::vector<uint8_t> bytes;
        std::vector<std::string> reports;
        bool written;
        {
            LogReportScope scope(reports);
            written = writer.WriteToMemory(SerializedFileWriteOptions(), bytes);
        }
        if (!written)
            return Fail(file.name, reports.empty() ? std::string(kCannotSerialize) : reports.front());
    }
    return std::nullopt;
}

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
        std::string pattern = beside + ".partial-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        m_Path = pattern;
        // mkdtemp makes the folder private; the data folder is an ordinary one.
        const mode_t mask = umask(0);
        umask(mask);
        return chmod(m_Path.c_str(), 0777 & ~mask) == 0;
    }
    const std::string& Path() const { return m_Path; }
    void Release() { m_Path.clear(); }

private:
    std::string m_Path;
};

std::optional<Failure> Builder::WriteFolder(const std::string& outFolder)
{
    std::error_code error;
    TemporaryFolder temporary;
    if (!temporary.Create(outFolder))
        return Fail(outFolder, kCannotCreateFolder);
    for (const PlannedFile& file : m_Files)
    {
        SerializedFileWriter writer;
        FillWriter(file, writer);
        std::string path;
        bool written = JoinPathInside(temporary.Path(), file.name, path);
        if (written)
        {
            std::vector<std::string> reports;
            LogReportScope scope(reports);
            written = writer.WriteToFile(path, SerializedFileWriteOptions());
        }
        if (!written)
            return Fail(AppendPathName(outFolder, file.name), kCannotWriteFile);
    }
    // Every data folder has its assembly folder, which the player puts on
    // the runtime's search path, even when it holds nothing yet.
    const std::string managed = AppendPathName(temporary.Path(), kManagedFolder);
    if (!fs::create_directories(managed, error) && !fs::is_directory(managed))
        return Fail(AppendPathName(outFolder, kManagedFolder), kCannotWriteFile);
    for (const PlannedAssembly& assembly : m_Assemblies)
    {
        std::string path;
        bool copied = JoinPathInside(managed, assembly.name, path);
        if (copied)
        {
            fs::create_directories(fs::path(path).parent_path(), error);
            copied = fs::copy_file(assembly.source, path, fs::copy_options::none, error);
        }
        if (!copied)
            return Fail(AppendPathName(AppendPathName(outFolder, kManagedFolder), assembly.name),
                        FormatLogText(kCannotCopyFile, assembly.source.c_str()));
    }
    // rename() replaces an empty folder in one step; anything else there
    // was refused above.
    if (std::rename(temporary.Path().c_str(), outFolder.c_str()) != 0)
        return Fail(outFolder, kCannotMoveIntoPlace);
    temporary.Release();
    return std::nullopt;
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
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
}  // namespace

std::span<const ClassBinding> GetBuildDataClassBindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(GetBehaviourClassBinding());
        all.push_back(GetDelayedCallManagerClassBinding());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), GetMonoClassBindings().begin(), GetMonoClassBindings().end());
        all.insert(all.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
        all.insert(all.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
        return all;
    }();
    return bindings;
}

void InitializeBuildDataClasses()
{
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
                                const std::vector<std::string>& extraAssemblies)
{
    const std::string outFolder = WithoutTrailingSlashes(outFolderArgument);
    std::error_code error;
    if (fs::exists(fs::symlink_status(outFolder, error)) &&
        (!fs::is_directory(fs::symlink_status(outFolder, error)) || !fs::is_empty(outFolder, error)))
        return Result(Fail(outFolder, kOutputNotEmpty));

    std::ifstream stream(descriptionPath, std::ios::binary);
    if (!stream)
        return Result(Fail(descriptionPath, kCannotReadDescription));
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    Json description;
    try
    {
        description = Json::parse(text);
    }
    catch (const Json::exception& parseError)
    {
        return Result(Fail(descriptionPath, FormatLogText(kInvalidJson, parseError.what())));
    }

    // Absolute, so that they do not resolve against the description's folder.
    if (!extraAssemblies.empty() && description.is_object())
    {
        Json& assemblies = description["assemblies"];
        if (assemblies.is_null())
            assemblies = Json::array();
        if (assemblies.is_array())
            for (const std::string& extra : extraAssemblies)
                assemblies.push_back(fs::absolute(extra).string());
    }

    InitializeBuildDataClasses();
    Builder builder(fs::path(descriptionPath).parent_path());
    std::optional<Failure> failure = builder.Plan(description);
    if (!failure)
        failure = builder.MakeObjects();
    if (!failure)
        failure = builder.Serialize();
    if (!failure)
        failure = builder.WriteFolder(outFolder);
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
