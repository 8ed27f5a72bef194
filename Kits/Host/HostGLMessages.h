/*
 * Holds the failure texts in two kinds: those whose names end in Format carry printf conversions,
 * and the others are complete as they stand.
 */
#pragma once
// The texts the host's GL contexts and window give back when something cannot
// be made. Tests compare them byte for byte; the printf forms are filled by
// the code that fails.

inline constexpr const char kHostGLNoSurfacelessPlatform[] =
    "EGL: the surfaceless Mesa platform (EGL_MESA_platform_surfaceless) is not available";
// The conversion takes an unsigned int and pads to four hex digits, so EGL_BAD_MATCH reads 0x3009.
inline constexpr const char kHostGLNoDisplayFormat[] = "EGL: no display on the surfaceless Mesa platform (error 0x%04X)";
inline constexpr const char kHostGLInitializeFailedFormat[] = "EGL: eglInitialize failed (error 0x%04X)";
// The config search also demands 24 depth bits and 8 stencil bits, so a display lacking those ends
// up with this text too.
inline constexpr const char kHostGLNoConfig[] = "EGL: no RGBA8 pbuffer config for OpenGL ES 2.0";
inline constexpr const char kHostGLUnsupportedAPILevelFormat[] = "GL: API level %d is not supported (only API level 2 is)";
// The requested level fills the first place and the share context's level the second.
inline constexpr const char kHostGLShareLevelMismatchFormat[] =
    "GL: a context of API level %d cannot share with a context of API level %d";
inline constexpr const char kHostGLCreateContextFailedFormat[] = "EGL: eglCreateContext failed (error 0x%04X)";
inline constexpr const char kHostGLCreateSurfaceFailedFormat[] = "EGL: eglCreatePbufferSurface failed (error 0x%04X)";
inline constexpr const char kHostGLMakeCurrentFailedFormat[] = "EGL: eglMakeCurrent failed (error 0x%04X)";

// The argument must be a null-terminated string.
inline constexpr const char kHostWindowVideoInitFailedFormat[] = "SDL: the video subsystem did not start: %s";
// Both arguments are plain ints, so negative sizes print with their sign.
inline constexpr const char kHostWindowBadSizeFormat[] = "SDL: a window of %d x %d pixels cannot be opened";
inline constexpr const char kHostWindowCreateFailedFormat[] = "SDL: the window did not open: %s";
inline constexpr const char kHostWindowContextFailedFormat[] = "SDL: the window's OpenGL ES 2.0 context was not made: %s";
inline constexpr const char kHostWindowNotEGL[] = "SDL: the window's context is not an EGL context";
