// Every picture of the run-time tree, drawn with QPainter and procedural noise.
#include "Assets.h"
#include "Common.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace tsr::dataset {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Registers both DejaVu files with Qt on the first call and keeps the family names in statics, so
// later calls just pick one. A file that cannot be loaded gives an empty family list: regular then
// falls back to the plain family name, and heavy falls back to regular.
QString fontFamily(bool bold) {
    static QString regular, heavy;
    if (regular.isEmpty()) {
        int a = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        int b = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        QStringList fa = QFontDatabase::applicationFontFamilies(a),
                    fb = QFontDatabase::applicationFontFamilies(b);
        regular = fa.isEmpty() ? QString("DejaVu Sans") : fa.first();
        heavy = fb.isEmpty() ? regular : fb.first();
    }
    return bold ? heavy : regular;
}

// The size is in pixels, not points, so the fixed layouts below do not shift with the resolution
// that the paint device reports. A fraction is cut off: 17.9 would give 17.
QFont font(double pixelSize, bool bold) {
    QFont f(fontFamily(bold));
    f.setPixelSize(static_cast<int>(pixelSize));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Encodes into memory first and hands the finished bytes to writeBytesAtomic, so a failed encoding
// leaves the target path untouched. The extension picks the format: ".jpg" gives JPEG at quality
// 92, anything else PNG at Qt's default setting. The caller may pass a null error pointer.
bool save(const QImage& img, const std::string& path, std::string* error) {
    const bool jpg = path.ends_with(".jpg");
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, jpg ? "JPG" : "PNG", jpg ? 92 : -1)) {
        if (error) *error = "cannot encode " + path;
        return false;
    }
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    return writeBytesAtomic(path, data, error);
}

// Rounds and clamps each channel, which lets callers add light, noise and tint without watching
// the range: 260.3 becomes 255 and -4 becomes 0.
QRgb rgb(double r, double g, double b) {
    auto c = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    return qRgb(c(r), c(g), c(b));
}

/// Tileable noise on a torus of `period` lattice cells.
double tileNoise(double u, double v, int period, uint32_t seed) {
    // u and v run from 0 to 1 across the image and are scaled to lattice cells. With period 8, u =
    // 1 lands on cell 8, which wraps to cell 0, so the right edge continues the left one without a
    // seam.
    double fu = u * period, fv = v * period;
    int iu = static_cast<int>(std::floor(fu)), iv = static_cast<int>(std::floor(fv));
    double tu = fu - iu, tv = fv - iv;
    // Lattice value from -1 to 1, taken from the low 16 bits of the hash. The second modulo is
    // needed because % keeps the sign in C++: for period 8, cell -1 gives -1, then 7.
    auto l = [&](int a, int b) {
        a = ((a % period) + period) % period;
        b = ((b % period) + period) % period;
        return static_cast<double>(hash3(a, b, 0, seed) & 0xFFFF) / 65535.0 * 2 - 1;
    };
    // Eases the fractions so that the slope is zero at lattice points; plain linear blending would
    // show the cell borders as creases.
    tu = tu * tu * (3 - 2 * tu);
    tv = tv * tv * (3 - 2 * tv);
    double a = l(iu, iv) + (l(iu + 1, iv) - l(iu, iv)) * tu;
    double b = l(iu, iv + 1) + (l(iu + 1, iv + 1) - l(iu, iv + 1)) * tu;
    return a + (b - a) * tv;
}

// Sums octaves of tileNoise at halving weight and divides by the total weight, so the result stays
// within -1 to 1. Four octaves weigh 1 + 0.5 + 0.25 + 0.125 = 1.875. At least one octave is
// required, otherwise the division is 0 / 0.
double tileFbm(double u, double v, int period, int octaves, uint32_t seed) {
    double s = 0, a = 1, n = 0;
    for (int o = 0; o < octaves; ++o) {
        // Doubling a whole-numbered period keeps every octave tileable. The seed moves on as well,
        // so the octaves do not repeat one lattice pattern.
        s += a * tileNoise(u, v, period << o, seed + o);
        n += a;
        a *= 0.5;
    }
    return s / n;
}

/// Normal map (tangent space, +z out) from a height function sampled on the image grid.
QImage normalMap(int w, int h, const std::function<double(int, int)>& heightAt, double strength) {
    // Heights are computed once per texel and stored, since the loop below reads each of them four
    // times and heightAt may be costly noise.
    std::vector<double> hs(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) hs[static_cast<size_t>(y) * w + x] = heightAt(x, y);
    auto height = [&](int x, int y) { return hs[static_cast<size_t>(y) * w + x]; };
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Central differences with wrapped neighbours, so the normals also match across the
            // image edges when the height function tiles.
            double dx = height((x + 1) % w, y) - height((x + w - 1) % w, y);
            double dy = height(x, (y + 1) % h) - height(x, (y + h - 1) % h);
            // The normal leans against the slope. The y term keeps its plus sign because rows
            // count downwards while +y points up in the map. Flat ground gives (0, 0, 1), stored
            // as 128, 128, 255.
            V3 n = normalised(V3{-dx * strength, dy * strength, 1});
            img.setPixel(x, y, rgb(127.5 + 127.5 * n.x, 127.5 + 127.5 * n.y, 127.5 + 127.5 * n.z));
        }
    return img;
}

/// Cavity of the ear relief per texel (mm below the local mean; negative on ridges). Texture row 0 is
/// the inferior edge of the patch: the loader keeps the file's first row as the texture's first.
std::vector<double> earCavity(int s) {
    // The blur needs separate buffers: a pass that wrote into its own input would average values
    // it had already averaged.
    std::vector<double> h(static_cast<size_t>(s) * s), tmp(h.size()), blur(h.size());
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c) {
            // Texel centres are spread over the patch from -kEarPatchHalf to +kEarPatchHalf, hence
            // the half-texel offset.
            double x = -kEarPatchHalf + 2 * kEarPatchHalf * (c + 0.5) / s;
            double y = -kEarPatchHalf + 2 * kEarPatchHalf * (r + 0.5) / s;
            h[static_cast<size_t>(r) * s + c] = skinHeight(x, y);
        }
    // Half-width of the blur window in texels: 25 for s = 1024. Below s = 40 it is 0, the mean
    // equals the height itself and the cavity is zero everywhere.
    const int k = s / 40;  // about 3 mm
    // One direction of a separable box blur. In the horizontal pass a is the row and b the column;
    // in the vertical pass they swap roles.
    auto boxPass = [&](const std::vector<double>& in, std::vector<double>& out, bool horizontal) {
        for (int a = 0; a < s; ++a)
            for (int b = 0; b < s; ++b) {
                double sum = 0;
                int n = 0;
                // Takes every second texel to halve the work; for k = 25 that is 26 samples.
                // Positions past the border repeat the edge texel, so n is the same everywhere and
                // the border does not darken.
                for (int d = -k; d <= k; d += 2) {
                    int bb = std::clamp(b + d, 0, s - 1);
                    sum += horizontal ? in[static_cast<size_t>(a) * s + bb]
                                      : in[static_cast<size_t>(bb) * s + a];
                    ++n;
                }
                (horizontal ? out[static_cast<size_t>(a) * s + b] : out[static_cast<size_t>(b) * s + a]) =
                    sum / n;
            }
    };
    boxPass(h, tmp, true);
    boxPass(tmp, blur, false);
    // Mean minus height, so hollows come out positive: a mean of 5 over a height of 2 gives 3.
    for (size_t i = 0; i < h.size(); ++i) blur[i] -= h[i];
    return blur;
}

// Skin colour from two scales of tileable noise, darkened and reddened by the cavity. The cavity
// must hold s x s values in the same row order as the image, as earCavity(s) returns them.
QImage skinDiffuse(int s, const std::vector<double>& cavity) {
    QImage img(s, s, QImage::Format_RGB32);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            double u = double(x) / s, v = double(y) / s;
            double n = tileFbm(u, v, 8, 4, 21u), f = tileFbm(u, v, 64, 2, 22u);
            double cav = cavity[static_cast<size_t>(y) * s + x];
            // Hollows darken down to 0.55 at 3 mm or deeper, ridges brighten up to 1.06 at 2 mm or
            // higher. The two clamps never act together, because cav has one sign.
            double shade =
                1.0 - 0.45 * std::clamp(cav / 3.0, 0.0, 1.0) + 0.06 * std::clamp(-cav / 2.0, 0.0, 1.0);
            // Redness comes from lowering green and blue rather than raising red. Without noise, a
            // 3 mm fold becomes 226, 160, 142 times 0.55, or about 124, 88, 78.
            double flush = std::clamp(cav / 2.0, 0.0, 1.0);  // folds and the canal look redder
            img.setPixel(x, y,
                         rgb((226 + 10 * n + 4 * f) * shade, (182 + 10 * n + 3 * f - 22 * flush) * shade,
                             (158 + 8 * n + 3 * f - 16 * flush) * shade));
        }
    return img;
}

// Blue-green cloth. Both the weave and the noise repeat over the image, provided s is a multiple
// of 4.
QImage clothDiffuse(int s) {
    QImage img(s, s, QImage::Format_RGB32);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            double u = double(x) / s, v = double(y) / s;
            // The sines repeat every 4 pixels and take the values 0, 1, 0, -1, so pixels with an
            // even x or y sit at 0.5 and the others alternate between 0 and 1, like crossing
            // threads.
            double weave = 0.5 + 0.5 * std::sin(2 * kPi * x / 4.0) * std::sin(2 * kPi * y / 4.0);
            double n = tileFbm(u, v, 4, 3, 31u);
            img.setPixel(x, y,
                         rgb(58 + 10 * n + 8 * weave, 120 + 14 * n + 10 * weave, 132 + 14 * n + 10 * weave));
        }
    return img;
}

// Paints one cube map face by turning each texel into a viewing direction and colouring that
// direction. As colour depends on the direction alone, neighbouring faces agree along their shared
// edges.
QImage cubeFace(int face, int s) {
    // a soft operating room: light ceiling with lamps, pale green walls, darker floor
    QImage img(s, s, QImage::Format_RGB32);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            // Texel centres mapped to -1..1. On the four side faces y is -b, which puts the top
            // image row at the top of the room.
            double a = 2.0 * (x + 0.5) / s - 1, b = 2.0 * (y + 0.5) / s - 1;
            V3 d;
            switch (face) {
                case 0:
                    d = {1, -b, -a};
                    break;  // +x
                case 1:
                    d = {-1, -b, a};
                    break;  // -x
                case 2:
                    d = {a, 1, b};
                    break;  // +y
                case 3:
                    d = {a, -1, -b};
                    break;  // -y
                case 4:
                    d = {a, -b, 1};
                    break;  // +z
                default:
                    d = {-a, -b, -1};
                    break;  // -z
            }
            // The face points lie on a cube, so they must be brought to unit length before the
            // height test and the lamp cosines mean the same in the corners as in the middle.
            d = normalised(d);
            double up = d.y;
            V3 wall{176, 200, 190}, ceil{236, 238, 236}, floor{92, 104, 102};
            V3 c = up > 0 ? lerp(wall, ceil, smoothstep(0.1, 0.6, up))
                          : lerp(wall, floor, smoothstep(-0.05, -0.5, up));
            // two big lamps above, one behind the surgeon
            auto lamp = [&](const V3& dir, double size) {
                // Cosine lobe around the lamp direction. The parameter is an exponent, so a larger
                // value makes a smaller spot: 10 degrees off axis, 60 leaves about 0.40 and 8
                // leaves about 0.89. The max keeps directions behind the lamp dark.
                double k = dot(d, normalised(dir));
                return std::pow(std::max(0.0, k), size);
            };
            double l = 1.6 * lamp({0.3, 1, 0.2}, 60) + 1.2 * lamp({-0.5, 0.8, -0.4}, 80) +
                       0.4 * lamp({0, 0.3, 1}, 8);
            // The summed light is capped at 1 before it is added; what still exceeds 255 is
            // clamped in rgb().
            c = c + V3{255, 252, 245} * std::min(1.0, l);
            // The noise is sampled by direction, not by texel, or the grain would break at the
            // face edges.
            double n = fbm(d * 10.0, 1.0, 2, 41u);
            img.setPixel(x, y, rgb(c.x + 4 * n, c.y + 4 * n, c.z + 4 * n));
        }
    return img;
}

// Centred bold text on a rounded plate, with transparency around it. A background with alpha 0
// leaves just the glyphs.
QImage textImage(int w, int h, const QString& text, double px, QColor fg, QColor bg, int radius) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), radius, radius);
    p.setPen(fg);
    p.setFont(font(px, true));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    // Painting must end before the image is converted. Drawing uses premultiplied alpha, which
    // QPainter blends well; the conversion returns to straight alpha.
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

/// A key hint: key caps on the left, one short line of large text, legible when the hint is drawn a
/// quarter of the view wide and 6 % of it high.
QImage keyHint(const QStringList& keys, const QString& text) {
    const int w = 640, h = 128;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 26, 32, 210));
    p.drawRoundedRect(QRectF(2, 4, w - 4, h - 8), 30, 30);
    QFont kf = font(60, true);
    QFontMetrics km(kf);
    int x = 20;
    for (const QString& k : keys) {
        // A cap is as wide as its text plus 18 pixels of margin per side, but at least 84, so
        // single letters and arrows still look like keys.
        int kw = std::max(km.horizontalAdvance(k) + 36, 84);
        p.setBrush(QColor(238, 238, 230, 245));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(x, 16, kw, h - 32), 16, 16);
        p.setPen(QColor(24, 28, 34));
        p.setFont(kf);
        p.drawText(QRect(x, 16, kw, h - 32), Qt::AlignCenter, k);
        // x is carried along as the left edge of the next cap and, after the loop, as the start of
        // the text area. One narrow cap leaves it at 20 + 84 + 14 = 118.
        x += kw + 14;
    }
    // the largest size at which the text fits beside the keys
    const int avail = w - x - 28;
    // Shrinks in steps of 2 from 62 until the text fits, and stops at 20 whether or not it does.
    // After a single narrow cap, 640 - 118 - 28 = 494 pixels are available.
    int size = 62;
    while (size > 20 && QFontMetrics(font(size, true)).horizontalAdvance(text) > avail) size -= 2;
    p.setPen(QColor(250, 250, 245));
    p.setFont(font(size, true));
    p.drawText(QRect(x + 8, 0, avail, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Draws at centre c with all measures scaled by r, so the same code serves the large button and
// the small icon. It leaves its own pen and brush set on the painter; callers must choose theirs
// again afterwards.
void drawBur(QPainter& p, QPointF c, double r, bool diamond) {
    // shaft, then a shaded ball: fluted gold or grainy steel
    p.setPen(Qt::NoPen);
    QLinearGradient shaft(c.x() - r * 0.2, 0, c.x() + r * 0.2, 0);
    shaft.setColorAt(0, QColor(120, 120, 124));
    shaft.setColorAt(0.5, QColor(230, 230, 234));
    shaft.setColorAt(1, QColor(110, 110, 114));
    p.setBrush(shaft);
    // The shaft starts at the centre of the ball and must be drawn first, so that the ball covers
    // its upper end.
    p.drawRect(QRectF(c.x() - r * 0.18, c.y(), r * 0.36, r * 2.2));
    // The focus sits up and to the left of the centre, which makes the flat disc read as a lit
    // sphere.
    QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.35), r * 1.3);
    if (diamond) {
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(0.5, QColor(170, 172, 176));
        g.setColorAt(1, QColor(70, 72, 76));
    } else {
        g.setColorAt(0, QColor(255, 240, 170));
        g.setColorAt(0.5, QColor(200, 150, 30));
        g.setColorAt(1, QColor(90, 60, 10));
    }
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    if (diamond) {
        Rng rng(diamond ? 7 : 8);
        for (int i = 0; i < 160; ++i) {
            // The square root spreads the grains evenly over the disc; a plain uniform radius
            // would crowd them in the middle. The factor 0.95 plus the grain radius of 0.04 keeps
            // them inside the rim.
            double a = rng.range(0, 2 * kPi), d = r * std::sqrt(rng.uniform()) * 0.95;
            int v = static_cast<int>(rng.range(60, 250));
            p.setBrush(QColor(v, v, v, 200));
            p.drawEllipse(c + QPointF(d * std::cos(a), d * std::sin(a)), r * 0.04, r * 0.04);
        }
    } else {
        p.setPen(QPen(QColor(80, 50, 5, 200), r * 0.07));
        for (int i = 0; i < 6; ++i) {
            // Six flutes from -0.9 to 0.9 radians, 0.36 apart. Each runs from the upper to the
            // lower rim and bows sideways through a control point shifted by 0.5 radians, which
            // gives the twisted look.
            double a = -0.9 + i * 0.36;
            QPainterPath path;
            path.moveTo(c + QPointF(r * std::sin(a) * 0.98, -r * std::cos(a) * 0.98));
            path.quadTo(c + QPointF(r * std::sin(a + 0.5), 0),
                        c + QPointF(r * std::sin(a + 0.2) * 0.98, r * std::cos(a) * 0.98));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
}

// Draws the round plate, then the tool on it. Kind 1 is tested first and 2 selects the diamond
// ball; other values end up as the fluted bur.
QImage button(int kind) {
    // 0 sharp bur, 1 blank (suction tool, nothing), 2 diamond bur
    const int s = 128;
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient bg(QPointF(s * 0.4, s * 0.35), s * 0.7);
    bg.setColorAt(0, QColor(90, 96, 104, 230));
    bg.setColorAt(1, QColor(30, 34, 40, 230));
    p.setPen(QPen(QColor(220, 220, 220, 220), 4));
    p.setBrush(bg);
    p.drawEllipse(QRectF(6, 6, s - 12, s - 12));
    if (kind == 1) {
        // suction tube: a bent cannula with its tip
        p.setPen(QPen(QColor(210, 212, 216), 10, Qt::SolidLine, Qt::RoundCap));
        QPainterPath path;
        path.moveTo(40, 100);
        path.quadTo(52, 52, 88, 34);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // The same path again with a thinner, darker pen leaves 3 pixels of the light stroke on
        // either side, so the line looks like a round tube.
        p.setPen(QPen(QColor(120, 124, 130), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    } else {
        // The ball sits above the middle to make room for the shaft, which ends at about 53.8 +
        // 56.3 = 110 and so stays inside the ring.
        drawBur(p, QPointF(s * 0.5, s * 0.42), s * 0.2, kind == 2);
    }
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// A translucent grey ball split into quarters by two thin lines. The alpha values of 140 to 170
// let the scene behind it show through.
QImage menuSphere() {
    const int s = 256;
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(s * 0.4, s * 0.38), s * 0.6);
    g.setColorAt(0, QColor(210, 214, 220, 170));
    g.setColorAt(0.7, QColor(110, 116, 124, 150));
    g.setColorAt(1, QColor(40, 44, 50, 140));
    p.setPen(QPen(QColor(235, 235, 235, 200), 3));
    p.setBrush(g);
    p.drawEllipse(QRectF(4, 4, s - 8, s - 8));
    p.setPen(QPen(QColor(240, 240, 240, 120), 2));
    p.drawLine(QPointF(s * 0.5, 20), QPointF(s * 0.5, s - 20));
    p.drawLine(QPointF(20, s * 0.5), QPointF(s - 20, s * 0.5));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Red warning plate with its sign at the left end; the rest of the plate stays free of text.
QImage warningBack() {
    const int w = 512, h = 160;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(190, 30, 24, 235));
    g.setColorAt(1, QColor(110, 12, 10, 235));
    p.setPen(QPen(QColor(255, 220, 200, 240), 6));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(6, 6, w - 12, h - 12), 28, 28);
    // warning triangle on the left
    QPainterPath tri;
    tri.moveTo(42, 44);
    tri.lineTo(72, 112);
    tri.lineTo(12, 112);
    tri.closeSubpath();
    p.setPen(QPen(QColor(40, 10, 5), 4));
    p.setBrush(QColor(255, 210, 40));
    p.drawPath(tri);
    p.setPen(QColor(40, 10, 5));
    p.setFont(font(44, true));
    // The box spans the triangle's base from x = 12 to 72 and ends at its bottom edge, which
    // centres the mark in the wide part of the sign instead of its full height.
    p.drawText(QRect(12, 54, 60, 58), Qt::AlignCenter, "!");
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QImage splash() {
    const int w = 640, h = 360;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(250, 248, 242));
    g.setColorAt(1, QColor(214, 222, 226));
    // This image has no alpha and is not cleared beforehand, so the gradient must cover the full
    // rectangle.
    p.fillRect(img.rect(), g);
    // a stylised lateral temporal bone with the canal and a bur
    QRadialGradient bone(QPointF(470, 150), 150);
    bone.setColorAt(0, QColor(246, 238, 216));
    bone.setColorAt(1, QColor(206, 190, 154));
    p.setPen(QPen(QColor(150, 130, 96), 3));
    p.setBrush(bone);
    QPainterPath outline;
    outline.moveTo(360, 120);
    outline.cubicTo(380, 40, 560, 30, 600, 110);
    outline.cubicTo(620, 160, 590, 200, 560, 215);
    outline.cubicTo(520, 230, 500, 300, 450, 300);
    outline.cubicTo(400, 300, 380, 250, 372, 210);
    outline.cubicTo(366, 180, 350, 160, 360, 120);
    p.drawPath(outline);
    p.setBrush(QColor(60, 50, 40));
    p.setPen(QPen(QColor(150, 130, 96), 4));
    p.drawEllipse(QPointF(505, 165), 20, 22);
    QPainter* pp = &p;
    // The bur is drawn in a shifted and turned coordinate system; save and restore confine that to
    // the bur, or the text below would be tilted as well.
    pp->save();
    pp->translate(420, 230);
    // Turning after the shift rotates about the ball's centre. Minus 35 degrees is
    // counterclockwise in Qt, so the shaft points down and to the right.
    pp->rotate(-35);
    drawBur(*pp, QPointF(0, 0), 14, false);
    pp->restore();
    p.setPen(QColor(36, 52, 64));
    p.setFont(font(40, true));
    p.drawText(QRect(30, 80, 340, 110), Qt::AlignLeft | Qt::TextWordWrap, "The Tessaroc\nSimulator");
    p.setFont(font(17, false));
    p.setPen(QColor(70, 84, 96));
    p.drawText(QRect(32, 200, 330, 60), Qt::AlignLeft | Qt::TextWordWrap, "Temporal bone drilling trainer");
    p.end();
    return img;
}

QImage watermark() {
    const int w = 240, h = 44;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(96, 104, 112));
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(250, 250, 250));
    p.setFont(font(20, true));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, "Tessaroc Simulator");
    p.end();
    return img;
}

// Rounded tile with an ear drawn as two open strokes and a small bur in the lower right corner.
QImage appIcon() {
    const int s = 128;
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(40, 110, 130));
    g.setColorAt(1, QColor(20, 60, 74));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4, 4, s - 8, s - 8), 26, 26);
    // an ear-like spiral in ivory
    p.setPen(QPen(QColor(244, 236, 214), 11, Qt::SolidLine, Qt::RoundCap));
    QPainterPath ear;
    ear.moveTo(52, 98);
    ear.cubicTo(30, 80, 30, 30, 66, 24);
    ear.cubicTo(102, 20, 108, 62, 84, 76);
    ear.cubicTo(70, 84, 76, 100, 66, 106);
    // Without this the open path would be filled with the tile's gradient brush. The setting also
    // holds for the inner stroke.
    p.setBrush(Qt::NoBrush);
    p.drawPath(ear);
    p.setPen(QPen(QColor(244, 236, 214), 7, Qt::SolidLine, Qt::RoundCap));
    QPainterPath inner;
    inner.moveTo(56, 62);
    inner.cubicTo(54, 44, 80, 42, 78, 58);
    p.drawPath(inner);
    // Drawn last so that the bur lies over the ear.
    drawBur(p, QPointF(98, 98), 9, false);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Builds a list of paths with functions that make the images, then runs them one by one, so just
// one finished picture is held at a time. The first failure stops the run and returns false; files
// written before it remain.
bool writePictures(const std::string& dataDir, const std::string& binDir, std::string* error) {
    const std::string tex = dataDir + "/Textures/";
    const int S = 1024;
    // Computed once and used for both the diffuse and the specular map, so folds darken at the
    // same texels in both. The lambdas refer to it by reference, which holds because they all run
    // before this function returns.
    const std::vector<double> cavity = earCavity(S);
    struct Item {
        std::string path;
        std::function<QImage()> make;
    };
    const double sizes[8] = {0.06,        0.08,        0.150230765, 0.225346148,
                             0.270415395, 0.319240391, 0.383088470, 0.420646161};
    std::vector<Item> items = {
        {dataDir + "/Ear_Diffuse.jpg", [&] { return skinDiffuse(S, cavity); }},
        {dataDir + "/Ear_Normal.jpg",
         [] {
             return normalMap(
                 S, S, [](int x, int y) { return tileFbm(double(x) / S, double(y) / S, 64, 3, 23u); }, 0.9);
         }},
        {dataDir + "/Ear_Specular.jpg",
         [&] {
             // a little oilier on the ridges, dull in the folds
             QImage img(S, S, QImage::Format_RGB32);
             for (int y = 0; y < S; ++y)
                 for (int x = 0; x < S; ++x) {
                     double n = tileFbm(double(x) / S, double(y) / S, 32, 3, 24u);
                     double cav = cavity[static_cast<size_t>(y) * S + x];
                     // Without noise the base level is 70. A fold of 3 mm or more halves it to 35,
                     // and a ridge of 2 mm or more raises it to 100.
                     double v = (70 + 30 * n) * (1.0 - 0.5 * std::clamp(cav / 3.0, 0.0, 1.0)) +
                                30 * std::clamp(-cav / 2.0, 0.0, 1.0);
                     img.setPixel(x, y, rgb(v, v, v));
                 }
             return img;
         }},
        {dataDir + "/Cloth_Diffuse_Map.jpg", [] { return clothDiffuse(512); }},
        {dataDir + "/Cloth_NormalObject_Map_Tiled_03.jpg",
         [] {
             return normalMap(
                 512, 512,
                 [](int x, int y) {
                     // The same 4-pixel weave as in clothDiffuse, so threads in the relief line up
                     // with those in the colour. Broad noise on top adds gentle wrinkles.
                     return 0.5 * std::sin(2 * kPi * x / 4.0) * std::sin(2 * kPi * y / 4.0) +
                            1.5 * tileFbm(x / 512.0, y / 512.0, 8, 2, 32u);
                 },
                 1.2);
         }},
        {tex + "warningback.png", [] { return warningBack(); }},
        {tex + "sphere.png", [] { return menuSphere(); }},
        {tex + "button_gold_b.png", [] { return button(0); }},
        {tex + "button_blank_b.png", [] { return button(1); }},
        {tex + "button_diamond_b.png", [] { return button(2); }},
        // navigation: Space takes the pointer; captured: Control opens the tool menu; drilling: D runs
        // the bur and the arrow keys change its size
        {tex + "Press_space.png", [] { return keyHint({"SPACE"}, "take control"); }},
        {tex + "Press_crtl.png", [] { return keyHint({"CTRL"}, "hold: tools"); }},
        {tex + "Press_up.png",
         [] {
             return keyHint({"D", "\u2191\u2193"}, "drill / size");
         }},
        {tex + "splashlogo_small mouse.png", [] { return splash(); }},
        {tex + "wm.png", [] { return watermark(); }},
        {binDir + "/App_icon.png", [] { return appIcon(); }},
    };
    // the loader crosses the z pair (negz.jpg becomes the +Z face): the files hold the other face's view
    const char* faces[6] = {"posx", "negx", "posy", "negy", "negz", "posz"};
    // The lambda copies f, since the loop variable is gone by the time the picture is made.
    for (int f = 0; f < 6; ++f)
        items.push_back({tex + "cubemap/" + faces[f] + ".jpg", [f] { return cubeFace(f, 512); }});
    for (int i = 0; i < 8; ++i) {
        // Size relative to the first bur, shown with one decimal: 0.08 / 0.06 gives "1.3" and
        // 0.420646161 / 0.06 gives "7.0".
        double mm = sizes[i] / 0.06;  // bur 0 draws 1 mm across
        QString label = QString::number(mm, 'f', 1);
        items.push_back({tex + "n" + std::to_string(i) + ".png", [label] {
                             return textImage(128, 128, label, 52, QColor(250, 250, 250), QColor(0, 0, 0, 0),
                                              16);
                         }});
    }
    for (const Item& it : items)
        if (!save(it.make(), it.path, error)) return false;
    return true;
}

}  // namespace tsr::dataset
