// The game-center records and platform.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine.SocialPlatforms.GameCenter
{
    public sealed partial class GameCenterPlatform {}

    public sealed partial class GcLeaderboard
    {
        // The engine's leaderboard request; read by the engine, so it stays
        // the first field.
        IntPtr m_InternalLeaderboard;

        public void LoadScores(string category, int from, int count, int playerScope, int timeScope)
        {
            Internal_LoadScores(category, from, count, playerScope, timeScope);
        }

        public void LoadScoresWithUsers(string category, int timeScope, string[] userIDs)
        {
            Internal_LoadScoresWithUsers(category, timeScope, userIDs);
        }

        public bool loading { get { return Loading(); } }
    }

    public partial struct GcScoreData { public int value; }
    public partial struct GcAchievementData { public int value; }
    public partial struct GcAchievementDescriptionData { public int value; }
    public partial struct GcUserProfileData { public int value; }
}
