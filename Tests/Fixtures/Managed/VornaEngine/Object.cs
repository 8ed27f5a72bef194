// A test double of the engine assembly: only the classes and members that
// the native side looks up by name, with the layouts it relies on.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    // The internal calls of these classes are declared in InternalCalls.cs,
    // generated from the engine's binding table.
    public partial class Object
    {
        // The native side reads these two fields right after the object
        // header; their order is part of the wrapper layout.
        int m_InstanceID;
        IntPtr m_CachedPtr;

        public int GetInstanceID() { return m_InstanceID; }
    }

    // The engine's own exception; the native side creates it by name and
    // sets its message, so it needs a parameterless constructor.
    public class VornaException : Exception
    {
        public VornaException() {}
        public VornaException(string message) : base(message) {}
    }

    public partial class Component : Object {}
    public partial class Behaviour : Component {}
    public partial class MonoBehaviour : Behaviour {}
    public partial class ScriptableObject : Object
    {
        // A script's `new` reaches the engine, which warns and makes the
        // engine side; an instance the engine made already has one.
        public ScriptableObject() { Internal_CreateScriptableObject(this); }
    }
    public sealed class GameObject : Object {}
    public class Transform : Component {}
    public sealed class Camera : Behaviour {}
    public class Texture : Object {}
    public sealed class RenderTexture : Texture {}
    public sealed class Font : Object
    {
        static void InvokeFontTextureRebuildCallback_Internal(Font font) {}
    }
    public sealed class AnimationCurve {}
    public sealed class Gradient {}
    public sealed class GUIStyle {}
    public sealed class RectOffset {}
    public sealed class Event
    {
        static void Internal_MakeMasterEventCurrent() {}
    }
    public sealed partial class Coroutine
    {
        // The address of the native record; the first field after the header.
        internal IntPtr m_Ptr;
    }
    public sealed class WWW
    {
        // The address of the native request; the first field after the header.
        internal IntPtr m_Ptr;
    }
    public sealed class WaitForSeconds
    {
        internal float m_Seconds;
        public WaitForSeconds(float seconds) { m_Seconds = seconds; }
    }
    public sealed class WaitForFixedUpdate {}
    public sealed class WaitForEndOfFrame {}
    public class AsyncOperation
    {
        // The address of the native record; the first field after the header.
        internal IntPtr m_Ptr;
    }
    public sealed partial class AssetBundleCreateRequest : AsyncOperation {}
    public sealed class AssetBundleRequest : AsyncOperation {}
    public sealed class AnimationEvent {}
    public sealed class SerializeField : Attribute {}
    public sealed class HideInInspector : Attribute {}
    public sealed class SerializePrivateVariables : Attribute {}

    public struct Vector2 { public float x, y; }
    public struct Vector3 { public float x, y, z; }
    public struct Vector4 { public float x, y, z, w; }
    public struct Quaternion { public float x, y, z, w; }
    public struct Color { public float r, g, b, a; }
    public struct Color32 { public byte r, g, b, a; }
    public struct Rect { public float x, y, width, height; }
    public struct Matrix4x4 { public float m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33; }
    public struct Bounds { public Vector3 center, extents; }
    public struct Resolution { public int width, height, refreshRate; }
    public struct Particle { public Vector3 position, velocity; public float size, rotation, angularVelocity, energy, startEnergy; public Color color; }
    public partial struct LayerMask { public int value; }
    public struct CharacterInfo { public int index; }
    public struct NetworkPlayer { public int index; }
    public struct Keyframe { public float time, value, inTangent, outTangent; }
    public struct BoneWeight { public float weight0, weight1, weight2, weight3; public int boneIndex0, boneIndex1, boneIndex2, boneIndex3; }
    public struct GradientColorKey { public Color color; public float time; }
    public struct GradientAlphaKey { public float alpha, time; }
    public struct AnimatorStateInfo { public int name; }
    public struct AnimatorTransitionInfo { public int name; }
    public partial struct AnimationInfo { public int clip; }
    public struct SkeletonBone { public string name; }
    public struct HumanBone { public string boneName; }
    public struct CacheIndex { public string name; }

    public sealed class Terrain : Behaviour {}

    public sealed class Display
    {
        static void RecreateDisplayList(IntPtr[] nativeDisplays) {}
        static void FireDisplaysUpdated() {}
    }

    public sealed class Application
    {
        static void CallLogCallback(string logString, string stackTrace, int type, bool invokedOnMainThread) {}
    }

    sealed class SetupCoroutine
    {
        // Calls the one-parameter method through reflection, converting the
        // argument to the parameter's type.
        static object InvokeMember(object behaviour, string name, object variable)
        {
            System.Reflection.MethodInfo method = behaviour.GetType().GetMethod(name,
                System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.NonPublic);
            Type parameter = method.GetParameters()[0].ParameterType;
            return method.Invoke(behaviour, new object[] { Convert.ChangeType(variable, parameter, System.Globalization.CultureInfo.InvariantCulture) });
        }
        static object InvokeStatic(Type klass, string name, object variable) { return null; }
    }

    sealed class AttributeHelperEngine
    {
        static bool CheckIsEditorScript(Type klass) { return false; }
        static Type[] GetRequiredComponents(Type klass) { return null; }
    }

    public sealed class GUIUtility
    {
        static void BeginGUI(int skinMode, int instanceID, int useGUILayout) {}
        static void EndGUI(int layoutType) {}
    }

    public sealed class GUI
    {
        static void CallWindowDelegate(Delegate func, int id, GUIStyle skin, int forceRect, float width, float height, GUIStyle style) {}
    }

    sealed class SendMouseEvents
    {
        static void DoSendMouseEvents(int mouseUsed, int skipRTCameras) {}
    }
}

namespace VornaEngine.SocialPlatforms.GameCenter
{
    public sealed class GameCenterPlatform {}
    public struct GcScoreData { public int value; }
    public struct GcAchievementData { public int value; }
    public struct GcAchievementDescriptionData { public int value; }
    public struct GcUserProfileData { public int value; }
}
