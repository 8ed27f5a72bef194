/*
 * Picks a velocity for one agent by scoring candidates against the circles and segments added
 * beforehand. A caller resets the query, adds the obstacles and then samples; obstacles stay in
 * place until the next reset. Sampling first stores the parameters and inverse scales and prepares
 * per-obstacle data, because the scoring step reads all of these from the members. Geometry is
 * worked out on the x-z plane, and a lower penalty is better.
 */
#include "Runtime/Navigation/Core/ObstacleAvoidance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Navigation/Core/NavMeshMath.h"

using namespace navmath;

namespace
{
constexpr float kPi = 3.14159265358979323846f;

float Dot2D(const float* a, const float* b) { return a[0] * b[0] + a[2] * b[2]; }
float Cross2D(const float* a, const float* b) { return a[0] * b[2] - a[2] * b[0]; }

// Times (along v) at which two circles, one moving by v, touch.
bool SweepCircleCircle(const float* c0, float r0, const float* v, const float* c1, float r1, float& tmin,
                       float& tmax)
{
    // Solves |s - v*t| = r0 + r1, a quadratic in t whose roots are (b - rd) / a and (b + rd) / a.
    // With centres 10 apart, radii of 1 and a closing speed of 2: a = 4, b = 20, c = 96, d = 16,
    // so they touch at t = 4 and part at t = 6. When the circles already overlap, c is negative
    // and the roots straddle zero.
    const float s[3] = {c1[0] - c0[0], 0, c1[2] - c0[2]};
    const float r = r0 + r1;
    const float c = Dot2D(s, s) - r * r;
    float a = Dot2D(v, v);
    // With almost no relative motion the division by a would blow up, so the pair counts as not
    // colliding, even if it overlaps.
    if (a < 1e-4f)
        return false;
    const float b = Dot2D(v, s);
    const float d = b * b - a * c;
    if (d < 0.0f)
        return false;
    a = 1.0f / a;
    const float rd = std::sqrt(d);
    tmin = (b - rd) * a;
    tmax = (b + rd) * a;
    return true;
}

// The ray from ap along u against segment p..q: ray parameter t >= 0 with
// the segment parameter in [0, 1].
bool RaySegment(const float* ap, const float* u, const float* p, const float* q, float& t)
{
    // Solves ap + u*t = p + v*s with cross products. From (0, 0) with u = (2, 0) against a wall
    // from (4, -1) to (4, 1), d is 4, t = 8 / 4 = 2 and s = 2 / 4 = 0.5, a hit halfway along the
    // wall.
    const float v[3] = {q[0] - p[0], 0, q[2] - p[2]};
    const float w[3] = {ap[0] - p[0], 0, ap[2] - p[2]};
    float d = Cross2D(u, v);
    // Catches a ray parallel to the segment and also a zero velocity, neither of which gives a
    // usable crossing.
    if (std::fabs(d) < 1e-6f)
        return false;
    d = 1.0f / d;
    t = Cross2D(v, w) * d;
    if (t < 0.0f)
        return false;
    const float s = Cross2D(u, w) * d;
    return s >= 0.0f && s <= 1.0f;
}
}  // namespace

ObstacleAvoidanceParams ObstacleAvoidanceParams::ForType(int type)
{
    // Each row holds divisions, rings and depth for types 1 to 4; the weights and the horizon keep
    // their defaults. The last row equals the default pattern, so type 0 samples as densely as
    // type 4.
    static const uint8_t kPattern[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    ObstacleAvoidanceParams p;
    if (type >= 1 && type <= 4)
    {
        p.adaptiveDivs = kPattern[type - 1][0];
        p.adaptiveRings = kPattern[type - 1][1];
        p.adaptiveDepth = kPattern[type - 1][2];
    }
    return p;
}

void ObstacleAvoidanceQuery::Reset()
{
    m_CircleCount = 0;
    m_SegmentCount = 0;
}

void ObstacleAvoidanceQuery::AddCircle(const float* pos, float rad, float weight, const float* vel, const float* dvel)
{
    // When full, the circles added first win, so the nearest or most important should be added
    // first.
    if (m_CircleCount >= kMaxCircles)
        return;
    Circle& c = m_Circles[m_CircleCount++];
    Copy(c.p, pos);
    c.rad = rad;
    c.weight = weight;
    Copy(c.vel, vel);
    Copy(c.dvel, dvel);
}

void ObstacleAvoidanceQuery::AddSegment(const float* p, const float* q)
{
    if (m_SegmentCount >= kMaxSegments)
        return;
    Segment& s = m_Segments[m_SegmentCount++];
    Copy(s.p, p);
    Copy(s.q, q);
}

void ObstacleAvoidanceQuery::Prepare(const float* pos, const float* dvel)
{
    for (int i = 0; i < m_CircleCount; ++i)
    {
        Circle& c = m_Circles[i];
        // Only the ground plane decides which way round an agent passes.
        Set(c.dp, c.p[0] - pos[0], 0, c.p[2] - pos[2]);
        if (Dot2D(c.dp, c.dp) < 1e-5f)
            c.dp[0] = 1.0f;
        // The fallback above gives coinciding centres a direction along +x, which keeps this
        // length from being zero.
        const float len = std::sqrt(Dot2D(c.dp, c.dp));
        c.dp[0] /= len;
        c.dp[2] /= len;
        const float dv[3] = {c.dvel[0] - dvel[0], 0, c.dvel[2] - dvel[2]};
        // Chooses np, the perpendicular of dp on the side towards which the other agent drifts
        // relative to this one; scoring penalises motion that way. Head-on, side is 0 and both
        // agents take the first branch. As their dp are opposite, so are their np, and they swerve
        // to opposite sides of the line between them.
        const float side = dv[0] * c.dp[2] - dv[2] * c.dp[0];
        if (side < 0.01f)
            Set(c.np, -c.dp[2], 0, c.dp[0]);
        else
            Set(c.np, c.dp[2], 0, -c.dp[0]);
    }
    for (int i = 0; i < m_SegmentCount; ++i)
    {
        Segment& s = m_Segments[i];
        float t;
        s.touch = DistancePtSegSqr2D(pos, s.p, s.q, t) < 1e-4f;
    }
}

float ObstacleAvoidanceQuery::ProcessSample(const float* vcand, const float* pos, float rad, const float* vel,
                                            const float* dvel) const
{
    // Starting at the horizon means that later collisions do not count.
    float tmin = m_Params.horizTime;
    float side = 0.0f;
    for (int i = 0; i < m_CircleCount; ++i)
    {
        // A weight of 1 measures the candidate against the other agent's velocity, 0.5 against the
        // average of both: candidate 2, own velocity 2 and other velocity -2 give 4 or 2.
        const Circle& c = m_Circles[i];
        // The other agent is expected to take its weight of the correction.
        const float vab[3] = {vcand[0] - (vel[0] + c.weight * (c.vel[0] - vel[0])), 0,
                              vcand[2] - (vel[2] + c.weight * (c.vel[2] - vel[2]))};
        // Costs something only when the candidate heads towards np and not straight away from the
        // circle. It is added before the sweep test, so circles that are never hit count too.
        side += Clamp(Min(Dot2D(c.dp, vab) * 0.5f + 0.5f, Dot2D(c.np, vab) * 2.0f), 0.0f, 1.0f);
        float htmin = 0, htmax = 0;
        if (!SweepCircleCircle(pos, rad, vab, c.p, c.rad, htmin, htmax))
            continue;
        // Already overlapping: the sooner they part, the better.
        if (htmin < 0.0f && htmax > 0.0f)
            htmin = -htmin * 0.5f;
        // An overlapping pair has a positive time by now: roots of -0.4 and 0.1, nearly apart,
        // give 0.2, while -0.1 and 0.4, pushing deeper, give 0.05 and cost more. Contacts wholly
        // in the past are still negative and are skipped.
        if (htmin >= 0.0f && htmin < tmin)
            tmin = htmin;
    }
    for (int i = 0; i < m_SegmentCount; ++i)
    {
        const Segment& s = m_Segments[i];
        float htmin = 0;
        if (s.touch)
        {
            // The normal depends on the order of the endpoints: for p = (0, 0) and q = (1, 0) it
            // is +z, so only candidates with negative z count as moving away. Sliding along the
            // wall or standing still counts as a hit at time 0.
            const float sdir[3] = {s.q[0] - s.p[0], 0, s.q[2] - s.p[2]};
            const float snorm[3] = {-sdir[2], 0, sdir[0]};
            if (Dot2D(snorm, vcand) < 0.0f)
                continue;  // moving away from the wall it touches
            htmin = 0.0f;
        }
        else if (!RaySegment(pos, vcand, s.p, s.q, htmin))
            continue;
        // Makes walls less urgent than agents: a wall hit at 0.8 competes as 1.6.
        htmin *= 2.0f;
        if (htmin < tmin)
            tmin = htmin;
    }
    if (m_CircleCount > 0)
        side /= float(m_CircleCount);
    const float vpen = m_Params.weightDesVel * (Dist2D(vcand, dvel) * m_InvVmax);
    const float vcpen = m_Params.weightCurVel * (Dist2D(vcand, vel) * m_InvVmax);
    const float spen = m_Params.weightSide * side;
    // The 0.1 keeps an immediate hit finite: with weight 1, tmin = 0 costs 10 and a free run to
    // the horizon about 0.91.
    const float tpen = m_Params.weightToi * (1.0f / (0.1f + tmin * m_InvHorizTime));
    return vpen + vcpen + spen + tpen;
}

int ObstacleAvoidanceQuery::SampleVelocityAdaptive(const float* pos, float rad, float vmax, const float* vel,
                                                   const float* dvel, float* nvel,
                                                   const ObstacleAvoidanceParams& params)
{
    if (m_CircleCount == 0 && m_SegmentCount == 0)
    {
        Copy(nvel, dvel);
        return 0;
    }
    // Cleared before vel and dvel are read, so nvel must not point to either of them.
    Set(nvel, 0, 0, 0);
    if (vmax < 1e-5f)
        return 0;
    m_Params = params;
    m_InvHorizTime = 1.0f / params.horizTime;
    m_InvVmax = 1.0f / vmax;
    Prepare(pos, dvel);

    float pattern[(kMaxPatternDivs * kMaxPatternRings + 1) * 2];
    int npat = 0;
    // The clamps keep the pattern within its buffer of 32 * 4 + 1 points and avoid a division by
    // zero.
    const int ndivs = std::clamp(int(params.adaptiveDivs), 1, kMaxPatternDivs);
    const int nrings = std::clamp(int(params.adaptiveRings), 1, kMaxPatternRings);
    const float da = (1.0f / float(ndivs)) * kPi * 2.0f;
    const float dang = std::atan2(dvel[2], dvel[0]);
    pattern[npat * 2 + 0] = 0;
    pattern[npat * 2 + 1] = 0;
    ++npat;
    for (int j = 0; j < nrings; ++j)
    {
        // Rings run from the outside in: three rings have radii 1, 2/3 and 1/3. Odd rings are
        // turned by half a step so that their points fall between those of their neighbours.
        const float r = float(nrings - j) / float(nrings);
        const float a = dang + ((j & 1) ? da * 0.5f : 0.0f);
        for (int i = 0; i < ndivs; ++i)
        {
            const float ang = a + float(i) * da;
            pattern[npat * 2 + 0] = std::cos(ang) * r;
            pattern[npat * 2 + 1] = std::sin(ang) * r;
            ++npat;
        }
    }

    // With vmax 2, a bias of 0.7 and a desired velocity of (2, 0), the centre is 1.4 and the
    // radius 0.6, so the first outer point lands on the desired velocity itself.
    float cr = vmax * (1.0f - params.velBias);
    float res[3] = {dvel[0] * params.velBias, 0, dvel[2] * params.velBias};
    int ns = 0;
    // The small slack keeps candidates at exactly vmax from being lost to rounding.
    const float limit = (vmax + 0.001f) * (vmax + 0.001f);
    for (int k = 0; k < params.adaptiveDepth; ++k)
    {
        // Each level starts afresh but rescores its own centre first, so the previous best can win
        // again. If no candidate is within the limit, the level yields zero velocity.
        float minPenalty = FLT_MAX;
        float bvel[3] = {0, 0, 0};
        for (int i = 0; i < npat; ++i)
        {
            const float vcand[3] = {res[0] + pattern[i * 2 + 0] * cr, 0, res[2] + pattern[i * 2 + 1] * cr};
            if (vcand[0] * vcand[0] + vcand[2] * vcand[2] > limit)
                continue;
            const float penalty = ProcessSample(vcand, pos, rad, vel, dvel);
            ++ns;
            if (penalty < minPenalty)
            {
                minPenalty = penalty;
                Copy(bvel, vcand);
            }
        }
        Copy(res, bvel);
        cr *= 0.5f;
    }
    Copy(nvel, res);
    return ns;
}
