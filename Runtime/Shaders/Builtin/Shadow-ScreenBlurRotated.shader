// Softens collected screen-space shadows like Hidden/Shadow-ScreenBlur, with
// the eight-tap disc turned by a per-pixel angle.
Shader "Hidden/Shadow-ScreenBlurRotated" {
    Properties { _MainTex ("Collected shadows", 2D) = "white" {} }
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off
            Fog { Mode Off }
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying highp vec2 xlv_TEXCOORD0;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform highp vec4 vorna_ShadowBlurParams;
uniform highp vec4 _BlurOffsets0;
uniform highp vec4 _BlurOffsets1;
uniform highp vec4 _BlurOffsets2;
uniform highp vec4 _BlurOffsets3;
uniform highp vec4 _BlurOffsets4;
uniform highp vec4 _BlurOffsets5;
uniform highp vec4 _BlurOffsets6;
uniform highp vec4 _BlurOffsets7;
varying highp vec2 xlv_TEXCOORD0;
// The collected texture keeps the shadow term in r and the depth as a
// fraction of the far plane in g (high part) and b (low part).
highp float DecodeDepth (highp vec4 texel)
{
  return dot (texel.gb, vec2 (1.0, 1.0 / 255.0));
}
highp vec2 Tap (highp vec2 uv, highp vec2 offset, highp float centerDepth, inout highp float weight)
{
  highp vec4 texel = texture2D (_MainTex, uv + offset);
  // Only taps on the same surface count: a tap more than the tolerance
  // (x, 0.2 units as a fraction of the far plane) nearer or farther is
  // another object, whose shadow must not bleed over.
  highp float w = step (abs (DecodeDepth (texel) - centerDepth), vorna_ShadowBlurParams.x);
  weight += w;
  return vec2 (texel.r * w, 0.0);
}
void main ()
{
  highp vec4 center = texture2D (_MainTex, xlv_TEXCOORD0);
  highp float depth = DecodeDepth (center);
  // The spread shrinks with distance as the softness fade asks:
  // y / x * 0.2 is four times the fade.
  highp float spread = 1.0 / (1.0 + depth * vorna_ShadowBlurParams.y / max (vorna_ShadowBlurParams.x, 1e-6) * 0.2);
  // Each pixel turns the disc by its own angle, which trades the banding
  // of eight fixed taps for fine noise.
  highp float angle = fract (sin (dot (gl_FragCoord.xy, vec2 (12.9898, 78.233))) * 43758.5453) * 6.2831853;
  highp vec2 cs = vec2 (cos (angle), sin (angle)) * spread;
  highp mat2 turn = mat2 (cs.x, cs.y, -cs.y, cs.x);
  highp float weight = 1.0;
  highp float sum = center.r;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets0.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets1.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets2.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets3.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets4.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets5.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets6.xy, depth, weight).x;
  sum += Tap (xlv_TEXCOORD0, turn * _BlurOffsets7.xy, depth, weight).x;
  gl_FragColor = vec4 (sum / weight);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    // Without programs the collected shadows pass through unblurred.
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off
            Fog { Mode Off }
            SetTexture [_MainTex] { combine texture }
        }
    }
    Fallback Off
}
