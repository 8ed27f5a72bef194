// vorna-build-data [--assembly FILE]... [--report FILE] DESCRIPTION.json OUTDIR:
// writes the data folder a description names (see DataFolderBuilder.h),
// with each --assembly after the description's own assemblies, with
// --report a JSON account of what went where, and with --content the folder
// that imported assets' files are read from.
// vorna-build-data --fields CLASS: prints a fresh object's fields, the
// names and shapes a description's "fields" use.
// vorna-build-data --check DATA [--inspect PROGRAM]: holds a written data
// folder's levels to what the game's scripts rely on (see LevelCheck.h);
// prints the findings as JSON and exits 1 when any rule fails. The folder's
// files are read by vorna-inspect, beside this program unless given.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tools/BuildData/BuildDataMessages.h"
#include "Tools/BuildData/DataFolderBuilder.h"
#include "Tools/BuildData/LevelCheck.h"

#include <filesystem>

int main(int argc, char** argv)
{
    BuildDataResult result;
    BuildDataOptions options;
    bool usage = false;
    std::vector<const char*> operands;
    if (argc == 3 && std::strcmp(argv[1], "--fields") == 0)
        result = DescribeClassFields(argv[2]);
    else if ((argc == 3 || (argc == 5 && std::strcmp(argv[3], "--inspect") == 0)) && std::strcmp(argv[1], "--check") == 0)
    {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string inspect = argc == 5 ? std::string(argv[4]) : (self.parent_path() / "vorna-inspect").string();
        result = CheckDataFolder(argv[2], inspect);
        // Findings are the output, also when a rule failed.
        std::fwrite(result.output.data(), 1, result.output.size(), stdout);
        if (result.exitCode == 2)
            std::fprintf(stderr, "%s%s\n", kErrorPrefix, result.error.c_str());
        return result.exitCode;
    }
    else
    {
        for (int i = 1; i < argc && !usage; ++i)
        {
            const bool option = argv[i][0] == '-';
            if (option && operands.empty() && i + 1 < argc && std::strcmp(argv[i], "--assembly") == 0)
                options.extraAssemblies.push_back(argv[++i]);
            else if (option && operands.empty() && i + 1 < argc && std::strcmp(argv[i], "--report") == 0 &&
                     options.reportPath.empty())
                options.reportPath = argv[++i];
            else if (option && operands.empty() && i + 1 < argc && std::strcmp(argv[i], "--content") == 0 &&
                     options.contentFolder.empty())
                options.contentFolder = argv[++i];
            else if (!option)
                operands.push_back(argv[i]);
            else
                usage = true;
        }
        if (usage || operands.size() != 2)
        {
            std::fputs(kBuildDataUsage, stderr);
            return 2;
        }
        result = BuildDataFolder(operands[0], operands[1], options);
    }
    if (result.exitCode != 0)
    {
        std::fprintf(stderr, "%s%s\n", kErrorPrefix, result.error.c_str());
        return result.exitCode;
    }
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    return 0;
}
