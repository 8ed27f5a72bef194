// Hit points and deaths, crash damage, the effect scripts, kill rewards,
// the game-over page and the outcome zone.
using System.Collections.Generic;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace Game
{
    // Notes every killer it is told of.
    public class RecordingReaction : KillReaction
    {
        public static List<GameObject> killers = new List<GameObject>();

        public override void OnKilled(GameObject killer) { killers.Add(killer); }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class DamageAndScoreTests
    {
        GameObject listener;

        [SetUp]
        public void Begin()
        {
            Host.SeedRandom(110);
            Game.RecordingReaction.killers.Clear();
            listener = Host.NewGameObject("Ears");
            listener.AddComponent(typeof(AudioListener));
        }

        // A damageable object at the origin, beside the listener, with a
        // moving body, a wreck template and one hit sound of level 0.3.
        static HealthPoints NewTarget(float hitPoints, System.Type reaction, out GameObject wreck)
        {
            GameObject target = Host.NewGameObject("Boat");
            target.AddComponent(typeof(BoxCollider));
            target.AddComponent(typeof(Rigidbody));
            var health = (HealthPoints)Host.AddScript(target, typeof(HealthPoints));
            health.hitPoints = hitPoints;
            health.hitSounds = new[] { Combat.Clip("hit", 0.3f) };
            wreck = Combat.At("Wreck", new Vector3(0f, 5000f, 0f));
            wreck.AddComponent(typeof(Rigidbody));
            health.wreckPrefab = wreck;
            if (reaction != null)
                Host.AddScript(target, reaction);
            return health;
        }

        [Test]
        public void ThreeHitsWoundTheFourthKillsAndAFifthDoesNothing()
        {
            GameObject wreck;
            HealthPoints health = NewTarget(100f, typeof(Game.RecordingReaction), out wreck);
            GameObject killer = Host.NewGameObject("Shooter");
            var sounds = new SoundLog();
            sounds.RunFrames(1);
            health.rigidbody.velocity = new Vector3(0f, 0f, 12f);
            for (int i = 0; i < 3; ++i)
            {
                health.ApplyDamage(30, killer);
                sounds.RunFrames(6);
            }
            Assert.AreEqual(3, sounds.onsets.Count, "three hit sounds");
            Assert.AreEqual(10f, health.hitPoints);
            Assert.AreEqual(0, Game.RecordingReaction.killers.Count);
            GameObject boat = health.gameObject;
            Vector3 velocity = health.rigidbody.velocity;
            health.ApplyDamage(30, killer);
            health.ApplyDamage(30, killer);
            Assert.AreEqual(-20f, health.hitPoints, "the fifth, below 0, takes nothing");
            CollectionAssert.AreEqual(new[] { killer }, Game.RecordingReaction.killers);
            List<GameObject> wrecks = Combat.Clones(wreck);
            Assert.AreEqual(1, wrecks.Count);
            Assert.AreEqual(velocity, wrecks[0].rigidbody.velocity, "the wreck moves on as the body did");
            Assert.IsTrue(boat != null, "removed at the frame's end");
            sounds.RunFrames(1);
            Assert.IsTrue(boat == null);
            Assert.AreEqual(4, sounds.onsets.Count, "the fifth hit is silent");
        }

        // A death at exactly 0 is the only one: a second hit in that frame,
        // still at 0, plays nothing, pays nothing and leaves no second wreck.
        [Test]
        public void ASecondHitAtExactlyZeroInTheDyingFrameDoesNothing()
        {
            GameObject player = Host.NewGameObject("Player");
            Host.AddScript(player, typeof(PlayerMarker));
            var keeper = (ScoreKeeper)Host.AddScript(Host.NewGameObject("Score"), typeof(ScoreKeeper));
            GameObject wreck;
            HealthPoints health = NewTarget(40f, typeof(KillScoreReward), out wreck);
            var sounds = new SoundLog();
            sounds.RunFrames(1);
            health.ApplyDamage(40, player);
            Assert.AreEqual(0f, health.hitPoints);
            health.ApplyDamage(0, player);
            health.ApplyDamage(0, player);
            Assert.AreEqual(0f, health.hitPoints);
            Assert.AreEqual(250, keeper.score, "paid once");
            Assert.AreEqual(1, keeper.kills);
            Assert.AreEqual(1, Combat.Clones(wreck).Count, "one wreck");
            sounds.RunFrames(2);
            Assert.AreEqual(1, sounds.onsets.Count, "one hit sound");

            // Authored at 0 it still dies at its first hit; below 0 it takes
            // no damage at all.
            foreach (float authored in new[] { 0f, -1f })
            {
                HealthPoints other = NewTarget(authored, typeof(Game.RecordingReaction), out wreck);
                Game.RecordingReaction.killers.Clear();
                Host.RunFrames(1);
                other.ApplyDamage(5, player);
                Assert.AreEqual(authored == 0f ? 1 : 0, Game.RecordingReaction.killers.Count, "authored " + authored);
                Assert.AreEqual(authored == 0f ? -5f : -1f, other.hitPoints);
                Host.RunFrames(1);
            }
        }

        [Test]
        public void OnlyThePlayersKillsPay()
        {
            GameObject player = Host.NewGameObject("Player");
            Host.AddScript(player, typeof(PlayerMarker));
            GameObject enemy = Host.NewGameObject("Enemy plane");
            var keeper = (ScoreKeeper)Host.AddScript(Host.NewGameObject("Score"), typeof(ScoreKeeper));
            keeper.score = 7;
            Host.RunFrames(1);
            Assert.AreEqual(0, keeper.score, "Start clears it");
            var cases = new[] { new { killer = enemy, score = 0 }, new { killer = (GameObject)null, score = 0 },
                                new { killer = player, score = 250 } };
            foreach (var c in cases)
            {
                GameObject wreck;
                HealthPoints health = NewTarget(20f, typeof(KillScoreReward), out wreck);
                keeper.score = keeper.kills = 0;
                health.ApplyDamage(20, c.killer);
                Assert.AreEqual(c.score, keeper.score);
                Assert.AreEqual(c.score == 0 ? 0 : 1, keeper.kills);
                Host.RunFrames(1);
            }

            // A shot fired by an enemy carries the enemy as its owner.
            GameObject hit;
            HealthPoints target = NewTarget(20f, typeof(KillScoreReward), out hit);
            GameObject bullet = Host.NewGameObject("Bullet");
            var warhead = (ExplosiveProjectile)Host.AddScript(bullet, typeof(ExplosiveProjectile));
            warhead.owner = enemy;
            keeper.score = 0;
            warhead.ApplyDirectDamage(MakeCollision(target.gameObject));
            Assert.AreEqual(0, keeper.score);
        }

        static Collision MakeCollision(GameObject other)
        {
            var collision = new Collision();
            typeof(Collision).GetField("m_Collider", System.Reflection.BindingFlags.Instance |
                                                     System.Reflection.BindingFlags.NonPublic)
                .SetValue(collision, other.collider);
            return collision;
        }

        [Test]
        public void ThePlayersDeathShowsTheGameOverPageTwoSecondsLater()
        {
            var menu = (ScaledMenuGUI)Host.AddScript(Host.NewGameObject("HUD"), typeof(ScaledMenuGUI));
            var keeper = (ScoreKeeper)Host.AddScript(Host.NewGameObject("Score"), typeof(ScoreKeeper));
            GameObject wreck;
            HealthPoints plane = NewTarget(10f, typeof(KillGameOverTrigger), out wreck);
            Host.RunFrames(1);
            menu.page = 2;
            plane.ApplyDamage(10, null);
            Host.RunFrames(118);
            Assert.AreEqual(2, menu.page, "before two seconds");
            Host.RunFrames(3);
            Assert.AreEqual(1, menu.page, "the game-over page");
            // Two deaths set it twice.
            keeper.StartGameOver();
            Host.RunFrames(10);
            keeper.StartGameOver();
            var pages = new List<int>();
            for (int i = 0; i < 130; ++i)
            {
                menu.page = 2;
                Host.RunFrames(1);
                if (menu.page == 1)
                    pages.Add(i);
            }
            Assert.AreEqual(2, pages.Count);
            Assert.AreEqual(10, pages[1] - pages[0]);
        }
    }
}
