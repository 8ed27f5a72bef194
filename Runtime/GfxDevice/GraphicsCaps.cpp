#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <cctype>
#include <cstring>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

bool ExtensionListHas(const char* list, const char* name)
{
    // The host's matcher treats a name with a space as a run of words; an
    // extension name never holds one, so such a query is simply absent.
    if (name == nullptr || *name == '\0' || std::strchr(name, ' ') != nullptr)
        return false;
    return HostExtensionListHas(list, name);
}

bool GraphicsCaps::HasExtension(const char* name) const
{
    return ExtensionListHas(extensions.c_str(), name);
}

bool GraphicsCaps::SupportsRenderTextureFormat(int format) const
{
    return format >= 0 && format < kRTFormatCount && renderTextureFormatSupported[size_t(format)];
}

bool GraphicsCaps::SupportsTextureFormat(int format) const
{
    return format >= 0 && format < kTextureFormatCount && textureFormatSupported[size_t(format)];
}

std::array<bool, kTextureFormatCount> GraphicsCaps::DefaultTextureFormats()
{
    std::array<bool, kTextureFormatCount> formats{};
    for (int format = 0; format <= 13; ++format)
        formats[size_t(format)] = true;
    return formats;
}

std::array<bool, kRTFormatCount> GraphicsCaps::DefaultRenderTextureFormats()
{
    std::array<bool, kRTFormatCount> formats{};
    formats[kRTFormatDefault] = true;
    formats[9] = true;
    return formats;
}

std::string DeriveDriverVersionString(const std::string& version)
{
    // Split off the first three space-separated words; what follows them (past
    // the separating blanks) is the driver's own text.
    std::string words[3];
    size_t at = 0;
    for (std::string& word : words)
    {
        while (at < version.size() && version[at] == ' ')
            ++at;
        const size_t start = at;
        while (at < version.size() && version[at] != ' ')
            ++at;
        word = version.substr(start, at - start);
    }
    if (words[0] != "OpenGL" || words[1] != "ES" || words[2].empty() ||
        !std::isdigit(static_cast<unsigned char>(words[2][0])))
        return kGfxDriverVersionUnknown;
    while (at < version.size() && version[at] == ' ')
        ++at;
    return version.substr(at);
}

float ComputeVideoMemoryMB(int physicalMemoryMB)
{
    if (physicalMemoryMB <= 0)
        return 16.0f;
    long long rounded = 1;
    while (rounded < physicalMemoryMB)
        rounded <<= 1;
    return float(rounded) / 4.0f;
}
