#pragma once
// What the transform bindings share with the math bindings.
struct Quaternionf;
struct Vector3f;

/// The rotation whose forward axis is direction and whose up axis follows
/// up; when no such basis exists (up parallel to direction), the rotation
/// that turns (0, 0, 1) onto the direction. False, with out untouched, for
/// a direction not longer than 0.00001.
bool LookRotationOrTurnTowards(const Vector3f& direction, const Vector3f& up, Quaternionf& out);
