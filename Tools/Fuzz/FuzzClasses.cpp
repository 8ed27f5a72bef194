#include "Tools/Fuzz/FuzzClasses.h"

#include <cstdlib>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tools/Serialize/SerializedFileWriter.h"

void InitializeFuzzClasses()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.push_back(BindClass<FuzzImage>());
        return all;
    }();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
    CreateTagsAndLayers();
}

namespace
{
template <class T>
T* New()
{
    return static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
}

FuzzBaseFile Written(const char* name, SerializedFileWriter& writer, const SerializedFileWriteOptions& options = {})
{
    FuzzBaseFile base{name, {}, {}};
    if (!writer.WriteToMemory(options, base.file))
        std::abort();  // the fuzz set-up itself is broken
    base.image = writer.GetResourceImage(kResourceImageRegular).Bytes();
    return base;
}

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
            for (TypeTree& field : older.m_Children)
                if (field.m_Name == "m_LocalScale")
                    field.m_Name = "m_Scale";
            SerializedFileWriter writer;
            writer.AddObject(*player);
            writer.AddObject(*root);
            writer.AddObject(*wing);
            writer.AddObject(*child);
            writer.SetTypeTree(Transform::kClassId, older);
            SerializedFileWriteOptions options;
            options.typeTrees = true;
            all.push_back(Written("layouts", writer, options));
        }
        {
            SerializedFileWriter writer;
            writer.AddObject(*NewImage("Imaged", 8, true));
            writer.AddObject(*NewImage("Small", 2, true));
            all.push_back(Written("image", writer));
        }
        return all;
    }();
    return bases;
}
