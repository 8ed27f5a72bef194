#!/usr/bin/env python3
"""Writes Runtime/Shaders/Builtin/Normal-Diffuse.shader: its forward base pass in
four keyword variants (shadows off or from a depth map, with or without vertex
lights) made from one GLSL body.

usage: make_diffuse_shader.py OUTPUT
"""
BODY = r'''varying lowp vec4 v_Color;
varying lowp vec3 v_Main;
varying mediump vec2 v_TexCoord;
#ifdef SHADOWS_DEPTH
varying highp vec4 v_ShadowCoord;
#endif
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform vec4 _MainTex_ST;
uniform lowp vec4 _Color;
uniform vec4 glstate_lightmodel_ambient;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform vec4 vorna_4LightPosX0;
uniform vec4 vorna_4LightPosY0;
uniform vec4 vorna_4LightPosZ0;
uniform vec4 vorna_4LightAtten0;
uniform vec4 vorna_LightColor0;
uniform vec4 vorna_LightColor1;
uniform vec4 vorna_LightColor2;
uniform vec4 vorna_LightColor3;
#endif
#ifdef SHADOWS_DEPTH
uniform mat4 _World2Shadow;
#endif
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  v_TexCoord = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec4 world = _Object2World * _glesVertex;
  highp vec3 normal = normalize ((_Object2World * vec4 (_glesNormal, 0.0)).xyz);
  vec3 color = _Color.rgb * glstate_lightmodel_ambient.rgb;
#ifdef VERTEXLIGHT_ON
  // The vertex lights come at twice their colour; each adds as a point
  // light of the fixed-function model.
  vec4 toX = vorna_4LightPosX0 - world.x;
  vec4 toY = vorna_4LightPosY0 - world.y;
  vec4 toZ = vorna_4LightPosZ0 - world.z;
  vec4 distSqr = toX * toX + toY * toY + toZ * toZ;
  vec4 NdotL = max ((toX * normal.x + toY * normal.y + toZ * normal.z) * inversesqrt (distSqr), 0.0);
  vec4 att = 1.0 / (1.0 + vorna_4LightAtten0 * distSqr);
  vec4 weight = NdotL * att * 0.5;
  color += clamp (weight.x * _Color.rgb * vorna_LightColor0.rgb, 0.0, 1.0);
  color += clamp (weight.y * _Color.rgb * vorna_LightColor1.rgb, 0.0, 1.0);
  color += clamp (weight.z * _Color.rgb * vorna_LightColor2.rgb, 0.0, 1.0);
  color += clamp (weight.w * _Color.rgb * vorna_LightColor3.rgb, 0.0, 1.0);
#endif
  v_Color = vec4 (color, _Color.a);
  v_Main = clamp (max (dot (normal, _WorldSpaceLightPos0.xyz), 0.0) * _Color.rgb * _LightColor0.rgb, 0.0, 1.0);
#ifdef SHADOWS_DEPTH
  v_ShadowCoord = _World2Shadow * world;
#endif
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
#ifdef SHADOWS_DEPTH
uniform highp sampler2D _ShadowMapTexture;
#endif
void main ()
{
  lowp float shadow = 1.0;
#ifdef SHADOWS_DEPTH
  highp vec3 coord = v_ShadowCoord.xyz / v_ShadowCoord.w;
  shadow = texture2D (_ShadowMapTexture, coord.xy).r < coord.z ? 0.0 : 1.0;
#endif
  lowp vec4 texel = texture2D (_MainTex, v_TexCoord);
  lowp vec4 c;
  c.rgb = texel.rgb * (v_Color.rgb + v_Main * shadow) * 2.0;
  c.a = texel.a * v_Color.a;
  gl_FragColor = clamp (c, 0.0, 1.0);
}
#endif
'''

def variant(keywords):
    defines = "".join("#define %s 1\n" % k for k in keywords if k != "SHADOWS_OFF")
    text = "!!GLES\n" + defines + BODY
    kw = " ".join('"%s"' % k for k in keywords)
    return ('                SubProgram "gles " {\n'
            '                    Keywords { %s }\n'
            '"%s"\n'
            '                }\n') % (kw, text)

variants = [["SHADOWS_OFF"], ["SHADOWS_DEPTH"], ["SHADOWS_OFF", "VERTEXLIGHT_ON"], ["SHADOWS_DEPTH", "VERTEXLIGHT_ON"]]
out = '''// The shader of the default diffuse material: the material colour, lit per
// vertex as the fixed-function model lights it (the main directional light,
// up to four vertex lights and the ambient light), modulated by the main
// texture and doubled. Its forward base pass takes the main light's shadow
// from a depth shadow map per pixel; the vertex-lit pass, the pass that casts
// into shadow maps and the one that collects them come from "VertexLit".
// (Written by Tools/make_diffuse_shader.py from one body.)
Shader "Diffuse" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" {
''' + "".join(variant(v) for v in variants) + '''            }
            Program "fp" {
''' + "".join('                SubProgram "gles " { Keywords { %s } "!!GLES" }\n' % " ".join('"%s"' % k for k in v) for v in variants) + '''            }
        }
    }
    Fallback "VertexLit"
}
'''
import sys
open(sys.argv[1], "w").write(out)
