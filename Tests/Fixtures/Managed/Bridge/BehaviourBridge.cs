// A script behaviour class whose layout names a type of an assembly that is
// not shipped: the runtime cannot make an object of it.
namespace Bridge
{
    public class UnloadableBehaviour : VornaEngine.MonoBehaviour
    {
        Missing.Gone m_Gone;
        void Update() {}
    }
}
