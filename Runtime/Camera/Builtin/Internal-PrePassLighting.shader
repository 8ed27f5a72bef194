// The light pre-pass lighting stage: one draw per light, over its volume
// or a screen quad, adds the light at each pixel to the light buffer. The
// pixel's position comes from the depth texture and a ray to the far plane
// in camera space, z forward (the volume's own vertex, or the quad corner's
// camera point carried in the normal when "_LightAsQuad" is 1); its normal and
// shininess from the normals buffer (normal * 0.5 + 0.5, shininess / 128
// in alpha). Colour is diffuse light, alpha the specular term scaled by
// the light's luminance.
// Shadowed lights multiply their shadow term into the attenuation: a
// directional light's collected screen-space texture at the pixel, a spot
// light's depth map through "_World2Shadow", a point light's distance cube.
// Pass 0 writes low dynamic range buffers, cleared to white and multiplied
// down: each light stores exp2(-light), the final stage reads -log2. Pass 1
// writes HDR buffers, cleared to black: lights add.
Shader "Hidden/Internal-PrePassLighting" {
    Properties {
        _LightTexture0 ("", 2D) = "" {}
        _LightTextureB0 ("", 2D) = "" {}
    }
    SubShader {
        Pass {
            ZWrite Off
            Fog { Mode Off }
            Blend DstColor Zero
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define SPOT 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT_COOKIE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL_COOKIE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_SCREEN" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL_COOKIE 1
#define SHADOWS_SCREEN 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define SPOT 1
#define SHADOWS_DEPTH 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_CUBE" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT 1
#define SHADOWS_CUBE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_CUBE" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT_COOKIE 1
#define SHADOWS_CUBE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = exp2 (-light);
}
#endif
"
                }
            }
            Program "fp" {
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_SCREEN" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_DEPTH" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_CUBE" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_CUBE" }
                    "!!GLES"
                }
            }
        }
        Pass {
            ZWrite Off
            Fog { Mode Off }
            Blend One One
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define SPOT 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT_COOKIE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL_COOKIE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_SCREEN" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define DIRECTIONAL_COOKIE 1
#define SHADOWS_SCREEN 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define SPOT 1
#define SHADOWS_DEPTH 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_CUBE" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT 1
#define SHADOWS_CUBE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_CUBE" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
"!!GLES
#define POINT_COOKIE 1
#define SHADOWS_CUBE 1
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform mat4 glstate_matrix_mvp;
uniform mat4 glstate_matrix_modelview0;
uniform highp vec4 _LightAsQuad;
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec4 position = glstate_matrix_mvp * _glesVertex;
  gl_Position = position;
  xlv_TEXCOORD0 = vec4 ((position.xy + position.w) * 0.5, 0.0, position.w);
  highp vec3 ray = (glstate_matrix_modelview0 * _glesVertex).xyz * vec3 (1.0, 1.0, -1.0);
  xlv_TEXCOORD1 = mix (ray, _glesNormal, _LightAsQuad.x);
}
#endif
#ifdef FRAGMENT
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _ZBufferParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp mat4 _CameraToWorld;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform highp vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform sampler2D _LightTextureB0;
#if defined (SPOT) || defined (DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp mat4 _World2Shadow;
uniform highp vec4 _LightShadowData;
uniform highp sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_CUBE
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightShadowData;
uniform samplerCube _ShadowMapTexture;
#endif
varying highp vec4 xlv_TEXCOORD0;
varying highp vec3 xlv_TEXCOORD1;
void main ()
{
  highp vec2 uv = xlv_TEXCOORD0.xy / xlv_TEXCOORD0.w;
  highp vec3 ray = xlv_TEXCOORD1 * (_ProjectionParams.z / xlv_TEXCOORD1.z);
  highp float depth = 1.0 / (_ZBufferParams.x * texture2D (_CameraDepthTexture, uv).x + _ZBufferParams.y);
  highp vec3 world = (_CameraToWorld * vec4 (ray * depth, 1.0)).xyz;
  highp vec4 normalSpec = texture2D (_CameraNormalsTexture, uv);
  highp vec3 normal = normalize (normalSpec.xyz * 2.0 - 1.0);
#if defined (DIRECTIONAL) || defined (DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
  highp float atten = 1.0;
#ifdef DIRECTIONAL_COOKIE
  atten = texture2D (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xy).w;
#endif
#else
  highp vec3 offset = _LightPos.xyz - world;
  highp vec3 toLight = normalize (offset);
  highp float atten = texture2D (_LightTextureB0, vec2 (dot (offset, offset) * _LightPos.w)).w;
#ifdef SPOT
  highp vec4 cookie = _LightMatrix0 * vec4 (world, 1.0);
  atten *= texture2D (_LightTexture0, cookie.xy / cookie.w).w * float (cookie.w < 0.0);
#endif
#ifdef POINT_COOKIE
  atten *= textureCube (_LightTexture0, (_LightMatrix0 * vec4 (world, 1.0)).xyz).w;
#endif
#endif
#ifdef SHADOWS_SCREEN
  atten *= texture2D (_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
  highp vec4 shadowCoord = _World2Shadow * vec4 (world, 1.0);
  highp vec3 inMap = shadowCoord.xyz / shadowCoord.w;
  atten *= texture2D (_ShadowMapTexture, inMap.xy).r < inMap.z - 0.004 ? _LightShadowData.x : 1.0;
#endif
#ifdef SHADOWS_CUBE
  highp vec3 fromLight = world - _LightPositionRange.xyz;
  highp float stored = dot (textureCube (_ShadowMapTexture, fromLight),
                            vec4 (1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
  atten *= stored < length (fromLight) * _LightPositionRange.w - 0.01 ? _LightShadowData.x : 1.0;
#endif
  highp float diffuse = max (0.0, dot (toLight, normal));
  highp vec3 halfway = normalize (toLight + normalize (_WorldSpaceCameraPos - world));
  highp float specular = pow (max (0.0, dot (halfway, normal)), normalSpec.w * 128.0) * diffuse;
  highp float luminance = dot (_LightColor.xyz, vec3 (0.22, 0.707, 0.071));
  highp vec4 light = vec4 (_LightColor.xyz * diffuse, specular * luminance) * atten;
  gl_FragColor = light;
}
#endif
"
                }
            }
            Program "fp" {
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_OFF" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL_COOKIE" "SHADOWS_SCREEN" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "SPOT" "SHADOWS_DEPTH" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT" "SHADOWS_CUBE" }
                    "!!GLES"
                }
                SubProgram "gles " {
                    Keywords { "POINT_COOKIE" "SHADOWS_CUBE" }
                    "!!GLES"
                }
            }
        }
    }
    // Devices without programs light nothing: each pass leaves the buffer
    // as it was cleared.
    SubShader {
        Pass {
            ZWrite Off
            Fog { Mode Off }
            Blend DstColor Zero
            Color (1, 1, 1, 1)
        }
        Pass {
            ZWrite Off
            Fog { Mode Off }
            Blend One One
            Color (0, 0, 0, 0)
        }
    }
    Fallback Off
}
