#pragma once
// Records what the status bar and the menus draw, with pictures known by name, while it lives.
#include "client/cl_draw.h"
#include "renderer/gl_draw.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct DrawCall {
    std::string kind;  // "pic", "glyph", "text", "alt", "scaled", "fill", "dim", "backdrop", "color", "point", ...
    std::string name;  // picture name, or the text drawn
    int x = 0, y = 0, w = 0, h = 0;
    int code = 0;      // glyph, fill colour, text size
    float alpha = 1;   // picture alpha; for "color" and "point" the red, green, blue in r, g, b
    float r = 1, g = 1, b = 1;
    DrawCall(std::string k = "", std::string n = "", int x_ = 0, int y_ = 0, int w_ = 0, int h_ = 0)
        : kind(std::move(k)), name(std::move(n)), x(x_), y(y_), w(w_), h(h_) {}
};

class DrawRecorder {
public:
    DrawRecorder();
    ~DrawRecorder();
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    // Pictures are 24 x 24 unless sized here first.
    void size(const std::string& name, int width, int height);
    int loads(const std::string& name) const;  // wad and cache look-ups of a name
    void clear() { calls.clear(); }

    // The calls of a kind (and name, when given).
    std::vector<DrawCall> of(const std::string& kind, const std::string& name = "") const;
    // The picture calls, as "name@x,y".
    std::vector<std::string> pictures() const;
    // Glyph codes drawn on row y, left to right as drawn.
    std::string glyphs_at(int y) const;
    bool has_picture(const std::string& name, int x, int y) const;

    std::vector<DrawCall> calls;
    std::map<std::string, int> lookups;
    std::map<std::string, std::unique_ptr<Picture>> pictures_by_name;
    std::map<const Picture*, std::string> names;
    Picture* picture(const std::string& name);
};

extern DrawRecorder* draw_recorder;
