// Entry points of the game-center binding tests.
using System;
using System.Reflection;
using VornaEngine.SocialPlatforms.GameCenter;

namespace BindingFixtures
{
    public static class GameCenterCalls
    {
        const BindingFlags HiddenStatic = BindingFlags.NonPublic | BindingFlags.Static;
        const BindingFlags Hidden = BindingFlags.NonPublic | BindingFlags.Instance;

        static object Platform(string method, params object[] arguments)
        {
            return typeof(GameCenterPlatform).GetMethod(method, HiddenStatic).Invoke(null, arguments);
        }
        static object Board(GcLeaderboard board, string method, params object[] arguments)
        {
            return typeof(GcLeaderboard).GetMethod(method, Hidden).Invoke(board, arguments);
        }

        public static bool Authenticated() { return (bool)Platform("Internal_Authenticated"); }
        public static void Authenticate() { Platform("Internal_Authenticate"); }
        public static string Player()
        {
            return "'" + Platform("Internal_UserName") + "' '" + Platform("Internal_UserID") + "' " +
                   ((bool)Platform("Internal_Underage") ? "underage" : "adult") + " " +
                   (Platform("Internal_UserImage") == null ? "no image" : "image");
        }
        public static void LoadFriends() { Platform("Internal_LoadFriends"); }
        public static void ReportScore(long score, string category) { Platform("Internal_ReportScore", score, category); }
        public static void ReportProgress(string id, double progress) { Platform("Internal_ReportProgress", id, progress); }
        public static void PlatformLoadScores(string category) { Platform("Internal_LoadScores", category); }
        public static void LoadUsers(string[] ids) { Platform("Internal_LoadUsers", new object[] { ids }); }
        public static void ShowSpecificLeaderboard(string id, int scope) { Platform("Internal_ShowSpecificLeaderboardUI", id, scope); }

        public static GcLeaderboard NewLeaderboard() { return new GcLeaderboard(); }
        public static void LoadScores(GcLeaderboard board, string category, int from, int count, int playerScope, int timeScope)
        {
            board.LoadScores(category, from, count, playerScope, timeScope);
        }
        public static void LoadScoresWithUsers(GcLeaderboard board, string category, int timeScope, string[] users)
        {
            board.LoadScoresWithUsers(category, timeScope, users);
        }
        public static bool Loading(GcLeaderboard board) { return board.loading; }
        public static void Dispose(GcLeaderboard board) { board.Dispose(); }
        // --- What reaches the managed platform ---
        static System.Collections.Generic.List<string> s_Results = new System.Collections.Generic.List<string>();
        static void Received(string name, int value) { s_Results.Add(name + ":" + value); }
        public static void Listen()
        {
            s_Results.Clear();
            GameCenterPlatform.resultReceived -= Received;
            GameCenterPlatform.resultReceived += Received;
        }
        public static void StopListening() { GameCenterPlatform.resultReceived -= Received; }
        public static string Results() { return string.Join(" ", s_Results.ToArray()); }
        static string Describe(GcScoreData[] scores)
        {
            string text = "";
            foreach (GcScoreData score in scores)
                text += "[" + score.category + " " + score.value + " '" + score.formattedValue + "' " + score.playerID +
                        " #" + score.rank + "]";
            return text;
        }
        public static string PlatformScores() { return Describe(GameCenterPlatform.scores); }
        static string Describe(GcUserProfileData[] users)
        {
            string text = "";
            foreach (GcUserProfileData user in users)
                text += "[" + user.userName + " " + user.userID + " " + user.isFriend + " " +
                        (user.image == null ? "no image" : "image") + "]";
            return text;
        }
        public static string Users() { return Describe(GameCenterPlatform.users); }
        public static string Friends() { return Describe(GameCenterPlatform.friends); }
        public static string Descriptions()
        {
            string text = "";
            foreach (GcAchievementDescriptionData d in GameCenterPlatform.achievementDescriptions)
                text += "[" + d.identifier + " '" + d.title + "' '" + d.achievedDescription + "' '" +
                        d.unachievedDescription + "' " + d.hidden + " " + d.points + "]";
            return text;
        }
        public static string Achievements()
        {
            string text = "";
            foreach (GcAchievementData a in GameCenterPlatform.achievements)
                text += "[" + a.identifier + " " + a.percentCompleted.ToString("R") + " " + a.completed + " " +
                        a.hidden + " " + a.lastReportedDate + "]";
            return text;
        }
        public static void LoadAchievementDescriptions() { Platform("Internal_LoadAchievementDescriptions"); }
        public static void LoadAchievements() { Platform("Internal_LoadAchievements"); }

        // A listener that throws for one result, to show the engine's call
        // survives what the script does.
        static void ThrowOnAuthenticate(string name, int value)
        {
            if (name == "Authenticate")
                throw new InvalidOperationException("listener fault");
        }
        public static void ListenAndThrow()
        {
            GameCenterPlatform.resultReceived -= ThrowOnAuthenticate;
            GameCenterPlatform.resultReceived += ThrowOnAuthenticate;
        }
        public static void StopThrowing() { GameCenterPlatform.resultReceived -= ThrowOnAuthenticate; }
        public static string BoardState(GcLeaderboard board)
        {
            return "'" + board.title + "' " + board.maxRange + " " + Describe(board.scores) + " local " +
                   board.localScore.value;
        }

        public static IntPtr Record(GcLeaderboard board)
        {
            return (IntPtr)typeof(GcLeaderboard).GetField("m_InternalLeaderboard", Hidden).GetValue(board);
        }
    }
}
