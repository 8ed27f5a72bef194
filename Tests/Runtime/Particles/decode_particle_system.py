#!/usr/bin/python3
"""An independent reader of particle systems in serialized files, for the
particle tests: the file's header, metadata and object table (format
version 9, little-endian, without type trees), then every ParticleSystem
(class 198) object field by field, written from the format's tables with
Python's construct.

    decode_particle_system.py FILE

Prints "name value" lines for each particle system: its local id, then the
fields, and "consumed" with the object's byte size when the walk used every
byte of it. Exits 1 on anything it cannot read.
"""
import sys

from construct import (Array, Byte, Bytes, Const, CString, Flag, Tell, Float32l, If, Int16sl, Int16ul, Int32sb, Int32sl,
                       Int32ub, Int32ul, Padding, PrefixedArray, Struct, this)

# Alignment to 4 bytes from the start of the object's own bytes.
Align4 = Padding(lambda ctx: -ctx._io.tell() % 4)

Header = Struct(
    "metadata_size" / Int32ub,
    "file_size" / Int32ub,
    "version" / Const(9, Int32ub),
    "data_offset" / Int32ub,
    "endianness" / Const(0, Byte),
    Padding(3),
)

ObjectEntry = Struct(
    "local_id" / Int32sl,
    "byte_start" / Int32sl,
    "byte_size" / Int32sl,
    "type_id" / Int32sl,
    "class_id" / Int16ul,
    "destroyed" / Int16ul,
)

Metadata = Struct(
    "engine_version" / CString("utf8"),
    "build_target" / Int32sl,
    "type_trees" / Const(0, Int32sl),
    "wide_ids" / Const(0, Int32sl),
    "objects" / PrefixedArray(Int32sl, ObjectEntry),
)

PPtr = Struct("file_id" / Int32sl, "path_id" / Int32sl)
Keyframe = Struct("time" / Float32l, "value" / Float32l, "in_slope" / Float32l, "out_slope" / Float32l)
AnimationCurve = Struct(
    "key_list" / PrefixedArray(Int32sl, Keyframe),
    "pre_infinity" / Int32sl,
    "post_infinity" / Int32sl,
)
MinMaxCurve = Struct(
    "scalar" / Float32l,
    "max_curve" / AnimationCurve,
    "min_curve" / AnimationCurve,
    "state" / Int16sl,
    Align4,
)
Gradient = Struct(
    "colors" / Array(8, Int32ul),
    "color_times" / Array(8, Int16ul),
    "alpha_times" / Array(8, Int16ul),
    "color_key_count" / Byte,
    "alpha_key_count" / Byte,
    Align4,
)
MinMaxGradient = Struct(
    "max_gradient" / Gradient,
    "min_gradient" / Gradient,
    "min_color" / Int32ul,
    "max_color" / Int32ul,
    "state" / Int16sl,
    Align4,
)
Vector2 = Struct("x" / Float32l, "y" / Float32l)


def module(*fields):
    return Struct("enabled" / Flag, Align4, *fields)


ParticleSystem = Struct(
    "game_object" / PPtr,
    "length_in_sec" / Float32l,
    "start_delay" / Float32l,
    "speed" / Float32l,
    "random_seed" / Int32ul,
    "looping" / Flag,
    "prewarm" / Flag,
    "play_on_awake" / Flag,
    "move_with_transform" / Flag,
    "initial" / module(
        "start_lifetime" / MinMaxCurve,
        "start_speed" / MinMaxCurve,
        "start_color" / MinMaxGradient,
        "start_size" / MinMaxCurve,
        "start_rotation" / MinMaxCurve,
        "gravity_modifier" / Float32l,
        "inherit_velocity" / Float32l,
        "max_particles" / Int32sl,
    ),
    "shape" / module(
        "type" / Int32sl,
        "radius" / Float32l,
        "angle" / Float32l,
        "length" / Float32l,
        "box" / Array(3, Float32l),
        "placement_mode" / Int32sl,
        "mesh" / PPtr,
        "random_direction" / Flag,
    ),
    "emission" / module(
        "type" / Int32sl,
        "rate" / MinMaxCurve,
        "counts" / Array(4, Int16ul),
        "times" / Array(4, Float32l),
        "burst_count" / Byte,
    ),
    "size" / module("curve" / MinMaxCurve),
    "rotation" / module("curve" / MinMaxCurve),
    "color" / module("gradient" / MinMaxGradient),
    "uv" / module(
        "frame_over_time" / MinMaxCurve,
        "tiles_x" / Int32sl,
        "tiles_y" / Int32sl,
        "animation_type" / Int32sl,
        "row_index" / Int32sl,
        "cycles" / Float32l,
        "random_row" / Flag,
        Align4,
    ),
    "velocity" / module("xyz" / Array(3, MinMaxCurve), "in_world_space" / Flag, Align4),
    "force" / module("xyz" / Array(3, MinMaxCurve), "in_world_space" / Flag, "randomize_per_frame" / Flag, Align4),
    "external_forces" / module("multiplier" / Float32l),
    "clamp_velocity" / module(
        "xyz" / Array(3, MinMaxCurve),
        "magnitude" / MinMaxCurve,
        "separate_axis" / Flag,
        "in_world_space" / Flag,
        Align4,
        "dampen" / Float32l,
    ),
    "size_by_speed" / module("curve" / MinMaxCurve, "range" / Vector2),
    "rotation_by_speed" / module("curve" / MinMaxCurve, "range" / Vector2),
    "color_by_speed" / module("gradient" / MinMaxGradient, "range" / Vector2),
    "collision" / module(
        "type" / Int32sl,
        "planes" / Array(6, PPtr),
        "dampen" / Float32l,
        "bounce" / Float32l,
        "energy_loss" / Float32l,
        "min_kill_speed" / Float32l,
        "particle_radius" / Float32l,
        Align4,
        "collides_with" / Int32ul,
        "quality" / Int32sl,
        Align4,
        "voxel_size" / Float32l,
        "collision_messages" / Flag,
    ),
    "sub" / module("emitters" / Array(6, PPtr)),
)


def main():
    data = open(sys.argv[1], "rb").read()
    header = Header.parse(data)
    metadata = Metadata.parse(data[20 : 20 + header.metadata_size])
    for entry in metadata.objects:
        if entry.class_id != 198:
            continue
        start = header.data_offset + entry.byte_start
        body = data[start : start + entry.byte_size]
        parsed = Struct("system" / ParticleSystem, "end" / Tell).parse(body)
        system, used = parsed.system, parsed.end
        print("object", entry.local_id)
        print("length_in_sec", system.length_in_sec)
        print("random_seed", system.random_seed)
        print("prewarm", int(system.prewarm))
        print("initial_enabled", int(system.initial.enabled))
        print("max_particles", system.initial.max_particles)
        print("start_color_state", system.initial.start_color.state)
        print("start_color_min", system.initial.start_color.min_color)
        print("start_size_state", system.initial.start_size.state)
        print("start_size_keys", len(system.initial.start_size.max_curve.key_list))
        print("start_size_key1_time", system.initial.start_size.max_curve.key_list[1].time)
        print("shape_type", system.shape.type)
        print("shape_angle", system.shape.angle)
        print("burst_count", system.emission.burst_count)
        print("burst_time1", system.emission.times[1])
        print("burst_count0", system.emission.counts[0])
        print("uv_enabled", int(system.uv.enabled))
        print("uv_tiles_x", system.uv.tiles_x)
        print("limit_dampen", system.clamp_velocity.dampen)
        print("rotation_by_speed_range_y", system.rotation_by_speed.range.y)
        print("collision_plane2_path", system.collision.planes[2].path_id)
        print("collision_collides_with", system.collision.collides_with)
        print("collision_voxel_size", system.collision.voxel_size)
        print("sub_enabled", int(system.sub.enabled))
        print("sub_death1_path", system.sub.emitters[5].path_id)
        if used == entry.byte_size:
            print("consumed", used)
    return 0


if __name__ == "__main__":
    sys.exit(main())
