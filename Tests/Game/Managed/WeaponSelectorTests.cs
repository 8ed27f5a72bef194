// The weapon selector the pilots fire through.
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class WeaponSelectorTests
    {
        [Test]
        public void SelectPastTheListKeepsTheIndexAndTheNextWeaponStartsOver()
        {
            GameObject plane = Host.NewGameObject("Plane");
            var selector = (WeaponSelector)Host.AddScript(plane, typeof(WeaponSelector));
            selector.weapons = new[] {
                (ProjectileWeapon)Host.AddScript(Host.NewGameObject("Gun"), typeof(ProjectileWeapon)),
                (ProjectileWeapon)Host.AddScript(Host.NewGameObject("Rockets"), typeof(ProjectileWeapon)),
            };
            selector.Select(5);
            Assert.AreEqual(5, selector.current);
            selector.FireCurrent();  // nothing to fire, and no exception
            selector.NextWeapon();
            Assert.AreEqual(0, selector.current);
            selector.NextWeapon();
            Assert.AreEqual(1, selector.current);
            selector.NextWeapon();
            Assert.AreEqual(0, selector.current, "from the last it wraps");
            selector.Select(1);
            Assert.AreEqual(1, selector.current);

            // Without a list there is nothing to fire or to move through.
            selector.weapons = null;
            selector.FireCurrent();
            selector.NextWeapon();
            Assert.AreEqual(0, selector.current);
            Assert.AreEqual(0, Host.LogCount());
        }
    }
}
