#pragma once
// The graphics-device library's user-visible texts, exactly as the engine
// prints them. Tests compare against these byte for byte.

// --- Capabilities ---
/// A GL string query (renderer, vendor, version) that answered nothing.
inline constexpr const char kGfxUnknownString[] = "<unknown>";
/// The driver version of a version string that does not read "OpenGL ES <n>...".
inline constexpr const char kGfxDriverVersionUnknown[] = "n/a";
/// Console lines printed when the capabilities are read from GL.
inline constexpr const char kGfxRendererLineFormat[] = "Renderer: %s\n";
inline constexpr const char kGfxVendorLineFormat[] = "Vendor:   %s\n";
inline constexpr const char kGfxVersionLineFormat[] = "Version:  %s\n";
/// Printed instead of the extension list when GL has none to give.
inline constexpr const char kGfxNoExtensionString[] = "glGetString(GL_EXTENSIONS) - failure";

// --- Device -------------------------------------------------------------------
/// Printed when the GL ES device is constructed.
inline constexpr const char kGfxCreatingGLES20Device[] = "Creating OpenGLES2.0 graphics device\n";
/// Each recording operation of a device that does not record command streams.
inline constexpr const char kGfxRecordingNotSupported[] = "GfxDevice does not support recording";
inline constexpr const char kGfxSetShadersMainThreadOnThreadable[] =
    "Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead";
inline constexpr const char kGfx3DTexturesNotSupported[] = "3D textures are not supported by OpenGLES!";

// --- GPU programs ---------------------------------------------------------------
inline constexpr const char kGfxAtiFsNotSupported[] =
    "@TODO: found ATIfs1.0 shader; those are not supported anymore\n";
/// The text the shader compiler leaves for a variant that failed to compile.
inline constexpr const char kGfxErrorProgramMarker[] = "!!error";
inline constexpr const char kGfxProgramsWithErrors[] = "Shader had programs with errors, disabling subshader\n";
/// %s: the first ten characters of the text.
inline constexpr const char kGfxUnrecognizedProgramFormat[] = "Unrecognized program string: %s ...";
inline constexpr const char kGfxEmptyProgram[] = "Empty program string";

// --- GLSL ES programs -----------------------------------------------------------
/// %s: "vertex program" or "fragment shader".
inline constexpr const char kGlslFailedCompilingFormat[] = "-------- failed compiling %s:\n";
inline constexpr const char kGlslVertexProgram[] = "vertex program";
inline constexpr const char kGlslFragmentShader[] = "fragment shader";
/// %s: the driver's info log.
inline constexpr const char kGlslErrorFormat[] = "-------- GLSL error: %s\n\n";
inline constexpr const char kGlslUnknownErrorType[] = "Unknown error type";
inline constexpr const char kGlslTooManyAttributes[] = "Shader uses too many vertex attributes for this platform";
inline constexpr const char kGlslArrayTooLarge[] = "GLSL: array sizes larger than 99 not supported";

// --- Fixed-function programs ----------------------------------------------------
inline constexpr const char kGfxUnsupportedColorMaterial[] = "Unsupported color material mode";
/// %d: the unit's texgen mode.
inline constexpr const char kGfxUnknownTexGenModeFormat[] = "Unknown TexGen mode %d";
/// Console lines of the fragment generator; %d: the source or operation.
inline constexpr const char kGfxUnsupportedCombinerSourceFormat[] = "Error: Unsupported combiner source %d\n";
inline constexpr const char kGfxUnsupportedCombinerOperationFormat[] = "Error: Unsupported combiner operation %d\n";

// --- Texture upload -------------------------------------------------------------
/// %d: the dimension asked for.
inline constexpr const char kGfxIncorrectTextureDimensionFormat[] = "Incorrect texture dimension! (dimension = %d)";
/// %u: the texture format.
inline constexpr const char kGfxFormatNotSupportedFormat[] = "Format not supported: %u!";
inline constexpr const char kGfxPVRTCNotSupported[] =
    "WARNING: PVRTC texture format is not supported, decompressing texture\n";
inline constexpr const char kGfxDXTNotSupported[] =
    "WARNING: DXT texture format is not supported, decompressing texture\n";
inline constexpr const char kGfxETCNotSupported[] =
    "WARNING: ETC texture format is not supported, decompressing texture\n";
inline constexpr const char kGfxATCNotSupported[] =
    "WARNING: ATC texture format is not supported, decompressing texture\n";
inline constexpr const char kGfxSwappingDXTChannels[] = "swapping DXT channels\n";
/// The pixel data handed to an upload is shorter than its levels need.
inline constexpr const char kGfxTextureDataTooShort[] = "Texture data is shorter than its mip levels";

// --- Vertex buffers -------------------------------------------------------------
/// A mesh's streams need more than a buffer can hold.
inline constexpr const char kGfxVertexDataTooLarge[] = "Vertex data too large for a vertex buffer";
/// A mesh's data block is shorter than its streams describe.
inline constexpr const char kGfxVertexDataTooShort[] = "Vertex data is shorter than its streams";
inline constexpr const char kGfxInvalidChannelTypeGLES[] = "Vertex channel has invalid type for GLES";
/// A draw whose index range passes the indices the buffer was given.
inline constexpr const char kGfxDrawPastIndices[] = "Draw range passes the end of the index buffer";

// --- Batching -------------------------------------------------------------------
/// A mesh whose indices do not fit in what is left of the batch buffer.
inline constexpr const char kGfxBatchTooManyIndices[] = "Mesh has too many indices for dynamic batching";
/// A mesh that passes the vertices or indices its static batch was opened for.
inline constexpr const char kGfxStaticBatchOverflow[] = "Mesh does not fit in its static batch";

// --- Immediate mode -------------------------------------------------------------
inline constexpr const char kGfxInvalidTexCoordUnit[] = "Invalid unit for texcoord";
inline constexpr const char kGfxUnknownImmediateShape[] = "Unknown ImmediateShape";

// --- Render surfaces ------------------------------------------------------------
/// Logged as an error when a bound surface is destroyed; the back buffer is
/// bound instead.
inline constexpr const char kGfxDestroyingActiveRenderTexture[] =
    "RenderTexture warning: Destroying active render texture. Switching to main context.";
inline constexpr const char kGfxResolvingNonColorSurfaces[] = "RenderTexture: Resolving non-color surfaces.";
inline constexpr const char kGfxResolvingNullBuffers[] = "RenderTexture: Resolving NULL buffers.";
