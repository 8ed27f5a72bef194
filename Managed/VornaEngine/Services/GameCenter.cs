// The game-center records and platform. The engine hands its results to the
// static methods below (and to a leaderboard's own), a frame or more after
// the request; the records' fields are in the order the engine fills them.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VornaEngine.SocialPlatforms.GameCenter
{
    public sealed partial class GameCenterPlatform
    {
        // Told of every result: the result's name and its value (1 or 0 for
        // success or failure, a count for lists).
        public static event Action<string, int> resultReceived;

        static GcUserProfileData[] s_Friends = new GcUserProfileData[0];
        static GcUserProfileData[] s_Users = new GcUserProfileData[0];
        static GcAchievementDescriptionData[] s_Descriptions = new GcAchievementDescriptionData[0];
        static GcAchievementData[] s_Achievements = new GcAchievementData[0];
        static GcScoreData[] s_Scores = new GcScoreData[0];

        public static GcUserProfileData[] friends { get { return s_Friends; } }
        public static GcUserProfileData[] users { get { return s_Users; } }
        public static GcAchievementDescriptionData[] achievementDescriptions { get { return s_Descriptions; } }
        public static GcAchievementData[] achievements { get { return s_Achievements; } }
        public static GcScoreData[] scores { get { return s_Scores; } }

        static void Report(string name, int value)
        {
            Action<string, int> received = resultReceived;
            if (received != null)
                received(name, value);
        }

        static void AuthenticateCallbackWrapper(int result) { Report("Authenticate", result); }
        static void FriendsCallbackWrapper(int result) { Report("Friends", result); }
        static void TriggerFriendsCallbackWrapper(int result) { Report("Friends", result); }
        static void TriggerUsersCallbackWrapper() { Report("Users", s_Users.Length); }
        static void ProgressCallbackWrapper(int result) { Report("Progress", result); }
        static void ScoreCallbackWrapper(int result) { Report("Score", result); }
        static void LeaderboardCallbackWrapper(int result) { Report("Leaderboard", result); }
        static void TriggerResetAchievementCallback(int result) { Report("ResetAchievements", result); }
        static void TriggerAchievementDescriptionCallback() { Report("AchievementDescriptions", s_Descriptions.Length); }

        static void ClearFriends(int count) { s_Friends = new GcUserProfileData[Math.Max(count, 0)]; }
        static void SetFriends(GcUserProfileData data, int index) { if (index >= 0 && index < s_Friends.Length) s_Friends[index] = data; }
        static void SetFriendImage(Texture image, int index) { if (index >= 0 && index < s_Friends.Length) s_Friends[index].image = image; }
        static void ClearUsers(int count) { s_Users = new GcUserProfileData[Math.Max(count, 0)]; }
        static void SetUser(GcUserProfileData data, int index) { if (index >= 0 && index < s_Users.Length) s_Users[index] = data; }
        static void SetUserImage(Texture image, int index) { if (index >= 0 && index < s_Users.Length) s_Users[index].image = image; }

        static void ClearAchievementDescriptions(int count) { s_Descriptions = new GcAchievementDescriptionData[Math.Max(count, 0)]; }
        static void SetAchievementDescription(GcAchievementDescriptionData data, int index)
        {
            if (index >= 0 && index < s_Descriptions.Length)
                s_Descriptions[index] = data;
        }
        static void SetAchievementDescriptionImage(Texture image, int index)
        {
            if (index >= 0 && index < s_Descriptions.Length)
                s_Descriptions[index].image = image;
        }
        static void AchievementCallbackWrapper(GcAchievementData[] result)
        {
            s_Achievements = result ?? new GcAchievementData[0];
            Report("Achievements", s_Achievements.Length);
        }
        static void ScoreLoaderCallbackWrapper(GcScoreData[] result)
        {
            s_Scores = result ?? new GcScoreData[0];
            Report("Scores", s_Scores.Length);
        }
    }

    // Sequential, so that the record's address stays the first field.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GcLeaderboard
    {
        // The engine's leaderboard request; read by the engine, so it stays
        // the first field.
        IntPtr m_InternalLeaderboard;
        GcScoreData[] m_Scores = new GcScoreData[0];
        GcScoreData m_LocalScore;
        uint m_MaxRange;
        string m_Title = "";

        public void LoadScores(string category, int from, int count, int playerScope, int timeScope)
        {
            Internal_LoadScores(category, from, count, playerScope, timeScope);
        }

        public void LoadScoresWithUsers(string category, int timeScope, string[] userIDs)
        {
            Internal_LoadScoresWithUsers(category, timeScope, userIDs);
        }

        public bool loading { get { return Loading(); } }
        public GcScoreData[] scores { get { return m_Scores; } }
        public GcScoreData localScore { get { return m_LocalScore; } }
        public uint maxRange { get { return m_MaxRange; } }
        public string title { get { return m_Title; } }

        void SetScores(GcScoreData[] scores) { m_Scores = scores ?? new GcScoreData[0]; }
        void SetLocalScore(GcScoreData score) { m_LocalScore = score; }
        void SetMaxRange(uint maxRange) { m_MaxRange = maxRange; }
        void SetTitle(string title) { m_Title = title ?? ""; }
    }

    public partial struct GcUserProfileData
    {
        public string userName;
        public string userID;
        public int isFriend;
        public Texture image;
    }

    public partial struct GcAchievementDescriptionData
    {
        public string identifier;
        public string title;
        public Texture image;
        public string achievedDescription;
        public string unachievedDescription;
        public int hidden;
        public int points;
    }

    public partial struct GcAchievementData
    {
        public string identifier;
        public double percentCompleted;
        public int completed;
        public int hidden;
        public int lastReportedDate;
    }

    public partial struct GcScoreData
    {
        public string category;
        public long value;
        public int date;
        public string formattedValue;
        public string playerID;
        public int rank;
    }
}
