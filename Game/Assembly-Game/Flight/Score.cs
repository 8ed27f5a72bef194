using System.Collections;
using VornaEngine;

/// What happens when a vehicle is killed; the base does nothing.
public class KillReaction : MonoBehaviour
{
    public virtual void OnKilled(GameObject killer) {}
}

/// Credits points when the player's plane made the kill.
public class KillScoreReward : KillReaction
{
    public int points = 250;

    // Only the player's plane carries the marker.
    public override void OnKilled(GameObject killer)
    {
        if (killer == null || killer.GetComponent(typeof(PlayerMarker)) == null)
            return;
        var keeper = (ScoreKeeper)FindObjectOfType(typeof(ScoreKeeper));
        if (keeper != null)
            keeper.AddScore(points);
    }
}

/// Ends the level when its vehicle is killed.
public class KillGameOverTrigger : KillReaction
{
    public override void OnKilled(GameObject killer)
    {
        var keeper = (ScoreKeeper)FindObjectOfType(typeof(ScoreKeeper));
        if (keeper != null)
            keeper.StartGameOver();
    }
}

/// The level's score and kill count.
public class ScoreKeeper : MonoBehaviour
{
    public int score;
    public int kills;

    void Start()
    {
        score = 0;
        kills = 0;
    }

    public void AddScore(int points)
    {
        score += points;
        kills += 1;
    }

    public void StartGameOver()
    {
        StartCoroutine(GameTexts.GameOverCoroutine);
    }

    // Started by its name; each start sets the page once more.
    IEnumerator GameOverSequence()
    {
        yield return new WaitForSeconds(2.0f);
        var menu = (ScaledMenuGUI)FindObjectOfType(typeof(ScaledMenuGUI));
        if (menu != null)
            menu.page = 1;
    }
}

/// A trigger zone that raises an outcome flag and clears the way.
public class TriggerOutcomeZone : MonoBehaviour
{
    public Object effectPrefab;
    public GameObject firstRemoved;
    public GameObject secondRemoved;

    void Start()
    {
        firstRemoved = GameObject.Find(GameTexts.OutcomeRemoved1);
        secondRemoved = GameObject.Find(GameTexts.OutcomeRemoved2);
    }

    void OnTriggerEnter(Collider other)
    {
        string t = other.gameObject.tag;
        if (t != GameTexts.OutcomeTagA && t != GameTexts.OutcomeTagB)
        {
            PlayerPrefs.SetInt(GameTexts.ZoneReachedKey, 1);
            foreach (string name in new[] { GameTexts.OutcomeDeactivated1, GameTexts.OutcomeDeactivated2,
                                            GameTexts.OutcomeDeactivated3 })
            {
                GameObject found = GameObject.Find(name);
                if (found != null)
                    found.SetActive(false);
            }
            // Removing what is already gone does nothing.
            Destroy(firstRemoved);
            Destroy(secondRemoved);
            if (effectPrefab != null)
                Instantiate(effectPrefab, transform.position, Random.rotation);
        }
        if (t == GameTexts.OutcomeTagA)
            PlayerPrefs.SetInt(GameTexts.ZoneIntrudedKey, 1);
    }
}
