// Objects' names read back through the serialized-file loader: every length
// around the name buffer's limit, texts the writer cannot make (an embedded
// NUL, patched into the bytes) and a name whose length runs past its object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
static_assert(kObjectNameBufferSize == 128, "the table below sits at the buffer's limit");

/// count characters, varied so that a shifted or truncated copy shows.
std::string Pattern(size_t count, char first = 'a')
{
    std::string text(count, ' ');
    for (size_t i = 0; i < count; ++i)
        text[i] = char(first + i % 23);
    return text;
}

class ObjectNameRead : public SerializedFileTest
{
protected:
    std::vector<uint8_t> Write(const std::vector<std::string>& names)
    {
        SerializedFileWriter writer;
        int32_t value = 1000;
        for (const std::string& name : names)
        {
            FileTestAsset* asset = New<FileTestAsset>();
            asset->SetName(name.c_str());
            asset->m_Value = value++;
            writer.AddObject(*asset);
        }
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToMemory({}, bytes));
        return bytes;
    }

    /// Every object of bytes read from a disk file in small cache blocks (so
    /// that names cross blocks) and from memory: their names and values,
    /// and the reports of both reads.
    struct Loaded
    {
        std::vector<std::string> names;
        std::vector<int32_t> values;
        std::vector<SerializedReadResult> results;
        std::vector<size_t> ends;  // each object's end in the file
        std::vector<LogCapture::Entry> reports;
    };
    Loaded Load(const std::vector<uint8_t>& bytes, bool fromDisk)
    {
        Loaded loaded;
        LogCapture log;
        std::unique_ptr<MemoryFile> memory;
        SerializedFile diskFile;
        SerializedFile* file = nullptr;
        if (fromDisk)
        {
            m_Path = m_Folder.Join("names.assets");
            std::remove(m_Path.c_str());
            EXPECT_TRUE(WriteWholeFile(m_Path, bytes.data(), bytes.size()));
            EXPECT_TRUE(diskFile.InitializeRead(m_Path, nullptr, 64, 4, 0));
            file = &diskFile;
        }
        else
        {
            memory = OpenInMemory(bytes);
            EXPECT_TRUE(memory->opened);
            file = &memory->file;
        }
        for (const SerializedObjectEntry& entry : file->GetObjectTable())
        {
            Object* object = nullptr;
            loaded.ends.push_back(size_t(entry.byteStart) + size_t(entry.byteSize));
            loaded.results.push_back(file->ReadObject(entry.localId, 0, kCreateObjectDefault, true, nullptr, object));
            FileTestAsset* asset = static_cast<FileTestAsset*>(object);
            loaded.names.push_back(asset ? asset->GetName() : "<none>");
            loaded.values.push_back(asset ? asset->m_Value : -1);
            if (object)
            {
                object->SetPersistentFlag(false);
                DestroySingleObject(object);
            }
        }
        loaded.reports = log.Entries();
        return loaded;
    }

    /// The offset of the (unique) text in bytes.
    static size_t Find(const std::vector<uint8_t>& bytes, const std::string& text)
    {
        const std::string all(bytes.begin(), bytes.end());
        const size_t at = all.find(text);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(all.find(text, at + 1), std::string::npos);
        return at;
    }

    ScratchFolder m_Folder;
    std::string m_Path;
};

TEST_F(ObjectNameRead, NamesComeBackAsWritten)
{
    const std::vector<std::string> names = {
        "",
        "a",
        Pattern(15),
        Pattern(16),
        Pattern(kObjectNameBufferSize - 2, 'b'),
        "xy",  // shorter than the name read before it
        Pattern(kObjectNameBufferSize - 1, 'c'),
        Pattern(kObjectNameBufferSize, 'd'),
        Pattern(kObjectNameBufferSize + 1, 'e'),
        "TextMesh",  // a static-table text
        "Zw\xc3\xb6lf Boxk\xc3\xa4mpfer \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\xa2",
        Pattern(100000, 'A'),
        "",
        "b",
    };
    const std::vector<uint8_t> bytes = Write(names);
    for (bool fromDisk : {false, true})
    {
        SCOPED_TRACE(fromDisk ? "disk, 64-byte blocks" : "memory");
        const Loaded loaded = Load(bytes, fromDisk);
        ASSERT_EQ(loaded.names.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ(loaded.results[i], SerializedReadResult::Read) << i;
            EXPECT_EQ(loaded.names[i], names[i]) << "object " << i << ", " << names[i].size() << " bytes";
            // The fields after the name: the read stayed aligned.
            EXPECT_EQ(loaded.values[i], 1000 + int32_t(i)) << i;
        }
        EXPECT_TRUE(loaded.reports.empty());
    }
}

TEST_F(ObjectNameRead, AnEmbeddedNulEndsTheName)
{
    // Stored texts may hold a NUL; a name is a C text and ends at it.
    const std::string shortName = "left#right";
    const std::string longName = Pattern(kObjectNameBufferSize + 20, 'f') + "#tail";
    const std::string atLimit = Pattern(kObjectNameBufferSize - 2, 'g') + "#";
    std::vector<uint8_t> bytes = Write({shortName, longName, atLimit});
    for (const std::string* name : {&shortName, &longName, &atLimit})
        bytes[Find(bytes, *name) + name->find('#')] = 0;
    for (bool fromDisk : {false, true})
    {
        const Loaded loaded = Load(bytes, fromDisk);
        ASSERT_EQ(loaded.names.size(), 3u);
        EXPECT_EQ(loaded.names[0], "left");
        EXPECT_EQ(loaded.names[1], longName.substr(0, longName.find('#')));
        EXPECT_EQ(loaded.names[2], atLimit.substr(0, atLimit.find('#')));
        EXPECT_EQ(loaded.values, (std::vector<int32_t>{1000, 1001, 1002}));
        EXPECT_TRUE(loaded.reports.empty());
    }
}

TEST_F(ObjectNameRead, ALengthPastTheObjectFailsAsCorruption)
{
    const std::string shortName = "Short";
    const std::string longName = Pattern(kObjectNameBufferSize + 7, 'h');
    for (const std::string* victim : {&shortName, &longName})
        for (uint32_t extra : {1u, 4096u, 0x7fffffffu})
        for (bool fromDisk : {false, true})
        {
            SCOPED_TRACE(std::to_string(victim->size()) + " bytes, +" + std::to_string(extra));
            std::vector<uint8_t> bytes = Write({"Before", *victim, "After"});
            const size_t count = Find(bytes, *victim) - 4;
            const uint32_t stored = uint32_t(bytes[count]) | uint32_t(bytes[count + 1]) << 8 |
                                    uint32_t(bytes[count + 2]) << 16 | uint32_t(bytes[count + 3]) << 24;
            ASSERT_EQ(stored, victim->size());
            // A length that leaves the object, by one byte or by far.
            const uint32_t damaged = extra == 0x7fffffffu ? extra : stored + 12 + extra;
            for (int i = 0; i < 4; ++i)
                bytes[count + size_t(i)] = uint8_t(damaged >> (8 * i));
            const Loaded loaded = Load(bytes, fromDisk);
            ASSERT_EQ(loaded.names.size(), 3u);
            // The damaged object is not made; its neighbours read whole.
            EXPECT_EQ(loaded.results, (std::vector<SerializedReadResult>{SerializedReadResult::Read,
                                                                         SerializedReadResult::Corrupted,
                                                                         SerializedReadResult::Read}));
            EXPECT_EQ(loaded.names, (std::vector<std::string>{"Before", "<none>", "After"}));
            EXPECT_EQ(loaded.values[2], 1002);
            // One report, of the reader's out-of-bounds kind against the
            // object's end. A length past all the object's bytes is refused
            // at the count; a slightly long one is read, and a later field
            // runs past the end.
            ASSERT_EQ(loaded.reports.size(), 1u);
            EXPECT_EQ(loaded.reports[0].type, LogType_Error);
            const std::string& message = loaded.reports[0].message;
            const std::string end = " > " + std::to_string(loaded.ends[1]) + "]";
            EXPECT_TRUE(message.size() > end.size() && message.compare(message.size() - end.size(), end.size(), end) == 0)
                << message;
            if (fromDisk && extra >= 4096)
                EXPECT_EQ(message, FormatLogText(kCorruptedFilePositionOutOfBounds, m_Path.c_str(),
                                                 count + 4 + size_t(damaged), ">", loaded.ends[1]));
            else if (fromDisk)
                EXPECT_EQ(message.rfind(FormatLogText(kCorruptedFilePositionOutOfBounds, m_Path.c_str(), size_t(0), ">",
                                                      size_t(0)).substr(0, message.find('[')), 0),
                          0u)
                    << message;
        }
}
}  // namespace
