#pragma once
// FramebufferCacheGLES: the GL ES device's framebuffer objects, one per
// distinct pair (first colour surface, depth surface), made once and kept,
// so that switching render targets never makes a framebuffer.
//
// A surface is known by its name (SurfaceName): its texture id, or, for a
// surface without a texture, its renderbuffer. The two kinds are kept apart,
// since an id and a renderbuffer name may be the same number.
//
// Each entry also remembers what is attached at every colour slot, since a
// framebuffer keyed by its first colour surface may hold other surfaces at
// the later slots; destroying a surface must find every framebuffer that
// holds it, whichever slot.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct RenderSurfaceGLES;

class FramebufferCacheGLES
{
public:
    static constexpr int kMaxColorAttachments = 4;

    /// 0 for no surface.
    using SurfaceName = uint64_t;
    static SurfaceName NameOf(const RenderSurfaceGLES* surface);

    /// Pairs order by the colour name, then the depth name.
    using Key = std::pair<SurfaceName, SurfaceName>;
    struct Entry
    {
        uint32_t framebuffer = 0;
        SurfaceName colors[kMaxColorAttachments] = {};
        SurfaceName depth = 0;
    };

    /// Null when the pair has no framebuffer yet.
    Entry* Find(const Key& key);
    /// The new entry for key, holding framebuffer (the pair must be absent).
    Entry& Insert(const Key& key, uint32_t framebuffer);
    /// Removes every entry that holds the surface at any colour slot or as
    /// its depth and hands back their framebuffers, in key order.
    std::vector<uint32_t> TakeFramebuffersHolding(SurfaceName name);
    /// Every framebuffer, in key order (to delete them with the context).
    std::vector<uint32_t> Framebuffers() const;
    /// Forgets every entry; the framebuffers are not deleted.
    void Clear() { m_Entries.clear(); }
    size_t Size() const { return m_Entries.size(); }

private:
    std::map<Key, Entry> m_Entries;
};
