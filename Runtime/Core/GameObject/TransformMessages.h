#pragma once
// User-visible texts of the transform's consistency repair. Kept in one
// place so that the code and the tests agree on them byte for byte.

// --- Transform repair after loading ---
inline constexpr const char kTransformChildCannotBeLoaded[] = "CheckConsistency: Transform child can't be loaded";
inline constexpr const char kTransformChildHasAnotherParent[] = "CheckConsistency: Transform child has another parent";
inline constexpr const char kTransformChildLinkedMultipleTimes[] =
    "CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent";
/// The game object's name. A father chain that comes back to where it
/// started is cut there; that transform becomes a root.
inline constexpr const char kTransformFatherLoop[] =
    "CheckConsistency: Transform '%s' is its own ancestor; removed its link to its parent";

// The fixed log lines of those reports.
inline constexpr int kTransformChildCannotBeLoadedLine = 1342;
inline constexpr int kTransformChildHasAnotherParentLine = 1366;
inline constexpr int kTransformChildLinkedMultipleTimesLine = 1385;
inline constexpr int kTransformFatherLoopLine = 1330;
