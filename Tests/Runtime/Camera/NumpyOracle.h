#pragma once
// Runs a numpy script over a text input and reads back every number it
// prints, in order. The script reads its input from stdin.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<double> RunNumpy(const std::string& name, const std::string& script, const std::string& input)
{
    const std::string scriptPath = ::testing::TempDir() + name + ".py";
    const std::string inputPath = ::testing::TempDir() + name + ".in";
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath) << input;
    std::vector<double> values;
    FILE* pipe = popen((std::string(VORNA_DEBIAN_PYTHON3) + " " + scriptPath + " < " + inputPath).c_str(), "r");
    if (pipe == nullptr)
        return values;
    double value = 0.0;
    while (std::fscanf(pipe, "%lf", &value) == 1)
        values.push_back(value);
    pclose(pipe);
    return values;
}
