uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
attribute highp vec4 _glesVertex;
attribute mediump vec3 _glesNormal;
uniform lowp vec4 _glesFFColor;
varying lowp vec4 v_color;
uniform highp vec4 _glesFogParams;
uniform lowp  vec4 _glesFogColor;
varying lowp  vec4 _glesFogColorPreMul;
varying lowp  vec4 _glesFogVar;
attribute highp vec4 _glesMultiTexCoord0;
varying mediump vec2 v_texCoord0;
uniform highp mat4 glstate_matrix_texture0;
attribute highp vec4 _glesMultiTexCoord1;
varying highp vec4 v_texGenObjCoord1;
uniform highp mat4 glstate_matrix_texture1;
attribute highp vec4 _glesMultiTexCoord2;
varying highp vec3 v_texCoord2;
uniform highp mat4 glstate_matrix_texture2;

void main()
{
    gl_Position = glstate_matrix_mvp * _glesVertex;
    vec4 vertexColor = _glesFFColor;
    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;
    vec4 tmpTexCoord0 = (glstate_matrix_texture0 * _glesMultiTexCoord0).xyzw;
    v_texCoord0 = tmpTexCoord0.xy / tmpTexCoord0.w;
    v_texGenObjCoord1 = (glstate_matrix_texture1 * _glesMultiTexCoord1).xyzw;
    v_texCoord2 = vec3(glstate_matrix_texture2 * _glesMultiTexCoord2);
{
    vec3 n = v_texCoord2.xyz;
    v_texCoord2 = reflect(eyePosition.xyz * eyePosition.w, n);
}
    float _patchFog = _glesFogParams.x * gl_Position.z;
    _patchFog = _patchFog * _patchFog;
    _glesFogVar = vec4(clamp (exp2(-_patchFog), 0.0, 1.0)); _glesFogVar.a = 1.0;
    _glesFogColorPreMul = _glesFogColor * (vec4(1.0)-_glesFogVar);
    v_color = vertexColor;
}
