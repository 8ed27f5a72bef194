// The forward-lit corpus shader with light pre-pass passes beside its
// forward ones, lighting the same way on both paths: the base writes the
// world normal (shininess 0.25 in alpha, which the final pass ignores, as
// the forward passes have no specular); the final pass reads the light
// buffer (low dynamic range: exp2 of minus twice the light, the lights'
// colour being doubled there; HDR: twice the light) and adds the SH as the
// forward base does.
Shader "Test/PrePassLit" {
    Properties { _Color ("Colour", Color) = (1, 1, 1, 1) }
    SubShader {
        Pass {
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
varying highp vec3 worldPos;
varying highp vec3 worldNormal;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  worldPos = (_Object2World * _glesVertex).xyz;
  worldNormal = (_Object2World * vec4 (_glesNormal, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform highp vec4 _LightColor0;
uniform highp vec4 vorna_4LightPosX0;
uniform highp vec4 vorna_4LightPosY0;
uniform highp vec4 vorna_4LightPosZ0;
uniform highp vec4 vorna_4LightAtten0;
uniform highp vec4 vorna_LightColor0;
uniform highp vec4 vorna_LightColor1;
uniform highp vec4 vorna_LightColor2;
uniform highp vec4 vorna_LightColor3;
uniform highp vec4 vorna_SHAr;
uniform highp vec4 vorna_SHAg;
uniform highp vec4 vorna_SHAb;
uniform highp vec4 vorna_SHBr;
uniform highp vec4 vorna_SHBg;
uniform highp vec4 vorna_SHBb;
uniform highp vec4 vorna_SHC;
void main ()
{
  highp vec3 n = normalize (worldNormal);
  highp vec3 light = _LightColor0.rgb * max (0.0, dot (n, _WorldSpaceLightPos0.xyz));
  highp vec4 dx = vorna_4LightPosX0 - worldPos.x;
  highp vec4 dy = vorna_4LightPosY0 - worldPos.y;
  highp vec4 dz = vorna_4LightPosZ0 - worldPos.z;
  highp vec4 lengthSq = dx * dx + dy * dy + dz * dz;
  highp vec4 ndotl = max (vec4 (0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt (lengthSq));
  highp vec4 diff = ndotl / (1.0 + lengthSq * vorna_4LightAtten0);
  light += vorna_LightColor0.rgb * diff.x + vorna_LightColor1.rgb * diff.y
         + vorna_LightColor2.rgb * diff.z + vorna_LightColor3.rgb * diff.w;
  highp vec4 n1 = vec4 (n, 1.0);
  highp vec3 sh = vec3 (dot (vorna_SHAr, n1), dot (vorna_SHAg, n1), dot (vorna_SHAb, n1));
  highp vec4 b = n.xyzz * n.yzzx;
  sh += vec3 (dot (vorna_SHBr, b), dot (vorna_SHBg, b), dot (vorna_SHBb, b));
  sh += vorna_SHC.rgb * (n.x * n.x - n.y * n.y);
  gl_FragColor = vec4 (_Color.rgb * (light + sh), 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        Pass {
            Tags { "LightMode" = "ForwardAdd" }
            Blend One One
            ZWrite Off
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
varying highp vec3 worldPos;
varying highp vec3 worldNormal;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  worldPos = (_Object2World * _glesVertex).xyz;
  worldNormal = (_Object2World * vec4 (_glesNormal, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform highp vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
uniform sampler2D _LightTexture0;
void main ()
{
  highp vec3 n = normalize (worldNormal);
  highp vec3 lightCoord = (_LightMatrix0 * vec4 (worldPos, 1.0)).xyz;
  highp float atten = texture2D (_LightTexture0, vec2 (dot (lightCoord, lightCoord))).a;
  highp vec3 toLight = normalize (_WorldSpaceLightPos0.xyz - worldPos);
  gl_FragColor = vec4 (_Color.rgb * _LightColor0.rgb * (max (0.0, dot (n, toLight)) * atten), 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        Pass {
            Tags { "LightMode" = "PrePassBase" }
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
varying highp vec3 worldNormal;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  worldNormal = (_Object2World * vec4 (_glesNormal, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
void main ()
{
  gl_FragColor = vec4 (normalize (worldNormal) * 0.5 + 0.5, 0.25);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        Pass {
            Tags { "LightMode" = "PrePassFinal" }
            ZWrite Off
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
varying highp vec4 screenPos;
varying highp vec3 worldNormal;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  screenPos = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  worldNormal = (_Object2World * vec4 (_glesNormal, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _Color;
uniform sampler2D _LightBuffer;
uniform highp vec4 vorna_SHAr;
uniform highp vec4 vorna_SHAg;
uniform highp vec4 vorna_SHAb;
uniform highp vec4 vorna_SHBr;
uniform highp vec4 vorna_SHBg;
uniform highp vec4 vorna_SHBb;
uniform highp vec4 vorna_SHC;
void main ()
{
  highp vec3 n = normalize (worldNormal);
  highp vec3 light = -log2 (texture2D (_LightBuffer, screenPos.xy / screenPos.w).rgb);
  highp vec4 n1 = vec4 (n, 1.0);
  highp vec3 sh = vec3 (dot (vorna_SHAr, n1), dot (vorna_SHAg, n1), dot (vorna_SHAb, n1));
  highp vec4 b = n.xyzz * n.yzzx;
  sh += vec3 (dot (vorna_SHBr, b), dot (vorna_SHBg, b), dot (vorna_SHBb, b));
  sh += vorna_SHC.rgb * (n.x * n.x - n.y * n.y);
  gl_FragColor = vec4 (_Color.rgb * (light * 0.5 + sh), 1.0);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "HDR_LIGHT_PREPASS_ON" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
varying highp vec4 screenPos;
varying highp vec3 worldNormal;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  screenPos = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  worldNormal = (_Object2World * vec4 (_glesNormal, 0.0)).xyz;
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _Color;
uniform sampler2D _LightBuffer;
uniform highp vec4 vorna_SHAr;
uniform highp vec4 vorna_SHAg;
uniform highp vec4 vorna_SHAb;
uniform highp vec4 vorna_SHBr;
uniform highp vec4 vorna_SHBg;
uniform highp vec4 vorna_SHBb;
uniform highp vec4 vorna_SHC;
void main ()
{
  highp vec3 n = normalize (worldNormal);
  highp vec3 light = texture2D (_LightBuffer, screenPos.xy / screenPos.w).rgb;
  highp vec4 n1 = vec4 (n, 1.0);
  highp vec3 sh = vec3 (dot (vorna_SHAr, n1), dot (vorna_SHAg, n1), dot (vorna_SHAb, n1));
  highp vec4 b = n.xyzz * n.yzzx;
  sh += vec3 (dot (vorna_SHBr, b), dot (vorna_SHBg, b), dot (vorna_SHBb, b));
  sh += vorna_SHC.rgb * (n.x * n.x - n.y * n.y);
  gl_FragColor = vec4 (_Color.rgb * (light * 0.5 + sh), 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
}
