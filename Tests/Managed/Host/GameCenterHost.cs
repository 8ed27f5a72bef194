// The test host's game-center service: every outcome scripted, every
// completion run on the service's own thread. Results that the engine queues
// reach the scripts one a frame, as in the player (Host.RunFrames).
using System.Runtime.CompilerServices;

namespace VornaTests
{
    public static class GameCenterHost
    {
        // A fresh service: a player "Player", id "G:1", who authenticates.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Install();

        // No service: the engine answers as a device without one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Uninstall();

        // Waits until the service thread ran every completion asked for.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Drain();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ScriptPlayer(bool authenticates, string alias, string playerID, bool underage);

        // The local player's friends, and the players the service finds.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ScriptPlayers(string[] friendIDs, string[] aliases, string[] playerIDs, int[] friendFlags);

        // count scores of board "main": score i has the value baseValue + i,
        // the date i days after 1970, the text "#i", player "G:i", rank i + 1;
        // the local player's is baseValue - 1.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ScriptLeaderboard(int count, long baseValue, string title, uint maxRange);

        // What reached the service, one line a call: "score ID VALUE",
        // "achievement ID", "query ID time T players ..." and "screen".
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string Calls();
    }
}
