// The pre-pass camera's depth-normals texture, made from what the pre-pass
// already has: the depth texture and the normals buffer (world normal *
// 0.5 + 0.5). Per pixel the camera-space normal, projected
// stereographically into red and green, and the linear depth (0 at the eye,
// 1 at the far plane) in 16 bits over blue and alpha, as the depth-normals
// pass writes them.
Shader "Hidden/Internal-CombineDepthNormals" {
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
uniform highp vec4 _ZBufferParams;
uniform highp mat4 _WorldToCamera;
uniform highp sampler2D _CameraDepthTexture;
uniform sampler2D _CameraNormalsTexture;
varying highp vec2 xlv_TEXCOORD0;
void main ()
{
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, xlv_TEXCOORD0).x + _ZBufferParams.y);
  highp vec3 world = texture2D (_CameraNormalsTexture, xlv_TEXCOORD0).xyz * 2.0 - 1.0;
  highp vec3 n = normalize ((_WorldToCamera * vec4 (world, 0.0)).xyz);
  n.z = -n.z;
  highp vec2 encoded = n.xy / (n.z + 1.0) / 1.7777 * 0.5 + 0.5;
  highp vec2 split = fract (vec2 (1.0, 255.0) * clamp (depth, 0.0, 1.0));
  split.x -= split.y / 255.0;
  gl_FragColor = vec4 (encoded, split);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    // Devices without programs: every pixel faces the camera at the far
    // plane, as the depth-normals pass writes it there.
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off
            Fog { Mode Off }
            Color (0.5, 0.5, 1, 1)
        }
    }
    Fallback Off
}
