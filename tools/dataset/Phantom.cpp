#include "Phantom.h"

#include "Shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstdio>
#include <limits>

namespace tsr::dataset {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFar = 1e9;
// everything stays this far inside the cube (more than the four empty voxels of every face)
constexpr double kLo = 1.0, kHi = 50.2;

/// A soft-tissue structure: label, density and shape.
struct Soft {
    uint8_t label;
    double density;
    Box box;
    std::function<double(const V3&)> sdf;
    int slot = -1;  ///< >= 0: the distance comes from the per-voxel context
};

/// Distances that several rules need, computed once per voxel.
struct Context {
    double outer, cranial, nerve, innerEar, canal, sinus;
    double slot(int i) const {
        switch (i) {
            case 0:
                return nerve;
            case 1:
                return innerEar;
            case 2:
                return std::fmax(std::fmax(cranial, -(cranial + 1.0)), outer - 3.0);  // dura
            case 3:
                return std::fmax(std::fmax(cranial + 1.0, -(cranial + 4.5)), outer - 3.0);  // brain
            case 4:
                return canal;
            case 6:
                return sinus;
            default:
                return 1e9;
        }
    }
};

/// A cavity (air) with its shape.
struct Cavity {
    Box box;
    std::function<double(const V3&)> sdf;
    int slot = -1;  ///< >= 0: from the context; 5: the air cells
};

double sdBox(const V3& p, const V3& lo, const V3& hi) {
    V3 c = (lo + hi) * 0.5, e = (hi - lo) * 0.5;
    V3 q{std::fabs(p.x - c.x) - e.x, std::fabs(p.y - c.y) - e.y, std::fabs(p.z - c.z) - e.z};
    V3 m{std::fmax(q.x, 0.0), std::fmax(q.y, 0.0), std::fmax(q.z, 0.0)};
    return length(m) + std::fmin(std::fmax(q.x, std::fmax(q.y, q.z)), 0.0);
}

Box boxAround(const V3& c, const V3& r) {
    return {c - r, c + r};
}

/// Points of a circular arc centred at c in the plane spanned by u and v, angles in degrees.
std::vector<V3> arc(const V3& c, const V3& u, const V3& v, double r, double a0, double a1, int n) {
    std::vector<V3> pts;
    for (int i = 0; i <= n; ++i) {
        double a = (a0 + (a1 - a0) * i / n) * kPi / 180.0;
        pts.push_back(c + u * (r * std::cos(a)) + v * (r * std::sin(a)));
    }
    return pts;
}

/// All of the anatomy: shapes in millimetres, evaluated per voxel.
class Anatomy {
public:
    Anatomy();

    /// Outer bone surface before cavities (negative inside), with surface relief.
    double outer(const V3& p) const;
    /// Intracranial space: middle and posterior fossa and the sinus.
    double intracranial(const V3& p) const;
    /// The same with the sinus distance already known (kFar far from it).
    double intracranial(const V3& p, double sinus) const;
    /// The distances several rules share, once per voxel.
    Context context(const V3& p) const;
    /// The canal is an oval, taller than wide: the tube measured in a frame squeezed vertically.
    double canalSdf(const V3& p) const { return canal_.sdf(V3{p.x, 27.5 + (p.y - 27.5) * 0.87, p.z}); }
    /// Where mastoid air cells may be (negative), clear of the cortex and every critical structure.
    double cellRegion(const V3& p, const Context& c) const;
    /// The air cells (negative inside a cell).
    double airCell(const V3& p, const Context& c) const;
    /// Vestibule, semicircular canals and cochlea.
    double innerEar(const V3& p) const;
    /// Large blotches of colour variation (about 7 mm), -1 .. 1.
    double tint(const V3& p) const { return coarse(coarseTint_, p); }

    std::vector<Soft> soft_;  ///< in label priority order
    std::vector<Cavity> cavities_;
    Box boneBox_, cellBox_, innerEarBox_;

private:
    struct Seed {
        V3 p;
        double r;       ///< radius of the rounded cell
        double septum;  ///< half thickness of its walls
    };
    void buildInnerEar();
    void buildOssicles();
    void buildCells();
    /// Tabulates outer(), intracranial() and the tint on a 1 mm grid; far from a surface the table is used.
    void buildCoarse();
    double coarse(const std::vector<float>& t, const V3& p) const;

    Tube canal_, sinus_, nerve_, carotid_, tuba_, vertebral_, trigeminus_;
    Tube petrous_, zygoma_, canalBone_, crest_, mastoidTip_;
    std::vector<Tube> innerEarTubes_;
    std::vector<V3> canalCtrl_;

    std::vector<float> coarseOuter_, coarseCranial_, coarseTint_;
    static constexpr int kCoarse = 53;  // samples per axis, 1 mm apart from 0

    // air cells in a uniform grid of buckets
    std::vector<Seed> seeds_;
    std::vector<int> grid_;
    std::vector<int> gridStart_;
    V3 gridLo_;
    int gnx_ = 0, gny_ = 0, gnz_ = 0;
    double gcell_ = 5.0;

    V3 lateralCentre_{26, 24, -17};  // the lateral cortex is part of this sphere
    double lateralRadius_ = 60.0;
    static constexpr double kPlate = 4.8;  // thickness of the lateral plate
    V3 pfPoint_{8, 0, 24.5};               // posterior fossa plate
    V3 pfNormal_;
    V3 drumCentre_{32, 26, 21}, drumNormal_, drumUp_;
    double drumRadius_ = 4.6;
    V3 vestibule_{27, 27, 9};
    V3 roundWindow_;
    std::vector<std::pair<V3, double>> pits_;  // x, y and radius; depth follows the surface
    V3 antrum_{21, 33, 23.3};
};

Anatomy::Anatomy() {
    pfNormal_ = normalised(V3{-0.9, 0, -0.44});

    canalCtrl_ = {{31, 28.2, 48.5}, {31.3, 28.9, 40}, {31.8, 27.6, 31}, {32, 26.2, 23}, {32, 25.8, 17.5}};
    canal_ = Tube::smooth(canalCtrl_, {4.4, 4.0, 3.8, 3.7, 3.6}, 8);
    canalBone_ = Tube::smooth({canalCtrl_.begin() + 1, canalCtrl_.end()}, {5.6, 6.5, 7.0, 7.0}, 4);
    petrous_ = Tube({{24, 24, 22}, {47, 31.5, 3.5}}, {12, 6.5});
    zygoma_ = Tube({{33, 32.5, 40.5}, {53, 31, 39.5}}, {3.3, 3.0});
    mastoidTip_ = Tube({{19, 13, 33.5}, {19.5, 4.2, 35.5}}, {6.5, 2.6});
    crest_ = Tube::smooth({{35, 32.8, 42.0}, {27, 34.0, 42.9}, {18, 32.5, 42.6}, {10, 28, 41.0}},
                          {1.0, 0.9, 0.8, 0.6}, 6);

    drumNormal_ = normalised(V3{0.45, -0.55, 0.7});
    drumUp_ = normalised(V3{0, 1, 0} - drumNormal_ * dot(drumNormal_, V3{0, 1, 0}));

    sinus_ = Tube::smooth({{-2, 39.0, 24.5},
                           {5.5, 38.2, 26.5},
                           {8.5, 35.5, 28.8},
                           {10.5, 29.5, 29.3},
                           {12.5, 23.5, 28.6},
                           {14.5, 18.5, 26.8},
                           {16.5, 14.0, 22.5},
                           {17.8, 12.0, 16.0},
                           {22.5, 10.5, 11.0},
                           {27.5, 10.5, 10.5},
                           {28.5, 5.5, 10.0},
                           {28.5, -3, 10}},
                          {3.9, 4.1, 4.5, 4.6, 4.6, 4.5, 4.2, 3.9, 4.0, 4.8, 4.4, 4.3}, 6);
    nerve_ = Tube::smooth({{30.5, 30.2, 0.5},
                           {30.5, 30.3, 3.5},
                           {32.2, 31.0, 8.0},
                           {33.3, 31.4, 10.8},
                           {32.0, 30.8, 12.6},
                           {29.5, 30.0, 13.6},
                           {26.8, 29.4, 14.6},
                           {25.0, 28.4, 15.6},
                           {24.4, 25.0, 16.6},
                           {24.2, 19.0, 17.4},
                           {24.0, 12.0, 18.0},
                           {23.8, 5.0, 18.6},
                           {23.8, -3.0, 19.0}},
                          {0.7, 0.7, 0.65, 0.75, 0.7, 0.68, 0.68, 0.7, 0.7, 0.72, 0.75, 0.8, 0.8}, 6);
    carotid_ = Tube::smooth({{39.8, -3, 11.5},
                             {39.8, 4, 11.5},
                             {39.8, 15.5, 11.2},
                             {40.0, 20.5, 9.3},
                             {45.5, 22.5, 4.5},
                             {53, 24.5, 1.0}},
                            {2.4, 2.4, 2.4, 2.4, 2.35, 2.3}, 6);
    tuba_ = Tube::smooth({{37.5, 25.0, 16.0}, {41.5, 24.0, 13.5}, {45.5, 22.0, 10.5}, {53, 18.5, 6.0}},
                         {1.5, 1.2, 1.1, 1.1}, 6);
    vertebral_ = Tube::smooth({{-2, 2.5, 1.5}, {6, 3.0, 5.0}, {14, 3.2, 7.5}, {20, 2.8, 8.5}},
                              {2.0, 2.0, 2.0, 2.0}, 4);
    trigeminus_ = Tube::smooth({{40.5, 39.2, -2}, {44, 39.4, 2.5}, {48, 39.6, 6.0}, {54, 39.8, 9.0}},
                               {1.4, 1.4, 1.35, 1.3}, 4);

    buildInnerEar();
    buildOssicles();

    auto tubeSoft = [this](uint8_t label, double density, const Tube* t) {
        soft_.push_back({label, density, t->box(), [t](const V3& p) { return t->sdf(p); }});
    };
    soft_.push_back({kFacialis, 0.5, nerve_.box(), {}, 0});
    soft_.push_back({kInnerEar, 0.32, innerEarBox_, {}, 1});
    tubeSoft(kCarotis, 0.45, &carotid_);
    soft_.push_back({kSinus, 0.42, sinus_.box(), {}, 6});
    tubeSoft(kVertebral, 0.45, &vertebral_);
    tubeSoft(kTuba, 0.36, &tuba_);
    tubeSoft(kTrigeminus, 0.5, &trigeminus_);

    // dura: the outer millimetre of the intracranial space, kept near the bone; the brain beyond it
    Box cranial{{kLo, kLo, kLo}, {kHi, kHi, kHi}};
    soft_.push_back({kDura, 0.48, cranial, {}, 2});
    soft_.push_back({kCns, 0.36, cranial, {}, 3});

    // air spaces of the middle ear and the canal
    cavities_.push_back({canal_.box(), {}, 4});
    auto ell = [this](const V3& c, const V3& r) {
        cavities_.push_back({boxAround(c, r), [c, r](const V3& p) { return sdEllipsoid(p, c, r); }});
    };
    ell({32, 25, 17.6}, {6.0, 6.5, 3.1});  // mesotympanum
    ell({31, 33, 19.4}, {5.6, 3.9, 3.9});  // attic
    ell(antrum_, {4.6, 4.1, 4.9});         // antrum
    auto tubeCavity = [this](Tube t) {
        Box b = t.box();
        cavities_.push_back({b, [t = std::move(t)](const V3& p) { return t.sdf(p); }});
    };
    tubeCavity(Tube({{27.5, 33.8, 19.6}, {22.5, 33.2, 23.2}}, {2.2, 2.7}));             // aditus
    tubeCavity(Tube({roundWindow_ + V3{-0.4, -0.3, 3.6}, roundWindow_}, {1.1, 0.75}));  // round window niche
    tubeCavity(Tube({{29.3, 27.3, 15.6}, {29.1, 27.1, 11.9}}, {1.45, 1.25}));           // oval window niche

    // cribriform area behind and above the canal: small vascular pits in the cortex
    {
        Rng rng(0xC71Bull);
        for (int i = 0; i < 14; ++i) {
            V3 c{rng.range(22.5, 27.0), rng.range(27.5, 32.0), 0};
            double r = rng.range(0.22, 0.4);
            pits_.push_back({c, r});
        }
    }
    buildCoarse();
    buildCells();
    cavities_.push_back({cellBox_, {}, 5});

    boneBox_ = Box{{kLo, kLo, kLo}, {kHi, kHi, kHi}};
}

void Anatomy::buildInnerEar() {
    V3 hp = normalised(V3{0.44, 0, -0.9});  // horizontal direction in the posterior-canal plane
    V3 hs = normalised(V3{0.9, 0, 0.44});   // horizontal direction in the superior-canal plane
    V3 Y{0, 1, 0};
    const double lumen = 0.45;

    auto canal = [&](const V3& c, const V3& u, const V3& v, double a0, double a1, const V3& endA,
                     const V3& endB) {
        std::vector<V3> pts = arc(c, u, v, 3.25, a0, a1, 28);
        pts.insert(pts.begin(), endA);
        pts.push_back(endB);
        std::vector<double> r(pts.size(), lumen);
        r[1] = 0.85;  // ampulla
        r[2] = 0.65;
        r.front() = 0.8;
        r.back() = 0.7;
        innerEarTubes_.emplace_back(pts, r);
    };
    // lateral canal: horizontal, behind the vestibule, its outer curve under the antrum
    V3 lc{23.4, 31.4, 13.6};
    V3 lu = normalised(V3{-0.35, 0, 1.0});
    V3 lv = normalised(cross(Y, lu));
    canal(lc, lu, lv, 120, -130, {26.8, 28.2, 10.5}, {25.5, 28.5, 8.8});
    // superior canal: vertical, its top under the middle fossa floor
    V3 sc{25.6, 33.0, 8.6};
    canal(sc, hs, Y, -25, 205, {27.8, 28.6, 9.6}, {23.2, 28.8, 7.8});
    // posterior canal: vertical, parallel to the posterior fossa plate
    V3 pc{21.8, 27.2, 7.6};
    canal(pc, -hp, Y, 75, -190, {23.2, 28.8, 7.8}, {25.8, 26.2, 8.4});

    // cochlea: two and a half turns of a tapering tube, apex antero-lateral
    V3 cc{33.2, 23.2, 10.2};
    V3 axis = normalised(V3{0.5, -0.2, 0.84});
    V3 e1 = vestibule_ - cc;
    e1 = normalised(e1 - axis * dot(e1, axis));
    V3 e2 = cross(axis, e1);
    std::vector<V3> pts{vestibule_ + V3{0.8, -0.8, 0.2}};
    std::vector<double> rad{0.9};
    const int n = 90;
    for (int i = 0; i <= n; ++i) {
        double t = static_cast<double>(i) / n;
        double phi = t * 2.5 * 2 * kPi;
        double r = 3.5 * (1.0 - 0.74 * t);
        double h = -1.8 + 3.6 * std::pow(t, 0.8);
        pts.push_back(cc + e1 * (r * std::cos(phi)) + e2 * (r * std::sin(phi)) + axis * h);
        rad.push_back(0.95 - 0.5 * t);
    }
    innerEarTubes_.emplace_back(pts, rad);
    // round window: the most lateral point of the first half turn faces the tympanic cavity
    roundWindow_ = pts[1];
    for (int i = 1; i <= n / 5; ++i)
        if (pts[i].z > roundWindow_.z) roundWindow_ = pts[i];

    innerEarBox_ = boxAround(vestibule_, {2.6, 2.2, 2.1});
    for (const Tube& t : innerEarTubes_) innerEarBox_.add(t.box());
}

double Anatomy::innerEar(const V3& p) const {
    double d = sdEllipsoid(p, vestibule_, {2.6, 2.0, 2.0});
    for (const Tube& t : innerEarTubes_)
        if (t.box().grown(2.6).contains(p)) d = smin(d, t.sdf(p), 0.35);
    return d;
}

void Anatomy::buildOssicles() {
    V3 n = drumNormal_, u = drumUp_;
    V3 umbo = drumCentre_ - n * 1.8 - u * 0.8;
    V3 latProc = drumCentre_ + u * 4.0 - n * 0.45;
    V3 head{31.9, 33.7, 19.0};
    V3 neck = lerp(latProc, head, 0.45) + V3{0, 0, -0.6};

    std::vector<Tube> mall, inc, stap;
    mall = {Tube::smooth({umbo, lerp(umbo, latProc, 0.5) - n * 0.2, latProc}, {0.42, 0.38, 0.5}, 6),
            Tube::smooth({latProc, neck, head}, {0.5, 0.55, 0.9}, 6), Tube({head}, {1.3})};
    V3 incBody{29.5, 33.4, 18.2};
    V3 shortTip{25.8, 34.0, 19.4};
    V3 lenticular{29.4, 27.6, 15.9};
    V3 stapesHead{29.3, 27.3, 15.1};
    inc = {Tube({incBody}, {1.35}), Tube({incBody, shortTip}, {0.9, 0.35}),
           Tube::smooth({incBody + V3{0.2, -0.8, -0.3}, {29.9, 30.5, 16.9}, {29.6, 28.2, 16.3}, lenticular},
                        {0.6, 0.45, 0.42, 0.4}, 6),
           Tube({lenticular, stapesHead + V3{0, 0.15, 0.2}}, {0.35, 0.35})};
    V3 foot{29.1, 27.1, 12.2};
    V3 fa = foot + V3{-1.1, 0.1, 0.2}, fb = foot + V3{1.1, -0.1, 0.2};
    stap = {Tube({stapesHead}, {0.5}),
            Tube::smooth({stapesHead, lerp(stapesHead, fa, 0.5) + V3{-0.35, 0, 0}, fa}, {0.3, 0.27, 0.28}, 5),
            Tube::smooth({stapesHead, lerp(stapesHead, fb, 0.5) + V3{0.35, 0, 0}, fb}, {0.3, 0.27, 0.28}, 5)};
    auto unionOf = [](std::vector<Tube> parts) {
        return [parts = std::move(parts)](const V3& p) {
            double d = kFar;
            for (const Tube& t : parts) d = smin(d, t.sdf(p), 0.25);
            return d;
        };
    };
    auto boxOf = [](const std::vector<Tube>& parts) {
        Box b;
        for (const Tube& t : parts) b.add(t.box());
        return b.grown(0.3);
    };
    soft_.push_back({kMalleus, 0.88, boxOf(mall), unionOf(mall)});
    soft_.push_back({kIncus, 0.88, boxOf(inc), unionOf(inc)});
    Box sb = boxOf(stap);
    sb.add(Box{foot - V3{1.8, 1.0, 0.4}, foot + V3{1.8, 1.0, 0.4}});
    soft_.push_back({kStapes, 0.85, sb, [foot, f = unionOf(stap)](const V3& p) {
                         return smin(f(p), sdEllipsoid(p, foot, {1.45, 0.68, 0.17}), 0.15);
                     }});

    // drum: a shallow cone, umbo medial, limited to the canal lumen and its sulcus
    soft_.push_back({kDrum, 0.46, boxAround(drumCentre_, {6, 6, 6}), [this](const V3& p) {
                         V3 q = p - drumCentre_;
                         double h = dot(q, drumNormal_);
                         double rho = length(q - drumNormal_ * h);
                         double cone = 1.8 * (1.0 - std::fmin(rho / drumRadius_, 1.0));
                         double shell = std::fabs(h + cone) * 0.93 - 0.24;
                         return std::fmax(shell, std::fmax(canalSdf(p) - 0.5, rho - drumRadius_ - 0.4));
                     }});
    // cholesteatoma: a lobulated pearl in the attic, lateral to the ossicle heads
    V3 chol{34.2, 34.8, 21.7};
    soft_.push_back({kColesteatoma, 0.55, boxAround(chol, {2.6, 2.6, 2.6}), [chol](const V3& p) {
                         return sdEllipsoid(p, chol, {1.8, 1.6, 1.5}) +
                                0.25 * valueNoise(p.x * 1.3, p.y * 1.3, p.z * 1.3, 77u);
                     }});
}

double Anatomy::outer(const V3& p) const {
    double body = sdEllipsoid(p, {24, 24, 24}, {17, 15, 16.5});
    double mastoid = sdEllipsoid(p, {18, 13.5, 34.5}, {9.5, 10, 8});
    double occipital = sdEllipsoid(p, {10, 27, 27}, {13, 15, 12.5});
    double medial = sdEllipsoid(p, {33, 26, 3}, {20, 12.5, 14});  // petrous bone up to the medial cut
    double block = sdBox(p, {4, 18, -2}, {53, 40, 36});  // petrous bone filling up to the fossa floor
    double d = smin(body, mastoid, 4.0);
    d = smin(d, medial, 4.0);
    d = smin(d, block, 4.0);
    d = smin(d, mastoidTip_.sdf(p), 3.0);
    d = smin(d, sdEllipsoid(p, {23.5, 9.5, 12.5}, {11.5, 7.0, 9.0}), 3.0);  // jugular fossa round the bulb
    d = smin(d, sdEllipsoid(p, {15, 12.5, 19}, {9, 7, 9}), 3.0);            // sigmoid groove, inferior part
    d = smin(d, occipital, 5.0);
    d = smin(d, petrous_.sdf(p), 4.0);
    d = smin(d, canalBone_.sdf(p), 2.5);
    d = smin(d, zygoma_.sdf(p), 2.5);
    // lateral cortex: a gently convex plate whose outline is the bone seen from lateral
    // (squama above, mastoid behind and below the canal)
    double rl = length(p - lateralCentre_);
    double shell = std::fmax(rl - lateralRadius_, (lateralRadius_ - kPlate) - rl);
    V3 q{p.x, p.y, 0};
    double squama = smax(sdEllipsoid(q, {29, 34.5, 0}, {21.5, 14.5, 1000}), 24.0 - p.y, 4.0);
    double mastoidOutline = sdEllipsoid(q, {19.5, 17, 0}, {11.5, 12.5, 1000});
    double tympanic = sdEllipsoid(q, {33, 22, 0}, {8, 7, 1000});
    double outline = smin(smin(squama, mastoidOutline, 5.0), tympanic, 3.0);
    d = smin(d, std::fmax(shell, outline), 3.0);
    // supramastoid crest continuing the zygomatic root backwards, and the suprameatal spine
    if (crest_.box().grown(2).contains(p)) d = smin(d, crest_.sdf(p), 1.6);
    d = smin(d, sdEllipsoid(p, {27.0, 31.3, 43.2}, {0.9, 1.3, 0.9}), 0.8);
    if (std::fabs(d) < 2.0) d += 0.28 * fbm(p, 4.0, 2, 11u);
    if (d > -0.8 && d < 0.5 && p.x > 21.5 && p.x < 28 && p.y > 26.5 && p.y < 33 && p.z > 38)
        for (const auto& [c, r] : pits_) {
            double pit = std::hypot(p.x - c.x, p.y - c.y) - r;
            d = std::fmax(d, -std::fmax(pit, -0.6 - d));
        }
    return std::fmax(d, sdBox(p, {kLo, kLo, kLo}, {kHi, kHi, kHi}));
}

double Anatomy::intracranial(const V3& p) const {
    return intracranial(p, sinus_.box().grown(3).contains(p) ? sinus_.sdf(p) : kFar);
}

double Anatomy::intracranial(const V3& p, double sinus) const {
    double rl = length(p - lateralCentre_);
    double mid = 38.3 - p.y;
    double post = -dot(p - pfPoint_, pfNormal_);
    double d = smin(mid, post, 2.0);
    if (sinus < kFar) d = smin(d, sinus, 1.0);
    // never lateral to the inner face of the lateral cortex
    return std::fmax(d, rl - (lateralRadius_ - kPlate + 0.3));
}

void Anatomy::buildCoarse() {
    coarseOuter_.resize(static_cast<size_t>(kCoarse) * kCoarse * kCoarse);
    coarseCranial_.resize(coarseOuter_.size());
    coarseTint_.resize(coarseOuter_.size());
    for (int z = 0; z < kCoarse; ++z)
        for (int y = 0; y < kCoarse; ++y)
            for (int x = 0; x < kCoarse; ++x) {
                size_t i = static_cast<size_t>(x) + kCoarse * (y + static_cast<size_t>(kCoarse) * z);
                V3 p{double(x), double(y), double(z)};
                coarseOuter_[i] = static_cast<float>(outer(p));
                coarseCranial_[i] = static_cast<float>(intracranial(p));
                coarseTint_[i] = static_cast<float>(fbm(p, 7.0, 2, 91u));
            }
}

double Anatomy::coarse(const std::vector<float>& t, const V3& p) const {
    int x = std::clamp(static_cast<int>(p.x), 0, kCoarse - 2),
        y = std::clamp(static_cast<int>(p.y), 0, kCoarse - 2),
        z = std::clamp(static_cast<int>(p.z), 0, kCoarse - 2);
    double fx = p.x - x, fy = p.y - y, fz = p.z - z;
    auto at = [&](int i, int j, int k) {
        return static_cast<double>(
            t[static_cast<size_t>(x + i) + kCoarse * ((y + j) + static_cast<size_t>(kCoarse) * (z + k))]);
    };
    double c0 = (at(0, 0, 0) * (1 - fx) + at(1, 0, 0) * fx) * (1 - fy) +
                (at(0, 1, 0) * (1 - fx) + at(1, 1, 0) * fx) * fy;
    double c1 = (at(0, 0, 1) * (1 - fx) + at(1, 0, 1) * fx) * (1 - fy) +
                (at(0, 1, 1) * (1 - fx) + at(1, 1, 1) * fx) * fy;
    return c0 * (1 - fz) + c1 * fz;
}

Context Anatomy::context(const V3& p) const {
    Context c;
    // the tables are within about half a millimetre of the exact values; far from a surface that is enough
    c.outer = coarse(coarseOuter_, p);
    if (std::fabs(c.outer) < 4.0) c.outer = outer(p);
    c.sinus = sinus_.box().grown(3).contains(p) ? sinus_.sdf(p) : kFar;
    c.cranial = coarse(coarseCranial_, p);
    if (std::fabs(c.cranial) < 6.0) c.cranial = intracranial(p, c.sinus);
    c.nerve = nerve_.box().grown(2.5).contains(p) ? nerve_.sdf(p) : kFar;
    c.innerEar = innerEarBox_.grown(2.5).contains(p) ? innerEar(p) : kFar;
    c.canal = canal_.box().grown(2.5).contains(p) ? canalSdf(p) : kFar;
    return c;
}

double Anatomy::cellRegion(const V3& p, const Context& c) const {
    double d = sdEllipsoid(p, {18, 21, 31}, {12.5, 16.5, 10.5});
    d = std::fmax(d, c.outer + 1.6);
    d = std::fmax(d, 0.8 - c.cranial);
    d = std::fmax(d, 0.9 - c.nerve);
    d = std::fmax(d, 1.3 - c.canal);
    d = std::fmax(d, 1.3 - c.innerEar);
    return d;
}

void Anatomy::buildCells() {
    Box region = boxAround({18, 21, 31}, {12.5, 16.5, 10.5});
    Rng rng(0x5EEDCE11ull);
    std::vector<Seed> seeds;
    auto spacing = [this](const V3& p) {
        double t = clamp01((length(p - antrum_) - 4.0) / 15.0);
        return 5.2 - 3.4 * t;
    };
    // cells are spheres of this fraction of their spacing, cut flat where they meet their neighbours
    const double kRound = 0.72;
    for (int i = 0; i < 30000; ++i) {
        V3 p{rng.range(region.lo.x, region.hi.x), rng.range(region.lo.y, region.hi.y),
             rng.range(region.lo.z, region.hi.z)};
        double jitter = rng.uniform();
        if (cellRegion(p, context(p)) > 0.5) continue;
        double s = spacing(p) * (0.85 + 0.3 * jitter);
        bool ok = true;
        for (const Seed& q : seeds) {
            V3 d = q.p - p;
            double m = 0.5 * (s + q.r / kRound);
            if (dot(d, d) < m * m) {
                ok = false;
                break;
            }
        }
        if (ok) seeds.push_back({p, kRound * s, 0.11 + 0.07 * rng.uniform()});
    }
    seeds_ = seeds;
    cellBox_ = region.grown(1.0);
    gridLo_ = cellBox_.lo;
    gnx_ = static_cast<int>((cellBox_.hi.x - gridLo_.x) / gcell_) + 1;
    gny_ = static_cast<int>((cellBox_.hi.y - gridLo_.y) / gcell_) + 1;
    gnz_ = static_cast<int>((cellBox_.hi.z - gridLo_.z) / gcell_) + 1;
    std::vector<std::vector<int>> buckets(static_cast<size_t>(gnx_) * gny_ * gnz_);
    for (size_t i = 0; i < seeds_.size(); ++i) {
        const V3& p = seeds_[i].p;
        int gx = static_cast<int>((p.x - gridLo_.x) / gcell_),
            gy = static_cast<int>((p.y - gridLo_.y) / gcell_),
            gz = static_cast<int>((p.z - gridLo_.z) / gcell_);
        buckets[static_cast<size_t>(gx) + gnx_ * (gy + static_cast<size_t>(gny_) * gz)].push_back(
            static_cast<int>(i));
    }
    gridStart_.push_back(0);
    for (auto& b : buckets) {
        grid_.insert(grid_.end(), b.begin(), b.end());
        gridStart_.push_back(static_cast<int>(grid_.size()));
    }
}

double Anatomy::airCell(const V3& p, const Context& ctx) const {
    int gx = static_cast<int>((p.x - gridLo_.x) / gcell_), gy = static_cast<int>((p.y - gridLo_.y) / gcell_),
        gz = static_cast<int>((p.z - gridLo_.z) / gcell_);
    std::array<int, 64> near{};
    int count = 0;
    int best = -1;
    double bestD2 = kFar;
    for (int z = std::max(0, gz - 1); z <= std::min(gnz_ - 1, gz + 1); ++z)
        for (int y = std::max(0, gy - 1); y <= std::min(gny_ - 1, gy + 1); ++y)
            for (int x = std::max(0, gx - 1); x <= std::min(gnx_ - 1, gx + 1); ++x) {
                size_t b = static_cast<size_t>(x) + gnx_ * (y + static_cast<size_t>(gny_) * z);
                for (int k = gridStart_[b]; k < gridStart_[b + 1]; ++k) {
                    int i = grid_[k];
                    V3 d = seeds_[i].p - p;
                    double d2 = dot(d, d);
                    if (d2 > 64.0) continue;
                    if (count < 64) near[count++] = i;
                    if (d2 < bestD2) {
                        bestD2 = d2;
                        best = i;
                    }
                }
            }
    if (best < 0) return kFar;
    const Seed& a = seeds_[best];
    double d = std::sqrt(bestD2) - a.r;
    double bis = kFar;
    for (int k = 0; k < count; ++k) {
        int i = near[k];
        if (i == best) continue;
        V3 ab = seeds_[i].p - a.p;
        double lab = length(ab);
        V3 pb = p - seeds_[i].p;
        double db = (dot(pb, pb) - bestD2) / (2 * lab);
        bis = std::fmin(bis, db);
    }
    d = smax(d, a.septum - bis, 0.25);
    if (d > 0.6) return d;
    return std::fmax(d, cellRegion(p, ctx));
}

}  // namespace

Grid makeGrid(int scale) {
    Grid g;
    g.nx = 256 / scale;
    g.ny = 256 / scale;
    g.nz = 512 / scale;
    g.hx = 0.2 * scale;
    g.hy = 0.2 * scale;
    g.hz = 0.1 * scale;
    return g;
}

namespace {

uint8_t toByte(double v) {
    double c = clamp01(v);
    return static_cast<uint8_t>(static_cast<float>(c) * 255.0f);
}

/// Squared distance transform of one line (Felzenszwalb-Huttenlocher), sample spacing h.
void edt1d(const float* f, float* out, int n, double h, std::vector<int>& v, std::vector<double>& z) {
    v.resize(n);
    z.resize(n + 1);
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    auto pos = [h](int q) { return q * h; };
    for (int q = 1; q < n; ++q) {
        double s;
        for (;;) {
            int r = v[k];
            s = ((f[q] + pos(q) * pos(q)) - (f[r] + pos(r) * pos(r))) / (2 * (pos(q) - pos(r)));
            if (s <= z[k] && k > 0) {
                --k;
                continue;
            }
            break;
        }
        if (s <= z[k]) {
            v[0] = q;
            z[0] = -std::numeric_limits<double>::infinity();
            z[1] = std::numeric_limits<double>::infinity();
            k = 0;
            continue;
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < pos(q)) ++k;
        double d = pos(q) - pos(v[k]);
        out[q] = static_cast<float>(d * d + f[v[k]]);
    }
}

void distanceVolume(Phantom& ph, int threads) {
    const Grid& g = ph.grid;
    const float inf = 1e20f;
    std::vector<float> d(g.count());
    for (size_t i = 0; i < g.count(); ++i) d[i] = ph.label[i] > kBone ? 0.0f : inf;
    // x lines
    parallelFor(g.nz, threads, [&](int z0, int z1) {
        std::vector<float> in(g.nx), out(g.nx);
        std::vector<int> v;
        std::vector<double> zz;
        for (int z = z0; z < z1; ++z)
            for (int y = 0; y < g.ny; ++y) {
                float* row = &d[g.index(0, y, z)];
                std::copy(row, row + g.nx, in.begin());
                edt1d(in.data(), out.data(), g.nx, g.hx, v, zz);
                std::copy(out.begin(), out.end(), row);
            }
    });
    // y lines
    parallelFor(g.nz, threads, [&](int z0, int z1) {
        std::vector<float> in(g.ny), out(g.ny);
        std::vector<int> v;
        std::vector<double> zz;
        for (int z = z0; z < z1; ++z)
            for (int x = 0; x < g.nx; ++x) {
                for (int y = 0; y < g.ny; ++y) in[y] = d[g.index(x, y, z)];
                edt1d(in.data(), out.data(), g.ny, g.hy, v, zz);
                for (int y = 0; y < g.ny; ++y) d[g.index(x, y, z)] = out[y];
            }
    });
    // z lines, then to bytes: 1 touching, 0 at 5 mm or more
    parallelFor(g.ny, threads, [&](int y0, int y1) {
        std::vector<float> in(g.nz), out(g.nz);
        std::vector<int> v;
        std::vector<double> zz;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < g.nx; ++x) {
                for (int z = 0; z < g.nz; ++z) in[z] = d[g.index(x, y, z)];
                edt1d(in.data(), out.data(), g.nz, g.hz, v, zz);
                for (int z = 0; z < g.nz; ++z) {
                    double mm = std::sqrt(static_cast<double>(out[z]));
                    ph.distance[g.index(x, y, z)] = toByte(1.0 - mm / 5.0);
                }
            }
    });
}

}  // namespace

Phantom buildPhantom(int scale, int threads) {
    Phantom ph;
    ph.grid = makeGrid(scale);
    const Grid& g = ph.grid;
    ph.label.assign(g.count(), 0);
    ph.density.assign(g.count(), 0);
    ph.distance.assign(g.count(), 0);
    ph.shade.assign(g.count(), 128);
    ph.tone.assign(g.count(), 245);

    const Anatomy an;
    const double h = 0.2 * scale;  // edges ramp over about one voxel

    parallelFor(g.nz, threads, [&](int z0, int z1) {
        std::vector<const Soft*> softZ;
        std::vector<const Cavity*> cavZ;
        for (int z = z0; z < z1; ++z) {
            double pz = (z + 0.5) * g.hz;
            softZ.clear();
            cavZ.clear();
            for (const Soft& s : an.soft_)
                if (pz >= s.box.lo.z - h && pz <= s.box.hi.z + h) softZ.push_back(&s);
            for (const Cavity& c : an.cavities_)
                if (pz >= c.box.lo.z - h && pz <= c.box.hi.z + h) cavZ.push_back(&c);
            for (int y = 0; y < g.ny; ++y)
                for (int x = 0; x < g.nx; ++x) {
                    V3 p = g.centre(x, y, z);
                    size_t idx = g.index(x, y, z);
                    if (!an.boneBox_.contains(p)) continue;
                    const Context ctx = an.context(p);
                    const double dOuter = ctx.outer;
                    // soft tissue: first by priority among those containing p, else the nearest for the edge
                    double dSoft = kFar, rhoSoft = 0;
                    uint8_t softLabel = 0, nearestSoft = 0;
                    double dSoftMin = kFar;
                    for (const Soft* s : softZ) {
                        if (!s->box.grown(h).contains(p)) continue;
                        double d = s->slot >= 0 ? ctx.slot(s->slot) : s->sdf(p);
                        if (d < dSoftMin) dSoftMin = d;
                        if (d < 0 && softLabel == 0) {
                            softLabel = s->label;
                            dSoft = d;
                            rhoSoft = s->density;
                        } else if (softLabel == 0 && d < dSoft) {
                            dSoft = d;
                            rhoSoft = s->density;
                            nearestSoft = s->label;
                        }
                    }
                    double dCav = kFar;
                    if (dOuter < h)
                        for (const Cavity* c : cavZ)
                            if (c->box.grown(h).contains(p)) {
                                double d = c->slot == 5   ? an.airCell(p, ctx)
                                           : c->slot >= 0 ? ctx.slot(c->slot)
                                                          : c->sdf(p);
                                dCav = smin(dCav, d, 0.6);
                            }
                    double dBone = std::fmax(dOuter, std::fmax(-dCav, -dSoftMin));
                    double cb = clamp01(0.5 - dBone / h);
                    double cs = clamp01(0.5 - dSoft / h);

                    // every voxel that holds some bone is bone, so the drill can remove the whole
                    // antialiased edge and no film of unremovable density is left behind; the edge of
                    // a soft structure in air belongs to it, so hiding the structure hides all of it
                    uint8_t label = softLabel                   ? softLabel
                                    : cb > 0                    ? static_cast<uint8_t>(kBone)
                                    : cs > 0 && nearestSoft > 0 ? nearestSoft
                                                                : static_cast<uint8_t>(kEmpty);
                    double rho = 0;
                    double n1 = 0;
                    double tone = 0.96;
                    if (cb > 0) {
                        n1 = fbm(p, 1.3, 2, 5u);
                        double dI = ctx.cranial;
                        double bone = 0.63 + 0.08 * n1;  // cancellous
                        if (an.cellBox_.contains(p) && an.cellRegion(p, ctx) < 0)
                            bone = 0.76 + 0.05 * n1;  // septa
                        double cortex = smoothstep(-2.2, -1.0, dOuter);
                        double plate = 1.0 - smoothstep(0.3, 1.3, dI);
                        double lining = 1.0 - smoothstep(0.15, 0.8, std::fmin(dCav, dSoftMin));
                        double capsule = 0;
                        capsule = 1.0 - smoothstep(1.2, 2.3, ctx.innerEar);
                        double dense = 0.955 + 0.035 * n1;
                        bone = std::fmax(
                            bone, bone + (dense - bone) * std::fmax(cortex, std::fmax(plate, capsule)));
                        bone = std::fmax(bone, bone + (0.86 - bone) * lining);
                        if (capsule > 0.5) bone = std::fmax(bone, 0.97 + 0.02 * n1);
                        rho = cb * bone + (1 - cb) * cs * rhoSoft;
                        tone = bone;
                    } else {
                        rho = cs * rhoSoft;
                    }
                    ph.label[idx] = label;
                    ph.density[idx] = toByte(rho);
                    ph.shade[idx] =
                        static_cast<uint8_t>(std::clamp(128.0 + 45.0 * n1 + 80.0 * an.tint(p), 0.0, 255.0));
                    ph.tone[idx] = toByte(tone);
                }
        }
    });

    distanceVolume(ph, threads);
    return ph;
}

}  // namespace tsr::dataset
