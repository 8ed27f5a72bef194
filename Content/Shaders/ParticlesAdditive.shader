// Particles added onto the scene: texture times vertex colour times tint.
Shader "Vorna/Particles Additive" {
    Properties {
        _TintColor ("Tint", Color) = (0.5, 0.5, 0.5, 0.5)
        _MainTex ("Particle texture", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Pass {
            Blend SrcAlpha One
            Cull Off
            Lighting Off
            ZWrite Off
            BindChannels {
                Bind "Vertex", vertex
                Bind "Color", color
                Bind "TexCoord", texcoord
            }
            SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }
            SetTexture [_MainTex] { combine texture * previous Double }
        }
    }
}
