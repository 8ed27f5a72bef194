/*
 * Supplies the do-nothing bodies of ObjectLoader and ScriptingObjectBinding and holds the loader
 * in use. The pointer starts at the default loader and SetObjectLoader swaps null for that
 * default, so GetObjectLoader can dereference it unchecked.
 */
#include "Runtime/Core/Object/ObjectServices.h"

#include "Runtime/Core/Object/ObjectRegistry.h"

namespace
{
ObjectLoader s_DefaultLoader;
ObjectLoader* s_Loader = &s_DefaultLoader;
}  // namespace

Object* ObjectLoader::LoadObject(int32_t)
{
    return nullptr;
}

Object* ObjectLoader::ReadObject(int32_t)
{
    return nullptr;
}

bool ObjectLoader::IsObjectAvailable(int32_t)
{
    return false;
}

void ObjectLoader::MakeObjectUnpersistent(int32_t, int) {}

SerializedIdentifier ObjectLoader::InstanceIdToSerializedIdentifier(int32_t)
{
    // Value-initialised to fileIndex 0 and localId 0, the pair that stands for no reference.
    return {};
}

int32_t ObjectLoader::SerializedIdentifierToInstanceId(SerializedIdentifier)
{
    return 0;
}

void ObjectLoader::CollectObjectsOfOpenFile(const char*, int, std::vector<FileObjectEntry>&) {}

void ObjectLoader::ReserveFirstInstanceIds()
{
    // Without files there are no file ids to move; run-time ids still go low.
    ReserveLowInstanceIds();
}

uint32_t ScriptingObjectBinding::NewPinnedHandle(ScriptingObject*)
{
    return 0;
}

void ScriptingObjectBinding::FreeHandle(uint32_t) {}

void ScriptingObjectBinding::SetCachedPtr(ScriptingObject*, Object*) {}

void SetObjectLoader(ObjectLoader* loader)
{
    // Only the pointer is kept; the caller owns the loader and must keep it alive until another is
    // installed.
    s_Loader = loader ? loader : &s_DefaultLoader;
}

ObjectLoader& GetObjectLoader()
{
    return *s_Loader;
}
