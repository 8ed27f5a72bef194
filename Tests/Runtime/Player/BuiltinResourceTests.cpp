// The built-in resource table: the engine's rows, their order, exact
// (name, class) lookups against a small resource file made by the writer
// library, the error for a row whose object cannot be loaded, and the
// silence before the table is filled.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
// Stand-ins for the asset classes of later libraries: named objects under
// the listed ids, so that a file can hold them and a lookup can tell them
// apart by name.
#define VORNA_TEST_ASSET(ClassName, Id)                       \
    class ClassName##StandIn : public NamedObject             \
    {                                                         \
        VORNA_OBJECT_CLASS(ClassName, Id)                     \
    public:                                                   \
        explicit ClassName##StandIn(int label) : NamedObject(label) {} \
    };
VORNA_TEST_ASSET(Material, 21)
VORNA_TEST_ASSET(Texture2D, 28)
VORNA_TEST_ASSET(Mesh, 43)
VORNA_TEST_ASSET(Shader, 48)
VORNA_TEST_ASSET(MonoScript, 115)
VORNA_TEST_ASSET(Font, 128)
#undef VORNA_TEST_ASSET

constexpr int kMaterial = 21, kTexture2D = 28, kMesh = 43, kShader = 48, kMonoBehaviour = 114, kMonoScript = 115,
              kNamedObject = 130, kFont = 128;

std::string NotLoaded(const std::string& name)
{
    return std::string("The resource ") + name + " could not be loaded from the resource file!";
}

class BuiltinResourceTest : public SettingsFileTest
{
protected:
    std::vector<ClassBinding> ExtraBindings() const override
    {
        return {BindClass<MaterialStandIn>(), BindClass<Texture2DStandIn>(), BindClass<MeshStandIn>(),
                BindClass<ShaderStandIn>(),   BindClass<MonoScriptStandIn>(), BindClass<FontStandIn>()};
    }
    void SetUp() override
    {
        SettingsFileTest::SetUp();
        DestroyBuiltinResourceTable();
        SetBuiltinResourcesPathFunction(nullptr);
        CreateBuiltinResourceTable();
    }
    void TearDown() override
    {
        DestroyBuiltinResourceTable();
        SetBuiltinResourcesPathFunction(nullptr);
        SettingsFileTest::TearDown();
    }

    struct FileObject
    {
        int classId;
        int32_t localId;
        const char* name;
    };
    /// Writes the objects into the data folder's file under their local ids
    /// and drops the originals, so that every lookup loads from the file.
    void WriteResourceFile(const std::string& fileName, const std::vector<FileObject>& objects)
    {
        SerializedFileWriter writer;
        std::vector<Object*> made;
        for (const FileObject& entry : objects)
        {
            Object* object = NewByClassId(entry.classId);
            ASSERT_NE(object, nullptr) << entry.classId;
            object->SetName(entry.name);
            writer.AddObject(*object, entry.localId);
            made.push_back(object);
        }
        ASSERT_TRUE(writer.WriteToFile(DataFolder().Join(fileName), SerializedFileWriteOptions{}));
        for (Object* object : made)
            DestroySingleObject(object);
    }
    /// The engine's name of the file, remapped onto a file of the data folder
    /// as start-up does.
    void RemapBuiltinFile(const std::string& fileName)
    {
        // A file already open stays what it is until it is closed.
        GetPersistentManager().UnloadStream("library/vorna default resources");
        GetPersistentManager().SetPathRemap("library/vorna default resources", DataFolder().Join(fileName));
    }

    /// The file most lookups run against: a few rows' objects, the rest missing.
    void WriteStandardFile()
    {
        WriteResourceFile("builtin", {
                                         {kMaterial, 10100, "arial material"},
                                         {kFont, 10102, "arial font"},
                                         {kTexture2D, 10103, "arial texture"},
                                         {kMesh, 10202, "cube"},
                                         {kTexture2D, 11012, "slider thumb hover"},
                                         {kMonoScript, 12000, "terrain script"},
                                         {kMesh, 10401, "a mesh where a texture belongs"},
                                     });
        RemapBuiltinFile("builtin");
    }

    BuiltinResourceTable& Table() { return *GetBuiltinResourceTable(); }
};

TEST_F(BuiltinResourceTest, EngineRowsAreThoseEngineCodeAsksFor)
{
    std::map<std::string, int> perClass;
    std::set<int32_t> localIds;
    for (const BuiltinResourceRow& row : GetEngineResourceRows())
    {
        ++perClass[row.className];
        EXPECT_TRUE(localIds.insert(row.localId).second) << "local id " << row.localId << " twice";
        EXPECT_NE(StringToClassId(row.className), -1) << row.className;
    }
    const std::map<std::string, int> expected = {{"Shader", 17}, {"Texture2D", 31}, {"Material", 2}, {"Font", 1},
                                                 {"Mesh", 13},   {"MonoBehaviour", 1}, {"MonoScript", 4}};
    EXPECT_EQ(perClass, expected);

    // What the rest of the engine asks for, with the class it asks with.
    const struct
    {
        const char* name;
        int classId;
        int32_t localId;
    } kAskedFor[] = {
        {"Arial.ttf", kFont, 10102},
        {"Internal-GUITexture.shader", kShader, 9002},
        {"Internal-GUITextureBlit.shader", kShader, 9003},
        {"Internal-GUITextureClip.shader", kShader, 9000},
        {"Internal-GUITextureClipText.shader", kShader, 9001},
        {"icosphere.fbx", kMesh, 10211},
        {"icosahedron.fbx", kMesh, 10212},
        {"pyramid.fbx", kMesh, 10213},
        {"New-Sphere.fbx", kMesh, 10207},
        {"New-Capsule.fbx", kMesh, 10208},
        {"New-Cylinder.fbx", kMesh, 10206},
        {"Cube.fbx", kMesh, 10202},
        {"New-Plane.fbx", kMesh, 10209},
        {"Quad.fbx", kMesh, 10210},
        {"Soft.psd", kTexture2D, 10001},
        {"GameSkin/GameSkin.guiskin", kMonoBehaviour, 11000},
        {"Terrain", kMonoScript, 12000},
        {"GameSkin/slidert humb hover.png", kTexture2D, 11012},
    };
    SetupBuiltinResourceTable();
    for (const auto& asked : kAskedFor)
    {
        SCOPED_TRACE(asked.name);
        int matches = 0;
        for (const BuiltinResourceEntry& entry : Table().GetEntries())
            if (std::strcmp(entry.name, asked.name) == 0 && entry.classId == asked.classId)
            {
                ++matches;
                EXPECT_EQ(entry.localId, asked.localId);
            }
        EXPECT_EQ(matches, 1);
    }
}

TEST_F(BuiltinResourceTest, SetupSortsByNameInStrcmpOrderThenClassAndReservesIds)
{
    SetupBuiltinResourceTable();
    const auto entries = Table().GetEntries();
    ASSERT_EQ(entries.size(), GetEngineResourceRows().size());
    EXPECT_EQ(Table().GetResourceFilePath(), "Library/vorna default resources");
    for (size_t i = 1; i < entries.size(); ++i)
    {
        SCOPED_TRACE(entries[i].name);
        const int order = std::strcmp(entries[i - 1].name, entries[i].name);
        EXPECT_TRUE(order < 0 || (order == 0 && entries[i - 1].classId < entries[i].classId));
    }
    // Byte order, not case-folded: every capital sorts before "icosahedron.fbx".
    auto indexOf = [&](const char* name) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (std::strcmp(entries[i].name, name) == 0)
                return int(i);
        return -1;
    };
    EXPECT_LT(indexOf("WarningSign.psd"), indexOf("icosahedron.fbx"));
    EXPECT_LT(indexOf("UserAuthorizationDialog"), indexOf("icosahedron.fbx"));
    // The three "Arial.ttf" rows sit together by class id.
    const int arial = indexOf("Arial.ttf");
    ASSERT_GE(arial, 0);
    EXPECT_EQ(entries[size_t(arial)].classId, kMaterial);
    EXPECT_EQ(entries[size_t(arial) + 1].classId, kTexture2D);
    EXPECT_EQ(entries[size_t(arial) + 2].classId, kFont);

    // Each row holds the id of (resource file, local id); nothing is loaded.
    for (const BuiltinResourceEntry& entry : entries)
    {
        EXPECT_EQ(entry.instanceId,
                  GetPersistentManager().InstanceIDFromPathAndLocalID("library/vorna default resources", entry.localId));
        EXPECT_EQ(ResolveInstanceIdThreadSafe(entry.instanceId), nullptr);
    }

    // A second set-up starts over.
    SetupBuiltinResourceTable();
    EXPECT_EQ(Table().GetEntries().size(), GetEngineResourceRows().size());
}

TEST_F(BuiltinResourceTest, FindResourceMatchesTheExactNameAndClass)
{
    WriteStandardFile();
    SetupBuiltinResourceTable();
    const struct
    {
        const char* name;
        int classId;
        const char* found;  // the loaded object's name; null for a silent miss
    } kCases[] = {
        {"Arial.ttf", kFont, "arial font"},
        {"Arial.ttf", kMaterial, "arial material"},
        {"Arial.ttf", kTexture2D, "arial texture"},
        {"Arial.ttf", kShader, nullptr},
        {"Cube.fbx", kMesh, "cube"},
        {"Cube.fbx", 0, nullptr},             // a base class of the row's class
        {"Cube.fbx", kNamedObject, nullptr},
        {"cube.fbx", kMesh, nullptr},         // names are case-sensitive
        {"Cube.fb", kMesh, nullptr},
        {"Cube.fbx ", kMesh, nullptr},
        {"GameSkin/slidert humb hover.png", kTexture2D, "slider thumb hover"},
        {"GameSkin/slider thumb hover.png", kTexture2D, nullptr},
        {"Terrain", kMonoScript, "terrain script"},
        {"Terrain", kMonoBehaviour, nullptr},
        {"Not a resource", kMesh, nullptr},
        {"", kMesh, nullptr},
        {"zzz", 234, nullptr},                // past the last row
        {"Arial.ttf", -1, nullptr},
    };
    std::set<Object*> found;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.classId));
        LogCapture log;
        Object* object = Table().FindResource(c.classId, c.name);
        EXPECT_TRUE(log.Entries().empty());
        if (!c.found)
        {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetName(), c.found);
        EXPECT_EQ(object->GetClassId(), c.classId);
        EXPECT_TRUE(object->IsPersistent());
        found.insert(object);
        // Asking again gives the same object, not a second load.
        EXPECT_EQ(Table().FindResource(c.classId, c.name), object);
    }
    EXPECT_EQ(found.size(), 6u);

    // The typed forms and the single table's entry point agree.
    EXPECT_EQ(Table().FindResource<FontStandIn>("Arial.ttf"), Table().FindResource(kFont, "Arial.ttf"));
    EXPECT_EQ(FindBuiltinResource<MeshStandIn>("Cube.fbx"), Table().FindResource(kMesh, "Cube.fbx"));
}

// The table holds ids, never pointers: an unloaded asset comes back from the
// file, a destroyed one is reported.
TEST_F(BuiltinResourceTest, LookupsResolveTheRowsIdAgain)
{
    WriteStandardFile();
    SetupBuiltinResourceTable();
    Object* font = Table().FindResource(kFont, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    const int32_t id = font->GetInstanceId();
    {
        MutexLock lock(GetObjectRegistryMutex());
        DeleteObject(font);  // as the collector of unused assets unloads it
    }
    Object* again = Table().FindResource(kFont, "Arial.ttf");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetInstanceId(), id);
    EXPECT_STREQ(again->GetName(), "arial font");

    DestroySingleObject(again);
    LogCapture log;
    EXPECT_EQ(Table().FindResource(kFont, "Arial.ttf"), nullptr);
    EXPECT_EQ(log.Count(NotLoaded("Arial.ttf")), 1);
}

TEST_F(BuiltinResourceTest, ARowWhoseObjectCannotBeLoadedLogsOneError)
{
    WriteStandardFile();
    // The same file cut short: its objects cannot be read at all.
    const std::string whole = DataFolder().Join("builtin");
    std::filesystem::copy_file(whole, DataFolder().Join("truncated"));
    std::filesystem::resize_file(DataFolder().Join("truncated"), std::filesystem::file_size(whole) / 2);

    const struct
    {
        const char* label;
        const char* remapTo;  // null: the standard file
        const char* name;
        int classId;
    } kCases[] = {
        {"local id missing from the file", nullptr, "Soft.psd", kTexture2D},
        {"object of another class at the row's local id", nullptr, "EscToExit_back.png", kTexture2D},
        {"no file at all", "absent", "Arial.ttf", kFont},
        {"truncated file", "truncated", "Cube.fbx", kMesh},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.label);
        if (c.remapTo)
            RemapBuiltinFile(c.remapTo);
        SetupBuiltinResourceTable();
        LogCapture log;
        EXPECT_EQ(Table().FindResource(c.classId, c.name), nullptr);
        EXPECT_EQ(log.Count(NotLoaded(c.name)), 1);
        bool error = false;
        for (const LogCapture::Entry& entry : log.Entries())
            if (entry.message == NotLoaded(c.name))
                error = entry.type == LogType_Error;
        EXPECT_TRUE(error);
        RemapBuiltinFile("builtin");
    }
    // The text is the one the messages header holds.
    EXPECT_EQ(std::string(kBuiltinResourceNotLoadedPrefix) + "x" + kBuiltinResourceNotLoadedSuffix, NotLoaded("x"));
}

TEST_F(BuiltinResourceTest, LookupsBeforeSetupAnswerNullSilently)
{
    WriteStandardFile();
    {
        LogCapture log;
        // Created at start-up but not yet filled by the graphics initialisation.
        EXPECT_TRUE(Table().GetEntries().empty());
        EXPECT_EQ(Table().FindResource(kFont, "Arial.ttf"), nullptr);
        EXPECT_EQ(FindBuiltinResource(kMesh, "Cube.fbx"), nullptr);
        // No table at all: before start-up or after shut-down.
        DestroyBuiltinResourceTable();
        EXPECT_EQ(GetBuiltinResourceTable(), nullptr);
        EXPECT_EQ(FindBuiltinResource(kFont, "Arial.ttf"), nullptr);
        SetupBuiltinResourceTable();  // nothing to fill
        EXPECT_EQ(GetBuiltinResourceTable(), nullptr);
        EXPECT_TRUE(log.Entries().empty());
    }
    CreateBuiltinResourceTable();
    SetupBuiltinResourceTable();
    EXPECT_NE(FindBuiltinResource(kFont, "Arial.ttf"), nullptr);
    // A second creation keeps the filled table.
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    CreateBuiltinResourceTable();
    EXPECT_EQ(GetBuiltinResourceTable(), table);
    EXPECT_FALSE(table->GetEntries().empty());
}

TEST_F(BuiltinResourceTest, TheResourceFilePathComesFromTheInstalledFunction)
{
    // No remap: the installed function names a file of the data folder itself.
    WriteResourceFile("engine resources.assets", {{kFont, 10102, "installed font"}});
    SetBuiltinResourcesPathFunction([] { return std::string("engine resources.assets"); });
    SetupBuiltinResourceTable();
    EXPECT_EQ(Table().GetResourceFilePath(), "engine resources.assets");
    Object* font = Table().FindResource(kFont, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetName(), "installed font");

    SetBuiltinResourcesPathFunction(nullptr);
    EXPECT_EQ(GetBuiltinResourcesFilePath(), kBuiltinResourcesFileName);
}

TEST_F(BuiltinResourceTest, AddedRowsKeepTheTableSorted)
{
    WriteResourceFile("extra", {{kMesh, 5, "five"}, {kMesh, 6, "six"}});
    Table().SetResourceFilePath("extra");
    Table().AddEntry(5, "b", "Mesh");
    Table().AddEntry(6, "a", "Mesh");
    Table().AddEntry(7, "a", "Font");
    Table().AddEntry(8, "a", "NoSuchClass");
    const auto entries = Table().GetEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].classId, -1);
    EXPECT_EQ(entries[1].classId, kMesh);
    EXPECT_EQ(entries[2].classId, kFont);
    EXPECT_STREQ(entries[3].name, "b");
    ASSERT_NE(Table().FindResource(kMesh, "a"), nullptr);
    EXPECT_STREQ(Table().FindResource(kMesh, "a")->GetName(), "six");
    EXPECT_STREQ(Table().FindResource(kMesh, "b")->GetName(), "five");
}
}  // namespace
