// Paths of the tween component: the uniform Catmull-Rom curve through a
// list of points, measuring it, placing objects on it, and drawing it as
// debug lines (straight segments or the sampled curve).
//
// A path of n points has n + 2 control points: one mirrored (or, on a
// closed path, wrapped) point at each end. Nothing is cached between
// calls: transform paths are read again at every call.
using System;
using VornaEngine;

public partial class TweenComponent
{
    public partial class PathSpline
    {
        public Vector3 PointAt(float t)
        {
            return CatmullRomPoint(points, t);
        }
    }

    // Samples per given point when a path is measured or drawn as a curve.
    const int kPathSamplesPerPoint = 20;

    // An empty array raises the runtime's index error.
    public static Vector3[] BuildSplineControlPoints(Vector3[] path)
    {
        int n = path.Length;
        var control = new Vector3[n + 2];
        Array.Copy(path, 0, control, 1, n);
        control[0] = control[1] + (control[1] - control[2]);
        control[n + 1] = control[n] + (control[n] - control[n - 1]);
        if (control[1] == control[n])
        {
            // Closed: the ends take the neighbours across the join, so the
            // curve passes through it smoothly.
            var closed = new Vector3[control.Length];
            Array.Copy(control, closed, control.Length);
            closed[0] = closed[n - 1];
            closed[n + 1] = closed[2];
            return closed;
        }
        return control;
    }

    // t from 0 (first point) to 1 (last point); above 1 the last section
    // extrapolates, below 0 the section index is negative and the runtime's
    // index error is raised, as it is for fewer than four control points.
    public static Vector3 CatmullRomPoint(Vector3[] control, float t)
    {
        int sections = control.Length - 3;
        int section = Math.Min((int)Math.Floor(t * sections), sections - 1);
        float u = t * sections - section;
        Vector3 a = control[section], b = control[section + 1], c = control[section + 2], d = control[section + 3];
        return 0.5f * ((-a + 3f * b - 3f * c + d) * (u * u * u) + (2f * a - 5f * b + 4f * c - d) * (u * u) +
                       (-a + c) * u + 2f * b);
    }

    static Vector3[] WorldPositions(Transform[] path)
    {
        var points = new Vector3[path.Length];
        for (int i = 0; i < path.Length; ++i)
            points[i] = path[i].position;
        return points;
    }

    // --- Measuring and placing ---

    public static float MeasurePath(Transform[] path)
    {
        return MeasurePath(WorldPositions(path));
    }

    // The sum of the chords between 20 samples per given point: slightly
    // shorter than the curve.
    public static float MeasurePath(Vector3[] path)
    {
        Vector3[] control = BuildSplineControlPoints(path);
        Vector3 previous = CatmullRomPoint(control, 0f);
        int samples = kPathSamplesPerPoint * path.Length;
        float length = 0f;
        for (int i = 1; i <= samples; ++i)
        {
            Vector3 point = CatmullRomPoint(control, (float)i / samples);
            length += Vector3.Distance(previous, point);
            previous = point;
        }
        return length;
    }

    public static void PlaceOnPath(GameObject target, Vector3[] path, float fraction)
    {
        target.transform.position = PathPointAt(path, fraction);
    }

    public static void PlaceOnPath(Transform target, Vector3[] path, float fraction)
    {
        target.position = PathPointAt(path, fraction);
    }

    public static void PlaceOnPath(GameObject target, Transform[] path, float fraction)
    {
        target.transform.position = PathPointAt(path, fraction);
    }

    public static void PlaceOnPath(Transform target, Transform[] path, float fraction)
    {
        target.position = PathPointAt(path, fraction);
    }

    public static Vector3 PathPointAt(Transform[] path, float fraction)
    {
        return PathPointAt(WorldPositions(path), fraction);
    }

    public static Vector3 PathPointAt(Vector3[] path, float fraction)
    {
        return CatmullRomPoint(BuildSplineControlPoints(path), fraction);
    }

    // --- Drawing ---
    // Gizmo lines draw nothing in the player; editor handles are not
    // available at all, so their mode logs an error per segment instead.

    public static void DrawPolyline(Vector3[] path) { DrawPolyline(path, TweenDefaults.color); }
    public static void DrawPolyline(Vector3[] path, Color color) { DrawPolylineAs(path, color, GameTexts.GizmoDrawMode); }
    public static void DrawPolyline(Transform[] path) { DrawPolyline(path, TweenDefaults.color); }
    public static void DrawPolyline(Transform[] path, Color color) { DrawPolylineAs(path, color, GameTexts.GizmoDrawMode); }

    public static void DrawPolylineGizmos(Vector3[] path) { DrawPolylineGizmos(path, TweenDefaults.color); }
    public static void DrawPolylineGizmos(Vector3[] path, Color color) { DrawPolylineAs(path, color, GameTexts.GizmoDrawMode); }
    public static void DrawPolylineGizmos(Transform[] path) { DrawPolylineGizmos(path, TweenDefaults.color); }
    public static void DrawPolylineGizmos(Transform[] path, Color color) { DrawPolylineAs(path, color, GameTexts.GizmoDrawMode); }

    public static void DrawPolylineHandles(Vector3[] path) { DrawPolylineHandles(path, TweenDefaults.color); }
    public static void DrawPolylineHandles(Vector3[] path, Color color) { DrawPolylineAs(path, color, GameTexts.HandleDrawMode); }
    public static void DrawPolylineHandles(Transform[] path) { DrawPolylineHandles(path, TweenDefaults.color); }
    public static void DrawPolylineHandles(Transform[] path, Color color) { DrawPolylineAs(path, color, GameTexts.HandleDrawMode); }

    public static void DrawSpline(Vector3[] path) { DrawSpline(path, TweenDefaults.color); }
    public static void DrawSpline(Vector3[] path, Color color) { DrawSplineAs(path, color, GameTexts.GizmoDrawMode); }
    public static void DrawSpline(Transform[] path) { DrawSpline(path, TweenDefaults.color); }
    public static void DrawSpline(Transform[] path, Color color) { DrawSplineAs(path, color, GameTexts.GizmoDrawMode); }

    public static void DrawSplineGizmos(Vector3[] path) { DrawSplineGizmos(path, TweenDefaults.color); }
    public static void DrawSplineGizmos(Vector3[] path, Color color) { DrawSplineAs(path, color, GameTexts.GizmoDrawMode); }
    public static void DrawSplineGizmos(Transform[] path) { DrawSplineGizmos(path, TweenDefaults.color); }
    public static void DrawSplineGizmos(Transform[] path, Color color) { DrawSplineAs(path, color, GameTexts.GizmoDrawMode); }

    public static void DrawSplineHandles(Vector3[] path) { DrawSplineHandles(path, TweenDefaults.color); }
    public static void DrawSplineHandles(Vector3[] path, Color color) { DrawSplineAs(path, color, GameTexts.HandleDrawMode); }
    public static void DrawSplineHandles(Transform[] path) { DrawSplineHandles(path, TweenDefaults.color); }
    public static void DrawSplineHandles(Transform[] path, Color color) { DrawSplineAs(path, color, GameTexts.HandleDrawMode); }

    static void DrawPolylineAs(Transform[] path, Color color, string mode)
    {
        if (path.Length > 0)
            DrawPolylineWithMode(WorldPositions(path), color, mode);
    }

    static void DrawPolylineAs(Vector3[] path, Color color, string mode)
    {
        if (path.Length > 0)
            DrawPolylineWithMode(path, color, mode);
    }

    static void DrawSplineAs(Transform[] path, Color color, string mode)
    {
        if (path.Length > 0)
            DrawSplineWithMode(WorldPositions(path), color, mode);
    }

    static void DrawSplineAs(Vector3[] path, Color color, string mode)
    {
        if (path.Length > 0)
            DrawSplineWithMode(path, color, mode);
    }

    public static void DrawPolylineWithMode(Vector3[] path, Color color, string mode)
    {
        Gizmos.color = color;
        for (int i = 0; i < path.Length - 1; ++i)
        {
            if (mode == GameTexts.GizmoDrawMode)
                Gizmos.DrawLine(path[i], path[i + 1]);
            else if (mode == GameTexts.HandleDrawMode)
                Debug.LogLevel2(GameTexts.TweenPolylineHandlesError);
        }
    }

    public static void DrawSplineWithMode(Vector3[] path, Color color, string mode)
    {
        Vector3[] control = BuildSplineControlPoints(path);
        Vector3 previous = CatmullRomPoint(control, 0f);
        Gizmos.color = color;
        int steps = path.Length * kPathSamplesPerPoint;
        for (int i = 1; i <= steps; ++i)
        {
            Vector3 current = CatmullRomPoint(control, (float)i / steps);
            if (mode == GameTexts.GizmoDrawMode)
                Gizmos.DrawLine(current, previous);
            else if (mode == GameTexts.HandleDrawMode)
                Debug.LogLevel2(GameTexts.TweenSplineHandlesError);
            previous = current;
        }
    }
}
