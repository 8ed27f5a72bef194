using VornaEngine;

/// The round's countdown, its end panels and buttons, the next level after
/// a won round, and one interstitial per round.
public class RoundTimerHud : MonoBehaviour
{
    public GUISkin skin;
    public AudioSource clickSound;
    public GUIStyle retryStyle;
    public GUIStyle menuStyle;
    public GUIStyle adButtonStyle;
    public GUIStyle timerStyle;
    public int timerInsetX;
    public int timerInsetY;
    public float timeLeft;
    public int minutes;
    public int seconds;
    public bool countdownRunning = true;
    public bool postRoundWaitRunning;
    public float postRoundElapsed;
    public float postRoundWait;
    public bool roundOver;
    public bool roundWon;
    public bool timeUp;
    public bool failed;
    public bool showButtons;
    public bool completeSignal;
    public bool ended;
    public bool interstitialShown;
    public bool paused;
    public float referenceWidth = 2048f;
    public float referenceHeight = 1536f;
    public Vector3 guiScale = Vector3.zero;

    const float kExtraTimeSeconds = 30f;

    // Signals left over from another level must not act in this one.
    void Awake()
    {
        PlayerPrefs.SetInt(GameTexts.ExtraTimeKey, 0);
        PlayerPrefs.SetInt(GameTexts.CrashKey, 0);
    }

    void Start()
    {
        paused = false;
        ended = false;
        interstitialShown = false;
        if (!InterstitialPackage.HasCachedInterstitial(null))
            InterstitialPackage.CacheInterstitial(null);
    }

    void Update()
    {
        if (paused)
            return;
        minutes = (int)(timeLeft / 60f);
        seconds = (int)(timeLeft % 60f);
        if (countdownRunning)
        {
            if (timeLeft > 0f)
                timeLeft -= Time.deltaTime;
            else
            {
                timeLeft = 0f;
                TimeUp();
            }
        }
        if (postRoundWaitRunning)
        {
            if (postRoundElapsed < postRoundWait)
                postRoundElapsed += Time.deltaTime;
            else
            {
                postRoundElapsed = 0f;
                if (!roundOver && roundWon)
                    LoadNextLevel();
            }
        }
        if (completeSignal)
            Complete();
    }

    void LateUpdate()
    {
        PollSignals();
    }

    public void TimeUp()
    {
        ShowRoundInterstitial();
        timeUp = true;
        postRoundWaitRunning = true;
        roundOver = true;
        ended = true;
        countdownRunning = false;
        PlayerPrefs.SetInt(GameTexts.TimeUpRecordKey, 1);
    }

    public void Fail()
    {
        if (SoundOn())
            audio.Play();
        ShowRoundInterstitial();
        failed = true;
        postRoundWaitRunning = true;
        roundOver = true;
        ended = true;
        countdownRunning = false;
    }

    // Also reached by the finish line's broadcast, GameTexts.FinishBroadcast.
    public void Complete()
    {
        roundWon = true;
        postRoundWaitRunning = true;
        countdownRunning = false;
        ShowRoundInterstitial();
    }

    // Each signal is cleared before it acts, so one posted twice acts once.
    public void PollSignals()
    {
        if (PlayerPrefs.GetInt(GameTexts.CrashKey) == 1)
        {
            PlayerPrefs.SetInt(GameTexts.CrashKey, 0);
            Fail();
        }
        if (PlayerPrefs.GetInt(GameTexts.ExtraTimeKey) == 1)
        {
            PlayerPrefs.SetInt(GameTexts.ExtraTimeKey, 0);
            timeLeft += kExtraTimeSeconds;
        }
    }

    public void LoadNextLevel()
    {
        int last = Application.levelCount - 1;
        int current = Application.loadedLevel;
        if (current < last)
            Application.LoadLevelAsync(current + 1);
        else
            Application.LoadLevelAsync(0);
    }

    public string TimeText()
    {
        string text = string.Empty;
        if (minutes < 10)
            text += GameTexts.TimeDigitPrefix;
        text += minutes.ToString();
        text += GameTexts.TimeSeparator;
        if (seconds < 10)
            text += GameTexts.TimeDigitPrefix;
        text += seconds.ToString();
        return text;
    }

    public void ShowInterstitial()
    {
        if (Random.Range(0, 2) == 0)
        {
            if (AdvertPackage.HasPreloadedInterstitial())
                AdvertPackage.ShowInterstitial();
            else
                InterstitialPackage.ShowInterstitial(null);
        }
        else
            InterstitialPackage.ShowInterstitial(null);
    }

    // Rectangles are on the reference canvas, their left and top measured
    // back from its right and bottom edges.
    void OnGUI()
    {
        guiScale = new Vector3(Screen.width / referenceWidth, Screen.height / referenceHeight, 1f);
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, guiScale);
        GUI.skin = skin;
        string time = TimeText();
        float w = referenceWidth, h = referenceHeight;

        if (!ended)
        {
            GUI.Label(new Rect(w - timerInsetX, h - timerInsetY, 100f, 100f), time, timerStyle);
            string indicator = completeSignal ? GameTexts.CompleteIndicatorStyle : GameTexts.IndicatorStyle;
            GUI.Label(new Rect(w - 248f, h - 1073f, 227f, 146f), string.Empty, GUI.skin.GetStyle(indicator));
            if (paused)
                GUI.Label(new Rect(w - 1770f, h - 1232f, 1478f, 1002f), string.Empty,
                          GUI.skin.GetStyle(GameTexts.PausePanelStyle));
        }
        if (failed)
            GUI.Label(new Rect(w - 1367f, h - 1265f, 675f, 201f), string.Empty,
                      GUI.skin.GetStyle(GameTexts.FailedPanelStyle));
        else if (timeUp)
            GUI.Label(new Rect(w - 1367f, h - 1265f, 675f, 201f), string.Empty,
                      GUI.skin.GetStyle(GameTexts.TimeUpPanelStyle));
        if (roundWon)
            GUI.Label(new Rect(w - 1332f, h - 1211f, 538f, 142f), string.Empty,
                      GUI.skin.GetStyle(GameTexts.WonPanelStyle));

        if (failed || showButtons || timeUp)
        {
            if (GUI.Button(new Rect(w - 1313f, h - 625f, 574f, 208f), string.Empty, adButtonStyle))
            {
                PlayClick();
                ShowInterstitial();
            }
            if (GUI.Button(new Rect(w - 1313f, h - 877f, 574f, 208f), string.Empty, retryStyle))
            {
                PlayClick();
                if (Application.loadedLevel == 0)
                    PlayerPrefs.SetInt(GameTexts.RetryFlagKey, 1);
                Application.LoadLevelAsync(Application.loadedLevel);
            }
            if (GUI.Button(new Rect(w - 1132f, h - 336f, 203f, 203f), string.Empty, menuStyle))
            {
                PlayClick();
                if (Application.loadedLevel != 0)
                    PlayerPrefs.SetInt(GameTexts.RetryFlagKey, 0);
                Application.LoadLevelAsync(0);
            }
        }
        GUI.matrix = saved;
    }

    // The automatic interstitial: one per round.
    void ShowRoundInterstitial()
    {
        if (interstitialShown)
            return;
        ShowInterstitial();
        interstitialShown = true;
    }

    // A stored sound setting counts only when it is exactly 1.
    static bool SoundOn()
    {
        return PlayerPrefs.GetInt(GameTexts.SoundKey) == 1;
    }

    void PlayClick()
    {
        if (SoundOn())
            clickSound.Play();
    }
}
