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

    // A scope camera always has a camera: the first in the HUD's subtree.
    void Start()
    {
        if (zoomCamera == null)
        {
            Component scope = transform.ForwardToGameObject(typeof(Camera));
            if (scope != null)
                zoomCamera = scope.gameObject;
        }
        if (planeComponent == null)
            planeComponent = transform;
    }

    void Update()
    {
        Camera scope = zoomCamera != null ? zoomCamera.camera : null;
        viewMode = scope != null && scope.enabled ? 1 : 0;
    }

    protected void DrawCrosshair(Texture texture)
    {
        if (texture == null)
            return;
        int w = texture.width, h = texture.height;
        GUI.DrawTexture(new Rect(Screen.width / 2 - w / 2 + crosshairOffset.x, Screen.height / 2 - h / 2 + crosshairOffset.y,
                                 w, h),
                        texture);
    }

    void OnGUI()
    {
        if (!visible)
            return;
        // Later GUI scripts of the pass draw in the colour they had.
        Color saved = GUI.color;
        GUI.color = new Color(1f, 1f, 1f, alpha);
        if (viewMode == 0)
        {
            DrawCrosshair(crosshair);
            DrawMarkers();
        }
        else if (viewMode == 1)
        {
            DrawCrosshair(scopeCrosshair);
            DrawMarkers();
        }
        GUI.color = saved;
    }

    public void DrawMarkers()
    {
        if (markerTags == null)
            return;
        Vector3 here = transform.position;
        Vector3 forward = transform.forward;
        for (int i = 0; i < markerTags.Length; ++i)
        {
            foreach (GameObject marked in GameObject.FindGameObjectsWithTag(markerTags[i]))
            {
                Vector3 towards = marked.transform.position - here;
                if (Vector3.Dot(towards.normalized, forward) >= 0.7f && towards.magnitude < markerRange)
                    DrawMarker(marked.transform, i);
            }
        }
    }

    public void DrawMarker(Transform t, int tagIndex)
    {
        Camera viewer = Camera.current;
        if (viewer == null || markerTextures == null || tagIndex >= markerTextures.Length)
            return;
        Texture marker = markerTextures[tagIndex];
        if (marker == null)
            return;
        Vector3 towards = t.position - viewer.transform.position;
        if (Vector3.Dot(towards.normalized, viewer.transform.forward) <= 0.5f)
            return;
        Vector3 point = viewer.WorldToScreenPoint(t.position);
        int w = marker.width, h = marker.height;
        GUI.DrawTexture(new Rect(point.x - w / 2, Screen.height - point.y - h / 2, w, h), marker);
    }
}

/// The scope view: green crosshair, markers, attitude ladder and speed.
public class ScreenMarkerGUIVariant : ScreenMarkerGUI
{
    public Texture ladder;
    public Texture altitudeTape;

    void OnGUI()
    {
        if (!visible || viewMode != 1)
            return;
        Color savedColour = GUI.color;
        GUI.color = Color.green;
        DrawCrosshair(scopeCrosshair);
        DrawMarkers();
        int W = Screen.width, H = Screen.height;
        Matrix4x4 saved = GUI.matrix;
        GUIUtility.RotateAroundPivot(transform.eulerAngles.z, new Vector2(W / 2, H / 2));
        if (ladder != null)
            GUI.DrawTexture(new Rect(W / 2 - ladder.width / 2, H / 2 - ladder.height / 2, ladder.width, ladder.height),
                            ladder);
        if (altitudeTape != null)
            GUI.DrawTexturePart(new Rect(W / 2 - altitudeTape.width / 2, H / 2 - 200, altitudeTape.width, 400f),
                                altitudeTape, new Rect(1f, transform.position.y * 0.01f, 1f, 5f));
        GUI.matrix = saved;
        GUI.skin.label.alignment = TextAnchor.UpperLeft;
        float speed = 0f;
        Rigidbody body = planeComponent != null ? planeComponent.gameObject.rigidbody : null;
        if (body != null)
            speed = body.velocity.magnitude;
        GUI.Label(new Rect(W / 2 - 170, H / 2 - 150, 400f, 30f), speed.ToString());
        GUI.color = savedColour;
    }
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

    void Update()
    {
        if (centre == null)
            centre = gameObject;
        if (zoom <= 0f)
            zoom = 1f;
        float W = Screen.width, H = Screen.height, s = size;
        float halfW = Screen.width / 2;
        switch (anchor)
        {
        case 0: position = offset; break;
        case 1: position = offset; break;
        case 2: position = new Vector2(W - s, 0f) + offset; break;
        case 3: position = new Vector2(0f, H - s) + offset; break;
        case 4: position = new Vector2(W - s, H - s) + offset; break;
        case 5: position = new Vector2(halfW - s / 2, s) + offset; break;
        case 6: position = new Vector2(halfW - s / 2, H - s) + offset; break;
        }
    }

    public Vector2 ToRadar(Vector3 world)
    {
        Vector3 c = centre != null ? centre.transform.position : transform.position;
        float z = zoom, s = size;
        return new Vector2(position.x + (world.x - c.x + s * z / 2f) / z, position.y + (s * z / 2f - (world.z - c.z)) / z);
    }

    Vector2 Middle()
    {
        return position + new Vector2(size / 2f, size / 2f);
    }

    public void DrawBlips(GameObject[] objects, Texture texture)
    {
        if (objects == null || texture == null)
            return;
        Vector3 c = centre != null ? centre.transform.position : transform.position;
        float k = zoom < 1f ? 1f : zoom;
        Vector2 middle = Middle();
        foreach (GameObject blip in objects)
        {
            Vector3 at = blip.transform.position;
            if (Vector3.Distance(at, c) > range * zoom)
                continue;
            Vector2 q = ToRadar(at);
            if (Vector2.Distance(q, middle) + texture.width / 2 >= size / 2f)
                continue;
            float w = texture.width / k, h = texture.height / k;
            GUI.DrawTexture(new Rect(q.x - w / 2f, q.y - h / 2f, w, h), texture);
        }
    }

    void OnGUI()
    {
        if (!visible)
            return;
        // The rotations below are the radar's own: later GUI scripts of the
        // pass draw with the matrix and colour they had.
        Matrix4x4 savedMatrix = GUI.matrix;
        Color savedColour = GUI.color;
        GUI.color = new Color(tint.r, tint.g, tint.b, alpha);
        float heading = transform.eulerAngles.y;
        Vector2 middle = Middle();
        if (rotateWithPlayer)
            GUIUtility.RotateAroundPivot(-heading, middle);
        if (blipTags != null && blipTextures != null)
            for (int i = 0; i < blipTags.Length && i < blipTextures.Length; ++i)
                DrawBlips(GameObject.FindGameObjectsWithTag(blipTags[i]), blipTextures[i]);
        if (background != null)
            GUI.DrawTexture(new Rect(position.x, position.y, size, size), background);
        GUIUtility.RotateAroundPivot(heading, middle);
        if (centreIcon != null)
            GUI.DrawTexture(new Rect(middle.x - centreIcon.width / 2, middle.y - centreIcon.height / 2, centreIcon.width,
                                     centreIcon.height),
                            centreIcon);
        GUI.matrix = savedMatrix;
        GUI.color = savedColour;
    }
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

    void OnGUI()
    {
        if (points == null)
            return;
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity,
                                   new Vector3(Screen.width / virtualWidth, Screen.height / virtualHeight, 1f));
        GUIStyle style = labelStyle ?? GUIStyle.none;
        Vector3 here = transform.position;
        for (int i = 0; i < 5 && i < points.Length; ++i)
        {
            if (points[i] == null)
                continue;
            float limit = i == 0 ? 2600f : 500f;
            if (Vector3.Distance(points[i].position, here) < limit)
                GUI.Label(new Rect(virtualWidth / 2f - labelRight, virtualWidth / 2f - labelDown, 100f, 100f),
                          GameTexts.ProximityWarning, style);
        }
        GUI.matrix = saved;
    }
}
