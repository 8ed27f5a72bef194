#include "Tools/Inspect/WebStreamInspector.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tools/Inspect/JsonText.h"

namespace
{
int SilenceConsole(int, const char*, va_list)
{
    return 0;
}

InspectResult Failure(const std::string& path, const std::string& reason)
{
    InspectResult result;
    result.exitCode = 1;
    result.error = path + ": " + reason;
    for (char& c : result.error)
        if (c == '\n' || c == '\r')
            c = ' ';
    return result;
}

/// Plays the decoding thread whenever the feeder would wait for room.
class StepSleeper : public WebStreamSleeper
{
public:
    void Sleep(double) override
    {
        if (stream)
            (void)stream->RunDecodeStep();
    }
    WebStream* stream = nullptr;
};

struct DecodedFile
{
    std::string name;
    uint32_t offset;
    uint32_t size;
    std::vector<uint8_t> bytes;
};

struct Decoded
{
    WebStreamHeader header;
    std::vector<DecodedFile> files;
    std::string error;  // empty when the container decoded completely
};

Decoded Decode(const std::string& path, bool withBytes)
{
    Decoded decoded;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        decoded.error = "cannot read the file";
        return decoded;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    SetConsolePrintHook(&SilenceConsole);
    StepSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    options.startThread = false;
    WebStream* stream = new WebStream(nullptr, 0, 0, options);
    stream->Retain();
    sleeper.stream = stream;
    size_t position = 0;
    do
    {
        const size_t piece = std::min(WebStream::kChunkSize, bytes.size() - position);
        stream->FeedDownloadedData(bytes.data() + position, piece, position + piece == bytes.size());
        position += piece;
        while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
        {
        }
    } while (position < bytes.size());
    stream->Update();

    if (stream->HasError())
        decoded.error = stream->GetError();
    else if (!stream->IsFinished() || !stream->GetFileStream())
        decoded.error = "the container did not decode to its end";
    else
    {
        decoded.header = stream->GetHeader();
        FileStream& files = *stream->GetFileStream();
        MutexLock lock(files.GetEntriesMutex());
        for (const FileStreamEntry& entry : files.GetEntries())
        {
            DecodedFile file{entry.name, entry.start, entry.end - entry.start, {}};
            if (withBytes)
            {
                file.bytes.resize(file.size);
                if (!files.GetBlocks() || !files.GetBlocks()->Read(entry.start, file.bytes.data(), file.size))
                    decoded.error = "the bytes of '" + entry.name + "' are missing";
            }
            decoded.files.push_back(std::move(file));
        }
    }
    stream->Release();
    SetConsolePrintHook(nullptr);
    return decoded;
}
}  // namespace

bool IsWebStreamContainer(const std::string& path)
{
    char signature[9] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(signature, sizeof signature))
        return false;
    return std::memcmp(signature, "VornaWeb", 9) == 0 || std::memcmp(signature, "VornaRaw", 9) == 0;
}

InspectResult InspectWebStream(const std::string& path)
{
    const Decoded decoded = Decode(path, false);
    if (!decoded.error.empty())
        return Failure(path, decoded.error);
    const WebStreamHeader& header = decoded.header;
    std::string out = "{\"signature\": ";
    AppendJsonString(out, header.compressed ? "VornaWeb" : "VornaRaw");
    out += FormatLogText(",\n \"formatVersion\": %u,\n \"levelsBeforeStreaming\": %u,\n \"levels\": [",
                         header.formatVersion, header.levelsBeforeStreaming);
    for (size_t i = 0; i < header.levels.size(); ++i)
        out += FormatLogText("%s{\"compressedEnd\": %u, \"uncompressedEnd\": %u}", i ? ", " : "",
                             header.levels[i].compressedEnd, header.levels[i].uncompressedEnd);
    out += FormatLogText("],\n \"completeFileSize\": %u,\n \"headerSize\": %u,\n \"files\": [", header.completeFileSize,
                         header.headerSize);
    for (size_t i = 0; i < decoded.files.size(); ++i)
    {
        const DecodedFile& file = decoded.files[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"name\": ";
        AppendJsonString(out, file.name);
        out += FormatLogText(", \"offset\": %u, \"size\": %u}", file.offset, file.size);
    }
    out += decoded.files.empty() ? "]}\n" : "\n ]}\n";
    InspectResult result;
    result.output = std::move(out);
    return result;
}

InspectResult ExtractWebStream(const std::string& folder, const std::string& path)
{
    const Decoded decoded = Decode(path, true);
    if (!decoded.error.empty())
        return Failure(path, decoded.error);

    // Every name is checked before anything is written.
    std::vector<std::string> targets;
    for (const DecodedFile& file : decoded.files)
    {
        std::string target;
        if (!JoinPathInside(folder, file.name, target))
            return Failure(path, "refusing to extract '" + file.name + "': the name is absolute, has a '..' part or "
                                 "leaves the folder");
        targets.push_back(std::move(target));
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    InspectResult result;
    for (size_t i = 0; i < decoded.files.size(); ++i)
    {
        const std::filesystem::path target(targets[i]);
        std::filesystem::create_directories(target.parent_path(), error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(decoded.files[i].bytes.data()), std::streamsize(decoded.files[i].size));
        if (!out)
            return Failure(path, "cannot write " + targets[i]);
        result.output += FormatLogText("%s (%u bytes)\n", targets[i].c_str(), decoded.files[i].size);
    }
    return result;
}
