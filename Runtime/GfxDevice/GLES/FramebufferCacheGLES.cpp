/*
 * Maps each pair of first colour and depth surface to a framebuffer object and the record of what
 * it holds. Surfaces become 64-bit names, a pair of names finds or inserts an entry, and
 * destroying a surface takes out the entries that hold it. No GL call is made here: making and
 * deleting framebuffers is the caller's part.
 */
#include "Runtime/GfxDevice/GLES/FramebufferCacheGLES.h"

#include <algorithm>
#include <iterator>

#include "Runtime/GfxDevice/RenderSurface.h"

namespace
{
// Renderbuffer names sit above every 32-bit texture id.
constexpr uint64_t kRenderbufferNameBit = uint64_t(1) << 32;
}  // namespace

FramebufferCacheGLES::SurfaceName FramebufferCacheGLES::NameOf(const RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return 0;
    // The texture wins where a surface has both. Renderbuffer 5 without a texture becomes
    // 0x100000005, which no texture id can equal.
    if (surface->textureID.IsValid())
        return uint32_t(surface->textureID.m_ID);
    return surface->renderBuffer != 0 ? kRenderbufferNameBit | surface->renderBuffer : 0;
}

FramebufferCacheGLES::Entry* FramebufferCacheGLES::Find(const Key& key)
{
    auto found = m_Entries.find(key);
    return found != m_Entries.end() ? &found->second : nullptr;
}

FramebufferCacheGLES::Entry& FramebufferCacheGLES::Insert(const Key& key, uint32_t framebuffer)
{
    Entry& entry = m_Entries[key];
    entry = Entry();
    entry.framebuffer = framebuffer;
    // The key covers colour slot 0 only; surfaces at later slots must be recorded through the
    // returned entry, or TakeFramebuffersHolding misses them.
    entry.colors[0] = key.first;
    entry.depth = key.second;
    return entry;
}

std::vector<uint32_t> FramebufferCacheGLES::TakeFramebuffersHolding(SurfaceName name)
{
    std::vector<uint32_t> taken;
    // Unused slots hold 0, so a search for 0 would take nearly every entry.
    if (name == 0)
        return taken;
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
    {
        const Entry& entry = it->second;
        const bool holds =
            entry.depth == name || std::find(std::begin(entry.colors), std::end(entry.colors), name) !=
                                       std::end(entry.colors);
        if (!holds)
        {
            ++it;
            continue;
        }
        taken.push_back(entry.framebuffer);
        it = m_Entries.erase(it);
    }
    return taken;
}

std::vector<uint32_t> FramebufferCacheGLES::Framebuffers() const
{
    std::vector<uint32_t> framebuffers;
    framebuffers.reserve(m_Entries.size());
    for (const auto& [key, entry] : m_Entries)
        framebuffers.push_back(entry.framebuffer);
    return framebuffers;
}
