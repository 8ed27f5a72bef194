// A transparent texture that a script scrolls and tiles through the main
// texture's offset and scale, faded by the colour's alpha.
Shader "Vorna/Transparent Scroll" {
    Properties {
        _Color ("Tint (alpha fades)", Color) = (1, 1, 1, 0.5)
        _MainTex ("Base (RGB) Transparency (A)", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" "RenderType" = "Transparent" }
        Pass {
            ZWrite Off
            Lighting Off
            Blend SrcAlpha OneMinusSrcAlpha
            SetTexture [_MainTex] { constantColor [_Color] combine texture * constant, texture * constant }
        }
    }
}
