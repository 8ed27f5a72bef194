#!/usr/bin/env python3
"""A numpy float32 model of a legacy animation state's time update: the
wrap of the play time, the event windows, the automatic fade-out and the
weight fade, written from the state's rules with every single-precision
step rounded through np.float32 and the play time kept in float64.

  legacy_state_model.py wrap MODE START STOP T ...
      prints one wrapped time per T (repr of the float32).
  legacy_state_model.py run SCENARIO.json
      runs the scenario and prints one JSON record per step.

A scenario: {"range": [start, stop], "wrap": mode, "events": [time, ...],
"global": first global time, "weight": w, "autoFadeOut": length,
"fadeIn": [target, length] or null, "enabled": bool,
"actions": {"event index": [{"speed": s} or {"time": t}, ...]},
"steps": [{"global": g} | {"speed": s} | {"time": t}]}. An action list is
used up one entry per firing of that event; it is the event function's
effect on its state.
"""
import json
import math
import sys

import numpy as np

f32 = np.float32
INF = f32(np.inf)


def wrap_time(t, start, stop, mode):
    t, start, stop = f32(t), f32(start), f32(stop)
    if start <= t < stop:
        return t
    length = f32(stop - start)
    if mode in (1, 8):
        return start if t < start else stop
    if mode == 2:
        if length == 0:
            return start
        return f32(start + f32(t - start) - f32(np.floor(f32(f32(t - start) / length)) * length))
    if mode == 4:
        if length == 0:
            return start
        double = f32(length * f32(2))
        u = f32(f32(t - start) - f32(np.floor(f32(f32(t - start) / double)) * double))
        return f32(f32(start + length) - f32(abs(f32(u - length))))
    return t


def sign(v):
    return 1 if v > 0 else (-1 if v < 0 else 0)


class State:
    def __init__(self, scenario):
        self.start, self.stop = f32(scenario["range"][0]), f32(scenario["range"][1])
        self.mode = scenario["wrap"]
        self.events = [f32(t) for t in scenario.get("events", [])]
        self.actions = {int(k): list(v) for k, v in scenario.get("actions", {}).items()}
        self.last_global = float(scenario.get("global", 0.0))
        self.time = 0.0
        self.speed = f32(1)
        self.effective = f32(1)
        self.weight = f32(scenario.get("weight", 0.0))
        self.auto_fade = f32(scenario.get("autoFadeOut", 0.0))
        self.fading = False
        self.stop_when_faded = False
        self.auto_started = False
        self.enabled = scenario.get("enabled", True)
        self.fade_target = f32(0)
        self.fade_speed = f32(0)
        self.last_sample = f32(0)
        self.search = 1
        self.index = -1
        self.wrapped = wrap_time(0, self.start, self.stop, self.mode)
        self.update_stop_time()
        self.fired = []
        self.logged = 0
        fade = scenario.get("fadeIn")
        if fade:
            self.fade_to(fade[0], fade[1], False)
            self.auto_fade = f32(fade[1])

    def update_stop_time(self):
        if self.mode in (0, 1):
            self.stop_time = self.stop if self.speed >= 0 else self.start
        else:
            self.stop_time = INF if self.speed >= 0 else -INF

    def pass_number(self, t):
        length = float(self.stop) - float(self.start)
        if length == 0:
            return f32(0)
        return f32(np.floor(f32((t - float(self.start)) / length)))

    def set_speed(self, s):
        s = f32(s)
        if self.search == 3 and s != 0:
            direction = 1 if s > 0 else -1
            if self.mode == 4 and math.fmod(float(self.pass_number(self.time)), 2.0) != 0:
                direction = -direction
            self.search = 0
            self.index += direction
        elif sign(s) != sign(self.speed):
            self.search = 1
        self.speed = self.effective = s
        self.update_stop_time()

    def set_time(self, t):
        self.time = float(f32(t))
        self.wrapped = wrap_time(t, self.start, self.stop, self.mode)
        self.search = 1

    def fade_to(self, target, length, stop_when_faded):
        target, length = f32(target), f32(length)
        if float(length) > 0.001:
            v = f32(f32(target - self.weight) / length)
        else:
            v = f32(f32(target - self.weight) * f32(100000))
        if not (self.fading and abs(f32(self.fade_target - target)) < f32(0.0001) and abs(self.fade_speed) > abs(v)):
            self.fade_speed = v
        if abs(self.fade_speed) < f32(0.0001):
            self.fade_speed = f32(100000)
        self.fade_target = target
        self.auto_started = False
        self.stop_when_faded = stop_when_faded
        self.fading = True

    def stop_state(self):
        self.enabled = False
        self.time = 0.0
        self.wrapped = wrap_time(0, self.start, self.stop, self.mode)
        self.fading = False
        self.stop_when_faded = False
        self.search = 1

    def step_fade(self, dt, forced):
        self.weight = f32(self.weight + f32(self.fade_speed * f32(dt)))
        reached = forced or (self.fade_speed > 0 and self.weight > self.fade_target) or (
            self.fade_speed <= 0 and self.weight < self.fade_target)
        if not reached:
            return False
        self.weight = self.fade_target
        self.fading = False
        self.auto_started = False
        if self.stop_when_faded:
            self.last_sample = self.wrapped
            self.stop_state()
            return True
        return False

    def update_fading(self, delta):
        result = False
        if not self.auto_started and self.mode in (0, 1):
            if self.speed >= 0:
                overshoot = f32(self.time - float(f32(self.stop_time - self.auto_fade)))
            else:
                overshoot = f32(float(f32(self.stop_time + self.auto_fade)) - self.time)
            if overshoot > 0:
                self.fade_to(0, self.auto_fade, True)
                self.auto_started = True
                result = self.step_fade(overshoot, self.auto_fade == 0)
        if self.fading:
            return self.step_fade(delta, False)
        return result

    def run_event_function(self, i):
        self.fired.append(i)
        pending = self.actions.get(i)
        if pending:
            action = pending.pop(0)
            if "speed" in action:
                self.set_speed(action["speed"])
            if "time" in action:
                self.set_time(action["time"])

    def fire_events(self, limit, forward, entry, window_start, walked_before, time_before, advance):
        limit = f32(limit)
        if self.search == 1:
            if forward:
                found = next((i for i, t in enumerate(self.events) if t >= entry), None)
            else:
                found = next((i for i in reversed(range(len(self.events))) if self.events[i] <= entry), None)
            if found is None:
                self.search = 2
                return True
            self.index = found
            self.search = 0
        if self.search != 0:
            return True
        step = 1 if forward else -1
        while 0 <= self.index < len(self.events):
            t = self.events[self.index]
            if (forward and t > limit) or (not forward and t < limit):
                return True
            sign_before = sign(self.effective)
            wrapped_before = self.wrapped
            self.run_event_function(self.index)
            if self.search != 1:
                if self.search != 0:
                    return False
                self.index += step
                continue
            if sign(self.effective) == sign_before or self.wrapped != wrapped_before:
                return False
            self.wrapped = t
            if self.mode in (2, 4):
                walked = f32(walked_before + abs(f32(t - window_start)))
                self.time = time_before + (float(walked) if advance >= 0 else -float(walked))
            else:
                self.time = float(t)
            if self.effective == 0:
                self.search = 3
            else:
                self.search = 0
                self.index -= step
            return False
        return True

    def update(self, g):
        delta = f32(g - self.last_global)
        self.last_global = g
        advance = f32(delta * self.effective)
        if advance != 0:
            time_before = self.time
            self.time += float(advance)
            candidate = f32(self.wrapped + advance)
            entry = self.wrapped
            start, stop = self.start, self.stop
            events = len(self.events) > 0
            forward = advance >= 0
            w = candidate
            if self.mode == 0:
                if events:
                    self.fire_events(candidate, forward, entry, entry, f32(0), time_before, advance)
            elif self.mode in (1, 8):
                w = f32(min(max(self.time, float(start)), float(stop)))
                if events:
                    self.fire_events(f32(self.time), forward, entry, entry, f32(0), time_before, advance)
            elif self.mode == 2:
                if candidate >= stop or candidate < start:
                    length = float(stop) - float(start)
                    offset = self.time - float(start)
                    w = start if length == 0 else f32(float(start) + offset - math.floor(offset / length) * length)
                if events:
                    if candidate >= stop:
                        if self.fire_events(stop, True, entry, entry, f32(0), time_before, advance):
                            self.index, self.search = 0, 0
                            self.fire_events(w, True, entry, start, f32(stop - entry), time_before, advance)
                    elif candidate < start:
                        if self.fire_events(start, False, entry, entry, f32(0), time_before, advance):
                            self.index, self.search = len(self.events) - 1, 0
                            self.fire_events(w, False, entry, stop, f32(entry - start), time_before, advance)
                    else:
                        self.fire_events(candidate, forward, entry, entry, f32(0), time_before, advance)
            elif self.mode == 4:
                w = wrap_time(f32(self.time), start, stop, 4)
                if events:
                    p0, p1 = self.pass_number(time_before), self.pass_number(self.time)
                    odd = math.fmod(float(p1), 2.0) != 0
                    inside_forward = (not odd and self.effective >= 0) or (odd and self.effective < 0)
                    if p0 == p1:
                        self.fire_events(w, inside_forward, entry, entry, f32(0), time_before, advance)
                    elif inside_forward:
                        if self.fire_events(start, False, entry, entry, f32(0), time_before, advance):
                            self.index = 1 if self.events[0] == start else 0
                            self.search = 0
                            self.fire_events(w, True, entry, start, f32(entry - start), time_before, advance)
                    else:
                        if self.fire_events(stop, True, entry, entry, f32(0), time_before, advance):
                            n = len(self.events)
                            self.index = n - 2 if self.events[-1] == stop else n - 1
                            self.search = 0
                            self.fire_events(w, False, entry, stop, f32(stop - entry), time_before, advance)
            else:
                self.logged += 1
            if self.wrapped == entry:
                self.wrapped = w
        return self.update_fading(delta)


def run(scenario):
    state = State(scenario)
    out = []
    for step in scenario["steps"]:
        state.fired = []
        stopped = False
        if "global" in step:
            stopped = state.update(float(step["global"]))
        elif "speed" in step:
            state.set_speed(step["speed"])
        elif "time" in step:
            state.set_time(step["time"])
        out.append({
            "time": state.time,
            "wrapped": float(state.wrapped),
            "weight": float(state.weight),
            "enabled": bool(state.enabled),
            "stopped": bool(stopped),
            "fired": state.fired,
            "lastSample": float(state.last_sample),
            "search": state.search,
            "logged": state.logged,
        })
    return out


def main():
    if sys.argv[1] == "wrap":
        mode, start, stop = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
        for t in sys.argv[5:]:
            print(repr(float(wrap_time(float(t), start, stop, mode))))
        return 0
    if sys.argv[1] == "run":
        with open(sys.argv[2]) as f:
            print(json.dumps(run(json.load(f))))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
