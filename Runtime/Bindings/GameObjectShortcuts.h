#pragma once
// The shortcuts that VornaEngine.GameObject has besides those it shares with
// VornaEngine.Component (ComponentShortcuts.h), as data.
#include "Runtime/Bindings/ComponentShortcuts.h"

enum class GameObjectShortcutKind : int
{
    Rigidbody2D,
    ConstantForce,
    NetworkView,
    GuiElement,
    Collider2D,
    HingeJoint,
    ParticleEmitter,
    ParticleSystem,
};

// Every one matches by kind. No class of this build has the network view's
// id, so that shortcut always answers null.
inline constexpr ComponentShortcut kGameObjectShortcuts[] = {
    {"rigidbody2D", 50, false}, {"constantForce", 75, false},  {"networkView", 148, false},
    {"guiElement", 133, false}, {"collider2D", 53, false},     {"hingeJoint", 59, false},
    {"particleEmitter", 88, false}, {"particleSystem", 198, false},
};

/// The game object's component for the shortcut; null when it has none or
/// the class is not part of this build.
Object* FindShortcutComponent(Vorna::GameObject& gameObject, GameObjectShortcutKind kind);
