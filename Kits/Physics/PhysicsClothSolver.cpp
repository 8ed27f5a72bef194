// The cloth solver: position-based dynamics. Each step integrates the
// particles under gravity and the external acceleration, then projects the
// constraints a few times (edges against stretching, the far corners of
// neighbouring triangles against bending, the enclosed volume against
// pressure, attachments and target distances last so that they hold),
// collides the particles with the scene's shapes, derives the velocities
// from the moves, tears over-stretched edges and lets a resting cloth fall
// asleep.
//
// Stiffnesses are per step, not per iteration: k' = 1 - (1 - k)^(1/n), so a
// change of the iteration count does not change how stiff the cloth is.
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Kits/Physics/PhysicsClothInternal.h"

using namespace PhysicsKit;

namespace
{
// How fast a damping coefficient of 1 takes the velocity out, per second.
constexpr float kDampingRate = 10.0f;
// Triangles smaller than this count as having no area.
constexpr float kTinyArea = 1e-12f;
// At most this many tears per step: a tear changes the edges checked next.
constexpr uint32_t kMaxTearsPerStep = 16;

// Orders the two indices so that both directions of an edge give one key: (2, 5) and (5, 2) both
// become 0x200000005. BuildClothTopology relies on this, since two triangles sharing an edge
// usually walk it in opposite directions.
uint64_t EdgeKey(uint32_t a, uint32_t b)
{
    return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

// Judged by index and not by area. SplitVertex leaves such a triangle in the slot of one it moved,
// so the loops over the triangles have to skip it.
bool Degenerate(const uint32_t* t)
{
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

// Turns a per-step stiffness into the share of the error that one iteration removes. With 0.9 and
// 4 iterations each pass removes 1 - 0.1^(1/4) = 0.438, and the 0.562 left over, taken four times,
// leaves the intended 0.1. A stiffness of 1 or more returns early, which also keeps a negative
// base out of pow.
float PerStep(float stiffness, uint32_t iterations)
{
    if (stiffness >= 1)
        return 1;
    return 1.0f - std::pow(1.0f - stiffness, 1.0f / float(iterations));
}

// Moves both ends of each link along it towards the rest length, shared out by inverse mass, so
// the lighter end moves further. It works both ways: a stretched link is pulled in and a squashed
// one pushed out. Moves are written to predicted at once, so later links see them. StepCloth uses
// it for the edges and for the bends.
void ProjectLinks(ClothCore& cloth, const std::vector<ClothLink>& links, float stiffness)
{
    std::vector<btVector3>& p = cloth.predicted;
    const std::vector<float>& w = cloth.inverseMass;
    for (const ClothLink& link : links)
    {
        const float wSum = w[link.a] + w[link.b];
        if (wSum <= 0)
            continue;
        const btVector3 d = p[link.b] - p[link.a];
        const float length = d.length();
        if (length <= 1e-9f)
            continue;
        // Worked example: rest 1, length 1.5, both inverse masses 1 and stiffness 1 give a factor
        // of 0.5 / (1.5 * 2) = 1/6. Each end then moves 0.25 and the link is back at length 1.
        const btVector3 correction = d * (stiffness * (length - link.rest) / (length * wSum));
        p[link.a] += correction * w[link.a];
        p[link.b] -= correction * w[link.b];
    }
}

// Scales the enclosed volume towards pressure times restVolume in a single correction spread over
// the whole cloth. The volume is the sum of signed tetrahedra from the origin to each triangle,
// which on a closed surface does not depend on where the origin lies. The gradients must be
// complete before a particle moves, hence the two passes.
void ProjectVolume(ClothCore& cloth, float stiffness)
{
    std::vector<btVector3>& p = cloth.predicted;
    const float target = cloth.pressure * cloth.restVolume;
    std::vector<btVector3> gradient(p.size(), btVector3(0, 0, 0));
    float volume = 0;
    for (size_t t = 0; t + 2 < cloth.triangles.size(); t += 3)
    {
        const uint32_t* tri = &cloth.triangles[t];
        if (Degenerate(tri))
            continue;
        const btVector3& a = p[tri[0]];
        const btVector3& b = p[tri[1]];
        const btVector3& c = p[tri[2]];
        volume += a.dot(b.cross(c)) / 6.0f;
        // The derivative of a · (b × c) / 6 by a is (b × c) / 6. The other two corners follow by
        // cyclic order, and that order must be kept or the push changes sign.
        gradient[tri[0]] += b.cross(c) / 6.0f;
        gradient[tri[1]] += c.cross(a) / 6.0f;
        gradient[tri[2]] += a.cross(b) / 6.0f;
    }
    float denominator = 0;
    for (size_t i = 0; i < p.size(); ++i)
        denominator += cloth.inverseMass[i] * gradient[i].length2();
    if (denominator <= 1e-12f)
        return;
    // The step along the gradients that removes the given share of the volume error, to first
    // order. The denominator is the volume gained per unit of lambda; when it is close to zero the
    // division would blow up, so the function has returned by now.
    const float lambda = -stiffness * (volume - target) / denominator;
    for (size_t i = 0; i < p.size(); ++i)
        p[i] += gradient[i] * (lambda * cloth.inverseMass[i]);
}

/// The targets of skinned cloth: within maxDistance of the target, outside
/// the collision sphere behind it. The sphere applies only when it sits
/// behind the target (distance > 0): a sphere centred on the target would
/// push the particle off it.
void ProjectTargets(ClothCore& cloth)
{
    // Both arrays need one entry per particle, otherwise the cloth counts as having no targets.
    // SplitVertex extends them together with the positions so that a tear does not switch the
    // targets off.
    if (cloth.constrainPositions.size() != cloth.positions.size() ||
        cloth.coefficients.size() != cloth.positions.size())
        return;
    const bool normals = cloth.constrainNormals.size() == cloth.positions.size();
    for (size_t i = 0; i < cloth.positions.size(); ++i)
    {
        const std::array<float, 4>& c = cloth.coefficients[i];
        const float maxDistance = c[0];
        // A negative distance leaves the particle free, of the sphere as well as of the target.
        // Zero pins it exactly onto the target.
        if (maxDistance < 0)
            continue;
        btVector3& p = cloth.predicted[i];
        const btVector3& target = cloth.constrainPositions[i];
        if (normals && c[2] > 0 && c[3] > 0)
        {
            // c[3] is how far the sphere's centre lies behind the target against the normal, and
            // c[2] is its radius. A particle inside is moved out to the surface along the line
            // from the centre; one almost at the centre has no such direction and is left alone.
            const btVector3 centre = target - cloth.constrainNormals[i] * c[3];
            const btVector3 out = p - centre;
            const float length = out.length();
            if (length < c[2] && length > 1e-9f)
                p = centre + out * (c[2] / length);
        }
        // Comes after the sphere so that the distance limit wins when the two disagree. An offset
        // of 0.25 with a limit of 0.1 is scaled by 0.4 and ends on the limit.
        const btVector3 offset = p - target;
        const float length = offset.length();
        if (length > maxDistance)
            p = length > 0 ? target + offset * (maxDistance / length) : target;
    }
}

// Keeps the deepest contact of one particle against one shape. Depth starts at zero, so contacts
// that are still apart are never taken, and callers read a depth of zero as no touch.
struct ParticleContact : btCollisionWorld::ContactResultCallback
{
    btVector3 normal{0, 0, 0};
    btVector3 point{0, 0, 0};
    float depth = 0;

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // The normal is on B, pointing at A; the particle may be either.
        const float penetration = -cp.getDistance();
        if (penetration > depth)
        {
            depth = penetration;
            // The callers mark the particle's object with user index -2, which is how the two
            // sides are told apart. Whichever side it is on, the normal comes out pointing from
            // the shape to the particle and the point lies on the shape.
            const bool particleIsA = wrap0->getCollisionObject()->getUserIndex() == -2;
            normal = particleIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
            point = particleIsA ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
        }
        return 0;
    }
};

// The lower corner of the predicted particles' bounds, widened by margin. With no particles the
// corners come out inverted; StepCloth returns before that can arise.
btVector3 ClothMin(const ClothCore& cloth, float margin)
{
    btVector3 low(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    for (const btVector3& p : cloth.predicted)
        low.setMin(p);
    return low - btVector3(margin, margin, margin);
}

btVector3 ClothMax(const ClothCore& cloth, float margin)
{
    btVector3 high(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
    for (const btVector3& p : cloth.predicted)
        high.setMax(p);
    return high + btVector3(margin, margin, margin);
}

/// Pushes the particles out of the scene's solid shapes, one Bullet pair
/// test per particle inside a shape's bounds. Shapes whose bounds miss the
/// cloth cost one box test.
void CollideWithShapes(ClothCore& cloth, float seconds)
{
    SceneCore& scene = *cloth.scene;
    if (scene.actors.empty())
        return;
    const float margin = cloth.thickness;
    const btVector3 clothLow = ClothMin(cloth, margin), clothHigh = ClothMax(cloth, margin);
    btSphereShape sphere(cloth.thickness);
    btCollisionObject particle;
    particle.setCollisionShape(&sphere);
    particle.setUserIndex(-2);
    // One bit per group: a shape in group 3 is tested only if bit 3 of this mask is set.
    const uint32_t collides = scene.groupCollision[cloth.group];
    const bool twoWay = cloth.has(kClothCollisionTwoway) && cloth.collisionResponse > 0;
    for (ActorCore* actor : scene.actors)
        for (ShapeCore* shape : actor->solid)
        {
            if (!shape->bt || !((collides >> shape->group) & 1))
                continue;
            const btTransform pose = ShapeWorldTransform(*shape);
            btVector3 low, high;
            shape->bt->getAabb(pose, low, high);
            if (!TestAabbAgainstAabb2(low, high, clothLow, clothHigh))
                continue;
            // A stand-alone object holding just this shape at its world pose, so that a contact
            // belongs to this shape and not to the rest of the actor. It keeps Bullet's default
            // user index of -1 and so cannot be taken for the particle.
            btCollisionObject object;
            object.setCollisionShape(shape->bt.get());
            object.setWorldTransform(pose);
            low -= btVector3(margin, margin, margin);
            high += btVector3(margin, margin, margin);
            for (size_t i = 0; i < cloth.predicted.size(); ++i)
            {
                btVector3& p = cloth.predicted[i];
                // Immovable particles stay put, and attached ones are already placed on their
                // anchor, from which a push would take them. The point test spares the much dearer
                // pair test.
                if (cloth.inverseMass[i] <= 0 || cloth.attached[i] || !TestPointAgainstAabb2(low, high, p))
                    continue;
                particle.setWorldTransform(btTransform(btQuaternion::getIdentity(), p));
                ParticleContact contact;
                scene.world->contactPairTest(&particle, &object, contact);
                if (contact.depth <= 0)
                    continue;
                const btVector3 push = contact.normal * contact.depth;
                p += push;
                // StepCloth clears this mark when it integrates and reads it afterwards to apply
                // friction.
                cloth.touching[i] = 1;
                if (twoWay && actor->isSimulated() && seconds > 0)
                {
                    const float mass = 1.0f / cloth.inverseMass[i];
                    // The impulse that would give the particle's mass the pushed distance within
                    // the step, turned round and scaled by the response. A mass of 0.01 pushed
                    // 0.02 in 0.02 seconds at response 1 gives 0.01.
                    const btVector3 impulse = -push * (mass * cloth.collisionResponse / seconds);
                    // Bullet takes the lever arm relative to the centre of mass, not a world
                    // point.
                    actor->body->applyImpulse(impulse, contact.point - actor->body->getCenterOfMassPosition());
                    WakeActor(*actor, kDefaultWakeCounter);
                }
            }
        }
}

/// Pushes apart particles closer than twice the self-collision thickness
/// that were not that close at rest (neighbours in the mesh are).
void CollideWithSelf(ClothCore& cloth)
{
    const float reach = 2 * cloth.selfCollisionThickness;
    if (reach <= 0)
        return;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
    // A particle flung far off (or to no finite place) shares the outermost
    // cell rather than overflowing the cell's coordinates.
    auto cellOf = [reach](const btVector3& p, int out[3]) {
        for (int k = 0; k < 3; ++k)
        {
            const float cell = std::floor(p[k] / reach);
            // Converting a float beyond int's range is undefined, hence the clamp before the cast;
            // a coordinate that is not finite goes to cell 0.
            out[k] = std::isfinite(cell) ? int(std::clamp(cell, -1.0e6f, 1.0e6f)) : 0;
        }
    };
    auto key = [](int x, int y, int z) {
        // Packs three 21-bit coordinates into one key. Twenty-one bits hold -1048576 to 1048575,
        // so the clamped range of one million, and the neighbour one cell past it, do not wrap
        // onto other cells.
        return (uint64_t(uint32_t(x) & 0x1FFFFF) << 42) | (uint64_t(uint32_t(y) & 0x1FFFFF) << 21) |
               uint64_t(uint32_t(z) & 0x1FFFFF);
    };
    std::vector<btVector3>& p = cloth.predicted;
    for (uint32_t i = 0; i < p.size(); ++i)
    {
        int c[3];
        cellOf(p[i], c);
        cells[key(c[0], c[1], c[2])].push_back(i);
    }
    for (uint32_t i = 0; i < p.size(); ++i)
    {
        int c[3];
        cellOf(p[i], c);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                {
                    auto found = cells.find(key(c[0] + dx, c[1] + dy, c[2] + dz));
                    if (found == cells.end())
                        continue;
                    for (uint32_t j : found->second)
                    {
                        // Takes each pair once, from its lower index, and skips the particle
                        // itself.
                        if (j <= i)
                            continue;
                        const float wSum = cloth.inverseMass[i] + cloth.inverseMass[j];
                        // The rest distance is compared with the same reach, or mesh neighbours
                        // would be forced apart against their own edges. The copy made by a tear
                        // shares its source's rest position and so is not pushed off it here.
                        if (wSum <= 0 || (cloth.rest[i] - cloth.rest[j]).length() <= reach)
                            continue;
                        const btVector3 d = p[j] - p[i];
                        const float length = d.length();
                        if (length >= reach || length <= 1e-9f)
                            continue;
                        // The factor is negative because length is below reach, so the updates
                        // move the ends apart. With reach 0.02, length 0.01 and inverse masses of
                        // 1 it is -0.5, and each particle backs off by 0.005.
                        const btVector3 correction = d * ((length - reach) / (length * wSum));
                        p[i] += correction * cloth.inverseMass[i];
                        p[j] -= correction * cloth.inverseMass[j];
                    }
                }
    }
}

/// Holds each attached particle on its shape; the pull it resisted moves a
/// two-way attachment's body and lets a tearable one go when too strong.
void ProjectAttachments(ClothCore& cloth, float seconds, bool last)
{
    if (cloth.attachments.empty())
        return;
    PhysicsSDKCore& core = *cloth.scene->handle.core;
    // How far the particle may be from its anchor before a tearable attachment lets go. A factor
    // of 1.5 with a mean edge of 0.1 and a thickness of 0.02 allows 0.05. The thickness serves as
    // a floor for very fine meshes.
    const float tearDistance = (cloth.attachmentTearFactor - 1.0f) * std::max(cloth.meanEdgeLength, cloth.thickness);
    bool changed = false;
    for (ClothAttachment& attachment : cloth.attachments)
    {
        ShapeCore* shape = core.shapes.find(attachment.shape);
        if (!shape)
        {
            // The top bit marks an entry for removal after the loop; erasing here would invalidate
            // the loop's iterators.
            attachment.flags |= 0x80000000u; // released under the cloth
            changed = true;
            continue;
        }
        const btVector3 anchor = ShapeWorldTransform(*shape) * attachment.local;
        btVector3& p = cloth.predicted[attachment.particle];
        const btVector3 pull = p - anchor;
        // Tearing and the impulse below wait for the last iteration, so that each is applied once
        // per step however many iterations run. A released particle keeps its predicted place
        // instead of being put back.
        if (last && (attachment.flags & kClothAttachmentTearable) && pull.length() > tearDistance)
        {
            attachment.flags |= 0x80000000u;
            changed = true;
            continue;
        }
        if (last && (attachment.flags & kClothAttachmentTwoway) && shape->actor->isSimulated() && seconds > 0)
        {
            // An estimate of one particle's mass from density times the square of the mean edge,
            // with a floor for the area: density 1 and edges of 0.1 give 0.01.
            const float mass = cloth.density * std::max(cloth.meanEdgeLength * cloth.meanEdgeLength, 1e-6f);
            const btVector3 impulse = pull * (mass * cloth.attachmentResponse / seconds);
            ActorCore& actor = *shape->actor;
            actor.body->applyImpulse(impulse, anchor - actor.body->getCenterOfMassPosition());
            WakeActor(actor, kDefaultWakeCounter);
        }
        p = anchor;
    }
    if (!changed)
        return;
    std::vector<ClothAttachment>& list = cloth.attachments;
    list.erase(std::remove_if(list.begin(), list.end(), [](const ClothAttachment& a) { return a.flags & 0x80000000u; }),
               list.end());
    // Rebuilt from the surviving list, so that a particle still held by another entry stays
    // marked.
    std::fill(cloth.attached.begin(), cloth.attached.end(), 0);
    for (const ClothAttachment& a : list)
        cloth.attached[a.particle] = 1;
}

/// Splits vertex s so that the triangles around it on b's side of the plane
/// through s perpendicular to (b - s) move to a new copy of s. The moved
/// triangles' old slots become degenerate and the moved ones are appended.
bool SplitVertex(ClothCore& cloth, uint32_t s, uint32_t b)
{
    const btVector3 origin = cloth.positions[s];
    const btVector3 direction = cloth.positions[b] - origin;
    std::vector<size_t> moved, kept;
    for (size_t t = 0; t + 2 < cloth.triangles.size(); t += 3)
    {
        const uint32_t* tri = &cloth.triangles[t];
        if (Degenerate(tri) || (tri[0] != s && tri[1] != s && tri[2] != s))
            continue;
        const btVector3 centroid = (cloth.positions[tri[0]] + cloth.positions[tri[1]] + cloth.positions[tri[2]]) / 3;
        ((centroid - origin).dot(direction) > 0 ? moved : kept).push_back(t);
    }
    if (moved.empty() || kept.empty())
        return false;
    const PhysicsMeshData& data = cloth.meshData;
    const size_t newParticles = cloth.positions.size() + 1;
    // The old slots stay in the list, so each moved triangle costs three more indices: moving two
    // adds six. A limit of the user's buffers counts only if that buffer was given.
    const size_t newIndices = cloth.triangles.size() + moved.size() * 3;
    if (newParticles > kMaxClothVertices || (data.verticesPosBegin && newParticles > data.maxVertices) ||
        (data.indicesBegin && newIndices > data.maxIndices) ||
        (data.parentIndicesBegin && newParticles > data.maxParentIndices))
        return false;

    const uint32_t copy = uint32_t(cloth.positions.size());
    // The per-particle arrays must grow in step, as they share one index. The parent is the vertex
    // split just now, which may itself be a copy.
    cloth.positions.push_back(cloth.positions[s]);
    cloth.predicted.push_back(cloth.predicted[s]);
    cloth.velocities.push_back(cloth.velocities[s]);
    cloth.rest.push_back(cloth.rest[s]);
    cloth.inverseMass.push_back(cloth.inverseMass[s]);
    cloth.parents.push_back(s);
    cloth.touching.push_back(0);
    cloth.attached.push_back(0);
    for (std::vector<btVector3>* targets : {&cloth.constrainPositions, &cloth.constrainNormals})
        if (targets->size() == copy)
            targets->push_back((*targets)[s]);
    if (cloth.coefficients.size() == copy)
        cloth.coefficients.push_back(cloth.coefficients[s]);
    for (size_t t : moved)
    {
        // Works on a local copy, since the slot is overwritten next and the insert may reallocate
        // the list.
        uint32_t tri[3];
        std::memcpy(tri, &cloth.triangles[t], sizeof(tri));
        for (uint32_t& index : tri)
            if (index == s)
                index = copy;
        cloth.triangles[t + 1] = cloth.triangles[t + 2] = cloth.triangles[t];
        cloth.triangles.insert(cloth.triangles.end(), tri, tri + 3);
    }
    return true;
}

// Must run after StepCloth has stored the new positions, because it measures those. With a tear
// factor of 2 an edge resting at 0.1 tears beyond 0.2. If one end cannot be split the other is
// tried, and only splits that succeed count towards the limit. The edge list stays fixed during
// the loop and is rebuilt once at the end.
void Tear(ClothCore& cloth)
{
    uint32_t tears = 0;
    for (size_t e = 0; e < cloth.edges.size() && tears < kMaxTearsPerStep; ++e)
    {
        const ClothLink link = cloth.edges[e];
        if ((cloth.positions[link.a] - cloth.positions[link.b]).length() <= cloth.tearFactor * link.rest)
            continue;
        if (SplitVertex(cloth, link.a, link.b) || SplitVertex(cloth, link.b, link.a))
            ++tears;
    }
    if (tears > 0)
        BuildClothTopology(cloth);
}

// The cloth sleeps once its fastest particle has stayed below sleepVelocity until the counter runs
// out; one fast particle refills it. A counter of 0.4 lasts about 20 steps of 0.02 seconds. Speeds
// are compared squared to avoid the roots.
void UpdateSleep(ClothCore& cloth, float seconds)
{
    float fastest = 0;
    for (const btVector3& v : cloth.velocities)
        fastest = std::max(fastest, v.length2());
    if (fastest >= cloth.sleepVelocity * cloth.sleepVelocity)
    {
        cloth.wakeCounter = std::max(cloth.wakeCounter, cloth.wakeCounterReset);
        return;
    }
    cloth.wakeCounter -= seconds;
    if (cloth.wakeCounter > 0)
        return;
    cloth.wakeCounter = 0;
    cloth.sleeping = true;
    std::fill(cloth.velocities.begin(), cloth.velocities.end(), btVector3(0, 0, 0));
}

// Narrows to the buffer's index type and copies bytewise, because the user's stride need not leave
// the address aligned for T.
template <class T>
void StoreIndex(uint8_t* at, uint32_t value)
{
    const T narrow = T(value);
    std::memcpy(at, &narrow, sizeof(T));
}
} // namespace

// Derives the edges, bends, mean edge length and inverse masses from the triangles and the rest
// positions, so a stretched cloth keeps its original lengths when it is rebuilt after a tear. It
// overwrites the inverse masses. The rest array must match the positions in size.
void BuildClothTopology(ClothCore& cloth)
{
    cloth.edges.clear();
    cloth.bends.clear();
    // Each edge with the far corner of the first triangle found on it.
    std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> edgeCorner;
    std::vector<float> area(cloth.positions.size(), 0.0f);
    double totalLength = 0;
    for (size_t t = 0; t + 2 < cloth.triangles.size(); t += 3)
    {
        const uint32_t* tri = &cloth.triangles[t];
        if (Degenerate(tri))
            continue;
        const float a = 0.5f * (cloth.rest[tri[1]] - cloth.rest[tri[0]]).cross(cloth.rest[tri[2]] - cloth.rest[tri[0]]).length();
        for (int k = 0; k < 3; ++k)
        {
            area[tri[k]] += a / 3;
            // The corner opposite the edge. Triangles (0, 1, 2) and (0, 2, 3) share edge 0-2 with
            // far corners 1 and 3: that gives five edges and one bend, 1-3.
            const uint32_t u = tri[k], v = tri[(k + 1) % 3], far = tri[(k + 2) % 3];
            const uint64_t key = EdgeKey(u, v);
            auto found = edgeCorner.find(key);
            if (found == edgeCorner.end())
            {
                edgeCorner.emplace(key, std::make_pair(far, uint32_t(cloth.edges.size())));
                const float rest = (cloth.rest[u] - cloth.rest[v]).length();
                cloth.edges.push_back({u, v, rest});
                totalLength += rest;
            }
            else if (found->second.first != far)
                cloth.bends.push_back({found->second.first, far, (cloth.rest[found->second.first] - cloth.rest[far]).length()});
        }
    }
    cloth.meanEdgeLength = cloth.edges.empty() ? 0 : float(totalLength / double(cloth.edges.size()));
    cloth.inverseMass.resize(cloth.positions.size());
    for (size_t i = 0; i < cloth.positions.size(); ++i)
    {
        // Each triangle has given a third of its area to each corner. The floor keeps the inverse
        // mass finite for a particle that no triangle uses.
        const float mass = cloth.density * std::max(area[i], kTinyArea);
        cloth.inverseMass[i] = 1.0f / mass;
    }
    cloth.dirty = true;
}

// The same signed sum as in ProjectVolume, over the stored instead of the predicted positions. A
// surface wound inwards gives a negative result.
float ClothVolume(const ClothCore& cloth)
{
    float volume = 0;
    for (size_t t = 0; t + 2 < cloth.triangles.size(); t += 3)
    {
        const uint32_t* tri = &cloth.triangles[t];
        if (!Degenerate(tri))
            volume += cloth.positions[tri[0]].dot(cloth.positions[tri[1]].cross(cloth.positions[tri[2]])) / 6.0f;
    }
    return volume;
}

// Fixes each free particle that touches the shape at its present place, kept in the shape's own
// space so that ProjectAttachments can carry it along. Particles already attached keep their first
// hold. The probe is the one CollideWithShapes uses.
void AttachClothToShape(ClothCore& cloth, ShapeCore& shape, uint32_t flags)
{
    if (!shape.bt)
        return;
    const btTransform pose = ShapeWorldTransform(shape);
    btSphereShape sphere(cloth.thickness);
    btCollisionObject particle;
    particle.setCollisionShape(&sphere);
    particle.setUserIndex(-2);
    btCollisionObject object;
    object.setCollisionShape(shape.bt.get());
    object.setWorldTransform(pose);
    for (uint32_t i = 0; i < cloth.positions.size(); ++i)
    {
        if (cloth.attached[i])
            continue;
        particle.setWorldTransform(btTransform(btQuaternion::getIdentity(), cloth.positions[i]));
        ParticleContact contact;
        cloth.scene->world->contactPairTest(&particle, &object, contact);
        // Touching within the thickness counts as inside.
        if (contact.depth <= 0)
            continue;
        cloth.attachments.push_back({shape.handle, i, pose.inverse() * cloth.positions[i], flags});
        cloth.attached[i] = 1;
    }
}

void StepCloth(ClothCore& cloth, float seconds)
{
    // Written as a negation so that a NaN step is rejected too.
    if (cloth.sleeping || cloth.has(kClothStatic) || !(seconds > 0) || cloth.positions.empty())
        return;
    const btVector3 acceleration =
        cloth.externalAcceleration + (cloth.has(kClothGravity) ? cloth.scene->gravity : btVector3(0, 0, 0));
    // Exponential, so two half steps damp as much as one whole step. A damping of 1 over 0.02
    // seconds keeps exp(-0.2), about 0.82 of the velocity.
    const float keep = cloth.has(kClothDamping) ? std::exp(-cloth.damping * kDampingRate * seconds) : 1.0f;
    for (size_t i = 0; i < cloth.positions.size(); ++i)
    {
        // The velocity is updated first and the position then uses the new one, the semi-implicit
        // Euler order, which is more stable than the reverse.
        cloth.velocities[i] = (cloth.velocities[i] + acceleration * seconds) * keep;
        cloth.predicted[i] = cloth.positions[i] + cloth.velocities[i] * seconds;
        cloth.touching[i] = 0;
    }

    const uint32_t n = cloth.solverIterations;
    const float stretch = PerStep(cloth.stretchingStiffness, n);
    const float bend = PerStep(cloth.bendingStiffness, n);
    const bool pressure = cloth.has(kClothPressure) && cloth.restVolume > 0;
    for (uint32_t iteration = 0; iteration < n; ++iteration)
    {
        ProjectLinks(cloth, cloth.edges, stretch);
        if (cloth.has(kClothBending) && bend > 0)
            ProjectLinks(cloth, cloth.bends, bend);
        if (pressure)
            ProjectVolume(cloth, 1.0f / float(n - iteration));
        if (cloth.has(kClothSelfCollision))
            CollideWithSelf(cloth);
        ProjectAttachments(cloth, seconds, iteration + 1 == n);
        ProjectTargets(cloth);
    }
    // Runs once, after the iterations, so the shapes have the last word on the positions and a
    // two-way push reaches a body once per shape and step.
    if (!cloth.has(kClothDisableCollision))
        CollideWithShapes(cloth, seconds);

    const float inverseSeconds = 1.0f / seconds;
    for (size_t i = 0; i < cloth.positions.size(); ++i)
    {
        // Taken from the whole move, so that what the constraints and collisions corrected also
        // shows in the velocity. Friction then slows the velocity carried into the next step, not
        // the move just made.
        btVector3 velocity = (cloth.predicted[i] - cloth.positions[i]) * inverseSeconds;
        if (cloth.touching[i] && cloth.friction > 0)
            velocity *= 1.0f - cloth.friction;
        cloth.velocities[i] = velocity;
        cloth.positions[i] = cloth.predicted[i];
    }
    if (cloth.has(kClothTearable))
        Tear(cloth);
    cloth.dirty = true;
    // Last, because it judges the velocities derived above and may clear them.
    UpdateSleep(cloth, seconds);
}

// Copies the state into the buffers the user supplied, each clipped to its capacity, with the
// counts written reporting what was stored. Buffers and count pointers left null are skipped.
// Normals are written only along with positions.
void WriteClothBuffers(ClothCore& cloth)
{
    cloth.dirty = false;
    const PhysicsMeshData& data = cloth.meshData;
    const uint32_t vertexCount = uint32_t(cloth.positions.size());
    const bool shortIndices = (data.flags & kMeshData16BitIndices) != 0;
    if (data.verticesPosBegin)
    {
        const uint32_t count = std::min(vertexCount, data.maxVertices);
        auto* bytes = static_cast<uint8_t*>(data.verticesPosBegin);
        for (uint32_t i = 0; i < count; ++i)
        {
            const float v[3] = {cloth.positions[i].x(), cloth.positions[i].y(), cloth.positions[i].z()};
            std::memcpy(bytes + size_t(i) * data.verticesPosByteStride, v, 12);
        }
        if (data.verticesNormalBegin)
        {
            std::vector<btVector3> normals(vertexCount, btVector3(0, 0, 0));
            for (size_t t = 0; t + 2 < cloth.triangles.size(); t += 3)
            {
                const uint32_t* tri = &cloth.triangles[t];
                if (Degenerate(tri))
                    continue;
                // Left unnormalised: its length is twice the triangle's area, so larger triangles
                // weigh more in the vertex normal.
                const btVector3 n = (cloth.positions[tri[1]] - cloth.positions[tri[0]])
                                        .cross(cloth.positions[tri[2]] - cloth.positions[tri[0]]);
                for (int k = 0; k < 3; ++k)
                    normals[tri[k]] += n;
            }
            auto* out = static_cast<uint8_t*>(data.verticesNormalBegin);
            for (uint32_t i = 0; i < count; ++i)
            {
                const float length = normals[i].length();
                const btVector3 n = length > 1e-12f ? normals[i] / length : btVector3(0, 0, 0);
                const float v[3] = {n.x(), n.y(), n.z()};
                std::memcpy(out + size_t(i) * data.verticesNormalByteStride, v, 12);
            }
        }
        if (data.numVerticesPtr)
            *data.numVerticesPtr = count;
    }
    if (data.indicesBegin)
    {
        // Degenerate slots are written out too, as triangles without area, so the others keep
        // their place in the buffer.
        const uint32_t count = std::min(uint32_t(cloth.triangles.size()), data.maxIndices);
        auto* bytes = static_cast<uint8_t*>(data.indicesBegin);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* at = bytes + size_t(i) * data.indicesByteStride;
            shortIndices ? StoreIndex<uint16_t>(at, cloth.triangles[i]) : StoreIndex<uint32_t>(at, cloth.triangles[i]);
        }
        if (data.numIndicesPtr)
            *data.numIndicesPtr = count;
    }
    if (data.parentIndicesBegin)
    {
        const uint32_t count = std::min(vertexCount, data.maxParentIndices);
        auto* bytes = static_cast<uint8_t*>(data.parentIndicesBegin);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* at = bytes + size_t(i) * data.parentIndicesByteStride;
            shortIndices ? StoreIndex<uint16_t>(at, cloth.parents[i]) : StoreIndex<uint32_t>(at, cloth.parents[i]);
        }
        if (data.numParentIndicesPtr)
            *data.numParentIndicesPtr = count;
    }
}
