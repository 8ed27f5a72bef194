// The social platform over the test host's scripted game-center service:
// the answers of an unauthenticated player, authentication, the entry points
// the engine calls by name, the conversions of its records, leaderboards and
// the records' text forms. (Large results from the service thread are in
// SocialStressTests.)
using System;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaEngine.SocialPlatforms;
using VornaEngine.SocialPlatforms.GameCenter;
using VornaTests;
using Range = VornaEngine.SocialPlatforms.Range;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class SocialTests
    {
        const BindingFlags HiddenStatic = BindingFlags.NonPublic | BindingFlags.Static;
        static readonly Type s_Platform = typeof(GameCenterPlatform);

        internal static ISocialProvider Platform { get { return ActiveSocialPlatform.Instance; } }

        // The engine's way in: a hidden static member found by name.
        static void Call(string entry, params object[] arguments)
        {
            try
            {
                s_Platform.GetMethod(entry, HiddenStatic).Invoke(null, arguments);
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }
        static object Field(string name) { return s_Platform.GetField(name, HiddenStatic).GetValue(null); }
        static void SetField(string name, object value) { s_Platform.GetField(name, HiddenStatic).SetValue(null, value); }

        [SetUp]
        public void Reset()
        {
            // The platform's state lives for the process: each test starts
            // from the state of a process that never asked anything.
            foreach (FieldInfo field in s_Platform.GetFields(HiddenStatic))
                if (typeof(Delegate).IsAssignableFrom(field.FieldType) || field.Name == "m_LocalUser")
                    field.SetValue(null, null);
            SetField("s_AdCache", new AchievementDescriptionRecord[0]);
            SetField("s_Friends", new UserProfileRecord[0]);
            SetField("s_Users", new UserProfileRecord[0]);
            ((List<GcLeaderboard>)Field("m_GcBoards")).Clear();
            GameCenterHost.Install();
        }

        [TearDown]
        public void Finish()
        {
            GameCenterHost.Uninstall();
        }

        static int LogsOf(string text)
        {
            int count = 0;
            for (int i = 0; i < Host.LogCount(); ++i)
                if (Host.LogText(i).Contains(text))
                    ++count;
            return count;
        }

        // Runs the service's completions, then the frames that deliver what
        // the engine queued.
        internal static void Complete(int frames)
        {
            GameCenterHost.Drain();
            Host.RunFrames(frames);
        }

        internal static void AuthenticateAs(string alias, string id)
        {
            GameCenterHost.ScriptPlayer(true, alias, id, false);
            bool? result = null;
            Platform.localUser.Authenticate(success => result = success);
            Complete(3);
            Assert.AreEqual(true, result);
            Host.ClearLog();
        }

        // --- Before authentication ---

        [TestCase("LoadAchievementDescriptions", "AchievementDescriptionRecord[] 0")]
        [TestCase("ReportProgress", "False")]
        [TestCase("LoadAchievements", "AchievementRecord[] 0")]
        [TestCase("ReportScore", "False")]
        [TestCase("LoadScoresById", "ScoreRecord[] 0")]
        [TestCase("LoadScoresOfBoard", "False")]
        [TestCase("LoadUsers", "UserProfileRecord[] 0")]
        [TestCase("GetLoading", "False")]
        public void UnauthenticatedOperationsAnswerAtOnceWithoutAskingTheService(string operation, string expected)
        {
            List<string> answers = new List<string>();
            Action<bool> flag = value => answers.Add(value.ToString());
            Action<Array> records = value => answers.Add(value.GetType().GetElementType().Name + "[] " + value.Length);
            ISocialProvider platform = Platform;
            switch (operation)
            {
                case "LoadAchievementDescriptions": platform.LoadAchievementDescriptions(d => records(d)); break;
                case "ReportProgress": platform.ReportProgress("first.win", 50.0, flag); break;
                case "LoadAchievements": platform.LoadAchievements(a => records(a)); break;
                case "ReportScore": platform.ReportScore(5, "main", flag); break;
                case "LoadScoresById": platform.LoadScores("main", s => records(s)); break;
                case "LoadScoresOfBoard": platform.LoadScores(platform.CreateLeaderboard(), flag); break;
                case "LoadUsers": platform.LoadUsers(new[] { "G:2" }, u => records(u)); break;
                case "GetLoading": answers.Add(platform.GetLoading(platform.CreateLeaderboard()).ToString()); break;
            }
            Assert.AreEqual(new[] { expected }, answers.ToArray());
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(GameCenterPlatform.kMustAuthenticate, Host.LogText(0));
            GameCenterHost.Drain();
            Assert.AreEqual("", GameCenterHost.Calls());
            Host.RunFrames(3);
            Assert.AreEqual(1, answers.Count);
        }

        // --- Authentication ---

        [Test]
        public void TheLocalPlayerIsPopulatedOnALaterFrameBeforeTheCallbackHearsTrue()
        {
            ILocalPlayer player = Platform.localUser;
            Assert.IsInstanceOf<LocalPlayerProfile>(player);
            Assert.IsFalse(player.authenticated);
            Assert.AreEqual(SocialTexts.kDefaultUserId, player.id);

            GameCenterHost.ScriptPlayer(true, "Ada", "G:7", true);
            List<string> heard = new List<string>();
            player.Authenticate(success => heard.Add(success + " " + player.userName + " " + player.id + " " +
                                                     player.authenticated + " " + ((LocalPlayerProfile)player).underage));
            GameCenterHost.Drain();
            Assert.AreEqual(0, heard.Count);
            Host.RunFrames(3);
            Assert.AreEqual(new[] { "True Ada G:7 True True" }, heard.ToArray());
            Assert.AreSame(player, Platform.localUser);
        }

        [Test]
        public void AFailedAuthenticationRepopulatesThePlayerAndPassesFalse()
        {
            GameCenterHost.ScriptPlayer(false, "Ada", "G:7", false);
            List<bool> heard = new List<bool>();
            Platform.localUser.Authenticate(heard.Add);
            Complete(3);
            Assert.AreEqual(new[] { false }, heard.ToArray());
            Assert.IsFalse(Platform.localUser.authenticated);
        }

        [Test]
        public void AnAuthenticationResultWithoutACallbackChangesNothing()
        {
            ILocalPlayer player = Platform.localUser;
            Call("AuthenticateCallbackWrapper", 1);
            Assert.AreEqual(SocialTexts.kDefaultUserName, player.userName);
            Assert.IsFalse(player.authenticated);
        }

        // --- Entry points, in the engine's order: clear, sets, images, trigger ---

        static GcUserProfileData Profile(string name, string id, int isFriend)
        {
            GcUserProfileData data = new GcUserProfileData();
            data.userName = name;
            data.userID = id;
            data.isFriend = isFriend;
            return data;
        }

        [Test]
        public void ClearingFriendsKeepsAnArrayOfTheSameSizeAndReplacesAnyOther()
        {
            Call("ClearFriends", 3);
            UserProfileRecord[] three = (UserProfileRecord[])Field("s_Friends");
            Call("SetFriends", Profile("Ada", "G:7", 1), 0);
            Call("ClearFriends", 3);
            Assert.AreSame(three, Field("s_Friends"));
            Assert.AreEqual("Ada", three[0].userName);
            Call("ClearFriends", 2);
            Assert.AreEqual(new UserProfileRecord[2], Field("s_Friends"));
        }

        [Test]
        public void OutOfRangeProfilesAndImagesAreLoggedAndNotStored()
        {
            Call("ClearFriends", 3);
            Call("SetFriendImage", null, 5);
            Assert.AreEqual(2, Host.LogCount());
            Assert.AreEqual(GameCenterPlatform.kProfileImageOutOfRange, Host.LogText(0));
            Call("SetFriends", Profile("Ada", "G:7", 1), 3);
            Call("SetUser", Profile("Ada", "G:7", 1), -1);
            Assert.AreEqual(2, LogsOf(GameCenterPlatform.kProfileOutOfRange));
            Assert.AreEqual(new UserProfileRecord[3], Field("s_Friends"));
            Call("ClearAchievementDescriptions", 1);
            Assert.Throws<IndexOutOfRangeException>(() => Call("SetAchievementDescription", new GcAchievementDescriptionData(), 1));
            Call("SetAchievementDescriptionImage", null, 1);
            Assert.AreEqual(1, LogsOf(GameCenterPlatform.kDescriptionImageOutOfRange));
        }

        [Test]
        public void TheFriendsTriggerPublishesTheFriendsBeforeItsCallbackRuns()
        {
            LocalPlayerProfile player = (LocalPlayerProfile)Platform.localUser;
            List<string> heard = new List<string>();
            SetField("s_FriendsCallback", (Action<bool>)(success => heard.Add(success + " " + player.friends.Length + " " +
                                                                          player.friends[1].userName)));
            Call("ClearFriends", 2);
            Call("SetFriends", Profile("Ada", "G:7", 1), 0);
            Call("SetFriends", Profile("Bo", "G:8", 0), 1);
            Call("TriggerFriendsCallbackWrapper", 1);
            Assert.AreEqual(new[] { "True 2 Bo" }, heard.ToArray());
            Assert.IsTrue(player.friends[0].isFriend);
            Assert.IsFalse(player.friends[1].isFriend);
        }

        [Test]
        public void TheServicesFriendsReachTheLocalPlayer()
        {
            AuthenticateAs("Ada", "G:1");
            GameCenterHost.ScriptPlayers(new[] { "G:7", "G:8" }, new[] { "Cy", "Di" }, new[] { "G:8", "G:7" }, new[] { 0, 1 });
            List<string> heard = new List<string>();
            LocalPlayerProfile player = (LocalPlayerProfile)Platform.localUser;
            Platform.LoadFriends(player, success => {
                List<string> names = new List<string>();
                foreach (IUserProfile friend in player.friends)
                    names.Add(friend.userName + " " + friend.id + " " + friend.isFriend);
                heard.Add(success + ": " + string.Join(", ", names.ToArray()));
            });
            Complete(6);
            Assert.AreEqual(1, heard.Count);
            StringAssert.StartsWith("True: ", heard[0]);
            StringAssert.Contains("Di G:7 True", heard[0]);
            StringAssert.Contains("Cy G:8 False", heard[0]);
        }

        [Test]
        public void EmptyDescriptionsAndAchievementsAreNoticedAndStillDelivered()
        {
            List<int> heard = new List<int>();
            SetField("s_AchievementDescriptionLoaderCallback", (Action<IAchievementDescription[]>)(d => heard.Add(d.Length)));
            SetField("s_AchievementLoaderCallback", (Action<IAchievement[]>)(a => heard.Add(a.Length)));
            Call("ClearAchievementDescriptions", 0);
            Call("TriggerAchievementDescriptionCallback");
            Call("AchievementCallbackWrapper", new object[] { new GcAchievementData[0] });
            Assert.AreEqual(new[] { 0, 0 }, heard.ToArray());
            Assert.AreEqual(1, LogsOf(GameCenterPlatform.kNoDescriptions));
            Assert.AreEqual(1, LogsOf(GameCenterPlatform.kNoAchievements));
        }

        // --- Conversions ---

        [TestCase(unchecked((int)0x80000000), 0, 2147483648L)]
        [TestCase(-1, -1, -1L)]
        [TestCase(0, 1, 4294967296L)]
        [TestCase(5, 2, 8589934597L)]
        [TestCase(0, unchecked((int)0x80000000), long.MinValue)]
        [TestCase(-1, 0x7FFFFFFF, long.MaxValue)]
        public void AScoreIsItsHighHalfSignedAndItsLowHalfUnsigned(int low, int high, long expected)
        {
            GcScoreData data = new GcScoreData();
            data.m_ValueLow = low;
            data.m_ValueHigh = high;
            data.m_Date = 86400;
            ScoreRecord score = data.ToScore();
            Assert.AreEqual(expected, score.value);
            Assert.AreEqual(new DateTime(1970, 1, 2), score.date);
        }

        [TestCase(1, true)]
        [TestCase(2, false)]
        [TestCase(0, false)]
        [TestCase(-1, false)]
        public void OnlyOneIsAFriend(int flag, bool expected)
        {
            Assert.AreEqual(expected, Profile("A", "G:1", flag).ToUserProfile().isFriend);
        }

        [TestCase(0, false)]
        [TestCase(1, true)]
        [TestCase(2, true)]
        [TestCase(-1, true)]
        public void CompletedAndHiddenAreAnyNonZero(int flag, bool expected)
        {
            GcAchievementData achievement = new GcAchievementData();
            achievement.m_Completed = flag;
            achievement.m_Hidden = flag;
            achievement.m_LastReportedDate = 86400;
            AchievementRecord record = achievement.ToAchievement();
            Assert.AreEqual(expected, record.completed);
            Assert.AreEqual(expected, record.hidden);
            Assert.AreEqual(new DateTime(1970, 1, 2), record.lastReportedDate);
            GcAchievementDescriptionData description = new GcAchievementDescriptionData();
            description.m_Hidden = flag;
            Assert.AreEqual(expected, description.ToAchievementDescription().hidden);
        }

        // --- Leaderboards ---

        class OtherQuery : ILeaderboardQuery
        {
            public string id { get; set; }
            public LeaderboardUserScope userScope { get; set; }
            public Range range { get; set; }
            public LeaderboardTimeScope timeScope { get; set; }
        }

        [Test]
        public void AUserFilterLoadsThoseUsersAndIgnoresTheRangeAndScope()
        {
            AuthenticateAs("Ada", "G:1");
            GenericLeaderboard filtered = (GenericLeaderboard)Platform.CreateLeaderboard();
            filtered.id = "main";
            filtered.range = new Range(5, 20);
            filtered.userScope = LeaderboardUserScope.FriendsOnly;
            filtered.timeScope = LeaderboardTimeScope.Week;
            filtered.SetUserFilter(new[] { "G:7", "G:8" });
            Platform.LoadScores(filtered, success => {});
            GenericLeaderboard ranged = (GenericLeaderboard)Platform.CreateLeaderboard();
            ranged.id = "main";
            ranged.range = new Range(5, 20);
            ranged.userScope = LeaderboardUserScope.FriendsOnly;
            ranged.timeScope = LeaderboardTimeScope.Today;
            Platform.LoadScores(ranged, success => {});
            GameCenterHost.Drain();
            Assert.AreEqual("query main time 1 players G:7 G:8\nquery main time 0 players 1 range 5 20\n", GameCenterHost.Calls());
        }

        [Test]
        public void ALoadedLeaderboardIsFilledBeforeItsCallbackAndThenReleased()
        {
            AuthenticateAs("Ada", "G:1");
            GameCenterHost.ScriptLeaderboard(3, 4294967296L, "High scores", 4000000000u);
            GenericLeaderboard board = (GenericLeaderboard)Platform.CreateLeaderboard();
            Assert.IsFalse(Platform.GetLoading(board));
            List<string> heard = new List<string>();
            Platform.LoadScores(board, success => heard.Add(success + " " + board.title + " " + board.scores.Length));
            Complete(3);
            Assert.AreEqual(new[] { "True High scores 3" }, heard.ToArray());
            Assert.AreEqual(4000000000u, board.maxRange);
            Assert.AreEqual(4294967295L, board.localUserScore.value);
            ScoreRecord last = (ScoreRecord)board.scores[2];
            Assert.AreEqual(4294967298L, last.value);
            Assert.AreEqual("#2", last.formattedValue);
            Assert.AreEqual("G:2", last.userID);
            Assert.AreEqual(3, last.rank);
            Assert.AreEqual(new DateTime(1970, 1, 3), last.date);
            // Its request was released with the result.
            Assert.IsFalse(Platform.GetLoading(board));
            Assert.AreEqual(0, ((List<GcLeaderboard>)Field("m_GcBoards")).Count);
        }

        [Test]
        public void AnotherKindOfQueryIsRefused()
        {
            AuthenticateAs("Ada", "G:1");
            Assert.Throws<InvalidCastException>(() => Platform.LoadScores(new OtherQuery(), success => {}));
            // Only a list with boards in it looks at the argument.
            Assert.IsFalse(Platform.GetLoading(new OtherQuery()));
            Platform.LoadScores(Platform.CreateLeaderboard(), success => {});
            Assert.Throws<InvalidCastException>(() => Platform.GetLoading(new OtherQuery()));
        }

        [Test]
        public void ASecondRequestOfOneKindTakesBothCompletions()
        {
            AuthenticateAs("Ada", "G:1");
            List<string> heard = new List<string>();
            Platform.ReportScore(1, "main", success => heard.Add("first " + success));
            Platform.ReportScore(2, "main", success => heard.Add("second " + success));
            Complete(4);
            Assert.AreEqual(new[] { "second True", "second True" }, heard.ToArray());
            Assert.AreEqual("score main 1\nscore main 2\n", GameCenterHost.Calls());
        }

        // --- Text forms ---

        [Test]
        public void RecordsPrintTheirFieldsWithTheirSeparatorsAndLabels()
        {
            DateTime date = new DateTime(1970, 1, 2);
            Assert.AreEqual("id - 12.5 - True - False - " + date,
                            new AchievementRecord("id", 12.5, true, false, date).ToString());
            Assert.AreEqual("id - Title - Done - To do - 10 - True",
                            new AchievementDescriptionRecord("id", "Title", null, "Done", "To do", true, 10).ToString());
            Assert.AreEqual("G:7 - Ada - True - Offline", new UserProfileRecord("Ada", "G:7", true, ProfileState.Offline, null).ToString());
            Assert.AreEqual("Rank: '3' Value: '-5' Board: 'main' User: 'G:7' Date: '" + date + "'",
                            new ScoreRecord("main", -5, "G:7", date, "-5", 3).ToString());
            GenericLeaderboard board = new GenericLeaderboard();
            board.SetUserFilter(new[] { "G:1", "G:2" });
            Assert.AreEqual("ID: 'unnamed' Title: 'unnamed' Loading: 'False' Range: [1,10] MaxRange: '0' Scores: '0' " +
                            "UserScope: 'Global' TimeScope: 'AllTime' UserFilter: '2'", board.ToString());
        }
    }
}
