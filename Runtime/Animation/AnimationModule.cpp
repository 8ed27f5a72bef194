#include "Runtime/Animation/AnimationModule.h"

void RegisterAnimationModuleClasses()
{
    // Animation (111), AnimationClip (74) and Motion (207) register from the
    // player's class list; the animator library enters its own classes
    // after calling this.
}

ModuleHooks GetAnimationModuleHooks()
{
    // The legacy component has no internal calls of its own yet.
    return ModuleHooks{&RegisterAnimationModuleClasses, nullptr};
}

void AddAnimationModuleRegistration()
{
    RegisterModuleHooks(GetAnimationModuleHooks());
}
