#pragma once
// ScriptResult: what a scene operation called from script code hands back to
// its binding. A failure carries the exact text of the managed exception
// (VornaEngine.VornaException) that the binding raises; the operation itself
// only returns, so every frame below the binding unwinds normally.
#include <string>
#include <utility>

template <class T>
struct [[nodiscard]] ScriptResult
{
    /// The answer; on failure, the value the operation documents for it.
    T value{};
    /// The exception's message; empty on success.
    std::string exceptionMessage;
    bool failed = false;

    static ScriptResult Success(T answer) { return {answer, std::string(), false}; }
    static ScriptResult Failure(T answer, std::string message) { return {answer, std::move(message), true}; }
};
