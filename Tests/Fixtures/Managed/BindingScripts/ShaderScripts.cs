// Entry points of the shader and material binding tests: a game script's
// uses of Shader and Material. Entry points that can raise answer
// "<exception class>:<message>" or "ok".
using System;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class ShaderCalls
    {
        static string Caught(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }

        public static int PropertyToID(string name) { return Shader.PropertyToID(name); }
        public static void EnableKeyword(string name) { Shader.EnableKeyword(name); }
        public static void DisableKeyword(string name) { Shader.DisableKeyword(name); }
        public static string SetMaximumLOD(Shader shader, int lod) { return Caught(() => { shader.maximumLOD = lod; }); }

        public static Shader ShaderOf(Material m) { return m.shader; }
        public static void SetColor(Material m, string name, Color c) { m.SetColor(name, c); }
        public static Color GetColor(Material m, string name) { return m.GetColor(name); }
        public static void SetMainColor(Material m, Color c) { m.color = c; }
        public static Color MainColor(Material m) { return m.color; }
        public static void SetVector(Material m, string name, Vector4 v) { m.SetVector(name, v); }
        public static Vector4 GetVector(Material m, string name) { return m.GetVector(name); }
        public static void SetFloat(Material m, string name, float value) { m.SetFloat(name, value); }
        public static float GetFloat(Material m, string name) { return m.GetFloat(name); }
        public static bool HasProperty(Material m, string name) { return m.HasProperty(name); }
        public static string GetTag(Material m, string tag, bool searchFallbacks) { return m.GetTag(tag, searchFallbacks); }
        public static string GetTagOr(Material m, string tag, bool searchFallbacks, string fallback)
        {
            return m.GetTag(tag, searchFallbacks, fallback);
        }
        public static void SetTextureScale(Material m, string name, Vector2 scale) { m.SetTextureScale(name, scale); }
        public static void SetMainTextureOffset(Material m, Vector2 offset) { m.SetMainTextureOffset(offset); }
        public static Vector2 GetTextureScale(Material m, string name) { return m.GetTextureScale(name); }
        public static void ClearMainTexture(Material m) { m.mainTexture = null; }
        public static void SetMainTexture(Material m, Texture t) { m.mainTexture = t; }
        public static Texture MainTexture(Material m) { return m.mainTexture; }
        public static bool MainTextureIsNull(Material m) { return m.mainTexture == null; }
        public static void SetMatrix(Material m, string name, Matrix4x4 matrix) { m.SetMatrix(name, matrix); }
        public static string SetColorCaught(Material m) { return Caught(() => { m.SetColor("_Color", Color.red); }); }
        public static string ShaderCaught(Material m) { return Caught(() => { Shader s = m.shader; }); }
    }
}
