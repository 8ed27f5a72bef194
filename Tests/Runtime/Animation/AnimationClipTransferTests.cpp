// AnimationClip's stored form against an independent construct decoder of
// its field table, compressed rotations against a numpy model of their
// packing, the negative-time message, the clip constant's loading into the
// clip allocator, and the checks a read passes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using namespace clip_test;
using nlohmann::json;

namespace
{
// Writes the bytes to a scratch file and has the Python oracle script parse them in its "clip"
// mode, so the expected values come from a reader that shares no code with the engine. A nonzero
// exit is recorded as a test failure with the child's stderr, and the caller then gets an empty
// object.
json Decode(const std::vector<uint8_t>& bytes)
{
    ScratchFolder scratch;
    const std::string path = scratch.WriteFile("clip.bin", std::string(bytes.begin(), bytes.end()));
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, {VORNA_ANIMATION_ORACLES, "clip", path}, scratch.Path());
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns one. PackQuaternions has the same limit.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? json::parse(run.out) : json::object();
}

// Has the oracle script pack the quaternions and returns its text, which the compressed rotation
// test compares with the "valuesHex" that Decode reports for the stored bytes. Each quaternion is
// passed as one "x,y,z,w" argument, in list order.
std::string PackQuaternions(const std::vector<Quaternionf>& quaternions)
{
    std::vector<std::string> arguments = {VORNA_ANIMATION_ORACLES, "pack-quaternions"};
    for (const Quaternionf& q : quaternions)
    {
        char text[128];
        // Nine significant digits are enough to bring any finite float back to exactly the same
        // value, so the model packs the same inputs as the engine.
        std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g,%.9g", q.x, q.y, q.z, q.w);
        arguments.push_back(text);
    }
    ScratchFolder scratch;
    const ChildRun run = RunChild(VORNA_ANIMATION_PYTHON, arguments, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string out = run.out;
    // The script's output ends in a newline, which would make the comparison with the decoded
    // string fail.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Scales the four components to unit length. They must not all be zero, since each is divided by
// the length.
Quaternionf Normalized(float x, float y, float z, float w)
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return Quaternionf(x / n, y / n, z / n, w / n);
}

// Appends a rotation curve straight to the clip's list, without going through SetCurve. The two
// lists run in parallel: values needs at least as many entries as times, because the loop counts
// times only. Calling it twice with one path gives two curves, which the negative-time test uses.
void AddRotation(AnimationClip& clip, const std::string& path, const std::vector<float>& times,
                 const std::vector<Quaternionf>& values)
{
    clip.GetRotationCurves().emplace_back();
    clip.GetRotationCurves().back().path = path;
    for (size_t i = 0; i < times.size(); ++i)
        clip.GetRotationCurves().back().curve.AddKey(KeyframeTpl<Quaternionf>(times[i], values[i]));
}

// Gives a fixed series of unit quaternions whose x, y and w change with the index and take both
// signs. Index 0 is (-0.3, 0.7, 0.25, -0.6) before scaling, with a squared length of 1.0025. The
// constant z of 0.25 keeps the length above zero for every index.
std::vector<Quaternionf> SomeRotations(size_t count)
{
    std::vector<Quaternionf> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(Normalized(0.1f * float(i) - 0.3f, 0.7f - 0.2f * float(i), 0.25f, -0.6f + 0.3f * float(i)));
    return values;
}

// Prints a subtree parent first, one "name type" line per node, indented two spaces per level, so
// that a test can look for a run of lines and check nesting and field order at once. The
// indentation is part of what the searches match. With flags off the text shows the layout alone.
void Describe(const TypeTree& node, int depth, std::string& out, bool flags = true)
{
    out += std::string(size_t(depth) * 2, ' ') + std::string(node.m_Name) + " " + std::string(node.m_Type);
    // kMetaAnyChildAligns is masked out, so a node that carries only this bit prints no flags at
    // all. The top-level check in the type tree test prints the raw value instead and does see it.
    if (flags && (node.m_MetaFlag & ~uint32_t(kMetaAnyChildAligns)))
        out += " flags=" + std::to_string(node.m_MetaFlag & ~uint32_t(kMetaAnyChildAligns));
    out += "\n";
    for (const TypeTree& child : node.m_Children)
        Describe(child, depth + 1, out, flags);
}

// Finds the first direct child with this name; deeper levels are not searched. The pointer goes
// into the tree's own child list, so it is good only while that tree lives unchanged. It is null
// when there is no such child, and the tests dereference it directly.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (std::string(child.m_Name) == name)
            return &child;
    return nullptr;
}

// Returns a copy in which the `removed` bytes at `at` are replaced by `inserted`, which may have
// another length. The sum at + removed must not go past the end of bytes.
std::vector<uint8_t> Splice(const std::vector<uint8_t>& bytes, size_t at, size_t removed,
                            const std::vector<uint8_t>& inserted)
{
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + ptrdiff_t(at));
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), bytes.begin() + ptrdiff_t(at + removed), bytes.end());
    return out;
}

/// Where the rotation list starts in a clip named "clip": after the name
/// (4 + 4), the animation type and the two flags with their alignment.
constexpr size_t kRotationListOffset = 16;
}  // namespace

// Checks the generated type tree in two ways: the top-level fields are compared whole, with their
// raw flags, while the nested types are searched for runs of lines printed by Describe. A field
// added, removed or moved at the top level changes the string and fails the test.
TEST_F(AnimationClipTest, TypeTreeOfTheStoredForm)
{
    AnimationClip* clip = MakeClip();
    TypeTree tree;
    GenerateTypeTree(*clip, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type), "AnimationClip");
    EXPECT_EQ(tree.m_Version, 4);
    std::string top;
    for (const TypeTree& child : tree.m_Children)
        top += std::string(child.m_Name) + " " + std::string(child.m_Type) + " " + std::to_string(child.m_MetaFlag) +
               "\n";
    // The flags here are raw, so alignment counts too: m_Compressed has 16 alone, while
    // m_UseHighQualityCurve adds kMetaAlignBytes, because the padding comes after the second of
    // the two bools.
    EXPECT_EQ(top,
              "m_Name string 49153\nm_AnimationType int 0\nm_Compressed bool 16\nm_UseHighQualityCurve bool " +
                  std::to_string(16 | kMetaAlignBytes) +
                  "\n"
                  "m_RotationCurves vector 32769\nm_CompressedRotationCurves vector 32769\n"
                  "m_PositionCurves vector 32769\nm_ScaleCurves vector 32769\nm_FloatCurves vector 32769\n"
                  "m_PPtrCurves vector 32769\nm_SampleRate float 0\nm_WrapMode int 0\nm_Bounds AABB 0\n"
                  "m_MuscleClipSize unsigned int 0\nm_MuscleClip ClipMuscleConstant 32768\n"
                  "m_ClipBindingConstant AnimationClipBindingConstant 0\nm_Events vector 32769\n");

    // Both lists go into one text, floats first; the split into floatPart and pptrPart below
    // depends on that order.
    std::string text;
    Describe(*Child(tree, "m_FloatCurves"), 0, text, false);
    Describe(*Child(tree, "m_PPtrCurves"), 0, text, false);
    EXPECT_NE(text.find("data FloatCurve\n      curve AnimationCurve\n"), std::string::npos) << text;
    const size_t floatCurve = text.find("data FloatCurve");
    const size_t pptrCurve = text.find("data PPtrCurve");
    const std::string floatPart = text.substr(floatCurve, pptrCurve - floatCurve);
    const std::string pptrPart = text.substr(pptrCurve);
    // True when the names occur as fields in the given order. The pattern is a newline, exactly
    // six spaces and the name, which matches depth 3 only: list, Array, data, then the fields of
    // the curve. Keyframe members lie deeper, have more spaces and so cannot match by accident.
    auto order = [](const std::string& part, std::vector<std::string> names) {
        size_t at = 0;
        for (const std::string& name : names)
        {
            const size_t found = part.find("\n      " + name + " ", at);
            if (found == std::string::npos)
                return false;
            // The next search starts just after the newline that was matched, so each name has to
            // come later than the one before it.
            at = found + 1;
        }
        return true;
    };
    EXPECT_TRUE(order(floatPart, {"curve", "attribute", "path", "classID", "script"})) << floatPart;
    EXPECT_TRUE(order(pptrPart, {"curve", "attribute", "path", "classID", "script"})) << pptrPart;
    EXPECT_NE(pptrPart.find("data PPtrKeyframe\n"), std::string::npos);
    EXPECT_NE(floatPart.find("script PPtr<MonoScript>"), std::string::npos);

    std::string rotation;
    Describe(*Child(tree, "m_RotationCurves"), 0, rotation);
    // The list's flag 1 reaches every node below it.
    EXPECT_NE(rotation.find("value Quaternionf flags=2097153"), std::string::npos) << rotation;
    // Unlike the quaternion above, whose 2097153 is 2097152 plus the list's 1, a position value
    // carries nothing but the inherited 1. The newline in the pattern rules out a longer number
    // such as 16385 or 12.
    std::string position;
    Describe(*Child(tree, "m_PositionCurves"), 0, position);
    EXPECT_NE(position.find("value Vector3f flags=1\n"), std::string::npos) << position;
    std::string compressed;
    Describe(*Child(tree, "m_CompressedRotationCurves"), 0, compressed, false);
    EXPECT_NE(compressed.find("data CompressedAnimationCurve\n      m_Path string"), std::string::npos) << compressed;
    EXPECT_NE(compressed.find("m_Times PackedBitVector\n        m_NumItems unsigned int\n        m_Range float"),
              std::string::npos);
    EXPECT_NE(compressed.find("m_Values PackedBitVector\n        m_NumItems unsigned int\n        m_Data vector"),
              std::string::npos);

    std::string constant;
    Describe(*Child(tree, "m_MuscleClip"), 0, constant);
    // Each entry is a run of adjacent lines. Flags are printed here, so a type followed directly
    // by a newline also says that the node has no flag apart from the masked one.
    for (const char* line :
         {"m_DeltaPose HumanPose\n", "  m_Clip OffsetPtr\n    data Clip\n      m_StreamedClip StreamedClip\n",
          "  m_IndexArray staticvector\n    Array Array\n      size int\n      data int\n",
          "  m_ValueArrayDelta vector\n    Array Array\n      size int\n      data ValueDelta\n",
          "m_Binding OffsetPtr\n        data ValueArrayConstant\n", "  m_HeightFromFeet bool flags=16384\n"})
        EXPECT_NE(constant.find(line), std::string::npos) << line << constant;
    EXPECT_EQ(Child(tree, "m_MuscleClip")->m_Version, 2);

    std::string bindings;
    Describe(*Child(tree, "m_ClipBindingConstant"), 0, bindings, false);
    // Compared as a whole, not searched, so an extra field or another order in the bindings fails
    // as well.
    EXPECT_EQ(bindings,
              "m_ClipBindingConstant AnimationClipBindingConstant\n"
              "  genericBindings vector\n    Array Array\n      size int\n      data GenericBinding\n"
              "        path unsigned int\n        attribute unsigned int\n"
              "        script PPtr<Object>\n          m_FileID int\n          m_PathID int\n"
              "        classID UInt16\n        customType UInt8\n        isPPtrCurve UInt8\n"
              "  pptrCurveMapping vector\n    Array Array\n      size int\n      data PPtr<Object>\n"
              "        m_FileID int\n        m_PathID int\n");
    // Building the tree touches none of the clip's own data.
    EXPECT_EQ(clip->GetHeldClipConstant(), nullptr);
    EXPECT_EQ(clip->GetClipAllocator().GetFirstBlock(), nullptr);
}

// Fills a clip with one curve of several kinds, an event and settings, and checks the written
// bytes twice: first through the Python decoder, then by reading them into another clip. The times
// and values are mostly binary fractions such as 0.5 and 0.25, so plain equality holds between
// float and JSON double.
TEST_F(AnimationClipTest, UncompressedBytesAgainstTheDecoder)
{
    AnimationClip* clip = MakeClip();
    clip->SetSampleRate(24.0f);
    clip->SetWrapMode(2);
    clip->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    AddRotation(*clip, "hips", {0.0f, 0.5f}, SomeRotations(2));
    AnimationCurve line = Line({{0, 1}, {1, 3}});
    // SetCurve sorts by what is animated: the decoded data has this curve in m_PositionCurves,
    // with the line's values in y, while the "m_Enabled" curve below it ends up in m_FloatCurves.
    clip->SetCurve("hips", 4, PPtr<MonoScript>(), "m_LocalPosition.y", &line);
    clip->SetCurve("", 23, PPtr<MonoScript>(), "m_Enabled", &line);
    clip->GetPPtrCurves().emplace_back();
    clip->GetPPtrCurves().back().path = "eye";
    clip->GetPPtrCurves().back().attribute = "m_Sprite";
    clip->GetPPtrCurves().back().classID = 212;
    clip->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{0.25f, PPtr<Object>()});
    AnimationEvent event;
    event.time = 0.75f;
    event.functionName = "Step";
    clip->AddEvent(event);
    clip->SetSampleRate(24.0f);

    const json decoded = Decode(WriteObject(*clip));
    EXPECT_EQ(decoded["m_Name"], "clip");
    EXPECT_EQ(decoded["m_AnimationType"], 1);
    EXPECT_EQ(decoded["m_Compressed"], false);
    EXPECT_EQ(decoded["m_UseHighQualityCurve"], true);
    ASSERT_EQ(decoded["m_RotationCurves"].size(), 1u);
    EXPECT_EQ(decoded["m_RotationCurves"][0]["path"], "hips");
    EXPECT_EQ(decoded["m_RotationCurves"][0]["curve"]["m_Curve"][1]["time"], 0.5);
    EXPECT_EQ(decoded["m_RotationCurves"][0]["curve"]["m_PreInfinity"], 2);
    EXPECT_TRUE(decoded["m_CompressedRotationCurves"].empty());
    EXPECT_EQ(decoded["m_PositionCurves"][0]["curve"]["m_Curve"][1]["value"]["y"], 3.0);
    EXPECT_EQ(decoded["m_FloatCurves"][0]["attribute"], "m_Enabled");
    EXPECT_EQ(decoded["m_FloatCurves"][0]["classID"], 23);
    EXPECT_EQ(decoded["m_PPtrCurves"][0]["attribute"], "m_Sprite");
    EXPECT_EQ(decoded["m_PPtrCurves"][0]["curve"][0]["time"], 0.25);
    EXPECT_EQ(decoded["m_SampleRate"], 24.0);
    EXPECT_EQ(decoded["m_WrapMode"], 2);
    EXPECT_EQ(decoded["m_Bounds"]["m_Extent"]["z"], 6.0);
    EXPECT_EQ(decoded["m_Events"][0]["functionName"], "Step");

    // The constant a write creates for a clip without one.
    EXPECT_EQ(decoded["m_MuscleClipSize"], 0);
    // The values of a fresh constant: a span from 0 to 1, all 134 index slots at -1 for unbound,
    // rotations of identity, scales of 1, and no streamed data or bindings.
    const json& constant = decoded["m_MuscleClip"];
    EXPECT_EQ(constant["m_StopTime"], 1.0);
    EXPECT_EQ(constant["m_StartTime"], 0.0);
    EXPECT_EQ(constant["m_IndexArray"], json(std::vector<int>(134, -1)));
    EXPECT_EQ(constant["m_KeepOriginalPositionY"], true);
    EXPECT_EQ(constant["m_Mirror"], false);
    EXPECT_EQ(constant["m_DeltaPose"]["m_GoalArray"].size(), 4u);
    EXPECT_EQ(constant["m_DeltaPose"]["m_DoFArray"], json(std::vector<float>(52, 0.0f)));
    EXPECT_EQ(constant["m_DeltaPose"]["m_RootX"]["q"], json({0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(constant["m_StartX"]["s"], json({1.0, 1.0, 1.0, 1.0}));
    EXPECT_TRUE(constant["m_Clip"]["m_StreamedClip"]["data"].empty());
    EXPECT_TRUE(constant["m_Clip"]["m_Binding"]["m_ValueArray"].empty());
    // Writing changes the clip: the constant it had to create stays with it. GetHeldClipConstant
    // shows what is stored there, while GetClipConstant keeps returning null for this clip.
    EXPECT_NE(clip->GetHeldClipConstant(), nullptr);
    EXPECT_EQ(clip->GetClipConstant(), nullptr);

    // Read back, the default constant is held but not offered.
    AnimationClip* read = MakeClip("other");
    const std::vector<uint8_t> bytes = WriteObject(*clip);
    // ReadObject returns how far it got, so equality with the size means that the read took every
    // written byte and ended exactly at the last field.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(read->GetClipConstant(), nullptr);
    ASSERT_NE(read->GetHeldClipConstant(), nullptr);
    EXPECT_EQ(read->GetHeldClipConstant()->m_StopTime, 1.0f);
    ASSERT_EQ(read->GetRotationCurves().size(), 1u);
    // Exact equality is right here because uncompressed keys are stored as plain floats; the
    // compressed test needs tolerances.
    EXPECT_EQ(read->GetRotationCurves()[0].curve.GetKey(1).value.x, clip->GetRotationCurves()[0].curve.GetKey(1).value.x);
    EXPECT_EQ(read->GetPPtrCurves()[0].classID, 212);
    EXPECT_EQ(read->GetEvents()[0].functionName, "Step");
}

// Writes a compressed clip and compares the packed values and time steps with the numpy model,
// then reads it back and compares the unpacked quaternions with both the model and the source. Two
// curves of different length show that each keeps its own path and keys.
TEST_F(AnimationClipTest, CompressedRotationsAgainstTheNumpyModel)
{
    AnimationClip* clip = MakeClip();
    clip->SetCompressed(true);
    const std::vector<Quaternionf> values = SomeRotations(4);
    AddRotation(*clip, "root", {0.0f, 0.5f, 1.25f, 2.0f}, values);
    AddRotation(*clip, "root/spine", {0.0f, 1.0f}, {values[3], values[0]});
    // The setter's 2 appears as 1 in the stored field and in GetPostInfinityInternal after
    // reading, so the public and the internal numbering must not be mixed.
    clip->GetRotationCurves()[0].curve.SetPostInfinity(2);

    const std::vector<uint8_t> bytes = WriteObject(*clip);
    const json decoded = Decode(bytes);
    // In a compressed clip the rotations go to the compressed list alone and the plain list is
    // written empty.
    EXPECT_TRUE(decoded["m_RotationCurves"].empty());
    ASSERT_EQ(decoded["m_CompressedRotationCurves"].size(), 2u);
    const json& first = decoded["m_CompressedRotationCurves"][0];
    EXPECT_EQ(first["m_Path"], "root");
    EXPECT_EQ(first["m_PostInfinity"], 1);
    EXPECT_EQ(first["m_Values"]["m_NumItems"], 4);
    EXPECT_EQ(first["valuesHex"], PackQuaternions(values));
    // Times are stored as steps in hundredths of a second. The keys at 0, 0.5, 1.25 and 2.0 s are
    // 0, 50, 125 and 200 hundredths, and the differences between neighbours are 0, 50, 75 and 75.
    EXPECT_EQ(first["timeItems"], json({0, 50, 75, 75}));
    EXPECT_EQ(first["m_Times"]["m_NumItems"], 4);
    EXPECT_EQ(first["m_Slopes"]["m_BitSize"], 6);

    AnimationClip* read = MakeClip("read");
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    ASSERT_EQ(read->GetRotationCurves().size(), 2u);
    EXPECT_EQ(read->GetRotationCurves()[0].path, "root");
    EXPECT_EQ(read->GetRotationCurves()[1].path, "root/spine");
    const AnimationCurveQuaternion& curve = read->GetRotationCurves()[0].curve;
    ASSERT_EQ(curve.GetKeyCount(), 4);
    EXPECT_EQ(curve.GetPostInfinityInternal(), 1);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const json& model = first["quaternions"][size_t(i)];
        const Quaternionf& q = curve.GetKey(i).value;
        // The engine's decoding and the model's agree closely; both lie near
        // the source.
        EXPECT_NEAR(q.x, model[0].get<double>(), 1e-6);
        EXPECT_NEAR(q.y, model[1].get<double>(), 1e-6);
        EXPECT_NEAR(q.z, model[2].get<double>(), 1e-6);
        EXPECT_NEAR(q.w, model[3].get<double>(), 1e-6);
        // Packing loses precision, so the source is matched only to 0.005, against 1e-6 between
        // the two decoders. Comparing signed components also requires the same sign: q and -q are
        // one rotation, but the negated one would fail.
        EXPECT_NEAR(q.x, values[size_t(i)].x, 0.005);
        EXPECT_NEAR(q.w, values[size_t(i)].w, 0.005);
    }
    // Adding up the steps gives the time back: 0 + 50 + 75 = 125 hundredths, or 1.25 s.
    EXPECT_FLOAT_EQ(curve.GetKey(2).time, 1.25f);
}

// Shows what storing key times in whole hundredths does to them: a write followed by a read must
// give the times listed in `read`, which may be fewer than the source had.
TEST_F(AnimationClipTest, CompressedKeyTimes)
{
    struct Case
    {
        const char* name;
        std::vector<float> times;
        std::vector<float> read;
    };
    // Worked through: -1, 0 and 1 move up by 1 so that the first key is at 0. 0.125 s is 12.5
    // hundredths and becomes 12, thus 0.12. 0.004 s is 0.4 hundredths and becomes 0, the same as
    // the key before it, so only one of the two is left.
    const Case kCases[] = {
        {"negative keys shift to 0", {-1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 2.0f}},
        {"hundredths are truncated", {0.0f, 0.125f}, {0.0f, 0.12f}},
        {"keys closer than 0.01 s become one", {0.0f, 0.004f, 1.0f}, {0.0f, 1.0f}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip();
        clip->SetCompressed(true);
        AddRotation(*clip, "a", c.times, SomeRotations(c.times.size()));
        // Keeps the message of the negative case inside the capture. Its text and count are the
        // subject of NegativeTimesLogOncePerCompressedWrite and are not checked here.
        LogCapture log;
        const std::vector<uint8_t> bytes = WriteObject(*clip);
        AnimationClip* read = MakeClip("read");
        ReadObject(*read, bytes);
        ASSERT_EQ(read->GetRotationCurves().size(), 1u);
        const AnimationCurveQuaternion& curve = read->GetRotationCurves()[0].curve;
        ASSERT_EQ(size_t(curve.GetKeyCount()), c.read.size());
        for (size_t i = 0; i < c.read.size(); ++i)
            EXPECT_FLOAT_EQ(curve.GetKey(int(i)).time, c.read[i]);
        // Whatever was merged or truncated, the keys that come back must have strictly rising
        // times, with no two at the same time.
        for (int i = 1; i < curve.GetKeyCount(); ++i)
            EXPECT_LT(curve.GetKey(i - 1).time, curve.GetKey(i).time);
        DestroySingleObject(clip);
        DestroySingleObject(read);
    }
}

// Builds bytes that a normal write does not give: a compressed clip whose plain rotation list is
// not empty. Reading must use the compressed curves only, take the plain ones off the stream
// without keeping them, and log nothing.
TEST_F(AnimationClipTest, StoredPlainRotationsOfACompressedClipAreIgnored)
{
    AnimationClip* compressed = MakeClip();
    compressed->SetCompressed(true);
    AddRotation(*compressed, "x", {0.0f, 1.0f}, SomeRotations(2));
    AddRotation(*compressed, "y", {0.0f, 1.0f}, SomeRotations(2));
    AnimationClip* plain = MakeClip();
    AddRotation(*plain, "ignored", {0.0f, 1.0f, 2.0f}, SomeRotations(3));
    AnimationClip* none = MakeClip();
    const std::vector<uint8_t> plainBytes = WriteObject(*plain);
    // The two clips differ only in their rotation lists, so the difference in size is the size of
    // the list's elements. The empty list still has its 4-byte count, which the subtraction
    // removes, so 4 is added to get count and elements together.
    const size_t plainListSize = plainBytes.size() - WriteObject(*none).size() + 4;
    const std::vector<uint8_t> plainList(plainBytes.begin() + kRotationListOffset,
                                         plainBytes.begin() + ptrdiff_t(kRotationListOffset + plainListSize));
    // The compressed clip's plain list is empty and consists of a zero count alone; those 4 bytes
    // make way for the whole plain list, its own count included.
    const std::vector<uint8_t> forged = Splice(WriteObject(*compressed), kRotationListOffset, 4, plainList);
    // Makes sure the spliced bytes still parse and really hold the plain curve. Without this, the
    // checks below could pass on bytes that never contained it.
    ASSERT_EQ(Decode(forged)["m_RotationCurves"][0]["path"], "ignored");

    AnimationClip* read = MakeClip("read");
    LogCapture log;
    EXPECT_EQ(ReadObject(*read, forged), forged.size());
    ASSERT_EQ(read->GetRotationCurves().size(), 2u);
    EXPECT_EQ(read->GetRotationCurves()[0].path, "x");
    EXPECT_EQ(read->GetRotationCurves()[1].path, "y");
    EXPECT_TRUE(log.Entries().empty());
}

// The message belongs to a write, not to a curve or a clip: two negative curves give one entry,
// and a second write of the same clip gives one again. Clips that are not compressed write
// negative times without a message.
TEST_F(AnimationClipTest, NegativeTimesLogOncePerCompressedWrite)
{
    struct Case
    {
        const char* name;
        std::vector<float> firstKeys;
        bool compressed;
        int messages;
    };
    // The tolerance lies between 0.00001 and 0.0001 s. Both are far below the 0.01 s step in which
    // compressed times are stored, so the message can appear for a shift too small to show in the
    // stored keys.
    const Case kCases[] = {
        {"two negative curves", {-0.5f, -1.0f}, true, 1},
        {"at the tolerance", {-0.00001f}, true, 0},
        {"beyond the tolerance", {-0.0001f}, true, 1},
        {"not compressed", {-1.0f}, false, 0},
        {"positive", {0.0f, 0.5f}, true, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip("Walk");
        clip->SetCompressed(c.compressed);
        for (float t : c.firstKeys)
            AddRotation(*clip, "p", {t, t + 1.0f}, SomeRotations(2));
        for (int write = 0; write < 2; ++write)
        {
            // New captures for each write, so the count below is for one write only and not a
            // running total.
            LogCapture log;
            LogContextCapture contexts;
            WriteObject(*clip);
            const std::vector<LogCapture::Entry> entries = log.Entries();
            // Counts every captured entry, so an unrelated message during the write fails the test
            // too. It is an ASSERT because the lines below index the first entry.
            ASSERT_EQ(int(entries.size()), c.messages);
            if (c.messages)
            {
                EXPECT_EQ(entries[0].message,
                          "Animation Clip Walk contains negative time keys. This may cause your animation to look "
                          "wrong, as negative time keys are not supported in compressed animation clips!");
                EXPECT_EQ(entries[0].type, LogType_Log);
                EXPECT_EQ(contexts.Entries().at(0).context, clip->GetInstanceId());
            }
        }
        DestroySingleObject(clip);
    }
}

// Reading replaces the clip's data but leaves its users and its cached range alone; FinishLoad is
// the step that tells the users and has the range computed anew. Code that reads a clip without
// calling FinishLoad therefore sees the old range.
TEST_F(AnimationClipTest, ReadingSendsNoNoticeAndFinishLoadDoes)
{
    AnimationClip* source = MakeClip();
    source->AddEvent(AnimationEvent());
    const std::vector<uint8_t> bytes = WriteObject(*source);
    AnimationClip* read = MakeClip("read");
    ClipUser* user = Make<ClipUser>();
    read->AddObjectUser(user->users);
    // Marks the clip as changed, after which GetRange computes and caches the range of a clip
    // without content, which is 0 to 1. That value differs from the range of the loaded data, so a
    // stale cache can be told from a new one.
    read->ClipWasModified();
    EXPECT_EQ(read->GetRange(), std::make_pair(0.0f, 1.0f));
    // Cleared after the setup, so that entries from ClipWasModified are not taken for notices sent
    // by the read.
    Journal().clear();
    ReadObject(*read, bytes);
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(read->GetRange(), std::make_pair(0.0f, 1.0f)) << "the cached range stays";
    read->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(Journal().front(), "notice " + std::to_string(user->GetInstanceId()));
    // The loaded clip has a single event at the default time and no curves, so its range shrinks
    // to the point 0.
    EXPECT_EQ(read->GetRange(), std::make_pair(0.0f, 0.0f));
}

// Follows a constant without array data through a write and two reads. Arrays with a count of zero
// come back as null pointers, while the single objects m_Clip and m_Binding exist even when they
// hold nothing. The second read must fill the same constant again and not allocate another.
TEST_F(AnimationClipTest, AConstantWithEmptyArraysReadsBackNullAndIsReused)
{
    AnimationClip* source = MakeClip();
    source->SetAnimationType(2);
    source->SetMuscleClipSize(2048);
    // This first write is there for its side effect: it creates the constant, which is then edited
    // and written again. The other tests that edit a constant start the same way.
    WriteObject(*source);
    kelvora::clip::ClipMuscleConstant* written = source->GetHeldClipConstant();
    ASSERT_NE(written, nullptr);
    written->m_StopTime = 3.5f;
    written->m_LoopTime = true;
    const std::vector<uint8_t> bytes = WriteObject(*source);

    AnimationClip* read = MakeClip("read");
    ASSERT_EQ(ReadObject(*read, bytes), bytes.size());
    kelvora::clip::ClipMuscleConstant* constant = read->GetClipConstant();
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->m_StopTime, 3.5f);
    EXPECT_TRUE(constant->m_LoopTime);
    EXPECT_EQ(constant->m_IndexArray[7], -1);
    EXPECT_TRUE(constant->m_ValueArrayDelta.IsNull());
    ASSERT_FALSE(constant->m_Clip.IsNull());
    const kelvora::clip::Clip& clipPart = *constant->m_Clip;
    EXPECT_TRUE(clipPart.m_StreamedClip.m_Data.IsNull());
    EXPECT_EQ(clipPart.m_StreamedClip.m_CurveCount, 0u);
    EXPECT_TRUE(clipPart.m_DenseClip.m_SampleArray.IsNull());
    EXPECT_EQ(clipPart.m_DenseClip.m_FrameCount, 0);
    EXPECT_EQ(clipPart.m_DenseClip.m_SampleRate, 0.0f);
    EXPECT_TRUE(clipPart.m_ConstantClip.m_Data.IsNull());
    ASSERT_FALSE(clipPart.m_Binding.IsNull());
    EXPECT_EQ(clipPart.m_Binding->m_Count, 0u);
    EXPECT_TRUE(clipPart.m_Binding->m_ValueArray.IsNull());

    // Reserved from the stored size: the constant lies in one block.
    const kelvora::memory::ChainedAllocator& allocator = read->GetClipAllocator();
    ASSERT_NE(allocator.GetFirstBlock(), nullptr);
    EXPECT_EQ(allocator.GetFirstBlock(), allocator.GetCurrentBlock());
    // The block has exactly the size set on the source, 2048, which travelled as m_MuscleClipSize.
    EXPECT_EQ(allocator.GetFirstBlock()->capacity, 2048u);
    const uint8_t* start = allocator.GetFirstBlock()->start;
    // The constant, its clip part and the binding are separate allocations; each must start inside
    // the one reserved block.
    for (const void* piece : {static_cast<const void*>(constant), static_cast<const void*>(&clipPart),
                              static_cast<const void*>(clipPart.m_Binding.Get())})
    {
        EXPECT_GE(static_cast<const uint8_t*>(piece), start);
        EXPECT_LT(static_cast<const uint8_t*>(piece), start + 2048);
    }

    // A second read goes into the same constant.
    ASSERT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(read->GetClipConstant(), constant);
    // Still one block: a second read that allocated again could add a block, or move the constant
    // away from the pointer held above.
    EXPECT_EQ(allocator.GetFirstBlock(), allocator.GetCurrentBlock());
}

// Puts real arrays and a binding into a constant by hand and checks them through the decoder and
// through a read. At the end, an event added to the loaded clip shows that such an edit drops the
// constant and the bindings.
TEST_F(AnimationClipTest, ConstantArraysAndBindingsRoundTrip)
{
    AnimationClip* source = MakeClip();
    source->SetAnimationType(2);
    source->SetMuscleClipSize(4096);
    WriteObject(*source);
    kelvora::clip::ClipMuscleConstant* constant = source->GetHeldClipConstant();
    kelvora::memory::ChainedAllocator& allocator = source->GetClipAllocator();
    // The arrays come from the clip's own allocator, like the constant they belong to, so nothing
    // here has to free them.
    auto* samples = static_cast<float*>(allocator.Allocate(3 * sizeof(float), 4));
    samples[0] = 1.5f, samples[1] = -2.0f, samples[2] = 0.25f;
    // Count and pointer are separate fields and have to be set together. The sizes agree with each
    // other: 3 frames of 1 curve make 3 samples.
    constant->m_Clip->m_DenseClip.m_SampleArrayCount = 3;
    constant->m_Clip->m_DenseClip.m_SampleArray.Set(samples);
    constant->m_Clip->m_DenseClip.m_FrameCount = 3;
    constant->m_Clip->m_DenseClip.m_CurveCount = 1;
    constant->m_Clip->m_DenseClip.m_SampleRate = 30.0f;
    // Binds slot 7 to curve 0, the only curve there is. A number past the last curve would make
    // the read drop the constant, as AConstantThatFailsItsCheckIsDroppedWithOneError shows.
    constant->m_IndexArray[7] = 0;
    auto* deltas = static_cast<kelvora::clip::ValueDelta*>(allocator.Allocate(sizeof(kelvora::clip::ValueDelta), 4));
    deltas->m_Start = 4.0f, deltas->m_Stop = 5.0f;
    constant->m_ValueArrayDeltaCount = 1;
    constant->m_ValueArrayDelta.Set(deltas);
    GenericBinding binding;
    binding.path = 0xAABBCCDD;
    binding.attribute = 7;
    binding.classID = 137;
    binding.customType = 20;
    binding.isPPtrCurve = 1;  // with no object in the mapping: nothing checks them here
    source->GetBindingConstant().genericBindings.push_back(binding);

    const std::vector<uint8_t> bytes = WriteObject(*source);
    const json decoded = Decode(bytes);
    EXPECT_EQ(decoded["m_MuscleClip"]["m_Clip"]["m_DenseClip"]["m_SampleArray"], json({1.5, -2.0, 0.25}));
    EXPECT_EQ(decoded["m_MuscleClip"]["m_ValueArrayDelta"][0]["m_Stop"], 5.0);
    const json& stored = decoded["m_ClipBindingConstant"]["genericBindings"][0];
    EXPECT_EQ(stored["path"], 0xAABBCCDDu);
    EXPECT_EQ(stored["classID"], 137);
    EXPECT_EQ(stored["customType"], 20);
    EXPECT_EQ(stored["isPPtrCurve"], 1);
    // Without padding: one binding adds 20 bytes.
    source->GetBindingConstant().genericBindings.push_back(binding);
    // The 20 bytes are 4 for path, 4 for attribute, 4 + 4 for the script's file and path IDs, 2
    // for classID and 1 each for customType and isPPtrCurve.
    EXPECT_EQ(WriteObject(*source).size(), bytes.size() + 20);
    source->GetBindingConstant().genericBindings.resize(1);

    AnimationClip* read = MakeClip("read");
    ASSERT_EQ(ReadObject(*read, bytes), bytes.size());
    ASSERT_NE(read->GetClipConstant(), nullptr);
    const kelvora::clip::DenseClip& dense = read->GetClipConstant()->m_Clip->m_DenseClip;
    ASSERT_EQ(dense.m_SampleArrayCount, 3u);
    EXPECT_EQ(dense.m_SampleArray.Get()[1], -2.0f);
    EXPECT_EQ(read->GetClipConstant()->m_IndexArray[7], 0);
    // The neighbour of the edited slot keeps its -1, so the array was read at the right position.
    EXPECT_EQ(read->GetClipConstant()->m_IndexArray[8], -1);
    EXPECT_EQ(read->GetClipConstant()->m_ValueArrayDelta.Get()[0].m_Start, 4.0f);
    ASSERT_EQ(read->GetBindingConstant().genericBindings.size(), 1u);
    const GenericBinding& back = read->GetBindingConstant().genericBindings[0];
    EXPECT_EQ(back.path, 0xAABBCCDDu);
    EXPECT_EQ(back.classID, 137);
    EXPECT_EQ(back.isPPtrCurve, 1);
    EXPECT_EQ(read->GetBindingConstant().pptrCurveMapping.size(), 0u);

    // An event added to the loaded generic clip discards both constants.
    read->AddEvent(AnimationEvent());
    EXPECT_EQ(read->GetClipConstant(), nullptr);
    EXPECT_EQ(read->GetBindingConstant().genericBindings.size(), 0u);
}

// Overwrites single fields in good bytes and reads the result. A bad constant size costs the clip
// its constant only: the read goes on to the end and the curves stay. A bad array count ends the
// read. Both give one log entry and leave the allocator without a block.
TEST_F(AnimationClipTest, DamagedConstantsLeaveAClipWithItsCurvesAndNoAnimatorData)
{
    AnimationClip* source = MakeClip();
    source->SetAnimationType(2);
    AnimationCurve line = Line({{0, 1}, {1, 3}});
    source->SetCurve("", 23, PPtr<MonoScript>(), "m_Enabled", &line);
    source->SetMuscleClipSize(1024);
    WriteObject(*source);
    const std::vector<uint8_t> good = WriteObject(*source);
    // Where "m_MuscleClipSize" lies: the one byte that another size changes.
    source->SetMuscleClipSize(1025);
    const std::vector<uint8_t> other = WriteObject(*source);
    source->SetMuscleClipSize(1024);
    ASSERT_EQ(other.size(), good.size());
    size_t sizeOffset = 0;
    // 1024 is 0x400 and 1025 is 0x401, so only the lowest byte differs. In little-endian order
    // that byte comes first, which makes its position the start of the 4-byte field that is
    // overwritten below.
    for (size_t at = 0; at < good.size(); ++at)
        if (good[at] != other[at])
            sizeOffset = at;
    // Zero stands for "no difference found". It cannot be a real result, since the bytes at offset
    // 0 belong to the name's length.
    ASSERT_NE(sizeOffset, 0u);

    struct Case
    {
        const char* name;
        uint32_t size;
        bool reportsOwnError;
    };
    const Case kCases[] = {
        {"a size no data can hold", 0xFFFFFFF0u, true},
        {"a size far beyond the bytes left", uint32_t(good.size()) * 1000u, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + sizeOffset, &c.size, 4);
        AnimationClip* read = MakeClip("damaged");
        LogCapture log;
        EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
        ASSERT_EQ(log.Entries().size(), 1u);
        // The message says 'clip' and not 'damaged': the name is read before the constant, so the
        // stored name has already replaced the one given to MakeClip.
        EXPECT_EQ(log.Entries()[0].message,
                  "Animation clip 'clip' has invalid animator data (a constant size larger than the data left "
                  "can hold); it keeps its curves and has no animator data.");
        EXPECT_EQ(read->GetClipConstant(), nullptr);
        EXPECT_EQ(read->GetHeldClipConstant(), nullptr);
        EXPECT_EQ(read->GetMuscleClipSize(), 0u);
        // No block at all means that the size was turned down before any memory was reserved for
        // it.
        EXPECT_EQ(read->GetClipAllocator().GetFirstBlock(), nullptr);
        ASSERT_EQ(read->GetFloatCurves().size(), 1u);
        EXPECT_EQ(read->GetFloatCurves()[0].curve.GetKeyCount(), 2);
        DestroySingleObject(read);
    }

    // A count the bytes left cannot hold fails the read once, before any
    // allocation, and the clip keeps no constant.
    std::vector<uint8_t> bytes = good;
    // Distance from the size field to the count of m_IndexArray; the first 4 steps over the size
    // field itself. The sum depends on the stored layout of everything in between, so a field
    // added or removed there changes it. The check for 134 below stops the test if it no longer
    // fits.
    const size_t indexCountOffset = sizeOffset + 4 + 816 + 5 * 48 + 16 + 36 + 24;
    uint32_t indexCount;
    std::memcpy(&indexCount, bytes.data() + indexCountOffset, 4);
    ASSERT_EQ(indexCount, 134u) << "the layout the offsets assume";
    // Past the index array's count and its 134 ints of 4 bytes each comes the count of the next
    // array, m_ValueArrayDelta.
    const size_t deltaCountOffset = indexCountOffset + 4 + 134 * 4;
    const uint32_t huge = 0x7FFFFFFFu;
    std::memcpy(bytes.data() + deltaCountOffset, &huge, 4);
    AnimationClip* read = MakeClip("damaged");
    LogCapture log;
    // The returned position is not compared with the size here, because this read stops at the bad
    // count and does not reach the end.
    ReadObject(*read, bytes);
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(read->GetClipConstant(), nullptr);
    EXPECT_EQ(read->GetClipAllocator().GetFirstBlock(), nullptr);
}

// Takes the whole route: the writer puts the clip into a file as local ID 1, and the persistent
// manager loads it from there when its instance ID is resolved. The clip is compressed and has a
// sample rate of 0, to show that both survive loading without a log entry.
TEST_F(AnimationClipTest, AFileFromTheWriterLoadsThroughThePersistentManager)
{
    ScratchFolder folder;
    AnimationClip* clip = MakeClip("Run");
    clip->SetCompressed(true);
    clip->SetSampleRate(0.0f);  // a rate of 0 loads; frames use 60
    AddRotation(*clip, "hips", {0.0f, 0.5f, 1.0f}, SomeRotations(3));
    clip->GetPPtrCurves().emplace_back();
    clip->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{2.0f, PPtr<Object>()});
    SerializedFileWriter writer;
    writer.AddObject(*clip, 1);
    const std::string path = folder.Join("clip.assets");
    ASSERT_TRUE(writer.WriteToFile(path, SerializedFileWriteOptions{}));

    CreatePersistentManager();
    // A destructor does the cleanup so that it also runs when an ASSERT leaves the test early. As
    // `cleanup` is declared after `folder`, it is destroyed first, and the manager is gone before
    // the scratch folder object is.
    struct Cleanup
    {
        ~Cleanup() { CleanupPersistentManager(); }
    } cleanup;
    LogCapture log;
    auto* loaded =
        dynamic_cast<AnimationClip*>(ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(path, 1)));
    ASSERT_NE(loaded, nullptr);
    // The source clip is still alive, so this makes sure that the manager created a new object and
    // did not hand back the existing one.
    ASSERT_NE(loaded, clip);
    EXPECT_STREQ(loaded->GetName(), "Run");
    ASSERT_EQ(loaded->GetRotationCurves().size(), 1u);
    EXPECT_EQ(loaded->GetRotationCurves()[0].curve.GetKeyCount(), 3);
    EXPECT_EQ(loaded->GetSampleRate(), 0.0f);
    // The last key is the object key at 2.0 s, and the range goes one frame past it. With the
    // stored rate of 0 the frame length is 1/60 s, so the end is about 2.0167.
    EXPECT_FLOAT_EQ(loaded->GetRange().second, 2.0f + 1.0f / 60.0f);
    // gtest evaluates the streamed part only when the check fails, that is when there is an entry,
    // so the index 0 is not used on an empty list.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
    DestroySingleObject(loaded);
}

namespace
{
// Notes the IDs in the order in which the remap asks for them and answers each with ID + 1000. The
// first shows the order of the visit, the second that the answer was written back into the clip.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    std::vector<int32_t> seen;
    int32_t GenerateID(int32_t id, uint32_t) override
    {
        seen.push_back(id);
        return id + 1000;
    }
};
}  // namespace

// The seven references get the IDs 1 to 7 in the order in which the remap must reach them, so the
// expected list simply counts up. A reference that was skipped, visited twice or visited out of
// turn breaks the sequence.
TEST_F(AnimationClipTest, RemapVisitsScriptsKeysBindingsAndEventsInOrder)
{
    AnimationClip* clip = MakeClip();
    AddRotation(*clip, "r", {0.0f, 1.0f}, SomeRotations(2));
    AnimationCurve line = Line({{0, 1}, {1, 2}});
    clip->SetCurve("f", 114, PPtr<MonoScript>::FromInstanceId(1), "m_Speed", &line);
    clip->GetPPtrCurves().emplace_back();
    // The script has 4 while the keys have 2 and 3, because a PPtrCurve stores its curve before
    // its script.
    clip->GetPPtrCurves().back().script = PPtr<MonoScript>::FromInstanceId(4);
    clip->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{0.0f, PPtr<Object>::FromInstanceId(2)});
    clip->GetPPtrCurves().back().curve.push_back(PPtrKeyframe{1.0f, PPtr<Object>::FromInstanceId(3)});
    AnimationEvent event;
    event.objectReferenceParameter = PPtr<Object>::FromInstanceId(7);
    // Added before the bindings below, because adding an event can discard the binding constant,
    // as ConstantArraysAndBindingsRoundTrip shows for a loaded clip.
    clip->AddEvent(event);
    GenericBinding binding;
    binding.script = PPtr<Object>::FromInstanceId(5);
    clip->GetBindingConstant().genericBindings.push_back(binding);
    clip->GetBindingConstant().pptrCurveMapping.push_back(PPtr<Object>::FromInstanceId(6));

    RecordingFunctor functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    clip->TransferRemap(remap);
    EXPECT_EQ(functor.seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(clip->GetFloatCurves()[0].script.GetInstanceId(), 1001);
    EXPECT_EQ(clip->GetPPtrCurves()[0].curve[1].value.GetInstanceId(), 1003);
    EXPECT_EQ(clip->GetBindingConstant().genericBindings[0].script.GetInstanceId(), 1005);
    EXPECT_EQ(clip->GetBindingConstant().pptrCurveMapping[0].GetInstanceId(), 1006);
    EXPECT_EQ(clip->GetEvents()[0].objectReferenceParameter.GetInstanceId(), 1007);
    EXPECT_EQ(clip->GetHeldClipConstant(), nullptr) << "remapping makes no constant";
}

// A constant can be read completely and still hold values that do not fit together. This test
// damages one field at a time and expects either one error and no constant, or, when `problem` is
// null, an accepted constant and an empty log.
TEST_F(AnimationClipTest, AConstantThatFailsItsCheckIsDroppedWithOneError)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*damage)(kelvora::clip::ClipMuscleConstant&);
        const char* problem;
    };
    // The constant has no curves, so slot 7 pointing at curve 2 is out of range. A rate of -1 is
    // accepted because the dense part has no frames.
    const Case kCases[] = {
        {"a slot past the curves", [](kelvora::clip::ClipMuscleConstant& c) { c.m_IndexArray[7] = 2; },
         "a muscle slot bound to a curve the clip lacks"},
        // No frames: the rate is not looked at.
        {"no frames and no rate", [](kelvora::clip::ClipMuscleConstant& c) { c.m_Clip->m_DenseClip.m_SampleRate = -1.0f; },
         nullptr},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* source = MakeClip("Run");
        source->SetAnimationType(2);
        source->SetMuscleClipSize(2048);
        WriteObject(*source);
        c.damage(*source->GetHeldClipConstant());
        const std::vector<uint8_t> bytes = WriteObject(*source);
        AnimationClip* read = MakeClip("Run");
        // Opened only after the source's writes, so the counts below cover the read alone.
        LogCapture log;
        LogContextCapture contexts;
        // The read takes all bytes even when the constant is dropped, since every field has a
        // valid size and only the meaning of a value is refused.
        ASSERT_EQ(ReadObject(*read, bytes), bytes.size());
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (!c.problem)
        {
            EXPECT_TRUE(entries.empty());
            EXPECT_NE(read->GetClipConstant(), nullptr);
            continue;
        }
        EXPECT_EQ(read->GetClipConstant(), nullptr);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, std::string("Animation clip 'Run' has invalid animator data (") + c.problem +
                                          "); it keeps its curves and has no animator data.");
        // The entry points to the clip being read and not to the source, which has the same name,
        // so the message text alone could not tell them apart.
        EXPECT_EQ(contexts.Entries().at(0).context, read->GetInstanceId());
    }
}
