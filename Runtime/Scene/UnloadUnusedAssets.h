#pragma once
// Unloading unused assets: after a level load, every engine object that
// nothing live reaches through object references any more is destroyed, and
// the serialized files no longer needed are closed.
//
// One pass marks from the roots: the scene's components, the managers of the
// manager table, objects whose hide flags hold 4 (they survive by request)
// and, when asked, what the managed heap reaches. Scene game objects and
// transforms are left alone altogether (their components stand for them).
// Everything listed at the start that stayed unmarked is destroyed. Objects
// that came from files stay known to the persistent manager, so the next
// dereference of one loads it again from disk.
//
// The pass itself never loads: it follows ids, not objects. A game object
// asset's component links are the one exception (they are resolved before
// they are followed); when marking changed the number of live objects the
// pass reports it.
//
// The managed heap is walked through the scripting bridge
// (ScriptingBridge.h); without one nothing managed holds an object.
//
// Main thread only. Nothing survives between passes.
/// The whole pass. includeManaged also walks the managed heap from its
/// statics and from every script behaviour that is reached; without it a
/// script behaviour keeps alive only what its serialized fields reference.
/// Prints the unloaded count and the timings on the console.
void UnloadUnusedAssets(bool includeManaged);
