// PrintLongText on arbitrary text: it ends, prints every character that is
// not a line break exactly once and in order, and no printed line is longer
// than the chunk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Runtime/Core/Log/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int chunk = data[0] % 2 == 0 ? -1 : 1 + data[0] % 50;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string cString = text.c_str();  // PrintLongText stops at a NUL

    char* buffer = nullptr;
    size_t bufferSize = 0;
    FILE* stream = open_memstream(&buffer, &bufferSize);
    SetConsoleStream(stream);
    PrintLongText(cString.c_str(), chunk);
    SetConsoleStream(nullptr);
    fclose(stream);
    const std::string printed(buffer, bufferSize);
    free(buffer);

    std::string expected;
    for (char c : cString)
        if (c != '\r' && c != '\n')
            expected += c;
    std::string joined;
    const size_t limit = chunk == -1 ? 1023 : size_t(chunk);
    size_t lineLength = 0;
    for (char c : printed)
    {
        if (c == '\n')
        {
            if (lineLength == 0 || lineLength > limit)
                abort();  // empty or oversized line
            lineLength = 0;
            continue;
        }
        joined += c;
        ++lineLength;
    }
    if (joined != expected || lineLength != 0)
        abort();
    return 0;
}
