// Halos: view-space discs in the halo colour, faded outwards by the global
// radial falloff texture and added onto what is behind them.
Shader "Hidden/Internal-Halo" {
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Pass {
            ZWrite Off Cull Off
            Fog { Color (0, 0, 0, 0) }
            Blend One One
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "color" Color
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying lowp vec4 xlv_COLOR;
varying mediump vec2 xlv_TEXCOORD0;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _HaloFalloff;
varying lowp vec4 xlv_COLOR;
varying mediump vec2 xlv_TEXCOORD0;
void main ()
{
  gl_FragColor = xlv_COLOR * texture2D (_HaloFalloff, xlv_TEXCOORD0).a;
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Pass {
            ZWrite Off Cull Off
            Fog { Color (0, 0, 0, 0) }
            Blend One One
            SetTexture [_HaloFalloff] { combine primary * texture alpha }
        }
    }
    Fallback Off
}
