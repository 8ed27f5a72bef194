// Every combiner form of a texture stage.
Shader "Test/Combiners" {
    Properties {
        _MainTex ("Base", 2D) = "white" {}
        _Detail ("Detail", 2D) = "gray" {}
        _Blend ("Blend", Range (0, 1)) = 0.5
    }
    SubShader {
        Pass {
            ColorMask RGB
            Blend SrcAlpha OneMinusSrcAlpha
            SetTexture [_MainTex] { combine texture }
            SetTexture [_Detail] { combine texture * previous Quad }
            SetTexture [_Detail] { combine previous lerp (texture) constant }
            SetTexture [_Detail] { combine texture dot3 primary }
            SetTexture [_Detail] { combine texture dot3rgba previous }
            SetTexture [_Detail] { combine previous + texture, previous +- texture }
            SetTexture [_Detail] { combine one - texture - previous alpha }
            SetTexture [_Detail] { combine texture * primary + previous }
            SetTexture [_Detail] { combine texture * primary +- constant alpha }
            SetTexture [_Detail] { combine texture * one - primary - previous Double }
            SetTexture [_Detail] { constantColor (0.5, 0.5, 0.5, [_Blend]) combine constant * previous }
        }
    }
}
