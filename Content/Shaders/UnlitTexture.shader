// The texture as it is, without lighting.
Shader "Vorna/Unlit Texture" {
    Properties {
        _MainTex ("Base (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Lighting Off
            SetTexture [_MainTex] { combine texture }
        }
    }
}
