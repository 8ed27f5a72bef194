/*
 * Finds engine assets by name and class through a sorted table of reserved instance ids.
 * RegisterEngineResources feeds the fixed rows to AddEntry, which looks up the class id, reserves
 * the instance id and inserts in order; FindResource searches with the same ordering and resolves
 * the id to an object. The free functions work on one shared table, which is created empty and
 * filled by a separate call. Class registration, the persistent manager and the path function have
 * to be in place before that fill, because their answers are stored in the rows.
 */
#include "Runtime/Player/BuiltinResources.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"

namespace
{
// Engine code relies on these local ids, names and classes; the file's
// other contents are its own business. The order is the order of adding,
// which only matters for rows that compare equal.
constexpr BuiltinResourceRow kEngineResourceRows[] = {
    {60, "Shadow-ScreenBlur.shader", "Shader"},
    {61, "Camera-DepthTexture.shader", "Shader"},
    {62, "Camera-DepthNormalTexture.shader", "Shader"},
    {63, "Internal-PrePassLighting.shader", "Shader"},
    {64, "Internal-PrePassCollectShadows.shader", "Shader"},
    {65, "Internal-CombineDepthNormals.shader", "Shader"},
    {66, "Internal-BlitCopy.shader", "Shader"},
    {67, "Shadow-ScreenBlurRotated.shader", "Shader"},
    {68, "Internal-Clear.shader", "Shader"},
    {102, "Internal-Flare.shader", "Shader"},
    {105, "Internal-Halo.shader", "Shader"},
    {10001, "Soft.psd", "Texture2D"},
    {9000, "Internal-GUITextureClip.shader", "Shader"},
    {9001, "Internal-GUITextureClipText.shader", "Shader"},
    {9002, "Internal-GUITexture.shader", "Shader"},
    {9003, "Internal-GUITextureBlit.shader", "Shader"},
    {10100, "Arial.ttf", "Material"},
    {10101, "Font.shader", "Shader"},
    {10102, "Arial.ttf", "Font"},
    {10103, "Arial.ttf", "Texture2D"},
    {10202, "Cube.fbx", "Mesh"},
    {10206, "New-Cylinder.fbx", "Mesh"},
    {10207, "New-Sphere.fbx", "Mesh"},
    {10208, "New-Capsule.fbx", "Mesh"},
    {10209, "New-Plane.fbx", "Mesh"},
    {10210, "Quad.fbx", "Mesh"},
    {10211, "icosphere.fbx", "Mesh"},
    {10212, "icosahedron.fbx", "Mesh"},
    {10213, "pyramid.fbx", "Mesh"},
    {10200, "Sphere.fbx", "Mesh"},
    {10203, "Cylinder.fbx", "Mesh"},
    {10204, "Plane.fbx", "Mesh"},
    {10205, "Capsule.fbx", "Mesh"},
    {10401, "EscToExit_back.png", "Texture2D"},
    {10402, "EscToExit_text.png", "Texture2D"},
    {10411, "WarningSign.psd", "Texture2D"},
    {10753, "Sprites-Default.shader", "Shader"},
    {10754, "Sprites-Default.mat", "Material"},
    {11000, "GameSkin/GameSkin.guiskin", "MonoBehaviour"},
    {11001, "GameSkin/box.png", "Texture2D"},
    {11002, "GameSkin/button active.png", "Texture2D"},
    {11003, "GameSkin/button hover.png", "Texture2D"},
    {11004, "GameSkin/button on hover.png", "Texture2D"},
    {11005, "GameSkin/button on.png", "Texture2D"},
    {11006, "GameSkin/button.png", "Texture2D"},
    {11007, "GameSkin/horizontal scrollbar thumb.png", "Texture2D"},
    {11008, "GameSkin/horizontal scrollbar.png", "Texture2D"},
    {11009, "GameSkin/horizontalslider.png", "Texture2D"},
    {11010, "GameSkin/slider thumb active.png", "Texture2D"},
    {11011, "GameSkin/slider thumb.png", "Texture2D"},
    {11012, "GameSkin/slidert humb hover.png", "Texture2D"},  // the shipped name, misspelt
    {11013, "GameSkin/toggle active.png", "Texture2D"},
    {11014, "GameSkin/toggle hover.png", "Texture2D"},
    {11015, "GameSkin/toggle on hover.png", "Texture2D"},
    {11016, "GameSkin/toggle on.png", "Texture2D"},
    {11017, "GameSkin/toggle on active.png", "Texture2D"},
    {11018, "GameSkin/toggle.png", "Texture2D"},
    {11019, "GameSkin/vertical scrollbar thumb.png", "Texture2D"},
    {11020, "GameSkin/vertical scrollbar.png", "Texture2D"},
    {11021, "GameSkin/verticalslider.png", "Texture2D"},
    {11022, "GameSkin/window on.png", "Texture2D"},
    {11023, "GameSkin/window.png", "Texture2D"},
    {11024, "GameSkin/textfield.png", "Texture2D"},
    {11025, "GameSkin/textfield on.png", "Texture2D"},
    {11026, "GameSkin/textfield hover.png", "Texture2D"},
    {11998, "DeveloperConsole", "MonoScript"},
    {11999, "UserAuthorizationDialog", "MonoScript"},
    {12000, "Terrain", "MonoScript"},
    {12001, "GUISkin", "MonoScript"},
};

/// strcmp order on the names, then ascending class id. string_view compares
/// its bytes as unsigned char, as strcmp does.
bool EntryBefore(std::string_view nameA, int classA, std::string_view nameB, int classB)
{
    // Insertion and lookup both order by this function; if they differed, the binary search would
    // miss rows that exist. Case counts: "Quad.fbx" sorts before "icosphere.fbx", since 'Q' is 81
    // and 'i' is 105.
    const int order = nameA.compare(nameB);
    // The class decides between equal names: "Arial.ttf" has a Material, a Font and a Texture2D
    // row, which end up side by side in class id order.
    return order != 0 ? order < 0 : classA < classB;
}

std::unique_ptr<BuiltinResourceTable> s_Table;
// Null selects the default file name in GetBuiltinResourcesFilePath.
BuiltinResourcesPathFunction s_PathFunction = nullptr;

// The initializer exists for its call, which registers the pair while statics are being
// initialised. The table pointer above is constant-initialised, so it is already null by then.
int s_StartupRegistration = RegisterStartupShutdownPair(0, &CreateBuiltinResourceTable, &DestroyBuiltinResourceTable, 0);
}  // namespace

std::span<const BuiltinResourceRow> GetEngineResourceRows()
{
    return kEngineResourceRows;
}

void BuiltinResourceTable::RegisterEngineResources()
{
    m_Entries.clear();
    // Has to come before the loop, because AddEntry reserves each id against this path. It also
    // replaces a path given earlier through SetResourceFilePath.
    m_ResourceFilePath = GetBuiltinResourcesFilePath();
    m_Entries.reserve(std::size(kEngineResourceRows));
    for (const BuiltinResourceRow& row : kEngineResourceRows)
        AddEntry(row.localId, row.name, row.className);
}

void BuiltinResourceTable::AddEntry(int32_t localId, const char* name, const char* className)
{
    BuiltinResourceEntry entry;
    entry.name = name;
    // An unknown class name does not stop the row from being added with -1, so a lookup with the
    // real class id misses it without a message.
    entry.classId = StringToClassId(className);
    entry.localId = localId;
    // Without a persistent manager there is no file to reserve an id in;
    // the row then resolves to nothing and its lookups report the failure.
    PersistentManager* manager = GetPersistentManagerPtr();
    // Worked out once per row: a manager or path that arrives later does not change rows already
    // added. They have to be registered again.
    entry.instanceId = manager ? manager->InstanceIDFromPathAndLocalID(m_ResourceFilePath, localId) : 0;
    // After any equal rows, so that equal keys keep the order they were added in.
    auto position = std::upper_bound(m_Entries.begin(), m_Entries.end(), entry,
                                     [](const BuiltinResourceEntry& a, const BuiltinResourceEntry& b) {
                                         return EntryBefore(a.name, a.classId, b.name, b.classId);
                                     });
    // Inserting can move the rows, so a span taken from GetEntries must not be kept across this
    // call.
    m_Entries.insert(position, entry);
}

Object* BuiltinResourceTable::FindResource(int classId, std::string_view name) const
{
    // Lands on the first row not ordered before (name, classId). Among rows with equal keys that
    // is the one added earliest, since AddEntry inserts after its equals.
    auto found = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                                  [classId](const BuiltinResourceEntry& entry, std::string_view key) {
                                      // The searched value is only the name, so the class id comes
                                      // in through the capture.
                                      return EntryBefore(entry.name, entry.classId, key, classId);
                                  });
    // The search gives a position, not a match: with the engine rows, a Mesh named "Cone.fbx"
    // lands on "Cube.fbx" and is rejected by the name test. The end test comes first because the
    // end iterator must not be dereferenced.
    if (found == m_Entries.end() || found->classId != classId || std::string_view(found->name) != name)
        return nullptr;

    Object* object = ResolveInstanceId(found->instanceId);
    // The typed FindResource casts with static_cast, so this test is what makes that cast valid.
    // An object of a derived class passes.
    if (object && IsDerivedFrom(object->GetClassId(), classId))
        return object;
    // Reached both when nothing was resolved and when the object has the wrong class. The failure
    // is not remembered, so each further lookup tries again and logs again.
    LogError(std::string(kBuiltinResourceNotLoadedPrefix) + std::string(name) + kBuiltinResourceNotLoadedSuffix);
    return nullptr;
}

BuiltinResourceTable* GetBuiltinResourceTable()
{
    // The table keeps ownership; the pointer dangles after DestroyBuiltinResourceTable.
    return s_Table.get();
}

void CreateBuiltinResourceTable()
{
    if (!s_Table)
        s_Table = std::make_unique<BuiltinResourceTable>();
}

void DestroyBuiltinResourceTable()
{
    // Frees the rows only. They hold ids, not object pointers, so objects already loaded are not
    // touched here.
    s_Table.reset();
}

void SetupBuiltinResourceTable()
{
    // Does nothing before CreateBuiltinResourceTable, and a table created later stays empty until
    // this is called again.
    if (s_Table)
        s_Table->RegisterEngineResources();
}

Object* FindBuiltinResource(int classId, std::string_view name)
{
    return s_Table ? s_Table->FindResource(classId, name) : nullptr;
}

void SetBuiltinResourcesPathFunction(BuiltinResourcesPathFunction function)
{
    // Rows already in the table keep their ids; a new function takes effect for them at the next
    // RegisterEngineResources.
    s_PathFunction = function;
}

std::string GetBuiltinResourcesFilePath()
{
    // Asked anew on each call, with no cached result.
    return s_PathFunction ? s_PathFunction() : std::string(kBuiltinResourcesFileName);
}
