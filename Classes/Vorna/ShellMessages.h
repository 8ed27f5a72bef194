#pragma once
// The texts the shell's engine-side entry points print, byte for byte.

/// The screen manager refuses a size other than the native one on a device
/// that cannot render into textures whose sides are not powers of two.
inline constexpr const char kNPOTResolutionRefused[] = "NPOT RTs are not supported: ignoring SetResolution\n";
/// VornaRequestRenderingResolution (width, height).
inline constexpr const char kRequestingResolutionFormat[] = "Requesting Resolution: %ux%u\n";

/// A GL call raised an error: the code, the source file's name and the line.
inline constexpr const char kOpenGLESErrorFormat[] = "OpenGLES error 0x%04X in %s:%i\n";
