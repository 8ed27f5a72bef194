// The value types of the engine assembly cross into native code by address,
// so their managed layouts must be the native types' layouts byte for byte.
// The sizes and offsets come from the runtime's view of the loaded engine
// assembly, not from the C# source.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/IMGUI/ScriptBindings/GUIRecords.h"
#include "Runtime/IMGUI/ScriptBindings/GUIStyleRecords.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/BitField.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Compares the memory layout of managed value types, as the runtime reports it, with an expected
// table of sizes and field offsets. LayoutOf queries the runtime for one class, and ExpectLayouts
// holds the answer against each row, field by field and in order. Where a native type exists, the
// expected numbers are measured by the compiler with sizeof and offsetof, so a change on either
// side fails. The other tables use recorded numbers, which have to be updated by hand when a
// record changes on purpose.
struct FieldAt
{
    std::string name;
    size_t offset;
};

// A size of 0 with no fields also stands for a class that was not found, which then fails against
// a row's real size.
struct ManagedLayout
{
    size_t size = 0;
    std::vector<FieldAt> fields;  // instance fields in declaration order
};

ManagedLayout LayoutOf(const char* className)
{
    ManagedLayout layout;
    MonoClass* klass = mono_test::EngineClass(className);
    if (klass == nullptr)
        return layout;
    uint32_t alignment = 0;
    // The size is that of the bare value, without the object header. The runtime also reports the
    // alignment, which is not used here.
    layout.size = size_t(mono_class_value_size(klass, &alignment));
    // The runtime keeps its place in this pointer. It must start as null, and the walk ends when
    // no field comes back.
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
        // Statics and constants take no room in an instance, so counting them would break the
        // comparison of field numbers. For the rest the header is subtracted: a first field
        // reported at sizeof(MonoObject) becomes offset 0.
        if (mono_field_get_flags(field) & 0x10)  // static
            continue;
        // A value type's field offsets count the object header of its boxed
        // form.
        layout.fields.push_back({mono_field_get_name(field), size_t(mono_field_get_offset(field)) - sizeof(MonoObject)});
    }
    return layout;
}

// Gives a failed comparison the whole layout to print, for example "8 bytes: x@0 y@4" for two
// floats.
std::string Describe(const ManagedLayout& layout)
{
    std::string text = std::to_string(layout.size) + " bytes:";
    for (const FieldAt& field : layout.fields)
        text += " " + field.name + "@" + std::to_string(field.offset);
    return text;
}

// One row of a table. The names are the managed ones, in managed declaration order, even where the
// offset comes from a native member with another name.
struct Expected
{
    const char* managed;
    size_t nativeSize;
    std::vector<FieldAt> fields;
};

// The skinning record the mesh code will read: four weights, then four bone
// indices.
struct BoneInfluenceLayout
{
    // The weights take bytes 0 to 15, so the indices start at 16 and the record ends at 32.
    float weight[4];
    int32_t boneIndex[4];
};

// Fields are matched by position, so two swapped fields fail even if the set of names is the same.
// The class name is put in the trace because many rows share these few lines.
void ExpectLayouts(const std::vector<Expected>& cases)
{
    for (const Expected& expected : cases)
    {
        SCOPED_TRACE(expected.managed);
        const ManagedLayout layout = LayoutOf(expected.managed);
        EXPECT_EQ(layout.size, expected.nativeSize) << Describe(layout);
        // Asserted because the loop below indexes both lists with one counter. A failure leaves
        // the function, so the rows after it are not checked in that run; a wrong size alone lets
        // them go on.
        ASSERT_EQ(layout.fields.size(), expected.fields.size()) << Describe(layout);
        for (size_t i = 0; i < expected.fields.size(); ++i)
        {
            EXPECT_EQ(layout.fields[i].name, expected.fields[i].name);
            EXPECT_EQ(layout.fields[i].offset, expected.fields[i].offset) << expected.fields[i].name;
        }
    }
}

// Passes the member text straight to offsetof, so an array element can be named as well: weight[2]
// of the bone record gives 8.
#define VORNA_AT(type, member) offsetof(type, member)

std::vector<FieldAt> MatrixFields()
{
    // Column by column: m<row><column> lies at m_Data[row + 4 column].
    std::vector<FieldAt> fields;
    // The column loop is the outer one because fields are compared in declaration order, which
    // runs m00, m10, m20, m30, m01. For m12 the index is 1 + 4 * 2 = 9, which is byte 36.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            fields.push_back({"m" + std::to_string(row) + std::to_string(column),
                              VORNA_AT(Matrix4x4f, m_Data) + sizeof(float) * size_t(row + 4 * column)});
    return fields;
}
}  // namespace

TEST(ValueTypeLayout, EachValueTypeMatchesItsNativeCounterpart)
{
    // Each pair ties a managed name to the native member that has to lie at the same place, and
    // the two may be named differently: extents goes with m_Extent, and the mask's value with
    // m_Bits. Adding, removing or moving a field on one side means changing the other side and
    // this row together.
    const std::vector<Expected> cases = {
        {"Vector2", sizeof(Vector2f), {{"x", VORNA_AT(Vector2f, x)}, {"y", VORNA_AT(Vector2f, y)}}},
        {"Vector3", sizeof(Vector3f), {{"x", VORNA_AT(Vector3f, x)}, {"y", VORNA_AT(Vector3f, y)}, {"z", VORNA_AT(Vector3f, z)}}},
        {"Vector4",
         sizeof(Vector4f),
         {{"x", VORNA_AT(Vector4f, x)}, {"y", VORNA_AT(Vector4f, y)}, {"z", VORNA_AT(Vector4f, z)}, {"w", VORNA_AT(Vector4f, w)}}},
        {"Quaternion",
         sizeof(Quaternionf),
         {{"x", VORNA_AT(Quaternionf, x)},
          {"y", VORNA_AT(Quaternionf, y)},
          {"z", VORNA_AT(Quaternionf, z)},
          {"w", VORNA_AT(Quaternionf, w)}}},
        {"Matrix4x4", sizeof(Matrix4x4f), MatrixFields()},
        {"Color",
         sizeof(ColorRGBAf),
         {{"r", VORNA_AT(ColorRGBAf, r)}, {"g", VORNA_AT(ColorRGBAf, g)}, {"b", VORNA_AT(ColorRGBAf, b)}, {"a", VORNA_AT(ColorRGBAf, a)}}},
        {"Color32",
         sizeof(ColorRGBA32),
         {{"r", VORNA_AT(ColorRGBA32, r)},
          {"g", VORNA_AT(ColorRGBA32, g)},
          {"b", VORNA_AT(ColorRGBA32, b)},
          {"a", VORNA_AT(ColorRGBA32, a)}}},
        {"Rect",
         sizeof(Rectf),
         {{"x", VORNA_AT(Rectf, x)}, {"y", VORNA_AT(Rectf, y)}, {"width", VORNA_AT(Rectf, width)}, {"height", VORNA_AT(Rectf, height)}}},
        {"Bounds", sizeof(AABB), {{"center", VORNA_AT(AABB, m_Center)}, {"extents", VORNA_AT(AABB, m_Extent)}}},
        {"Keyframe",
         sizeof(Keyframe),
         {{"time", VORNA_AT(Keyframe, time)},
          {"value", VORNA_AT(Keyframe, value)},
          {"inSlope", VORNA_AT(Keyframe, inSlope)},
          {"outSlope", VORNA_AT(Keyframe, outSlope)}}},
        {"LayerMask", sizeof(BitField), {{"value", VORNA_AT(BitField, m_Bits)}}},
        {"BoneWeight",
         sizeof(BoneInfluenceLayout),
         {{"weight0", VORNA_AT(BoneInfluenceLayout, weight[0])},
          {"weight1", VORNA_AT(BoneInfluenceLayout, weight[1])},
          {"weight2", VORNA_AT(BoneInfluenceLayout, weight[2])},
          {"weight3", VORNA_AT(BoneInfluenceLayout, weight[3])},
          {"boneIndex0", VORNA_AT(BoneInfluenceLayout, boneIndex[0])},
          {"boneIndex1", VORNA_AT(BoneInfluenceLayout, boneIndex[1])},
          {"boneIndex2", VORNA_AT(BoneInfluenceLayout, boneIndex[2])},
          {"boneIndex3", VORNA_AT(BoneInfluenceLayout, boneIndex[3])}}},
    };
    static_assert(sizeof(BoneInfluenceLayout) == 32);
    ExpectLayouts(cases);
}

// Records that hold references are wider on a 64-bit runtime than on the
// 32-bit devices they were laid out for: the native side takes these offsets
// from the runtime rather than from a fixed size. Recorded here so that a
// change shows.
TEST(ValueTypeLayout, RecordsWithReferencesKeepTheirFieldOrderAtPointerWidth)
{
    // With 4-byte pointers the reference fields would need less room and alignment, and the
    // numbers below would no longer hold, so such a build stops here.
    static_assert(sizeof(void*) == 8, "the recorded offsets are the 64-bit runtime's");
    // References are 8 bytes wide and start at multiples of 8, which explains the gaps. In
    // RaycastHit2D m_Fraction ends at 20, so m_Collider moves up to 24 and the record ends at 32.
    // In CombineInstance the 64-byte transform needs only 4-byte alignment and follows at 12; it
    // ends at 76, and the reference at the front rounds the size up to 80.
    const std::vector<Expected> cases = {
        {"RaycastHit",
         48,
         {{"m_Point", 0}, {"m_Normal", 12}, {"m_FaceID", 24}, {"m_Distance", 28}, {"m_UV", 32}, {"m_Collider", 40}}},
        {"RaycastHit2D", 32, {{"m_Point", 0}, {"m_Normal", 8}, {"m_Fraction", 16}, {"m_Collider", 24}}},
        {"ContactPoint", 40, {{"m_Point", 0}, {"m_Normal", 12}, {"m_ThisCollider", 24}, {"m_OtherCollider", 32}}},
        {"ContactPoint2D", 32, {{"m_Point", 0}, {"m_Normal", 8}, {"m_Collider", 16}, {"m_OtherCollider", 24}}},
        {"WheelHit",
         72,
         {{"m_Point", 0},
          {"m_Normal", 12},
          {"m_ForwardDir", 24},
          {"m_SidewaysDir", 36},
          {"m_Force", 48},
          {"m_ForwardSlip", 52},
          {"m_SidewaysSlip", 56},
          {"m_Collider", 64}}},
        {"RenderBuffer", 16, {{"m_RenderTextureInstanceID", 0}, {"m_BufferPtr", 8}}},
        {"CombineInstance", 80, {{"mesh", 0}, {"subMeshIndex", 8}, {"transform", 12}}},
        {"InternalDrawTextureArguments",
         72,
         {{"screenRect", 0},
          {"texture", 16},
          {"sourceRect", 24},
          {"leftBorder", 40},
          {"rightBorder", 44},
          {"topBorder", 48},
          {"bottomBorder", 52},
          {"color", 56},
          {"mat", 64}}},
    };
    ExpectLayouts(cases);
}

// The GUI's drawing records: the managed offsets are those the handlers read
// through the native declarations, and both style records start with the
// style's address.
TEST(ValueTypeLayout, TheGUIDrawingRecordsMatchTheirNativeDeclarations)
{
    using Draw = ScriptingGUIDrawArguments;
    using Selection = ScriptingGUIDrawWithTextSelectionArguments;
    using Texture = ScriptingDrawTextureArguments;
    // InternalDrawTextureArguments is also in the table of recorded offsets. There its managed
    // layout is held to fixed numbers, here to the native declaration, so changing both sides
    // alike still fails the other test.
    const std::vector<Expected> cases = {
        {"Internal_DrawArguments",
         sizeof(Draw),
         {{"nativeStyle", offsetof(Draw, nativeStyle)},
          {"area", offsetof(Draw, area)},
          {"hoverFlag", offsetof(Draw, hoverFlag)},
          {"activeFlag", offsetof(Draw, activeFlag)},
          {"onFlag", offsetof(Draw, onFlag)},
          {"focusFlag", offsetof(Draw, focusFlag)}}},
        {"Internal_DrawWithTextSelectionArguments",
         sizeof(Selection),
         {{"nativeStyle", offsetof(Selection, nativeStyle)},
          {"area", offsetof(Selection, area)},
          {"firstIndex", offsetof(Selection, firstIndex)},
          {"lastIndex", offsetof(Selection, lastIndex)},
          {"caretColor", offsetof(Selection, caretColor)},
          {"highlightColor", offsetof(Selection, highlightColor)},
          {"hoverFlag", offsetof(Selection, hoverFlag)},
          {"activeFlag", offsetof(Selection, activeFlag)},
          {"onFlag", offsetof(Selection, onFlag)},
          {"focusFlag", offsetof(Selection, focusFlag)},
          {"compositionFlag", offsetof(Selection, compositionFlag)}}},
        {"InternalDrawTextureArguments",
         sizeof(Texture),
         {{"screenRect", offsetof(Texture, screenRect)},
          {"texture", offsetof(Texture, texture)},
          {"sourceRect", offsetof(Texture, sourceRect)},
          {"leftBorder", offsetof(Texture, leftBorder)},
          {"rightBorder", offsetof(Texture, rightBorder)},
          {"topBorder", offsetof(Texture, topBorder)},
          {"bottomBorder", offsetof(Texture, bottomBorder)},
          {"color", offsetof(Texture, color)},
          {"mat", offsetof(Texture, mat)}}},
    };
    // Settles the native half when the tests are compiled; the first field of each row above then
    // holds the managed record to the same offset 0.
    static_assert(offsetof(Draw, nativeStyle) == 0 && offsetof(Selection, nativeStyle) == 0);
    ExpectLayouts(cases);
}

// The records without references keep the sizes they were laid out with.
TEST(ValueTypeLayout, PlainRecordsKeepTheirThirtyTwoBitSizes)
{
    // Without references nothing here needs more than 4-byte alignment, so the offsets do not
    // depend on the pointer width. GradientColorKey is a 16-byte color and a float, 20 bytes in
    // all. In CharacterInfo the one-byte flag at 48 ends at 49, and the size is rounded up to 52,
    // which leaves three bytes of padding at the end.
    const std::vector<Expected> cases = {
        {"JointSpring", 12, {{"spring", 0}, {"damper", 4}, {"targetPosition", 8}}},
        {"WheelFrictionCurve",
         20,
         {{"m_ExtremumSlip", 0}, {"m_ExtremumValue", 4}, {"m_AsymptoteSlip", 8}, {"m_AsymptoteValue", 12}, {"m_Stiffness", 16}}},
        {"AnimationInfo", 8, {{"m_ClipInstanceID", 0}, {"m_Weight", 4}}},
        {"AnimatorStateInfo",
         24,
         {{"m_FullPath", 0}, {"m_Name", 4}, {"m_NormalizedTime", 8}, {"m_Length", 12}, {"m_Tag", 16}, {"m_Loop", 20}}},
        {"AnimatorTransitionInfo", 12, {{"m_Name", 0}, {"m_UserName", 4}, {"m_NormalizedTime", 8}}},
        {"GradientColorKey", 20, {{"color", 0}, {"time", 16}}},
        {"GradientAlphaKey", 8, {{"alpha", 0}, {"time", 4}}},
        // The flag is one byte here; the font code copies the record field by
        // field.
        {"CharacterInfo",
         52,
         {{"index", 0}, {"uv", 4}, {"vert", 20}, {"width", 36}, {"size", 40}, {"style", 44}, {"flipped", 48}}},
    };
    ExpectLayouts(cases);
}
