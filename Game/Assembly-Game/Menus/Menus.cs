using System.Collections;
using VornaEngine;

/// The advert choice of the level HUD and the title screen: a ready video
/// advert first, else one of the two interstitial packages at random.
internal static class AdvertChoice
{
    public static void Show(AdvertisingSettings settings)
    {
        if (VideoAdvertPackage.IsReady() && VideoAdvertPackage.CanShow())
        {
            VideoAdvertPackage.PlayVideo(settings != null ? settings.videoZoneId : null);
            return;
        }
        if (Random.Range(0, 2) == 0 && AdvertPackage.HasPreloadedInterstitial())
            AdvertPackage.ShowInterstitial();
        else
            InterstitialPackage.ShowInterstitial(null);
    }

    // The level's settings: the ones beside the script, else any in the level.
    public static AdvertisingSettings Find(Component owner)
    {
        var settings = owner.GetComponent<AdvertisingSettings>();
        if (settings == null)
            settings = (AdvertisingSettings)Object.FindObjectOfType(typeof(AdvertisingSettings));
        return settings;
    }

    // Scripts' styles may be left unset in a level: such a button or label
    // draws with no look rather than failing the pass.
    public static GUIStyle Style(GUIStyle style)
    {
        return style ?? GUIStyle.none;
    }

    public static void Draw(Rect position, Texture texture)
    {
        if (texture != null)
            GUI.DrawTexture(position, texture);
    }
}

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

    void Start()
    {
        paused = false;
        scorePending = true;
    }

    void OnGUI()
    {
        var keeper = (ScoreKeeper)FindObjectOfType(typeof(ScoreKeeper));
        var controller = (FlightInputController)FindObjectOfType(typeof(FlightInputController));
        if (skin != null)
            GUI.skin = skin;
        guiScale = new Vector3(Screen.width / virtualWidth, Screen.height / virtualHeight, 1f);
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, guiScale);
        if (page == 0)
        {
            if (controller != null)
                DrawPlaying(keeper, controller);
        }
        else if (page == 1)
        {
            DrawGameOver(keeper, controller);
        }
        GUI.matrix = saved;
    }

    void DrawPlaying(ScoreKeeper keeper, FlightInputController controller)
    {
        controller.controlsEnabled = true;
        var selector = controller.GetComponent<WeaponSelector>();
        AdvertChoice.Draw(new Rect(0f, 0f, 2057f, 1545f), hudFrame);
        GUIStyle caption = AdvertChoice.Style(captionStyle);
        GUIStyle number = AdvertChoice.Style(numberStyle);
        GUI.Label(new Rect(1827f, 718f, 100f, 100f), GameTexts.KillsCaption, caption);
        GUI.Label(new Rect(978f, 85f, 100f, 100f), GameTexts.ScoreCaption, caption);
        if (keeper != null)
        {
            GUI.Label(new Rect(1758f, 792f, 100f, 100f), keeper.kills.ToString(), number);
            GUI.Label(new Rect(980f, 159f, 100f, 100f), keeper.score.ToString(), number);
        }
        GUI.skin.label.alignment = TextAnchor.UpperRight;

        var health = controller.GetComponent<HealthPoints>();
        if (health != null)
        {
            AdvertChoice.Draw(new Rect(657f, 0f, 729f * health.hitPoints / 100f, 95f), healthFill);
            AdvertChoice.Draw(new Rect(657f, 3f, 736f, 88f), healthFrame);
        }

        ProjectileWeapon weapon = null;
        if (selector != null && selector.weapons != null && selector.current >= 0
            && selector.current < selector.weapons.Length)
            weapon = selector.weapons[selector.current];
        if (weapon != null && weapon.icon != null)
        {
            if (selector.current == 1)
                GUI.DrawTexture(new Rect(weaponIconX - 80, weaponIconY, 171f, 111f), weapon.icon);
            else
                GUI.DrawTexture(new Rect(weaponIconX, weaponIconY, 131f, 131f), weapon.icon);
        }
        GUI.skin.label.alignment = TextAnchor.UpperRight;
        if (weapon != null)
        {
            if (weapon.ammo <= 0 && weapon.reloadRemaining > 0f && !weapon.infiniteAmmo)
                GUI.Label(new Rect(virtualWidth - 436f, virtualHeight - 570f, 100f, 100f),
                          GameTexts.ReloadTextBefore + Mathf.Floor((1f - weapon.reloadRemaining) * 100f)
                              + GameTexts.ReloadTextAfter,
                          caption);
            if (!weapon.infiniteAmmo)
                GUI.Label(new Rect(1757f, 950f, 100f, 100f), weapon.ammo.ToString(), number);
        }

        Rect pauseArea = new Rect(33f, 39f, 226f, 161f);
        if (!paused && GUI.Button(pauseArea, "", AdvertChoice.Style(pauseButtonStyle)))
        {
            controller.controlsEnabled = false;
            Screen.lockCursor = false;
            Time.timeScale = 0f;
            paused = true;
        }
        if (paused && GUI.Button(pauseArea, "", AdvertChoice.Style(resumeButtonStyle)))
        {
            page = 0;
            Time.timeScale = 1f;
            paused = false;
        }
    }

    void DrawGameOver(ScoreKeeper keeper, FlightInputController controller)
    {
        // The controller sat on the plane, which is usually gone by now.
        if (controller != null)
            controller.controlsEnabled = false;
        if (scorePending)
        {
            scorePending = false;
            ShowAd();
            if (hiddenOnGameOver != null)
                hiddenOnGameOver.enabled = false;
            long score = keeper != null ? keeper.score : 0;
            Social.ReportScore(score, GameTexts.LeaderboardId, OnScoreReported);
        }
        AdvertChoice.Draw(new Rect(0f, 0f, 2048f, 1536f), gameOverBackground);
        AdvertChoice.Draw(new Rect(485f, 113f, 1072f, 261f), gameOverTitle);
        if (GUI.Button(new Rect(687f, 458f, 694f, 213f), "", AdvertChoice.Style(retryButtonStyle)))
            Application.LoadLevel(Application.loadedLevelName);
        if (GUI.Button(new Rect(765f, 1002f, 540f, 205f), "", AdvertChoice.Style(menuButtonStyle)))
            Application.LoadLevel(0);
        if (GUI.Button(new Rect(766f, 738f, 531f, 201f), "", AdvertChoice.Style(adButtonStyle)))
            ShowAd();
        if (GUI.Button(new Rect(40f, 1248f, 262f, 231f), "", AdvertChoice.Style(leaderboardButtonStyle)))
            Social.ShowLeaderboardUI();
    }

    public void ShowAd()
    {
        AdvertChoice.Show(AdvertChoice.Find(this));
    }

    void OnScoreReported(bool success)
    {
        Debug.LogLevel0(success ? GameTexts.ScoreReportedLog : GameTexts.ScoreNotReportedLog);
    }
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

    AudioSource Music()
    {
        return (AudioSource)GetComponent(typeof(AudioSource));
    }

    void Start()
    {
        Application.targetFrameRate = 60;
        PlayerPrefs.SetInt(GameTexts.MenuReturnKey, 0);
        if (PlayerPrefs.HasKey(GameTexts.SkipTitleKey))
        {
            if (PlayerPrefs.GetInt(GameTexts.SkipTitleKey) != 0)
            {
                gameObject.SetActive(false);
                PlayerPrefs.SetInt(GameTexts.SkipTitleKey, 0);
            }
        }
        else
        {
            PlayerPrefs.SetInt(GameTexts.SkipTitleKey, 0);
        }

        if (PlayerPrefs.HasKey(GameTexts.SoundKey))
        {
            if (PlayerPrefs.GetInt(GameTexts.SoundKey) == 1)
            {
                AudioSource music = Music();
                if (music != null)
                    music.Play();
                soundOn = true;
                AudioListener.volume = 1f;
            }
            else
            {
                soundOn = false;
                AudioListener.volume = 0f;
            }
        }
        else
        {
            // The first run: sound on, but the music waits for the next start.
            PlayerPrefs.SetInt(GameTexts.SoundKey, 1);
            AudioListener.volume = 1f;
            soundOn = true;
        }

        Social.InvokeActivePlatform().Authenticate(OnAuthenticated);
    }

    // The advertising set-up runs at the first start message.
    void Awake()
    {
        InitAdverts();
    }

    public void InitAdverts()
    {
        AdvertisingSettings settings = AdvertChoice.Find(this);
        if (settings != null)
        {
            AdvertPackage.SetApplicationKey(settings.advertKey);
            AdvertPackage.Initialize();
            InterstitialPackage.Initialize(settings.interstitialAppId, settings.interstitialSignature, true);
        }
        if (!InterstitialPackage.HasCachedInterstitial(null))
            InterstitialPackage.CacheInterstitial(null);
        ShowAd();
    }

    void Click()
    {
        if (soundOn && clickSound != null)
            AudioSource.PlayClipAtPoint(clickSound, transform.position);
    }

    void OnGUI()
    {
        guiScale = new Vector3(Screen.width / virtualWidth, Screen.height / virtualHeight, 1f);
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, guiScale);
        const float VW = 2048f, VH = 1536f;
        AdvertChoice.Draw(new Rect(VW - 1632f, VH - 1267f, 1190f, 348f), logo);
        if (GUI.Button(new Rect(VW - 938f, VH - 800f, 822f, 324f), "", AdvertChoice.Style(playButtonStyle)))
        {
            Click();
            Application.LoadLevel(1);
        }
        if (GUI.Button(new Rect(VW - 938f, VH - 475f, 822f, 324f), "", AdvertChoice.Style(adButtonStyle)))
        {
            ShowAd();
            Click();
        }
        Rect soundArea = new Rect(60f, VH - 240f, 192f, 192f);
        AudioSource music = Music();
        if (soundOn)
        {
            if (GUI.Button(soundArea, "", AdvertChoice.Style(soundOnStyle)))
            {
                Click();
                soundOn = false;
                PlayerPrefs.SetInt(GameTexts.SoundKey, 0);
                if (music != null)
                    music.Pause();
                AudioListener.volume = 0f;
            }
        }
        else if (GUI.Button(soundArea, "", AdvertChoice.Style(soundOffStyle)))
        {
            soundOn = true;
            if (music != null)
                music.Play();
            Click();
            PlayerPrefs.SetInt(GameTexts.SoundKey, 1);
            AudioListener.volume = 1f;
        }
        GUI.matrix = saved;
    }

    public void ShowAd()
    {
        AdvertChoice.Show(AdvertChoice.Find(this));
    }

    void OnAuthenticated(bool success)
    {
        Debug.LogLevel0(success ? GameTexts.AuthenticatedLog : GameTexts.NotAuthenticatedLog);
    }
}

/// The level menu: a logo and one button per level.
public class MenuButtonsGUI : MonoBehaviour
{
    public GUISkin skin;
    public Texture logo;

    static readonly string[] s_Levels = { GameTexts.MenuLevel1, GameTexts.MenuLevel2, GameTexts.MenuLevel3 };

    void OnGUI()
    {
        if (skin != null)
            GUI.skin = skin;
        int w = Screen.width, h = Screen.height;
        if (logo != null)
            GUI.DrawTexture(new Rect(w / 2 - logo.width / 2, h / 2 - 150, logo.width, logo.height), logo);
        for (int i = 0; i < s_Levels.Length; ++i)
            if (GUI.Button(new Rect(w / 2 - 150, h / 2 + 50 + 50 * i, 300f, 40f), s_Levels[i]))
                Application.LoadLevel(s_Levels[i]);
        GUI.skin.label.alignment = TextAnchor.MiddleCenter;
        GUI.Label(new Rect(0f, h - 90, w, 50f), GameTexts.MenuFooter);
    }
}

/// Starts a looping relative move of its object.
public class ComponentArrayA : MonoBehaviour
{
    void Start()
    {
        TweenComponent.TweenPositionBy(gameObject, TweenComponent.BuildArgs(
            GameTexts.KeyX, 2, GameTexts.SampleEaseKey, GameTexts.SampleMoveCurve, GameTexts.SampleLoopKey,
            GameTexts.SampleLoopKind, GameTexts.KeyDelay, 0.1));
    }
}

/// Starts a looping relative rotation of its object.
public class ComponentArrayB : MonoBehaviour
{
    void Start()
    {
        TweenComponent.TweenRotationBy(gameObject, TweenComponent.BuildArgs(
            GameTexts.KeyX, 0.25, GameTexts.SampleEaseKey, GameTexts.SampleTurnCurve, GameTexts.SampleLoopKey,
            GameTexts.SampleLoopKind, GameTexts.KeyDelay, 0.4));
    }
}

/// An information panel with a link.
public class GameScriptsTail : MonoBehaviour
{
    void OnGUI()
    {
        GUILayout.Label(GameTexts.PanelDescription);
        GUILayout.BeginHorizontal();
        GUILayout.Label(GameTexts.PanelLinkCaption);
        // The platform's opener refuses anything but web pages and mail.
        if (GUILayout.Button(GameTexts.PanelLink))
            Application.OpenURL(GameTexts.PanelLink);
        GUILayout.EndHorizontal();
    }
}

/// Reveals the level HUD's game-over page a short while after it starts.
public class CoroutineRunner : MonoBehaviour
{
    // At Start, after every Awake, so that the menu exists.
    void Start()
    {
        StartCoroutine(GameTexts.MenuCoroutine);
    }

    IEnumerator RevealMenu()
    {
        yield return new WaitForSeconds(2.0f);
        var menu = (ScaledMenuGUI)FindObjectOfType(typeof(ScaledMenuGUI));
        if (menu != null)
            menu.page = 1;
    }
}
