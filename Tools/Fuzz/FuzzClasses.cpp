/*
 * Registers the classes that serialized-file fuzzing needs, builds small object graphs from them
 * and stores the graphs as files in memory. InitializeFuzzClasses has to run first, because the
 * objects are created by class ID through the registry it fills. GetFuzzBaseFiles then gives each
 * group of objects its own writer and passes that to Written, which returns the file's bytes and
 * its resource image together. The objects are handed around as raw pointers and nothing here
 * destroys them.
 */
#include "Tools/Fuzz/FuzzClasses.h"

#include <cstdlib>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tools/Serialize/SerializedFileWriter.h"

// Call this once per process: the static guards only the binding list, while the registry steps
// after it run at every call.
void InitializeFuzzClasses()
{
    // Static, so the bindings outlive the registration that reads them. FuzzImage is added by hand
    // because it belongs to the tools and not to an engine list.
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        all.insert(all.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        all.insert(all.end(), GetParticlesClassBindings().begin(), GetParticlesClassBindings().end());
        all.push_back(BindClass<FuzzImage>());
        return all;
    }();
    // The order matters: the tables exist before classes are registered in them, all classes are
    // registered before they are initialized, and the tags and layers come last, once the classes
    // are ready.
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
    CreateTagsAndLayers();
}

namespace
{
// The cast is unchecked; it holds because the class ID comes from the same T.
template <class T>
T* New()
{
    return static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}

// Writes what was added to the writer and pairs the bytes with a name. A failed write aborts
// instead of returning an empty base, which would leave fuzzing with nothing to mutate.
FuzzBaseFile Written(const char* name, SerializedFileWriter& writer, const SerializedFileWriteOptions& options = {})
{
    FuzzBaseFile base{name, {}, {}};
    if (!writer.WriteToMemory(options, base.file))
        std::abort();  // the fuzz set-up itself is broken
    // Copied after the write, so that it holds what the objects put there while being stored.
    base.image = writer.GetResourceImage(kResourceImageRegular).Bytes();
    return base;
}

// Makes a square image of width * width one-byte pixels. The values climb by 7 from 3 and wrap at
// 256: pixel 36 is 255 and pixel 37 is 6. The last argument chooses between pixels in the resource
// image and pixels in the file itself.
FuzzImage* NewImage(const char* name, int width, bool inImage)
{
    FuzzImage* image = New<FuzzImage>();
    image->SetName(name);
    image->m_Width = width;
    for (int i = 0; i < width * width; ++i)
        image->m_Pixels.push_back(uint8_t(i * 7 + 3));
    image->m_InImage = inImage;
    return image;
}
}  // namespace

// Returns nine objects: the mesh, then game object, transform, filter and renderer for each of the
// two game objects. Callers add all of them to one writer, so the references between them stay
// inside the file.
std::vector<Object*> MakeFuzzRendererScene()
{
    // A mesh of two sub-meshes (a triangle each).
    auto* mesh = New<Mesh>();
    // Reset comes before the fields are set, here and for the components below, so that it cannot
    // wipe them.
    mesh->Reset();
    const Vector3f positions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    MeshScripting::SetVertices(*mesh, positions, 6);
    // The count is set before the indices, so that sub-mesh 1 exists when its triangle arrives.
    // The indices 0 to 5 cover the six vertices exactly.
    mesh->SetSubMeshCount(2);
    const int32_t first[3] = {0, 1, 2};
    const int32_t second[3] = {3, 4, 5};
    mesh->SetIndicesFromInts(first, 3, 0, kMeshTriangles);
    mesh->SetIndicesFromInts(second, 3, 1, kMeshTriangles);

    std::vector<Object*> objects{mesh};
    Transform* root = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        Vorna::GameObject* gameObject = New<Vorna::GameObject>();
        gameObject->SetName(i == 0 ? "Hull" : "Turret");
        Transform* transform = New<Transform>();
        transform->Reset();
        gameObject->AttachComponent(*transform);
        if (root != nullptr)
            transform->SetParent(root);
        else
            root = transform;
        auto* filter = New<MeshFilter>();
        filter->Reset();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        renderer->Reset();
        gameObject->AttachComponent(*renderer);
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        // The second renderer draws from a static batch with three slots
        // under the first's transform, lightmapped.
        if (i == 1)
        {
            // Makes the slots before they are given indices. Slots 0 and 1 take sub-meshes 0 and
            // 1, while slot 2 takes 7, beyond the mesh's last sub-mesh, 1.
            renderer->SetMaterialCount(3);
            for (int slot = 0; slot < 3; ++slot)
                renderer->SetSubsetIndex(slot, uint32_t(slot == 2 ? 7 : slot));
            // The first pass has already set root, so it is not null here.
            renderer->SetStaticBatchRoot(PPtr<Transform>(root));
            renderer->SetLightmapIndex(4);
        }
        objects.insert(objects.end(), {gameObject, transform, filter, renderer});
    }
    return objects;
}

// The references set here point back into the returned group: the system is its own birth
// sub-emitter and its own transform is the collision plane. A reader therefore meets a cycle whose
// ends all lie in the same file.
std::vector<Object*> MakeFuzzParticleSystem()
{
    Vorna::GameObject* gameObject = New<Vorna::GameObject>();
    gameObject->SetName("Smoke");
    Transform* transform = New<Transform>();
    transform->Reset();
    gameObject->AttachComponent(*transform);
    auto* system = New<ParticleSystem>();
    system->Reset();
    gameObject->AttachComponent(*system);
    // Every module on, each with a value its repairs must catch or keep, so
    // that mutations land in every module's fields.
    for (ParticleSystemModule* module : std::initializer_list<ParticleSystemModule*>{
             &system->GetInitialModule(), &system->GetShapeModule(), &system->GetEmissionModule(),
             &system->GetSizeModule(), &system->GetRotationModule(), &system->GetColorModule(),
             &system->GetUVModule(), &system->GetVelocityModule(), &system->GetForceModule(),
             &system->GetExternalForcesModule(), &system->GetClampVelocityModule(), &system->GetSizeBySpeedModule(),
             &system->GetRotationBySpeedModule(), &system->GetColorBySpeedModule(), &system->GetCollisionModule(),
             &system->GetSubModule()})
        module->SetEnabled(true);
    system->GetEmissionModule().m_BurstCount = 4;
    // The two-curve and two-gradient states bring both the minimum and the maximum side into use,
    // where a constant would need neither.
    system->GetInitialModule().m_StartSize.m_MinMaxState = kMinMaxCurveTwoCurves;
    system->GetInitialModule().m_StartColor.m_MinMaxState = kMinMaxGradientTwoGradients;
    system->GetVelocityModule().m_Z.m_MaxCurve.AddKey(Keyframe(0.5f, 2.0f));
    system->GetUVModule().m_TilesX = 4;
    system->GetUVModule().m_TilesY = 2;
    system->GetShapeModule().m_Type = ShapeModule::kMesh;
    system->GetSubModule().m_SubEmitters[SubModule::kBirth][0] = PPtr<ParticleSystem>(system);
    system->GetCollisionModule().m_Planes[0] = PPtr<Transform>(transform);
    // Its renderer in mesh mode and sorting, so that mutations reach the
    // render and sort modes, the size limits and the mesh references.
    auto* renderer = New<ParticleSystemRenderer>();
    renderer->Reset();
    renderer->GetSettings().renderMode = kParticleRenderMesh;
    renderer->GetSettings().sortMode = kParticleSortByDepth;
    gameObject->AttachComponent(*renderer);
    return {gameObject, transform, system, renderer};
}

// Builds the files on the first call and returns the same vector from then on. The order is tags,
// hierarchy, externals, layouts, image, renderers, particles; a caller that picks by position
// depends on it, so new files belong at the end.
const std::vector<FuzzBaseFile>& GetFuzzBaseFiles()
{
    // The objects stay alive with the process: the files are made once.
    static const std::vector<FuzzBaseFile> bases = [] {
        std::vector<FuzzBaseFile> all;
        Object* tags = CreateObjectFromCode(TagManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        {
            SerializedFileWriter writer;
            writer.AddObject(*tags, 1);
            all.push_back(Written("tags", writer));
        }

        // These four objects go into the hierarchy, externals and layouts files, so a change to
        // them alters all three.
        Vorna::GameObject* player = New<Vorna::GameObject>();
        player->SetName("Player");
        Transform* root = New<Transform>();
        player->AttachComponent(*root);
        Vorna::GameObject* wing = New<Vorna::GameObject>();
        wing->SetName("Wing");
        Transform* child = New<Transform>();
        wing->AttachComponent(*child);
        child->SetParent(root);
        {
            SerializedFileWriter writer;
            writer.AddObject(*tags);
            writer.AddObject(*player);
            writer.AddObject(*root);
            writer.AddObject(*wing);
            writer.AddObject(*child);
            all.push_back(Written("hierarchy", writer));
        }
        {
            // The child and its game object; the parent lives elsewhere.
            SerializedFileWriter writer;
            writer.AddForeignObject(root->GetInstanceId(), "sharedassets0.assets", 5);
            // The root's entry above turns the child's parent link into an external reference.
            // This one adds a second outside file, named by an archive path instead of a plain
            // file name.
            writer.AddForeignObject(player->GetInstanceId(), "archive:/level.bundle/CAB-2", 3);
            writer.AddObject(*wing);
            writer.AddObject(*child);
            writer.AddObject(*NewImage("Inline", 4, false));
            all.push_back(Written("externals", writer));
        }
        {
            // The hierarchy with its classes' type trees, the transform's an
            // older layout (a field under a name it no longer has), so that
            // its objects are read by conversion.
            TypeTree older;
            GenerateTypeTree(*root, older, kReadWriteFromSerializedFile | kSerializedFileData);
            // Only the name changes, so the tree keeps its field types and order while a lookup of
            // m_LocalScale by name finds nothing.
            for (TypeTree& field : older.m_Children)
                if (field.m_Name == "m_LocalScale")
                    field.m_Name = "m_Scale";
            SerializedFileWriter writer;
            writer.AddObject(*player);
            writer.AddObject(*root);
            writer.AddObject(*wing);
            writer.AddObject(*child);
            // The tree is set per class, so the one made from root also covers child.
            writer.SetTypeTree(Transform::kClassId, older);
            SerializedFileWriteOptions options;
            options.typeTrees = true;
            all.push_back(Written("layouts", writer, options));
        }
        {
            // Two images share one companion, 64 bytes and 4, so at least one of them starts at an
            // offset other than 0.
            SerializedFileWriter writer;
            writer.AddObject(*NewImage("Imaged", 8, true));
            writer.AddObject(*NewImage("Small", 2, true));
            all.push_back(Written("image", writer));
        }
        {
            SerializedFileWriter writer;
            for (Object* object : MakeFuzzRendererScene())
                writer.AddObject(*object);
            all.push_back(Written("renderers", writer));
        }
        {
            SerializedFileWriter writer;
            for (Object* object : MakeFuzzParticleSystem())
                writer.AddObject(*object);
            all.push_back(Written("particles", writer));
        }
        return all;
    }();
    return bases;
}
