// The tween component's process-wide defaults: what a tween takes when its
// argument table lacks a key, and what the drawing, fade, look and
// path-following helpers read directly. Set once by the static constructor,
// in declaration order, and never written afterwards.
using VornaEngine;

public static class TweenDefaults
{
    public static float time;                                  // seconds, when no duration is given
    public static float delay;                                 // seconds before the first run
    public static TweenComponent.ColorProperty namedColor;     // material colour of colour tweens
    public static TweenComponent.EaseKind curveChoice;         // also the fallback of an unknown curve name
    public static bool isLocal;                                // moves and looks in the parent's space
    public static Space space;                                 // relative moves and rotations
    public static Color color;                                 // path drawing
    public static float updateTimeFraction;                    // the smoothing helpers' step
    public static float smoothingTime;                         // seconds; derived from updateTimeFraction
    public static int fadeOverlayDepth;                        // the fade overlay's GUI depth
    public static float lookAheadFraction;                     // of a path, for orientation along it
    public static bool realTimeClock;                          // progress follows real time
    public static Vector3 up;                                  // up vector of looks

    static TweenDefaults()
    {
        time = 1f;
        delay = 0f;
        namedColor = TweenComponent.ColorProperty._Color;
        curveChoice = TweenComponent.EaseKind.OutExpo;
        isLocal = false;
        space = Space.Self;
        color = Color.white;
        updateTimeFraction = 0.05f;
        // After updateTimeFraction: the order of the assignments is the
        // order the values depend on each other.
        smoothingTime = 1f * updateTimeFraction;
        fadeOverlayDepth = 999999;
        lookAheadFraction = 0.05f;
        realTimeClock = false;
        up = Vector3.up;
    }
}
