// vorna-build-data DESCRIPTION.json OUTDIR: writes the data folder a
// description names (see DataFolderBuilder.h).
// vorna-build-data --fields CLASS: prints a fresh object's fields, the
// names and shapes a description's "fields" use.
#include <cstdio>
#include <cstring>

#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/BuildData/DataFolderBuilder.h"

int main(int argc, char** argv)
{
    BuildDataResult result;
    if (argc == 3 && std::strcmp(argv[1], "--fields") == 0)
        result = DescribeClassFields(argv[2]);
    else if (argc == 3 && argv[1][0] != '-')
        result = BuildDataFolder(argv[1], argv[2]);
    else
    {
        std::fputs(kBuildDataUsage, stderr);
        return 2;
    }
    if (result.exitCode != 0)
    {
        std::fprintf(stderr, "%s%s\n", kErrorPrefix, result.error.c_str());
        return result.exitCode;
    }
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    return 0;
}
