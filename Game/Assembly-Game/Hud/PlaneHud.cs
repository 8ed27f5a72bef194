using VornaEngine;

/// The crosshair and a marker over every tagged object ahead of the plane.
public class ScreenMarkerGUI : MonoBehaviour
{
    public string[] markerTags;
    public Texture[] markerTextures;
    public Texture crosshair;
    public Texture scopeCrosshair;
    public GameObject zoomCamera;
    public Component planeComponent;
    public Vector2 crosshairOffset = Vector2.zero;
    public float markerRange = 800f;
    public float alpha = 0.7f;
    public bool visible = true;
    public int viewMode;

    void Start() {}
    void OnGUI() {}
}

/// The scope view: green crosshair, markers, attitude ladder and speed.
public class ScreenMarkerGUIVariant : ScreenMarkerGUI
{
    public Texture ladder;
    public Texture altitudeTape;
}

/// A circular radar with blips of tagged objects around the player.
public class RadarGUI : MonoBehaviour
{
    public Texture[] blipTextures;
    public string[] blipTags;
    public Texture centreIcon;
    public Texture background;
    public GameObject centre;
    public Vector2 position = Vector2.zero;
    public float size = 400f;
    public float range = 100f;
    public float alpha = 0.5f;
    public Vector2 offset = Vector2.zero;
    public float zoom = 1f;
    public int anchor;
    public bool rotateWithPlayer;
    public bool visible = true;
    public Color tint = Color.white;

    void Start() {}
    void OnGUI() {}
}

/// A warning while the plane is near one of the play area's edges.
public class ProximityWarningLabel : MonoBehaviour
{
    public Transform[] points;
    public GUIStyle labelStyle;
    public int labelRight;
    public int labelDown;
    public float virtualWidth = 2048f;
    public float virtualHeight = 1536f;

    void OnGUI() {}
}
