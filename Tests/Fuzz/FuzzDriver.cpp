// A standalone driver for fuzz targets written for libFuzzer's entry point.
//   fuzz_x FILE...        runs each file (or every file in each folder)
//   fuzz_x --runs=N       runs N inputs from a seeded generator that mutates
//                          random bytes, printable text and line breaks
// Any fault is the sanitizers' to report; the driver only feeds inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
void RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void RunGenerated(long runs)
{
    std::mt19937 random(20261215u);
    const char alphabet[] = "ab./\\\r\n\0~-.. XZ";
    std::vector<uint8_t> input;
    for (long run = 0; run < runs; ++run)
    {
        const size_t length = random() % 4 == 0 ? random() % 4096 : random() % 64;
        input.resize(length);
        const bool textLike = random() % 2 == 0;
        for (uint8_t& byte : input)
            byte = textLike ? uint8_t(alphabet[random() % (sizeof alphabet - 1)]) : uint8_t(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}
}  // namespace

int main(int argc, char** argv)
{
    long runs = -1;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i)
    {
        if (strncmp(argv[i], "--runs=", 7) == 0)
            runs = strtol(argv[i] + 7, nullptr, 10);
        else
            paths.emplace_back(argv[i]);
    }
    for (const auto& path : paths)
    {
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    RunFile(entry.path());
        }
        else
        {
            RunFile(path);
        }
    }
    if (runs < 0 && paths.empty())
        runs = 10000;
    if (runs > 0)
        RunGenerated(runs);
    printf("fuzz driver: done\n");
    return 0;
}
