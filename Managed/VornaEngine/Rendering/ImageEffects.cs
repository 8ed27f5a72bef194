// Markers the engine reads on a script's OnRenderImage method when the
// behaviour joins its camera's image filters.
using System;

namespace VornaEngine
{
    // The filter runs after opaque geometry, before the transparent queue.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class ImageEffectOpaque : Attribute
    {
        public ImageEffectOpaque() {}
    }

    // The filter's output is low dynamic range: the filters after it get
    // LDR textures.
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class ImageEffectTransformsToLDR : Attribute
    {
        public ImageEffectTransformsToLDR() {}
    }
}
