// Water with a reflection and a refraction rendered by the water script's
// auxiliary cameras. One variant per render mode, selected by a global
// keyword: simple (horizon colour over the waves), reflective (the
// reflection texture, distorted by the waves) and refractive (reflection
// and refraction mixed by a fresnel term). Below it, a reflective-only
// sub-shader at LOD 300 and a fixed-function one at LOD 100. Each
// sub-shader's "WaterMode" tells the script which auxiliary rendering it
// can use.
Shader "Vorna/Water" {
    Properties {
        _WaveScale ("Wave scale", Range (0.02, 0.15)) = 0.063
        _ReflDistort ("Reflection distort", Range (0, 1.5)) = 0.44
        _RefrDistort ("Refraction distort", Range (0, 1.5)) = 0.4
        _RefrColor ("Refraction colour", Color) = (0.34, 0.85, 0.92, 1)
        _HorizonColor ("Simple water colour", Color) = (0.17, 0.35, 0.5, 1)
        WaveSpeed ("Wave speed (map1 x, y; map2 x, y)", Vector) = (19, 9, -16, -7)
        _WaveOffset ("Wave offset (set by script)", Vector) = (0, 0, 0, 0)
        _WaveScale4 ("Wave scale per map (set by script)", Vector) = (0.063, 0.063, 0.025, 0.028)
        _BumpMap ("Waves normal map", 2D) = "bump" {}
        _ReflectionTex ("Reflection (set by script)", 2D) = "white" {}
        _RefractionTex ("Refraction (set by script)", 2D) = "white" {}
    }
    SubShader {
        Tags { "WaterMode" = "Refractive" "RenderType" = "Opaque" }
        LOD 500
        Pass {
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "WATER_SIMPLE" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _WaveMatrix;
uniform mat4 _WaveMatrix2;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_WAVE0 = (_WaveMatrix * _glesVertex).xy;
  xlv_WAVE1 = (_WaveMatrix2 * _glesVertex).xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _HorizonColor;
uniform sampler2D _BumpMap;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
void main ()
{
  lowp vec3 bump = texture2D (_BumpMap, xlv_WAVE0).xyz + texture2D (_BumpMap, xlv_WAVE1).xyz - 1.0;
  gl_FragColor = vec4 (_HorizonColor.xyz * (0.9 + 0.1 * bump.z), _HorizonColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_REFLECTIVE" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _WaveMatrix;
uniform mat4 _WaveMatrix2;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_WAVE0 = (_WaveMatrix * _glesVertex).xy;
  xlv_WAVE1 = (_WaveMatrix2 * _glesVertex).xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _HorizonColor;
uniform mediump float _ReflDistort;
uniform sampler2D _BumpMap;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp vec3 bump = texture2D (_BumpMap, xlv_WAVE0).xyz + texture2D (_BumpMap, xlv_WAVE1).xyz - 1.0;
  highp vec2 screen = xlv_SCREEN.xy / xlv_SCREEN.w * 0.5 + 0.5;
  lowp vec4 reflection = texture2D (_ReflectionTex, screen + bump.xy * _ReflDistort * 0.05);
  gl_FragColor = vec4 (mix (_HorizonColor.xyz, reflection.xyz, 0.8), _HorizonColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_REFRACTIVE" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _WaveMatrix;
uniform mat4 _WaveMatrix2;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_WAVE0 = (_WaveMatrix * _glesVertex).xy;
  xlv_WAVE1 = (_WaveMatrix2 * _glesVertex).xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _RefrColor;
uniform mediump float _ReflDistort;
uniform mediump float _RefrDistort;
uniform sampler2D _BumpMap;
uniform sampler2D _ReflectionTex;
uniform sampler2D _RefractionTex;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp vec3 bump = texture2D (_BumpMap, xlv_WAVE0).xyz + texture2D (_BumpMap, xlv_WAVE1).xyz - 1.0;
  highp vec2 screen = xlv_SCREEN.xy / xlv_SCREEN.w * 0.5 + 0.5;
  lowp vec4 reflection = texture2D (_ReflectionTex, screen + bump.xy * _ReflDistort * 0.05);
  lowp vec4 refraction = texture2D (_RefractionTex, screen - bump.xy * _RefrDistort * 0.05) * _RefrColor;
  mediump float fresnel = clamp (1.0 - abs (bump.z), 0.0, 1.0);
  gl_FragColor = vec4 (mix (refraction.xyz, reflection.xyz, fresnel * 0.5 + 0.25), 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    // Reflection only, where the refraction's second camera costs too much.
    SubShader {
        Tags { "WaterMode" = "Reflective" "RenderType" = "Opaque" }
        LOD 300
        Pass {
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "WATER_SIMPLE" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _WaveMatrix;
uniform mat4 _WaveMatrix2;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_WAVE0 = (_WaveMatrix * _glesVertex).xy;
  xlv_WAVE1 = (_WaveMatrix2 * _glesVertex).xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _HorizonColor;
uniform sampler2D _BumpMap;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
void main ()
{
  lowp vec3 bump = texture2D (_BumpMap, xlv_WAVE0).xyz + texture2D (_BumpMap, xlv_WAVE1).xyz - 1.0;
  gl_FragColor = vec4 (_HorizonColor.xyz * (0.9 + 0.1 * bump.z), _HorizonColor.w);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "WATER_REFLECTIVE" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _WaveMatrix;
uniform mat4 _WaveMatrix2;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
varying highp vec4 xlv_SCREEN;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_SCREEN = position;
  xlv_WAVE0 = (_WaveMatrix * _glesVertex).xy;
  xlv_WAVE1 = (_WaveMatrix2 * _glesVertex).xy;
}
#endif
#ifdef FRAGMENT
uniform lowp vec4 _HorizonColor;
uniform mediump float _ReflDistort;
uniform sampler2D _BumpMap;
uniform sampler2D _ReflectionTex;
varying mediump vec2 xlv_WAVE0;
varying mediump vec2 xlv_WAVE1;
varying highp vec4 xlv_SCREEN;
void main ()
{
  lowp vec3 bump = texture2D (_BumpMap, xlv_WAVE0).xyz + texture2D (_BumpMap, xlv_WAVE1).xyz - 1.0;
  highp vec2 screen = xlv_SCREEN.xy / xlv_SCREEN.w * 0.5 + 0.5;
  lowp vec4 reflection = texture2D (_ReflectionTex, screen + bump.xy * _ReflDistort * 0.05);
  gl_FragColor = vec4 (mix (_HorizonColor.xyz, reflection.xyz, 0.8), _HorizonColor.w);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
    // Without GLSL: the horizon colour, and no auxiliary rendering.
    SubShader {
        Tags { "WaterMode" = "Simple" "RenderType" = "Opaque" }
        LOD 100
        Pass {
            Color [_HorizonColor]
        }
    }
    Fallback "Diffuse"
}
