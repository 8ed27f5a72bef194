// VornaEngine.Component: the way to the component's game object, to the
// game object's other components and to its scripts' messages.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/ComponentShortcuts.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Mono/ScriptComponentLookup.h"

// Uses the kind's number as the row of kComponentShortcuts, so the enumerators and the rows must
// stay in the same order. Rigidbody is 1, which picks class 54 with exact false, so a derived
// class matches too; Camera is 2, which picks class 20 and that class alone.
Object* FindShortcutComponent(Vorna::GameObject& gameObject, ComponentShortcutKind kind)
{
    const ComponentShortcut& shortcut = kComponentShortcuts[size_t(kind)];
    // A class that is not registered is answered with null here, before either query sees its id.
    if (!IsClassRegistered(shortcut.classId))
        return nullptr;
    return shortcut.exact ? Vorna::QueryComponentExactType(gameObject, shortcut.classId)
                          : Vorna::QueryComponentImplementation(gameObject, shortcut.classId);
}

namespace
{
// Goes from the managed component to its native one and then to the game object. The raise must
// not return, since the null pointer would be dereferenced right after it.
Vorna::GameObject& GameObjectOrRaise(MonoObject* self)
{
    Vorna::Component& component = ScriptingObjectToReference<Vorna::Component>(self);
    Vorna::GameObject* gameObject = component.GetGameObject();
    if (!gameObject)
        RaiseVornaException("%s", kComponentWithoutGameObject);
    return *gameObject;
}

// A missing game object raises, while a missing component reaches the conversion as null.
MonoObject* Shortcut(MonoObject* self, ComponentShortcutKind kind)
{
    return ObjectToScriptingObject(FindShortcutComponent(GameObjectOrRaise(self), kind));
}
}  // namespace

MonoObject* Component_InternalGetTransform(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Transform);
}

// Passes on whatever GetGameObject returns, null included, so an unattached component does not
// raise the message that the shortcuts raise.
MonoObject* Component_InternalGetGameObject(MonoObject* self)
{
    return ObjectToScriptingObject(ScriptingObjectToReference<Vorna::Component>(self).GetGameObject());
}

MonoObject* Component_get_rigidbody(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Rigidbody);
}

MonoObject* Component_get_camera(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Camera);
}

MonoObject* Component_get_light(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Light);
}

MonoObject* Component_get_animation(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Animation);
}

MonoObject* Component_get_renderer(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Renderer);
}

MonoObject* Component_get_audio(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Audio);
}

MonoObject* Component_get_guiText(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::GuiText);
}

MonoObject* Component_get_guiTexture(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::GuiTexture);
}

MonoObject* Component_get_collider(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Collider);
}

MonoObject* Component_GetComponent(MonoObject* self, MonoObject* type)
{
    return GetComponentOfScriptingType(GameObjectOrRaise(self), type);
}

MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoObject* type)
{
    return GetComponentsOfScriptingType(GameObjectOrRaise(self), type, true, false, true);
}

// An unattached component counts as inactive: the null test comes first and answers false, where
// GameObjectOrRaise would raise.
ScriptingBool Component_get_active(MonoObject* self)
{
    Vorna::GameObject* gameObject = ScriptingObjectToReference<Vorna::Component>(self).GetGameObject();
    return BoolToScriptingBool(gameObject && Vorna::IsGameObjectActive(*gameObject));
}

// The options are accepted and not acted on, as the game object's own
// message calls do.
void Component_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t)
{
    // An unattached component raises here instead of dropping the message.
    SendMessageToScripts(GameObjectOrRaise(self), methodName, value);
}
