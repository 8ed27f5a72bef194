#pragma once
// The camera's user-visible texts, compared byte for byte by the tests.

inline constexpr const char kCameraHDRWithMSAA[] =
    "HDR and MultisampleAntiAliasing (in Forward Rendering Path) is not supported. This camera will render without "
    "HDR buffers. Disable Antialiasing in the Quality settings if you want to use HDR.";
inline constexpr const char kCameraHDRFormatUnsupported[] =
    "HDR RenderTexture format is not supported on this platform. This camera will render without HDR buffers.";
// The misspelt method name is part of the text scripts have always seen.
inline constexpr const char kCameraRenderReentry[] =
    "Attempting to render from a camera that is currently rendering. Create a copy of the camera (Camear.CopyFrom) "
    "if you wish to do this.";
inline constexpr const char kSceneHandleInvalidMessage[] = "Invalid SceneHandle";

// Lights.
inline constexpr const char kLightUnsupportedType[] = "Unsupported light type";
inline constexpr const char kLightSpotCookieNotSquare[] =
    "Spotlight cookies must be square (width and height must be equal)";

// Render settings. The stored fog mode.
inline constexpr const char kRenderSettingsBadFogMode[] =
    "RenderSettings: fog mode %d is not 1 (linear), 2 (exponential) or 3 (exponential squared); fog is off";

// Image filters and blits.
inline constexpr const char kImageFiltersUnsupported[] =
    "can't use image filters (npot-RT are not supported or RT are disabled completely)";
inline constexpr const char kBlitInvalidPass[] = "Invalid pass number for Graphics.Blit";
inline constexpr const char kRenderLoopTooManyTemporaryTextures[] =
    "A camera's render loop keeps at most 8 temporary render textures; the extra one goes back to the pool";
