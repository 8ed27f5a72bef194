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

    void Awake() {}
    void Start() {}
    void Update() {}
    void LateUpdate() {}
    void OnGUI() {}
    public void TimeUp() {}
    public void Fail() {}
    // Also reached by the finish line's broadcast, GameTexts.FinishBroadcast.
    public void Complete() {}
    public void PollSignals() {}
    public void LoadNextLevel() {}
    public string TimeText() { return string.Empty; }
    public void ShowInterstitial() {}
}
