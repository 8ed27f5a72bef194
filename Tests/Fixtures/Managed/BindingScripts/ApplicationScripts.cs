// Entry points of the application, time, random, preference, web, log and
// asynchronous-operation binding tests. Entry points that can raise answer
// "<exception class>:<message>" or "ok".
using System;
using System.Collections;
using System.Collections.Generic;
using System.Threading;
using VornaEngine;

namespace AppFixtures
{
    public static class AppCalls
    {
        static string Caught(Action action)
        {
            try { action(); return "ok"; }
            catch (System.Reflection.TargetInvocationException e)
            {
                return e.InnerException.GetType().Name + ":" + e.InnerException.Message;
            }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }

        // --- Application ---
        public static void Quit() { Application.Quit(); }
        public static void QuitThenCancel() { Application.Quit(); Application.CancelQuit(); }

        // The fixed answers and simple queries, one line each, in one text.
        public static string FixedAnswers()
        {
            return string.Join("\n", new string[] {
                "isEditor " + Application.isEditor,
                "isWebPlayer " + Application.isWebPlayer,
                "webSecurityEnabled " + Application.webSecurityEnabled,
                "platform " + Application.platform,
                "streamedBytes " + Application.streamedBytes,
                "webSecurityHostUrl [" + Application.webSecurityHostUrl + "]",
                "srcValue [" + Application.srcValue + "]",
                "absoluteURL [" + Application.absoluteURL + "]",
            });
        }
        public static float StreamProgressByName(string name) { return Application.GetStreamProgressForLevel(name); }
        public static float StreamProgress(int index) { return Application.GetStreamProgressForLevel(index); }
        public static bool CanLoadByName(string name) { return Application.CanStreamedLevelBeLoaded(name); }
        public static bool CanLoad(int index) { return Application.CanStreamedLevelBeLoaded(index); }
        public static int LevelCount() { return Application.levelCount; }
        public static int LoadedLevel() { return Application.loadedLevel; }
        public static string LoadedLevelName() { return Application.loadedLevelName; }
        public static bool IsLoadingLevel() { return Application.isLoadingLevel; }
        public static bool IsPlaying() { return Application.isPlaying; }

        public static AsyncOperation LoadByName(string name) { return Application.LoadLevelAsync(name); }
        public static AsyncOperation LoadByIndex(int index) { return Application.LoadLevelAsync(index); }
        public static bool HasPointer(AsyncOperation operation) { return operation.m_Ptr != IntPtr.Zero; }

        public static void SetRunInBackground(bool value) { Application.runInBackground = value; }
        public static bool GetRunInBackground() { return Application.runInBackground; }
        public static void SetTargetFrameRate(int value) { Application.targetFrameRate = value; }
        public static int GetTargetFrameRate() { return Application.targetFrameRate; }

        public static string Paths()
        {
            return string.Join("\n", new string[] {
                "data " + Application.dataPath,
                "streaming " + Application.streamingAssetsPath,
                "persistent " + (Application.persistentDataPath == null ? "<null>" : "[" + Application.persistentDataPath + "]"),
                "cache " + (Application.temporaryCachePath == null ? "<null>" : "[" + Application.temporaryCachePath + "]"),
            });
        }

        public static void ExternalCall(string script) { Application.ExternalCall(script); }
        public static string Version() { return Application.vornaVersion; }
        public static int NumericVersion(string text) { return Application.GetNumericVornaVersion(text); }
        public static int BuildVersion() { return Application.GetBuildVornaVersion(); }
        public static void CaptureScreenshot(string name, int superSize) { Application.CaptureScreenshot(name, superSize); }
        public static void OpenURL(string url) { Application.OpenURL(url); }
        public static void CommitSuicide(int mode) { Application.CommitSuicide(mode); }
        public static void DontDestroyOnLoad(VornaEngine.Object target) { Application.DontDestroyOnLoad(target); }
        public static int SystemLanguage() { return Application.systemLanguage; }
        public static int Reachability() { return Application.internetReachability; }
        public static int LoadingPriority() { return (int)Application.backgroundLoadingPriority; }
        public static void SetLoadingPriority(int value) { Application.backgroundLoadingPriority = (VornaEngine.ThreadPriority)value; }

        public static bool HasAuthorization(int mode) { return Application.HasUserAuthorization((UserAuthorization)mode); }
        public static AsyncOperation RequestAuthorization(int mode) { return Application.RequestUserAuthorization((UserAuthorization)mode); }
        public static void ReplyAuthorization(bool granted, bool second) { Application.ReplyToUserAuthorizationRequest(granted, second); }
        public static int AuthorizationRequestMode() { return Application.GetUserAuthorizationRequestMode(); }

        // --- The log callback ---
        public static List<string> Received = new List<string>();
        public static string Nested = null;

        static void Record(string condition, string stackTrace, LogType type)
        {
            lock (Received)
                Received.Add(condition + "|" + stackTrace + "|" + (int)type);
            if (Nested != null)
                Debug.Log(Nested);
        }
        public static void RegisterCallback(bool threaded)
        {
            lock (Received)
                Received.Clear();
            if (threaded)
                Application.RegisterLogCallbackThreaded(Record);
            else
                Application.RegisterLogCallback(Record);
        }
        public static void UnregisterCallback() { Application.RegisterLogCallback(null); Nested = null; }
        public static string ReceivedText()
        {
            lock (Received)
                return string.Join("\n", Received.ToArray());
        }

        // --- Time ---
        public static string TimeValues()
        {
            return string.Join(" ", new string[] {
                Time.time.ToString("R", System.Globalization.CultureInfo.InvariantCulture), Time.timeSinceLevelLoad.ToString("R", System.Globalization.CultureInfo.InvariantCulture), Time.deltaTime.ToString("R", System.Globalization.CultureInfo.InvariantCulture),
                Time.fixedDeltaTime.ToString("R", System.Globalization.CultureInfo.InvariantCulture), Time.timeScale.ToString("R", System.Globalization.CultureInfo.InvariantCulture), Time.frameCount.ToString(),
                Time.realtimeSinceStartup.ToString("R", System.Globalization.CultureInfo.InvariantCulture),
            });
        }
        public static float GetTime() { return Time.time; }
        public static float GetTimeSinceLevelLoad() { return Time.timeSinceLevelLoad; }
        public static void SetTimeScale(float scale) { Time.timeScale = scale; }
        public static float GetTimeScale() { return Time.timeScale; }

        // --- Random ---
        public static float Range(float min, float max) { return VornaEngine.Random.Range(min, max); }
        public static int RangeInt(int min, int max) { return VornaEngine.Random.Range(min, max); }
        public static Quaternion Rotation() { return VornaEngine.Random.rotation; }
        public static float RangeMany(int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += VornaEngine.Random.Range(0.0F, 1.0F);
            return sum;
        }

        // The same draws through the handler's body behind DllImport, the
        // benchmark's peer.
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern float VornaBenchRandomRange(float min, float max);

        public static float RangeManyThroughPInvoke(int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += VornaBenchRandomRange(0.0F, 1.0F);
            return sum;
        }

        // --- Player preferences ---
        public static void SetInt(string key, int value) { PlayerPrefs.SetInt(key, value); }
        public static int GetInt(string key, int defaultValue) { return PlayerPrefs.GetInt(key, defaultValue); }
        public static bool HasKey(string key) { return PlayerPrefs.HasKey(key); }
        public static long GetIntMany(string key, int count)
        {
            long sum = 0;
            for (int i = 0; i < count; ++i)
                sum += PlayerPrefs.GetInt(key);
            return sum;
        }
        public static bool TrySetInt(string key, int value)
        {
            return (bool)typeof(PlayerPrefs).GetMethod("TrySetInt", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
                .Invoke(null, new object[] { key, value });
        }

        // --- Web requests ---
        public static WWW NewWWW(string url, byte[] postData, string[] headers) { return new WWW(url, postData, headers); }
        public static bool IsDone(WWW request) { return request.isDone; }
        public static string Error(WWW request) { return request.error; }
        public static byte[] Bytes(WWW request) { return request.bytes; }
        // The raw header text, as the platform wrote it.
        public static string Headers(WWW request)
        {
            try
            {
                return (string)typeof(WWW).GetProperty("responseHeadersString", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
                    .GetValue(request, null);
            }
            catch (System.Reflection.TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }
        public static void Dispose(WWW request) { request.Dispose(); }
        public static string AfterDisposal(WWW request)
        {
            return string.Join("\n", new string[] {
                Caught(() => { bool done = request.isDone; }),
                Caught(() => { string error = request.error; }),
                Caught(() => { byte[] bytes = request.bytes; }),
                Caught(() => { object headers = request.responseHeaders; }),
                Caught(() => { request.Dispose(); }),
            });
        }

        // --- Logs ---
        public static void Log(int level, string message, VornaEngine.Object context)
        {
            if (level == 0) Debug.Log(message, context);
            else if (level == 1) Debug.LogWarning(message, context);
            else Debug.LogError(message, context);
        }
        public static void LogAtLevel(int level, string message)
        {
            typeof(Debug).GetMethod("Internal_Log", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
                .Invoke(null, new object[] { level, message, null });
        }
        public static void WriteToLog(string text) { new VornaLogWriter().Write(text); }
        public static bool IsDebugBuild() { return Debug.isDebugBuild; }
        public static void DrawLine() { Debug.DrawLine(new Vector3(), new Vector3()); }

        public static void LogFromThread(string message)
        {
            Thread thread = new Thread(() => Debug.Log(message));
            thread.Start();
            thread.Join();
        }

        // --- Asynchronous operations and text assets ---
        public static string Destroy(AsyncOperation operation)
        {
            return Caught(() => typeof(AsyncOperation).GetMethod("InternalDestroy",
                System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).Invoke(operation, null));
        }
        public static string Text(TextAsset asset)
        {
            string answer = null;
            string caught = Caught(() => { answer = asset.text; });
            return caught == "ok" ? answer : caught;
        }
    }
}
