// Vertex-lit diffuse over a palette texture: each mesh picks its colours
// by texture coordinate from one small palette.
Shader "Vorna/Palette Diffuse" {
    Properties {
        _Color ("Main colour", Color) = (1, 1, 1, 1)
        _MainTex ("Palette (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Tags { "LightMode" = "Vertex" }
            Material {
                Diffuse [_Color]
                Ambient [_Color]
            }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary Double, texture * primary }
        }
    }
    Fallback "Diffuse"
}
