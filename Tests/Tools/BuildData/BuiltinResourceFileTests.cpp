// The built-in resource file of the demo data, loaded as the player loads
// it: every row of the engine's table resolves through the table with its
// class, or Content/Builtin.json names who writes it; the rows that file
// writes hold what their imports made.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tools/BuildData/DataFolderBuilder.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tools/Serialize/LogReportScope.h"

using nlohmann::json;

namespace
{
// A file that cannot be opened reads as empty text, and empty or malformed text parses to a
// discarded value instead of throwing, so callers check is_object() first. The last argument lets
// the description hold comments.
json ReadDescription(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text, nullptr, false, true);
}

// Each test gets its own device, persistent manager, shader runtime and resource table. All of
// these are process-wide, so whatever SetUp creates TearDown must take down again, or the next
// test would start from leftovers.
class BuiltinResourceFile : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        InitializeBuildDataClasses();
        // As the player runs: in the data folder, the resource file under
        // its library path.
        SetCurrentDirectory(VORNA_DEMO_DATA);
        CreatePersistentManager();
        InitializeManagerTableClassIds();
        InitializeShaderRuntime();
        // The table's file is known by its library path name; the remap leads that name to the
        // real file in the demo folder. It is set before the table is created and filled, so no
        // lookup can come earlier.
        GetPersistentManager().SetPathRemap(kDefaultResourcesPathName,
                                            AppendPathName(VORNA_DEMO_DATA, kDefaultResourcesFileName));
        CreateBuiltinResourceTable();
        SetupBuiltinResourceTable();
    }
    void TearDown() override
    {
        // The table goes first, while the objects and the manager behind it still exist. The
        // manager slots are emptied before all registered objects are destroyed, so that no slot
        // is left pointing at a destroyed one. The device was set first and goes last.
        DestroyBuiltinResourceTable();
        for (int slot = 0; slot < kManagerSlotCount; ++slot)
            SetManagerByIndex(slot, nullptr);
        DestroyAllRegisteredObjects();
        CleanupShaderRuntime();
        CleanupPersistentManager();
        ClearCurrentDirectory();
        SetGfxDevice(nullptr);
    }
};
}  // namespace

// Splits the description into the rows written here and the rows left to an owner, then looks up
// every engine row by class and name. A written row must load; an owned row may be missing, but if
// it is found its class must fit.
TEST_F(BuiltinResourceFile, EveryRowResolvesWithItsClassOrNamesItsOwner)
{
    const json description = ReadDescription(VORNA_BUILTIN_DESCRIPTION);
    ASSERT_TRUE(description.is_object());
    std::map<int, std::string> written, owned;
    // An entry with a script has its class taken as MonoBehaviour without reading a "class" key;
    // the other entries must name theirs.
    for (const json& entry : description["resources"])
        written[entry["localId"].get<int>()] =
            entry.contains("script") ? std::string("MonoBehaviour") : entry["class"].get<std::string>();
    // A null owner is stored as an empty string, so the row still counts as owned: the check below
    // asks only whether the id is present.
    for (const json& entry : description["owners"])
        owned[entry["localId"].get<int>()] = entry["owner"].is_null() ? "" : entry["owner"].get<std::string>();

    // Counts every row found, written or owned. The closing check wants at least twelve more than
    // the written ones: with 30 written, 42 must resolve.
    int resolved = 0;
    for (const BuiltinResourceRow& row : GetEngineResourceRows())
    {
        SCOPED_TRACE(std::to_string(row.localId) + " " + row.name);
        const bool isWritten = written.count(row.localId) != 0;
        // Unequal truth values mean exactly one of the two: a row in both lists fails, and so does
        // a row in neither.
        EXPECT_NE(isWritten, owned.count(row.localId) != 0) << "written here or given to its owner, not both";
        const int classId = StringToClassId(row.className);
        std::vector<std::string> reports;
        Object* object;
        {
            // The inner braces end the scope right after the lookup, so reports holds only what
            // this row's load gave.
            LogReportScope scope(reports);
            object = FindBuiltinResource(classId, row.name);
        }
        if (object)
        {
            ++resolved;
            // A derived class is enough here, since the lookup asks by the row's class; the class
            // name in the description must match the row exactly, further down.
            EXPECT_TRUE(IsDerivedFrom(object->GetClassId(), classId));
        }
        if (!isWritten)
            continue;
        EXPECT_EQ(written[row.localId], row.className);
        // Ends the whole test, not just this row, because the lines below use the object. The
        // first report, if there is one, tells why the load failed.
        ASSERT_NE(object, nullptr) << (reports.empty() ? "" : reports.front());
        if (auto* behaviour = dynamic_cast<MonoBehaviour*>(object))
        {
            // Without a scripting runtime here only the behaviour's own part
            // reads (the script's fields are read where scripts run); its
            // script is the built-in one beside it.
            MonoScript* script = behaviour->GetScript();
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(script->GetScriptClassName(), "GUISkin");
            // Leaves out the report and name checks below, which are for the other written
            // objects.
            continue;
        }
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(reports.empty()) << reports.front();
        EXPECT_STREQ(static_cast<NamedObject*>(object)->GetName(), row.name);
    }
    // What the demo's own description writes resolves too: the shaders,
    // the cookie and the font.
    EXPECT_GE(resolved, int(written.size()) + 12);
}

TEST_F(BuiltinResourceFile, PrimitiveMeshesAndGUITexturesHoldTheirImports)
{
    // Extents are half sizes: the cube's 0.5 is an edge of 1, the plane's 5 a side of 10. The cube
    // has 6 faces of 4 corners, 24 vertices, and 6 x 2 triangles, 36 indices; the plane has 11 x
    // 11 vertices and 10 x 10 cells of 6 indices, 600.
    struct MeshCase
    {
        const char* name;
        uint32_t vertices;
        uint32_t indices;
        float extentX, extentY, extentZ;
    };
    // Counts of the recipes' flat or seamed layouts; sizes as the engine's
    // primitives have them.
    const MeshCase kMeshes[] = {
        {"Cube.fbx", 24, 36, 0.5f, 0.5f, 0.5f},
        {"Quad.fbx", 4, 6, 0.5f, 0.5f, 0.0f},
        {"Plane.fbx", 121, 600, 5.0f, 0.0f, 5.0f},
        {"New-Plane.fbx", 121, 600, 5.0f, 0.0f, 5.0f},
        {"Sphere.fbx", 425, 2160, 0.5f, 0.5f, 0.5f},
        {"New-Capsule.fbx", 448, 2304, 0.5f, 1.0f, 0.5f},
        {"Cylinder.fbx", 100, 288, 0.5f, 1.0f, 0.5f},
    };
    for (const MeshCase& c : kMeshes)
    {
        SCOPED_TRACE(c.name);
        auto* mesh = GetBuiltinResourceTable()->FindResource<Mesh>(c.name);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh->GetTotalIndexCount(), c.indices);
        // Must hold before submesh 0 is read; as the only one, it has to cover the mesh's whole
        // index count.
        ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
        EXPECT_EQ(mesh->GetSubMesh(0).indexCount, c.indices);
        EXPECT_NEAR(mesh->GetLocalAABB().m_Extent.x, c.extentX, 1e-5f);
        EXPECT_NEAR(mesh->GetLocalAABB().m_Extent.y, c.extentY, 1e-5f);
        EXPECT_NEAR(mesh->GetLocalAABB().m_Extent.z, c.extentZ, 1e-5f);
        EXPECT_TRUE(mesh->GetAvailableChannels() & (1u << 1)) << "normals";
    }

    // The name is the lookup key, so folder, spaces and extension must be spelled as in the table.
    struct TextureCase
    {
        const char* name;
        TextureFormat format;
        int width, height;
    };
    const TextureCase kTextures[] = {
        {"EscToExit_back.png", kTexFormatRGBA32, 256, 48},
        {"EscToExit_text.png", kTexFormatAlpha8, 256, 48},
        {"WarningSign.psd", kTexFormatRGBA32, 64, 64},
        {"GameSkin/button.png", kTexFormatRGBA32, 16, 16},
        {"GameSkin/toggle on.png", kTexFormatRGBA32, 12, 12},
        {"GameSkin/window.png", kTexFormatRGBA32, 32, 32},
        {"GameSkin/slidert humb hover.png", kTexFormatRGBA32, 10, 12},
    };
    for (const TextureCase& c : kTextures)
    {
        SCOPED_TRACE(c.name);
        auto* texture = GetBuiltinResourceTable()->FindResource<Texture2D>(c.name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetTextureFormat(), c.format);
        EXPECT_EQ(texture->GetDataWidth(), c.width);
        EXPECT_EQ(texture->GetDataHeight(), c.height);
        EXPECT_FALSE(texture->HasMipMap()) << "GUI pictures are drawn at their size";
        EXPECT_NE(texture->GetImageData(), nullptr);
    }
}
