#pragma once
// The shader runtime's user-visible texts, exactly as the engine prints them.
// Tests compare against these byte for byte.

// --- Property names ---
/// The name of an id that was never handed out (and of -1).
inline constexpr const char kPropertyNameNotInitialized[] = "<noninit>";

// --- Texture environments ---
/// A texture bound to a property that declares another dimension (the
/// environment's own text, without the property's name).
inline constexpr const char kTexEnvDimensionMismatchFormat[] =
    "Error assigning %s texture to %s texture property: Dimensions must match";
/// The sheet's text for the same mismatch, naming the property.
inline constexpr const char kPropertySheetDimensionMismatchFormat[] =
    "Error assigning %s texture to %s texture property '%s': Dimensions must match";
/// Dimension names used in those texts, by dimension 0 to 5.
inline constexpr const char* const kTextureDimensionNames[] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
