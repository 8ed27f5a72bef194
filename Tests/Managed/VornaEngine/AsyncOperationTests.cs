// Asynchronous operation handles: the reference a handle owns goes with its
// finaliser exactly once, a handle made by a script finalises quietly, and
// coroutines that yield operations resume as the operation says.
using System;
using System.Collections;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    public class OperationWaiter : VornaEngine.MonoBehaviour
    {
        public static System.Collections.Generic.List<string> resumed = new System.Collections.Generic.List<string>();

        IEnumerator Await(object operation)
        {
            yield return operation;
            resumed.Add(name + " " + VornaEngine.Time.frameCount);
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class AsyncOperationTests
    {
        static void DropHandle(bool done)
        {
            Host.NewOperation(done);
        }

        static void CollectFully()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        [Test]
        public void ADroppedHandleReleasesItsOperationOnceOnTheFinaliserThread()
        {
            CollectFully();
            int before = Host.OperationsDestroyed();
            int offMainBefore = Host.OperationsDestroyedOffMainThread();
            // Made on a thread that is gone before the collection, so that no
            // stale slot of a live stack keeps one reachable.
            System.Threading.Thread maker = new System.Threading.Thread(() =>
            {
                for (int i = 0; i < 8; ++i)
                    DropHandle(i % 2 == 0);
            });
            maker.Start();
            maker.Join();
            CollectFully();
            Assert.AreEqual(before + 8, Host.OperationsDestroyed());
            Assert.AreEqual(offMainBefore + 8, Host.OperationsDestroyedOffMainThread());
        }

        [Test]
        public void AnExplicitReleaseEmptiesTheHandleSoItsFinaliserHasNothingLeft()
        {
            CollectFully();
            int before = Host.OperationsDestroyed();
            AsyncOperation operation = Host.NewOperation(true);
            MethodInfo destroy = typeof(AsyncOperation).GetMethod("InternalDestroy", BindingFlags.NonPublic | BindingFlags.Instance);
            destroy.Invoke(operation, null);
            Assert.AreEqual(before + 1, Host.OperationsDestroyed());
            Assert.AreEqual(IntPtr.Zero, operation.m_Ptr);
            // A second release has no pointer: the handler raises.
            TargetInvocationException e = Assert.Throws<TargetInvocationException>(() => destroy.Invoke(operation, null));
            Assert.IsInstanceOf<NullReferenceException>(e.InnerException);
            operation = null;
            CollectFully();
            Assert.AreEqual(before + 1, Host.OperationsDestroyed());
        }

        static void DropScriptMadeHandles()
        {
            new AsyncOperation();
            new AssetBundleCreateRequest();
            new AssetBundleRequest();
        }

        [Test]
        public void HandlesMadeByScriptsFinaliseWithoutRaising()
        {
            CollectFully();
            int before = Host.OperationsDestroyed();
            DropScriptMadeHandles();
            CollectFully();
            Assert.AreEqual(before, Host.OperationsDestroyed());
            Assert.AreEqual(0, Host.LogCount(), "nothing escaped a finaliser");
            MethodInfo destroy = typeof(AsyncOperation).GetMethod("InternalDestroy", BindingFlags.NonPublic | BindingFlags.Instance);
            TargetInvocationException e = Assert.Throws<TargetInvocationException>(() => destroy.Invoke(new AsyncOperation(), null));
            Assert.IsInstanceOf<NullReferenceException>(e.InnerException);
        }

        [Test]
        public void AWaitingCoroutineKeepsItsOwnReferenceUntilItResumes()
        {
            GameObject holder = Host.NewGameObject("Waiter");
            Game.OperationWaiter waiter = (Game.OperationWaiter)Host.AddScript(holder, typeof(Game.OperationWaiter));
            Game.OperationWaiter.resumed.Clear();
            AsyncOperation operation = Host.NewOperation(false);
            waiter.StartCoroutine("Await", operation);
            Assert.AreEqual(2, Host.OperationRetainCount(operation), "the handle's and the coroutine's");
            Host.RunFrames(2);
            CollectionAssert.IsEmpty(Game.OperationWaiter.resumed);
            int frame = Time.frameCount;
            Host.FinishOperation(operation);
            CollectionAssert.AreEqual(new string[] { "Waiter " + frame }, Game.OperationWaiter.resumed);
            Assert.AreEqual(1, Host.OperationRetainCount(operation));
        }

        [Test]
        public void DoneOperationsAndEmptyHandlesResumeNextFrameAndASecondWaiterIsRefused()
        {
            GameObject holder = Host.NewGameObject("Waiter");
            Game.OperationWaiter waiter = (Game.OperationWaiter)Host.AddScript(holder, typeof(Game.OperationWaiter));
            Game.OperationWaiter.resumed.Clear();
            AsyncOperation pending = Host.NewOperation(false);
            waiter.StartCoroutine("Await", Host.NewOperation(true));
            waiter.StartCoroutine("Await", new AsyncOperation());
            waiter.StartCoroutine("Await", pending);
            Assert.AreEqual(0, Host.LogCount());
            waiter.StartCoroutine("Await", pending);
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual("This asynchronous operation is already being yielded from another coroutine. "
                            + "An asynchronous operation can only be yielded once.", Host.LogText(0));
            CollectionAssert.IsEmpty(Game.OperationWaiter.resumed, "nothing resumes at once");
            Host.RunFrames(1);
            int frame = Time.frameCount;
            CollectionAssert.AreEqual(new string[] { "Waiter " + frame, "Waiter " + frame, "Waiter " + frame },
                                      Game.OperationWaiter.resumed);
            Host.FinishOperation(pending);
            Assert.AreEqual(4, Game.OperationWaiter.resumed.Count);
        }

        [Test]
        public void ABundleRequestHasNoBundleUntilOneIsMadeAndCanDropItsChecks()
        {
            CollectFully();
            AssetBundleCreateRequest request = Host.NewBundleRequest();
            Assert.IsNull(request.assetBundle);
            Assert.IsTrue(Host.BundleRequestChecksCompatibility(request));
            request.DisableCompatibilityChecks();
            Assert.IsFalse(Host.BundleRequestChecksCompatibility(request));
            // Its record is no operation: its finaliser leaves it alone.
            int before = Host.OperationsDestroyed();
            request = null;
            CollectFully();
            Assert.AreEqual(before, Host.OperationsDestroyed());
            Assert.AreEqual(0, Host.LogCount());
            AssetBundleCreateRequest none = Host.NewBundleRequest();
            none = null;
            Assert.Throws<NullReferenceException>(() => none.DisableCompatibilityChecks());
        }
    }
}
