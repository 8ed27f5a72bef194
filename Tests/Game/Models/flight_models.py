#!/usr/bin/env python3
"""numpy float32 models of the flight scripts' steps, for the managed game
tests: each prints its states, one step a line, every value as the eight hex
digits of its float32 bits (no decimal text crosses to the test). A number
given as 0x and eight hex digits is a float32 by its bits.

  manual STEPS YAW_DEGREES SPEED_BONUS CRUISE STEP FRAME TURN_RATE GRAVITY(x y z)
      the plane's manual step with all commands at 0: a body that starts at
      the heading YAW_DEGREES, at rest, turned towards the identity attitude;
      per step the body's rotation (x y z w), velocity (x y z) and the speed
      bonus as the step leaves them; the physics step then adds gravity to
      the velocity.
  chase STEPS STEP LOOK_AHEAD HEIGHT DISTANCE CAMERA(x y z) TARGET(x y z) TARGET_YAW_DEGREES
      the chase camera's step behind a target that does not move; per step
      the camera's position (x y z) and forward direction (x y z).
  controls TURN_RATE FRAMES then per frame: STEPS DT AX AY
      the player's plane under tilt: in each frame the physics steps the
      engine ran (manual steering, commands as they stand; inside a step the
      frame time is the step's, 0.02), then the controls' tilt (acceleration
      (AX, AY) as the frame read it, frame time DT). Per frame the body's
      forward direction (x y z) and its heading in degrees.

Quaternions multiply by the Hamilton product; a rotation from Euler angles
turns about z, then x, then y; a look rotation is built from its basis.
"""
import struct
import sys

import numpy as np

f32 = np.float32


def hexes(values):
    return " ".join("%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in values)


def product(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by,
            aw * by + ay * bw + az * bx - ax * bz,
            aw * bz + az * bw + ax * by - ay * bx,
            aw * bw - ax * bx - ay * by - az * bz)


def euler(degrees):
    """Euler angles (degrees) to a quaternion: y * x * z."""
    radians = [f32(d) * f32(0.017453292) for d in degrees]
    half = [r * f32(0.5) for r in radians]
    c = [f32(np.cos(h)) for h in half]
    s = [f32(np.sin(h)) for h in half]
    qx = (s[0], f32(0), f32(0), c[0])
    qy = (f32(0), s[1], f32(0), c[1])
    qz = (f32(0), f32(0), s[2], c[2])
    return product(product(qy, qx), qz)


def nlerp(a, b, t):
    t = min(max(f32(t), f32(0)), f32(1))
    if sum(x * y for x, y in zip(a, b)) < 0:
        b = tuple(-x for x in b)
    r = tuple(x + t * (y - x) for x, y in zip(a, b))
    length = f32(np.sqrt(sum(x * x for x in r)))
    return tuple(x / length for x in r)


def rotate(q, v):
    x, y, z, w = q
    two = f32(2)
    x2, y2, z2 = x * two, y * two, z * two
    xx2, yy2, zz2 = x * x2, y * y2, z * z2
    xy2, xz2, yz2 = x * y2, x * z2, y * z2
    wx2, wy2, wz2 = w * x2, w * y2, w * z2
    one = f32(1)
    return ((one - (yy2 + zz2)) * v[0] + (xy2 - wz2) * v[1] + (xz2 + wy2) * v[2],
            (xy2 + wz2) * v[0] + (one - (xx2 + zz2)) * v[1] + (yz2 - wx2) * v[2],
            (xz2 - wy2) * v[0] + (yz2 + wx2) * v[1] + (one - (xx2 + yy2)) * v[2])


def lerp3(a, b, t):
    t = min(max(f32(t), f32(0)), f32(1))
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def lerp1(a, b, t):
    t = min(max(f32(t), f32(0)), f32(1))
    return a + (b - a) * t


def manual(steps, yaw, bonus, cruise, step, frame, turn_rate, gravity):
    body = euler((0, yaw, 0))
    commanded = (f32(0), f32(0), f32(0), f32(1))
    velocity = (f32(0), f32(0), f32(0))
    bonus, cruise, step, frame = f32(bonus), f32(cruise), f32(step), f32(frame)
    for _ in range(steps):
        # The commands are 0: the step rotation is the identity.
        commanded = product(commanded, euler((0, 0, 0)))
        body = nlerp(body, commanded, step * f32(turn_rate))
        speed = cruise + bonus
        desired = tuple(c * speed for c in rotate(body, (f32(0), f32(0), f32(1))))
        velocity = lerp3(velocity, desired, step)
        bonus = lerp1(bonus, cruise, frame)
        print(hexes(body + velocity + (bonus,)))
        velocity = tuple(v + f32(g) * step for v, g in zip(velocity, gravity))


def chase(steps, step, look_ahead, height, distance, camera, target, yaw):
    q = euler((0, yaw, 0))
    forward = rotate(q, (f32(0), f32(0), f32(1)))
    up = rotate(q, (f32(0), f32(1), f32(0)))
    target = tuple(f32(v) for v in target)
    camera = tuple(f32(v) for v in camera)
    look = tuple(p + f * f32(look_ahead) for p, f in zip(target, forward))
    desired = tuple(p + (-f + u * f32(height)) * f32(distance) for p, f, u in zip(target, forward, up))
    for _ in range(steps):
        direction = tuple(l - c for l, c in zip(look, camera))
        length = f32(np.sqrt(sum(d * d for d in direction)))
        facing = tuple(d / length for d in direction)
        gap = f32(np.sqrt(sum((d - c) * (d - c) for d, c in zip(desired, camera))))
        camera = lerp3(camera, desired, f32(step) * gap)
        print(hexes(camera + facing))


def number(text):
    if text.startswith("0x"):
        return float(struct.unpack("<f", struct.pack("<I", int(text, 16)))[0])
    return float(text)


def controls(turn_rate, frames):
    step = f32(0.02)
    body = (f32(0), f32(0), f32(0), f32(1))
    commanded = body
    roll = pitch = yaw = f32(0)
    bonus, cruise = f32(10), f32(50)
    for steps, dt, ax, ay in frames:
        for _ in range(int(steps)):
            commanded = product(commanded, euler((pitch, yaw, -roll)))
            body = nlerp(body, commanded, step * f32(turn_rate))
            yaw = lerp1(yaw, f32(0), step)
            bonus = lerp1(bonus, cruise, step)
        dt, ax, ay = f32(dt), f32(ax), f32(ay)
        command = (ay + f32(0.5)) * f32(2)
        clamped = min(max(command, f32(-1)), f32(1))
        if ax > f32(0.15) or ax < f32(-0.15):
            yaw = yaw + ax * dt * f32(1)
            roll = lerp1(roll, min(max(ax, f32(-2)), f32(2)), dt)
            pitch = lerp1(pitch, clamped, dt)
        roll = lerp1(roll, f32(0), dt)
        pitch = lerp1(pitch, clamped, dt)
        forward = rotate(body, (f32(0), f32(0), f32(1)))
        heading = f32(np.degrees(np.arctan2(np.float64(forward[0]), np.float64(forward[2]))))
        print(hexes(forward + (heading,)))


def main():
    args = sys.argv[1:]
    if args and args[0] == "manual" and len(args) == 11:
        v = [number(x) for x in args[2:]]
        manual(int(args[1]), v[0], v[1], v[2], v[3], v[4], v[5], v[6:9])
    elif args and args[0] == "chase" and len(args) == 13:
        v = [number(x) for x in args[2:]]
        chase(int(args[1]), v[0], v[1], v[2], v[3], v[4:7], v[7:10], v[10])
    elif args and args[0] == "controls" and len(args) >= 3:
        count = int(args[2])
        values = [number(x) for x in args[3:]]
        if len(values) != 4 * count:
            sys.exit("controls: %d frames want %d values, not %d" % (count, 4 * count, len(values)))
        controls(number(args[1]), [values[4 * k:4 * k + 4] for k in range(count)])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
