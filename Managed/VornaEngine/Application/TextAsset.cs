// Text assets: text or raw bytes loaded with the game's data.
namespace VornaEngine
{
    public partial class TextAsset : Object
    {
        public override string ToString() { return text; }
    }
}
