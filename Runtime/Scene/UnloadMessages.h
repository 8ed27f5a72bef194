#pragma once
// User-visible texts of unloading unused assets, byte for byte.

/// Logged when marking made the registry grow or shrink: a traversal loaded
/// (or destroyed) objects, which it must never do.
inline constexpr const char kUnloadCausedAssetsToLoad[] =
    "UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.";
inline constexpr int kLogLineUnloadCausedAssetsToLoad = 392;

/// Console lines of every pass: the counts, then the timings in milliseconds.
inline constexpr const char kUnloadedUnusedAssets[] =
    "\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n";
inline constexpr const char kUnloadUnusedAssetsTimings[] =
    "Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: %f ms)\n\n";
