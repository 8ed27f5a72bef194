// vorna-build-data [--assembly FILE]... DESCRIPTION.json OUTDIR: writes the
// data folder a description names (see DataFolderBuilder.h), with each
// --assembly after the description's own assemblies.
// vorna-build-data --fields CLASS: prints a fresh object's fields, the
// names and shapes a description's "fields" use.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/BuildData/DataFolderBuilder.h"

int main(int argc, char** argv)
{
    BuildDataResult result;
    std::vector<std::string> assemblies;
    int first = 1;
    while (first + 1 < argc && std::strcmp(argv[first], "--assembly") == 0)
    {
        assemblies.push_back(argv[first + 1]);
        first += 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--fields") == 0)
        result = DescribeClassFields(argv[2]);
    else if (argc - first == 2 && argv[first][0] != '-')
        result = BuildDataFolder(argv[first], argv[first + 1], assemblies);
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
