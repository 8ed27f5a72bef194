#pragma once
// What the game-object bindings install below them when the internal calls
// are registered: the scripting layer's maker of script assets for the
// adds of components by managed type.
void InstallGameObjectBindingHooks();
