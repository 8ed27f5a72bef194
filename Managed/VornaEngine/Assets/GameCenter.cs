// The game-center records and platform.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine.SocialPlatforms.GameCenter
{
    public sealed partial class GameCenterPlatform {}
    public partial struct GcScoreData { public int value; }
    public partial struct GcAchievementData { public int value; }
    public partial struct GcAchievementDescriptionData { public int value; }
    public partial struct GcUserProfileData { public int value; }
}
