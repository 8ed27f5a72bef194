/*
 * Holds the fixed messages for failures while procedural materials are packed, linked and saved,
 * as inline constants, so several source files can include the header and still share one
 * definition of each text.
 */
#pragma once
// The procedural materials' log texts, byte for byte.

inline constexpr const char kSubstanceLinkerInitFailed[] = "Failed to initialize substance linker";
inline constexpr const char kSubstancePushFailed[] = "Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)";
// The part in parentheses names the step that failed, which tells apart messages that otherwise
// begin alike.
inline constexpr const char kSubstanceShuffleFailed[] = "Failed to pack substance (ShuffleOutputs)";
inline constexpr const char kSubstanceClearSelectionFailed[] = "Failed to pack substances (substanceLinkerHandleSelectOutputs)";
inline constexpr const char kSubstanceSelectFailed[] = "Failed to pack substance (Substance_Linker_Select_Select)";
inline constexpr const char kSubstanceDataNoMemory[] = "Could not allocate memory for Substance data (PackSubstances)";
inline constexpr const char kSubstanceLinkFailed[] = "Failed to pack substances (substanceLinkerHandleLink)";
// The only text here with a placeholder: it has to go through a formatting call with one C string
// for %s, while the others take no arguments.
inline constexpr const char kSubstanceSaveLinkedFailed[] = "Failed to save SBSBIN data for material %s";
inline constexpr const char kSubstanceLinkedNoMemory[] = "Could not allocate memory for Substance linked data";
inline constexpr const char kSubstanceHandleInitFailed[] = "Failed to pack substances (substanceHandleInit)";
inline constexpr const char kSubstanceInputDescFailed[] = "Failed to pack substances (SubstanceInputDesc)";
inline constexpr const char kSubstancePackageHasLinked[] = "Trying to save linked substance data to a package that already has it";
inline constexpr const char kSubstancePackageNoMemory[] = "Could not allocate memory for a Substance package linked data";
