#pragma once
// The animation module's entry in the engine's module table: its class list
// and its script-binding registration. This library holds the legacy part
// (Animation, AnimationClip, Motion); the animator library above it adds its
// own classes to the same list.
#include "Runtime/Core/Startup/StartupRegistry.h"

/// Enters the class callbacks of the module's classes that the player's
/// class list does not register from its rows. Animation, AnimationClip and
/// Motion have rows (their bindings carry the set-up and clean-up), so the
/// legacy part enters none itself.
void RegisterAnimationModuleClasses();
/// The module's class list and script bindings, for RegisterModuleHooks.
ModuleHooks GetAnimationModuleHooks();
/// RegisterModuleHooks(GetAnimationModuleHooks()).
void AddAnimationModuleRegistration();
