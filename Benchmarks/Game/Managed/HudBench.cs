using VornaEngine;

/// HUD.Frame's scene: the plane's HUD scripts (or the one direct script),
/// the textures they draw, and 50 enemies ahead and 50 friendlies around
/// the plane, tagged as the HUD looks for them.
public static class HudBenchScene
{
    public const int Marked = 50;
    static Texture s_Texture;
    static GameObject[] s_Enemies;
    static GameObject[] s_Friendlies;

    static Texture Shared()
    {
        if (s_Texture == null)
            s_Texture = new Texture2D(32, 32);
        return s_Texture;
    }

    // Once for both sides: the same objects are marked and blipped.
    static void MakeMarked()
    {
        if (s_Enemies != null)
            return;
        s_Enemies = new GameObject[Marked];
        s_Friendlies = new GameObject[Marked];
        for (int i = 0; i < Marked; ++i)
        {
            var enemy = new GameObject("HUD enemy");
            enemy.tag = "Enemy";
            enemy.transform.position = new Vector3((i % 10) * 8f - 40f, (i / 10) * 6f, 300f + i);
            s_Enemies[i] = enemy;
            var friend = new GameObject("HUD friendly");
            friend.tag = "Friendly";
            friend.transform.position = new Vector3((i % 10) * 4f - 20f, 0f, (i / 10) * 4f - 10f);
            s_Friendlies[i] = friend;
        }
    }

    /// The game's HUD on the plane named so: page 0, markers of enemies,
    /// radar blips of friendlies and enemies.
    public static void ConfigureVorna(string planeName)
    {
        MakeMarked();
        GameObject plane = GameObject.Find(planeName);
        Texture t = Shared();
        var menu = plane.GetComponent<ScaledMenuGUI>();
        menu.page = 0;
        menu.hudFrame = t;
        menu.healthFill = t;
        menu.healthFrame = t;
        // The page draws for a controller; its own GUI (the weapon button) is
        // no part of the HUD's passes. The page turns its controls back on,
        // which tells the benchmark that the page was drawn.
        var controller = plane.GetComponent<FlightInputController>();
        controller.enabled = false;
        controller.controlsEnabled = false;
        var markers = plane.GetComponent<ScreenMarkerGUI>();
        markers.markerTags = new string[] { "Enemy" };
        markers.markerTextures = new Texture[] { t };
        markers.crosshair = t;
        markers.scopeCrosshair = t;
        var radar = plane.GetComponent<RadarGUI>();
        radar.blipTags = new string[] { "Friendly" };
        radar.blipTextures = new Texture[] { t };
        radar.background = t;
        radar.centreIcon = t;
        radar.centre = plane;
        radar.range = 1000f;
        radar.size = 4000f;
    }

    public static bool PageDrawn(string planeName)
    {
        return GameObject.Find(planeName).GetComponent<FlightInputController>().controlsEnabled;
    }

    public static void ConfigureDirect(string planeName)
    {
        MakeMarked();
        GameObject plane = GameObject.Find(planeName);
        var hud = plane.GetComponent<DirectHudFrame>();
        hud.texture = Shared();
        hud.enemies = new Transform[Marked];
        hud.friendlies = new Transform[Marked];
        for (int i = 0; i < Marked; ++i)
        {
            hud.enemies[i] = s_Enemies[i].transform;
            hud.friendlies[i] = s_Friendlies[i].transform;
        }
    }
}

/// The direct peer: one script issuing the draws and labels of the HUD's
/// three passes (page 0, markers, radar) itself, over the objects it holds,
/// with none of the lookups or per-script state saving.
public class DirectHudFrame : MonoBehaviour
{
    public Texture texture;
    public Transform[] enemies;
    public Transform[] friendlies;
    public int kills;
    public int score;
    public int ammo = 100;
    public float hitPoints = 100f;
    public int passes;

    void OnGUI()
    {
        ++passes;
        Texture t = texture;
        int W = Screen.width, H = Screen.height;
        // The page: scaled from the virtual 2048 x 1536 screen.
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(W / 2048f, H / 1536f, 1f));
        GUI.DrawTexture(new Rect(0f, 0f, 2057f, 1545f), t);
        GUIStyle none = GUIStyle.none;
        GUI.Label(new Rect(1827f, 718f, 100f, 100f), "Kills", none);
        GUI.Label(new Rect(978f, 85f, 100f, 100f), "Score", none);
        GUI.Label(new Rect(1758f, 792f, 100f, 100f), kills.ToString(), none);
        GUI.Label(new Rect(980f, 159f, 100f, 100f), score.ToString(), none);
        GUI.DrawTexture(new Rect(657f, 0f, 729f * hitPoints / 100f, 95f), t);
        GUI.DrawTexture(new Rect(657f, 3f, 736f, 88f), t);
        GUI.Label(new Rect(1757f, 950f, 100f, 100f), ammo.ToString(), none);
        GUI.Button(new Rect(33f, 39f, 226f, 161f), "", none);
        GUI.matrix = saved;

        // Crosshair and markers.
        Color savedColour = GUI.color;
        GUI.color = new Color(1f, 1f, 1f, 0.7f);
        int w = t.width, h = t.height;
        GUI.DrawTexture(new Rect(W / 2 - w / 2, H / 2 - h / 2, w, h), t);
        Vector3 here = transform.position;
        Vector3 forward = transform.forward;
        Camera viewer = Camera.current;
        for (int i = 0; i < enemies.Length; ++i)
        {
            Vector3 at = enemies[i].position;
            Vector3 towards = at - here;
            if (viewer == null || Vector3.Dot(towards.normalized, forward) < 0.7f || towards.magnitude >= 800f)
                continue;
            Vector3 point = viewer.WorldToScreenPoint(at);
            GUI.DrawTexture(new Rect(point.x - w / 2, H - point.y - h / 2, w, h), t);
        }

        // Radar: blips around the plane, the background and the centre.
        GUI.color = new Color(1f, 1f, 1f, 0.5f);
        const float size = 4000f;
        Vector2 middle = new Vector2(size / 2f, size / 2f);
        for (int i = 0; i < friendlies.Length; ++i)
        {
            Vector3 at = friendlies[i].position;
            if (Vector3.Distance(at, here) > 1000f)
                continue;
            Vector2 q = new Vector2(at.x - here.x + size / 2f, size / 2f - (at.z - here.z));
            if (Vector2.Distance(q, middle) + w / 2 >= size / 2f)
                continue;
            GUI.DrawTexture(new Rect(q.x - w / 2f, q.y - h / 2f, w, h), t);
        }
        GUI.DrawTexture(new Rect(0f, 0f, size, size), t);
        GUI.DrawTexture(new Rect(middle.x - w / 2, middle.y - h / 2, w, h), t);
        GUI.color = savedColour;
    }
}
