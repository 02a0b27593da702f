/*
 * Stands in for the client's drawing functions so tests can inspect what a screen drew.
 * Constructing a recorder points the Client_Drawing table at the functions here; each drawing call
 * then becomes a DrawCall appended to the live recorder's list, in call order. Picture look-ups
 * hand out made-up pictures whose addresses map back to their names, which is how a later draw
 * call is recorded by name.
 */
#include "tests/client/draw_recorder.h"

#include <cstring>

DrawRecorder* draw_recorder = nullptr;

namespace {

void Push(DrawCall call) { draw_recorder->calls.push_back(std::move(call)); }

std::string NameOf(Picture* picture)
{
    // A pointer this recorder did not hand out, null included, reads as "?"; find keeps such a
    // pointer from being added to the map.
    auto it = draw_recorder->names.find(picture);
    return it == draw_recorder->names.end() ? std::string("?") : it->second;
}

std::string Text(const char* text, int count)
{
    // A positive count is an upper bound that also stops at the terminator: "abc" gives "ab" for 2
    // and "abc" for 8. Zero or less takes the whole string.
    return count > 0 ? std::string(text, strnlen(text, count)) : std::string(text);
}

Picture* WadPicture(const char* name)
{
    // Counted here and not in picture(), so a test that sizes a picture first does not add a
    // look-up.
    ++draw_recorder->lookups[name];
    return draw_recorder->picture(name);
}

Picture* CachePicture(const char* path)
{
    ++draw_recorder->lookups[path];
    return draw_recorder->picture(path);
}

void PictureCall(int x, int y, Picture* p)
{
    DrawCall c{"pic", NameOf(p), x, y};
    Push(c);
}

void PictureAlpha(int x, int y, Picture* p, float alpha)
{
    // Same kind as a plain picture call, so queries for "pic" find both; only alpha differs.
    DrawCall c{"pic", NameOf(p), x, y};
    c.alpha = alpha;
    Push(c);
}

void Glyph(int x, int y, int code)
{
    DrawCall c{"glyph", "", x, y};
    c.code = code;
    Push(c);
}

void ColorText(int x, int y, const char* text, int count) { Push({"text", Text(text, count), x, y}); }
void AltText(int x, int y, const char* text, int count) { Push({"alt", Text(text, count), x, y}); }

void ScaledText(int x, int y, const char* text, int count, int size)
{
    DrawCall c{"scaled", Text(text, count), x, y};
    c.code = size;
    Push(c);
}

void Fill(int x, int y, int w, int h, int color)
{
    DrawCall c{"fill", "", x, y, w, h};
    c.code = color;
    Push(c);
}

void Dim() { Push(DrawCall("dim")); }

void Backdrop(int lines)
{
    DrawCall c{"backdrop"};
    c.code = lines;
    Push(c);
}

void SetColor(float r, float g, float b, float a)
{
    DrawCall c{"color"};
    c.r = r;
    c.g = g;
    c.b = b;
    c.alpha = a;
    Push(c);
}

void Modulate(bool on)
{
    DrawCall c{"modulate"};
    c.code = on;
    Push(c);
}

void Preview(int x, int y, Picture* p, const unsigned char* translation)
{
    DrawCall c{"preview", NameOf(p), x, y};
    // One entry stands for the whole table; -1 marks a null table, a value no unsigned char can
    // hold.
    c.code = translation ? translation[16] : -1;
    Push(c);
}

void BeginPoints() { Push(DrawCall("begin_points")); }

void Point(int x, int y, float r, float g, float b)
{
    DrawCall c{"point", "", x, y};
    c.r = r;
    c.g = g;
    c.b = b;
    Push(c);
}

void EndPoints() { Push(DrawCall("end_points")); }

void Stretch(int x, int y, int w, int h, Picture* p, float r, float g, float b, float a)
{
    DrawCall c{"stretch", NameOf(p), x, y, w, h};
    c.r = r;
    c.g = g;
    c.b = b;
    c.alpha = a;
    Push(c);
}

// Filled by position, so the order must follow the fields of ClientDrawing.
const ClientDrawing recording = {WadPicture, CachePicture, CachePicture, PictureCall, PictureAlpha, Glyph,     ColorText,
                                 AltText,    ScaledText,   Fill,        Dim,          Backdrop,  SetColor,
                                 Modulate,   Preview,      BeginPoints, Point,        EndPoints, Stretch};

}  // namespace

DrawRecorder::DrawRecorder()
{
    // Set before the table is switched, since the recording functions go through this pointer. One
    // recorder may live at a time, as both are global.
    draw_recorder = this;
    Client_Drawing = recording;
}

DrawRecorder::~DrawRecorder()
{
    // The renderer's functions return before the pointer is cleared.
    Client_Drawing = Client_RendererDrawing();
    draw_recorder = nullptr;
}

Picture* DrawRecorder::picture(const std::string& name)
{
    auto& slot = pictures_by_name[name];
    // Made once per name and held by pointer, so its address, the key in names, stays fixed as the
    // map grows.
    if (!slot) {
        slot = std::make_unique<Picture>();
        slot->width = 24;
        slot->height = 24;
        names[slot.get()] = name;
    }
    return slot.get();
}

void DrawRecorder::size(const std::string& name, int width, int height)
{
    Picture* p = picture(name);
    p->width = width;
    p->height = height;
}

int DrawRecorder::loads(const std::string& name) const
{
    auto it = lookups.find(name);
    return it == lookups.end() ? 0 : it->second;
}

std::vector<DrawCall> DrawRecorder::of(const std::string& kind, const std::string& name) const
{
    std::vector<DrawCall> out;
    for (const auto& c : calls)
        if (c.kind == kind && (name.empty() || c.name == name)) out.push_back(c);
    return out;
}

std::vector<std::string> DrawRecorder::pictures() const
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.kind == "pic") out.push_back(c.name + "@" + std::to_string(c.x) + "," + std::to_string(c.y));
    return out;
}

// Joined in call order, not sorted by x: codes 72 then 105 give "Hi".
std::string DrawRecorder::glyphs_at(int y) const
{
    std::string out;
    for (const auto& c : calls)
        if (c.kind == "glyph" && c.y == y) out += static_cast<char>(c.code);
    return out;
}

bool DrawRecorder::has_picture(const std::string& name, int x, int y) const
{
    for (const auto& c : calls)
        if (c.kind == "pic" && c.name == name && c.x == x && c.y == y) return true;
    return false;
}
