// A draw context that records what reaches the backend instead of drawing it. Text measures
// 7 pixels per byte and a line is 1.25 em high, so positions can be checked exactly without
// depending on the fonts a machine has.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/kit.h"

struct DrawOp {
    enum Kind { Line, Fill, Stroke, Text, Image } kind;
    // Line ends; rectangle left/top/width/height; text x, layout top, box left, box top.
    double a = 0, b = 0, c = 0, d = 0;
    gui::CColor colour;
    bool antiAliased = false;
    std::string text{};   // texts: the text; images: empty
    double fontSize = 0;  // texts: the current font's size
    int style = 0;
    int sourceX = 0, sourceY = 0;
};

class RecordingContext : public gui::CDrawContext {
public:
    static constexpr double kAdvance = 7;

    std::vector<DrawOp> ops;

    std::vector<DrawOp> of(DrawOp::Kind kind) const {
        std::vector<DrawOp> r;
        for (const DrawOp& op : ops)
            if (op.kind == kind) r.push_back(op);
        return r;
    }
    // The texts drawn in boxes with this top edge, joined in drawing order.
    std::string lineAt(double top) const {
        std::string s;
        for (const DrawOp& op : ops)
            if (op.kind == DrawOp::Text && op.d == top) s += op.text;
        return s;
    }

protected:
    void strokeLine(int x1, int y1, int x2, int y2) override {
        ops.push_back({DrawOp::Line, double(x1), double(y1), double(x2), double(y2), getFrameColor(),
                       antiAliased()});
    }
    void fillRectangle(double l, double t, double w, double h) override {
        ops.push_back({DrawOp::Fill, l, t, w, h, getFillColor(), antiAliased()});
    }
    void strokeRectangle(double l, double t, double w, double h) override {
        ops.push_back({DrawOp::Stroke, l, t, w, h, getFrameColor(), antiAliased()});
    }
    double textWidth(gui::CFontDesc& face, const char* utf8) override {
        return face.getSize() >= 1 ? kAdvance * std::string(utf8).size() : 0;
    }
    double lineHeight(gui::CFontDesc& face) override {
        return face.getSize() >= 1 ? face.getSize() * 1.25 : 0;
    }
    void drawText(gui::CFontDesc& face, const char* utf8, double x, double top,
                  const gui::CRect& within) override {
        // The box's own corner rides along (the recorder never clips), so tests can find a
        // text by the pen position it was drawn at.
        DrawOp op{DrawOp::Text, x, top, within.left, within.top, getFontColor(), antiAliased()};
        op.text = utf8;
        op.fontSize = face.getSize();
        op.style = face.getStyle();
        ops.push_back(op);
    }
    void drawImage(gui::CBitmap&, int x, int y, int w, int h, int sx, int sy) override {
        DrawOp op{DrawOp::Image, double(x), double(y), double(w), double(h), {}, antiAliased()};
        op.sourceX = sx;
        op.sourceY = sy;
        ops.push_back(op);
    }
    void clipChanged() override {}
};
