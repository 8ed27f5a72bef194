// The font asset: its stored form, the glyph lookup shared by static and
// dynamic fonts, the load-time fix-ups and the format stack. Files are made
// by the serialized-file writer and read back through the persistent
// manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The list is walked with std::advance and no bounds check, so index must be below the child
// count. Callers that go through a whole list assert its size first.
const TypeTree& At(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

// Returns the first child with this name, or null when there is none. The callers below
// dereference the result at once, so a renamed field ends the run there and not in a failed
// expectation.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

// Builds one glyph record. The uv size and the quad are the same for every glyph, so a test tells
// records apart by index, width, size, style and the uv's x. Size 0 with style 0 is the plain
// record a lookup without overrides finds.
CharacterInfo Glyph(int index, float width, int size = 0, uint32_t style = 0, float uvX = 0.0f)
{
    CharacterInfo info;
    info.index = index;
    info.width = width;
    info.size = size;
    info.style = style;
    info.uv = Rectf(uvX, 0.0f, 0.125f, 0.25f);
    info.vert = Rectf(0.0f, 0.0f, 8.0f, -12.0f);
    return info;
}

// Adds the class bindings of the IMGUI types and the time manager to those of the base fixture, so
// that tests can create, write and load these objects.
class FontTest : public ShaderAssetTest
{
protected:
    std::span<const ClassBinding> MoreClassBindings() const override
    {
        // The span returned below does not own its elements, so the vector has to outlive the
        // call. Being static it is built once, on first use, and stays at the same address.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings(GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
            bindings.push_back(GetTimeManagerClassBinding());
            return bindings;
        }();
        return more;
    }

    Font* NewFont() { return New<Font>(); }
    /// The font written into a file and loaded back as a new object.
    Font* Reload(Font& font)
    {
        // The font is the only object written, and it is asked for by identifier 1. The cast gives
        // null for an object of another class. Since a failed EXPECT does not stop the caller,
        // callers assert on the result before using it.
        WriteFile("font.assets", {&font});
        auto* loaded = dynamic_cast<Font*>(Load("font.assets", 1));
        EXPECT_NE(loaded, nullptr);
        // The load must make a second object. If it handed back the one in memory, the round-trip
        // tests would compare a font with itself and prove nothing.
        EXPECT_NE(loaded, &font);
        return loaded;
    }
};

// Pins the stored layout: names, types, order, hide bits and alignment. The tests further down
// patch bytes at offsets counted from this order, so a field added or moved here also moves their
// offsets.
TEST_F(FontTest, TheStoredFormIsVersionFourWithItsFieldsInOrder)
{
    Font* font = NewFont();
    TypeTree tree;
    GenerateTypeTree(*font, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "Font");
    EXPECT_EQ(tree.m_Version, 4);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t meta;  // with kMetaAlignBytes where the walk aligns after it
    };
    const Field fields[] = {
        {"m_Name", "string", 1 | kMetaAlignBytes},  // the named object's
        {"m_AsciiStartOffset", "int", 0},
        {"m_Kerning", "float", 0},
        {"m_LineSpacing", "float", 0},
        {"m_CharacterSpacing", "int", 0},
        {"m_CharacterPadding", "int", 0},
        {"m_ConvertCase", "int", 0},
        {"m_DefaultMaterial", "PPtr<Material>", 0},
        {"m_CharacterRects", "vector", 0},
        {"m_Texture", "PPtr<Texture>", 1},
        {"m_KerningValues", "map", 1},
        {"m_PixelScale", "float", 1 | kMetaAlignBytes},
        {"m_FontData", "vector", 1 | kMetaAlignBytes},
        {"m_FontSize", "float", 1},
        {"m_Ascent", "float", 1},
        {"m_DefaultStyle", "unsigned int", 1},
        {"m_FontNames", "vector", 1},
        {"m_FallbackFonts", "vector", 1 | kMetaAlignBytes},
        {"m_FontRenderingMode", "int", 0},
    };
    // Has to be an assert: At() does not check its index, and a shorter child list would be walked
    // past its end in the loop.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        const TypeTree& node = At(tree, i);
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(std::string(node.m_Name.c_str()), fields[i].name);
        EXPECT_EQ(std::string(node.m_Type.c_str()), fields[i].type);
        // Only the hide bit and the alignment mark are ours to check; the
        // tree adds bits of its own on containers.
        EXPECT_EQ(node.m_MetaFlag & (1u | kMetaAlignBytes), fields[i].meta);
    }
    // The glyph record: version 2, "uv" a version-2 rectangle, "vert" not.
    const TypeTree& rects = *Child(tree, "m_CharacterRects");
    // The vector's first child is the array node, and the array's second child is the tree of one
    // element. The same two steps reach the pair of the kerning map below.
    const TypeTree& info = At(At(rects, 0), 1);
    EXPECT_EQ(std::string(info.m_Type.c_str()), "CharacterInfo");
    EXPECT_EQ(info.m_Version, 2);
    const char* infoFields[] = {"index", "uv", "vert", "width", "flipped"};
    const char* infoTypes[] = {"unsigned int", "Rectf", "Rectf", "float", "bool"};
    ASSERT_EQ(info.m_Children.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(std::string(At(info, i).m_Name.c_str()), infoFields[i]);
        EXPECT_EQ(std::string(At(info, i).m_Type.c_str()), infoTypes[i]);
    }
    EXPECT_EQ(At(info, 1).m_Version, 2);
    EXPECT_EQ(At(info, 2).m_Version, 1);
    // The bool ends the record, and aligning after it keeps the next record on a 4-byte boundary:
    // 4 + 16 + 16 + 4 + 1 = 41 bytes are padded to 44.
    EXPECT_TRUE(At(info, 4).m_MetaFlag & kMetaAlignBytes);
    // The kerning map: pairs of (UInt16, UInt16) and a float.
    const TypeTree& pair = At(At(*Child(tree, "m_KerningValues"), 0), 1);
    // The map's key is itself a pair, so its first UInt16 is two levels down: child 0 of the entry
    // is the key, and child 0 of the key is the first character.
    EXPECT_EQ(std::string(pair.m_Type.c_str()), "pair");
    EXPECT_EQ(std::string(At(At(pair, 0), 0).m_Type.c_str()), "UInt16");
    EXPECT_EQ(std::string(At(pair, 1).m_Type.c_str()), "float");
}

TEST_F(FontTest, AStaticFontMakesARoundTripThroughAFile)
{
    Font* font = NewFont();
    font->SetName("Static");
    // Glyph indices count from this offset, so a character is looked up as its code minus 32: 'A'
    // is 65 - 32 = 33, the index of the first glyph below.
    font->SetAsciiStartOffset(32);
    font->SetCharacterInfos({Glyph(33, 7.5f, 0, 0, 0.5f), Glyph(300, 9.0f)});
    Font* loaded = Reload(*font);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), std::string("Static"));
    EXPECT_EQ(loaded->GetAsciiStartOffset(), 32);
    ASSERT_EQ(loaded->GetCharacterInfos().size(), 2u);
    EXPECT_EQ(loaded->GetCharacterInfos()[0].index, 33);
    EXPECT_EQ(loaded->GetCharacterInfos()[0].uv, Rectf(0.5f, 0.0f, 0.125f, 0.25f));
    EXPECT_EQ(loaded->GetCharacterInfos()[1].width, 9.0f);
    // Loading built the lookup: 'A' (65) is glyph 33.
    EXPECT_EQ(loaded->GetCharacterWidth('A', 0, 0), 7.5f);
    Rectf vert, uv;
    // Starts as true so that the check for false proves the call wrote it.
    bool flipped = true;
    loaded->GetCharacterInfo('A', 0, 0, vert, uv, flipped);
    EXPECT_EQ(uv, Rectf(0.5f, 0.0f, 0.125f, 0.25f));
    EXPECT_FALSE(flipped);
}

TEST_F(FontTest, ADynamicFontStoresNoGlyphsAndItsSizeIsAnInteger)
{
    Font* font = NewFont();
    font->SetConvertCase(Font::kConvertCaseDynamic);
    // The glyph is there in memory before the write, so an empty table after the reload comes from
    // the font being dynamic and not from a font that never had glyphs.
    font->SetCharacterInfos({Glyph(1, 3.0f)});
    {
        LogCapture quiet;  // no names: "Arial"
        Font* loaded = Reload(*font);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->GetCharacterInfos().empty());
        EXPECT_EQ(loaded->GetFontNames(), std::vector<std::string>{"Arial"});
    }
}

// Covers the reading side alone. A static font is written, so the glyph table is really in the
// bytes, and only then is the stored mode changed to dynamic.
TEST_F(FontTest, ADynamicFontDropsAStoredGlyphTableWhenRead)
{
    Font* font = NewFont();
    font->SetCharacterInfos({Glyph(1, 3.0f), Glyph(2, 4.0f)});
    std::vector<uint8_t> bytes = WriteObject(*font);
    // "m_ConvertCase" follows the empty name (4 bytes) and five fields of 4.
    int32_t convertCase = 0;
    // Offset 24 is 4 bytes for the length of the empty name plus 5 * 4 for the start offset,
    // kerning, line spacing, character spacing and padding.
    std::memcpy(&convertCase, &bytes[24], 4);
    // Checks that the offset holds the static font's 0 before it is overwritten.
    ASSERT_EQ(convertCase, 0);
    convertCase = Font::kConvertCaseDynamic;
    std::memcpy(&bytes[24], &convertCase, 4);
    Font* loaded = NewFont();
    // The whole stream must be consumed even though the glyphs are thrown away. If the table were
    // skipped without being read, every field after it would be taken from the wrong place.
    EXPECT_EQ(ReadObject(*loaded, bytes), bytes.size());
    EXPECT_TRUE(loaded->IsDynamic());
    EXPECT_TRUE(loaded->GetCharacterInfos().empty());
}

TEST_F(FontTest, ConvertedCharactersFindTheUpperCaseGlyphAndHighBytesNone)
{
    Font* font = NewFont();
    font->SetConvertCase(1);
    font->SetCharacterInfos({Glyph('A', 5.0f)});
    // Mode 1 turns lower case into upper case. Only the low byte of the code takes part: 0x0161
    // has the low byte 0x61, which is 'a', so it also ends up at 'A'.
    EXPECT_EQ(font->ConvertCharacter('a'), 'A');
    EXPECT_EQ(font->ConvertCharacter(0x0161), 'A');  // its low byte is 'a'
    EXPECT_EQ(font->GetCharacterWidth('a', 0, 0), 5.0f);
    EXPECT_EQ(font->GetCharacterWidth(0x0161, 0, 0), 5.0f);
    // A low byte of 0x80 or more is a negative index: not found, nothing read.
    EXPECT_LT(font->ConvertCharacter(0xE9), 0);
    // 0xE9 is 233, which as a signed byte is -23. Each query has to turn a negative index away
    // before it touches a table, and answer as for a glyph that does not exist.
    EXPECT_FALSE(font->HasCharacterInTexture(0xE9, 0, 0));
    EXPECT_EQ(font->GetCharacterWidth(0xE9, 0, 0), 0.0f);
    // Filled with ones so that the zero rectangles expected below can only come from the call. A
    // missing glyph clears its outputs and does not leave them alone.
    Rectf vert(1, 1, 1, 1), uv(1, 1, 1, 1);
    bool flipped = true;
    font->GetCharacterInfo(0xE9, 0, 0, vert, uv, flipped);
    EXPECT_EQ(vert, Rectf());
    EXPECT_EQ(uv, Rectf());
    EXPECT_FALSE(flipped);

    // Mode 2 goes the other way: 'A' is turned into 'a' before the lookup, so the single
    // lower-case glyph answers for both.
    font->SetConvertCase(2);
    font->SetCharacterInfos({Glyph('a', 6.0f)});
    EXPECT_EQ(font->GetCharacterWidth('A', 0, 0), 6.0f);

    // Below the start offset: negative too.
    font->SetConvertCase(0);
    font->SetAsciiStartOffset(32);
    font->SetCharacterInfos({Glyph(0, 4.0f)});
    // With a start offset of 32 the space is index 0, the first valid one. The newline is 10 - 32
    // = -22 and is refused like the high bytes above.
    EXPECT_EQ(font->GetCharacterWidth(' ', 0, 0), 4.0f);
    EXPECT_FALSE(font->HasCharacterInTexture('\n', 0, 0));
    EXPECT_EQ(font->GetCharacterWidth('\n', 0, 0), 0.0f);
}

TEST_F(FontTest, AStaticFontAnswersSizeAndStyleOverridesForSizeZeroWithAnError)
{
    Font* font = NewFont();
    // The second record matches size 20 exactly and is there to be ignored. A lookup that honoured
    // the size would answer 9 instead of 5.
    font->SetCharacterInfos({Glyph('x', 5.0f), Glyph('x', 9.0f, 20)});
    LogCapture log;
    EXPECT_EQ(font->GetCharacterWidth('x', 20, 0), 5.0f);
    EXPECT_EQ(font->GetCharacterWidth('x', 0, kFontStyleBold), 5.0f);
    // One error for each query with an override. The width is still returned, so a wrong call
    // costs a message and not the text.
    EXPECT_EQ(int(log.Entries().size()), 2);
    EXPECT_NE(log.ConsoleText().find(kFontOverridesOnlyForDynamic), std::string::npos) << log.ConsoleText();
    for (const LogCapture::Entry& entry : log.Entries())
        EXPECT_EQ(entry.type, LogType_Error);
}

TEST_F(FontTest, TheLookupsTieRulesAndTheFrameStamp)
{
    Font* font = NewFont();
    font->SetConvertCase(Font::kConvertCaseDynamic);
    {
        LogCapture quiet;
        font->FinishLoad(kFinishLoadCreatedFromCode);  // "Arial"
    }
    // Its uv differs from the one Glyph() makes, so the rectangle check below can only pass on
    // this very record.
    CharacterInfo zeroWidth = Glyph('z', 0.0f);
    zeroWidth.uv = Rectf(0.25f, 0.5f, 0.125f, 0.125f);
    font->SetCharacterInfos({
        Glyph('a', 1.0f), Glyph('a', 2.0f),            // the later direct record wins
        Glyph('b', 3.0f, 30), Glyph('b', 4.0f, 30),    // the earlier glyph-set record wins
        Glyph('b', 5.0f, 30, kFontStyleItalic),
        Glyph(1000, 6.0f),                             // past the direct table
        zeroWidth,
    });
    EXPECT_EQ(font->GetCharacterWidth('a', 0, 0), 2.0f);
    EXPECT_EQ(font->GetCharacterWidth('b', 30, 0), 3.0f);
    EXPECT_EQ(font->GetCharacterWidth('b', 30, kFontStyleItalic), 5.0f);
    // Sizes are matched exactly. With records at size 30 only, a request for 31 finds nothing and
    // gives 0, not the nearest size.
    EXPECT_EQ(font->GetCharacterWidth('b', 31, 0), 0.0f);
    EXPECT_EQ(font->GetCharacterWidth(1000, 0, 0), 6.0f);
    // A width of 0 is absent from the texture, yet its rectangles are there.
    EXPECT_FALSE(font->HasCharacterInTexture('z', 0, 0));
    Rectf vert, uv;
    bool flipped = false;
    font->GetCharacterInfo('z', 0, 0, vert, uv, flipped);
    EXPECT_EQ(uv, Rectf(0.25f, 0.5f, 0.125f, 0.125f));
    // A found glyph is stamped with the frame counter.
    auto* time = New<TimeManager>();
    // The stamp is compared with this manager's frame counter, so the manager has to be in its
    // slot before the queries that follow.
    SetManagerByIndex(kTimeManagerSlot, time);
    // An unused record carries 0, so the counter has to move past 0 first; otherwise a stamped
    // record could not be told from an untouched one.
    for (int frame = 0; frame < 3; ++frame)
        time->Update();
    ASSERT_GT(time->GetFrameCount(), 0);
    EXPECT_TRUE(font->HasCharacterInTexture('b', 30, 0));
    EXPECT_EQ(font->FindCharacterRecord('b', 30, 0)->lastUsedInFrame, time->GetFrameCount());
    EXPECT_TRUE(font->HasCharacterInTexture('a', 0, 0));
    EXPECT_EQ(font->FindCharacterRecord('a', 0, 0)->lastUsedInFrame, time->GetFrameCount());
    // Stamps belong to single records: the same character and size in another style stays at 0.
    // This also shows that FindCharacterRecord does not stamp what it returns, or the value could
    // not be 0 here.
    EXPECT_EQ(font->FindCharacterRecord('b', 30, kFontStyleItalic)->lastUsedInFrame, 0);
    // A dynamic font has every character above 31, and no control character.
    EXPECT_TRUE(font->HasCharacter(32));
    // No record exists for 0x4E00, yet the answer is yes. HasCharacter asks whether the font can
    // supply the character, HasCharacterInTexture whether a glyph for it is there now.
    EXPECT_TRUE(font->HasCharacter(0x4E00));
    EXPECT_FALSE(font->HasCharacter('\t'));
    EXPECT_FALSE(font->HasCharacter('\n'));
}

TEST_F(FontTest, AStoredSizeIsTruncatedAndASizeEqualToItFindsTheSizeZeroRecord)
{
    Font* font = NewFont();
    font->SetCharacterInfos({Glyph('q', 7.0f)});
    // A size only the bytes can hold: the writer stores the integer as a
    // float, which the test replaces with 12.9.
    font->SetFontSize(8388607);
    std::vector<uint8_t> bytes = WriteObject(*font);
    // 8388607 is 2^23 - 1, which a float holds exactly, so the stored integer has a known byte
    // pattern to search for.
    const float sentinel = 8388607.0f, stored = 12.9f;
    bool patched = false;
    // The search goes byte by byte, so it does not depend on the field's offset. Testing i + 4
    // against the size keeps the comparison inside the buffer, and only the first match is
    // replaced.
    for (size_t i = 0; i + 4 <= bytes.size() && !patched; ++i)
        if (std::memcmp(&bytes[i], &sentinel, 4) == 0)
        {
            std::memcpy(&bytes[i], &stored, 4);
            patched = true;
        }
    ASSERT_TRUE(patched);
    Font* loaded = NewFont();
    EXPECT_EQ(ReadObject(*loaded, bytes), bytes.size());
    loaded->FinishLoad(kFinishLoadLoaded);
    // 12.9 becomes 12; rounding to nearest would give 13.
    EXPECT_EQ(loaded->GetFontSize(), 12);
    LogCapture log;
    // The glyph was stored under size 0. A request for 12 equals the font's own size and is looked
    // up as size 0, so both calls reach the same record.
    EXPECT_EQ(loaded->GetCharacterWidth('q', 12, 0), 7.0f);
    EXPECT_EQ(loaded->GetCharacterWidth('q', 0, 0), 7.0f);
    EXPECT_EQ(int(log.Entries().size()), 0);  // 12 is the font's own size, no override
    // A size no integer holds reads as 0.
    for (float hostile : {std::nanf(""), 3.0e9f, -1.0e30f})
    {
        // Each round patches a fresh copy, because the search needs the 12.9 that the previous
        // round would have overwritten.
        std::vector<uint8_t> copy = bytes;
        for (size_t i = 0; i + 4 <= copy.size(); ++i)
            if (std::memcmp(&copy[i], &stored, 4) == 0)
                std::memcpy(&copy[i], &hostile, 4);
        Font* other = NewFont();
        ReadObject(*other, copy);
        // Converting a NaN or an out-of-range float to an integer is undefined in C++, so the
        // range has to be tested before the cast. 3.0e9 is above the largest 32-bit int,
        // 2147483647.
        EXPECT_EQ(other->GetFontSize(), 0);
    }
}

TEST_F(FontTest, ACountPastTheBytesLeftIsCorruptAndLeavesAnEmptyFont)
{
    Font* font = NewFont();
    font->SetFontNames({});
    font->SetCharacterInfos({Glyph('q', 7.0f), Glyph('r', 8.0f)});
    std::vector<uint8_t> bytes = WriteObject(*font);
    // The glyph count follows the name ("" as 4 bytes), six fields of 4
    // bytes and the material reference of 8.
    const size_t countAt = 4 + 6 * 4 + 8;
    uint32_t count = 0;
    std::memcpy(&count, &bytes[countAt], 4);
    ASSERT_EQ(count, 2u);
    // 0x10000000 is 268,435,456 records, about 11 GiB at 44 bytes each. The count must be checked
    // against the bytes left before anything is allocated for it.
    const uint32_t huge = 0x10000000;
    std::memcpy(&bytes[countAt], &huge, 4);
    Font* loaded = NewFont();
    // Set to a non-zero value so that the 0 expected below shows the failed read changed the
    // object and did not leave its old state standing.
    loaded->SetAsciiStartOffset(5);
    LogCapture log;
    ReadObject(*loaded, bytes);
    EXPECT_GE(int(log.Entries().size()), 1);
    EXPECT_TRUE(loaded->GetCharacterInfos().empty());
    EXPECT_EQ(loaded->GetAsciiStartOffset(), 0);
    EXPECT_EQ(loaded->GetFontSize(), 0);
}

TEST_F(FontTest, NamesCanOnlyBeSetOnDynamicFonts)
{
    Font* font = NewFont();
    LogCapture log;
    font->SetFontNames({"Helvetica"});
    // The call on a static font is refused as a whole: a message is logged and the list stays as
    // it was.
    EXPECT_TRUE(font->GetFontNames().empty());
    EXPECT_NE(log.ConsoleText().find(kFontNamesOnlyForDynamic), std::string::npos) << log.ConsoleText();

    font->SetConvertCase(Font::kConvertCaseDynamic);
    // Finishing a dynamic font that has no names logs an error and falls back to "Arial", so the
    // list is not empty afterwards.
    font->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_NE(log.ConsoleText().find(kFontWithoutNames), std::string::npos) << log.ConsoleText();
    EXPECT_EQ(font->GetFontNames(), std::vector<std::string>{"Arial"});
    // The font is dynamic now, so the list is accepted. It replaces the fallback name and keeps
    // its order.
    font->SetFontNames({"Helvetica", "Arial"});
    EXPECT_EQ(font->GetFontNames(), (std::vector<std::string>{"Helvetica", "Arial"}));
}

TEST_F(FontTest, LegacyPixelScaleIsRescaledByTheTexturesWidth)
{
    LowerResBlitTexture* texture = CreateLowerResBlitTexture(kFinishLoadCreatedFromCode, kMemTexture);
    ASSERT_NE(texture, nullptr);
    // The legacy scale is divided by this width, so 512 fixes the numbers below.
    texture->SetNativeTexture(0, 512, 512);
    Font* font = NewFont();
    font->SetTexture(PPtr<Texture>(texture));
    font->SetCharacterInfos({Glyph('A', 4.0f)});
    // Legacy data: a negative scale.
    font->SetPixelScale(-64.0f);
    font->SetLineSpacingField(2.0f);
    font->FinishLoad(kFinishLoadLoaded);
    // 64 / 512 = 0.125. The result is positive, so the font no longer carries the negative sign
    // that marks legacy data.
    EXPECT_FLOAT_EQ(font->GetPixelScale(), 0.125f);
    ASSERT_EQ(font->GetCharacterInfos().size(), 1u);
    EXPECT_EQ(font->GetCharacterInfos()[0].vert, Rectf(0.0f, 0.0f, 8.0f, -8.0f));
    // Lengths are divided by the new scale: the width 4 / 0.125 = 32, and the line spacing 2 /
    // 0.125 = 16.
    EXPECT_FLOAT_EQ(font->GetCharacterInfos()[0].width, 32.0f);
    EXPECT_FLOAT_EQ(font->GetLineSpacingField(), 16.0f);
    // Without a texture the scale is 1.
    Font* bare = NewFont();
    bare->SetPixelScale(-64.0f);
    bare->SetLineSpacingField(2.0f);
    // There is no texture width to divide by, so the scale becomes 1 and the line spacing keeps
    // its value. The negative mark is removed here as well.
    bare->FinishLoad(kFinishLoadLoaded);
    EXPECT_FLOAT_EQ(bare->GetPixelScale(), 1.0f);
    EXPECT_FLOAT_EQ(bare->GetLineSpacingField(), 2.0f);
}

// With a font size of 0 there is no ratio to scale by, so a request for 24 gives the same 0.1 as a
// request for 0.
TEST_F(FontTest, LineSpacingScalesWithTheSizeAsked)
{
    Font* font = NewFont();
    EXPECT_FLOAT_EQ(font->GetLineSpacing(0), 0.1f);
    EXPECT_FLOAT_EQ(font->GetLineSpacing(24), 0.1f);  // no font size
}

TEST(TextFormatStack, PushesCopiesWithTheChangesAndPopsOnClosing)
{
    // The constructor pushes the base format, so the depth starts at 1 and Top() is valid at once.
    TextFormatStack stack(ColorRGBA32(1, 2, 3, 4), 14, kFontStyleItalic);
    EXPECT_EQ(stack.Depth(), 1u);
    EXPECT_EQ(stack.Top().size, 14);
    EXPECT_EQ(stack.Top().style, uint32_t(kFontStyleItalic));
    EXPECT_EQ(stack.Top().colour, ColorRGBA32(1, 2, 3, 4));

    TextFormatChange bold;
    bold.flags = kTextFormatBold;
    // A change that is not closing pushes a copy of the top entry and alters only what its flags
    // name. Bold joins the inherited italic, and colour and size stay.
    stack.Apply(bold);
    EXPECT_EQ(stack.Top().style, uint32_t(kFontStyleBoldAndItalic));
    TextFormatChange all;
    all.flags = kTextFormatColor | kTextFormatSize | kTextFormatMaterial | kTextFormatImage;
    all.colour = ColorRGBA32(9, 8, 7, 6);
    all.size = 30;
    all.material = 2;
    all.imageRect = Rectf(0.5f, 0.5f, 0.25f, 0.25f);
    stack.Apply(all);
    // Base, bold and this one. The style is still bold and italic because no flag here touches it.
    EXPECT_EQ(stack.Depth(), 3u);
    EXPECT_EQ(stack.Top().colour, ColorRGBA32(9, 8, 7, 6));
    EXPECT_EQ(stack.Top().size, 30);
    EXPECT_EQ(stack.Top().material, 2);
    EXPECT_EQ(stack.Top().style, uint32_t(kFontStyleBoldAndItalic));
    EXPECT_EQ(stack.Top().imageRect, Rectf(0.0f, 0.0f, 1.0f, 1.0f));  // never taken in
    TextFormatChange close;
    close.flags = kTextFormatClosing | kTextFormatColor;
    // Closing drops the whole top entry, so the size returns to 14 although only the colour flag
    // is set. The second call removes the bold entry with the same flags: a close is not matched
    // with what it closes.
    stack.Apply(close);
    EXPECT_EQ(stack.Top().size, 14);
    stack.Apply(close);
    EXPECT_EQ(stack.Top().style, uint32_t(kFontStyleItalic));
    // Starts over with a new base entry. The depth of 1 shows that it replaces the old base and
    // does not add to it.
    stack.Initialize(ColorRGBA32(255, 255, 255, 255), 0, 0);
    EXPECT_EQ(stack.Depth(), 1u);
}
}  // namespace
