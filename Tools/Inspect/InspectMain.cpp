// vorna-inspect [--json] FILE: prints a serialized file's objects.
#include <cstdio>
#include <cstring>
#include <string>

#include "Tools/Inspect/SerializedFileInspector.h"

int main(int argc, char** argv)
{
    bool json = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (!path)
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path)
    {
        std::fprintf(stderr, "usage: vorna-inspect [--json] FILE\n");
        return 2;
    }
    InitializeInspectorClasses();
    const InspectResult result = InspectSerializedFile(path, json);
    if (result.exitCode != 0)
    {
        std::fprintf(stderr, "vorna-inspect: %s\n", result.error.c_str());
        return result.exitCode;
    }
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    return 0;
}
