// Entry points of the game-center binding tests.
using System;
using System.Reflection;
using VornaEngine.SocialPlatforms;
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

        // A leaderboard request serving a board of its own, whose title
        // starts empty.
        public static GcLeaderboard NewLeaderboard()
        {
            GenericLeaderboard served = new GenericLeaderboard();
            served.SetTitle("");
            return new GcLeaderboard(served);
        }
        static GenericLeaderboard Served(GcLeaderboard board)
        {
            return (GenericLeaderboard)typeof(GcLeaderboard).GetField("m_GenericLeaderboard", Hidden).GetValue(board);
        }
        public static void LoadScores(GcLeaderboard board, string category, int from, int count, int playerScope, int timeScope)
        {
            board.Internal_LoadScores(category, from, count, playerScope, timeScope);
        }
        public static void LoadScoresWithUsers(GcLeaderboard board, string category, int timeScope, string[] users)
        {
            board.Internal_LoadScoresWithUsers(category, timeScope, users);
        }
        public static bool Loading(GcLeaderboard board) { return board.Loading(); }
        public static void Dispose(GcLeaderboard board) { board.Dispose(); }

        // --- What reaches the managed platform: the platform's callback
        // slots, filled here as a request would fill them ---
        static System.Collections.Generic.List<string> s_Results = new System.Collections.Generic.List<string>();
        static IScore[] s_Scores = new IScore[0];
        static IAchievement[] s_Achievements = new IAchievement[0];
        static void Slot(string name, object callback)
        {
            typeof(GameCenterPlatform).GetField(name, HiddenStatic).SetValue(null, callback);
        }
        static object Static(string name) { return typeof(GameCenterPlatform).GetField(name, HiddenStatic).GetValue(null); }
        static Action<bool> Flag(string name) { return value => s_Results.Add(name + ":" + (value ? 1 : 0)); }
        static void Fill(Action<bool> authenticate)
        {
            Slot("s_AuthenticateCallback", authenticate);
            Slot("s_FriendsCallback", Flag("Friends"));
            Slot("s_ProgressCallback", Flag("Progress"));
            Slot("s_ScoreCallback", Flag("Score"));
            Slot("s_LeaderboardCallback", Flag("Leaderboard"));
            Slot("s_ResetAchievements", Flag("ResetAchievements"));
            Slot("s_UsersCallback", (Action<IUserProfile[]>)(users => s_Results.Add("Users:" + users.Length)));
            Slot("s_AchievementDescriptionLoaderCallback",
                 (Action<IAchievementDescription[]>)(d => s_Results.Add("AchievementDescriptions:" + d.Length)));
            Slot("s_AchievementLoaderCallback", (Action<IAchievement[]>)(a => {
                s_Achievements = a;
                s_Results.Add("Achievements:" + a.Length);
            }));
            Slot("s_ScoreLoaderCallback", (Action<IScore[]>)(scores => {
                s_Scores = scores;
                s_Results.Add("Scores:" + scores.Length);
            }));
        }
        public static void Listen()
        {
            s_Results.Clear();
            // The platform's entry points fill in the local player, which a
            // script's request would have asked for first.
            IUserProfile player = VornaEngine.SocialPlatforms.ActiveSocialPlatform.Instance.localUser;
            Fill(Flag("Authenticate"));
        }
        public static void StopListening()
        {
            foreach (string slot in new[] { "s_AuthenticateCallback", "s_FriendsCallback", "s_ProgressCallback", "s_ScoreCallback",
                                             "s_LeaderboardCallback", "s_ResetAchievements", "s_UsersCallback",
                                             "s_AchievementDescriptionLoaderCallback", "s_AchievementLoaderCallback",
                                             "s_ScoreLoaderCallback" })
                Slot(slot, null);
        }
        public static string Results() { return string.Join(" ", s_Results.ToArray()); }
        static string Describe(IScore[] scores)
        {
            string text = "";
            foreach (ScoreRecord score in scores)
                text += "[" + score.leaderboardID + " " + score.value + " '" + score.formattedValue + "' " + score.userID +
                        " #" + score.rank + "]";
            return text;
        }
        public static string PlatformScores() { return Describe(s_Scores); }
        static string Describe(UserProfileRecord[] users)
        {
            string text = "";
            foreach (UserProfileRecord user in users)
                text += "[" + user.userName + " " + user.id + " " + (user.isFriend ? 1 : 0) + " " +
                        (user.image == null ? "no image" : "image") + "]";
            return text;
        }
        public static string Users() { return Describe((UserProfileRecord[])Static("s_Users")); }
        public static string Friends() { return Describe((UserProfileRecord[])Static("s_Friends")); }
        public static string Descriptions()
        {
            string text = "";
            foreach (AchievementDescriptionRecord d in (AchievementDescriptionRecord[])Static("s_AdCache"))
                text += "[" + d.id + " '" + d.title + "' '" + d.achievedDescription + "' '" +
                        d.unachievedDescription + "' " + (d.hidden ? 1 : 0) + " " + d.points + "]";
            return text;
        }
        public static string Achievements()
        {
            string text = "";
            DateTime epoch = new DateTime(1970, 1, 1);
            foreach (IAchievement a in s_Achievements)
                text += "[" + a.id + " " + a.percentCompleted.ToString("R") + " " + (a.completed ? 1 : 0) + " " +
                        (a.hidden ? 1 : 0) + " " + (long)(a.lastReportedDate - epoch).TotalSeconds + "]";
            return text;
        }
        public static void LoadAchievementDescriptions() { Platform("Internal_LoadAchievementDescriptions"); }
        public static void LoadAchievements() { Platform("Internal_LoadAchievements"); }

        // An authentication callback that throws, to show the engine's call
        // survives what the script does.
        public static void ListenAndThrow()
        {
            Action<bool> record = Flag("Authenticate");
            Fill(value => {
                record(value);
                throw new InvalidOperationException("listener fault");
            });
        }
        public static void StopThrowing() { Fill(Flag("Authenticate")); }
        public static string BoardState(GcLeaderboard board)
        {
            GenericLeaderboard served = Served(board);
            return "'" + served.title + "' " + served.maxRange + " " + Describe(served.scores) + " local " +
                   served.localUserScore.value;
        }

        public static IntPtr Record(GcLeaderboard board)
        {
            return (IntPtr)typeof(GcLeaderboard).GetField("m_InternalLeaderboard", Hidden).GetValue(board);
        }
    }
}
