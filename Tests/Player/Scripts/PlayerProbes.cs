// Behaviours the player's own runs load from a level: what a game script
// does with the class library (numbers, dates, the environment, files) and
// with the immediate-mode GUI, each reporting through the console.
using System;
using System.Globalization;
using System.IO;
using System.Text;
using VornaEngine;

// Logs one "probe <name>: <value>" line a call, or the exception it raised.
public class ClassLibraryProbe : MonoBehaviour
{
    delegate string Call();

    static void Report(string name, Call call)
    {
        string value;
        try
        {
            value = call();
        }
        catch (Exception e)
        {
            value = "threw " + e.GetType().Name + ": " + e.Message;
        }
        Debug.Log("probe " + name + ": " + value);
    }

    void Start()
    {
        CultureInfo invariant = CultureInfo.InvariantCulture;
        Report("float", () => 2.5f.ToString(invariant));
        Report("double format", () => string.Format(invariant, "{0:F3}", Math.PI));
        Report("int format", () => 42.ToString("D5"));
        Report("float parse", () => (float.Parse("1.25", invariant) * 2f).ToString(invariant));
        Report("date", () => new DateTime(2001, 2, 3, 4, 5, 6, DateTimeKind.Utc).ToString("o", invariant));
        Report("now", () => (DateTime.Now.Year >= 2020).ToString());
        Report("vector", () => new Vector3(1f, 2.5f, -3f).ToString());
        Report("builder", () => new StringBuilder().Append(0.75f).ToString());
        Report("random", () => (new System.Random(7).Next(10) < 10).ToString());
        Report("environment", () => Environment.GetEnvironmentVariable("VORNA_PROBE_VALUE"));
        Report("file", () =>
        {
            string path = Environment.GetEnvironmentVariable("VORNA_PROBE_FILE");
            return File.Exists(path) + " " + File.ReadAllText(path).Trim();
        });
        // Found by its script's name, however the level declared the script.
        Report("component", () => (GetComponent("GUIProbe") != null).ToString());
    }
}

// Draws a label at a fixed place and a laid-out button, every frame.
public class GUIProbe : MonoBehaviour
{
    void OnGUI()
    {
        GUI.Label(new Rect(40, 200, 200, 40), "Label 7");
        GUILayout.BeginArea(new Rect(40, 300, 200, 60));
        GUILayout.Button("Press");
        GUILayout.EndArea();
    }
}
