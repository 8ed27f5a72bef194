/*
 * Parses four texts on one thread to record their expected shapes, then repeats them on four
 * threads while a fifth interns shader tags. Shape reduces each result to a string, and any
 * difference raises a shared atomic counter. That counter is checked once all threads have been
 * joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Tests/Runtime/Shaders/Parser/ParseTestSupport.h"

using namespace Pennaform;

namespace
{
// What a parse produced, in a form two parses can be compared by.
std::string Shape(const ParseResult& r)
{
    // A failed parse is compared by its records alone, so rejected texts take part too.
    if (!r.node)
        return "null " + r.Records();
    std::string out = r.node->name + " " + r.Records();
    for (const auto& sub : r.node->subShaders)
        for (const auto& pass : sub->passes)
        {
            out += " pass" + std::to_string(pass->kind);
            if (pass->kind == ParserBasePass::kNormal)
            {
                // The cast is valid only because kind was checked to be kNormal.
                const auto& p = static_cast<const ParserPass&>(*pass);
                out += "/" + std::to_string(p.state.cull.val) + "/" + std::to_string(p.stages.size()) + "/" +
                       std::to_string(p.state.tags.size());
                for (const ParserTextureStage& stage : p.stages)
                    out += "/" + std::to_string(stage.colorCombiner);
            }
        }
    return out;
}

TEST(ShaderParserStress, ParsesFromSeveralThreadsTakeTurns)
{
    // Texts that reach every part of the parse state: nested state blocks,
    // programs, records from the scanner and from the grammar.
    const std::vector<std::string> texts = {
        "Shader \"A\" { Category { Cull Off SubShader { Tags { Queue = Geometry } Pass { SetTexture [_T] "
        "{ combine texture * primary Double } } } } }",
        "Shader \"B\" {\n#warning hm\n SubShader { Pass { BindChannels { Bind \"normal\", texcoord0 } "
        "Program \"vp\" { SubProgram \"gles \" { Keywords { \"POINT\" } \"x\" } } } } }",
        "Shader \"C\" { SubShader { Pass { ] } } }",
        "Shader \"D\" { SubShader { Tags { \"StressTag\" = \"StressValue\" } UsePass \"X/Y\" GrabPass { } } }",
    };
    // Filled before any thread starts and only read afterwards, so it needs no lock.
    std::vector<std::string> expected;
    for (const std::string& text : texts)
        expected.push_back(Shape(Parse(text)));

    std::atomic<int> mismatches{0};
    std::atomic<int> parsersLeft{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
            {
                // Offsetting by t makes the threads start on different texts. Over 40 rounds each
                // thread parses each of the four texts ten times.
                const size_t which = size_t(t + i) % texts.size();
                if (Shape(Parse(texts[which])) != expected[which])
                    ++mismatches;
            }
            --parsersLeft;
        });
    // New tags are interned and read back for as long as shaders parse.
    threads.emplace_back([&] {
        // Keeps going while any parser runs, and does at least 20 rounds even if they have all
        // finished first.
        for (int i = 0; parsersLeft.load() > 0 || i < 20; ++i)
        {
            const int id = GetShaderTagID(("stress tag " + std::to_string(i)).c_str());
            // Lookup ignores case, so the upper-case spelling must return the same id, while the
            // name read back below keeps the first spelling.
            if (GetShaderTagID(("STRESS TAG " + std::to_string(i)).c_str()) != id)
                ++mismatches;
            if (std::string(GetShaderTagName(id)) != "stress tag " + std::to_string(i))
                ++mismatches;
        }
    });
    // The lambdas capture locals by reference, so every thread must end before those locals are
    // destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
}  // namespace
