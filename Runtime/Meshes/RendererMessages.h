#pragma once
// The renderers' user-visible texts, exactly as the engine prints them.
// Tests compare against these byte for byte.

inline constexpr const char kRendererLightmapIndexTooLarge[] = "Lightmap index must be less than 256";
/// The renderer scene's answer to a handle it does not hold.
inline constexpr const char kRendererSceneInvalidHandle[] = "Invalid SceneHandle";
/// Suffix of a renderer's own copy of a material.
inline constexpr const char kRendererMaterialInstanceSuffix[] = " (Instance)";
