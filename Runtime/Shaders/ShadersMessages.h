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

// --- Passes and sub-shaders ---
/// Followed by the tag's value.
inline constexpr const char kInvalidLightMode[] = "Invalid lightMode: ";
/// Around a queue tag's value that names no queue.
inline constexpr const char kUndefinedQueuePrefix[] = "Undefined Queue: '";
inline constexpr const char kUndefinedQueueSuffix[] = "'";

// --- Fallbacks, dependencies and building ---
/// Shader name, fallback name.
inline constexpr const char kFallbackShaderNotFound[] = "Shader '%s': fallback shader '%s' not found\n";
/// Shader name, dependency name, shader name.
inline constexpr const char kDependencyShaderNotFound[] = "Shader '%s': dependency '%s' shader '%s' not found\n";
/// The sub-shaders of a shader all failed, or none built (line -1).
inline constexpr const char kNoSubShadersCanRun[] = "No subshaders can run on this graphics card";
/// The shader's own name.
inline constexpr const char kFallbackToSameShader[] = "can't fallback to the same shader name '%s'";
/// Around a use-pass reference without a shader part (line -1).
inline constexpr const char kUsePassCannotSeparatePrefix[] = "UsePass: unable to separate shader/passname part in '";
inline constexpr const char kUsePassCannotSeparateSuffix[] = "'";

// --- Shader assets ---
/// The shader's name; a text that cannot run at all, or whose sub-shader
/// this device cannot draw.
inline constexpr const char kShaderUnsupportedFormat[] = "Unsupported: %s\n";
/// The shader's name (formatted into at most 255 characters).
inline constexpr const char kNoValidSubShadersFormat[] = "No valid subshaders in '%s'.shader";
inline constexpr const char kDefaultShaderHasErrors[] = "Default Shader has errors! Something is wrong.";

// --- Materials ---
/// The renderer is the context.
inline constexpr const char kInstantiatingMaterialInEditMode[] =
    "Instantiating material due to calling renderer.material during edit mode. This will leak materials into the "
    "scene. You most likely want to use renderer.sharedMaterial instead.";
/// Appended to the name of a renderer's own copy of a material.
inline constexpr const char kInstanceNameSuffix[] = " (Instance)";

// --- Renderer property blocks ---
inline constexpr const char kPropertyDifferentFromStored[] =
    "The material property is different from already stored property.";
