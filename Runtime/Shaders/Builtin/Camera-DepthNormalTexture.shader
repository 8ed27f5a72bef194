// The camera's depth-normals texture: per pixel the view-space normal,
// projected stereographically into red and green, and the linear depth
// (0 at the eye, 1 at the far plane) in 16 bits over blue and alpha.
// Objects are drawn by the tag "RenderType" of their own shaders.
Shader "Hidden/Camera-DepthNormalTexture" {
    Properties {
        _MainTex ("", 2D) = "white" {}
        _Cutoff ("", Float) = 0.5
        _Color ("", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Fog { Mode Off }
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform mat4 glstate_matrix_invtrans_modelview0;
uniform highp vec4 _ProjectionParams;
varying highp vec4 xlv_TEXCOORD0;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0.xyz = normalize ((glstate_matrix_invtrans_modelview0 * vec4 (_glesNormal, 0.0)).xyz);
  xlv_TEXCOORD0.w = -(glstate_matrix_modelview0 * _glesVertex).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
varying highp vec4 xlv_TEXCOORD0;
void main ()
{
  highp vec3 n = normalize (xlv_TEXCOORD0.xyz);
  highp vec2 encoded = n.xy / (n.z + 1.0) / 1.7777 * 0.5 + 0.5;
  highp vec2 depth = vec2 (1.0, 255.0) * clamp (xlv_TEXCOORD0.w, 0.0, 1.0);
  depth = fract (depth);
  depth.x -= depth.y / 255.0;
  gl_FragColor = vec4 (encoded, depth);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    // Devices without programs have no per-pixel depth to write: their
    // objects read as facing the camera at the far plane.
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Fog { Mode Off }
            Color (0.5, 0.5, 1, 1)
        }
    }
    Fallback Off
}
