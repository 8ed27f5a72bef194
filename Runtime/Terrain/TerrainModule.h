#pragma once
// The terrain module's class list, in its fixed order: TerrainData (156),
// Tree (193), TerrainCollider (154). The player never registers it; tests
// call RegisterTerrainModuleClasses between RegisterAllClasses and
// InitializeAllClasses, after the physics module's list (the collider's
// base comes from there).
#include <span>

/// The module's class ids, in registration order.
std::span<const int> GetTerrainModuleClassIds();
/// Registers the module's built classes, in the module's order; a listed
/// class not built yet (Tree) is left out.
void RegisterTerrainModuleClasses();
