#pragma once
// The managed side of game center: the platform's results reach the static
// methods of the managed GameCenterPlatform, and a leaderboard's results the
// methods of its managed GcLeaderboard, by name. Records cross as the managed
// structs of the same name, their fields set in declaration order; lists as
// arrays of them; textures as their managed objects. A method the engine
// assembly lacks is skipped; an exception a method throws is logged.
//
// Main thread only (the platform calls it there).

/// Installs the bridge as the platform's GameCenterScripts; the scripting
/// start-up calls it once the engine assembly is loaded.
void InstallManagedGameCenterScripts();
