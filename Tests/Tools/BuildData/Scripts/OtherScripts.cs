// A second script assembly, which holds a class of a name the first one
// also holds.
using VornaEngine;

public class Twice : MonoBehaviour
{
}
