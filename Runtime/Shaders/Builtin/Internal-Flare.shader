// Lens flares: view-space quads of flare images in the element colour,
// added onto the finished scene.
Shader "Hidden/Internal-Flare" {
    SubShader {
        Tags { "RenderType" = "Overlay" }
        Pass {
            ZWrite Off ZTest Always Cull Off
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
uniform sampler2D _FlareTexture;
varying lowp vec4 xlv_COLOR;
varying mediump vec2 xlv_TEXCOORD0;
void main ()
{
  gl_FragColor = xlv_COLOR * texture2D (_FlareTexture, xlv_TEXCOORD0);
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
            ZWrite Off ZTest Always Cull Off
            Fog { Color (0, 0, 0, 0) }
            Blend One One
            SetTexture [_FlareTexture] { combine texture * primary }
        }
    }
    Fallback Off
}
