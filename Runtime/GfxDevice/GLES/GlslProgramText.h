#pragma once
// The text side of a GL ES 2.0 program: one text carries both stages, the
// vertex stage inside "#ifdef VERTEX" ... "#endif", the fragment stage inside
// "#ifdef FRAGMENT" ... "#endif", and text outside both blocks is shared. No
// GL here, so asset text can be split and checked without a context.
#include <string>
#include <string_view>

struct GlslStageTexts
{
    std::string vertex;    // shared text + vertex block
    std::string fragment;  // shared text + fragment block
};

/// Takes the block opened by "#ifdef " + name out of text and returns it,
/// from the rest of the "#ifdef" line up to its matching "#endif". The
/// "#endif" and the one character after it leave the text with the block.
/// Without the opening line or a matching "#endif", the block is empty and
/// the text stays as it was.
std::string ExtractGlslBlock(std::string_view name, std::string& text);

/// Splits a program text (without its kind prefix) into its two stages.
GlslStageTexts SplitGlslProgramText(const std::string& text);

inline constexpr const char kGlslPrecisionMediump[] = "precision mediump float;\n";
inline constexpr const char kGlslPrecisionHighp[] = "precision highp float;\n";

/// The fragment text with the default float precision declared after its
/// leading white space and preprocessor lines (#version, #extension, ...),
/// which must stay first. Adreno drivers get highp. A text of nothing but
/// white space and preprocessor lines becomes the precision line alone.
std::string InsertGlslPrecisionLine(const std::string& fragmentText, bool highPrecision);
