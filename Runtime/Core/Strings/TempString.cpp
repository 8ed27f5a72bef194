/*
 * Supplies the memory behind TempString and formats printf-style text into one. FormatTempString
 * prints into a stack buffer first, so the string is built once at its final length.
 */
#include "Runtime/Core/Strings/TempString.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Strings/StringUtility.h"

namespace temp_string_detail
{
void* Allocate(size_t bytes)
{
    void* memory = GetMemoryManager().AllocateMemory(bytes, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
    if (!memory)
        throw std::bad_alloc();  // std::basic_string cannot take a null buffer
    return memory;
}

// Uses the same label as Allocate, so both calls reach the manager under kMemTempAlloc.
void Free(void* pointer)
{
    GetMemoryManager().FreeMemory(pointer, kMemTempAlloc);
}
}  // namespace temp_string_detail

TempString FormatTempString(const char* format, ...)
{
    char buffer[kFormatStringMaxLength + 1];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return TempString();
    // A longer text is cut: vsnprintf returns the full length, not the stored one.
    const size_t length = size_t(written) < sizeof buffer ? size_t(written) : kFormatStringMaxLength;
    return TempString(buffer, length);
}
