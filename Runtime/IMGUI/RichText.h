#pragma once
// Rich-text markup: tags inside a text that switch bold and italic, change
// colour, size and material, and place inline images. The tags stay in the
// text (the layout skips them); ParseRichText turns them into records.
// Markup is all or nothing: when the tags do not nest properly, the whole
// text is shown verbatim.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

struct UTF16String;

enum TextFormatFlags : int
{
    kTextFormatBold = 1,
    kTextFormatItalic = 2,
    kTextFormatColor = 4,
    kTextFormatSize = 8,
    kTextFormatMaterial = 16,
    kTextFormatImage = 32,
    kTextFormatClosing = 0x8000,
};

/// One tag, in text order.
struct TextFormatChange
{
    int start = 0;   // index of the tag's "<"
    int length = 0;  // characters from "<" to the tag's last one
    ColorRGBA32 colour = ColorRGBA32(255, 255, 255, 255);
    int size = 0;      // 0: the font's own size
    int material = 0;  // material index
    Rectf imageRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    int flags = 0;  // TextFormatFlags
};

/// Appends the records of every tag of text to outChanges, or nothing when
/// the markup is invalid.
void ParseRichText(const UTF16String& text, std::vector<TextFormatChange>& outChanges);
/// The same over raw units.
void ParseRichText(const uint16_t* text, int length, std::vector<TextFormatChange>& outChanges);

/// The records of every tag of text in order, before the nesting is checked
/// (a tag cut off by the end of the text reaches one past it).
void ScanRichText(const uint16_t* text, int length, std::vector<TextFormatChange>& outRecords);
/// Whether the records open and close like nested elements.
bool RichTextNestsProperly(const std::vector<TextFormatChange>& records);

/// The colour a colour value names ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa"
/// or one of the colour names, in any ASCII case); white otherwise.
ColorRGBA32 ParseRichTextColor(const char* value, int length);
