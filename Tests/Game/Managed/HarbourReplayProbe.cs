// What Harbour's replay (Content/Input/HarbourRound.replay.json) adds to the
// level for its run only: the hero's controller comes later, so this moves
// the hero as a kinematic body along the track onto the finish line. It
// lives in the tests' assembly and never in the shipped data.
using VornaEngine;

namespace Game
{
    public class HarbourReplayProbe : MonoBehaviour
    {
        // Units a second along +z, from the hero's start onto the line: ahead
        // of the obstacles, which run at 20 along it and would cross the line
        // first.
        public float speed = 40f;
        public float finishZ = 45f;
        Rigidbody body;
        Transform hero;

        void Start()
        {
            GameObject found = GameObject.Find("Hero");
            if (!found)
                return;
            hero = found.transform;
            // Its character controller moves only through its own Move: the
            // box under the kinematic body is what the triggers see.
            found.AddComponent(typeof(BoxCollider));
            body = (Rigidbody)found.AddComponent(typeof(Rigidbody));
            body.isKinematic = true;
        }

        void FixedUpdate()
        {
            if (!body)
                return;
            Vector3 at = hero.position;
            if (at.z < finishZ)
                body.MovePosition(new Vector3(at.x, at.y, Mathf.Min(finishZ, at.z + speed * Time.deltaTime)));
        }
    }
}
