// The managed half of Script.FilterRead: a behaviour's filter that doubles
// every sample of its block.
namespace ScriptFilterBench
{
    public class Doubler : VornaEngine.MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] *= 2.0F;
        }
    }
}
