#pragma once
// The texts that the shader-language scanner and parser put in a shader's
// error list. Tests compare them byte for byte.

/// Every scanner and grammar failure is recorded through this format.
inline constexpr char kParseErrorFormat[] = "Parse error: %s";

inline constexpr char kSyntaxError[] = "syntax error";
inline constexpr char kMemoryExhausted[] = "memory exhausted";

inline constexpr char kBlockCommentNotClosed[] = "Block comment not closed (EOF in comment)";
inline constexpr char kEofInLineDirective[] = "EOF in #LINE directive";
inline constexpr char kWarningNotTerminated[] = "#warning not terminated";
inline constexpr char kErrorNotTerminated[] = "#error not terminated";
/// The scanner could not take a private copy of the text.
inline constexpr char kInputBufferFailed[] = "input buffer could not be created";

inline constexpr char kProgramHadErrors[] = "Shader program had errors";
inline constexpr char kProgramTypeExistsFormat[] = "Shader program of type '%s' already exists";
inline constexpr char kInvalidChannelBindingFormat[] = "Invalid channel binding (%d to %d)";

inline constexpr char kUnknownTagName[] = "<unknown tag>";

/// The label of the stack allocator that holds token texts during a parse.
inline constexpr char kTempStringsAllocatorName[] = "ALLOC_TEMP_STRINGS";
