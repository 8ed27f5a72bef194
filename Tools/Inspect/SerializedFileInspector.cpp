/*
 * Turns a serialized file into JSON or a text summary by making the objects of its table, reading
 * each with its class's field walk and decoding bytes along the type tree that the object
 * generates. Most objects are written out again for the decoder; those with an instance layout are
 * decoded from the file's stored bytes. InspectConverter gives references ids during the read and
 * turns them back into the file's pairs during the write. Kept classes are read in a first pass
 * and stay live through the second, which prints in table order. Classes must be registered before
 * objects can be made by id.
 */
#include "Tools/Inspect/SerializedFileInspector.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ByteOrder.h"
#include "Runtime/Serialize/Transfer/FileCacherRead.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tools/Inspect/JsonText.h"
#include "Tools/Serialize/LogReportScope.h"

namespace
{
// --- References: stand-in instance ids for the (file id, path id) pairs ---

class InspectConverter : public PersistentReferenceConverter
{
public:
    // Live objects are asked first, then the ids given out earlier, and only an unknown pair gets
    // a new id. The same pair therefore keeps its id from one object to the next, unless a live
    // object is bound to it in between.
    int32_t SerializedToInstanceId(SerializedReference reference) override
    {
        const auto key = std::make_pair(reference.fileId, reference.pathId);
        if (auto live = m_LiveIds.find(key); live != m_LiveIds.end())
            return live->second;
        auto found = m_Ids.find(key);
        if (found != m_Ids.end())
            return found->second;
        // The id encodes the index the reference is about to get, so it must be computed before
        // the push_back. The first three references get 0x40000000, 0x40000002 and 0x40000004.
        const int32_t id = kFirstId + 2 * int32_t(m_References.size());
        m_Ids[key] = id;
        m_References.push_back(reference);
        return id;
    }
    SerializedReference InstanceIdToSerialized(int32_t instanceId) override
    {
        if (auto live = m_LiveReferences.find(instanceId); live != m_LiveReferences.end())
            return live->second;
        // Widened to 64 bits because subtracting kFirstId from a large negative id would overflow
        // 32. The separate test against kFirstId is needed as the division rounds towards zero:
        // 0x3FFFFFFF gives -1 / 2 = 0, which would pass as the first reference.
        const int64_t index = (int64_t(instanceId) - kFirstId) / 2;
        if (instanceId < kFirstId || index >= int64_t(m_References.size()))
            return {};
        return m_References[size_t(index)];
    }

    /// A live object read from the file: references to it give its own id.
    void BindLiveObject(SerializedReference reference, int32_t instanceId)
    {
        // Both directions are filled together, so that a reference read as the live id is written
        // back as the same pair.
        m_LiveIds[std::make_pair(reference.fileId, reference.pathId)] = instanceId;
        m_LiveReferences[instanceId] = reference;
    }

private:
    // Far above the ids the registry hands out while inspecting.
    static constexpr int32_t kFirstId = 0x40000000;
    std::map<std::pair<int32_t, int32_t>, int32_t> m_Ids;
    // Only ever appended to: an id is a position in this list, and ids given out before a live
    // object was bound must still convert back.
    std::vector<SerializedReference> m_References;
    std::map<std::pair<int32_t, int32_t>, int32_t> m_LiveIds;
    std::map<int32_t, SerializedReference> m_LiveReferences;
};

/// Decodes bytes written by a field walk along that walk's type tree. Every
/// read is bounds-checked; a tree that does not match the bytes fails.
class TreeDecoder
{
public:
    TreeDecoder(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool Decode(const TypeTree& node, std::string& out)
    {
        if (!DecodeNode(node, out))
            return false;
        // The padding after a value belongs to the node that carries the flag. A position of 5
        // moves to 8, and 8 stays. This may step past the end of the data; the next non-empty
        // read, or the final comparison with the size, then fails.
        if (node.m_MetaFlag & kMetaAlignBytes)
            m_Position = (m_Position + 3) & ~size_t(3);
        return true;
    }
    size_t Position() const { return m_Position; }

private:
    template <class T>
    bool Take(T& value)
    {
        // The min keeps the unsigned subtraction from wrapping after padding has stepped past the
        // end: with 5 bytes and a position of 8, 5 - 5 leaves 0 and the read fails.
        if (sizeof(T) > m_Size - std::min(m_Position, m_Size))
            return false;
        value = byte_order::LoadLittleEndian<T>(m_Data + m_Position);
        m_Position += sizeof(T);
        return true;
    }

    bool DecodeNode(const TypeTree& node, std::string& out)
    {
        // A string is stored as an array of characters below a "string" node. It is caught before
        // the general array case so that it prints as text and not as a list of numbers.
        if (node.m_Type == "string" && node.m_Children.size() == 1 && node.m_Children.front().m_IsArray)
        {
            uint32_t count = 0;
            // Take has just succeeded, so the position is within the data and the subtraction
            // cannot wrap.
            if (!Take(count) || count > m_Size - m_Position)
                return false;
            AppendJsonString(out, std::string_view(reinterpret_cast<const char*>(m_Data + m_Position), count));
            m_Position += count;
            // The array child never goes through Decode here, so its padding is applied by hand.
            // "abc" at position 0 takes 4 bytes of count and 3 of text, and position 7 becomes 8.
            // If the string node has the flag too, rounding again changes nothing.
            if (node.m_Children.front().m_MetaFlag & kMetaAlignBytes)
                m_Position = (m_Position + 3) & ~size_t(3);
            return true;
        }
        if (node.m_IsArray)
            return DecodeArray(node, out);
        if (node.m_Children.empty())
            return DecodeBasic(node, out);
        out += '{';
        bool first = true;
        for (const TypeTree& child : node.m_Children)
        {
            if (!first)
                out += ", ";
            first = false;
            AppendJsonString(out, std::string(child.m_Name.c_str()));
            out += ": ";
            // Goes through Decode and not DecodeNode, so that each field's own padding is skipped
            // before the next one is read.
            if (!Decode(child, out))
                return false;
        }
        out += '}';
        return true;
    }

    bool DecodeArray(const TypeTree& node, std::string& out)
    {
        // An array node holds a size child and an element child. The size is read directly as a
        // 32-bit count, and the last child is decoded once per element.
        if (node.m_Children.size() != 2)
            return false;
        const TypeTree& element = node.m_Children.back();
        uint32_t count = 0;
        if (!Take(count))
            return false;
        // Each element takes at least one byte: a hostile count fails here.
        if (count > m_Size - m_Position)
            return false;
        out += '[';
        for (uint32_t i = 0; i < count; ++i)
        {
            if (i)
                out += ", ";
            if (!Decode(element, out))
                return false;
        }
        out += ']';
        return true;
    }

    bool DecodeBasic(const TypeTree& node, std::string& out)
    {
        const std::string type(node.m_Type.c_str());
        char text[40];
        auto integer = [&](auto value) {
            out += std::to_string(value);
            return true;
        };
        if (type == "bool")
        {
            uint8_t v;
            if (!Take(v))
                return false;
            out += v ? "true" : "false";
            return true;
        }
        if (type == "float")
        {
            float v;
            if (!Take(v))
                return false;
            // JSON has no NaN or infinity, so both print as null.
            if (!std::isfinite(v))
                out += "null";
            else
            {
                // Nine significant digits are enough to get the same float back, as 17 are for a
                // double below. 0.1f prints as 0.100000001.
                std::snprintf(text, sizeof text, "%.9g", double(v));
                out += text;
            }
            return true;
        }
        if (type == "double")
        {
            double v;
            if (!Take(v))
                return false;
            if (!std::isfinite(v))
                out += "null";
            else
            {
                std::snprintf(text, sizeof text, "%.17g", v);
                out += text;
            }
            return true;
        }
        // What is left is an integer told apart by its stored width; the type name only decides
        // the sign. A byte 0xFF prints as -1 for SInt8 or char and as 255 otherwise. One and two
        // byte values default to unsigned, four and eight byte values to signed.
        switch (node.m_ByteSize)
        {
        case 1:
        {
            uint8_t v;
            if (!Take(v))
                return false;
            return type == "SInt8" || type == "char" ? integer(int(int8_t(v))) : integer(unsigned(v));
        }
        case 2:
        {
            uint16_t v;
            if (!Take(v))
                return false;
            return type == "SInt16" ? integer(int(int16_t(v))) : integer(unsigned(v));
        }
        case 4:
        {
            uint32_t v;
            if (!Take(v))
                return false;
            return type == "unsigned int" || type == "UInt32" ? integer(v) : integer(int32_t(v));
        }
        case 8:
        {
            uint64_t v;
            if (!Take(v))
                return false;
            return type == "UInt64" ? integer(v) : integer(int64_t(v));
        }
        // A leaf of another width cannot be printed, and this fails the whole object.
        default:
            return false;
        }
    }

    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Position = 0;
};

/// The object as JSON: written again by its walk and decoded along its type
/// tree. False when the tree does not describe the bytes.
bool ObjectToJson(Object& object, InspectConverter& converter, std::string& out)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    // The converter that served the read also serves this write, so the ids in the object's fields
    // turn back into file and path ids.
    BinaryWriteTransfer transfer(kReadWriteFromSerializedFile | kSerializedFileData, 9, &converter);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    if (!transfer.GetCachedWriter().CompleteWriting())
        return false;
    TypeTree tree;
    // Generated from the object and not just from its class, since the fields of a script
    // behaviour depend on its script.
    GenerateTypeTree(object, tree, 0);
    // A class with no fields writes no bytes and prints as an empty object;
    // decoded, its childless root would pass for a basic value of no known type.
    if (tree.m_Children.empty())
    {
        out += "{}";
        return bytes.empty();
    }
    TreeDecoder decoder(bytes.data(), bytes.size());
    std::string value;
    // Bytes left over count as a mismatch just like bytes that run out. The text is built apart,
    // so out gains nothing from a failed decode.
    if (!decoder.Decode(tree, value) || decoder.Position() != bytes.size())
        return false;
    out += value;
    return true;
}

/// A script behaviour's stored bytes along its script's layout. Read and
/// written again, a reference field would lose every target that is not
/// live while the file is printed; its stored bytes keep them.
bool StoredBytesToJson(Object& object, const std::string& path, const SerializedObjectEntry& entry, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    // A negative size becomes an empty buffer; converted straight to size_t it would ask for a
    // huge one.
    std::vector<uint8_t> bytes(size_t(std::max(entry.byteSize, 0)));
    in.seekg(entry.byteStart);
    // A short read sets the stream's fail state, so an entry that reaches past the end of the file
    // is refused.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return false;
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    if (tree.m_Children.empty())
    {
        out += "{}";
        return bytes.empty();
    }
    TreeDecoder decoder(bytes.data(), bytes.size());
    std::string value;
    // As in ObjectToJson, the tree has to account for every stored byte.
    if (!decoder.Decode(tree, value) || decoder.Position() != bytes.size())
        return false;
    out += value;
    return true;
}

InspectResult Failure(const std::string& path, const std::string& reason)
{
    InspectResult result;
    result.exitCode = 1;
    result.error = OneLine(path + ": " + reason);
    return result;
}
}  // namespace

void InitializeInspectorClasses(std::span<const ClassBinding> moreBindings)
{
    // Built on the first call and kept for the life of the process; bindings passed to a later
    // call are not added.
    static const std::vector<ClassBinding> bindings = [&] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), moreBindings.begin(), moreBindings.end());
        return all;
    }();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
    CreateTagsAndLayers();
}

bool SerializedFileHoldsClass(const std::string& path, int classId)
{
    // Reports are collected here and dropped, so a file that does not open gives the same plain
    // false as one without the class.
    std::vector<std::string> reports;
    LogReportScope scope(reports);
    const ResourceImage* noImages[kResourceImageCount] = {};
    SerializedFile file;
    if (!file.InitializeRead(path, noImages, FileCacherRead::kSerializedFileBlockSize, 64, 0))
        return false;
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
        if (!entry.destroyed && entry.classId == classId)
            return true;
    return false;
}

InspectResult InspectSerializedFile(const std::string& path, bool json, const InspectOptions& options)
{
    // Shared by every step below. The list has to be empty at each check, and its first entry
    // becomes the reason of the failure, so a read that succeeds but logs something still fails
    // the inspection.
    std::vector<std::string> reports;
    LogReportScope scope(reports);

    // Declared before the file, and so destroyed after it, because the file is opened with
    // pointers taken from this group.
    ResourceImageGroup images;
    LoadResourceImageGroup(path, images);
    const ResourceImage* imagePointers[kResourceImageCount];
    images.GetPointers(imagePointers);
    SerializedFile file;
    InspectConverter converter;
    file.SetReferenceConverter(&converter);
    if (!file.InitializeRead(path, imagePointers, FileCacherRead::kSerializedFileBlockSize, 64, 0))
        return Failure(path, !reports.empty() ? reports.front() : "cannot read the file: " + file.GetOpenError());
    if (!reports.empty())
        return Failure(path, reports.front());

    // Done before any object is read, since references turn into ids during the read. File id 0 is
    // the file itself, so externals count from 1: a match at i = 1 binds pairs with file id 2.
    for (const InspectOptions::LiveForeignObject& live : options.liveForeignObjects)
        for (size_t i = 0; i < file.GetExternalRefCount(); ++i)
            if (file.GetExternalRef(i).pathName == live.filePath)
                converter.BindLiveObject(SerializedReference{int32_t(i + 1), live.localId}, live.instanceId);

    auto kept = [&](int classId) {
        return std::find(options.keptClassIds.begin(), options.keptClassIds.end(), classId) !=
               options.keptClassIds.end();
    };
    // The kept objects, by local id, live until the file is printed.
    std::map<int32_t, Object*> live;
    // Destroys the kept objects on every way out, the early failures included. It is declared
    // after the file, the converter and the log scope, so the objects go while those still exist.
    struct LiveObjects
    {
        std::map<int32_t, Object*>& objects;
        ~LiveObjects()
        {
            for (auto& [localId, object] : objects)
                DestroySingleObject(object);
        }
    } liveObjects{live};
    auto objectFailure = [&](const SerializedObjectEntry& entry) {
        // With nothing logged, the remaining cause named is that the bytes and the tree disagree.
        const std::string reason = !reports.empty() ? reports.front() : "its field walk does not match its type tree";
        return Failure(path, FormatLogText("object %d (class %d): ", entry.localId, entry.classId) + reason);
    };
    // A new object of the entry's class; null when the class cannot be made.
    auto createObject = [&](const SerializedObjectEntry& entry) -> Object* {
        const ClassInfo* info = ClassIdToRtti(entry.classId);
        // Both an unknown class id and a class without a factory give null, which prints as null
        // and is no failure.
        return info && info->factory ? CreateObjectFromCode(entry.classId, 0, kMemBaseObject, kCreateObjectDefault)
                                     : nullptr;
    };
    // Reads the entry into object; false (the object destroyed) when the
    // read failed or reported anything.
    auto readObject = [&](const SerializedObjectEntry& entry, Object* object) {
        object->Reset();
        if (file.ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object) ==
                SerializedReadResult::Read &&
            reports.empty())
            return true;
        DestroySingleObject(object);
        return false;
    };
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
    {
        if (entry.destroyed || !kept(entry.classId))
            continue;
        Object* object = createObject(entry);
        if (!object)
            continue;  // printed as null below
        if (!readObject(entry, object))
            return objectFailure(entry);
        // Entered only after a good read, since readObject has destroyed the object otherwise.
        // From here on the guard owns it, and the failure return below must not destroy it as
        // well.
        live[entry.localId] = object;
        // Remembers the length so that only what FinishLoad adds is dropped for the quiet classes.
        const size_t reported = reports.size();
        object->FinishLoad(kFinishLoadLoaded);
        if (std::find(options.quietFinishClassIds.begin(), options.quietFinishClassIds.end(), entry.classId) !=
            options.quietFinishClassIds.end())
            reports.resize(reported);
        if (!reports.empty())
            return objectFailure(entry);
        // Later reads of (0, localId) now give the live object. A kept object earlier in the table
        // that named this one holds a made-up id, which still prints as the same pair.
        converter.BindLiveObject(SerializedReference{0, entry.localId}, object->GetInstanceId());
    }

    // Both texts are built whatever the output format, so the summary too is given only when every
    // object that could be made has been read and decoded.
    std::string objects;
    std::string summary;
    bool first = true;
    for (const SerializedObjectEntry& entry : file.GetObjectTable())
    {
        if (entry.destroyed)
            continue;
        std::string value;
        const ClassInfo* info = ClassIdToRtti(entry.classId);
        if (auto found = live.find(entry.localId); found != live.end())
        {
            if (!ObjectToJson(*found->second, converter, value) || !reports.empty())
                return objectFailure(entry);
        }
        else if (Object* object = kept(entry.classId) ? nullptr : createObject(entry))
        {
            // Unlike the kept objects, these do not finish loading and are destroyed once printed,
            // so only one of them is live at a time.
            if (!readObject(entry, object))
                return objectFailure(entry);
            // The reports are looked at after the printing, so that a message logged while writing
            // also counts. The result is held in a flag because the object must go before either
            // outcome is handled.
            const bool printed = (object->HasInstanceLayout() ? StoredBytesToJson(*object, path, entry, value)
                                                              : ObjectToJson(*object, converter, value)) &&
                                 reports.empty();
            DestroySingleObject(object);
            if (!printed)
                return objectFailure(entry);
        }
        else
            value = "null";
        if (!first)
            objects += ",\n  ";
        first = false;
        objects += FormatLogText("{\"pathId\": %d, \"classId\": %d, \"value\": ", entry.localId, entry.classId);
        objects += value;
        objects += '}';
        summary += FormatLogText("  %d  class %d %s  %d bytes at %d\n", entry.localId, entry.classId,
                                 info ? info->name : "(unknown)", entry.byteSize, entry.byteStart);
    }

    InspectResult result;
    if (json)
    {
        std::string out = FormatLogText("{\"formatVersion\": %u,\n \"engineVersion\": ", file.GetFormatVersion());
        AppendJsonString(out, file.GetEngineVersionString());
        out += ",\n \"externals\": [";
        // The order matters to a reader: the external at position i is the one that references
        // call file id i + 1.
        for (size_t i = 0; i < file.GetExternalRefCount(); ++i)
        {
            if (i)
                out += ", ";
            AppendJsonString(out, file.GetExternalRef(i).pathName);
        }
        out += "],\n \"objects\": [";
        if (!objects.empty())
            out += "\n  " + objects + "\n ";
        out += "]}\n";
        result.output = std::move(out);
    }
    else
    {
        // The object count is the size of the whole table, including destroyed entries, which the
        // lines below leave out.
        result.output = FormatLogText("%s: format version %u, engine \"%s\", %zu objects, %zu externals\n",
                                      path.c_str(), file.GetFormatVersion(), file.GetEngineVersionString().c_str(),
                                      file.GetObjectTable().size(), file.GetExternalRefCount());
        for (size_t i = 0; i < file.GetExternalRefCount(); ++i)
            result.output += "  external " + std::to_string(i + 1) + ": " + file.GetExternalRef(i).pathName + "\n";
        result.output += summary;
    }
    return result;
}
