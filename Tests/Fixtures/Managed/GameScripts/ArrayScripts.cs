// Script classes of the array, list, GUI style and rect offset field tests.
using System;
using System.Collections.Generic;
using VornaEngine;

namespace FieldScripts
{
    // --- Lists and arrays ---
    public class IntArray : MonoBehaviour { public int[] values = new int[] { 4, 5, 6 }; }
    public class IntList : MonoBehaviour { public List<int> values = new List<int> { 4, 5, 6 }; }

    public class RoomyList : MonoBehaviour
    {
        public List<int> values;
        public RoomyList() { values = new List<int>(16); values.Add(1); values.Add(2); values.Add(3); }
        // The sum through foreach, then Add: both need the count the read stored.
        public int SumThenAdd() { int sum = 0; foreach (int v in values) sum += v; values.Add(10); return sum; }
    }

    public class NullCollections : MonoBehaviour { public int[] array; public List<int> list; public int after = 3; }
    public class BoolArray : MonoBehaviour { public bool[] values = new bool[] { true, false, true }; }
    public class ByteArray : MonoBehaviour { public byte[] values = new byte[] { 1, 2, 3 }; }
    public class StringArray : MonoBehaviour { public string[] values = new string[] { "ab", null, "c" }; }
    public class PlainValueArrays : MonoBehaviour
    {
        public float[] floats = new float[] { 1.5f, -2f };
        public Vector3[] points = new Vector3[] { new Vector3(1, 2, 3) };
        public Color32[] colors = new Color32[] { new Color32(1, 2, 3, 4) };
        public Matrix4x4[] matrices = new Matrix4x4[1];
        public List<Rect> rects = new List<Rect> { new Rect(5, 6, 7, 8) };
        public ByteEnum[] byteEnums = new ByteEnum[] { ByteEnum.High };
        public IntEnum[] intEnums = new IntEnum[] { IntEnum.Big };
        public PlainValueArrays() { Matrix4x4 m = new Matrix4x4(); m.m01 = 9; m.m10 = 4; matrices[0] = m; }
    }

    public class UnsupportedArrays : MonoBehaviour
    {
        public double[] doubles = new double[] { 1 };
        public long[] longs = new long[] { 1 };
        public short[] shorts = new short[] { 1 };
        public int[][] jagged = new int[][] { new int[] { 1 } };
        public List<List<int>> lists = new List<List<int>>();
        public HashSet<int> set = new HashSet<int>();
        public Dictionary<int, int> map = new Dictionary<int, int>();
        public int after = 11;
    }
    public class ShortEnumArray : MonoBehaviour { public ShortEnum[] values = new ShortEnum[] { ShortEnum.Small }; public int after = 12; }

    // --- Nested classes in arrays ---
    [Serializable] public class Item { public int value = 5; public string label = "x"; }
    public class ItemArray : MonoBehaviour { public Item[] items = new Item[2]; public int after = 13; }
    public class ItemList : MonoBehaviour { public List<Item> items = new List<Item>(); }

    // The script class is depth 0; DeepArrays8 is walked at depth 8.
    [Serializable] public class DeepArrays8 { public int before = 80; public Item[] items = new Item[] { new Item() }; public int[] plain = new int[] { 81 }; public int after = 82; }
    [Serializable] public class DeepArrays7 { public DeepArrays8 next; }
    [Serializable] public class DeepArrays6 { public DeepArrays7 next; }
    [Serializable] public class DeepArrays5 { public DeepArrays6 next; }
    [Serializable] public class DeepArrays4 { public DeepArrays5 next; }
    [Serializable] public class DeepArrays3 { public DeepArrays4 next; }
    [Serializable] public class DeepArrays2 { public DeepArrays3 next; }
    [Serializable] public class DeepArrays1 { public DeepArrays2 next; }
    public class DeepArrays : MonoBehaviour { public DeepArrays1 next; }

    // --- Engine objects in arrays ---
    public class ReferenceArrays : MonoBehaviour { public GameObject[] objects; public List<GameObject> list; }

    // --- GUI styles and rect offsets ---
    public class OffsetField : MonoBehaviour
    {
        public RectOffset offset;
        public int after = 14;
        public OffsetField() { offset = new RectOffset(); offset.left = 1; offset.right = -2; offset.top = 3; offset.bottom = 4; }
    }
    public class StyleField : MonoBehaviour { public GUIStyle style; public int after = 15; }
    public class StyleArrays : MonoBehaviour
    {
        public GUIStyle[] styles = new GUIStyle[2];
        public List<RectOffset> offsets = new List<RectOffset> { null, new RectOffset() };
        public StyleArrays() { styles[1] = new GUIStyle(); styles[1].name = "two"; offsets[1].top = 9; }
    }
}

namespace FieldScripts
{
    // A class derived from the engine's style is walked as a nested class.
    [Serializable] public class DerivedStyle : GUIStyle { public int extra = 16; }
    public class DerivedStyleField : MonoBehaviour { public DerivedStyle style = new DerivedStyle(); public int after = 17; }
}

namespace FieldScripts
{
    // Stand-ins for the style refresh: the test names StyleBase the common
    // GUIStyle class, so that its Apply is the refresh.
    [Serializable] public class StyleBase { public int applied; public void Apply() { applied += 100; } }
    [Serializable] public class StyleChild : StyleBase { public int own = 1; }
    public class RefreshProbe : MonoBehaviour { public StyleChild child = new StyleChild(); public StyleBase plain = new StyleBase(); }
}
