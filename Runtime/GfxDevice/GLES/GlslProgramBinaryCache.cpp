/*
 * Keeps linked GL programs in files and loads them back, so that a later build of the same program
 * can skip compiling. The file name is a digest of both shader texts and the driver's strings, so
 * a changed text or driver misses instead of finding an old program. Storing puts a format word
 * ahead of the driver's bytes and loading takes it off again, so the two must keep the same
 * layout. The folder is one setting for the whole process and is read each time a path is built.
 */
#include "Runtime/GfxDevice/GLES/GlslProgramBinaryCache.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
constexpr size_t kFormatBytes = 4;
constexpr size_t kNameDigestBytes = 16;  // 32 hex digits
// No driver's program comes near this; a larger file is not one of ours.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;

std::string s_Folder;

struct FileCloser
{
    // A unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each part is preceded by its length, so that moving text from one part
// to the next gives another digest.
void DigestPart(EVP_MD_CTX* context, const std::string& part)
{
    const uint64_t length = part.size();
    uint8_t lengthBytes[8];
    // Low byte first by shifts, so the digest does not depend on the machine's byte order: a
    // length of 300 gives 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = uint8_t(length >> (8 * i));
    EVP_DigestUpdate(context, lengthBytes, sizeof(lengthBytes));
    EVP_DigestUpdate(context, part.data(), part.size());
}
}  // namespace

void SetGlslProgramBinaryCacheFolder(const std::string& folder)
{
    s_Folder = folder;
}

const std::string& GetGlslProgramBinaryCacheFolder()
{
    return s_Folder;
}

bool IsGlslProgramBinaryCacheEnabled()
{
    return GetGraphicsCaps().hasProgramBinaryCache && !s_Folder.empty() && GL().glProgramBinaryOES != nullptr &&
           GL().glGetProgramBinaryOES != nullptr;
}

std::string GlslProgramBinaryFileName(const std::string& vertexText, const std::string& fragmentText,
                                      const std::string& renderer, const std::string& version)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    DigestPart(context, vertexText);
    DigestPart(context, fragmentText);
    DigestPart(context, renderer);
    DigestPart(context, version);
    EVP_DigestFinal_ex(context, digest, &digestLength);
    EVP_MD_CTX_free(context);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(kNameDigestBytes * 2);
    // Half of the 32 digest bytes are used, high digit first: a byte 0xA7 adds "a7".
    for (size_t i = 0; i < kNameDigestBytes && i < digestLength; ++i)
    {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0xF];
    }
    return name;
}

std::string GlslProgramBinaryPath(const std::string& vertexText, const std::string& fragmentText)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // With no folder the result is a bare file name, relative to the working directory, so
    // IsGlslProgramBinaryCacheEnabled has to hold before the path is opened.
    std::string path = s_Folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + GlslProgramBinaryFileName(vertexText, fragmentText, caps.rendererString, caps.versionString);
}

bool LoadGlslProgramBinary(uint32_t program, const std::string& path)
{
    if (GL().glProgramBinaryOES == nullptr)
        return false;
    File file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    // ftell gives -1 on failure, which the lower limit below turns away as well.
    const long length = std::ftell(file.get());
    // The format word and at least one byte of binary, or it is no file of ours.
    if (length <= long(kFormatBytes) || length > kMaxFileBytes)
        return false;
    std::rewind(file.get());
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;

    // The inverse of the loop in StoreGlslProgramBinary. The bytes are widened to unsigned first,
    // because shifting a signed int of 128 or more by 24 would overflow.
    const GLenum format = GLenum(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                                 (uint32_t(bytes[3]) << 24));
    GL().glProgramBinaryOES(program, format, bytes.data() + kFormatBytes, GLint(bytes.size() - kFormatBytes));
    GLint linked = GL_FALSE;
    GL().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_FALSE)
        return true;
    // A format the driver does not know raises an error; it is the cache's.
    while (GL().glGetError() != GL_NO_ERROR)
    {
    }
    return false;
}

void StoreGlslProgramBinary(uint32_t program, const std::string& path)
{
    if (GL().glGetProgramBinaryOES == nullptr)
        return;
    GLint length = 0;
    GL().glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH_OES, &length);
    if (length <= 0)
        return;
    std::vector<uint8_t> bytes(kFormatBytes + size_t(length));
    GLsizei written = 0;
    GLenum format = 0;
    GL().glGetProgramBinaryOES(program, length, &written, &format, bytes.data() + kFormatBytes);
    // written starts at 0, so a call that fails and leaves it alone ends here, before a file is
    // made.
    if (written <= 0 || written > length)
        return;
    for (size_t i = 0; i < kFormatBytes; ++i)
        bytes[i] = uint8_t(uint32_t(format) >> (8 * i));
    File file(std::fopen(path.c_str(), "wb"));
    if (file == nullptr)
        return;
    // The driver may return fewer bytes than it announced; only those are written, not the unused
    // tail of the buffer.
    std::fwrite(bytes.data(), 1, kFormatBytes + size_t(written), file.get());
}
