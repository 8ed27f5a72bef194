// A sky of six textures, one pass per cube face in the sky box's face
// order (+z, -z, +x, -x, +y, -y).
Shader "Vorna/Skybox 6 Sided" {
    Properties {
        _Tint ("Tint", Color) = (0.5, 0.5, 0.5, 0.5)
        _FrontTex ("Front (+Z)", 2D) = "white" {}
        _BackTex ("Back (-Z)", 2D) = "white" {}
        _LeftTex ("Left (+X)", 2D) = "white" {}
        _RightTex ("Right (-X)", 2D) = "white" {}
        _UpTex ("Up (+Y)", 2D) = "white" {}
        _DownTex ("Down (-Y)", 2D) = "white" {}
    }
    SubShader {
        Tags { "Queue" = "Background" }
        Pass { ZWrite Off Cull Off Fog { Mode Off } SetTexture [_FrontTex] { constantColor [_Tint] combine texture * constant Double } }
        Pass { ZWrite Off Cull Off Fog { Mode Off } SetTexture [_BackTex] { constantColor [_Tint] combine texture * constant Double } }
        Pass { ZWrite Off Cull Off Fog { Mode Off } SetTexture [_LeftTex] { constantColor [_Tint] combine texture * constant Double } }
        Pass { ZWrite Off Cull Off Fog { Mode Off } SetTexture [_RightTex] { constantColor [_Tint] combine texture * constant Double } }
        Pass { ZWrite Off Cull Off Fog { Mode Off } SetTexture [_UpTex] { constantColor [_Tint] combine texture * constant Double } }
        Pass { ZWrite Off Cull Off Fog { Mode Off } SetTexture [_DownTex] { constantColor [_Tint] combine texture * constant Double } }
    }
}
