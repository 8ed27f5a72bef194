// VornaEngine.GameObject: creation, components, layer, activity, tags,
// searches and messages.
#include <string>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/ComponentShortcuts.h"
#include "Runtime/Bindings/GameObjectBindings.h"
#include "Runtime/Bindings/GameObjectShortcuts.h"
#include "Runtime/Bindings/PrimitiveFactory.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptComponentLookup.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Scene/GameObjectQueries.h"
#include "Runtime/Scene/ScriptGameObjectOperations.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

using Vorna::GameObject;

namespace
{
// Null until a factory is installed, and again if null is installed; GameObject_CreatePrimitive
// then returns null.
PrimitiveFactory* s_PrimitiveFactory = nullptr;

// Gives a reference, so the handlers below have no null case to test. Those that also take a name
// or tag resolve the object first and convert the text afterwards.
GameObject& Self(MonoObject* self)
{
    return ScriptingObjectToReference<GameObject>(self);
}

/// The tag number of a script's text; an undefined tag raises.
uint16_t TagOrRaise(MonoString* tag)
{
    const std::string name = ScriptingStringToUTF8(tag);
    ScriptResult<int> index = TagNameToIndex(name.c_str());
    if (index.failed)
        RaiseVornaException(index.exceptionMessage);
    return uint16_t(index.value);
}

// The two Shortcut overloads differ only in the enum type, and that type selects the
// FindShortcutComponent overload and with it the set of shortcuts searched.
MonoObject* Shortcut(MonoObject* self, ComponentShortcutKind kind)
{
    return ObjectToScriptingObject(FindShortcutComponent(Self(self), kind));
}

MonoObject* Shortcut(MonoObject* self, GameObjectShortcutKind kind)
{
    return ObjectToScriptingObject(FindShortcutComponent(Self(self), kind));
}

// Adapts CreateRuntimeScript to the factory's signature. ScriptingClass* and ScriptingClassPtr
// name the same class here, so the cast changes only the type;
// GameObject_Internal_AddComponentWithType casts the other way.
Object* NewScriptForClass(ScriptingClass* klass)
{
    return CreateRuntimeScript(reinterpret_cast<ScriptingClassPtr>(klass));
}
}  // namespace

// The factory is a plain function without state, so installing it again changes nothing.
void InstallGameObjectBindingHooks()
{
    InstallScriptForClassFactory(&NewScriptForClass);
}

// Looks the kind up in kGameObjectShortcuts and searches the game object by the entry's class id.
// The result is null when that class is not registered or no component matches.
Object* FindShortcutComponent(GameObject& gameObject, GameObjectShortcutKind kind)
{
    // The enumerator's value is the index, so the table's rows must stay in the order of
    // GameObjectShortcutKind.
    const ComponentShortcut& shortcut = kGameObjectShortcuts[size_t(kind)];
    // Tested before the query, so a class that is not registered in this program reads as a
    // missing component.
    if (!IsClassRegistered(shortcut.classId))
        return nullptr;
    // The entry chooses the match: an exact query takes only the class itself, the other also
    // accepts classes derived from it.
    return shortcut.exact ? Vorna::QueryComponentExactType(gameObject, shortcut.classId)
                          : Vorna::QueryComponentImplementation(gameObject, shortcut.classId);
}

// Only the pointer is kept and nothing here deletes it, so the factory must outlive its use, or
// null must be installed before it goes.
void InstallPrimitiveFactory(PrimitiveFactory* factory)
{
    s_PrimitiveFactory = factory;
}

PrimitiveFactory* GetPrimitiveFactory()
{
    return s_PrimitiveFactory;
}

// --- Creation and components ---

void GameObject_Internal_CreateGameObject(MonoObject* mono, MonoString* name)
{
    const std::string text = ScriptingStringToUTF8(name);
    // Tests the managed string, not the text, so that a null name stays distinct from an empty
    // one: null passes nullptr, "" passes an empty string.
    GameObject* gameObject = CreateGameObjectForScript(name ? text.c_str() : nullptr);
    // The managed object exists already, as its constructor made this call; binding ties it to the
    // new native one. If either is missing there is nothing to tie.
    if (gameObject && mono)
        BindScriptingObjectLocked(mono, gameObject);
}

MonoObject* GameObject_CreatePrimitive(int32_t type)
{
    // The range is checked before the cast, so the factory sees only values from 0 to
    // kPrimitiveTypeCount - 1. A value of -1, or the count itself, returns null without raising.
    if (type < 0 || type >= kPrimitiveTypeCount || !s_PrimitiveFactory)
        return nullptr;
    return ObjectToScriptingObject(s_PrimitiveFactory->CreatePrimitive(PrimitiveType(type)));
}

MonoObject* GameObject_AddComponent(MonoObject* self, MonoString* className)
{
    GameObject& gameObject = Self(self);
    const std::string name = ScriptingStringToUTF8(className);
    return ObjectToScriptingObject(AddComponentByNameForScript(gameObject, name.c_str()));
}

MonoObject* GameObject_Internal_AddComponentWithType(MonoObject* self, MonoObject* componentType)
{
    GameObject& gameObject = Self(self);
    ScriptingManager* manager = GetScriptingManager();
    // A null type or a missing scripting manager leaves the class null, and that null is passed on
    // to AddComponentByTypeForScript rather than rejected here.
    ScriptingClassPtr klass =
        manager && componentType ? GetScriptingTypeForSystemType(componentType, manager->GetClassCache()) : nullptr;
    return ObjectToScriptingObject(
        AddComponentByTypeForScript(gameObject, reinterpret_cast<ScriptingClass*>(klass), false));
}

MonoObject* GameObject_GetComponent(MonoObject* self, MonoObject* type)
{
    return GetComponentOfScriptingType(Self(self), type);
}

MonoObject* GameObject_FindComponentInSubtree(MonoObject* self, MonoObject* type)
{
    return FindComponentOfScriptingTypeInSubtree(Self(self), type);
}

MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* type)
{
    GameObject& gameObject = Self(self);
    // The search takes a plain C string, so this local has to live until it returns.
    const std::string name = ScriptingStringToUTF8(type);
    return FindComponentByName(gameObject, name.c_str());
}

MonoArray* GameObject_GetComponentsInternal(MonoObject* self, MonoObject* type,
                                            ScriptingBool useSearchTypeAsArrayReturnType, ScriptingBool recursive,
                                            ScriptingBool includeInactive)
{
    // The runtime's booleans are converted one by one, in the order of the parameters: array type,
    // recursion, inactive objects.
    return GetComponentsOfScriptingType(Self(self), type, ScriptingBoolToBool(useSearchTypeAsArrayReturnType),
                                        ScriptingBoolToBool(recursive), ScriptingBoolToBool(includeInactive));
}

// --- Shortcuts ---

MonoObject* GameObject_get_transform(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Transform);
}

MonoObject* GameObject_get_rigidbody(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Rigidbody);
}

MonoObject* GameObject_get_rigidbody2D(MonoObject* self)
{
    // Rigidbody2D belongs to GameObjectShortcutKind, so this goes through the table used in this
    // file, unlike the 3D rigidbody above. A new getter must name the enum that has its entry.
    return Shortcut(self, GameObjectShortcutKind::Rigidbody2D);
}

MonoObject* GameObject_get_camera(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Camera);
}

MonoObject* GameObject_get_light(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Light);
}

MonoObject* GameObject_get_animation(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Animation);
}

MonoObject* GameObject_get_constantForce(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::ConstantForce);
}

MonoObject* GameObject_get_renderer(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Renderer);
}

MonoObject* GameObject_get_audio(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Audio);
}

MonoObject* GameObject_get_guiText(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::GuiText);
}

MonoObject* GameObject_get_networkView(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::NetworkView);
}

MonoObject* GameObject_get_guiElement(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::GuiElement);
}

MonoObject* GameObject_get_guiTexture(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::GuiTexture);
}

MonoObject* GameObject_get_collider(MonoObject* self)
{
    return Shortcut(self, ComponentShortcutKind::Collider);
}

MonoObject* GameObject_get_collider2D(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::Collider2D);
}

MonoObject* GameObject_get_hingeJoint(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::HingeJoint);
}

MonoObject* GameObject_get_particleEmitter(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::ParticleEmitter);
}

MonoObject* GameObject_get_particleSystem(MonoObject* self)
{
    return Shortcut(self, GameObjectShortcutKind::ParticleSystem);
}

// --- Static flags, layer, activity ---

ScriptingBool GameObject_get_isStatic(MonoObject* self)
{
    return BoolToScriptingBool(Self(self).IsStatic());
}

void GameObject_set_isStatic(MonoObject* self, ScriptingBool)
{
    Self(self);
}

ScriptingBool GameObject_get_isStaticBatchable(MonoObject* self)
{
    return BoolToScriptingBool(Self(self).IsStaticBatchable());
}

int32_t GameObject_get_layer(MonoObject* self)
{
    return int32_t(Self(self).GetLayer());
}

void GameObject_set_layer(MonoObject* self, int32_t value)
{
    Self(self).SetLayer(value);
}

ScriptingBool GameObject_get_active(MonoObject* self)
{
    // Reads the same state as activeInHierarchy, while activeSelf asks IsSelfActive. The value
    // read here can therefore differ from the one last set.
    return BoolToScriptingBool(Self(self).IsActive());
}

void GameObject_set_active(MonoObject* self, ScriptingBool value)
{
    Self(self).SetActiveState(ScriptingBoolToBool(value) ? 1 : 0);
}

void GameObject_SetActive(MonoObject* self, ScriptingBool value)
{
    // Does the same as the setter of active, so a change to one belongs in the other too.
    Self(self).SetActiveState(ScriptingBoolToBool(value) ? 1 : 0);
}

ScriptingBool GameObject_get_activeSelf(MonoObject* self)
{
    return BoolToScriptingBool(Self(self).IsSelfActive());
}

ScriptingBool GameObject_get_activeInHierarchy(MonoObject* self)
{
    return BoolToScriptingBool(Self(self).IsActive());
}

void GameObject_SetActiveRecursively(MonoObject* self, ScriptingBool state)
{
    GameObject& gameObject = Self(self);
    // A game object of a file is asset data, never part of the scene.
    if (gameObject.IsPersistent())
    {
        // Logs with the object's instance id and returns without raising, so the script carries on
        // and the asset stays unchanged.
        LogError(FormatLogText(kPrefabCannotBeMadeActive, gameObject.GetName()), gameObject.GetInstanceId());
        return;
    }
    gameObject.SetActiveRecursively(ScriptingBoolToBool(state));
}

// --- Tags and searches ---

MonoString* GameObject_get_tag(MonoObject* self)
{
    // The game object stores a tag number. An empty name means the number has no defined tag,
    // which raises instead of returning an empty string.
    const std::string& name = GetTagName(Self(self).GetTag());
    if (name.empty())
        RaiseVornaException("%s", kGameObjectUndefinedTag);
    return CreateScriptingString(name);
}

void GameObject_set_tag(MonoObject* self, MonoString* value)
{
    GameObject& gameObject = Self(self);
    // The tag is resolved before SetTag runs, so an undefined one raises and the old tag stays.
    gameObject.SetTag(TagOrRaise(value));
}

ScriptingBool GameObject_CompareTag(MonoObject* self, MonoString* tag)
{
    GameObject& gameObject = Self(self);
    // Compares tag numbers, not text. An undefined tag raises here; it does not compare as false.
    return BoolToScriptingBool(gameObject.GetTag() == TagOrRaise(tag));
}

MonoObject* GameObject_FindGameObjectWithTag(MonoString* tag)
{
    return ObjectToScriptingObject(FindGameObjectWithTag(TagOrRaise(tag)));
}

MonoArray* GameObject_FindGameObjectsWithTag(MonoString* tag)
{
    // Resolved first, so an undefined tag raises before the shared list is touched.
    const uint16_t index = TagOrRaise(tag);
    // One list for every call, its storage kept between calls; like every
    // binding, this runs on the main thread only.
    static dynamic_array<GameObject*>* s_Found = new dynamic_array<GameObject*>();
    // The list still holds the previous call's raw pointers, whose objects may be gone by now, so
    // it is emptied before anything reads it.
    s_Found->clear();
    FindGameObjectsWithTag(index, *s_Found);
    // The element class is GameObject's managed class, and the length is fixed here, so the list
    // must not change until the loop has filled every element.
    MonoArray* array = CreateScriptingArray(GetCommonScriptingClass(GameObject::kClassId), int(s_Found->size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < s_Found->size(); ++i)
        SetScriptingArrayObjectElement(array, int(i), ObjectToScriptingObject((*s_Found)[i]));
    return array;
}

MonoObject* GameObject_Find(MonoString* name)
{
    const std::string path = ScriptingStringToUTF8(name);
    Transform* found = FindGameObjectByPath(path.c_str());
    // The search yields a Transform, and scripts expect its game object. The test comes first
    // because a path without a match gives null.
    return found ? ObjectToScriptingObject(found->GetGameObject()) : nullptr;
}

// --- Messages ---

void GameObject_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t)
{
    // The name and the value go on as managed objects, without conversion; the two handlers below
    // do the same and differ only in the function they call.
    SendMessageToScripts(Self(self), methodName, value);
}

void GameObject_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t)
{
    SendMessageUpwardsToScripts(Self(self), methodName, value);
}

void GameObject_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* parameter, int32_t)
{
    BroadcastMessageToScripts(Self(self), methodName, parameter);
}

void GameObject_PlayAnimation(MonoObject* self, MonoObject*)
{
    // Reports the missing support in the log, tied to this object's instance id, and returns
    // normally; no exception reaches the script. StopAnimation behaves the same way.
    LogError(kPlayAnimationNotSupported, Self(self).GetInstanceId());
}

void GameObject_StopAnimation(MonoObject* self)
{
    LogError(kStopAnimationNotSupported, Self(self).GetInstanceId());
}
