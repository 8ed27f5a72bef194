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

    public override void OnKilled(GameObject killer) {}
}

/// Ends the level when its vehicle is killed.
public class KillGameOverTrigger : KillReaction
{
    public override void OnKilled(GameObject killer) {}
}

/// The level's score and kill count.
public class ScoreKeeper : MonoBehaviour
{
    public int score;
    public int kills;

    void Start() {}
    public void AddScore(int points) {}
    public void StartGameOver() {}
    // Started by name: GameTexts.GameOverCoroutine.
    IEnumerator GameOverSequence() { yield break; }
}

/// A trigger zone that raises an outcome flag and clears the way.
public class TriggerOutcomeZone : MonoBehaviour
{
    public Object effectPrefab;
    public GameObject firstRemoved;
    public GameObject secondRemoved;

    void Start() {}
    void OnTriggerEnter(Collider other) {}
}
