// Collects a directional light's shadow map into screen space for the light
// pre-pass: one full-screen quad whose normal carries the camera-local ray
// to the far plane. Each pixel's position comes from the depth texture and
// that ray; it is looked up in the cascade that holds its view distance.
// The output keeps the shadow term in r (1 lit, "_LightShadowData".x in
// shadow) and the depth as a fraction of the far plane in g (high part)
// and b (low part), which the screen-space blur reads to keep to one
// surface.
Shader "Hidden/Internal-PrePassCollectShadows" {
    Properties { _ShadowMapTexture ("", 2D) = "" {} }
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off
            Fog { Mode Off }
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
  xlv_TEXCOORD1 = _glesNormal;
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ZBufferParams;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 _World2Shadow;
uniform highp mat4 _World2Shadow1;
uniform highp mat4 _World2Shadow2;
uniform highp mat4 _World2Shadow3;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _ShadowMapTexture;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, xlv_TEXCOORD0).x + _ZBufferParams.y);
  highp vec3 view = xlv_TEXCOORD1 * depth;
  highp vec4 world = _CameraToWorld * vec4 (view, 1.0);
  // Exactly one cascade holds the view distance; past the last one the
  // weights are all 0 and the pixel is lit.
  highp vec4 weights = step (_LightSplitsNear, vec4 (view.z)) * step (vec4 (view.z), _LightSplitsFar);
  highp vec4 coord = (_World2Shadow * world) * weights.x + (_World2Shadow1 * world) * weights.y +
                     (_World2Shadow2 * world) * weights.z + (_World2Shadow3 * world) * weights.w;
  highp float inside = dot (weights, vec4 (1.0));
  highp float stored = texture2D (_ShadowMapTexture, coord.xy).r;
  highp float shadow = stored < coord.z - 0.004 && inside > 0.5 ? _LightShadowData.x : 1.0;
  highp float scaled = clamp (depth, 0.0, 1.0) * 255.0;
  gl_FragColor = vec4 (shadow, floor (scaled) / 255.0, fract (scaled), 1.0);
}
#endif
"
                }
            }
            Program "fp" {
                SubProgram "gles " {
                    Keywords { "SHADOWS_DEPTH" }
                    "!!GLES"
                }
            }
        }
    }
    // Without programs nothing is in shadow.
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off
            Fog { Mode Off }
            Color (1, 1, 1, 1)
        }
    }
    Fallback Off
}
