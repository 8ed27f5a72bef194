/*
 * Checks the type trees that GenerateTypeTree builds by running an object's Transfer walk. Whole
 * trees are compared as text through Dump, which also verifies the father links, while single
 * nodes are fetched by dotted path to check their numbers, offsets and pointers. The small structs
 * here isolate one rule each, and TestSample supplies the wide case. The later tests cover
 * equality, copying, assignment, moving and path lookup on trees made by SampleTree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Runtime/Serialize/Transfer/TransferTestSupport.h"

namespace
{
/// One line per node, children indented: name, type, byte size, index, the
/// array flag, the meta flags and any version other than 1.
void Dump(const TypeTree& node, int depth, std::string& out)
{
    // A longer line would be cut at 255 characters, so very long names would not show in full. The
    // version text is a temporary that lives until the snprintf call has finished.
    char line[256];
    std::snprintf(line, sizeof(line), "%*s%s %s size=%d index=%d%s flags=0x%x%s\n", depth * 2, "", node.m_Name.c_str(),
                  node.m_Type.c_str(), node.m_ByteSize, node.m_Index, node.m_IsArray ? " array" : "", node.m_MetaFlag,
                  node.m_Version != 1 ? (" v=" + std::to_string(node.m_Version)).c_str() : "");
    out += line;
    for (const TypeTree& child : node.m_Children)
    {
        // Compares addresses, so it catches links left pointing at the old parent after a copy or
        // move. A failure is reported but the walk goes on.
        EXPECT_EQ(child.m_Father, &node) << child.m_Name.c_str();
        Dump(child, depth + 1, out);
    }
}

std::string Dump(const TypeTree& tree)
{
    std::string out;
    Dump(tree, 0, out);
    return out;
}

// The sample is destroyed on return, so the tree is good for layout, numbers and offsets, but its
// m_DirectPointer values must not be followed. The offset test keeps its own sample alive for that
// reason.
TypeTree SampleTree(uint32_t options = 0)
{
    TestSample sample;
    TypeTree tree;
    GenerateTypeTree(sample, "TestSample", tree, options);
    return tree;
}

// Every shape of the transfer protocol in one walk: leaves, the alignment
// marks, strings, arrays of plain values, strings and structures, references,
// pairs, nested structures and typeless data.
TEST(TypeTree, ShapesOfEveryFieldKind)
{
    // Indexes run depth first, parent before children: m_Name is 3, its Array 4, size 5, data 6,
    // then m_Short 7. Inserting a field therefore shifts every later index. A fixed size is the
    // sum of the children, as in the pair's 4 + 8 = 12, while anything holding an array is -1 up
    // to the root. An aligned node carries 0x4000 and its ancestors 0x8000; m_Name has both, plus
    // 0x1, giving 0xc001. m_Blob is itself the array node, with no Array child in between.
    const char* expected =
        "Base TestSample size=-1 index=0 flags=0x8000 v=2\n"
        "  m_Int int size=4 index=1 flags=0x0\n"
        "  m_Flag bool size=1 index=2 flags=0x4000\n"
        "  m_Name string size=-1 index=3 flags=0xc001\n"
        "    Array Array size=-1 index=4 array flags=0x4001\n"
        "      size int size=4 index=5 flags=0x1\n"
        "      data char size=1 index=6 flags=0x1\n"
        "  m_Short UInt16 size=2 index=7 flags=0x0\n"
        "  m_Byte UInt8 size=1 index=8 flags=0x4000\n"
        "  m_Float float size=4 index=9 flags=0x0\n"
        "  m_Double double size=8 index=10 flags=0x0\n"
        "  m_Big UInt64 size=8 index=11 flags=0x0\n"
        "  m_Floats vector size=-1 index=12 flags=0x0\n"
        "    Array Array size=-1 index=13 array flags=0x0\n"
        "      size int size=4 index=14 flags=0x0\n"
        "      data float size=4 index=15 flags=0x0\n"
        "  m_Names vector size=-1 index=16 flags=0x8000\n"
        "    Array Array size=-1 index=17 array flags=0x8000\n"
        "      size int size=4 index=18 flags=0x0\n"
        "      data string size=-1 index=19 flags=0x8000\n"
        "        Array Array size=-1 index=20 array flags=0x4001\n"
        "          size int size=4 index=21 flags=0x1\n"
        "          data char size=1 index=22 flags=0x1\n"
        "  m_Mesh PPtr<Mesh> size=8 index=23 flags=0x800\n"
        "    m_FileID int size=4 index=24 flags=0x801\n"
        "    m_PathID int size=4 index=25 flags=0x801\n"
        "  m_Pairs vector size=-1 index=26 flags=0x10041\n"
        "    Array Array size=-1 index=27 array flags=0x10041\n"
        "      size int size=4 index=28 flags=0x10041\n"
        "      data pair size=12 index=29 flags=0x10041\n"
        "        first int size=4 index=30 flags=0x10041\n"
        "        second PPtr<Mesh> size=8 index=31 flags=0x10041\n"
        "          m_FileID int size=4 index=32 flags=0x10041\n"
        "          m_PathID int size=4 index=33 flags=0x10041\n"
        "  m_Position Vector3f size=12 index=34 flags=0x0\n"
        "    x float size=4 index=35 flags=0x0\n"
        "    y float size=4 index=36 flags=0x0\n"
        "    z float size=4 index=37 flags=0x0\n"
        "  m_Rotation Quaternionf size=16 index=38 flags=0x0\n"
        "    x float size=4 index=39 flags=0x0\n"
        "    y float size=4 index=40 flags=0x0\n"
        "    z float size=4 index=41 flags=0x0\n"
        "    w float size=4 index=42 flags=0x0\n"
        "  m_Points vector size=-1 index=43 flags=0x0\n"
        "    Array Array size=-1 index=44 array flags=0x0\n"
        "      size int size=4 index=45 flags=0x0\n"
        "      data Vector3f size=12 index=46 flags=0x0\n"
        "        x float size=4 index=47 flags=0x0\n"
        "        y float size=4 index=48 flags=0x0\n"
        "        z float size=4 index=49 flags=0x0\n"
        "  m_Inner TestInner size=9 index=50 flags=0x8040\n"
        "    enabled bool size=1 index=51 flags=0x4040\n"
        "    mesh PPtr<Mesh> size=8 index=52 flags=0x41\n"
        "      m_FileID int size=4 index=53 flags=0x41\n"
        "      m_PathID int size=4 index=54 flags=0x41\n"
        "  m_Blob TypelessData size=-1 index=55 array flags=0x4000\n"
        "    size int size=4 index=56 flags=0x0\n"
        "    data UInt8 size=1 index=57 flags=0x0\n";
    EXPECT_EQ(Dump(SampleTree()), expected);
}

// Its walk is defined inline, so it needs no instantiation line. With no version set and no array,
// it shows the plain root: version 1 is not printed and the size is fixed.
struct OnlyInt
{
    int32_t value = 0;
    static const char* GetTypeString() { return "OnlyInt"; }
    template <class T>
    void Transfer(T& t)
    {
        t.Transfer(value, "value");
    }
};

TEST(TypeTree, SingleIntWalk)
{
    OnlyInt object;
    TypeTree tree;
    GenerateTypeTree(object, "OnlyInt", tree, 0);
    // The root's 4 is the size of its only child, and its flags stay 0 because nothing below is
    // aligned.
    EXPECT_EQ(Dump(tree), "Base OnlyInt size=4 index=0 flags=0x0\n"
                          "  value int size=4 index=1 flags=0x0\n");
}

// Option 0x20 leaves fields marked 0x1000 unnumbered, and they use up no
// number; without it they are numbered like any other field.
struct PartlyNumbered
{
    // The three fields share a type, so the mark on b is the only thing that can make their
    // numbering differ.
    int32_t a = 0, b = 0, c = 0;
    static const char* GetTypeString() { return "PartlyNumbered"; }
    template <class T>
    void Transfer(T& t)
    {
        t.Transfer(a, "a");
        t.Transfer(b, "b", kMetaNotNumbered);
        t.Transfer(c, "c");
    }
};

TEST(TypeTree, Option20LeavesMarkedNodesUnnumbered)
{
    struct Case
    {
        uint32_t options;
        int32_t a, b, c;
    };
    // The root takes 0 in both runs. With the option set, b gets -1 and c moves up from 3 to 2.
    for (const Case& k : {Case{0, 1, 2, 3}, Case{kTypeTreeSkipUnnumberedNodes, 1, -1, 2}})
    {
        SCOPED_TRACE(k.options);
        PartlyNumbered object;
        TypeTree tree;
        GenerateTypeTree(object, "PartlyNumbered", tree, k.options);
        EXPECT_EQ(FindTypeTreeByPath(tree, "a")->m_Index, k.a);
        EXPECT_EQ(FindTypeTreeByPath(tree, "b")->m_Index, k.b);
        EXPECT_EQ(FindTypeTreeByPath(tree, "c")->m_Index, k.c);
    }
}

// Fields inside the object record their offset; a field outside it keeps -1
// but records where it was.
struct WithOutsideField
{
    // A static member has its own storage, so its address can never fall within the object being
    // walked.
    float inside = 0;
    static float s_Outside;
    static const char* GetTypeString() { return "WithOutsideField"; }
    template <class T>
    void Transfer(T& t)
    {
        t.Transfer(inside, "inside");
        t.Transfer(s_Outside, "outside");
    }
};
// The walk binds a reference to this member, so it needs a definition and not just the declaration
// in the class.
float WithOutsideField::s_Outside = 0;

TEST(TypeTree, OffsetsOnlyForFieldsInsideTheObject)
{
    TestSample sample;
    TypeTree tree;
    GenerateTypeTree(sample, "TestSample", tree, 0);
    // Measured at run time because TestSample has data members in both base and derived class, so
    // it is not standard layout and offsetof is not guaranteed to work on it.
    const auto offsetOf = [&](const void* field) {
        return int32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&sample));
    };
    EXPECT_EQ(tree.m_ByteOffset, 0);
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Float")->m_ByteOffset, offsetOf(&sample.m_Float));
    // Offsets of nested fields count from the start of the whole object, not from m_Position.
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Position.y")->m_ByteOffset, offsetOf(&sample.m_Position.y));
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Position.y")->m_DirectPointer, &sample.m_Position.y);
    // Array elements and the parts of references have no place in the object.
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Points.Array.data.x")->m_ByteOffset, -1);
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Points.Array.data.x")->m_DirectPointer, nullptr);

    WithOutsideField object;
    // Generates into the tree already filled from the sample, so the call is also exercised on a
    // tree that is not empty.
    GenerateTypeTree(object, "WithOutsideField", tree, 0);
    EXPECT_EQ(FindTypeTreeByPath(tree, "inside")->m_ByteOffset, 0);
    EXPECT_EQ(FindTypeTreeByPath(tree, "outside")->m_ByteOffset, -1);
    EXPECT_EQ(FindTypeTreeByPath(tree, "outside")->m_DirectPointer, &WithOutsideField::s_Outside);
}

TEST(TypeTree, EqualityComparesLayoutOnly)
{
    const TypeTree a = SampleTree();
    // No node in the sample's expected dump carries the 0x1000 mark, so the option has nothing to
    // skip; the differences that must be ignored come from the edits below.
    TypeTree b = SampleTree(kTypeTreeSkipUnnumberedNodes);
    EXPECT_TRUE(a == b);

    // Index, offset, pointer, array flag and other meta bits do not count.
    TypeTree* floatNode = FindTypeTreeByPath(b, "m_Float");
    // The real index is 9, so this is a true difference that equality has to overlook.
    floatNode->m_Index = 99;
    floatNode->m_ByteOffset = 3;
    floatNode->m_DirectPointer = nullptr;
    floatNode->m_MetaFlag |= 0x800;
    EXPECT_TRUE(a == b);

    struct Change
    {
        const char* name;
        void (*apply)(TypeTree&);
    };
    // Each entry alters one thing that must count, such as the byte size from 4 to 8 or the
    // version from 2 to 3. The lambdas capture nothing, which lets them convert to the plain
    // function pointer.
    const Change changes[] = {
        {"alignment mark", [](TypeTree& t) { FindTypeTreeByPath(t, "m_Float")->m_MetaFlag |= kMetaAlignBytes; }},
        {"byte size", [](TypeTree& t) { FindTypeTreeByPath(t, "m_Float")->m_ByteSize = 8; }},
        {"type name", [](TypeTree& t) { FindTypeTreeByPath(t, "m_Float")->m_Type = "int"; }},
        {"field name", [](TypeTree& t) { FindTypeTreeByPath(t, "m_Float")->m_Name = "m_Floot"; }},
        {"version", [](TypeTree& t) { t.m_Version = 3; }},
        {"one child fewer", [](TypeTree& t) { FindTypeTreeByPath(t, "m_Position")->m_Children.pop_back(); }},
        {"a nested name", [](TypeTree& t) { FindTypeTreeByPath(t, "m_Inner.mesh.m_PathID")->m_Name = "m_Path"; }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        // A fresh copy for each change keeps the edits from piling up, so every one must break
        // equality by itself.
        TypeTree changed = a;
        change.apply(changed);
        EXPECT_FALSE(a == changed);
    }
}

TEST(TypeTree, CopiesAreIndependentOfTheirSource)
{
    TypeTree source = SampleTree();
    const std::string before = Dump(source);
    TypeTree copy(source);
    EXPECT_EQ(copy.m_Father, nullptr);
    EXPECT_EQ(Dump(copy), before);  // Dump also checks every father link
    // One edit renames a nested node and the other drops children; the source's dump would change
    // if any node were shared.
    FindTypeTreeByPath(copy, "m_Inner.mesh")->m_Name = "other";
    FindTypeTreeByPath(copy, "m_Position")->ClearChildren();
    EXPECT_EQ(Dump(source), before);

    // Assignment keeps the target's father, offset and pointer.
    TypeTree holder;
    TypeTree& target = holder.AddChild();
    // The source root has offset 0, so finding 16 after the assignment proves that the target's
    // own value was kept.
    target.m_ByteOffset = 16;
    target = source;
    EXPECT_EQ(target.m_Father, &holder);
    EXPECT_EQ(target.m_ByteOffset, 16);
    EXPECT_TRUE(target == source);
    // Assigning a node from its own subtree works on a copy of it.
    target = *FindTypeTreeByPath(target, "m_Inner");
    // The source still has its own m_Inner, which serves as the reference now that the target's
    // former children are replaced.
    EXPECT_EQ(Dump(target), Dump(*FindTypeTreeByPath(source, "m_Inner")));

    // A tree moved elsewhere still links its children to it.
    TypeTree moved(std::move(copy));
    // Only the father checks inside Dump matter here. The text is not compared, since copy was
    // edited before the move.
    std::string ignored;
    Dump(moved, 0, ignored);
}

TEST(TypeTree, FindByDottedPath)
{
    const TypeTree tree = SampleTree();
    const TypeTree* y = FindTypeTreeByPath(tree, "m_Position.y");
    ASSERT_NE(y, nullptr);
    // The same number as y has in the full dump, which tells it apart from the y nodes under
    // m_Rotation (40) and m_Points (48).
    EXPECT_EQ(y->m_Index, 36);
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Position.q"), nullptr);
    // A segment must match a whole name; a prefix of m_Position is not enough.
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Positio"), nullptr);
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_Position."), nullptr);  // no child without a name
    // The first Array holds the strings and the second holds the characters of one string, so
    // repeated names along a path are resolved level by level.
    ASSERT_NE(FindTypeTreeByPath(tree, "m_Names.Array.data.Array.size"), nullptr);

    // The second child keeps the name it was created with, and a lookup by that name must return
    // this child, not the root.
    TypeTree unnamed;
    unnamed.AddChild().m_Name = "a";
    TypeTree& empty = unnamed.AddChild();
    EXPECT_EQ(FindTypeTreeByPath(unnamed, ""), &empty);
}
}  // namespace
