#!/usr/bin/env python3
"""numpy float32 models of the character motor's step arithmetic, for the
managed game tests. They know nothing of the physics kit: the ground is the
plane y = 0 under the character's feet, which no move passes. Numbers cross
as the eight hex digits of their float32 bits; each command prints one line.

  jump STEP HOLD_STEPS GRAVITY MINIMUM HELD
      a character standing at rest presses jump in the first step and holds
      it for HOLD_STEPS steps (-1: for ever). Prints the apex height, the
      time of the apex after the take-off step and the steps the flight
      lasts until the landing step.
  fall STEP HEIGHT GRAVITY TERMINAL
      a character standing HEIGHT above the ground leaves it in the first
      step. Prints the index of the step that lands and the largest fall
      speed.
  speed FORWARD SIDEWAYS BACKWARD (X Z)...
      the top speed for each local direction (X, 0, Z) on the ellipse of the
      three speeds.
  turn FROM(3) TO(3) MAX_DEGREES NORMAL(3)
      the direction turned from FROM towards TO by at most MAX_DEGREES along
      the great circle, then flattened onto the plane of NORMAL (the part
      along NORMAL removed). Prints both vectors.
"""
import struct
import sys

import numpy as np

f32 = np.float32


def number(text):
    return f32(struct.unpack("<f", struct.pack("<I", int(text, 16)))[0])


def hexes(values):
    return " ".join("%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in values)


def jump_speed(height, gravity):
    return f32(np.sqrt(f32(2) * height * gravity))


def jump(step, hold_steps, gravity, minimum, held):
    speed = jump_speed(minimum, gravity)
    held_time = held / speed
    # Step 0: on the ground, the press is recorded and the jump starts.
    y = f32(0)
    velocity = speed
    y = y + velocity * step
    jump_held = True
    apex, apex_step = y, 0
    k = 0
    while True:
        k += 1
        time = f32(k) * step
        if hold_steps >= 0 and k > hold_steps:
            jump_held = False
        vy = velocity - gravity * step
        if jump_held and time < held_time:
            vy = vy + gravity * step
        new_y = y + vy * step
        if new_y <= 0:
            return apex, f32(apex_step) * step, k
        velocity = (new_y - y) / step
        y = new_y
        if y > apex:
            apex, apex_step = y, k


def fall(step, height, gravity, terminal):
    y = height
    velocity = f32(0)
    fastest = f32(0)
    k = 0
    while True:
        vy = max(velocity - gravity * step, -terminal) if k > 0 else f32(0) - gravity * step
        fastest = max(fastest, -vy)
        new_y = y + vy * step
        if new_y <= 0:
            return k, fastest
        velocity = (new_y - y) / step
        y = new_y
        k += 1


def speed_limit(forward, sideways, backward, x, z):
    if x * x + z * z < f32(1e-10):
        return f32(0)
    stretch = (forward if z > 0 else backward) / sideways
    circle = np.array([x, f32(0), z / stretch], dtype=f32)
    circle = circle / np.linalg.norm(circle)
    return f32(np.linalg.norm(np.array([circle[0], 0, circle[2] * stretch], dtype=f32))) * sideways


def turn(source, target, max_degrees, normal):
    a = source / np.linalg.norm(source)
    b = target / np.linalg.norm(target)
    between = np.degrees(np.arccos(np.clip(np.dot(a, b), -1, 1)))
    t = 1.0 if between == 0 else min(1.0, max_degrees / between)
    # Great-circle interpolation of the directions, the length interpolated
    # linearly.
    omega = np.radians(between)
    if omega < 1e-6:
        direction = b
    else:
        direction = (np.sin((1 - t) * omega) * a + np.sin(t * omega) * b) / np.sin(omega)
    length = (1 - t) * np.linalg.norm(source) + t * np.linalg.norm(target)
    turned = direction * length
    n = normal / np.linalg.norm(normal)
    flat = turned - np.dot(turned, n) * n
    return turned, flat


def main(arguments):
    command, values = arguments[0], [number(a) for a in arguments[1:]]
    if command == "jump":
        step, hold, gravity, minimum, held = values
        print(hexes(jump(step, int(hold), gravity, minimum, held)))
    elif command == "fall":
        landing, fastest = fall(*values)
        print(hexes([landing, fastest]))
    elif command == "speed":
        forward, sideways, backward = values[:3]
        rest = values[3:]
        print(hexes([speed_limit(forward, sideways, backward, rest[i], rest[i + 1]) for i in range(0, len(rest), 2)]))
    elif command == "turn":
        source = np.array(values[0:3], dtype=np.float64)
        target = np.array(values[3:6], dtype=np.float64)
        turned, flat = turn(source, target, float(values[6]), np.array(values[7:10], dtype=np.float64))
        print(hexes(list(turned) + list(flat)))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
