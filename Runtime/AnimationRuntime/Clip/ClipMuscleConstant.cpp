/*
 * Constructs the constant in place, so its muscle slots start at -1; a failed allocation returns
 * null.
 */
#include "Runtime/AnimationRuntime/Clip/ClipMuscleConstant.h"

#include <new>

namespace kelvora::clip
{
ClipMuscleConstant* NewClipMuscleConstant(memory::Allocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ClipMuscleConstant), 16);
    return memory ? new (memory) ClipMuscleConstant() : nullptr;
}
}  // namespace kelvora::clip
