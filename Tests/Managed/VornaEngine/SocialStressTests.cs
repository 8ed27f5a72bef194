// Large results of the social platform from the test host's game-center
// service thread, under collections: a stress run of its own (label
// "stress"), with SocialTests' set-up and helpers.
using System;
using NUnit.Framework;
using VornaEngine.SocialPlatforms;
using VornaEngine.SocialPlatforms.GameCenter;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class SocialStressTests
    {
        readonly SocialTests m_Social = new SocialTests();

        static ISocialProvider Platform { get { return SocialTests.Platform; } }

        [SetUp]
        public void Reset() { m_Social.Reset(); }

        [TearDown]
        public void Finish() { m_Social.Finish(); }

        [Test]
        public void ThousandScoreArraysFromTheServiceThreadSurviveCollections()
        {
            SocialTests.AuthenticateAs("Ada", "G:1");
            GameCenterHost.ScriptLeaderboard(1000, -500, "Many", 1000);
            for (int round = 0; round < 4; ++round)
            {
                GenericLeaderboard board = (GenericLeaderboard)Platform.CreateLeaderboard();
                IScore[] loaded = null;
                Platform.LoadScores("main", scores => loaded = scores);
                Platform.LoadScores(board, success => {});
                for (int i = 0; i < 20; ++i)
                {
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                }
                SocialTests.Complete(3);
                GC.Collect();
                foreach (IScore[] scores in new[] { loaded, board.scores })
                {
                    Assert.AreEqual(1000, scores.Length);
                    for (int i = 0; i < scores.Length; ++i)
                    {
                        ScoreRecord score = (ScoreRecord)scores[i];
                        if (score.value != -500 + i || score.formattedValue != "#" + i || score.userID != "G:" + i ||
                            score.rank != i + 1 || score.date != new DateTime(1970, 1, 1).AddDays(i) || score.leaderboardID != "main")
                            Assert.Fail("score " + i + " of round " + round + " reads " + score);
                    }
                }
            }
        }
    }
}
