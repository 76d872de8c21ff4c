/*
 * Answers the host and drawing calls of the effect from a plain CTovek record, so tests need
 * neither an adapter nor a window. Host queries read fields the test sets, and redraws and edits
 * are counted or listed for it to check. Drawing calls work while the painting flag is up: they
 * keep pen and colours in paint and append each line, rectangle, text or image to draws.
 * DspInstance::paint() resets both and raises and lowers the flag.
 */
#include "stand_ins.h"

#include <cstring>
#include <new>

#include "runtime/drawing_services.h"
#include "runtime/host_services.h"

// An id of -1 means nothing is loaded, and TovekImageDraw refuses such an image.
struct TTovekImage {
    std::int32_t id = -1;
    double width = 0, height = 0;
};

// Width and height by resource id. The map is shared by the whole process and handed out by
// reference, so a change made by one test stays for the next; images already loaded keep the size
// they copied.
std::map<std::int32_t, std::pair<double, double>>& standInImages() {
    static std::map<std::int32_t, std::pair<double, double>> images = {
        {0, {99, 99}}, {1, {99, 99}}, {2, {99, 99}}, {3, {50, 50}}, {4, {133, 100}}, {5, {102, 100}},
    };
    return images;
}

// ------------------------------------------------------------------------------ host services

std::int32_t TovekGetInputCount(CTovek* a) { return a ? a->inputCount : 0; }
float TovekGetSampleRate(CTovek* a) { return a ? a->sampleRate : 0.0f; }
std::int32_t TovekGetBlockSize(CTovek* a) { return a ? a->blockSize : 0; }
double TovekGetTempo(CTovek* a) { return a ? a->tempo : 0.0; }
// The transport stands still at beat 0 whatever the handle.
int TovekIsPlaying(CTovek*) { return 0; }
int TovekIsRecording(CTovek*) { return 0; }
double TovekGetBeatPosition(CTovek*) { return 0.0; }
// Returns 0 and leaves the three outputs unwritten.
int TovekGetTempoAndSignature(CTovek*, double*, double*, double*) { return 0; }

// Either pointer may be null to skip that dimension; without an editor neither is written.
int TovekGetEditorSize(CTovek* a, std::int32_t* width, std::int32_t* height) {
    if (!a || !a->hasEditor) return 0;
    if (width) *width = a->editorWidth;
    if (height) *height = a->editorHeight;
    return 1;
}

// Counts the request and paints nothing; a test runs the paint itself.
int TovekRedrawEditor(CTovek* a) {
    if (!a || !a->hasEditor) return 0;
    ++a->redraws;
    return 1;
}

// Keeps reports in order, repeats included, so a test can tell one edit from two.
int TovekReportEdit(CTovek* a, std::int32_t index, double value) {
    if (!a) return 0;
    a->edits.emplace_back(index, value);
    return 1;
}

int TovekEndEdits(CTovek* a) {
    if (!a) return 0;
    ++a->editEnds;
    return 1;
}

// ---------------------------------------------------------------------------------- drawing

namespace {

// The gate for the drawing functions below, which also makes a null handle fail there.
bool drawing(CTovek* a) { return a && a->painting; }

// Copies the colour as it stands now, so a later colour change leaves earlier draws as they were.
// Callers have checked drawing() before, as the handle is used unchecked here.
void record(CTovek* a, const char* op, const std::int32_t (&colour)[4], double x1, double y1,
            double x2, double y2, const char* text = "") {
    StandInDraw d{op, x1, y1, x2, y2, {}, text};
    std::memcpy(d.colour, colour, sizeof d.colour);
    a->draws.push_back(d);
}

// Keeps the low byte of each part instead of clamping: 256 becomes 0 and -1 becomes 255. Outside a
// paint the old colour stays.
int setColour(CTovek* a, std::int32_t (&into)[4], std::int32_t r, std::int32_t g, std::int32_t b,
              std::int32_t alpha) {
    if (!drawing(a)) return 0;
    into[0] = r & 0xff;
    into[1] = g & 0xff;
    into[2] = b & 0xff;
    into[3] = alpha & 0xff;
    return 1;
}

}  // namespace

int TovekGfxSetDrawMode(CTovek* a, std::int32_t) { return drawing(a) ? 1 : 0; }

int TovekGfxSetFontColor(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b,
                         std::int32_t alpha) {
    return setColour(a, a->paint.font, r, g, b, alpha);
}

int TovekGfxSetFillColor(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b,
                         std::int32_t alpha) {
    return setColour(a, a->paint.fill, r, g, b, alpha);
}

int TovekGfxSetFrameColor(CTovek* a, std::int32_t r, std::int32_t g, std::int32_t b,
                          std::int32_t alpha) {
    return setColour(a, a->paint.frame, r, g, b, alpha);
}

int TovekGfxMoveTo(CTovek* a, double x, double y) {
    if (!drawing(a)) return 0;
    a->paint.penX = x;
    a->paint.penY = y;
    return 1;
}

// The pen ends where the line does, so successive calls chain into an outline, each starting at
// the last one's end.
int TovekGfxLineTo(CTovek* a, double x, double y) {
    if (!drawing(a)) return 0;
    record(a, "line", a->paint.frame, a->paint.penX, a->paint.penY, x, y);
    a->paint.penX = x;
    a->paint.penY = y;
    return 1;
}

int TovekGfxDrawRect(CTovek* a, double left, double top, double right, double bottom,
                     std::int32_t) {
    if (!drawing(a)) return 0;
    record(a, "rect", a->paint.fill, left, top, right, bottom);
    return 1;
}

// The name is stored beside paint, not in it, so it outlives the reset at the next paint.
int TovekGfxSetFont(CTovek* a, const char* name, std::int32_t, std::int32_t) {
    if (!drawing(a)) return 0;
    a->font = name ? name : "";
    return 1;
}

// Every byte has the same advance, which makes widths predictable. During a paint null text gives
// -1; outside one the answer is 0 for any text.
double TovekGfxTextWidth(CTovek* a, const char* text) {
    if (!drawing(a)) return 0.0;
    if (!text) return -1.0;
    return kStandInAdvance * static_cast<double>(std::strlen(text));
}

// Null text succeeds but records nothing.
int TovekGfxDrawText(CTovek* a, const char* text, double left, double top, double right,
                     double bottom, std::int32_t, std::int32_t) {
    if (!drawing(a)) return 0;
    if (text) record(a, "text", a->paint.font, left, top, right, bottom, text);
    return 1;
}

// Gives null when memory runs out, not an exception. The caller owns the image and returns it
// through TovekImageFree.
TTovekImage* TovekImageNew() { return new (std::nothrow) TTovekImage(); }

int TovekImageFree(TTovekImage* image) {
    if (!image) return 0;
    delete image;
    return 1;
}

// Looks up with find, since indexing the map would add the unknown id. On failure the image keeps
// what it held.
int TovekImageLoadResource(TTovekImage* image, std::int32_t id) {
    if (!image) return 0;
    auto it = standInImages().find(id);
    if (it == standInImages().end()) return 0;
    *image = TTovekImage{id, it->second.first, it->second.second};
    return 1;
}

// Loading from a file fails for any path and, unlike a failed resource load, empties the image, so
// a later draw of it is refused.
int TovekImageLoadFile(TTovekImage* image, const char*) {
    if (image) *image = TTovekImage{};
    return 0;
}

double TovekImageWidth(TTovekImage* image) { return image ? image->width : 0.0; }
double TovekImageHeight(TTovekImage* image) { return image ? image->height : 0.0; }

bool TovekImageDraw(TTovekImage* image, CTovek* a, double left, double top, double right,
                    double bottom, double, double) {
    if (!drawing(a) || !image || image->id < 0) return false;
    // The id goes in as the text, which is how tests name images: resource 4 is recorded as "4".
    record(a, "image", a->paint.fill, left, top, right, bottom, std::to_string(image->id).c_str());
    return true;
}
