#pragma once
// Velocity-sampling avoidance: candidates on rings around a centre that moves
// towards the cheapest one, level by level, scored against nearby agents
// (circles) and walls (segments) by how soon they would collide, how far
// they stray from the desired and current velocity and which side they pass.
#include <cstdint>

struct ObstacleAvoidanceParams
{
    float velBias = 0.7f;
    float weightDesVel = 0.2f;
    float weightCurVel = 0.1f;
    float weightSide = 0.8f;
    float weightToi = 1.0f;
    float horizTime = 2.0f;
    uint8_t adaptiveDivs = 7;
    uint8_t adaptiveRings = 3;
    uint8_t adaptiveDepth = 3;

    /// The agents' quality levels: 0 (off) keeps the defaults, 1 to 4 sample
    /// more finely; anything else keeps the defaults.
    static ObstacleAvoidanceParams ForType(int type);
};

class ObstacleAvoidanceQuery
{
public:
    static constexpr int kMaxCircles = 8;
    static constexpr int kMaxSegments = 8;
    static constexpr int kMaxPatternDivs = 32;
    static constexpr int kMaxPatternRings = 4;

    void Reset();
    /// Ignored once eight are held.
    void AddCircle(const float* pos, float rad, float weight, const float* vel, const float* dvel);
    void AddSegment(const float* p, const float* q);

    /// The chosen velocity (y = 0 unless no obstacle was added); returns the
    /// number of candidates scored.
    int SampleVelocityAdaptive(const float* pos, float rad, float vmax, const float* vel, const float* dvel,
                               float* nvel, const ObstacleAvoidanceParams& params);

    int GetCircleCount() const { return m_CircleCount; }
    int GetSegmentCount() const { return m_SegmentCount; }

private:
    struct Circle
    {
        float p[3], vel[3], dvel[3];
        float rad, weight;
        float dp[3], np[3];
    };
    struct Segment
    {
        float p[3], q[3];
        bool touch;
    };
    void Prepare(const float* pos, const float* dvel);
    float ProcessSample(const float* vcand, const float* pos, float rad, const float* vel, const float* dvel) const;

    ObstacleAvoidanceParams m_Params;
    float m_InvHorizTime = 0;
    float m_InvVmax = 0;
    Circle m_Circles[kMaxCircles];
    int m_CircleCount = 0;
    Segment m_Segments[kMaxSegments];
    int m_SegmentCount = 0;
};
