// Grab passes, a pass borrowed from another shader, nested categories that
// hand their state down, and a fallback chain ending here.
Shader "Test/GrabAndUsePass" {
    Properties {
        _Tint ("Tint", Color) = (1, 1, 1, 0.5)
    }
    Category {
        Tags { "Queue" = "Transparent" "IgnoreProjector" = "True" }
        ZWrite Off
        Category {
            Cull Off
            Blend SrcAlpha OneMinusSrcAlpha
            SubShader {
                GrabPass { }
                GrabPass { Name "BEHIND" "_BehindTex" Tags { "LightMode" = "Always" } }
                UsePass "Test/VertexLit/BASE"
                Pass {
                    Name "Tinted"
                    Color [_Tint]
                    Fog { Mode Linear Range 10, 100 Color (0.5, 0.5, 0.5, 1) }
                    Stencil { Ref 1 Comp Always Pass Replace }
                    SetTexture [_GrabTexture] { combine texture * primary }
                }
            }
        }
        SubShader {
            Pass { Cull Front ZTest Greater SetTexture [_Tint] { combine primary } }
        }
    }
    Fallback Off
}
