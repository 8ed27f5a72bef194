// A script class with a family-and-assembly field, which the C# compiler
// declares only with its experimental language version; compiled on its own
// so that the game scripts keep the default version.
using VornaEngine;

namespace FieldAccess
{
    public class FamilyAndAssembly : MonoBehaviour
    {
        private protected int familyAndAssembly = 1;
        private int privateField = 2;
        public int publicField = 3;
        public int Sum() { return familyAndAssembly + privateField; }
    }
}
