using VornaEngine;

/// The level HUD: playing page, game-over page and pause.
public class ScaledMenuGUI : MonoBehaviour
{
    public GUISkin skin;
    public Texture gameOverTitle;
    public Texture gameOverBackground;
    public GUIStyle captionStyle;
    public GUIStyle menuButtonStyle;
    public GUIStyle retryButtonStyle;
    public GUIStyle pauseButtonStyle;
    public GUIStyle resumeButtonStyle;
    public GUIStyle adButtonStyle;
    public GUIStyle leaderboardButtonStyle;
    public GUIStyle numberStyle;
    public Behaviour hiddenOnGameOver;
    public Texture healthFill;
    public Texture healthFrame;
    public Texture hudFrame;
    public int page;
    public bool paused;
    public bool scorePending = true;
    public float virtualWidth = 2048f;
    public float virtualHeight = 1536f;
    public Vector3 guiScale = Vector3.zero;
    public int weaponIconX;
    public int weaponIconY;

    void Start() {}
    void OnGUI() {}
    public void ShowAd() {}
    void OnScoreReported(bool success) {}
}

/// The title screen: play, advert and sound buttons.
public class TitleMenuGUI : MonoBehaviour
{
    public Texture logo;
    public GUIStyle playButtonStyle;
    public GUIStyle adButtonStyle;
    public GUIStyle soundOnStyle;
    public GUIStyle soundOffStyle;
    public AudioClip clickSound;
    public bool soundOn;
    public float virtualWidth = 2048f;
    public float virtualHeight = 1536f;
    public Vector3 guiScale = Vector3.zero;

    void Start() {}
    void Awake() {}
    void OnGUI() {}
    public void ShowAd() {}
    void OnAuthenticated(bool success) {}
}

/// The level menu: a logo and one button per level.
public class MenuButtonsGUI : MonoBehaviour
{
    public GUISkin skin;
    public Texture logo;

    void OnGUI() {}
}

/// Starts a looping relative move of its object.
public class ComponentArrayA : MonoBehaviour
{
    void Start() {}
}

/// Starts a looping relative rotation of its object.
public class ComponentArrayB : MonoBehaviour
{
    void Start() {}
}

/// An information panel with a link.
public class GameScriptsTail : MonoBehaviour
{
    void OnGUI() {}
}
