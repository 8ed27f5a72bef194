// Entry points of the game-object, transform and gradient binding tests:
// they use the engine's public API the way a game script does. Entry points
// that can raise answer "<exception class>:<message>" or "ok".
using System;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class Calls
    {
        static string Caught(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }

        static string Names(GameObject[] found)
        {
            if (found == null)
                return "null";
            string text = "[";
            for (int i = 0; i < found.Length; ++i)
                text += (i > 0 ? "," : "") + found[i].name;
            return text + "]";
        }

        // --- Game objects ---
        public static GameObject Create(string name) { return name == null ? new GameObject() : new GameObject(name); }
        public static Component AddByName(GameObject g, string name) { return g.AddComponent(name); }
        public static Component AddByType(GameObject g, Type type) { return g.AddComponent(type); }
        public static Type NotAComponent() { return typeof(System.Random); }
        public static void SetActiveProperty(GameObject g, bool value) { g.active = value; }
        public static GameObject Primitive(int type) { return GameObject.CreatePrimitive((PrimitiveType)type); }
        public static int GetLayer(GameObject g) { return g.layer; }
        public static void SetLayer(GameObject g, int layer) { g.layer = layer; }
        public static string Activity(GameObject g)
        {
            return (g.activeSelf ? "self" : "-") + "," + (g.activeInHierarchy ? "hierarchy" : "-") + "," +
                (g.active ? "active" : "-");
        }
        public static void SetActive(GameObject g, bool value) { g.SetActive(value); }
        public static void SetActiveRecursively(GameObject g, bool value) { g.SetActiveRecursively(value); }
        public static string GetTag(GameObject g)
        {
            string tag = null;
            string caught = Caught(() => { tag = g.tag; });
            return caught == "ok" ? tag : caught;
        }
        public static string SetTag(GameObject g, string tag) { return Caught(() => { g.tag = tag; }); }
        public static string CompareTag(GameObject g, string tag)
        {
            bool same = false;
            string caught = Caught(() => { same = g.CompareTag(tag); });
            return caught == "ok" ? (same ? "true" : "false") : caught;
        }
        public static string FindWithTag(string tag)
        {
            GameObject found = null;
            string caught = Caught(() => { found = GameObject.FindGameObjectWithTag(tag); });
            return caught == "ok" ? (found == null ? "null" : found.name) : caught;
        }
        public static string FindAllWithTag(string tag)
        {
            GameObject[] found = null;
            string caught = Caught(() => { found = GameObject.FindGameObjectsWithTag(tag); });
            return caught == "ok" ? Names(found) : caught;
        }
        public static GameObject Find(string path) { return GameObject.Find(path); }
        public static void Send(GameObject g, string method, int how)
        {
            if (how == 0) g.SendMessage(method, null, (SendMessageOptions)1);
            else if (how == 1) g.SendMessageUpwards(method, null, (SendMessageOptions)1);
            else g.BroadcastMessage(method, null, (SendMessageOptions)1);
        }
        public static void PlayAnimation(GameObject g) { g.PlayAnimation(null); }
        public static void StopAnimation(GameObject g) { g.StopAnimation(); }
        public static string Flags(GameObject g)
        {
            g.isStatic = true;
            return (g.isStatic ? "static" : "-") + "," + (g.networkView == null ? "no view" : "view");
        }
        public static Component Shortcut(GameObject g, string name)
        {
            switch (name)
            {
                case "transform": return g.transform;
                case "rigidbody": return g.rigidbody;
                case "rigidbody2D": return g.rigidbody2D;
                case "camera": return g.camera;
                case "light": return g.light;
                case "animation": return g.animation;
                case "constantForce": return g.constantForce;
                case "renderer": return g.renderer;
                case "audio": return g.audio;
                case "guiText": return g.guiText;
                case "networkView": return g.networkView;
                case "guiElement": return g.guiElement;
                case "guiTexture": return g.guiTexture;
                case "collider": return g.collider;
                case "collider2D": return g.collider2D;
                case "hingeJoint": return g.hingeJoint;
                case "particleEmitter": return g.particleEmitter;
                case "particleSystem": return g.particleSystem;
            }
            return null;
        }
        public static Component ComponentByType(GameObject g, Type type) { return g.GetComponent(type); }
        public static Component ComponentByName(GameObject g, string name) { return g.GetComponent(name); }
        public static int CountComponents(GameObject g, Type type) { return g.GetComponents(type).Length; }

        // --- Transforms ---
        public static string GetChild(Transform t, int index)
        {
            Transform child = null;
            string caught = Caught(() => { child = t.GetChild(index); });
            return caught == "ok" ? child.name : caught;
        }
        public static void SetParent(Transform t, Transform parent) { t.parent = parent; }
        public static Transform Parent(Transform t) { return t.parent; }
        public static string IsChildOf(Transform t, Transform parent)
        {
            bool answer = false;
            string caught = Caught(() => { answer = t.IsChildOf(parent); });
            return caught == "ok" ? (answer ? "true" : "false") : caught;
        }
        public static Transform FindBelow(Transform t, string path) { return t.Find(path); }
        public static Transform Root(Transform t) { return t.root; }
        public static int ChildCount(Transform t) { return t.childCount + 100 * t.GetChildCount(); }
        public static void DetachChildren(Transform t) { t.DetachChildren(); }
        public static Vector3 Position(Transform t) { return t.position; }
        public static void SetPosition(Transform t, Vector3 position) { t.position = position; }
        public static Vector3 Vector(Transform t, int which)
        {
            if (which == 0) return t.localPosition;
            if (which == 1) return t.localScale;
            return t.lossyScale;
        }
        public static void SetVector(Transform t, int which, Vector3 v)
        {
            if (which == 0) t.localPosition = v;
            else t.localScale = v;
        }
        public static Vector3 LocalEulerAngles(Transform t) { return t.localEulerAngles; }
        public static void SetLocalEulerAngles(Transform t, Vector3 degrees) { t.localEulerAngles = degrees; }
        public static Quaternion Rotation(Transform t) { return t.rotation; }
        public static void SetRotation(Transform t, Quaternion q) { t.rotation = q; }
        public static Quaternion LocalRotation(Transform t) { return t.localRotation; }
        public static void SetLocalRotation(Transform t, Quaternion q) { t.localRotation = q; }
        public static Matrix4x4 LocalToWorld(Transform t) { return t.localToWorldMatrix; }
        public static Matrix4x4 WorldToLocal(Transform t) { return t.worldToLocalMatrix; }
        public static void LookAt(Transform t, Vector3 target, Vector3 up) { t.LookAt(target, up); }
        public static void Rotate(Transform t, int how, Vector3 axis, float radians)
        {
            if (how == 0) t.RotateAround(axis, radians);
            else if (how == 1) t.RotateAroundInternal(axis, radians);
            else t.RotateAroundLocal(axis, radians);
        }
        public static Vector3 Convert(Transform t, int how, Vector3 v)
        {
            if (how == 0) return t.TransformPoint(v);
            if (how == 1) return t.InverseTransformPoint(v);
            if (how == 2) return t.TransformDirection(v);
            return t.InverseTransformDirection(v);
        }
        public static bool HasChanged(Transform t) { return t.hasChanged; }
        public static void SetHasChanged(Transform t, bool value) { t.hasChanged = value; }

        // --- Gradients ---
        public static Gradient NewGradient() { return new Gradient(); }
        public static Color Evaluate(Gradient g, float time) { return g.Evaluate(time); }
        public static string EvaluateCaught(Gradient g, float time) { return Caught(() => { g.Evaluate(time); }); }
        public static string SetColorKeys(Gradient g, GradientColorKey[] keys) { return Caught(() => { g.colorKeys = keys; }); }
        public static string SetAlphaKeys(Gradient g, GradientAlphaKey[] keys) { return Caught(() => { g.alphaKeys = keys; }); }
        public static string SetKeys(Gradient g, GradientColorKey[] colors, GradientAlphaKey[] alphas)
        {
            return Caught(() => { g.SetKeys(colors, alphas); });
        }
        public static GradientColorKey[] ColorKeys(Gradient g) { return g.colorKeys; }
        public static GradientAlphaKey[] AlphaKeys(Gradient g) { return g.alphaKeys; }
        public static string ColorKeysCaught(Gradient g) { return Caught(() => { GradientColorKey[] k = g.colorKeys; }); }
        public static GradientColorKey[] BlackToWhite()
        {
            GradientColorKey[] keys = new GradientColorKey[2];
            keys[0].time = 0.0f;
            keys[1].color.r = keys[1].color.g = keys[1].color.b = 1.0f;
            keys[1].time = 1.0f;
            return keys;
        }
        public static GradientColorKey[] ColorKeysOfLength(int n)
        {
            GradientColorKey[] keys = new GradientColorKey[n];
            for (int i = 0; i < n; ++i)
                keys[i].time = i / (float)n;
            return keys;
        }
        public static GradientAlphaKey[] AlphaKeysOfLength(int n)
        {
            GradientAlphaKey[] keys = new GradientAlphaKey[n];
            for (int i = 0; i < n; ++i)
                keys[i].time = i / (float)n;
            return keys;
        }
        public static GradientAlphaKey[] ClearToOpaque()
        {
            GradientAlphaKey[] keys = new GradientAlphaKey[2];
            keys[0].alpha = 0.0f;
            keys[0].time = 0.0f;
            keys[1].alpha = 1.0f;
            keys[1].time = 1.0f;
            return keys;
        }
    }
}
