// The social platform over the device's game center. A request stores its
// callback in the slot of its kind and starts the native call; the engine
// later hands the results to the entry points below by name (the records'
// "clear", "set" and image calls, then the "trigger"), which turn the engine's
// structs into records and run the stored callback.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace VornaEngine.SocialPlatforms.GameCenter
{
    public sealed partial class GameCenterPlatform : ISocialProvider
    {
        internal const string kMustAuthenticate = "The local player is not authenticated: authenticate before using the game center.";
        internal const string kNoDescriptions = "The game center returned no achievement descriptions.";
        internal const string kNoAchievements = "The game center returned no achievements.";
        internal const string kDescriptionImageOutOfRange = "An achievement description's image arrived for an index out of range.";
        internal const string kProfileImageOutOfRange = "A player's image arrived for an index out of range.";
        internal const string kProfileImageDropped = "The image was dropped.";
        internal const string kProfileOutOfRange = "A player's profile arrived for an index out of range.";

        static Action<bool> s_AuthenticateCallback;
        static Action<bool> s_FriendsCallback;
        static Action<IAchievementDescription[]> s_AchievementDescriptionLoaderCallback;
        static Action<IAchievement[]> s_AchievementLoaderCallback;
        static Action<bool> s_ProgressCallback;
        static Action<bool> s_ScoreCallback;
        static Action<IScore[]> s_ScoreLoaderCallback;
        static Action<bool> s_LeaderboardCallback;
        static Action<IUserProfile[]> s_UsersCallback;
        static Action<bool> s_ResetAchievements;
        static AchievementDescriptionRecord[] s_AdCache = new AchievementDescriptionRecord[0];
        static UserProfileRecord[] s_Friends = new UserProfileRecord[0];
        static UserProfileRecord[] s_Users = new UserProfileRecord[0];
        static LocalPlayerProfile m_LocalUser;
        static List<GcLeaderboard> m_GcBoards = new List<GcLeaderboard>();

        // --- Requests ---

        public ILocalPlayer localUser
        {
            get
            {
                if (m_LocalUser == null)
                    m_LocalUser = new LocalPlayerProfile();
                if (Internal_Authenticated() && m_LocalUser.id == SocialTexts.kDefaultUserId)
                    PopulateLocalUser();
                return m_LocalUser;
            }
        }

        static void PopulateLocalUser()
        {
            m_LocalUser.SetAuthenticated(Internal_Authenticated());
            m_LocalUser.SetUserName(Internal_UserName());
            m_LocalUser.SetUserID(Internal_UserID());
            m_LocalUser.SetUnderage(Internal_Underage());
            m_LocalUser.SetImage(Internal_UserImage());
        }

        bool VerifyAuthentication()
        {
            if (!localUser.authenticated)
            {
                Debug.Log(kMustAuthenticate);
                return false;
            }
            return true;
        }

        public void Authenticate(ILocalPlayer user, Action<bool> callback)
        {
            s_AuthenticateCallback = callback;
            Internal_Authenticate();
        }

        public void LoadFriends(ILocalPlayer user, Action<bool> callback)
        {
            s_FriendsCallback = callback;
            Internal_LoadFriends();
        }

        public void LoadAchievementDescriptions(Action<IAchievementDescription[]> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(new AchievementDescriptionRecord[0]);
                return;
            }
            s_AchievementDescriptionLoaderCallback = callback;
            Internal_LoadAchievementDescriptions();
        }

        public void ReportProgress(string id, double progress, Action<bool> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(false);
                return;
            }
            s_ProgressCallback = callback;
            Internal_ReportProgress(id, progress);
        }

        public void LoadAchievements(Action<IAchievement[]> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(new AchievementRecord[0]);
                return;
            }
            s_AchievementLoaderCallback = callback;
            Internal_LoadAchievements();
        }

        public void ReportScore(long score, string board, Action<bool> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(false);
                return;
            }
            s_ScoreCallback = callback;
            Internal_ReportScore(score, board);
        }

        public void LoadScores(string category, Action<IScore[]> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(new ScoreRecord[0]);
                return;
            }
            s_ScoreLoaderCallback = callback;
            Internal_LoadScores(category);
        }

        public void LoadScores(ILeaderboardQuery board, Action<bool> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(false);
                return;
            }
            s_LeaderboardCallback = callback;
            GenericLeaderboard generic = (GenericLeaderboard)board;
            GcLeaderboard request = new GcLeaderboard(generic);
            m_GcBoards.Add(request);
            string[] filter = generic.GetUserFilter();
            if (filter != null && filter.Length > 0)
                request.Internal_LoadScoresWithUsers(generic.id, (int)generic.timeScope, filter);
            else
                request.Internal_LoadScores(generic.id, generic.range.from, generic.range.count, (int)generic.userScope,
                                            (int)generic.timeScope);
        }

        public bool GetLoading(ILeaderboardQuery board)
        {
            if (!VerifyAuthentication())
                return false;
            foreach (GcLeaderboard request in m_GcBoards)
                if (request.Contains((GenericLeaderboard)board))
                    return request.Loading();
            return false;
        }

        public void LoadUsers(string[] userIds, Action<IUserProfile[]> callback)
        {
            if (!VerifyAuthentication())
            {
                callback(new UserProfileRecord[0]);
                return;
            }
            s_UsersCallback = callback;
            Internal_LoadUsers(userIds);
        }

        public void ShowAchievementsUI() { Internal_ShowAchievementsUI(); }
        public void ShowLeaderboardUI() { Internal_ShowLeaderboardUI(); }
        public IAchievement CreateAchievement() { return new AchievementRecord(); }
        public ILeaderboardQuery CreateLeaderboard() { return new GenericLeaderboard(); }

        public static void ResetAllAchievements(Action<bool> callback)
        {
            s_ResetAchievements = callback;
            Internal_ResetAllAchievements();
        }
        public static void ShowDefaultAchievementBanner(bool value) { Internal_ShowDefaultAchievementBanner(value); }
        public static void ShowSpecificLeaderboardUI(string leaderboardID, int timeScope)
        {
            Internal_ShowSpecificLeaderboardUI(leaderboardID, timeScope);
        }

        // --- What the engine calls ---

        static void AuthenticateCallbackWrapper(int result)
        {
            if (s_AuthenticateCallback == null)
                return;
            PopulateLocalUser();
            s_AuthenticateCallback(result == 1);
        }

        static void ResizeProfileArray(ref UserProfileRecord[] array, int size)
        {
            if (array == null || array.Length != size)
                array = new UserProfileRecord[size];
        }

        static void SetProfileImage(UserProfileRecord[] array, Texture2D image, int index)
        {
            if (array != null && index >= 0 && index < array.Length)
            {
                array[index].SetImage(image);
                return;
            }
            Debug.Log(kProfileImageOutOfRange);
            Debug.Log(kProfileImageDropped);
        }

        static void ClearFriends(int size) { ResizeProfileArray(ref s_Friends, size); }
        static void SetFriends(GcUserProfileData data, int index) { data.AddToArray(ref s_Friends, index); }
        static void SetFriendImage(Texture2D image, int index) { SetProfileImage(s_Friends, image, index); }

        static void TriggerFriendsCallbackWrapper(int result)
        {
            if (s_Friends != null)
                m_LocalUser.SetFriends(s_Friends);
            if (s_FriendsCallback != null)
                s_FriendsCallback(result == 1);
        }

        static void ClearUsers(int size) { ResizeProfileArray(ref s_Users, size); }
        static void SetUser(GcUserProfileData data, int index) { data.AddToArray(ref s_Users, index); }
        static void SetUserImage(Texture2D image, int index) { SetProfileImage(s_Users, image, index); }

        static void TriggerUsersCallbackWrapper()
        {
            if (s_UsersCallback != null)
                s_UsersCallback(s_Users);
        }

        static void ClearAchievementDescriptions(int size)
        {
            if (s_AdCache == null || s_AdCache.Length != size)
                s_AdCache = new AchievementDescriptionRecord[size];
        }

        static void SetAchievementDescription(GcAchievementDescriptionData data, int index)
        {
            s_AdCache[index] = data.ToAchievementDescription();
        }

        static void SetAchievementDescriptionImage(Texture2D image, int index)
        {
            if (s_AdCache == null || index < 0 || index >= s_AdCache.Length)
            {
                Debug.Log(kDescriptionImageOutOfRange);
                return;
            }
            s_AdCache[index].SetImage(image);
        }

        static void TriggerAchievementDescriptionCallback()
        {
            if (s_AchievementDescriptionLoaderCallback == null || s_AdCache == null)
                return;
            if (s_AdCache.Length == 0)
                Debug.Log(kNoDescriptions);
            s_AchievementDescriptionLoaderCallback(s_AdCache);
        }

        static void AchievementCallbackWrapper(GcAchievementData[] result)
        {
            if (s_AchievementLoaderCallback == null)
                return;
            if (result.Length == 0)
                Debug.Log(kNoAchievements);
            AchievementRecord[] records = new AchievementRecord[result.Length];
            for (int i = 0; i < result.Length; ++i)
                records[i] = result[i].ToAchievement();
            s_AchievementLoaderCallback(records);
        }

        static void ProgressCallbackWrapper(bool success)
        {
            if (s_ProgressCallback != null)
                s_ProgressCallback(success);
        }

        static void ScoreCallbackWrapper(bool success)
        {
            if (s_ScoreCallback != null)
                s_ScoreCallback(success);
        }

        static void ScoreLoaderCallbackWrapper(GcScoreData[] result)
        {
            if (s_ScoreLoaderCallback == null)
                return;
            ScoreRecord[] records = new ScoreRecord[result.Length];
            for (int i = 0; i < result.Length; ++i)
                records[i] = result[i].ToScore();
            s_ScoreLoaderCallback(records);
        }

        static void LeaderboardCallbackWrapper(bool success)
        {
            if (s_LeaderboardCallback != null)
                s_LeaderboardCallback(success);
            ReleaseFinishedBoards();
        }

        // A board whose request finished holds its native request for
        // nothing: it is released and forgotten, and answers as a board that
        // never loaded.
        static void ReleaseFinishedBoards()
        {
            for (int i = m_GcBoards.Count - 1; i >= 0; --i)
            {
                GcLeaderboard request = m_GcBoards[i];
                if (!request.Loading())
                {
                    request.Dispose();
                    m_GcBoards.RemoveAt(i);
                }
            }
        }

        static void TriggerResetAchievementCallback(bool result)
        {
            if (s_ResetAchievements != null)
                s_ResetAchievements(result);
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GcLeaderboard
    {
        // The engine's leaderboard request, written and cleared only by the
        // bindings; the first field.
        IntPtr m_InternalLeaderboard;
        GenericLeaderboard m_GenericLeaderboard;

        internal GcLeaderboard(GenericLeaderboard board) { m_GenericLeaderboard = board; }

        ~GcLeaderboard() { Dispose(); }

        internal bool Contains(GenericLeaderboard board) { return ReferenceEquals(m_GenericLeaderboard, board); }

        void SetScores(GcScoreData[] scoreDatas)
        {
            if (m_GenericLeaderboard == null)
                return;
            ScoreRecord[] scores = new ScoreRecord[scoreDatas.Length];
            for (int i = 0; i < scoreDatas.Length; ++i)
                scores[i] = scoreDatas[i].ToScore();
            m_GenericLeaderboard.SetScores(scores);
        }

        void SetLocalScore(GcScoreData scoreData)
        {
            if (m_GenericLeaderboard != null)
                m_GenericLeaderboard.SetLocalUserScore(scoreData.ToScore());
        }

        void SetMaxRange(uint maxRange)
        {
            if (m_GenericLeaderboard != null)
                m_GenericLeaderboard.SetMaxRange(maxRange);
        }

        void SetTitle(string title)
        {
            if (m_GenericLeaderboard != null)
                m_GenericLeaderboard.SetTitle(title);
        }
    }

    static class GcDates
    {
        internal static DateTime FromSeconds(int seconds)
        {
            return new DateTime(1970, 1, 1, 0, 0, 0, 0).AddSeconds((double)seconds);
        }
    }

    // The engine fills these field by field in this order.
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct GcUserProfileData
    {
        public string userName;
        public string userID;
        public int isFriend;
        public Texture2D image;

        public UserProfileRecord ToUserProfile()
        {
            return new UserProfileRecord(userName, userID, isFriend == 1, ProfileState.Offline, image);
        }

        public void AddToArray(ref UserProfileRecord[] array, int number)
        {
            if (array != null && number >= 0 && number < array.Length)
                array[number] = ToUserProfile();
            else
                Debug.Log(GameCenterPlatform.kProfileOutOfRange);
        }
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct GcAchievementDescriptionData
    {
        public string m_Identifier;
        public string m_Title;
        public Texture2D m_Image;
        public string m_AchievedDescription;
        public string m_UnachievedDescription;
        public int m_Hidden;
        public int m_Points;

        public AchievementDescriptionRecord ToAchievementDescription()
        {
            return new AchievementDescriptionRecord(m_Identifier, m_Title, m_Image, m_AchievedDescription,
                                                    m_UnachievedDescription, m_Hidden != 0, m_Points);
        }
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct GcAchievementData
    {
        public string m_Identifier;
        public double m_PercentCompleted;
        public int m_Completed;
        public int m_Hidden;
        public int m_LastReportedDate;

        public AchievementRecord ToAchievement()
        {
            return new AchievementRecord(m_Identifier, m_PercentCompleted, m_Completed != 0, m_Hidden != 0,
                                         GcDates.FromSeconds(m_LastReportedDate));
        }
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct GcScoreData
    {
        public string m_Category;
        public int m_ValueLow;
        public int m_ValueHigh;
        public int m_Date;
        public string m_FormattedValue;
        public string m_PlayerID;
        public int m_Rank;

        // The low half is unsigned, the high half carries the sign.
        public long value { get { return ((long)m_ValueHigh << 32) + (long)(uint)m_ValueLow; } }

        public ScoreRecord ToScore()
        {
            return new ScoreRecord(m_Category, value, m_PlayerID, GcDates.FromSeconds(m_Date), m_FormattedValue, m_Rank);
        }
    }
}
