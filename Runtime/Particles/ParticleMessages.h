#pragma once
// Every text the particle systems print.

/// A fast-forward whose times no longer move by a step (logged as an
/// error, with the system as context).
constexpr const char* kParticlePrewarmPrecision =
    "Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely a too large value.";
/// Mesh particles asked for a vertex layout the writer does not have.
constexpr const char* kParticleInvalidNormalTangentMask = "Invalid normalTangentMask";
