// The script-field benchmark's script: the four public fields of the
// serializer's example, over the behaviour benchmark's engine stub. The stub
// has no vector type, so the vector lies here; the benchmark names it the
// common Vector3 class.
namespace FieldBench
{
    public struct Vector3 { public float x, y, z; }

    public class Example : VornaEngine.MonoBehaviour
    {
        public int number = 7;
        public bool flag = true;
        public string text = "hi";
        public Vector3 position;
        public Example() { position.x = 1f; position.y = 2f; position.z = 3f; }
    }

    // The array benchmark's field: 256 KiB of floats.
    public class FloatBlock : VornaEngine.MonoBehaviour
    {
        public float[] values = new float[65536];
        public FloatBlock() { for (int i = 0; i < values.Length; ++i) values[i] = i * 0.5f; }
    }
}
