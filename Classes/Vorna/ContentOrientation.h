#pragma once
// The orientation the content is laid out for (1 portrait, 2 portrait upside
// down, 3 landscape left, 4 landscape right), and the turns that bring the
// device's sensor readings into it, so that "up" for the scripts is up on
// the screen.
//
// The application controller sets the orientation on the main thread; the
// accelerometer handler reads it on the motion queue's thread, so it is kept
// in an atomic and read without a lock.

extern "C"
{
    /// Portrait (1) until set.
    int VornaGetContentOrientation();
    /// Any code is kept; the turns treat codes other than 2, 3 and 4 as portrait.
    void VornaSetContentOrientation(int orientation);
}

struct OrientedVector
{
    float x, y, z;
};

struct OrientedQuaternion
{
    float x, y, z, w;
};

/// (x, y, z) in the content orientation: code 2 gives (-x, -y, z), code 3
/// (-y, x, z), code 4 (y, -x, z); other codes leave it unchanged.
OrientedVector OrientVector(float x, float y, float z, int orientation);

/// The rotation of the content orientation: the identity for portrait and
/// other codes, a half turn about z for 2 and quarter turns about z for 3
/// and 4.
OrientedQuaternion ContentRotation(int orientation);

/// The attitude q multiplied on the right by the content orientation's
/// rotation (q * r).
OrientedQuaternion OrientAttitude(const OrientedQuaternion& q, int orientation);

/// A compass heading in degrees in the content orientation:
/// (heading + 360 + offset) mod 360, the offset -90 for 4, -270 for 3,
/// -180 for 2 and 0 otherwise.
float OrientHeading(float headingDegrees, int orientation);
