using System.Collections;
using VornaEngine;

/// Picks up and drags rigid bodies with the mouse through a spring joint on
/// an invisible handle object.
public class MouseRigidbodyDragger : MonoBehaviour
{
    public float spring = 50f;
    public float damper = 5f;
    public float dragWhileHeld = 10f;
    public float angularDragWhileHeld = 5f;
    public float maxStretch = 0.2f;
    public bool anchorAtCentreOfMass;
    public SpringJoint dragJoint;

    void Update() {}
    // Started by name: GameTexts.DragCoroutine.
    IEnumerator DragWhileHeld(float distance) { yield break; }
}

/// Removes its object a set time after it initialises.
public class DelayedDetachDestroy : MonoBehaviour
{
    public float delay = 1f;
    public bool releaseChildren;

    void Start()
    {
        Invoke(GameTexts.SelfDestructInvoke, delay);
    }

    // Invoked by name: GameTexts.SelfDestructInvoke.
    void SelfDestruct()
    {
        if (releaseChildren)
            transform.DetachChildren();
        Destroy(gameObject);
    }
}
