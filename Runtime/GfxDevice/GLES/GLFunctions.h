#pragma once
// GLFunctions: the one table of GL entry points the GL ES device calls. The
// core OpenGL ES 2.0 entries are libGLESv2's own; the extension entries are
// looked up with eglGetProcAddress, and only for extensions the context's
// extension string names, since EGL hands back a callable stub for any name
// at all and a stub is worse than null: callers test the pointer.
//
// Going through one table also lets a test or a benchmark put a layer in
// front of every call (GLCallRecorder.h) while the real driver still draws.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>

// Not in every gl2ext.h: the two entries of GL_NV_timer_query.
using VornaPFNGLQUERYCOUNTERNVPROC = void (*)(GLuint id, GLenum target);
using VornaPFNGLGETQUERYOBJECTUI64VNVPROC = void (*)(GLuint id, GLenum pname, uint64_t* params);

// X(name): every core entry, in gl2.h's order.
#define VORNA_GL_CORE_FUNCTIONS(X) \
    X(glActiveTexture) \
    X(glAttachShader) \
    X(glBindAttribLocation) \
    X(glBindBuffer) \
    X(glBindFramebuffer) \
    X(glBindRenderbuffer) \
    X(glBindTexture) \
    X(glBlendColor) \
    X(glBlendEquation) \
    X(glBlendEquationSeparate) \
    X(glBlendFunc) \
    X(glBlendFuncSeparate) \
    X(glBufferData) \
    X(glBufferSubData) \
    X(glCheckFramebufferStatus) \
    X(glClear) \
    X(glClearColor) \
    X(glClearDepthf) \
    X(glClearStencil) \
    X(glColorMask) \
    X(glCompileShader) \
    X(glCompressedTexImage2D) \
    X(glCompressedTexSubImage2D) \
    X(glCopyTexImage2D) \
    X(glCopyTexSubImage2D) \
    X(glCreateProgram) \
    X(glCreateShader) \
    X(glCullFace) \
    X(glDeleteBuffers) \
    X(glDeleteFramebuffers) \
    X(glDeleteProgram) \
    X(glDeleteRenderbuffers) \
    X(glDeleteShader) \
    X(glDeleteTextures) \
    X(glDepthFunc) \
    X(glDepthMask) \
    X(glDepthRangef) \
    X(glDetachShader) \
    X(glDisable) \
    X(glDisableVertexAttribArray) \
    X(glDrawArrays) \
    X(glDrawElements) \
    X(glEnable) \
    X(glEnableVertexAttribArray) \
    X(glFinish) \
    X(glFlush) \
    X(glFramebufferRenderbuffer) \
    X(glFramebufferTexture2D) \
    X(glFrontFace) \
    X(glGenBuffers) \
    X(glGenerateMipmap) \
    X(glGenFramebuffers) \
    X(glGenRenderbuffers) \
    X(glGenTextures) \
    X(glGetActiveAttrib) \
    X(glGetActiveUniform) \
    X(glGetAttachedShaders) \
    X(glGetAttribLocation) \
    X(glGetBooleanv) \
    X(glGetBufferParameteriv) \
    X(glGetError) \
    X(glGetFloatv) \
    X(glGetFramebufferAttachmentParameteriv) \
    X(glGetIntegerv) \
    X(glGetProgramiv) \
    X(glGetProgramInfoLog) \
    X(glGetRenderbufferParameteriv) \
    X(glGetShaderiv) \
    X(glGetShaderInfoLog) \
    X(glGetShaderPrecisionFormat) \
    X(glGetShaderSource) \
    X(glGetString) \
    X(glGetTexParameterfv) \
    X(glGetTexParameteriv) \
    X(glGetUniformfv) \
    X(glGetUniformiv) \
    X(glGetUniformLocation) \
    X(glGetVertexAttribfv) \
    X(glGetVertexAttribiv) \
    X(glGetVertexAttribPointerv) \
    X(glHint) \
    X(glIsBuffer) \
    X(glIsEnabled) \
    X(glIsFramebuffer) \
    X(glIsProgram) \
    X(glIsRenderbuffer) \
    X(glIsShader) \
    X(glIsTexture) \
    X(glLineWidth) \
    X(glLinkProgram) \
    X(glPixelStorei) \
    X(glPolygonOffset) \
    X(glReadPixels) \
    X(glReleaseShaderCompiler) \
    X(glRenderbufferStorage) \
    X(glSampleCoverage) \
    X(glScissor) \
    X(glShaderBinary) \
    X(glShaderSource) \
    X(glStencilFunc) \
    X(glStencilFuncSeparate) \
    X(glStencilMask) \
    X(glStencilMaskSeparate) \
    X(glStencilOp) \
    X(glStencilOpSeparate) \
    X(glTexImage2D) \
    X(glTexParameterf) \
    X(glTexParameterfv) \
    X(glTexParameteri) \
    X(glTexParameteriv) \
    X(glTexSubImage2D) \
    X(glUniform1f) \
    X(glUniform1fv) \
    X(glUniform1i) \
    X(glUniform1iv) \
    X(glUniform2f) \
    X(glUniform2fv) \
    X(glUniform2i) \
    X(glUniform2iv) \
    X(glUniform3f) \
    X(glUniform3fv) \
    X(glUniform3i) \
    X(glUniform3iv) \
    X(glUniform4f) \
    X(glUniform4fv) \
    X(glUniform4i) \
    X(glUniform4iv) \
    X(glUniformMatrix2fv) \
    X(glUniformMatrix3fv) \
    X(glUniformMatrix4fv) \
    X(glUseProgram) \
    X(glValidateProgram) \
    X(glVertexAttrib1f) \
    X(glVertexAttrib1fv) \
    X(glVertexAttrib2f) \
    X(glVertexAttrib2fv) \
    X(glVertexAttrib3f) \
    X(glVertexAttrib3fv) \
    X(glVertexAttrib4f) \
    X(glVertexAttrib4fv) \
    X(glVertexAttribPointer) \
    X(glViewport)

// X(name, type, extension[, second extension]): the device's 22 extension
// entries, in the device's own order. An entry is kept when its extension (or
// the second one, where given) is named in the extension string.
#define VORNA_GL_EXTENSION_FUNCTIONS(X, X2)                                                                     \
    X(glPushGroupMarkerEXT, PFNGLPUSHGROUPMARKEREXTPROC, "GL_EXT_debug_marker")                                 \
    X(glPopGroupMarkerEXT, PFNGLPOPGROUPMARKEREXTPROC, "GL_EXT_debug_marker")                                   \
    X(glDiscardFramebufferEXT, PFNGLDISCARDFRAMEBUFFEREXTPROC, "GL_EXT_discard_framebuffer")                    \
    X2(glGenQueriesEXT, PFNGLGENQUERIESEXTPROC, "GL_EXT_occlusion_query_boolean", "GL_EXT_disjoint_timer_query") \
    X2(glDeleteQueriesEXT, PFNGLDELETEQUERIESEXTPROC, "GL_EXT_occlusion_query_boolean",                          \
       "GL_EXT_disjoint_timer_query")                                                                            \
    X2(glGetQueryObjectuivEXT, PFNGLGETQUERYOBJECTUIVEXTPROC, "GL_EXT_occlusion_query_boolean",                  \
       "GL_EXT_disjoint_timer_query")                                                                            \
    X(glGetProgramBinaryOES, PFNGLGETPROGRAMBINARYOESPROC, "GL_OES_get_program_binary")                         \
    X(glProgramBinaryOES, PFNGLPROGRAMBINARYOESPROC, "GL_OES_get_program_binary")                               \
    X(glMapBufferOES, PFNGLMAPBUFFEROESPROC, "GL_OES_mapbuffer")                                                \
    X2(glUnmapBufferOES, PFNGLUNMAPBUFFEROESPROC, "GL_OES_mapbuffer", "GL_EXT_map_buffer_range")                \
    X(glMapBufferRangeEXT, PFNGLMAPBUFFERRANGEEXTPROC, "GL_EXT_map_buffer_range")                               \
    X(glFlushMappedBufferRangeEXT, PFNGLFLUSHMAPPEDBUFFERRANGEEXTPROC, "GL_EXT_map_buffer_range")               \
    X(glRenderbufferStorageMultisampleAPPLE, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC,                      \
      "GL_APPLE_framebuffer_multisample")                                                                       \
    X(glResolveMultisampleFramebufferAPPLE, PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC,                        \
      "GL_APPLE_framebuffer_multisample")                                                                       \
    X(glRenderbufferStorageMultisampleIMG, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEIMGPROC,                          \
      "GL_IMG_multisampled_render_to_texture")                                                                  \
    X(glFramebufferTexture2DMultisampleIMG, PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEIMGPROC,                        \
      "GL_IMG_multisampled_render_to_texture")                                                                  \
    X(glRenderbufferStorageMultisampleEXT, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC,                          \
      "GL_EXT_multisampled_render_to_texture")                                                                  \
    X(glFramebufferTexture2DMultisampleEXT, PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEEXTPROC,                        \
      "GL_EXT_multisampled_render_to_texture")                                                                  \
    X(glDrawBuffersNV, PFNGLDRAWBUFFERSNVPROC, "GL_NV_draw_buffers")                                            \
    X(glQueryCounterNV, VornaPFNGLQUERYCOUNTERNVPROC, "GL_NV_timer_query")                                      \
    X(glGetQueryObjectui64vNV, VornaPFNGLGETQUERYOBJECTUI64VNVPROC, "GL_NV_timer_query")                        \
    X(glAlphaFuncQCOM, PFNGLALPHAFUNCQCOMPROC, "GL_QCOM_alpha_test")

/// How many extension entries the table holds.
inline constexpr int kGLExtensionFunctionCount = 22;

struct GLFunctions
{
#define VORNA_GL_DECLARE_CORE(name) decltype(&::name) name = nullptr;
#define VORNA_GL_DECLARE_EXTENSION(name, type, ...) type name = nullptr;
    VORNA_GL_CORE_FUNCTIONS(VORNA_GL_DECLARE_CORE)
    VORNA_GL_EXTENSION_FUNCTIONS(VORNA_GL_DECLARE_EXTENSION, VORNA_GL_DECLARE_EXTENSION)
#undef VORNA_GL_DECLARE_CORE
#undef VORNA_GL_DECLARE_EXTENSION
};

/// The process-wide table the device calls through. Empty until
/// LoadGLFunctions; a test's recording layer swaps entries while it runs.
extern GLFunctions g_GLFunctions;
inline GLFunctions& GL()
{
    return g_GLFunctions;
}

/// Fills every core entry, and each extension entry whose extension the
/// space-separated list names (whole words); the others become null.
void LoadGLFunctions(GLFunctions& table, const char* extensionList);
/// Fills only the extension entries, as LoadGLFunctions does.
void LoadGLExtensionFunctions(GLFunctions& table, const char* extensionList);

/// The extension entries by their index in the device's order (0 to 21),
/// as untyped pointers, with their names; null past the end.
const void* GetGLExtensionFunction(const GLFunctions& table, int index);
const char* GetGLExtensionFunctionName(int index);
