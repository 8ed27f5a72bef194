/*
 * Decodes a web stream container in memory, then either describes it as JSON or writes its files
 * below a folder. Both entry points go through Decode, which feeds the stream and runs its
 * decoding steps on the calling thread, and leaves the stream alive for its bytes to be read from.
 * Extraction checks the names against each other and against the folder before it makes or writes
 * anything. It then works through descriptors relative to one opened root folder. The checks
 * return a reason as text, empty when they pass, while WriteTarget returns an errno value.
 */
#include "Tools/Inspect/WebStreamInspector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tools/Inspect/JsonText.h"

namespace
{
// Installed as the print hook while a container decodes, so that the stream's messages do not mix
// with the tool's output.
int SilenceConsole(int, const char*, va_list)
{
    return 0;
}

InspectResult Failure(const std::string& path, const std::string& reason)
{
    InspectResult result;
    result.exitCode = 1;
    result.error = path + ": " + reason;
    // File names from the container can end up in the reason, and a line break in one would split
    // the single error line.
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
        // No decoding thread runs here, so a plain sleep would wait for room that nobody makes.
        // One step on the caller's own thread makes progress instead.
        if (stream)
            (void)stream->RunDecodeStep();
    }
    WebStream* stream = nullptr;
};

struct DecodedFile
{
    std::string name;
    // Counted from the start of the decoded payload, not of the container file.
    uint32_t offset;
    uint32_t size;
};

/// A decoded container. The stream stays alive with it, so that files are
/// written straight out of the decoded blocks instead of a second copy.
struct Decoded
{
    Decoded() = default;
    // A copy would release the same stream a second time.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded()
    {
        if (stream)
            stream->Release();
    }

    // Null until the stream has a file stream. The blocks belong to the stream, so the pointer is
    // good only while this Decoded lives.
    const PayloadBlocks* Blocks() const { return stream && stream->GetFileStream() ? stream->GetFileStream()->GetBlocks() : nullptr; }

    WebStreamHeader header;
    std::vector<DecodedFile> files;
    std::string error;  // empty when the container decoded completely
    WebStream* stream = nullptr;
};

void Decode(const std::string& path, Decoded& decoded)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        decoded.error = "cannot read the file";
        return;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    SetConsolePrintHook(&SilenceConsole);
    StepSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    options.startThread = false;
    WebStream* stream = new WebStream(nullptr, 0, 0, options);
    // Answered by the Release in the destructor of Decoded, which takes over on the next line, so
    // the failure paths below need no cleanup.
    stream->Retain();
    decoded.stream = stream;
    // The sleeper had to exist before the stream, so it learns of the stream only now. It ends
    // with this function, so the stream must not be fed afterwards.
    sleeper.stream = stream;
    size_t position = 0;
    // A do loop, so that an empty file is still fed once, with zero bytes and the last-piece flag
    // set. A file of two and a half chunks takes three passes, and only the third sets the flag.
    do
    {
        const size_t piece = std::min(WebStream::kChunkSize, bytes.size() - position);
        stream->FeedDownloadedData(bytes.data() + position, piece, position + piece == bytes.size());
        position += piece;
        // Drains what the piece made available before the next one is fed.
        while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
        {
        }
    } while (position < bytes.size());
    stream->Update();
    // Nothing returns between setting the hook and clearing it; an early return added there would
    // leave the console silent.
    SetConsolePrintHook(nullptr);

    if (stream->HasError())
        decoded.error = stream->GetError();
    else if (!stream->IsFinished() || !stream->GetFileStream())
        decoded.error = "the container did not decode to its end";
    else
    {
        decoded.header = stream->GetHeader();
        FileStream& files = *stream->GetFileStream();
        MutexLock lock(files.GetEntriesMutex());
        // Entries store where they start and end: 100 to 160 becomes offset 100 and size 60.
        for (const FileStreamEntry& entry : files.GetEntries())
            decoded.files.push_back({entry.name, entry.start, entry.end - entry.start});
    }
}

// --- Extraction -------------------------------------------------------------------

/// One file to write: the components of its cleaned name below the folder.
struct ExtractTarget
{
    std::vector<std::string> components;
    std::string path;  // folder joined with the cleaned name, for messages
    // Points into the files of the Decoded, which must stay unchanged while targets are in use.
    const DecodedFile* file;
};

std::string Refusal(const std::string& name, const std::string& reason)
{
    return "refusing to extract '" + name + "': " + reason;
}

std::vector<std::string> SplitComponents(const std::string& name)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string component = name.substr(start, end - start);
        // Empty parts and "." are dropped, so "a//./b/" gives "a" and "b". A ".." would be kept,
        // which is why CheckNames runs the path guard before it splits a name.
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

std::string JoinComponents(const std::vector<std::string>& components, size_t count)
{
    std::string joined;
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
            joined += '/';
        joined += components[i];
    }
    return joined;
}

/// The names by themselves: the path guard, then names that clash with each
/// other once cleaned ("a" and "a/b", "a" twice, "a/b" and "a//b").
std::string CheckNames(const std::string& folder, const Decoded& decoded, std::vector<ExtractTarget>& outTargets)
{
    enum class Use { File, Folder };
    struct Claim
    {
        Use use;
        std::string name;  // the container's name that made the claim
    };
    // Keyed by cleaned path. "a/b" claims "a" as a folder and "a/b" as a file; a later "a/c" may
    // share the folder, but a file named "a" is refused.
    std::map<std::string, Claim> claims;
    for (const DecodedFile& file : decoded.files)
    {
        ExtractTarget target;
        if (!JoinPathInside(folder, file.name, target.path))
            return Refusal(file.name, "the name is absolute, has a '..' part or leaves the folder");
        target.components = SplitComponents(file.name);
        target.file = &file;
        const size_t count = target.components.size();
        for (size_t i = 1; i <= count; ++i)
        {
            const Use use = i == count ? Use::File : Use::Folder;
            const std::string key = JoinComponents(target.components, i);
            // When the key is taken, try_emplace leaves the first claim in place, so the message
            // can name the file that made it.
            const auto [at, fresh] = claims.try_emplace(key, Claim{use, file.name});
            if (fresh || (use == Use::Folder && at->second.use == Use::Folder))
                continue;
            if (use == Use::File && at->second.use == Use::File)
                return Refusal(file.name, "the container lists '" + key + "' twice");
            return Refusal(file.name, "'" + key + "' would be both a file and a folder (with '" + at->second.name + "')");
        }
        // A trial walk that writes nothing: it shows that the whole byte range is there before the
        // first file is made.
        if (!decoded.Blocks() || !decoded.Blocks()->ForEachPiece(file.offset, file.size, [](const uint8_t*, size_t) {}))
            return "the bytes of '" + file.name + "' are missing";
        outTargets.push_back(std::move(target));
    }
    return {};
}

/// "out/" would follow a link named out; "out" does not.
std::string WithoutTrailingSlashes(std::string folder)
{
    // The size test keeps the root folder "/" from becoming an empty name.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

/// The names against what the folder holds already; nothing is followed.
std::string CheckFolderContents(const std::string& folder, const std::vector<ExtractTarget>& targets)
{
    struct stat info;
    if (lstat(WithoutTrailingSlashes(folder).c_str(), &info) != 0)
        return {};  // made afresh
    if (S_ISLNK(info.st_mode))
        return "refusing to extract into '" + folder + "': it is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return "refusing to extract into '" + folder + "': it is not a folder";
    for (const ExtractTarget& target : targets)
    {
        std::string at = folder;
        for (size_t i = 0; i < target.components.size(); ++i)
        {
            at = AppendPathName(at, target.components[i]);
            if (lstat(at.c_str(), &info) != 0)
                break;  // nothing below it exists either
            const bool last = i + 1 == target.components.size();
            // The last component may not exist in any form, while those before it may, as long as
            // they are real folders. For "a/b.txt", a folder "a" is fine and an existing "a/b.txt"
            // is refused.
            if (last)
                return Refusal(target.file->name, "'" + at + "' exists already");
            if (S_ISLNK(info.st_mode))
                return Refusal(target.file->name, "'" + at + "' is a symbolic link");
            if (!S_ISDIR(info.st_mode))
                return Refusal(target.file->name, "'" + at + "' is not a folder");
        }
    }
    return {};
}

/// Closes a descriptor when it goes.
struct Descriptor
{
    explicit Descriptor(int value = -1) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    void Reset(int value)
    {
        // The new descriptor is already open when this closes the old one, so a caller can open a
        // folder relative to the one being replaced.
        if (fd >= 0)
            close(fd);
        fd = value;
    }
    int fd;
};

/// Opens (making it when missing) a folder inside parent, never through a link.
int OpenFolderIn(int parent, const std::string& name)
{
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // EEXIST means that the folder appeared after the first open, which is as good as making it.
    // The second open still refuses a link or a plain file of that name.
    if (fd < 0 && errno == ENOENT && (mkdirat(parent, name.c_str(), 0755) == 0 || errno == EEXIST))
        fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0)
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
        // broken off by a signal is simply repeated.
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, as retrying it could loop without end.
        if (written <= 0)
            return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

/// Writes one file below root; 0, or the errno of the step that failed. The
/// checks ran before, so a failure here means the folder changed under us;
/// a link is still not followed.
int WriteTarget(int root, const ExtractTarget& target, const PayloadBlocks& blocks)
{
    // A duplicate, because the walk closes each folder as it moves on and root is still needed for
    // the next target.
    Descriptor folder(dup(root));
    // Goes through all components but the last: for "a/b/c.txt" it opens "a", then "b" inside it,
    // and the file is made relative to "b".
    for (size_t i = 0; folder.fd >= 0 && i + 1 < target.components.size(); ++i)
        folder.Reset(OpenFolderIn(folder.fd, target.components[i]));
    if (folder.fd < 0)
        return errno;
    // O_EXCL makes the call fail when the name exists, so a file that appeared since the checks is
    // not overwritten.
    Descriptor out(openat(folder.fd, target.components.back().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0)
        return errno;
    int failure = 0;
    const bool whole = blocks.ForEachPiece(target.file->offset, target.file->size, [&](const uint8_t* piece, size_t n) {
        // The callback cannot stop the walk, so later pieces are skipped and the first error is
        // kept. An errno of 0 would read as success, hence EIO.
        if (failure == 0 && !WriteAll(out.fd, piece, n))
            failure = errno ? errno : EIO;
    });
    if (failure == 0 && !whole)
        failure = EIO;
    // Closed by hand because close can report a write error that came late; an earlier failure
    // keeps precedence. The exchange leaves -1 behind, so the destructor does not close the
    // descriptor again.
    if (close(std::exchange(out.fd, -1)) != 0 && failure == 0)
        failure = errno;
    return failure;
}
}  // namespace

bool IsWebStreamContainer(const std::string& path)
{
    // Eight letters and the zero byte that ends them. The zero is compared as well, so a longer
    // word with the same start does not match, and a file under nine bytes is no container.
    char signature[9] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(signature, sizeof signature))
        return false;
    return std::memcmp(signature, "VornaWeb", 9) == 0 || std::memcmp(signature, "VornaRaw", 9) == 0;
}

InspectResult InspectWebStream(const std::string& path)
{
    Decoded decoded;
    Decode(path, decoded);
    if (!decoded.error.empty())
        return Failure(path, decoded.error);
    const WebStreamHeader& header = decoded.header;
    std::string out = "{\"signature\": ";
    // Derived from the decoded header's flag, not copied from the file.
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
    Decoded decoded;
    Decode(path, decoded);
    if (!decoded.error.empty())
        return Failure(path, decoded.error);

    // Every name is checked, against the others and against what the folder
    // holds, before anything is made or written.
    std::vector<ExtractTarget> targets;
    std::string refusal = CheckNames(folder, decoded, targets);
    // Asked only when the names passed, since the targets are incomplete after a refusal.
    if (refusal.empty())
        refusal = CheckFolderContents(folder, targets);
    if (!refusal.empty())
        return Failure(path, refusal);

    std::error_code error;
    // The error code only keeps this from throwing; the open below decides whether the folder can
    // be used.
    std::filesystem::create_directories(folder, error);
    // Everything is written relative to this descriptor, so the files stay in the folder opened
    // here even if its path is renamed meanwhile.
    Descriptor root(open(WithoutTrailingSlashes(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0)
        return Failure(path, "cannot open the folder " + folder);
    InspectResult result;
    for (const ExtractTarget& target : targets)
    {
        // The first failure ends the extraction. Files written before it stay in the folder, but
        // their lines are not reported.
        if (const int failure = WriteTarget(root.fd, target, *decoded.Blocks()))
            return Failure(path, "cannot write " + target.path + ": " + std::strerror(failure));
        result.output += FormatLogText("%s (%u bytes)\n", target.path.c_str(), target.file->size);
    }
    return result;
}
