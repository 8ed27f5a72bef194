#pragma once
// Meshes that engine code makes for itself, outside the managed API.

class Mesh;

/// A new registered mesh under memoryLabel: a run-time instance id, its
/// defaults, then FinishLoad(finishLoadMode); no managed wrapper until a
/// script first receives it. Never null (out of memory is the memory
/// manager's report). The caller destroys it with DestroySingleObject.
Mesh& CreateMeshFromCode(int finishLoadMode, int memoryLabel);
