/*
 * Message constants that several sources can share: inline lets each of them include the header
 * without duplicate definitions, and constexpr fixes the pointers at compile time.
 */
#pragma once
// The cloth components' texts, in one place.

inline constexpr const char* kClothValueAtLeastZero = "value must be greater than or equal to 0";
inline constexpr const char* kClothValueAtMostOne = "value must be smaller than or equal to 1";
inline constexpr const char* kClothValueAboveZero = "value must be greater than 0";
inline constexpr const char* kClothRequiresNormals = "Cloth simulation requires normals!";
inline constexpr const char* kClothFailedCooking = "Failed cooking cloth";
