/*
 * Fills a table of GL entry points by expanding the header's function lists, so loading, names and
 * index lookup share one order. Core entries take the linked functions' addresses. Extension
 * entries are resolved through EGL, gated by the extension list.
 */
#include "Runtime/GfxDevice/GLES/GLFunctions.h"

#include <EGL/egl.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"

GLFunctions g_GLFunctions;

namespace
{
template <typename Function>
void LoadExtension(Function& entry, const char* name, const char* list, const char* extension,
                   const char* otherExtension)
{
    // Either extension is enough: glUnmapBufferOES loads with GL_EXT_map_buffer_range alone.
    const bool present =
        ExtensionListHas(list, extension) || (otherExtension != nullptr && ExtensionListHas(list, otherExtension));
    // Writing null also clears a pointer left by an earlier load with a different list.
    entry = present ? reinterpret_cast<Function>(eglGetProcAddress(name)) : nullptr;
}

// A list longer than kGLExtensionFunctionCount fails to compile; a shorter one would leave null
// names at the end.
const char* const kExtensionNames[kGLExtensionFunctionCount] = {
#define VORNA_GL_EXTENSION_NAME(name, ...) #name,
    VORNA_GL_EXTENSION_FUNCTIONS(VORNA_GL_EXTENSION_NAME, VORNA_GL_EXTENSION_NAME)
#undef VORNA_GL_EXTENSION_NAME
};
}  // namespace

void LoadGLExtensionFunctions(GLFunctions& table, const char* extensionList)
{
#define VORNA_GL_LOAD_EXTENSION(name, type, extension) \
    LoadExtension(table.name, #name, extensionList, extension, nullptr);
#define VORNA_GL_LOAD_EXTENSION2(name, type, extension, other) \
    LoadExtension(table.name, #name, extensionList, extension, other);
    VORNA_GL_EXTENSION_FUNCTIONS(VORNA_GL_LOAD_EXTENSION, VORNA_GL_LOAD_EXTENSION2)
#undef VORNA_GL_LOAD_EXTENSION
#undef VORNA_GL_LOAD_EXTENSION2
}

void LoadGLFunctions(GLFunctions& table, const char* extensionList)
{
#define VORNA_GL_LOAD_CORE(name) table.name = &::name;
    VORNA_GL_CORE_FUNCTIONS(VORNA_GL_LOAD_CORE)
#undef VORNA_GL_LOAD_CORE
    LoadGLExtensionFunctions(table, extensionList);
}

const void* GetGLExtensionFunction(const GLFunctions& table, int index)
{
    // Built from the table on each call, so entries swapped after loading are seen.
    const void* entries[kGLExtensionFunctionCount] = {
#define VORNA_GL_EXTENSION_ENTRY(name, ...) reinterpret_cast<const void*>(table.name),
        VORNA_GL_EXTENSION_FUNCTIONS(VORNA_GL_EXTENSION_ENTRY, VORNA_GL_EXTENSION_ENTRY)
#undef VORNA_GL_EXTENSION_ENTRY
    };
    return index >= 0 && index < kGLExtensionFunctionCount ? entries[index] : nullptr;
}

const char* GetGLExtensionFunctionName(int index)
{
    return index >= 0 && index < kGLExtensionFunctionCount ? kExtensionNames[index] : nullptr;
}
