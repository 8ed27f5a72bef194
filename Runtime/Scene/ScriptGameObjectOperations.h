#pragma once
// The engine side of the scripts' game-object creation and of their adds of
// components by class name and by managed type. Each answers the engine
// object; the binding hands out its managed wrapper. A refused add is
// logged (mode 4, the game object as context) and answers null.
//
// Main thread only.

class Object;
struct ScriptingClass;

namespace Vorna
{
class Component;
class GameObject;
}  // namespace Vorna

/// Makes a new script asset for a script class that has none (or, when
/// asked, regardless), registered with the scripting manager; null when
/// none can be made. The scripting layer installs it; until then no script
/// asset is ever made here.
using ScriptForClassFactory = Object* (*)(ScriptingClass* klass);
void InstallScriptForClassFactory(ScriptForClassFactory factory);

/// The name's game object, "New Game Object" for a null name, with a
/// transform. Null when out of memory.
Vorna::GameObject* CreateGameObjectForScript(const char* name);
/// An engine class by name, else a loaded script's class by name.
Vorna::Component* AddComponentByNameForScript(Vorna::GameObject& gameObject, const char* className);
/// A script behaviour for a script class (its loaded script asset, or a new
/// one when it has none or alwaysNewScript), else the engine class of the
/// type's name. A null type answers null without a word.
Vorna::Component* AddComponentByTypeForScript(Vorna::GameObject& gameObject, ScriptingClass* klass,
                                              bool alwaysNewScript);
