#pragma once
// Every text the terrain module logs, byte for byte.

/// A loaded heightmap whose arrays do not match its size (printf: the data's name).
inline constexpr const char kTerrainHeightmapDropped[] =
    "Terrain data '%s' has a heightmap whose heights or level-of-detail tables do not match its size; the heightmap "
    "is dropped.";
/// A loaded array that failed its check (printf: the data's name, the array's field name).
inline constexpr const char kTerrainArrayDropped[] = "Terrain data '%s' has an invalid %s; it is dropped.";
inline constexpr const char kPrototypeForTreeMissing[] = "Prototype for tree missing.";
inline constexpr const char kCouldNotCreateTreeColliders[] =
    "Could not create tree colliders. Maybe there are more Trees then PhysX can handle?";
