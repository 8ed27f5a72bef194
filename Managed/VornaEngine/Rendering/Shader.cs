// Shaders: the global keyword set, a shader's level of detail and the ids of
// property names; every member is a binding.
namespace VornaEngine
{
    public sealed partial class Shader : Object {}
}
