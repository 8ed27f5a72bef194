// Script classes standing for the game's in the builder's tests: a field of
// each kind the managed walk writes (a value, an array, a reference to an
// engine object, to a behaviour of a script class, a GUI style).
using VornaEngine;

public class FlightInputController : MonoBehaviour
{
    public MonoBehaviour fireButton;
    public float sensitivity = 2.5f;
    public string axis = "Horizontal";
}

public class WeaponRail : MonoBehaviour
{
    public int slot;
}

public class WeaponSelector : MonoBehaviour
{
    public WeaponRail[] weapons;
    public int current;
}

public class ProjectileWeapon : MonoBehaviour
{
    public GameObject bullet;
    public Transform muzzle;
    public float rate = 4f;
}

public class Loadout : MonoBehaviour
{
    public int[] counts = new int[] {1, 2};
    public Transform target;
    public Material paint;
    public GUIStyle style = new GUIStyle();
    public float weight = 12.5f;
    public byte[] blob;
}

public class Palette : ScriptableObject
{
    public Color tint = new Color(1f, 0.5f, 0.25f, 1f);
    public string[] names;
}

public class Twice : MonoBehaviour
{
}

public class NotAScript
{
    public int value;
}

// A level that loads the next by name, and one that says which level it is.
public class LevelHopper : MonoBehaviour
{
    // The level to load comes from the level file: its default names none.
    public string next = "Nowhere";

    void Start()
    {
        Application.LoadLevel(next);
    }
}

public class LevelReporter : MonoBehaviour
{
    public string greeting = "unset";

    void Start()
    {
        Debug.Log("loaded level " + Application.loadedLevel + " \"" + Application.loadedLevelName + "\" " + greeting);
    }
}
