// A standalone driver for fuzz targets written for libFuzzer's entry point.
//   fuzz_x FILE...        runs each file (or every file in each folder)
//   fuzz_x --runs=N       runs N inputs from a seeded generator: random bytes,
//                          or text of a small alphabet with line breaks
//   fuzz_x --mutate=DIR --runs=N
//                          runs DIR's files, then N inputs made by mutating
//                          them (flipped, replaced, inserted, deleted and
//                          repeated bytes, pieces of other files spliced
//                          in), so that the runs keep the files' words and
//                          reach past the first check a random input fails
// Any fault is the sanitizers' to report; the driver only feeds inputs.
#include <algorithm>
#include <cstddef>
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
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void RunBytes(const Bytes& bytes)
{
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

// Every regular file below a folder, or the file itself, in a fixed order.
std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path))
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    }
    else
    {
        files.push_back(path);
    }
    return files;
}

// One to three edits of a seed, so that most inputs still read like the
// seeds; a piece of another seed may be spliced in.
Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& random)
{
    Bytes input = seeds[random() % seeds.size()];
    const int edits = 1 + int(random() % 3);
    for (int edit = 0; edit < edits; ++edit)
    {
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        const size_t span = 1 + random() % 16;
        switch (random() % 6)
        {
        case 0:  // flip a bit
            if (at < input.size())
                input[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:  // replace a byte
            if (at < input.size())
                input[at] = uint8_t(random());
            break;
        case 2:  // insert random bytes
            for (size_t i = 0; i < span; ++i)
                input.insert(input.begin() + std::ptrdiff_t(at), uint8_t(random()));
            break;
        case 3:  // delete a run
            input.erase(input.begin() + std::ptrdiff_t(at),
                        input.begin() + std::ptrdiff_t(std::min(input.size(), at + span)));
            break;
        case 4:  // repeat a run in place
        {
            const size_t end = std::min(input.size(), at + span);
            const Bytes run(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(end));
            input.insert(input.begin() + std::ptrdiff_t(at), run.begin(), run.end());
            break;
        }
        default:  // splice in a piece of a seed
        {
            const Bytes& other = seeds[random() % seeds.size()];
            if (other.empty())
                break;
            const size_t from = random() % other.size();
            const size_t length = std::min(other.size() - from, size_t(1 + random() % 256));
            input.insert(input.begin() + std::ptrdiff_t(at), other.begin() + std::ptrdiff_t(from),
                         other.begin() + std::ptrdiff_t(from + length));
            break;
        }
        }
    }
    return input;
}

void RunMutated(const std::vector<Bytes>& seeds, long runs)
{
    std::mt19937 random(20261217u);
    for (long run = 0; run < runs; ++run)
        RunBytes(Mutate(seeds, random));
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
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i)
    {
        if (strncmp(argv[i], "--runs=", 7) == 0)
            runs = strtol(argv[i] + 7, nullptr, 10);
        else if (strncmp(argv[i], "--mutate=", 9) == 0)
            for (const auto& file : FilesOf(argv[i] + 9))
                seeds.push_back(ReadFile(file));
        else
            paths.emplace_back(argv[i]);
    }
    for (const auto& path : paths)
        for (const auto& file : FilesOf(path))
            RunBytes(ReadFile(file));
    for (const Bytes& seed : seeds)
        RunBytes(seed);
    if (runs < 0 && paths.empty() && seeds.empty())
        runs = 10000;
    if (runs > 0 && !seeds.empty())
        RunMutated(seeds, runs);
    else if (runs > 0)
        RunGenerated(runs);
    printf("fuzz driver: done\n");
    return 0;
}
