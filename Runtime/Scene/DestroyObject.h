#pragma once
// The guarded way to destroy engine objects. Destroying a component checks
// that nothing requires it and that its game object is not mid-change;
// destroying a game object tears down its whole hierarchy in a fixed order:
// deactivate, announce (the scripting bridge hears of every game object,
// which is then marked as being destroyed and its components told), detach
// from the father, then unregister and delete everything, children first,
// inside one hold of the object-registry lock.
//
// A game object of a destroyed hierarchy that is in the middle of its own
// activation change cannot go while that change runs: it is logged, left as a
// root without children, and destroyed as soon as its change returns.
//
// Refusals are logged as errors and leave the object as it was. Main thread
// only.
#include <cstdint>

class Object;

namespace Vorna
{
class GameObject;
}

/// Destroys object under the rules; null does nothing. force skips the
/// check that no other component requires a component.
void DestroyObjectHighLevel(Object* object, bool force = false);
/// Tears down the game object and its descendants, without the entry checks.
void DestroyGameObjectHierarchy(Vorna::GameObject& gameObject);
/// Resolves each id through the instance-id map (nothing is loaded; absent
/// ids are skipped) and destroys the objects with DestroyObjectList.
void DestroyObjectsByInstanceId(const int32_t* instanceIds, int count);
/// Under the object-registry lock: unregisters, then deletes each object in
/// order. Null entries and repeats of an earlier entry are skipped.
void DestroyObjectList(Object* const* objects, int count);
