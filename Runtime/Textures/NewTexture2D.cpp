/*
 * Creates a Texture2D by class id and runs Reset before FinishLoad, so that finishing works on a
 * reset object.
 */
#include "Runtime/Textures/NewTexture2D.h"

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Textures/Texture2D.h"

Texture2D* NewTexture2D(int memoryLabel)
{
    Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, memoryLabel, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<Texture2D*>(object);
}
