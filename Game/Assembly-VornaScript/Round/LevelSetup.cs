using System.Collections;
using VornaEngine;

/// A spawner zone: rows of obstacles ahead of the player, longer each round.
public class LevelSetupScript : MonoBehaviour
{
    public GameObject[] spawnPrefabs;
    public GameObject[] anchors;
    public float[] lateralOffsets = new float[] { 4f, -4f };
    public float[] spawnDistances = new float[] { 5f, 30f, 55f, 70f, 90f, 110f, 125f, 140f, 155f, 170f, 185f, 200f, 215f };
    public int roundNumber;
    public int spawnCount;
    // Work lists of the distance shuffle only; never stored.
    private ArrayList shuffleSource = new ArrayList();
    private ArrayList shuffleResult = new ArrayList();

    void Start() {}
    void OnTriggerEnter(Collider other) {}
}

/// A floating label that rises and fades out.
public class ScoreTextDisplay : MonoBehaviour
{
    public GUIStyle labelStyle;
    public int showLabel;
    public int riseOffset = 150;

    void Start() {}
    void Update() {}
    void OnGUI() {}
    void OnCollisionEnter(Collision collision) {}
}
