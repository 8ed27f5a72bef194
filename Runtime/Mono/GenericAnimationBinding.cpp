/*
 * Keeps the cache pointer in one unlocked global; installing another never deletes the previous.
 */
#include "Runtime/Mono/GenericAnimationBinding.h"

namespace
{
GenericAnimationBindingCache* s_Cache = nullptr;
}

void SetGenericAnimationBindingCache(GenericAnimationBindingCache* cache)
{
    s_Cache = cache;
}

GenericAnimationBindingCache* GetGenericAnimationBindingCache()
{
    return s_Cache;
}
