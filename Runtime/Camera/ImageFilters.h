#pragma once
// A camera's image filters: script behaviours on its game object whose
// OnRenderImage takes the image rendered so far (a source render texture)
// and writes a destination. Filters marked to run after opaque geometry run
// between the opaque and the transparent queue; the others at the end of
// the camera. The camera renders into a temporary "first" texture while it
// has filters (or needs an image texture anyway); the chain ping-pongs
// between that texture, a second one and fresh temporaries, and the last
// filter writes the camera's target.
//
// Blit copies a texture into a target through a material over a full-target
// quad; BlitCopy does that with the built-in "Hidden/BlitCopy".
//
// Main thread only. The blit context (which filter stage is running, with
// its source and destination) is process-wide and valid only inside DoRender.
#include <vector>

class RenderTexture;
class Texture;
struct RenderSurfaceGLES;
namespace Vorna
{
class Component;
class Material;
}  // namespace Vorna

/// Invokes the behaviour's OnRenderImage(source, destination).
using ImageFilterCallback = void (*)(Vorna::Component* behaviour, RenderTexture* source, RenderTexture* destination);

struct ImageFilter
{
    Vorna::Component* behaviour = nullptr;
    ImageFilterCallback callback = nullptr;
    bool transformsToLDR = false;  // its output is low dynamic range
    bool afterOpaque = false;      // runs after opaque geometry
};

class ImageFilters
{
public:
    ImageFilters() = default;
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    /// Into the list its flag picks, ordered by the behaviours' positions in
    /// their game object's component list; an equal position goes after.
    void AddImageFilter(const ImageFilter& filter);
    /// Every entry of both lists with that behaviour and callback.
    void RemoveImageFilter(Vorna::Component* behaviour, ImageFilterCallback callback);
    bool HasFilters() const { return !m_AfterOpaque.empty() || !m_EndOfFrame.empty(); }

    /// The frame's first and second textures, when there are filters or the
    /// camera needs an image texture anyway.
    void Prepare(bool needsTexture, bool hdrTextures, int antiAliasing);
    /// A pool texture of the current camera's pixel size; null when the pool
    /// has none.
    static RenderTexture* GetTemporaryTexture(bool depth, bool hdrFormat, bool linear, int antiAliasing);
    RenderTexture* GetFirstTexture() const { return m_FirstTexture; }
    RenderTexture* GetSecondTexture() const { return m_SecondTexture; }
    /// What the end-of-frame stage reads; direct: the camera drew straight
    /// into its target.
    RenderTexture* GetEndOfFrameSource(bool needsTexture, bool direct) const;
    /// One stage over target (null: the back buffer).
    void DoRender(RenderTexture* target, bool needsTexture, bool afterOpaque, bool direct, bool hdrTextures);

    const std::vector<ImageFilter>& GetAfterOpaqueFilters() const { return m_AfterOpaque; }
    const std::vector<ImageFilter>& GetEndOfFrameFilters() const { return m_EndOfFrame; }
    /// The texture that got the last run's final image (null: back buffer).
    RenderTexture* GetLastTarget() const { return m_LastTarget; }
    /// Gives both textures back to the pool (a camera going away mid-frame).
    void ReleaseTextures();

private:
    void ReturnToPool(RenderTexture*& texture);

    std::vector<ImageFilter> m_AfterOpaque;
    std::vector<ImageFilter> m_EndOfFrame;
    RenderTexture* m_FirstTexture = nullptr;   // with a depth buffer; the scene goes here
    RenderTexture* m_SecondTexture = nullptr;  // without depth buffer
    RenderTexture* m_LastTarget = nullptr;
};

/// Copies source into destination (null: the back buffer) through a pass of
/// material (-1: every pass). setTarget binds destination first; otherwise
/// the current target is drawn into (unless it is multisampled).
void Blit(Texture* source, RenderTexture* destination, Vorna::Material* material, int pass, bool setTarget);
/// Blit with "Hidden/BlitCopy", every pass, binding destination.
void BlitCopy(Texture* source, RenderTexture* destination);
/// The "Hidden/BlitCopy" material, made on first use; null without the shader.
Vorna::Material* GetBlitCopyMaterial();

/// The colour and depth surfaces that drawing into texture uses (made on the
/// way); null gives the back buffer's. While a filter runs and texture is
/// its destination of the source's size, the depth is the source's.
void GetRenderSurfaces(RenderTexture* texture, RenderSurfaceGLES*& outColor, RenderSurfaceGLES*& outDepth);

/// The "can't use image filters" error is logged once per process; tests
/// that show it start over with this.
void ResetImageFilterReportsForTests();
