using System.Collections;
using System.Collections.Generic;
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
    // Work lists of the distance shuffle only; never stored. A write past
    // the end grows them, as the shuffle's dynamic arrays do.
    private List<float> shuffleSource = new List<float>();
    private List<float> shuffleResult = new List<float>();

    const int kStartRowCount = 5;
    const int kPlusXRowCount = 7;

    void Start()
    {
        PlayerPrefs.SetInt(GameTexts.RoundKey, 1);
        if (name != GameTexts.CountingZoneName)
            return;
        for (int i = 0; i < kStartRowCount; ++i)
        {
            GameObject prefab = DrawPrefab();
            Vector3 a = anchors[0].transform.position;
            Spawn(prefab, new Vector3(a.x + lateralOffsets[Random.Range(0, 2)], a.y, a.z - spawnDistances[i]));
        }
    }

    void OnTriggerEnter(Collider other)
    {
        // Any collider in the counting zone advances the round, the player or not.
        if (name == GameTexts.CountingZoneName)
        {
            roundNumber += 1;
            PlayerPrefs.SetInt(GameTexts.RoundKey, roundNumber);
        }
        roundNumber = PlayerPrefs.GetInt(GameTexts.RoundKey);
        if (roundNumber == 1)
            spawnCount = 5;
        else if (roundNumber == 2)
            spawnCount = 9;
        else if (roundNumber > 2)
            spawnCount = 13;
        else
            spawnCount = 7;
        if (other.gameObject.name != GameTexts.PlayerObjectName)
            return;

        if (name == GameTexts.CountingZoneName)
            for (int i = 0; i < spawnCount; ++i)
            {
                GameObject prefab = DrawPrefab();
                Vector3 a = anchors[0].transform.position;
                Spawn(prefab, new Vector3(a.x + SideDraw(), a.y, a.z - spawnDistances[i]));
            }
        if (name == GameTexts.MinusXZoneName)
            for (int i = 0; i < spawnCount; ++i)
            {
                GameObject prefab = DrawPrefab();
                Vector3 a = anchors[0].transform.position;
                Spawn(prefab, new Vector3(a.x - spawnDistances[i], a.y, a.z - SideDraw()));
            }
        if (name == GameTexts.PlusZZoneName)
            for (int i = 0; i < spawnCount; ++i)
            {
                GameObject prefab = DrawPrefab();
                Vector3 a = anchors[0].transform.position;
                Spawn(prefab, new Vector3(a.x + SideDraw(), a.y, a.z + spawnDistances[i]));
            }
        if (name == GameTexts.PlusXZoneName)
            for (int i = 0; i < kPlusXRowCount; ++i)
            {
                GameObject prefab = DrawPrefab();
                Vector3 a = anchors[0].transform.position;
                Spawn(prefab, new Vector3(a.x + spawnDistances[i], a.y, a.z - SideDraw()));
            }
    }

    // The prefab is drawn before any of the position's draws.
    GameObject DrawPrefab()
    {
        return spawnPrefabs[Random.Range(0, 4)];
    }

    // -4 to 4: the integer draw with its bounds reversed.
    static int SideDraw()
    {
        return Random.Range(4, -5);
    }

    GameObject Spawn(GameObject prefab, Vector3 position)
    {
        return Instantiate(prefab, position, anchors[0].transform.rotation) as GameObject;
    }

    public void ShuffleDistances()
    {
        for (int i = 0; i < 4; ++i)
            Put(shuffleSource, i, spawnDistances[i]);
        for (int i = 0; i < 4; ++i)
        {
            int k = Random.Range(0, shuffleSource.Count - 1);
            Put(shuffleResult, i, shuffleSource[k]);
            shuffleSource[k] = 0f;
            shuffleSource.Sort();
            shuffleSource.RemoveAt(0);
            Debug.LogLevel0(shuffleResult[i]);
        }
        Put(shuffleResult, 4, 1810f);
    }

    static void Put(List<float> list, int index, float value)
    {
        while (list.Count <= index)
            list.Add(0f);
        list[index] = value;
    }
}

/// A floating label that rises and fades out.
public class ScoreTextDisplay : MonoBehaviour
{
    public GUIStyle labelStyle;
    public int showLabel;
    public int riseOffset = 150;

    void Start()
    {
        SetLabelAlpha(1f);
    }

    // The round is read again for each speed: a zone may store it between.
    void Update()
    {
        int round = PlayerPrefs.GetInt(GameTexts.RoundKey);
        if (round == 1 || round == 2)
            transform.Translate(0f, 0f, 20f * Time.deltaTime);
        round = PlayerPrefs.GetInt(GameTexts.RoundKey);
        if (round == 3)
            transform.Translate(0f, 0f, 15f * Time.deltaTime);
        round = PlayerPrefs.GetInt(GameTexts.RoundKey);
        if (round >= 4)
            transform.Translate(0f, 0f, 10f * Time.deltaTime);
    }

    // Every pass while the label shows starts one more fade; they all run.
    void OnGUI()
    {
        if (showLabel != 1)
            return;
        GUI.Label(new Rect(Screen.width - 100, Screen.height - riseOffset - 350, 50, 20), GameTexts.ScoreLabelText,
                  labelStyle);
        StartCoroutine(DelayThenFade(0.1f));
    }

    IEnumerator DelayThenFade(float delay)
    {
        yield return new WaitForSeconds(delay);
        yield return StartCoroutine(FadeLabel());
    }

    IEnumerator FadeLabel()
    {
        while (labelStyle.normal.textColor.a > 0f)
        {
            SetLabelAlpha(labelStyle.normal.textColor.a - 0.01f);
            riseOffset += 1;
            yield return null;
        }
        yield return new WaitForSeconds(1f);
        Destroy(gameObject);
        showLabel = 0;
    }

    void OnCollisionEnter(Collision collision)
    {
        if (collision.gameObject.tag == GameTexts.DestroyingTag)
            Destroy(gameObject);
    }

    // The state's colour is a copy: change it and write it back.
    void SetLabelAlpha(float alpha)
    {
        GUIStyleState state = labelStyle.normal;
        Color colour = state.textColor;
        colour.a = alpha;
        state.textColor = colour;
    }
}
