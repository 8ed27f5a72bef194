// ShaderParse.Corpus: the shader corpus, repeated to 64 KiB of text, parsed
// into trees (vorna) against the same texts through the scanner alone
// (scan), which is the floor any parse stands on.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Parser/ShaderScanner.h"

namespace
{
// Reads the corpus once and repeats whole files until the total reaches 64 KiB. A directory that
// cannot be opened gives an empty list, which makes both cases skip.
const std::vector<std::string>& CorpusTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> files;
        if (DIR* dir = opendir(VORNA_SHADER_FIXTURES))
        {
            while (dirent* entry = readdir(dir))
            {
                const std::string name = entry->d_name;
                // The length test comes first, so the subtraction cannot wrap around. "a.shader"
                // passes with 8 characters; a bare ".shader" does not.
                if (name.size() > 7 && name.compare(name.size() - 7, 7, ".shader") == 0)
                    files.push_back(name);
            }
            closedir(dir);
        }
        // readdir promises no order; sorting makes the repeated list the same wherever the files
        // are the same.
        std::sort(files.begin(), files.end());
        std::vector<std::string> corpus;
        for (const std::string& name : files)
        {
            std::ifstream file(std::string(VORNA_SHADER_FIXTURES) + "/" + name, std::ios::binary);
            corpus.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        }
        std::vector<std::string> repeated;
        size_t bytes = 0;
        // The last file is not cut, so the total may pass 64 KiB: three files of 10,000 bytes give
        // seven entries and 70,000 bytes. The empty test also guards the remainder against a zero
        // divisor.
        for (size_t i = 0; !corpus.empty() && bytes < 64 * 1024; ++i)
        {
            repeated.push_back(corpus[i % corpus.size()]);
            bytes += repeated.back().size();
        }
        return repeated;
    }();
    return texts;
}

int64_t TotalBytes(const std::vector<std::string>& texts)
{
    int64_t bytes = 0;
    for (const std::string& text : texts)
        bytes += int64_t(text.size());
    return bytes;
}

void BM_ShaderParseCorpusVorna(benchmark::State& state)
{
    const std::vector<std::string>& texts = CorpusTexts();
    if (texts.empty())
        return state.SkipWithError("no shader corpus");
    for (auto _ : state)
        for (const std::string& text : texts)
        {
            // A new list for each text, so errors from one do not carry over to the next.
            ShaderErrorList errors;
            auto node = ParseShaderText(text.data(), text.size(), 8, errors);
            if (!node)
                return state.SkipWithError("a corpus shader did not parse");
            benchmark::DoNotOptimize(node.get());
        }
    // One iteration covers the whole list, so bytes are iterations times the list's total. The
    // scan case counts the same way, which makes the two rates comparable.
    state.SetBytesProcessed(state.iterations() * TotalBytes(texts));
}

void BM_ShaderParseCorpusScan(benchmark::State& state)
{
    const std::vector<std::string>& texts = CorpusTexts();
    if (texts.empty())
        return state.SkipWithError("no shader corpus");
    for (auto _ : state)
        for (const std::string& text : texts)
        {
            // The allocator holds token text for one file and is declared before the scanner that
            // uses it, so it is destroyed after it.
            StackAllocator strings(32 * 1024, "ALLOC_TEMP_STRINGS");
            ShaderErrorList errors;
            ShaderScanner scanner(text.data(), text.size(), strings, errors);
            int tokens = 0;
            for (;;)
            {
                ShaderTokenValue value;
                if (scanner.Next(value) == kTokEnd)
                    break;
                // Given back before the next token is read, so text does not pile up in the 32 KiB
                // allocator.
                scanner.ReleaseText(value);
                ++tokens;
            }
            // Keeps the token count, and with it the scan, from being optimised away.
            benchmark::DoNotOptimize(tokens);
        }
    state.SetBytesProcessed(state.iterations() * TotalBytes(texts));
}
}  // namespace

BENCHMARK(BM_ShaderParseCorpusVorna)->Name("ShaderParse.Corpus/vorna");
BENCHMARK(BM_ShaderParseCorpusScan)->Name("ShaderParse.Corpus/scan");
