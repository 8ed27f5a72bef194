// The social API scripts call: the facade, the platform interface and the
// records of players, achievements, scores and leaderboards.
using System;

namespace VornaEngine
{
    public static class Social
    {
        public static SocialPlatforms.ISocialProvider GetActivePlatform() { return SocialPlatforms.ActiveSocialPlatform.Instance; }
        public static SocialPlatforms.ILocalPlayer InvokeActivePlatform() { return SocialPlatforms.ActiveSocialPlatform.Instance.localUser; }
        public static void ReportScore(long score, string board, Action<bool> callback)
        {
            SocialPlatforms.ActiveSocialPlatform.Instance.ReportScore(score, board, callback);
        }
        public static void ShowLeaderboardUI() { SocialPlatforms.ActiveSocialPlatform.Instance.ShowLeaderboardUI(); }
    }
}

namespace VornaEngine.SocialPlatforms
{
    public static class ActiveSocialPlatform
    {
        static ISocialProvider s_Instance;

        public static ISocialProvider Instance
        {
            get
            {
                if (s_Instance == null)
                    s_Instance = SelectPlatform();
                return s_Instance;
            }
        }

        internal static ISocialProvider SelectPlatform() { return new GameCenter.GameCenterPlatform(); }
    }

    public struct Range
    {
        public int from;
        public int count;
        public Range(int fromValue, int valueCount)
        {
            from = fromValue;
            count = valueCount;
        }
    }

    public enum LeaderboardTimeScope { Today = 0, Week = 1, AllTime = 2 }
    public enum LeaderboardUserScope { Global = 0, FriendsOnly = 1 }
    public enum ProfileState { Online = 0, OnlineAndAway = 1, OnlineAndBusy = 2, Offline = 3 }

    public interface ISocialProvider
    {
        ILocalPlayer localUser { get; }
        void LoadUsers(string[] userIDs, Action<IUserProfile[]> callback);
        void ReportProgress(string achievementID, double progress, Action<bool> callback);
        void LoadAchievementDescriptions(Action<IAchievementDescription[]> callback);
        void LoadAchievements(Action<IAchievement[]> callback);
        IAchievement CreateAchievement();
        void ReportScore(long score, string board, Action<bool> callback);
        void LoadScores(string leaderboardID, Action<IScore[]> callback);
        ILeaderboardQuery CreateLeaderboard();
        void ShowAchievementsUI();
        void ShowLeaderboardUI();
        void Authenticate(ILocalPlayer user, Action<bool> callback);
        void LoadFriends(ILocalPlayer user, Action<bool> callback);
        void LoadScores(ILeaderboardQuery board, Action<bool> callback);
        bool GetLoading(ILeaderboardQuery board);
    }

    public interface IUserProfile
    {
        string userName { get; }
        string id { get; }
        bool isFriend { get; }
        ProfileState state { get; }
    }

    public interface ILocalPlayer : IUserProfile
    {
        void Authenticate(Action<bool> callback);
        bool authenticated { get; }
    }

    public interface ILeaderboardQuery
    {
        string id { get; set; }
        LeaderboardUserScope userScope { get; set; }
        Range range { get; set; }
        LeaderboardTimeScope timeScope { get; set; }
    }

    public interface IAchievement
    {
        string id { get; set; }
        double percentCompleted { get; set; }
        bool completed { get; }
        bool hidden { get; }
        DateTime lastReportedDate { get; }
    }

    public interface IAchievementDescription
    {
        string id { get; set; }
        string title { get; }
        string achievedDescription { get; }
        string unachievedDescription { get; }
        bool hidden { get; }
        int points { get; }
    }

    public interface IScore
    {
        string leaderboardID { get; set; }
        long value { get; set; }
    }

    // The fixed texts of the records.
    static class SocialTexts
    {
        internal const string kDefaultUserId = "0";
        internal const string kDefaultUserName = "Nobody";
        internal const string kDefaultLeaderboard = "unnamed";
        internal const string kDefaultAchievement = "unknown";
        internal const string kSeparator = " - ";
    }

    public class UserProfileRecord : IUserProfile
    {
        protected string m_UserName;
        protected string m_ID;
        protected bool m_IsFriend;
        protected ProfileState m_State;
        protected Texture2D m_Image;

        // The image a profile shows until the platform sends its photo.
        const int kDefaultImageSize = 32;

        public UserProfileRecord()
        {
            m_UserName = SocialTexts.kDefaultUserName;
            m_ID = SocialTexts.kDefaultUserId;
            m_IsFriend = false;
            m_State = ProfileState.Offline;
            m_Image = new Texture2D(kDefaultImageSize, kDefaultImageSize);
        }

        public UserProfileRecord(string name, string id, bool friend, ProfileState state, Texture2D image)
        {
            m_UserName = name;
            m_ID = id;
            m_IsFriend = friend;
            m_State = state;
            m_Image = image;
        }

        public string userName { get { return m_UserName; } }
        public string id { get { return m_ID; } }
        public bool isFriend { get { return m_IsFriend; } }
        public ProfileState state { get { return m_State; } }
        public Texture2D image { get { return m_Image; } }

        public void SetUserName(string name) { m_UserName = name; }
        public void SetUserID(string id) { m_ID = id; }
        public void SetImage(Texture2D image) { m_Image = image; }

        public override string ToString()
        {
            return id + SocialTexts.kSeparator + userName + SocialTexts.kSeparator + isFriend + SocialTexts.kSeparator + state;
        }
    }

    public class LocalPlayerProfile : UserProfileRecord, ILocalPlayer
    {
        UserProfileRecord[] m_Friends = new UserProfileRecord[0];
        bool m_Authenticated;
        bool m_Underage;

        public void Authenticate(Action<bool> callback) { ActiveSocialPlatform.Instance.Authenticate(this, callback); }

        public IUserProfile[] friends { get { return m_Friends; } }
        public bool authenticated { get { return m_Authenticated; } }
        public bool underage { get { return m_Underage; } }

        public void SetFriends(UserProfileRecord[] friends) { m_Friends = friends; }
        public void SetAuthenticated(bool value) { m_Authenticated = value; }
        public void SetUnderage(bool value) { m_Underage = value; }
    }

    public class AchievementRecord : IAchievement
    {
        string m_Id;
        double m_PercentCompleted;
        bool m_Completed;
        bool m_Hidden;
        DateTime m_LastReportedDate;

        public AchievementRecord() : this(SocialTexts.kDefaultAchievement, 0.0) {}
        public AchievementRecord(string id, double percent) : this(id, percent, false, false, DateTime.MinValue) {}
        public AchievementRecord(string id, double percentCompleted, bool completed, bool hidden, DateTime lastReportedDate)
        {
            m_Id = id;
            m_PercentCompleted = percentCompleted;
            m_Completed = completed;
            m_Hidden = hidden;
            m_LastReportedDate = lastReportedDate;
        }

        public string id { get { return m_Id; } set { m_Id = value; } }
        public double percentCompleted { get { return m_PercentCompleted; } set { m_PercentCompleted = value; } }
        public bool completed { get { return m_Completed; } }
        public bool hidden { get { return m_Hidden; } }
        public DateTime lastReportedDate { get { return m_LastReportedDate; } }

        public override string ToString()
        {
            return id + SocialTexts.kSeparator + percentCompleted + SocialTexts.kSeparator + completed + SocialTexts.kSeparator +
                   hidden + SocialTexts.kSeparator + lastReportedDate;
        }
    }

    public class AchievementDescriptionRecord : IAchievementDescription
    {
        string m_Title;
        Texture2D m_Image;
        string m_AchievedDescription;
        string m_UnachievedDescription;
        string m_Id;
        bool m_Hidden;
        int m_Points;

        public AchievementDescriptionRecord(string id, string title, Texture2D image, string achievedDescription,
                                            string unachievedDescription, bool hidden, int points)
        {
            m_Id = id;
            m_Title = title;
            m_Image = image;
            m_AchievedDescription = achievedDescription;
            m_UnachievedDescription = unachievedDescription;
            m_Hidden = hidden;
            m_Points = points;
        }

        public string id { get { return m_Id; } set { m_Id = value; } }
        public string title { get { return m_Title; } }
        public Texture2D image { get { return m_Image; } }
        public string achievedDescription { get { return m_AchievedDescription; } }
        public string unachievedDescription { get { return m_UnachievedDescription; } }
        public bool hidden { get { return m_Hidden; } }
        public int points { get { return m_Points; } }

        public void SetImage(Texture2D image) { m_Image = image; }

        public override string ToString()
        {
            return id + SocialTexts.kSeparator + title + SocialTexts.kSeparator + achievedDescription + SocialTexts.kSeparator +
                   unachievedDescription + SocialTexts.kSeparator + points + SocialTexts.kSeparator + hidden;
        }
    }

    public class ScoreRecord : IScore
    {
        string m_FormattedValue;
        string m_UserID;
        string m_LeaderboardID;
        DateTime m_Date;
        int m_Rank;
        long m_Value;

        public ScoreRecord() : this(SocialTexts.kDefaultLeaderboard, 0L) {}
        public ScoreRecord(string leaderboardID, long value)
            : this(leaderboardID, value, SocialTexts.kDefaultUserId, DateTime.Now, "", -1) {}
        public ScoreRecord(string leaderboardID, long value, string userID, DateTime date, string formattedValue, int rank)
        {
            m_LeaderboardID = leaderboardID;
            m_Value = value;
            m_UserID = userID;
            m_Date = date;
            m_FormattedValue = formattedValue;
            m_Rank = rank;
        }

        public string leaderboardID { get { return m_LeaderboardID; } set { m_LeaderboardID = value; } }
        public long value { get { return m_Value; } set { m_Value = value; } }
        public DateTime date { get { return m_Date; } }
        public string formattedValue { get { return m_FormattedValue; } }
        public string userID { get { return m_UserID; } }
        public int rank { get { return m_Rank; } }

        public override string ToString()
        {
            return "Rank: '" + m_Rank + "' Value: '" + m_Value + "' Board: '" + m_LeaderboardID + "' User: '" + m_UserID +
                   "' Date: '" + m_Date + "'";
        }
    }

    public class GenericLeaderboard : ILeaderboardQuery
    {
        ScoreRecord m_LocalUserScore;
        uint m_MaxRange;
        ScoreRecord[] m_Scores;
        string m_Title;
        string[] m_UserIDs;
        string m_Id;
        bool m_Loading;
        LeaderboardUserScope m_UserScope;
        Range m_Range;
        LeaderboardTimeScope m_TimeScope;

        public GenericLeaderboard()
        {
            m_Id = SocialTexts.kDefaultLeaderboard;
            m_Range = new Range(1, 10);
            m_UserScope = LeaderboardUserScope.Global;
            m_TimeScope = LeaderboardTimeScope.AllTime;
            m_Loading = false;
            m_LocalUserScore = new ScoreRecord(SocialTexts.kDefaultLeaderboard, 0L);
            m_MaxRange = 0;
            m_Scores = new ScoreRecord[0];
            m_Title = SocialTexts.kDefaultLeaderboard;
            m_UserIDs = new string[0];
        }

        public string id { get { return m_Id; } set { m_Id = value; } }
        public LeaderboardUserScope userScope { get { return m_UserScope; } set { m_UserScope = value; } }
        public Range range { get { return m_Range; } set { m_Range = value; } }
        public LeaderboardTimeScope timeScope { get { return m_TimeScope; } set { m_TimeScope = value; } }
        public bool loading { get { return m_Loading; } }
        public IScore localUserScore { get { return m_LocalUserScore; } }
        public uint maxRange { get { return m_MaxRange; } }
        public IScore[] scores { get { return m_Scores; } }
        public string title { get { return m_Title; } }

        public void SetUserFilter(string[] userIDs) { m_UserIDs = userIDs; }
        public string[] GetUserFilter() { return m_UserIDs; }
        public void SetLocalUserScore(ScoreRecord score) { m_LocalUserScore = score; }
        public void SetMaxRange(uint maxRange) { m_MaxRange = maxRange; }
        public void SetScores(ScoreRecord[] scores) { m_Scores = scores; }
        public void SetTitle(string title) { m_Title = title; }

        public override string ToString()
        {
            return "ID: '" + m_Id + "' Title: '" + m_Title + "' Loading: '" + m_Loading + "' Range: [" + m_Range.from + "," +
                   m_Range.count + "] MaxRange: '" + m_MaxRange + "' Scores: '" + m_Scores.Length + "' UserScope: '" +
                   m_UserScope + "' TimeScope: '" + m_TimeScope + "' UserFilter: '" + m_UserIDs.Length + "'";
        }
    }
}
