// A further terrain splat pass: the next four splats, weighted by their
// control texture, added onto what the passes before drew.
Shader "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass" {
    Properties {
        _Control ("Control (RGBA)", 2D) = "red" {}
        _Splat3 ("Layer 3 (A)", 2D) = "white" {}
        _Splat2 ("Layer 2 (B)", 2D) = "white" {}
        _Splat1 ("Layer 1 (G)", 2D) = "white" {}
        _Splat0 ("Layer 0 (R)", 2D) = "white" {}
        _MainTex ("BaseMap (RGB)", 2D) = "white" {}
        _Color ("Main Color", Color) = (1, 1, 1, 1)
    }
    SubShader {
        Tags { "SplatCount" = "4" "Queue" = "Geometry-99" "IgnoreProjector" = "True" "RenderType" = "Opaque" }
        Pass {
            Tags { "LightMode" = "Always" }
            ZWrite Off
            ZTest LEqual
            Blend One One
            Program "vp" {
                SubProgram "gles " {
"!!GLES
varying mediump vec2 v_Control;
varying mediump vec4 v_Splat01;
varying mediump vec4 v_Splat23;
varying lowp vec3 v_Light;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform vec4 _Control_ST;
uniform vec4 _Splat0_ST;
uniform vec4 _Splat1_ST;
uniform vec4 _Splat2_ST;
uniform vec4 _Splat3_ST;
uniform vec4 glstate_lightmodel_ambient;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  vec2 uv = _glesMultiTexCoord0.xy;
  v_Control = uv * _Control_ST.xy + _Control_ST.zw;
  v_Splat01 = vec4 (uv * _Splat0_ST.xy + _Splat0_ST.zw, uv * _Splat1_ST.xy + _Splat1_ST.zw);
  v_Splat23 = vec4 (uv * _Splat2_ST.xy + _Splat2_ST.zw, uv * _Splat3_ST.xy + _Splat3_ST.zw);
  highp vec3 normal = normalize ((_Object2World * vec4 (_glesNormal, 0.0)).xyz);
  v_Light = clamp (glstate_lightmodel_ambient.rgb
                   + max (dot (normal, _WorldSpaceLightPos0.xyz), 0.0) * _LightColor0.rgb, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _Control;
uniform sampler2D _Splat0;
uniform sampler2D _Splat1;
uniform sampler2D _Splat2;
uniform sampler2D _Splat3;
void main ()
{
  lowp vec4 weights = texture2D (_Control, v_Control);
  lowp vec3 c = weights.r * texture2D (_Splat0, v_Splat01.xy).rgb;
  c += weights.g * texture2D (_Splat1, v_Splat01.zw).rgb;
  c += weights.b * texture2D (_Splat2, v_Splat23.xy).rgb;
  c += weights.a * texture2D (_Splat3, v_Splat23.zw).rgb;
  gl_FragColor = vec4 (clamp (c * v_Light * 2.0, 0.0, 1.0), 0.0);
}
#endif
"
                }
            }
            Program "fp" {
                SubProgram "gles " { "!!GLES" }
            }
        }
    }
    Fallback "Diffuse"
}
