#pragma once
// The component shortcuts of VornaEngine.Component and VornaEngine.GameObject
// (transform, rigidbody, camera ...), as data: the class each one finds on
// the game object and whether it takes only that very class ("exact") or
// derived classes too ("kind", the first in component order).
#include <cstddef>

class Object;

namespace Vorna
{
class GameObject;
}

struct ComponentShortcut
{
    const char* name;
    int classId;
    bool exact;
};

enum class ComponentShortcutKind : int
{
    Transform,
    Rigidbody,
    Camera,
    Light,
    Animation,
    Renderer,
    Audio,
    GuiText,
    GuiTexture,
    Collider,
};

inline constexpr ComponentShortcut kComponentShortcuts[] = {
    {"transform", 4, true},    {"rigidbody", 54, false}, {"camera", 20, true},      {"light", 108, true},
    {"animation", 111, true},  {"renderer", 25, false},  {"audio", 82, false},      {"guiText", 132, false},
    {"guiTexture", 131, false}, {"collider", 56, false},
};

/// The game object's component for the shortcut; null when it has none or
/// the class is not part of this build.
Object* FindShortcutComponent(Vorna::GameObject& gameObject, ComponentShortcutKind kind);
