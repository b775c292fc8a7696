// Draws the animated "burst" shown where a problem is hit and writes it as a
// GIF:  make_burst OUTPUT.gif
//
// The picture is painted procedurally: a white glowing core in a ring of
// light-blue and lavender cloud puffs with a few twinkling sparkles. Over the
// animation the core fades and the ring splits into two halves that drift to
// the left and right and thin out until only a few pale wisps are left.
//
// File layout (the game's player relies on it): GIF89a, 354 x 230, 32 full
// frames of 27/100 s, each with its own 256-colour table; frames come in seven
// runs of identical pictures (4, 4, 4, 8, 4, 4, 4 frames) and a NETSCAPE2.0
// "loop forever" block stands ahead of each of the first four frames.
//
// Output is deterministic: the artwork's scatter comes from a fixed-seed LCG.
#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWidth = 354;
constexpr int kHeight = 230;
constexpr int kPaletteSize = 256;
constexpr int kDelay = 27;         // hundredths of a second per frame
constexpr int kLoopedFrames = 4;   // frames preceded by a NETSCAPE2.0 block
// How many frames each of the seven pictures is held for.
constexpr std::array<int, 7> kHold = {4, 4, 4, 8, 4, 4, 4};
static_assert(std::accumulate(kHold.begin(), kHold.end(), 0) == 32);

struct Rgb {
    float r, g, b;
};

constexpr Rgb kBackground{239, 240, 242};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{164, 204, 250};
constexpr Rgb kLavender{196, 180, 246};
constexpr Rgb kHalo{222, 234, 253};

Rgb mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// Numerical Recipes' 32-bit LCG; the seed is fixed so every run paints the
// same picture.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    float uniform(float lo, float hi)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
    }

private:
    std::uint32_t state_;
};

class Canvas {
public:
    Canvas() : pixels_(static_cast<std::size_t>(kWidth) * kHeight, kBackground) {}

    // Paints `colour` with coverage `alpha` over what is there.
    void blend(int x, int y, Rgb colour, float alpha)
    {
        if (alpha <= 0.0f) return;
        Rgb& p = pixels_[static_cast<std::size_t>(y) * kWidth + x];
        p = mix(p, colour, clamp01(alpha));
    }

    // Calls shade(x, y) -> {colour, alpha} for every pixel of the box, clipped
    // to the canvas.
    template <typename Shade>
    void paint(float cx, float cy, float reachX, float reachY, Shade shade)
    {
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - reachX)));
        const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(cx + reachX)));
        const int y0 = std::max(0, static_cast<int>(std::floor(cy - reachY)));
        const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(cy + reachY)));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const auto [colour, alpha] = shade(static_cast<float>(x) + 0.5f,
                                                   static_cast<float>(y) + 0.5f);
                blend(x, y, colour, alpha);
            }
        }
    }

    const std::vector<Rgb>& pixels() const { return pixels_; }

private:
    std::vector<Rgb> pixels_;
};

struct Shaded {
    Rgb colour;
    float alpha;
};

// ---------------------------------------------------------------------------
// The artwork

constexpr float kCentreX = kWidth / 2.0f;
constexpr float kCentreY = kHeight / 2.0f;
constexpr float kRingX = 74.0f;   // the ring of puffs is an ellipse,
constexpr float kRingY = 53.0f;   // wider than high like the picture
constexpr float kDrift = 52.0f;   // how far each half travels in all

struct Puff {
    float angle;      // place on the ring
    float ring;       // distance from the centre, in ring radii
    float radius;
    float alpha;
    Rgb tint;
    float vanish;     // animation time at which it has faded out (> 1: stays)
};

struct Sparkle {
    float angle;
    float ring;
    float size;       // arm length
    float vanish;
};

struct Artwork {
    std::vector<Puff> back;   // large, deeper-toned puffs
    std::vector<Puff> front;  // smaller, lighter puffs over them
    std::vector<Sparkle> sparkles;
};

Artwork makeArtwork()
{
    Lcg rng(20240611u);
    Artwork art;
    constexpr float tau = 2.0f * std::numbers::pi_v<float>;

    // The back layer gives the ring its body; each of its puffs also gets a
    // smaller neighbour just off the ring so the outline stays lumpy.
    constexpr int backCount = 18;
    for (int i = 0; i < backCount; ++i) {
        Puff p;
        // A puff near the top or bottom joins whichever half its jitter
        // leaves it on when the ring splits.
        p.angle = tau * (static_cast<float>(i) + 0.5f) / backCount + rng.uniform(-0.12f, 0.12f);
        p.ring = rng.uniform(0.94f, 1.08f);
        p.radius = rng.uniform(15.0f, 25.0f);
        p.alpha = rng.uniform(0.55f, 0.72f);
        p.tint = mix(kBlue, kLavender, (i % 3 == 0) ? rng.uniform(0.0f, 0.25f)
                                                    : rng.uniform(0.45f, 1.0f));
        // Every fifth back puff lingers to become one of the last wisps.
        p.vanish = (i % 5 == 2) ? rng.uniform(1.55f, 1.75f) : rng.uniform(0.45f, 0.95f);
        art.back.push_back(p);

        Puff side = p;
        side.angle += rng.uniform(-0.18f, 0.18f);
        side.ring *= (i % 2 == 0) ? rng.uniform(1.12f, 1.22f) : rng.uniform(0.8f, 0.88f);
        side.radius = rng.uniform(9.0f, 14.0f);
        side.alpha = rng.uniform(0.4f, 0.55f);
        side.tint = mix(kBlue, kLavender, rng.uniform(0.0f, 1.0f));
        side.vanish = rng.uniform(0.35f, 0.8f);
        art.back.push_back(side);
    }

    constexpr int frontCount = 20;
    for (int i = 0; i < frontCount; ++i) {
        Puff p;
        p.angle = tau * (static_cast<float>(i) + 0.25f) / frontCount + rng.uniform(-0.15f, 0.15f);
        p.ring = rng.uniform(0.88f, 1.12f);
        p.radius = rng.uniform(9.0f, 15.0f);
        p.alpha = rng.uniform(0.45f, 0.65f);
        p.tint = mix(mix(kBlue, kLavender, rng.uniform(0.0f, 1.0f)), kWhite, 0.4f);
        p.vanish = rng.uniform(0.3f, 0.85f);
        art.front.push_back(p);
    }

    constexpr int sparkleCount = 14;
    for (int i = 0; i < sparkleCount; ++i) {
        Sparkle s;
        s.angle = tau * (static_cast<float>(i) + 0.4f) / sparkleCount + rng.uniform(-0.2f, 0.2f);
        s.ring = (i % 3 == 0) ? rng.uniform(0.35f, 0.6f) : rng.uniform(0.9f, 1.45f);
        s.size = (i % 5 == 1) ? rng.uniform(9.0f, 11.0f) : rng.uniform(4.0f, 7.5f);
        s.vanish = rng.uniform(0.4f, 0.9f);
        art.sparkles.push_back(s);
    }
    return art;
}

// Opacity left at animation time t (0 first picture, 1 last) for something
// that has faded out at `vanish`.
float fade(float t, float vanish) { return std::pow(clamp01(1.0f - t / vanish), 0.75f); }

// How far the halves have moved apart: quick at first, then slowing.
float drift(float t) { return kDrift * (1.0f - std::pow(1.0f - t, 1.7f)); }

void paintHalo(Canvas& canvas, float strength)
{
    if (strength <= 0.0f) return;
    constexpr float reach = 110.0f;
    canvas.paint(kCentreX, kCentreY, reach, reach, [&](float x, float y) {
        const float dx = (x - kCentreX) / 1.25f;
        const float dy = y - kCentreY;
        const float r2 = (dx * dx + dy * dy) / (78.0f * 78.0f);
        return Shaded{kHalo, 0.6f * strength * std::exp(-r2 * 2.0f)};
    });
}

void paintPuff(Canvas& canvas, const Puff& puff, float t)
{
    const float alpha = puff.alpha * fade(t, puff.vanish);
    if (alpha <= 0.0f) return;

    const float ca = std::cos(puff.angle);
    const float sa = std::sin(puff.angle);
    const float side = ca < 0.0f ? -1.0f : 1.0f;
    // The ring widens a little as it breaks, and each half slides sideways.
    const float spread = 1.0f + 0.12f * t;
    const float cx = kCentreX + kRingX * puff.ring * spread * ca + side * drift(t);
    const float cy = kCentreY + kRingY * puff.ring * (1.0f + 0.12f * t) * sa;
    // Late puffs are drawn out sideways into wisps and lose their colour.
    const float radius = puff.radius * (1.0f + 0.3f * t);
    const float stretchX = 1.0f + 0.7f * t * t;
    const float stretchY = 1.0f - 0.4f * t * t;
    const Rgb base = mix(puff.tint, kWhite, 0.2f * t);
    const Rgb shadow = mix(base, mix(kBlue, kLavender, 0.5f), 0.25f);

    canvas.paint(cx, cy, radius * stretchX, radius * stretchY, [&](float x, float y) {
        const float dx = (x - cx) / stretchX;
        const float dy = (y - cy) / stretchY;
        const float r = std::sqrt(dx * dx + dy * dy) / radius;
        const float coverage = 1.0f - smoothstep(0.3f, 1.0f, r);
        // Light from above: a broad lighter top, a slightly deeper underside.
        const float hx = dx / radius + 0.15f;
        const float hy = dy / radius + 0.45f;
        const float highlight = clamp01(1.0f - 0.8f * std::sqrt(hx * hx + hy * hy));
        const float underside = clamp01((0.4f * dx + dy) / (1.2f * radius));
        Rgb colour = mix(base, shadow, underside);
        colour = mix(colour, kWhite, 0.4f * highlight);
        return Shaded{colour, alpha * coverage};
    });
}

void paintCore(Canvas& canvas, float strength, float t)
{
    if (strength <= 0.0f) return;
    const float radius = 30.0f * (1.0f + 0.35f * t);
    canvas.paint(kCentreX, kCentreY, radius * 2.4f, radius * 2.0f, [&](float x, float y) {
        const float dx = (x - kCentreX) / 1.15f;
        const float dy = y - kCentreY;
        const float r2 = (dx * dx + dy * dy) / (radius * radius);
        // A flat hot centre rolling off into a wide soft glow.
        const float glow = std::min(1.0f, 1.3f * std::exp(-r2 * 1.3f));
        return Shaded{kWhite, strength * glow};
    });
}

void paintSparkle(Canvas& canvas, const Sparkle& s, float t)
{
    const float alpha = fade(t, s.vanish);
    if (alpha <= 0.0f) return;
    const float ca = std::cos(s.angle);
    const float sa = std::sin(s.angle);
    const float side = ca < 0.0f ? -1.0f : 1.0f;
    const float outward = 1.0f + 0.35f * t;
    const float cx = kCentreX + kRingX * s.ring * outward * ca + side * 1.1f * drift(t);
    const float cy = kCentreY + kRingY * s.ring * outward * sa;
    const float size = s.size * (1.0f - 0.35f * t);
    const float width = 0.7f + 0.06f * size;

    canvas.paint(cx, cy, size + 2.0f, size + 2.0f, [&](float x, float y) {
        const float dx = std::abs(x - cx);
        const float dy = std::abs(y - cy);
        // Two thin tapering arms crossing in a bright dot: a 4-point star.
        const float armH = std::pow(clamp01(1.0f - dx / size), 2.0f) * std::exp(-(dy * dy) / (width * width));
        const float armV = std::pow(clamp01(1.0f - dy / size), 2.0f) * std::exp(-(dx * dx) / (width * width));
        const float dot = std::exp(-(dx * dx + dy * dy) / (0.12f * size * size));
        const float glow = 0.25f * std::exp(-(dx * dx + dy * dy) / (0.5f * size * size));
        return Shaded{kWhite, alpha * std::min(1.0f, armH + armV + dot + glow)};
    });
}

// Picture k of the animation, k = 0 .. 6.
Canvas paintPicture(const Artwork& art, int k)
{
    const float t = static_cast<float>(k) / static_cast<float>(kHold.size() - 1);
    constexpr std::array<float, 7> core = {1.0f, 0.62f, 0.3f, 0.1f, 0.0f, 0.0f, 0.0f};
    constexpr std::array<float, 7> halo = {1.0f, 0.8f, 0.55f, 0.3f, 0.14f, 0.05f, 0.0f};

    Canvas canvas;
    paintHalo(canvas, halo[static_cast<std::size_t>(k)]);
    for (const Puff& p : art.back) paintPuff(canvas, p, t);
    for (const Puff& p : art.front) paintPuff(canvas, p, t);
    paintCore(canvas, core[static_cast<std::size_t>(k)], t);
    for (const Sparkle& s : art.sparkles) paintSparkle(canvas, s, t);
    return canvas;
}

// ---------------------------------------------------------------------------
// Quantising to 256 colours

struct Colour8 {
    std::uint8_t r, g, b;
};

std::uint32_t pack(Colour8 c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }
Colour8 unpack(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

struct Indexed {
    std::array<GifColorType, kPaletteSize> palette{};
    std::vector<GifPixelType> pixels;
};

struct Entry {
    Colour8 colour;
    std::uint32_t count;
};

// A box of the median cut: a run of `entries`.
struct Box {
    std::size_t begin, end;
    double error;   // sum over its pixels of the squared distance to its mean
    int axis;       // channel with the largest spread
};

int channel(Colour8 c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }

Box measure(const std::vector<Entry>& entries, std::size_t begin, std::size_t end)
{
    double n = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (std::size_t i = begin; i < end; ++i) {
        n += entries[i].count;
        for (int a = 0; a < 3; ++a) {
            const double v = channel(entries[i].colour, a);
            sum[a] += v * entries[i].count;
            sq[a] += v * v * entries[i].count;
        }
    }
    Box box{begin, end, 0.0, 0};
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
        const double var = sq[a] - sum[a] * sum[a] / n;
        box.error += var;
        if (var > widest) {
            widest = var;
            box.axis = a;
        }
    }
    if (end - begin < 2) box.error = 0;
    return box;
}

GifColorType meanOf(const std::vector<Entry>& entries, const Box& box)
{
    double n = 0, sum[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        n += entries[i].count;
        for (int a = 0; a < 3; ++a) sum[a] += channel(entries[i].colour, a) * double(entries[i].count);
    }
    auto byte = [&](double v) { return static_cast<GifByteType>(std::lround(v / n)); };
    return {byte(sum[0]), byte(sum[1]), byte(sum[2])};
}

// Index 0 is always the exact background colour; the other 255 entries come
// from a median cut that keeps splitting the box with the largest error.
Indexed quantise(const Canvas& canvas)
{
    const Colour8 bg{toByte(kBackground.r), toByte(kBackground.g), toByte(kBackground.b)};
    std::vector<std::uint32_t> packed;
    packed.reserve(canvas.pixels().size());
    for (const Rgb& p : canvas.pixels()) packed.push_back(pack({toByte(p.r), toByte(p.g), toByte(p.b)}));

    std::unordered_map<std::uint32_t, std::uint32_t> histogram;
    for (std::uint32_t v : packed)
        if (v != pack(bg)) ++histogram[v];
    std::vector<Entry> entries;
    for (const auto& [v, n] : histogram) entries.push_back({unpack(v), n});
    // Fixed order, so the result does not hang on the hash map's iteration.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return pack(a.colour) < pack(b.colour); });

    std::vector<Box> boxes;
    if (!entries.empty()) boxes.push_back(measure(entries, 0, entries.size()));
    while (boxes.size() < kPaletteSize - 1) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        if (worst == boxes.end() || worst->error <= 0) break;
        const Box box = *worst;
        const int axis = box.axis;
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  entries.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [axis](const Entry& a, const Entry& b) {
                      const int ca = channel(a.colour, axis), cb = channel(b.colour, axis);
                      return ca != cb ? ca < cb : pack(a.colour) < pack(b.colour);
                  });
        std::uint64_t total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
        std::uint64_t running = 0;
        std::size_t cut = box.begin;
        while (cut < box.end - 1 && running + entries[cut].count <= total / 2) running += entries[cut++].count;
        if (cut == box.begin) cut = box.begin + 1;
        *worst = measure(entries, box.begin, cut);
        boxes.push_back(measure(entries, cut, box.end));
    }

    Indexed out;
    const GifColorType bgEntry{bg.r, bg.g, bg.b};
    out.palette.fill(bgEntry);
    for (std::size_t i = 0; i < boxes.size(); ++i) out.palette[i + 1] = meanOf(entries, boxes[i]);
    const int used = static_cast<int>(boxes.size()) + 1;

    std::unordered_map<std::uint32_t, GifPixelType> nearest;
    nearest[pack(bg)] = 0;
    out.pixels.reserve(packed.size());
    for (std::uint32_t v : packed) {
        auto found = nearest.find(v);
        if (found == nearest.end()) {
            const Colour8 c = unpack(v);
            int best = 0;
            long bestDistance = -1;
            for (int i = 0; i < used; ++i) {
                const long dr = long{c.r} - out.palette[static_cast<std::size_t>(i)].Red;
                const long dg = long{c.g} - out.palette[static_cast<std::size_t>(i)].Green;
                const long db = long{c.b} - out.palette[static_cast<std::size_t>(i)].Blue;
                const long d = dr * dr + dg * dg + db * db;
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            found = nearest.emplace(v, static_cast<GifPixelType>(best)).first;
        }
        out.pixels.push_back(found->second);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing

[[noreturn]] void fail(const char* what, int code)
{
    const char* reason = GifErrorString(code);
    std::fprintf(stderr, "make_burst: %s: %s\n", what, reason ? reason : "unknown error");
    std::exit(1);
}

void check(GifFileType* gif, int result, const char* what)
{
    if (result == GIF_ERROR) fail(what, gif->Error);
}

void write(const char* path, const std::vector<Indexed>& pictures)
{
    // Opened here rather than by EGifOpenFileName, which would make the file
    // readable by its owner only.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) fail(path, E_GIF_ERR_OPEN_FAILED);
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (gif == nullptr) {
        ::close(fd);
        fail(path, error);
    }
    EGifSetGifVersion(gif, true);

    // The screen's own table repeats the first picture's; every frame still
    // carries its own.
    ColorMapObject* global = GifMakeMapObject(kPaletteSize, pictures.front().palette.data());
    check(gif, EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, global), "screen descriptor");
    GifFreeMapObject(global);

    int frame = 0;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        for (int hold = 0; hold < kHold[k]; ++hold, ++frame) {
            if (frame < kLoopedFrames) {
                static const GifByteType loopForever[3] = {1, 0, 0};
                check(gif, EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "application extension");
                check(gif, EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "application extension");
                check(gif, EGifPutExtensionBlock(gif, 3, loopForever), "application extension");
                check(gif, EGifPutExtensionTrailer(gif), "application extension");
            }

            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            gcb.DelayTime = kDelay;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType gce[4];
            const auto gceLength = static_cast<int>(EGifGCBToExtension(&gcb, gce));
            check(gif, EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, gceLength, gce), "graphic control");

            ColorMapObject* local = GifMakeMapObject(kPaletteSize, pictures[k].palette.data());
            check(gif, EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, local), "image descriptor");
            GifFreeMapObject(local);
            std::vector<GifPixelType> row(kWidth);
            for (int y = 0; y < kHeight; ++y) {
                const auto first = pictures[k].pixels.begin() + static_cast<std::ptrdiff_t>(y) * kWidth;
                std::copy(first, first + kWidth, row.begin());
                check(gif, EGifPutLine(gif, row.data(), kWidth), "image data");
            }
        }
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR) fail(path, error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_burst OUTPUT.gif\n");
        return 2;
    }
    const Artwork art = makeArtwork();
    std::vector<Indexed> pictures;
    for (int k = 0; k < static_cast<int>(kHold.size()); ++k) pictures.push_back(quantise(paintPicture(art, k)));
    write(argv[1], pictures);
    return 0;
}
