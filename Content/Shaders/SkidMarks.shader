// Skid marks: the mark texture whose alpha is the vertex colour's alpha
// (each section's intensity), drawn just in front of the ground it lies on.
Shader "Vorna/Skid Marks" {
    Properties {
        _Color ("Colour", Color) = (0.1, 0.1, 0.1, 1)
        _MainTex ("Mark (A)", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "AlphaTest+1" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Pass {
            ZWrite Off
            Lighting Off
            Offset -1, -1
            Blend SrcAlpha OneMinusSrcAlpha
            BindChannels {
                Bind "Vertex", vertex
                Bind "Color", color
                Bind "TexCoord", texcoord
            }
            SetTexture [_MainTex] { constantColor [_Color] combine constant, texture * primary }
        }
    }
}
