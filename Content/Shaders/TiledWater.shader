// Water made of tiles, one sub-shader per quality: at LOD 501 the planar
// reflection of the mirror camera (reflective or simple by the global
// keywords), at 301 the water colour lit by the light direction (a
// keyword switch picks detailed or plain shading), at 201 a fixed-function
// colour. Blended edges fade the tile out towards its border; hard edges
// draw it opaque up to it.
Shader "Vorna/Tiled Water" {
    Properties {
        _BaseColor ("Water colour", Color) = (0.2, 0.4, 0.5, 1)
        _ReflectionColor ("Reflection tint", Color) = (1, 1, 1, 1)
        _ShallowColor ("Low quality colour", Color) = (0.25, 0.45, 0.55, 1)
        _InvFadeParameter ("Edge fade", Float) = 4
        _WorldLightDir ("Light direction (set by script)", Vector) = (0, -1, 0, 0)
        _ReflectionTex ("Reflection (set by script)", 2D) = "black" {}
    }
    SubShader {
        Tags { "Queue" = "Transparent" "RenderType" = "Transparent" }
        LOD 501
        Pass {
            ZWrite Off
            Blend SrcAlpha OneMinusSrcAlpha
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_ON" "WATER_REFLECTIVE" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  mediump vec2 fromEdge = min (xlv_TEXCOORD0, 1.0 - xlv_TEXCOORD0);
  lowp float alpha = clamp (min (fromEdge.x, fromEdge.y) * _InvFadeParameter, 0.0, 1.0);
  highp vec2 screen = xlv_SCREEN.xy / xlv_SCREEN.w * 0.5 + 0.5;
  lowp vec3 colour = mix (_BaseColor.xyz, texture2D (_ReflectionTex, screen).xyz * _ReflectionColor.xyz, 0.8);
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_OFF" "WATER_REFLECTIVE" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp float alpha = 1.0;
  highp vec2 screen = xlv_SCREEN.xy / xlv_SCREEN.w * 0.5 + 0.5;
  lowp vec3 colour = mix (_BaseColor.xyz, texture2D (_ReflectionTex, screen).xyz * _ReflectionColor.xyz, 0.8);
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_ON" "WATER_SIMPLE" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  mediump vec2 fromEdge = min (xlv_TEXCOORD0, 1.0 - xlv_TEXCOORD0);
  lowp float alpha = clamp (min (fromEdge.x, fromEdge.y) * _InvFadeParameter, 0.0, 1.0);
  lowp vec3 colour = _BaseColor.xyz;
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_OFF" "WATER_SIMPLE" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp float alpha = 1.0;
  lowp vec3 colour = _BaseColor.xyz;
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    SubShader {
        Tags { "Queue" = "Transparent" "RenderType" = "Transparent" }
        LOD 301
        Pass {
            ZWrite Off
            Blend SrcAlpha OneMinusSrcAlpha
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_ON" "WATER_SURFACE_DETAIL" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  mediump vec2 fromEdge = min (xlv_TEXCOORD0, 1.0 - xlv_TEXCOORD0);
  lowp float alpha = clamp (min (fromEdge.x, fromEdge.y) * _InvFadeParameter, 0.0, 1.0);
  mediump float lit = clamp (0.5 - 0.5 * _WorldLightDir.y, 0.0, 1.0);
  lowp vec3 colour = _BaseColor.xyz * (0.75 + 0.25 * lit);
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_OFF" "WATER_SURFACE_DETAIL" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp float alpha = 1.0;
  mediump float lit = clamp (0.5 - 0.5 * _WorldLightDir.y, 0.0, 1.0);
  lowp vec3 colour = _BaseColor.xyz * (0.75 + 0.25 * lit);
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_ON" "WATER_SURFACE_PLAIN" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  mediump vec2 fromEdge = min (xlv_TEXCOORD0, 1.0 - xlv_TEXCOORD0);
  lowp float alpha = clamp (min (fromEdge.x, fromEdge.y) * _InvFadeParameter, 0.0, 1.0);
  lowp vec3 colour = _BaseColor.xyz * 0.75;
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_EDGEBLEND_OFF" "WATER_SURFACE_PLAIN" }
                    Bind "vertex" Vertex
                    Bind "texcoord" TexCoord
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _BaseColor;
uniform lowp vec4 _ReflectionColor;
uniform mediump vec4 _WorldLightDir;
uniform mediump float _InvFadeParameter;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_TEXCOORD0;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp float alpha = 1.0;
  lowp vec3 colour = _BaseColor.xyz * 0.75;
  gl_FragColor = vec4 (colour, alpha * _BaseColor.w);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    SubShader {
        Tags { "Queue" = "Transparent" "RenderType" = "Transparent" }
        LOD 201
        Pass {
            ZWrite Off
            Blend SrcAlpha OneMinusSrcAlpha
            Color [_ShallowColor]
        }
    }
    Fallback "Diffuse"
}
