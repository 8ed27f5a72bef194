#pragma once
#include <memory>
#include <string>

#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"

struct ParseResult
{
    std::unique_ptr<Pennaform::ParserShaderNode> node;
    ShaderErrorList errors;

    /// "line: message" of every record, in list order, joined by " | ".
    std::string Records() const
    {
        std::string out;
        for (const ShaderErrorRecord& r : errors.GetRecords())
            out += (out.empty() ? "" : " | ") + std::to_string(r.line) + ": " + r.message;
        return out;
    }
    const Pennaform::ParserPass& Pass(size_t subShader = 0, size_t pass = 0) const
    {
        return static_cast<const Pennaform::ParserPass&>(*node->subShaders.at(subShader)->passes.at(pass));
    }
};

inline ParseResult Parse(const std::string& text, int platform = 8)
{
    ParseResult result;
    result.node = ParseShaderText(text.data(), text.size(), platform, result.errors);
    return result;
}

/// A shader with one sub-shader holding one pass with the given body.
inline std::string InPass(const std::string& body)
{
    return "Shader \"T\" { SubShader { Pass { " + body + " } } }";
}
