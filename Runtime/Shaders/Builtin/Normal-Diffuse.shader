// The shader of the default diffuse material: vertex lighting from the
// material colour, modulated by the main texture. Its one pass is a vertex
// pass, so the forward path draws it by falling back to the vertex lights.
Shader "Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" {}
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
}
