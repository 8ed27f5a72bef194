// Shadows in and out: a shadow-caster pass that writes depth only, and a
// base pass that shows the shadow term itself (white lit, black shadowed);
// the additive pass multiplies a per-pixel light's term in. Its
// SHADOWS_SCREEN variant reads the term a shadow-collector pass wrote into
// a screen-space texture.
// Its SHADOWS_DEPTH variant compares with a depth map through
// "_World2Shadow"; its SHADOWS_CUBE variant compares the distance to the
// light with the one the cube map holds.
Shader "Test/ShadowReceiver" {
    SubShader {
        Pass {
            Tags { "LightMode" = "ForwardBase" }
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "SHADOWS_OFF" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
void main ()
{
  gl_FragColor = vec4 (1.0);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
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
uniform sampler2D _ShadowMapTexture;
void main ()
{
  highp vec3 c = shadowCoord.xyz / shadowCoord.w;
  highp float stored = texture2D (_ShadowMapTexture, c.xy).r;
  gl_FragColor = vec4 (stored < c.z - 0.004 ? 0.0 : 1.0);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SHADOWS_CUBE" }
                    Bind "vertex" Vertex
"!!GLES
varying highp vec3 fromLight;
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform highp vec4 _LightPositionRange;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  fromLight = (_Object2World * _glesVertex).xyz - _LightPositionRange.xyz;
}
#endif
#ifdef FRAGMENT
uniform samplerCube _ShadowMapTexture;
uniform highp vec4 _LightPositionRange;
void main ()
{
  highp vec4 texel = textureCube (_ShadowMapTexture, fromLight);
  highp float stored = dot (texel, vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  highp float distance = length (fromLight) * _LightPositionRange.w;
  gl_FragColor = vec4 (stored < distance - 0.01 ? 0.0 : 1.0);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SHADOWS_SCREEN" }
                    Bind "vertex" Vertex
"!!GLES
varying highp vec4 screen;
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  screen = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
void main ()
{
  gl_FragColor = vec4 (texture2D (_ShadowMapTexture, screen.xy / screen.w).r);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        // Collected to the screen on devices that do: the shadow term in r.
        Pass {
            Tags { "LightMode" = "ShadowCollector" }
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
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
uniform sampler2D _ShadowMapTexture;
void main ()
{
  highp vec3 c = shadowCoord.xyz / shadowCoord.w;
  highp float stored = texture2D (_ShadowMapTexture, c.xy).r;
  gl_FragColor = vec4 (stored < c.z - 0.004 ? 0.0 : 1.0, 0.0, 0.0, 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        // Per-pixel lights multiply their shadow term in.
        Pass {
            Tags { "LightMode" = "ForwardAdd" }
            Blend DstColor Zero
            ZWrite Off
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "SHADOWS_OFF" }
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
void main ()
{
  gl_FragColor = vec4 (1.0);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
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
uniform sampler2D _ShadowMapTexture;
void main ()
{
  highp vec3 c = shadowCoord.xyz / shadowCoord.w;
  highp float stored = texture2D (_ShadowMapTexture, c.xy).r;
  gl_FragColor = vec4 (stored < c.z - 0.004 ? 0.0 : 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
        Pass {
            Tags { "LightMode" = "ShadowCaster" }
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
    }
}
