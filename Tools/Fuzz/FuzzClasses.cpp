#include "Tools/Fuzz/FuzzClasses.h"

#include <vector>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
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
    RegisterCoreClassTransfers();
}
