// Script classes whose fields the field serializer walks: one small class
// per case of selection, kind, reference and nesting.
using System;
using System.Runtime.InteropServices;
using VornaEngine;

namespace FieldScripts
{
    // --- The four-field example ---
    public class Example : MonoBehaviour
    {
        public int number = 7;
        public bool flag = true;
        public string text = "hi";
        public Vector3 position = new Vector3(1f, 2f, 3f);
    }

    public class ExampleAsset : ScriptableObject
    {
        public int number = 7;
        public bool flag = true;
        public string text = "hi";
        public Vector3 position = new Vector3(1f, 2f, 3f);
    }

    // --- Selection ---
    public class Access : MonoBehaviour
    {
        private int privateField = 1;
        protected int protectedField = 2;
        internal int internalField = 3;
        protected internal int protectedInternalField = 4;
        [SerializeField] private int privateShown = 5;
        [SerializeField] protected int protectedShown = 6;
        [SerializeField] internal int internalShown = 7;
        [SerializeField] protected internal int protectedInternalShown = 8;
        public int publicField = 9;
        public int Sum() { return privateField + protectedField + privateShown; }
    }

    public class PlainBase : MonoBehaviour
    {
        private int basePrivate = 11;
        public int basePublic = 12;
        public int BasePrivate() { return basePrivate; }
    }

    [SerializePrivateVariables]
    public class MarkedOverPlain : PlainBase
    {
        private int ownPrivate = 13;
        protected int ownProtected = 14;
        public int Own() { return ownPrivate; }
    }

    [SerializePrivateVariables]
    public class MarkedBase : MonoBehaviour
    {
        private int markedBasePrivate = 21;
        public int MarkedBasePrivate() { return markedBasePrivate; }
    }

    [SerializePrivateVariables]
    public class MarkedOverMarked : MarkedBase
    {
        private int ownPrivate = 22;
        public int Own() { return ownPrivate; }
    }

    public class PlainOverMarked : MarkedBase
    {
        private int ownPrivate = 23;
        public int Own() { return ownPrivate; }
    }

    public class NeverStored : MonoBehaviour
    {
        public static int staticField = 31;
        [SerializeField] private static int shownStatic = 32;
        public const int constant = 33;
        public readonly int readOnly = 34;
        [SerializeField] private readonly int shownReadOnly = 35;
        [NonSerialized] public int notSerialized = 36;
        [SerializeField, NonSerialized] private int shownNotSerialized = 37;
        public int kept = 38;
        public int Touch() { return shownStatic + shownReadOnly + shownNotSerialized; }
    }

    // --- Kinds ---
    public class SkippedKinds : MonoBehaviour
    {
        public sbyte signedByte = -1;
        public short shortField = -2;
        public ushort unsignedShort = 3;
        public uint unsignedInt = 4;
        public long longField = -5;
        public ulong unsignedLong = 6;
        public char character = 'c';
        public object anything = "boxed";
        public IntPtr pointer = IntPtr.Zero;
        public int marker = 0x11223344;
    }

    public class Doubles : MonoBehaviour
    {
        public bool before = true;
        public double value = 1.5;
        public int after = 5;
    }

    public class Bytes : MonoBehaviour
    {
        public bool first = true;
        public bool second = false;
        public byte third = 200;
        public float last = 0.25f;
    }

    public enum ByteEnum : byte { Low = 1, High = 200 }
    public enum IntEnum { Big = 70000 }
    public enum ShortEnum : short { Small = 3 }

    public class Enums : MonoBehaviour
    {
        public ByteEnum byteEnum = ByteEnum.High;
        public IntEnum intEnum = IntEnum.Big;
        public ShortEnum shortEnum = ShortEnum.Small;
        public int after = 1;
    }

    public class WithVector2 : MonoBehaviour { public Vector2 value = new Vector2(1f, 2f); }
    public class WithVector3 : MonoBehaviour { public Vector3 value = new Vector3(1f, 2f, 3f); }
    public class WithVector4 : MonoBehaviour { public Vector4 value; public WithVector4() { value.x = 1f; value.y = 2f; value.z = 3f; value.w = 4f; } }
    public class WithQuaternion : MonoBehaviour { public Quaternion value; public WithQuaternion() { value.x = 1f; value.y = 2f; value.z = 3f; value.w = 4f; } }
    public class WithRect : MonoBehaviour { public Rect value; public WithRect() { value.x = 1f; value.y = 2f; value.width = 3f; value.height = 4f; } }
    public class WithColor : MonoBehaviour { public Color value = new Color(0.5f, 0.25f, 0.125f, 1f); }
    public class WithColor32 : MonoBehaviour { public Color32 value; public WithColor32() { value.r = 1; value.g = 2; value.b = 3; value.a = 4; } }
    public class WithLayerMask : MonoBehaviour { public LayerMask value; public WithLayerMask() { value.value = 0x00ff0001; } }
    public class WithBounds : MonoBehaviour
    {
        public Bounds value;
        public WithBounds() { value.center = new Vector3(1f, 2f, 3f); value.extents = new Vector3(4f, 5f, 6f); }
    }
    public class WithMatrix : MonoBehaviour
    {
        public Matrix4x4 value;
        public WithMatrix()
        {
            // Row r, column c holds 10 r + c.
            value.m00 = 0f;  value.m01 = 1f;  value.m02 = 2f;  value.m03 = 3f;
            value.m10 = 10f; value.m11 = 11f; value.m12 = 12f; value.m13 = 13f;
            value.m20 = 20f; value.m21 = 21f; value.m22 = 22f; value.m23 = 23f;
            value.m30 = 30f; value.m31 = 31f; value.m32 = 32f; value.m33 = 33f;
        }
    }
    public struct PlainValue { public int a; }
    public class WithOtherValue : MonoBehaviour { public PlainValue value; public int after = 2; }

    public class WithDelegate : MonoBehaviour { public Action callback; public int after = 3; }

    // Stand-ins for the engine's native-backed classes: the first field is
    // the native record's address, made by the test program.
    public sealed class NativeCurve
    {
        [DllImport("__Internal")] static extern IntPtr FieldScriptsNewCurve();
        internal IntPtr m_Ptr;
        public NativeCurve() { m_Ptr = FieldScriptsNewCurve(); }
    }
    public sealed class NativeGradient
    {
        [DllImport("__Internal")] static extern IntPtr FieldScriptsNewGradient();
        internal IntPtr m_Ptr;
        public NativeGradient() { m_Ptr = FieldScriptsNewGradient(); }
    }
    public class WithCurves : MonoBehaviour
    {
        public NativeCurve curve;
        public NativeGradient gradient;
        public int after = 4;
    }

    // The engine's own gradient class, whose constructor makes the native
    // gradient through the engine.
    public class WithEngineGradient : MonoBehaviour
    {
        public Gradient gradient;
        public int after = 4;
    }

    // --- References ---
    public class References : MonoBehaviour
    {
        public GameObject target;
        public Example script;
        public int after = 5;
    }

    // --- Nesting ---
    [Serializable]
    public class Inner
    {
        public int value = 40;
        public Inner() { value = 42; }
    }
    [Serializable]
    public class ThrowingInner
    {
        public int value = 50;
        public ThrowingInner() { value = 51; throw new InvalidOperationException("inner constructor failed"); }
    }
    public class NotMarked { public int value = 60; }
    [Serializable] public abstract class AbstractInner { public int value = 61; }
    [Serializable] public class GenericInner<T> { public T item; }
    public interface IThing {}

    public class Nested : MonoBehaviour
    {
        public Inner inner;
        public ThrowingInner throwing;
        public NotMarked notMarked;
        public AbstractInner abstractInner;
        public IThing thing;
        public System.Text.StringBuilder coreLibrary;
        public System.Uri otherAssembly;
        public int after = 6;
    }

    [Serializable]
    public class Node
    {
        public int value = 70;
        public Node next;
        public int after = 71;
    }
    public class SelfNesting : MonoBehaviour { public Node node; }

    // A chain of nine levels: the script class (depth 0) and Level1 ... Level8.
    [Serializable] public class Level8 { public int before = 8; public GameObject reference; public NotMarked stop; public Level8Tail tail; public int after = 80; }
    [Serializable] public class Level8Tail { public int value = 81; }
    [Serializable] public class Level7 { public int before = 7; public Level8 next; public int after = 70; }
    [Serializable] public class Level6 { public int before = 6; public Level7 next; public int after = 60; }
    [Serializable] public class Level5 { public int before = 5; public Level6 next; public int after = 50; }
    [Serializable] public class Level4 { public int before = 4; public Level5 next; public int after = 40; }
    [Serializable] public class Level3 { public int before = 3; public Level4 next; public int after = 30; }
    [Serializable] public class Level2 { public int before = 2; public Level3 next; public int after = 20; }
    [Serializable] public class Level1 { public int before = 1; public Level2 next; public int after = 10; }
    public class Chain : MonoBehaviour { public Level1 next; public int after = 0; }

    // --- Kinds handed to the hooks ---
    public class HookedKinds : MonoBehaviour
    {
        public int[] numbers = new int[] { 1, 2 };
        public System.Collections.Generic.List<int> list;
        public System.Collections.Generic.Dictionary<int, int> dictionary;
        public RectOffset offset;
        public GUIStyle style;
        public int after = 9;
    }

    // --- Layout changes ---
    public class Wide : MonoBehaviour { public int first = 1; public int second = 2; public string text = "wide"; }
    public class Narrow : MonoBehaviour { public int first = 0; }
    public class TextThenNumber : MonoBehaviour { public string text = "abc"; public int after = 5; }

    // The skin's fields as older data have them: the custom styles under
    // their old name "customStyles", one style named "Radar".
    public class OldGUISkin : ScriptableObject
    {
        [SerializeField] Font m_Font;
        [SerializeField] GUIStyle m_box, m_button, m_toggle, m_label, m_textField, m_textArea, m_window;
        [SerializeField] GUIStyle m_horizontalSlider, m_horizontalSliderThumb, m_verticalSlider, m_verticalSliderThumb;
        [SerializeField] GUIStyle m_horizontalScrollbar, m_horizontalScrollbarThumb, m_horizontalScrollbarLeftButton,
            m_horizontalScrollbarRightButton;
        [SerializeField] GUIStyle m_verticalScrollbar, m_verticalScrollbarThumb, m_verticalScrollbarUpButton,
            m_verticalScrollbarDownButton;
        [SerializeField] GUIStyle m_ScrollView;
        [SerializeField] GUIStyle[] customStyles = { Radar() };
        [SerializeField] GUISettings m_Settings = new GUISettings();

        static GUIStyle Radar()
        {
            GUIStyle radar = new GUIStyle();
            radar.name = "Radar";
            return radar;
        }
    }
}
