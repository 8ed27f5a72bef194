// The vertex-lit surface: the material colour lit per vertex by the
// fixed-function lights and the ambient light, modulated by the main texture
// and doubled; and the two shadow passes every lit built-in shader falls
// back to. The caster writes depth only (the map's colour is not read),
// pushed away from the light by the light's bias; the collector writes the
// shadow term a depth map gives into red, for devices that collect shadows
// into the screen.
Shader "VertexLit" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _MainTex ("Base (RGB)", 2D) = "white" {}
    }
    SubShader {
        Tags { "RenderType" = "Opaque" }
        Pass {
            Tags { "LightMode" = "Vertex" }
            Material {
                Diffuse [_Color]
                Ambient [_Color]
            }
            Lighting On
            SetTexture [_MainTex] { combine texture * primary Double, texture * primary }
        }
        Pass {
            Name "SHADOWCASTER"
            Tags { "LightMode" = "ShadowCaster" }
            Program "vp" {
                SubProgram "gles " {
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform vec4 vorna_LightShadowBias;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  gl_Position.z += vorna_LightShadowBias.x * gl_Position.w;
}
#endif
#ifdef FRAGMENT
void main ()
{
  gl_FragColor = vec4 (0.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        Pass {
            Name "SHADOWCOLLECTOR"
            Tags { "LightMode" = "ShadowCollector" }
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "SHADOWS_DEPTH" }
"!!GLES
varying highp vec4 shadowCoord;
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform mat4 _World2Shadow;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  shadowCoord = _World2Shadow * (_Object2World * _glesVertex);
}
#endif
#ifdef FRAGMENT
uniform highp sampler2D _ShadowMapTexture;
void main ()
{
  highp vec3 c = shadowCoord.xyz / shadowCoord.w;
  gl_FragColor = vec4 (texture2D (_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0, 0.0, 0.0, 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { Keywords { "SHADOWS_DEPTH" } "!!GLES" } }
        }
    }
}
