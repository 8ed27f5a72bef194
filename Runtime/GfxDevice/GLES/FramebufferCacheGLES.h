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
//
// It also remembers what GL holds at each attachment point (object, target,
// level), so that binding a pair again attaches only what changed: GL
// re-validates a framebuffer at every attachment call, even an unchanged one.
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
    /// What one attachment point holds in GL. A fresh framebuffer holds
    /// nothing anywhere, which is the default; name 0 means nothing whatever
    /// the other fields say.
    struct Attached
    {
        uint32_t name = 0;     // a texture or a renderbuffer
        uint32_t target = 0;   // the texture target; 0 for a renderbuffer
        int32_t level = 0;     // the texture level
        int32_t samples = 0;   // samples of a multisampled texture attachment
        bool operator==(const Attached& other) const
        {
            if (name == 0 || other.name == 0)
                return name == other.name;
            return name == other.name && target == other.target && level == other.level && samples == other.samples;
        }
        bool operator!=(const Attached& other) const { return !(*this == other); }
    };
    struct Entry
    {
        uint32_t framebuffer = 0;
        SurfaceName colors[kMaxColorAttachments] = {};
        SurfaceName depth = 0;
        Attached colorAttached[kMaxColorAttachments] = {};
        Attached depthAttached;
        Attached stencilAttached;
        /// The draw buffers last set, -1 while none were.
        int drawBufferCount = -1;
        uint32_t drawBuffers[kMaxColorAttachments] = {};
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
