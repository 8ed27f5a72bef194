#pragma once
// User-visible texts of the game managers and the manager table, byte for
// byte as the engine prints them.

inline constexpr const char kPreloadGlobalManagerFailed[] = "Could..... not preload global game manager #%i   i=%i";
inline constexpr const char kLoadingManagerFailedCreatingFromCode[] = "Loading manager failed, creating from code %d\n";
inline constexpr const char kPlayerLoadGlobalManagersFailed[] = "PlayerLoadGlobalManagers: %s\n";
inline constexpr const char kTooManyInstancesOf[] = " Too many instances of ";
inline constexpr const char kMissingManager[] = " Missing ";
inline constexpr const char kMultipleManagersLoaded[] = "Multiple managers are loaded of type: ";
