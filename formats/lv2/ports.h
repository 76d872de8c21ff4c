// The LV2 plug-in's ports, shared by the audio binary (plugin.cpp), its description
// (velmora.ttl, which must list the same indices and symbols) and the editor binary, which
// talks to the audio part only through these ports: it writes the input controls and reads
// the output controls the host forwards to it as port events.
//
// The URI and the indices never change from this release on: hosts save sessions by symbol and
// some by index.
#pragma once

#include <cstdint>

namespace lv2port {

// The plug-in's URI; the editor's is the same with "#ui" after it.
inline constexpr const char* kPluginUri = "https://korvalden.com/lv2/velmora";
inline constexpr const char* kUiUri = "https://korvalden.com/lv2/velmora#ui";
// The state extension's property holding the VST 2.4 chunk bytes (an atom:Chunk): the values
// the ports do not carry (the unregistered sliders) travel in it.
inline constexpr const char* kChunkUri = "https://korvalden.com/lv2/velmora#chunk";

enum Port : std::uint32_t {
    // Audio, 32-bit float, the host's buffers (input and output may be the same).
    kInLeft = 0,
    kInRight = 1,
    kOutLeft = 2,
    kOutRight = 3,
    // Input controls, plain values in the ranges of front::paramInfo (the front's full names).
    kSpeed = 4,   // integer enumeration: 0 "33 1/3 rpm", 1 "45 rpm"; default 0
    kLink = 5,    // toggled: L/R flutter linked, default 1
    kDepth = 6,   // flutter depth 0..1000, default 350
    kNoise = 7,   // noise level 0..10, default 1
    kGate = 8,    // toggled: noise gate, default 1
    kEnabled = 9, // lv2:enabled, the host's bypass: 1 processes, 0 is the soft bypass
    // Output controls, written once per run.
    kLatency = 10,       // always 401 (lv2:reportsLatency)
    kInputLevel = 11,    // input meter, dB, -144..0 (above 0 is possible when the input clips)
    kGateLevel = 12,     // the gate's opening, 0 (closed) .. 1 (open)
    kFlutterCurve = 13,  // the left flutter curve's value at the end of the run, about -1..1
    kFlutterDepth = 14,  // the flutter depth in force (samples per unit of curve), 0..1000
    kPortCount = 15
};

// The symbols in the same order as the indices.
inline constexpr const char* kSymbols[kPortCount] = {
    "in_left", "in_right", "out_left", "out_right",
    "speed", "link", "depth", "noise", "gate", "enabled",
    "latency", "input_level", "gate_level", "flutter_curve", "flutter_depth"};

// The panel's flutter curve is the left curve's recent history. The editor, apart from the
// audio part, rebuilds it from kFlutterCurve as the host forwards it (each forwarded value one
// step of its own history ring, at the rate the host delivers them), and scales it by
// kFlutterDepth as the panel scales by the depth.

}  // namespace lv2port
