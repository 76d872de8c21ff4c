/*
 * make_images.c - draws the editor's six images (resource ids 0..5) as PNG files.
 *
 * Build and run by hand (cairo development files needed):
 *   cc resources/make_images.c $(pkg-config --cflags --libs cairo) -lm -o /tmp/make_images
 *   /tmp/make_images resources
 * or configure with -DVELMORA_IMAGE_TOOL=ON and build the target velmora_make_images.
 *
 * The PNGs in this directory are this program's output and are committed, so a normal build
 * never needs it. Everything is computed, nothing random and no clock is read, so a rerun on
 * the same fonts writes the same bytes. Opaque images use RGB24 (the PNG then has no alpha
 * channel), overlays ARGB32.
 */
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

static const char *kFace = "DejaVu Sans";

typedef struct {
    double r, g, b;
} rgb;

static double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
static double mixd(double a, double b, double t) { return a + (b - a) * t; }
static rgb mixc(rgb a, rgb b, double t) {
    rgb c = {mixd(a.r, b.r, t), mixd(a.g, b.g, t), mixd(a.b, b.b, t)};
    return c;
}
static double smooth(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

/* A cheap hash in place of rand(): the grain and wood texture depend on position only. */
static double hash2(int x, int y) {
    unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffu) / 65535.0;
}

static void stop(cairo_pattern_t *p, double at, double r, double g, double b, double a) {
    cairo_pattern_add_color_stop_rgba(p, at, r, g, b, a);
}

static void rounded_rect(cairo_t *cr, double x, double y, double w, double h, double rad) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - rad, y + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, x + rad, y + rad, rad, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

static void ellipse(cairo_t *cr, double cx, double cy, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

/* Text through the toy API with grey anti-aliasing and light hinting: the small captions
 * stay crisp, and the result does not depend on a desktop's sub-pixel settings. */
static void set_font(cairo_t *cr, const char *face, int bold, double px) {
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, px);
}

/* Width of a string drawn with extra space between letters. */
static double spaced_width(cairo_t *cr, const char *s, double spacing) {
    double w = 0.0;
    char one[2] = {0, 0};
    size_t n = strlen(s);
    for (size_t i = 0; i < n; ++i) {
        cairo_text_extents_t te;
        one[0] = s[i];
        cairo_text_extents(cr, one, &te);
        w += te.x_advance + (i + 1 < n ? spacing : 0.0);
    }
    return w;
}

/* Adds the outline of a letter-spaced string, centred on cx, to the current path. */
static void spaced_path(cairo_t *cr, const char *s, double cx, double baseline, double spacing) {
    double x = cx - spaced_width(cr, s, spacing) / 2.0;
    char one[2] = {0, 0};
    for (size_t i = 0; s[i]; ++i) {
        cairo_text_extents_t te;
        one[0] = s[i];
        cairo_text_extents(cr, one, &te);
        cairo_move_to(cr, x, baseline);
        cairo_text_path(cr, one);
        x += te.x_advance + spacing;
    }
}

/* Per-pixel shading with 4 x 4 samples per pixel: used where a gradient cannot express the
 * surface (record grooves and sheen, the lamp's glow). The shader returns straight colour
 * and coverage; the layer stores it premultiplied, as cairo wants. */
typedef void (*shader_fn)(double x, double y, const void *ctx, double *r, double *g, double *b,
                          double *a);

static cairo_surface_t *shade_layer(int w, int h, shader_fn fn, const void *ctx) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char *data;
    int stride;
    const int n = 4;
    cairo_surface_flush(s);
    data = cairo_image_surface_get_data(s);
    stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        unsigned *row = (unsigned *)(data + (size_t)y * (size_t)stride);
        for (int x = 0; x < w; ++x) {
            double pr = 0, pg = 0, pb = 0, pa = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    double r, g, b, a;
                    fn(x + (i + 0.5) / n, y + (j + 0.5) / n, ctx, &r, &g, &b, &a);
                    a = clamp01(a);
                    pr += clamp01(r) * a;
                    pg += clamp01(g) * a;
                    pb += clamp01(b) * a;
                    pa += a;
                }
            pr /= n * n;
            pg /= n * n;
            pb /= n * n;
            pa /= n * n;
            row[x] = ((unsigned)lround(pa * 255.0) << 24) | ((unsigned)lround(pr * 255.0) << 16) |
                     ((unsigned)lround(pg * 255.0) << 8) | (unsigned)lround(pb * 255.0);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

/* A light film grain, so the "photos" do not look like flat vector art. Kept faint: noise
 * costs PNG bytes. */
static void grain(cairo_surface_t *s, double amount, int seed) {
    unsigned char *data;
    int stride, w, h;
    cairo_surface_flush(s);
    data = cairo_image_surface_get_data(s);
    stride = cairo_image_surface_get_stride(s);
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; ++y) {
        unsigned *row = (unsigned *)(data + (size_t)y * (size_t)stride);
        for (int x = 0; x < w; ++x) {
            double d = (hash2(x + seed, y * 3 + seed) - 0.5) * 2.0 * amount;
            unsigned p = row[x], out = p & 0xff000000u;
            for (int sh = 0; sh <= 16; sh += 8) {
                double c = ((p >> sh) & 0xffu) / 255.0;
                c = clamp01(c + d * (0.4 + c));
                out |= (unsigned)lround(c * 255.0) << sh;
            }
            row[x] = out;
        }
    }
    cairo_surface_mark_dirty(s);
}

/* Darkens the corners a little, as a lens does. */
static void vignette(cairo_t *cr, double w, double h, double strength) {
    cairo_pattern_t *p = cairo_pattern_create_radial(w * 0.45, h * 0.4, 0, w * 0.5, h * 0.5,
                                                     sqrt(w * w + h * h) * 0.62);
    stop(p, 0.0, 0, 0, 0, 0);
    stop(p, 0.6, 0, 0, 0, 0);
    stop(p, 1.0, 0, 0, 0, strength);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

/* ---------------------------------------------------------------- image 0: logo tile */

static void draw_logo(cairo_t *cr) {
    const double cx = 47.5, cy = 36.0, R = 17.0;
    cairo_pattern_t *p;

    /* ground: dark teal, deepest at the bottom where the version number is written over it */
    p = cairo_pattern_create_linear(0, 0, 0, 99);
    stop(p, 0.0, 0.035, 0.19, 0.20, 1);
    stop(p, 0.55, 0.020, 0.12, 0.13, 1);
    stop(p, 1.0, 0.010, 0.06, 0.07, 1);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);

    /* glow behind the mark */
    p = cairo_pattern_create_radial(cx, cy, 0, cx, cy + 4, 52);
    stop(p, 0.0, 0.20, 0.80, 0.78, 0.75);
    stop(p, 0.30, 0.10, 0.55, 0.55, 0.45);
    stop(p, 0.65, 0.05, 0.32, 0.34, 0.15);
    stop(p, 1.0, 0.02, 0.20, 0.22, 0.0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    vignette(cr, 99, 99, 0.55);

    /* record: dark disc with a bright rim, a few grooves and a glowing label */
    ellipse(cr, cx + 0.8, cy + 1.4, R + 0.6, R + 0.6);
    cairo_set_source_rgba(cr, 0, 0.02, 0.02, 0.45);
    cairo_fill(cr);
    p = cairo_pattern_create_radial(cx - 5, cy - 6, 2, cx, cy, R);
    stop(p, 0.0, 0.06, 0.20, 0.21, 1);
    stop(p, 1.0, 0.015, 0.06, 0.07, 1);
    ellipse(cr, cx, cy, R, R);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 0.6);
    for (double r = 7.5; r < R - 1.0; r += 1.6) {
        ellipse(cr, cx, cy, r, r);
        cairo_set_source_rgba(cr, 0.35, 0.85, 0.82, r > 12.0 && r < 13.0 ? 0.10 : 0.24);
        cairo_stroke(cr);
    }
    /* sheen: two opposite wedges of light across the grooves */
    cairo_save(cr);
    ellipse(cr, cx, cy, R - 0.5, R - 0.5);
    cairo_clip(cr);
    for (int k = 0; k < 2; ++k) {
        double a0 = -2.35 + k * M_PI;
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, R, a0 - 0.28, a0 + 0.28);
        cairo_close_path(cr);
        p = cairo_pattern_create_radial(cx, cy, 5, cx, cy, R);
        stop(p, 0.0, 0.6, 1.0, 0.95, 0.0);
        stop(p, 0.6, 0.6, 1.0, 0.95, 0.30);
        stop(p, 1.0, 0.6, 1.0, 0.95, 0.10);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    cairo_restore(cr);
    ellipse(cr, cx, cy, R, R);
    cairo_set_line_width(cr, 1.3);
    cairo_set_source_rgba(cr, 0.50, 0.98, 0.94, 0.95);
    cairo_stroke(cr);
    p = cairo_pattern_create_radial(cx - 1.5, cy - 1.5, 0.5, cx, cy, 5.6);
    stop(p, 0.0, 0.70, 1.0, 0.96, 1);
    stop(p, 1.0, 0.18, 0.72, 0.70, 1);
    ellipse(cr, cx, cy, 5.6, 5.6);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    ellipse(cr, cx, cy, 1.1, 1.1);
    cairo_set_source_rgb(cr, 0.02, 0.08, 0.09);
    cairo_fill(cr);

    /* tone arm: pivot at the upper right, the arm laid across to the outer groove */
    {
        const double px = 75.5, py = 19.0, hx = 58.5, hy = 46.5;
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, px + 1, py + 1.5);
        cairo_line_to(cr, hx + 3.5, hy - 5.5 + 1.5);
        cairo_line_to(cr, hx + 1, hy + 1.5);
        cairo_set_line_width(cr, 3.2);
        cairo_set_source_rgba(cr, 0, 0.03, 0.03, 0.55);
        cairo_stroke(cr);
        cairo_move_to(cr, px, py);
        cairo_line_to(cr, hx + 3.5, hy - 5.5);
        cairo_line_to(cr, hx, hy);
        cairo_set_line_width(cr, 2.0);
        cairo_set_source_rgb(cr, 0.78, 1.0, 0.97);
        cairo_stroke(cr);
        cairo_move_to(cr, hx - 1.6, hy - 0.2);
        cairo_line_to(cr, hx + 1.4, hy + 1.6);
        cairo_set_line_width(cr, 2.6);
        cairo_stroke(cr);
        p = cairo_pattern_create_radial(px - 1, py - 1, 0.5, px, py, 4.2);
        stop(p, 0.0, 0.95, 1.0, 1.0, 1);
        stop(p, 1.0, 0.30, 0.80, 0.78, 1);
        ellipse(cr, px, py, 4.2, 4.2);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        cairo_set_line_width(cr, 0.8);
        cairo_set_source_rgba(cr, 0.02, 0.12, 0.13, 0.8);
        cairo_stroke(cr);
        ellipse(cr, px, py, 1.3, 1.3);
        cairo_set_source_rgb(cr, 0.05, 0.25, 0.26);
        cairo_fill(cr);
    }

    /* the name: letter-spaced, with a faint teal halo so it keeps its shape under the veil */
    set_font(cr, kFace, 1, 13.0);
    spaced_path(cr, "VELMORA", 49.5, 69.5, 1.1);
    cairo_set_line_width(cr, 2.4);
    cairo_set_source_rgba(cr, 0.15, 0.75, 0.72, 0.22);
    cairo_stroke_preserve(cr);
    p = cairo_pattern_create_linear(0, 59, 0, 70);
    stop(p, 0.0, 0.96, 1.0, 1.0, 1);
    stop(p, 1.0, 0.62, 0.93, 0.90, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    /* a hairline under the name, fading out to both sides */
    p = cairo_pattern_create_linear(18, 0, 81, 0);
    stop(p, 0.0, 0.4, 0.95, 0.9, 0.0);
    stop(p, 0.5, 0.4, 0.95, 0.9, 0.55);
    stop(p, 1.0, 0.4, 0.95, 0.9, 0.0);
    cairo_rectangle(cr, 18, 73, 63, 0.8);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

/* ---------------------------------------------------------------- image 1: web caption */

static void draw_weblink(cairo_t *cr) {
    const char *text = "velmora.example";
    cairo_text_extents_t te;
    double x;
    set_font(cr, kFace, 0, 8.0);
    cairo_text_extents(cr, text, &te);
    x = floor(49.5 - te.x_advance / 2.0);
    /* a soft dark halo keeps the small type legible on the glowing tile */
    cairo_move_to(cr, x, 82.0);
    cairo_text_path(cr, text);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, 0.0, 0.03, 0.08, 0.45);
    cairo_stroke(cr);
    cairo_move_to(cr, x, 82.0);
    cairo_set_source_rgba(cr, 0.33, 0.64, 1.0, 1.0);
    cairo_show_text(cr, text);
}

/* ---------------------------------------------------------------- image 2: "VINYL" */

static void draw_vinyl(cairo_t *cr) {
    cairo_pattern_t *p;
    set_font(cr, kFace, 1, 11.0);
    spaced_path(cr, "VINYL", 49.5, 14.0, 2.2);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, 0.10, 0.0, 0.0, 0.45);
    cairo_stroke_preserve(cr);
    p = cairo_pattern_create_linear(0, 5, 0, 14);
    stop(p, 0.0, 1.0, 0.36, 0.30, 1);
    stop(p, 1.0, 0.80, 0.06, 0.05, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

/* ---------------------------------------------------------------- image 3: lamp */

/* Signed distance from (x, y) to a rounded square centred on (c, c). */
static double rounded_square_sdf(double x, double y, double c, double half, double rad) {
    double qx = fabs(x - c) - (half - rad), qy = fabs(y - c) - (half - rad);
    double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    double inside = qx > qy ? qx : qy;
    return sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - rad;
}

static void lamp_shader(double x, double y, const void *ctx, double *r, double *g, double *b,
                        double *a) {
    const double c = 25.0;
    double d = rounded_square_sdf(x, y, c, 13.0, 3.5);
    (void)ctx;
    if (d > 0.0) {
        /* halo: falls to nothing before the image edge */
        double fall = exp(-d / 3.6) * (1.0 - smooth(8.0, 11.5, d));
        *r = 1.0;
        *g = 0.93;
        *b = 0.55;
        *a = 0.85 * fall;
    } else {
        /* face: hot centre, warmer towards the bezel, a highlight at the upper left */
        double dx = (x - c) / 13.0, dy = (y - c) / 13.0;
        double core = exp(-(dx * dx + dy * dy) * 1.3);
        double hx = dx + 0.38, hy = dy + 0.42;
        double hl = exp(-(hx * hx * 9.0 + hy * hy * 14.0));
        double rim = smooth(-2.2, 0.0, d);
        rgb warm = {1.0, 0.84, 0.36}, hot = {1.0, 0.99, 0.86};
        rgb col = mixc(warm, hot, core);
        col = mixc(col, (rgb){1, 1, 1}, hl * 0.8);
        col = mixc(col, (rgb){0.92, 0.70, 0.25}, rim * 0.55);
        *r = col.r;
        *g = col.g;
        *b = col.b;
        *a = 1.0;
    }
}

static void draw_lamp(cairo_t *cr) {
    cairo_surface_t *layer = shade_layer(50, 50, lamp_shader, NULL);
    cairo_set_source_surface(cr, layer, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(layer);
    /* a thin bezel line so the lamp reads as a part, not a blur */
    rounded_rect(cr, 12.5, 12.5, 25, 25, 3.2);
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgba(cr, 0.75, 0.55, 0.12, 0.55);
    cairo_stroke(cr);
}

/* ---------------------------------------------------------------- image 4: turntable */

typedef struct {
    double cx, cy, rx, ry;
} disc;

static void record_shader(double x, double y, const void *ctx, double *r, double *g, double *b,
                          double *a) {
    const disc *d = (const disc *)ctx;
    double u = (x - d->cx) / d->rx, v = (y - d->cy) / d->ry;
    double rr = sqrt(u * u + v * v), th = atan2(v, u);
    rgb col;
    if (rr > 1.0) {
        *a = 0.0;
        *r = *g = *b = 0.0;
        return;
    }
    *a = 1.0;
    if (rr < 0.33) {
        /* label: pale ivory with a blue ring and a printed band */
        rgb ivory = {0.93, 0.90, 0.80};
        col = ivory;
        if (rr > 0.28) col = (rgb){0.15, 0.30, 0.70};
        else if (rr > 0.17 && rr < 0.21) col = mixc(ivory, (rgb){0.25, 0.40, 0.78}, 0.75);
        else if (v < -0.20 && v > -0.25 && fabs(u) < 0.12) col = (rgb){0.35, 0.45, 0.70};
        if (rr < 0.035) col = (rgb){0.85, 0.87, 0.90}; /* spindle */
        {
            double hl = exp(-((u + 0.1) * (u + 0.1) + (v + 0.12) * (v + 0.12)) * 40.0);
            col = mixc(col, (rgb){1, 1, 1}, hl * 0.35);
        }
    } else {
        /* blue vinyl: grooves as a fine ripple, wider bands between the tracks, a run-out
         * area near the label and a bevelled edge */
        rgb base = {0.07, 0.20, 0.62}, deep = {0.02, 0.07, 0.28};
        double groove = 0.5 + 0.5 * sin(rr * 2.0 * M_PI * 55.0);
        double inGrooves = smooth(0.40, 0.42, rr) * (1.0 - smooth(0.955, 0.965, rr));
        double gap = 0.0;
        const double gaps[] = {0.55, 0.67, 0.79, 0.88};
        double shade;
        for (int i = 0; i < 4; ++i) gap += exp(-pow((rr - gaps[i]) / 0.006, 2.0));
        shade = 0.75 + 0.25 * (1.0 - v) * 0.6; /* light from above */
        col = mixc(deep, base, shade * (0.78 + 0.22 * groove * inGrooves));
        col = mixc(col, (rgb){0.20, 0.40, 0.90}, gap * 0.35);
        {
            /* sheen: two bright wedges crossing the grooves at the light's angle */
            double s1 = pow(fabs(cos(th + 2.25)), 40.0);
            double s2 = pow(fabs(cos(th + 2.25)), 6.0) * 0.25;
            double sheen = (s1 * 0.95 + s2 * 1.4) * (0.35 + 0.65 * inGrooves) * smooth(0.33, 0.5, rr);
            col = mixc(col, (rgb){0.62, 0.78, 1.0}, clamp01(sheen));
        }
        if (rr > 0.975) col = mixc(col, (rgb){0.30, 0.48, 0.95}, 0.45 * (v < 0 ? 1.0 : 0.4));
    }
    *r = col.r;
    *g = col.g;
    *b = col.b;
}

/* A tube drawn as a stroke with a cylindrical shading: dark edges, a bright line along it. */
static void tube(cairo_t *cr, double x0, double y0, double x1, double y1, double wdt) {
    double dx = x1 - x0, dy = y1 - y0, len = sqrt(dx * dx + dy * dy);
    double nx = -dy / len, ny = dx / len;
    double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    cairo_pattern_t *p = cairo_pattern_create_linear(mx - nx * wdt / 2, my - ny * wdt / 2,
                                                     mx + nx * wdt / 2, my + ny * wdt / 2);
    stop(p, 0.0, 0.30, 0.31, 0.33, 1);
    stop(p, 0.30, 0.97, 0.97, 0.98, 1);
    stop(p, 0.55, 0.72, 0.73, 0.76, 1);
    stop(p, 1.0, 0.22, 0.23, 0.25, 1);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, wdt);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
}

static void wood(cairo_t *cr, double x, double y, double w, double h, rgb light, rgb dark,
                 double alpha, int seed) {
    /* grain: long wavy strokes, slightly varied */
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_line_width(cr, 0.6);
    for (int i = 0; i < 26; ++i) {
        double yy = y + (i + hash2(i, seed)) * h / 24.0 - h * 0.04;
        double ph = hash2(seed, i) * 6.0;
        double amp = 0.5 + hash2(i * 7, seed) * 1.2;
        rgb c = (i & 1) ? light : dark;
        cairo_move_to(cr, x, yy);
        for (double xx = x; xx <= x + w + 2; xx += 2.0)
            cairo_line_to(cr, xx, yy + amp * sin((xx - x) * 0.07 + ph) +
                                      0.4 * sin((xx - x) * 0.23 + ph * 2.0));
        cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha * (0.5 + hash2(i, seed * 3)));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

static void draw_turntable(cairo_t *cr) {
    const disc rec = {53.0, 45.5, 41.0, 33.5};
    cairo_pattern_t *p;

    /* backdrop: a soft studio grey, lit from the upper left */
    p = cairo_pattern_create_radial(30, 5, 5, 60, 40, 140);
    stop(p, 0.0, 0.42, 0.41, 0.40, 1);
    stop(p, 1.0, 0.08, 0.08, 0.09, 1);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);

    /* plinth: front face, then the walnut top */
    rounded_rect(cr, 3, 10, 127, 86, 4);
    p = cairo_pattern_create_linear(0, 84, 0, 96);
    stop(p, 0.0, 0.20, 0.10, 0.05, 1);
    stop(p, 1.0, 0.07, 0.035, 0.02, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    rounded_rect(cr, 3, 4, 127, 83, 4);
    p = cairo_pattern_create_linear(3, 4, 90, 110);
    stop(p, 0.0, 0.52, 0.30, 0.15, 1);
    stop(p, 0.5, 0.40, 0.21, 0.10, 1);
    stop(p, 1.0, 0.24, 0.12, 0.06, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    wood(cr, 3, 4, 127, 83, (rgb){0.62, 0.38, 0.20}, (rgb){0.15, 0.07, 0.03}, 0.25, 4);
    /* bevel: a lit top edge and a shaded front lip */
    rounded_rect(cr, 3.5, 4.5, 126, 82, 3.6);
    cairo_set_line_width(cr, 1.0);
    p = cairo_pattern_create_linear(0, 4, 0, 87);
    stop(p, 0.0, 1.0, 0.85, 0.65, 0.55);
    stop(p, 1.0, 0.0, 0.0, 0.0, 0.45);
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 6, 87, 121, 0.8);
    cairo_set_source_rgba(cr, 1.0, 0.8, 0.6, 0.25);
    cairo_fill(cr);

    /* platter: its shadow, the side of the rim, then the top of the rim */
    ellipse(cr, rec.cx + 2.5, rec.cy + 5.5, 46, 37.5);
    p = cairo_pattern_create_radial(rec.cx + 2.5, rec.cy + 5.5, 20, rec.cx + 2.5, rec.cy + 5.5,
                                    47);
    stop(p, 0.0, 0, 0, 0, 0.55);
    stop(p, 0.85, 0, 0, 0, 0.35);
    stop(p, 1.0, 0, 0, 0, 0.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    ellipse(cr, rec.cx, rec.cy + 3.0, 44.0, 36.0);
    p = cairo_pattern_create_linear(rec.cx - 44, 0, rec.cx + 44, 0);
    stop(p, 0.0, 0.25, 0.26, 0.28, 1);
    stop(p, 0.35, 0.80, 0.81, 0.83, 1);
    stop(p, 0.6, 0.55, 0.56, 0.58, 1);
    stop(p, 1.0, 0.20, 0.21, 0.22, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    /* stroboscope dots on the platter's side */
    for (int i = 0; i < 48; ++i) {
        double th = i * 2.0 * M_PI / 48.0;
        double sx = rec.cx + 43.2 * cos(th), sy = rec.cy + 35.2 * sin(th) + 1.6;
        if (sin(th) < 0.15) continue;
        cairo_rectangle(cr, sx - 0.5, sy, 1.0, 1.1);
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.12, 0.55 * sin(th));
        cairo_fill(cr);
    }
    ellipse(cr, rec.cx, rec.cy, 44.0, 36.0);
    p = cairo_pattern_create_linear(rec.cx - 30, rec.cy - 40, rec.cx + 30, rec.cy + 40);
    stop(p, 0.0, 0.92, 0.93, 0.95, 1);
    stop(p, 0.45, 0.62, 0.63, 0.66, 1);
    stop(p, 1.0, 0.35, 0.36, 0.38, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    /* the record */
    {
        cairo_surface_t *layer = shade_layer(133, 100, record_shader, &rec);
        cairo_set_source_surface(cr, layer, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(layer);
    }

    /* tone arm: base and pivot at the upper right, arm to the outer groove */
    {
        const double bx = 113.0, by = 22.0;
        const double ex = 88.5, ey = 57.5; /* end of the straight tube */
        const double hx = 83.0, hy = 63.5; /* stylus on the record */
        /* shadow across record and plinth */
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, bx + 3, by + 6);
        cairo_line_to(cr, ex + 3, ey + 6);
        cairo_line_to(cr, hx + 3, hy + 6);
        cairo_set_line_width(cr, 4.5);
        cairo_set_source_rgba(cr, 0, 0, 0.02, 0.30);
        cairo_stroke(cr);
        cairo_move_to(cr, bx + 3, by + 6);
        cairo_line_to(cr, ex + 3, ey + 6);
        cairo_line_to(cr, hx + 3, hy + 6);
        cairo_set_line_width(cr, 2.0);
        cairo_set_source_rgba(cr, 0, 0, 0.02, 0.30);
        cairo_stroke(cr);

        /* arm rest post near the pivot */
        ellipse(cr, 121.0, 52.0, 3.0, 2.2);
        cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
        cairo_fill(cr);
        tube(cr, 121.0, 51.5, 121.0, 46.0, 2.4);

        /* bearing housing: a round metal base with a dark collar */
        ellipse(cr, bx + 1, by + 3, 10.5, 9.0);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        cairo_fill(cr);
        ellipse(cr, bx, by + 1.5, 9.0, 7.5);
        cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
        cairo_fill(cr);
        p = cairo_pattern_create_radial(bx - 3, by - 3, 0.5, bx, by, 8.5);
        stop(p, 0.0, 0.98, 0.98, 0.99, 1);
        stop(p, 0.6, 0.60, 0.61, 0.63, 1);
        stop(p, 1.0, 0.30, 0.31, 0.33, 1);
        ellipse(cr, bx, by, 8.5, 7.0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);

        /* counterweight behind the pivot */
        tube(cr, bx + 2, by - 2.5, bx + 8.5, by - 10.5, 2.2);
        {
            double cwx = bx + 9.5, cwy = by - 12.0;
            cairo_save(cr);
            cairo_translate(cr, cwx, cwy);
            cairo_rotate(cr, -0.89);
            rounded_rect(cr, -4.5, -4.2, 9, 8.4, 1.5);
            p = cairo_pattern_create_linear(0, -4.2, 0, 4.2);
            stop(p, 0.0, 0.25, 0.25, 0.27, 1);
            stop(p, 0.35, 0.85, 0.85, 0.87, 1);
            stop(p, 1.0, 0.18, 0.18, 0.20, 1);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            cairo_restore(cr);
        }

        /* arm tube, headshell bend, headshell and cartridge */
        tube(cr, bx, by, ex, ey, 2.6);
        tube(cr, ex, ey, hx + 1.5, hy - 1.8, 2.2);
        cairo_save(cr);
        cairo_translate(cr, hx, hy);
        cairo_rotate(cr, 0.62);
        rounded_rect(cr, -5.0, -2.6, 8.5, 5.2, 1.0);
        p = cairo_pattern_create_linear(0, -2.6, 0, 2.6);
        stop(p, 0.0, 0.55, 0.55, 0.58, 1);
        stop(p, 0.4, 0.22, 0.22, 0.24, 1);
        stop(p, 1.0, 0.06, 0.06, 0.07, 1);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_rectangle(cr, -4.0, -1.2, 4.0, 2.4); /* cartridge body, a touch of red */
        cairo_set_source_rgb(cr, 0.55, 0.08, 0.06);
        cairo_fill(cr);
        cairo_move_to(cr, -5.0, 2.6); /* finger lift */
        cairo_line_to(cr, -7.2, 4.4);
        cairo_set_line_width(cr, 0.9);
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.87);
        cairo_stroke(cr);
        cairo_restore(cr);

        /* pivot cap */
        p = cairo_pattern_create_radial(bx - 1.2, by - 1.2, 0.2, bx, by, 3.0);
        stop(p, 0.0, 1, 1, 1, 1);
        stop(p, 1.0, 0.35, 0.35, 0.38, 1);
        ellipse(cr, bx, by, 3.0, 2.6);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }

    /* start button and speed selector at the front right of the plinth */
    {
        const double kx = 113.0, ky = 77.0;
        ellipse(cr, kx + 0.8, ky + 1.5, 5.0, 4.0);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        cairo_fill(cr);
        p = cairo_pattern_create_radial(kx - 1.5, ky - 1.5, 0.3, kx, ky, 4.6);
        stop(p, 0.0, 0.98, 0.98, 0.99, 1);
        stop(p, 1.0, 0.40, 0.41, 0.44, 1);
        ellipse(cr, kx, ky, 4.6, 3.8);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        ellipse(cr, 123.0, 77.5, 1.4, 1.1); /* pilot light */
        cairo_set_source_rgb(cr, 1.0, 0.55, 0.2);
        cairo_fill(cr);
    }

    vignette(cr, 133, 100, 0.45);
}

/* ---------------------------------------------------------------- image 5: horn */

/* The horn's centre line, a quadratic Bezier from the throat (t = 0) to the bell (t = 1). */
static const double hp0x = 38.0, hp0y = 64.0, hp1x = 36.0, hp1y = 38.0, hp2x = 64.0,
                    hp2y = 33.0;

static void horn_point(double t, double *x, double *y, double *tx, double *ty) {
    double u = 1.0 - t, len;
    *x = u * u * hp0x + 2 * u * t * hp1x + t * t * hp2x;
    *y = u * u * hp0y + 2 * u * t * hp1y + t * t * hp2y;
    *tx = 2 * u * (hp1x - hp0x) + 2 * t * (hp2x - hp1x);
    *ty = 2 * u * (hp1y - hp0y) + 2 * t * (hp2y - hp1y);
    len = sqrt(*tx * *tx + *ty * *ty);
    *tx /= len;
    *ty /= len;
}

/* Flares like an exponential horn: narrow for most of its length, opening fast at the end. */
static double horn_radius(double t) { return 2.6 + 23.8 * pow(t, 3.2); }

/* One cross-section of the horn, an ellipse across the centre line. */
static void horn_section(cairo_t *cr, double x, double y, double tx, double ty, double rad,
                         double squash) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, atan2(ty, tx));
    cairo_scale(cr, rad * squash, rad);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

static cairo_pattern_t *brass_across(double x, double y, double nx, double ny, double rad,
                                     double dim) {
    cairo_pattern_t *p = cairo_pattern_create_linear(x - nx * rad, y - ny * rad, x + nx * rad,
                                                     y + ny * rad);
    stop(p, 0.0, 0.30 * dim, 0.17 * dim, 0.05 * dim, 1);
    stop(p, 0.22, 0.72 * dim, 0.50 * dim, 0.18 * dim, 1);
    stop(p, 0.36, 1.00 * dim, 0.90 * dim, 0.58 * dim, 1);
    stop(p, 0.48, 0.86 * dim, 0.64 * dim, 0.26 * dim, 1);
    stop(p, 0.80, 0.50 * dim, 0.32 * dim, 0.10 * dim, 1);
    stop(p, 1.0, 0.20 * dim, 0.11 * dim, 0.03 * dim, 1);
    return p;
}

static void draw_horn(cairo_t *cr) {
    const double squash = 0.42;
    cairo_pattern_t *p;

    /* backdrop: warm dark studio wall with a light pool behind the bell */
    p = cairo_pattern_create_radial(68, 28, 4, 55, 45, 95);
    stop(p, 0.0, 0.46, 0.40, 0.34, 1);
    stop(p, 0.55, 0.20, 0.17, 0.15, 1);
    stop(p, 1.0, 0.07, 0.06, 0.06, 1);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    /* a table top under the base */
    p = cairo_pattern_create_linear(0, 84, 0, 100);
    stop(p, 0.0, 0.16, 0.12, 0.10, 1);
    stop(p, 1.0, 0.07, 0.05, 0.04, 1);
    cairo_rectangle(cr, 0, 86, 102, 14);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    /* wooden base: shadow, front face, side face, top */
    ellipse(cr, 51, 95, 44, 4);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    cairo_move_to(cr, 12, 76);
    cairo_line_to(cr, 78, 76);
    cairo_line_to(cr, 78, 94);
    cairo_line_to(cr, 12, 94);
    cairo_close_path(cr);
    p = cairo_pattern_create_linear(12, 0, 78, 0);
    stop(p, 0.0, 0.30, 0.13, 0.06, 1);
    stop(p, 0.4, 0.46, 0.22, 0.10, 1);
    stop(p, 1.0, 0.34, 0.15, 0.07, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    wood(cr, 12, 76, 66, 18, (rgb){0.62, 0.34, 0.16}, (rgb){0.14, 0.05, 0.02}, 0.30, 9);
    /* a recessed panel on the front */
    rounded_rect(cr, 17.5, 80.5, 55, 10, 1.2);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0.07, 0.03, 0.01, 0.55);
    cairo_stroke(cr);
    rounded_rect(cr, 18.5, 81.5, 55, 10, 1.2);
    cairo_set_source_rgba(cr, 1.0, 0.75, 0.5, 0.16);
    cairo_stroke(cr);
    /* side face, in shade */
    cairo_move_to(cr, 78, 76);
    cairo_line_to(cr, 90, 69);
    cairo_line_to(cr, 90, 86);
    cairo_line_to(cr, 78, 94);
    cairo_close_path(cr);
    p = cairo_pattern_create_linear(78, 0, 90, 0);
    stop(p, 0.0, 0.20, 0.09, 0.04, 1);
    stop(p, 1.0, 0.11, 0.05, 0.02, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    /* top, catching the light */
    cairo_move_to(cr, 12, 76);
    cairo_line_to(cr, 24, 69);
    cairo_line_to(cr, 90, 69);
    cairo_line_to(cr, 78, 76);
    cairo_close_path(cr);
    p = cairo_pattern_create_linear(0, 69, 0, 76);
    stop(p, 0.0, 0.62, 0.36, 0.18, 1);
    stop(p, 1.0, 0.48, 0.25, 0.11, 1);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    /* brass edge along the front of the top */
    cairo_move_to(cr, 12, 76.5);
    cairo_line_to(cr, 78, 76.5);
    cairo_line_to(cr, 90, 69.5);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0.95, 0.75, 0.35, 0.8);
    cairo_stroke(cr);
    /* crank handle on the side */
    tube(cr, 84, 79, 93, 76, 1.6);
    tube(cr, 93, 76, 94, 84, 1.4);
    ellipse(cr, 94.2, 85.0, 1.6, 2.2);
    cairo_set_source_rgb(cr, 0.12, 0.05, 0.02);
    cairo_fill(cr);

    /* the horn's mount: a brass elbow standing on the top */
    ellipse(cr, 38.5, 72.5, 6.0, 2.2);
    cairo_set_source_rgba(cr, 0.08, 0.04, 0.01, 0.6);
    cairo_fill(cr);
    cairo_rectangle(cr, 35.0, 62.0, 7.0, 10.5);
    p = brass_across(38.5, 67, 1, 0, 3.5, 0.9);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    ellipse(cr, 38.5, 72.0, 3.5, 1.3);
    p = brass_across(38.5, 72, 1, 0, 3.5, 0.7);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    /* the horn body: cross-sections stacked from the throat to the bell, each shaded across
     * the centre line, so the envelope reads as a lit surface of revolution */
    for (int i = 0; i <= 220; ++i) {
        double t = i / 220.0, x, y, tx, ty, rad, dim;
        horn_point(t, &x, &y, &tx, &ty);
        rad = horn_radius(t);
        dim = 0.82 + 0.18 * t; /* the throat sits lower and further from the light */
        horn_section(cr, x, y, tx, ty, rad, squash);
        p = brass_across(x, y, ty, -tx, rad, dim);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    /* a collar where the horn sits in its mount */
    rounded_rect(cr, 34.0, 61.5, 9.0, 2.6, 0.8);
    p = brass_across(38.5, 62.8, 1, 0, 4.5, 1.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    /* seams between the horn's petals, on the near side */
    for (int s = 0; s < 5; ++s) {
        double off = -0.78 + s * 0.36;
        cairo_new_path(cr);
        for (int i = 40; i <= 214; ++i) {
            double t = i / 220.0, x, y, tx, ty, rad;
            horn_point(t, &x, &y, &tx, &ty);
            rad = horn_radius(t);
            x += ty * rad * off - tx * rad * squash * sqrt(1.0 - off * off) * 0.9;
            y += -tx * rad * off - ty * rad * squash * sqrt(1.0 - off * off) * 0.9;
            if (i == 40) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_set_line_width(cr, 0.7);
        cairo_set_source_rgba(cr, 0.26, 0.13, 0.03, 0.55);
        cairo_stroke(cr);
    }

    /* the bell's mouth: rolled rim, then the dark inside narrowing to the throat */
    {
        double x, y, tx, ty, rad = horn_radius(1.0);
        horn_point(1.0, &x, &y, &tx, &ty);
        horn_section(cr, x, y, tx, ty, rad, squash);
        p = cairo_pattern_create_linear(x - ty * rad, y + tx * rad, x + ty * rad, y - tx * rad);
        stop(p, 0.0, 1.0, 0.92, 0.62, 1);
        stop(p, 0.5, 0.80, 0.58, 0.22, 1);
        stop(p, 1.0, 0.45, 0.28, 0.08, 1);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        horn_section(cr, x + tx * 0.4, y + ty * 0.4, tx, ty, rad - 1.6, squash * 0.9);
        p = cairo_pattern_create_radial(x - tx * rad * 0.25, y - ty * rad * 0.25, 0.5, x, y,
                                        rad);
        stop(p, 0.0, 0.06, 0.03, 0.01, 1);
        stop(p, 0.35, 0.22, 0.12, 0.04, 1);
        stop(p, 0.75, 0.55, 0.36, 0.12, 1);
        stop(p, 1.0, 0.78, 0.56, 0.22, 1);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        /* light caught on the inner wall opposite the source */
        horn_section(cr, x + tx * 0.4, y + ty * 0.4, tx, ty, rad - 1.6, squash * 0.9);
        p = cairo_pattern_create_linear(x + ty * rad, y - tx * rad, x - ty * rad, y + tx * rad);
        stop(p, 0.0, 1.0, 0.85, 0.5, 0.45);
        stop(p, 0.3, 1.0, 0.85, 0.5, 0.0);
        stop(p, 1.0, 1.0, 0.85, 0.5, 0.0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }

    vignette(cr, 102, 100, 0.40);
}

/* ---------------------------------------------------------------- output */

typedef void (*draw_fn)(cairo_t *);

static int write_image(const char *dir, const char *name, int w, int h, int alpha, draw_fn fn,
                       double grain_amount) {
    char path[4096];
    cairo_surface_t *s =
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(s);
    cairo_status_t st;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    if (!alpha) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    fn(cr);
    st = cairo_status(cr);
    cairo_destroy(cr);
    if (grain_amount > 0) grain(s, grain_amount, w * 31 + h);
    if (st == CAIRO_STATUS_SUCCESS) {
        snprintf(path, sizeof path, "%s/%s", dir, name);
        st = cairo_surface_write_to_png(s, path);
    }
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "make_images: %s: %s\n", name, cairo_status_to_string(st));
        return 1;
    }
    printf("%s/%s\n", dir, name);
    return 0;
}

int main(int argc, char **argv) {
    int bad = 0;
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argc > 0 ? argv[0] : "make_images");
        return 2;
    }
    bad |= write_image(argv[1], "image0_logo.png", 99, 99, 0, draw_logo, 0.0);
    bad |= write_image(argv[1], "image1_weblink.png", 99, 99, 1, draw_weblink, 0.0);
    bad |= write_image(argv[1], "image2_vinyl.png", 99, 99, 1, draw_vinyl, 0.0);
    bad |= write_image(argv[1], "image3_lamp.png", 50, 50, 1, draw_lamp, 0.0);
    bad |= write_image(argv[1], "image4_turntable.png", 133, 100, 0, draw_turntable, 0.012);
    bad |= write_image(argv[1], "image5_horn.png", 102, 100, 0, draw_horn, 0.012);
    return bad;
}
