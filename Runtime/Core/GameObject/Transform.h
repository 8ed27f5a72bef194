#pragma once
// Transform: the hierarchy node and pose of every game object.
//
// A transform holds its pose relative to its father (local rotation,
// position and scale), lists its children in a significant order and refers
// to its father (null for a root); each child's father is the transform that
// lists it. Both kinds of link are TaggedReferences: read from a file they
// hold (instance id | 1) until first use. Every walk resolves as it goes.
//
// World values are composed up the father chain on demand. The
// local-to-world matrix is cached per transform with its transform kind
// (TransformKind below). Every pose change invalidates the caches of the
// subtree, raises the script-visible has-changed flag and, when a component
// of the game object listens, sends "OnTransformChanged" with the change
// bits (TransformChangeBits).
//
// This class stays in the core because the game object, its activation and
// its repair all walk transforms; the math it needs (vorna_math) sits below
// the core.
//
// Files: Transform.cpp (life cycle, notices), TransformPose.cpp (pose,
// matrices), TransformHierarchy.cpp (re-parenting, look-up, repair).
// Main thread only; nothing here is locked.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

struct Matrix3x3f;
class MessageIdentifier;
struct MessageData;

/// Kind of a scale or of a whole matrix: bits OR together. kOddNegativeScale
/// never comes alone (a mirroring scale is reported as 6), and a combined
/// kind never has both kUniformScale and kNonUniformScale.
enum TransformKind : uint8_t
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
    kOddNegativeScaleTransform = 4,
};

/// The integer of "OnTransformChanged" and of SendTransformChanged. Children
/// always receive the sender's bits plus kPositionChanged.
enum TransformChangeBits : int
{
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
    kParentChanged = 32,
    kPoseChanged = kPositionChanged | kRotationChanged | kScaleChanged,  // 11
    kEverythingChanged = kPoseChanged | kParentChanged,                    // 43
};

class Transform : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Transform, 4)
public:
    /// Options of SetParent.
    enum SetParentOptions : int
    {
        kWorldPositionStays = 1,
        kDisableNotifications = 8,
    };

    /// Identity pose (a transform attached without Reset is still a valid
    /// node), empty children, no father.
    explicit Transform(int memoryLabel);
    /// Leaves the father's children and releases the children array. The
    /// children are separate objects; their father links are cleared.
    ~Transform() override;

    // --- Object and Component ---

    /// Marks the subtree changed; unless the mode has bit 1 (loaded), also
    /// recomputes the scale kind and sends kPoseChanged.
    void FinishLoad(int mode) override;
    /// Identity pose; sends kEverythingChanged when attached.
    void Reset() override;
    /// Zeroes non-finite pose values and repairs father and children links.
    void CheckConsistency() override;
    /// Part of the check, run by the awake queue before a loaded batch wakes
    /// too: a loop in the father chain above this transform (a file can hold
    /// one) is cut where the chain enters it, with one error naming the
    /// transform cut off, which becomes a root.
    void BreakFatherLoop();
    /// 8 when some component of the game object handles "OnTransformChanged".
    uint32_t GetSupportedMessages() override;
    void SupportedMessagesDidChange(uint32_t mask) override;
    bool HasTransformChangedListeners() const { return m_HasListeners != 0; }

    // --- Local pose ---

    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    void SetLocalPosition(const Vector3f& position);
    /// Stored normalized; shorter than 1e-5 becomes the identity.
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalEulerAngles(const Vector3f& degrees);
    Vector3f GetLocalEulerAngles() const;
    void SetLocalScale(const Vector3f& scale);
    /// Kind of the local scale alone.
    uint8_t GetLocalScaleKind() const { return m_LocalScaleKind; }
    /// Recomputes the local scale kind from the local scale (reads call it).
    void UpdateScaleKind();

    // --- World reads (none changes the pose) ---

    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& outPosition, Quaternionf& outRotation) const;
    /// Also returns the combined transform kind of the chain.
    int GetPositionAndRotationWithKind(Vector3f& outPosition, Quaternionf& outRotation) const;
    Vector3f TransformPoint(const Vector3f& point) const;
    /// A scale component not above 1e-5 in size maps to 0, never infinity.
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;
    Matrix3x3f GetWorldRotationAndScale() const;
    Matrix3x3f GetWorldScale() const;
    Vector3f GetLossyScale() const;

    // --- Matrices ---

    /// The cached local-to-world matrix, computed when invalid.
    Matrix4x4f GetLocalToWorldMatrix();
    /// The same into out; returns the combined transform kind.
    int CalculateTransformMatrix(Matrix4x4f& outMatrix);
    /// Computed recursively, never cached.
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    /// The world scale part of the cached matrix (identity without scale);
    /// returns the combined kind.
    int GetWorldScaleMatrix(Matrix4x4f& outMatrix);
    /// For renderers: with a non-uniform scale, outMatrix has no scale and
    /// outScaleMatrix carries it (outUniformScale 1); otherwise outMatrix is
    /// the full world matrix, outScaleMatrix the identity and
    /// outUniformScale the product of the chain's x scales.
    int CalculateTransformMatrixAndScale(Matrix4x4f& outMatrix, Matrix4x4f& outScaleMatrix,
                                         float& outUniformScale) const;
    /// T·R, or T·R·S when the local scale kind is not 0.
    void GetLocalMatrix(Matrix4x4f& outMatrix) const;

    // --- World setters ---

    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetRotationNoNormalize(const Quaternionf& rotation);
    /// Sets the local scale so that the world rotation-and-scale becomes as
    /// close to the matrix as a scale can make it; the rotation stays.
    void SetWorldRotationAndScale(const Matrix3x3f& worldRotationAndScale);
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionAndRotationSafe(const Vector3f& position, const Quaternionf& rotation);
    /// These three send nothing and leave the cache and has-changed flags
    /// alone: the caller owns telling the hierarchy.
    void SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionWithoutNotification(const Vector3f& position);
    void SetRotationWithoutNotification(const Quaternionf& rotation);
    void MoveLocalPointTo(const Vector3f& localPoint, const Vector3f& worldTarget);
    Vector3f CalculatePositionForLocalPoint(const Vector3f& localPoint, const Vector3f& worldTarget) const;
    /// The axis is in the father's space and must be unit length.
    void RotateAroundLocal(const Vector3f& axis, float angleRadians);
    /// Ignores an axis of squared length not above 1e-5; normalizes it.
    void RotateAroundLocalSafe(const Vector3f& axis, float angleRadians);
    void RotateAround(const Vector3f& worldAxis, float angleRadians);

    // --- Reads and writes that follow pointers only ---
    // For callers that may not load, look up or run anything else (the
    // script bindings' raw fast paths): each declines, doing nothing a full
    // call would not do, where the full call could need more.

    /// True when every father up to the root is a resolved plain Transform,
    /// so that the world reads follow pointers only.
    bool HasResolvedFathers() const;
    /// SetPosition when the fathers are resolved and the subtree is plain
    /// resolved transforms with no listener (nothing to send). False
    /// otherwise, with the position untouched; the subtree may then have
    /// been marked changed, which the full SetPosition does as well.
    bool SetPositionIfQuiet(const Vector3f& position);

    // --- Change notices ---

    /// Invalidates the subtree's caches, raises has-changed, and tells the
    /// listeners (and, with kParentChanged, the activation) of every game
    /// object in the subtree, this one first.
    void SendTransformChanged(int bits);
    /// Invalidates the subtree's caches and raises has-changed; sends nothing.
    void MarkChangedRecursive();
    bool GetHasChanged() const { return m_HasChanged != 0; }
    void SetHasChanged(bool value) { m_HasChanged = value ? 1 : 0; }
    bool IsCacheValid() const { return m_CacheValid != 0; }

    // --- Hierarchy ---

    /// The father, resolving it; null for a root.
    Transform* GetParent() { return ResolveLink(m_Father); }
    const Transform* GetParent() const { return const_cast<Transform*>(this)->GetParent(); }
    int GetChildCount() const { return int(m_Children.size()); }
    /// The child at the index, resolving it; null when gone or out of range.
    Transform* GetChild(int index)
    {
        return unsigned(index) < m_Children.size() ? ResolveLink(m_Children[size_t(index)]) : nullptr;
    }
    Transform& GetRoot();
    /// Number of fathers.
    int GetDepth();
    /// True when other is this transform or one of its fathers.
    bool IsChildOf(Transform& other);

    /// Moves this transform to the end of newFather's children (null makes
    /// it a root). Refused (false, nothing changes) when either game object
    /// is being destroyed, while the old or the new father's game object is
    /// changing its activation (logged), or when newFather is this transform
    /// or one of its descendants. kWorldPositionStays keeps the world pose
    /// (notices 2, 1, 11, then 32), else the local pose stays (notice 43);
    /// kDisableNotifications sends nothing, not even the activation update.
    bool SetParent(Transform* newFather, int options = kWorldPositionStays);
    /// Takes this transform out of its father's children, keeping the order
    /// of the others; the father link itself stays.
    void RemoveFromParent();
    /// Follows a relative path of game-object names ("a/b", "..", "../c");
    /// a path starting with '/' is searched from the roots. Null when not
    /// found or nested deeper than 2000 calls.
    Transform* FindRelativeTransform(const char* path);
    /// Sends to this game object, then to every child's hierarchy, depth
    /// first in child order.
    void SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data);

    // --- Serialized fields, for the field walks ---

    dynamic_array<TaggedReference>& GetChildrenReferences() { return m_Children; }
    TaggedReference& GetFatherReference() { return m_Father; }
    Quaternionf& LocalRotationField() { return m_LocalRotation; }
    Vector3f& LocalPositionField() { return m_LocalPosition; }
    Vector3f& LocalScaleField() { return m_LocalScale; }

private:
    /// A father or child link as a transform, resolving it. A resolved link
    /// to a plain Transform is taken as it is (the walks run this per node).
    static Transform* ResolveLink(TaggedReference& link)
    {
        if (link.IsResolved())
        {
            Object* object = reinterpret_cast<Object*>(link.GetSlot());
            if (!object || object->GetClassId() == kClassId)
                return static_cast<Transform*>(object);
        }
        return link.ResolveAs<Transform>();
    }
    int CalculateTransformMatrixDeep();
    /// SendTransformChanged's marks over a subtree with nothing to send:
    /// false, part marked, at the first listener, unresolved link or
    /// non-plain transform.
    bool MarkChangedIfQuiet();
    /// The plain Transform behind a resolved link, or null with `usable`
    /// false when following it would need a look-up or a cast.
    static Transform* PlainTransformLink(const TaggedReference& link, bool& usable)
    {
        Object* object = reinterpret_cast<Object*>(link.GetSlot());
        usable = link.IsResolved() && (!object || object->GetClassId() == kClassId);
        return usable ? static_cast<Transform*>(object) : nullptr;
    }
    /// One level of InverseTransformPoint: a point in the father's space
    /// into this transform's.
    Vector3f InverseLocalStep(const Vector3f& fatherPoint) const;
    /// Warms the caches for the notice walk over this subtree.
    void PrefetchNoticeTargets(int bits);
    struct NoticeHints;
    /// True when the kept lines were found under what holds now, and not
    /// replayed too often since.
    static bool NoticeHintsStand(const NoticeHints& hints);
    /// Leaves where this walk starts in the hints of the root walked before.
    void LinkNoticeWalk();
    /// Keeps the lines of a look-ahead walk that met `visited` transforms
    /// as the next one's hints.
    void StoreNoticeHints(const uintptr_t* lines, int count, int visited);
    /// Keeps where the walk that followed this one's started (next's), after
    /// this one's own lines.
    void StoreNextWalkHints(const uintptr_t* lines, int count, const Transform& next);
    /// Room for that many lines; false when none could be had (the hints
    /// are then gone).
    bool ReserveNoticeHints(size_t lines);
    /// The notice walk met `visited` transforms (counted up to the
    /// look-ahead's reach): hints found over another count are walked again.
    void NoteNoticeWalkVisited(int visited);
    /// The listeners' message and the activation update of one transform's
    /// notice. False when a listener destroyed the transform, so that its
    /// children are left alone. `removals` comes in as the registry's
    /// removal count and goes out as it is after the listeners.
    bool NotifyGameObject(int bits, uint64_t& removals);
    /// After a plain send to the game object that changed nothing: keeps its
    /// one receiver when the fast call can stand in for the walk.
    void LearnNoticeReceiver(Vorna::GameObject& gameObject);
    struct NoticeReceiver;
    /// True when nothing the learnt receiver was last confirmed under has
    /// moved: the game object's version and id are then the learnt ones.
    static bool NoticeReceiverCountsStand(const NoticeReceiver& learnt, uint64_t removals);
    /// When some list changed or something left the registry since: true,
    /// with the counts and id taken again, when the game object's list is
    /// still the one the receiver was learnt from.
    static bool ConfirmNoticeReceiver(NoticeReceiver& learnt, uint64_t removals);
    void RepairChildLinks();


    // What the notice walk and the matrix pass read sits together after the
    // component header: the flags and the father, then the children and the
    // pose, then the cached matrix. The scale, which the matrix needs only
    // when the scale kind is not 0, comes last. (Aligning the object to a
    // cache line was tried: the padding cost more than the lines it saved.)
    uint8_t m_CacheValid = 0;                   // 0 or 1
    uint8_t m_HasChanged = 0;                   // 0 or 1; cleared by scripts only
    uint8_t m_HasListeners = 0;                 // a component handles "OnTransformChanged"
    uint8_t m_LocalScaleKind = 0;               // TransformKind of m_LocalScale alone
    uint8_t m_CachedKind = 0;                   // combined TransformKind of m_CachedMatrix
    uint8_t m_NoticeWalks = 0;                  // look-ahead walks from here, up to 2
    TaggedReference m_Father;                   // "m_Father"; 0 for a root
    dynamic_array<TaggedReference> m_Children;  // "m_Children"; order is GetChild's
    // Most transforms have at most one child: the children array borrows
    // this slot until a second child makes it grow into an owned buffer, so
    // walking a chain does not miss the cache on a separate buffer per node.
    TaggedReference m_FirstChildSlot;
    Quaternionf m_LocalRotation;                         // "m_LocalRotation"; unit length
    Vector3f m_LocalPosition;                            // "m_LocalPosition"; in the father's space
    Matrix4x4f m_CachedMatrix;                           // local to world; valid while m_CacheValid
    Vector3f m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);  // "m_LocalScale"
    // Where the last look-ahead walk from this transform went (its
    // subtree's transforms, receiver records and receivers, and the game
    // objects and component lists the notice will read), so that the next
    // one asks for all of it at once instead of level by level; after
    // those, where the walk that followed it last time started (that
    // root's transform, receiver, hints and lines), so that it is asked for
    // one walk ahead. While nothing they were found under has moved, a
    // notice asks for them without walking. Owned (std::malloc), as cache
    // lines (NoticeHints in Transform.cpp). Kept from the second walk on, so
    // that the notice every transform sends once it is made allocates
    // nothing.
    NoticeHints* m_NoticeHints = nullptr;
    // The game object's one receiver of "OnTransformChanged", when it has
    // exactly one and that one has a native handler (a renderer, mostly):
    // the notice calls the handler itself instead of walking the component
    // list, for as long as the game object, its list's version and the
    // dispatch table's generation are the ones it was learnt under. Index
    // and id let the walk carry on exactly where a handler that changed the
    // list or destroyed something leaves it. While no component list changed
    // anywhere and nothing left the registry, the game object is not read at
    // all: the notice reads this transform, this record and the receiver.
    // Owned (std::aligned_alloc, one cache line), made when first learnt, so
    // that a transform nobody listens to stays its size.
    NoticeReceiver* m_NoticeReceiver = nullptr;
};

/// The child at the index, resolving it (GetChild).
inline Transform* GetTransformChild(Transform& transform, int index)
{
    return transform.GetChild(index);
}

/// The first active game object whose path of names from a root matches:
/// "A/B/C" starts at any active game object named A, "/A/B" only at roots.
/// Tagged game objects are tried before untagged ones. Returns its
/// transform, or null.
Transform* FindGameObjectByPath(const char* path);

/// The kind of a scale vector alone (the local scale kind rule).
uint8_t ComputeScaleKind(const Vector3f& scale);
