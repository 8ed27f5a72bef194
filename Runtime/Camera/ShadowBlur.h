#pragma once
// Soft shadows from collected screen-space shadows: one full-screen pass of
// "Hidden/Shadow-ScreenBlurRotated" (or "Hidden/Shadow-ScreenBlur") with
// eight disc taps, into a new screen-sized temporary texture.
//
// Main thread only.
class RenderTexture;

/// The tap spread's screen factor: the screen's area against 640 x 480,
/// held to 1..2.
float GetShadowBlurScreenFactor(float width, float height);

/// Answers the blurred texture (a temporary the caller releases) and gives
/// the input back to the pool; without a blur material it answers the
/// input itself. unused is kept for the callers' sake.
RenderTexture* BlurScreenShadowMap(RenderTexture* input, int unused, float farPlane, float softness,
                                   float softnessFade);
/// The offsets last set on the blur material (tests).
void GetLastShadowBlurOffsets(float outOffsets[8][2]);
