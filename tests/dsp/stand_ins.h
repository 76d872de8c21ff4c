// The adapter and the editor as the DSP meets them here: stand-ins of the Tovek functions the
// runtime and the effect call, which answer from fields a test sets and record what they were
// asked. The runtime names CTovek only by address, so this record is the CTovek of these tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct StandInDraw {
    std::string op;           // "rect", "line", "text", "image"
    double a = 0, b = 0, c = 0, d = 0;  // rect and image corners, line ends, text box
    std::int32_t colour[4] = {};        // the colour the op is drawn in (fill, frame or font)
    std::string text{};       // texts only
};

// A paint's drawing state, as the editor's draw context keeps it: fresh for every paint.
struct StandInPaint {
    std::int32_t fill[4] = {0, 0, 0, 255}, frame[4] = {0, 0, 0, 255};
    std::int32_t font[4] = {255, 255, 255, 255};
    double penX = 0, penY = 0;
};

class CTovek {
public:
    // Host facts.
    float sampleRate = 44100;
    std::int32_t blockSize = 512;
    std::int32_t inputCount = 2;
    double tempo = 0;
    bool hasEditor = true;
    std::int32_t editorWidth = 400, editorHeight = 300;

    // True while a paint runs: outside it the drawing functions draw nothing and answer 0.
    bool painting = false;
    StandInPaint paint;
    std::vector<StandInDraw> draws;
    std::string font;  // the last font set
    int redraws = 0;
    std::vector<std::pair<std::int32_t, double>> edits;  // host parameter index, normalised
    int editEnds = 0;

    std::vector<StandInDraw> drawsOf(const std::string& op) const {
        std::vector<StandInDraw> r;
        for (const StandInDraw& d : draws)
            if (d.op == op) r.push_back(d);
        return r;
    }
    bool drewText(const std::string& text) const {
        for (const StandInDraw& d : draws)
            if (d.op == "text" && d.text == text) return true;
        return false;
    }
};

// Texts measure 7 pixels per byte.
constexpr double kStandInAdvance = 7;

// Module images by resource id and their sizes; an id not listed fails to load, as does every
// file.
std::map<std::int32_t, std::pair<double, double>>& standInImages();
