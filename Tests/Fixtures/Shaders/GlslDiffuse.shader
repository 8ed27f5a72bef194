// A GLSL ES diffuse shader with lighting keyword variants. Only the "gles "
// sub-programs survive on the GL ES device.
Shader "Test/GlslDiffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" "Queue" = "Geometry" }
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" }
                    "!!ARBvp1.0
END
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "LIGHTMAP_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
                    Bind "texcoord" TexCoord
                    Matrix 0 [glstate_matrix_mvp]
                    Vector 4 [_MainTex_ST]
"!!GLES
#define SHADER_API_GLES 1
varying mediump vec2 xlv_TEXCOORD0;
varying lowp vec3 xlv_COLOR;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
uniform vec4 _MainTex_ST;
uniform vec4 _WorldSpaceLightPos0;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_COLOR = vec3(max (0.0, dot (normalize (_glesNormal), _WorldSpaceLightPos0.xyz)));
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
void main ()
{
  lowp vec4 c = texture2D (_MainTex, xlv_TEXCOORD0) * _Color;
#if defined(SHADER_API_GLES)
  c.xyz = c.xyz * xlv_COLOR;
#endif
  gl_FragData[0] = c;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT" "LIGHTMAP_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
                    Bind "texcoord" TexCoord
                    Matrix 0 [glstate_matrix_mvp]
                    Matrix 4 [_Object2World] 3
                    Vector 8 [_MainTex_ST]
"!!GLES
varying mediump vec2 xlv_TEXCOORD0;
varying lowp vec3 xlv_COLOR;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform vec4 _WorldSpaceLightPos0;
void main ()
{
  vec3 worldPos = (_Object2World * _glesVertex).xyz;
  vec3 toLight = _WorldSpaceLightPos0.xyz - worldPos;
  float atten = 1.0 / (1.0 + dot (toLight, toLight));
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_COLOR = vec3(atten * max (0.0, dot (normalize (_glesNormal), normalize (toLight))));
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
void main ()
{
  gl_FragData[0] = texture2D (_MainTex, xlv_TEXCOORD0) * _Color * vec4(xlv_COLOR, 1.0);
}
#endif
"
                }
            }
            Program "fp" {
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "LIGHTMAP_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT" "LIGHTMAP_OFF" }
                    "!!GLES"
                }
            }
        }
    }
    Fallback "Test/VertexLit"
}
