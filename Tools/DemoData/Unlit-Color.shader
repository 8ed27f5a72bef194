// The demo's unlit material: every pixel the material colour, no lights.
Shader "Demo/Unlit Color" {
    Properties {
        _Color ("Colour", Color) = (1, 1, 1, 1)
        _MainTex ("Unused", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Lighting Off
            SetTexture [_MainTex] { constantColor [_Color] combine constant }
        }
    }
}
