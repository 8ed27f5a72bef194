#pragma once
// Private copies of a shared mesh for the component that asks to edit it.
class Mesh;
class Object;

/// The owner's own mesh: mesh itself when it already is owner's copy;
/// else a copy of a mesh that ever held vertex data, named after it with
/// " Instance" appended; else mesh (a new one when null) reset and taken
/// over under owner's name. Outside play mode it logs that this leaks
/// meshes, with owner as the context. Main thread only.
Mesh* InstantiateMeshForOwner(Mesh* mesh, Object& owner);
