#include "Phantom.h"

#include "Measure.h"
#include "Shapes.h"
#include "Specimen.h"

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
// the drum, the malleus, the incus and the tympanic cavity lie this far lateral of the first layout, and
// the inner ear, the nerve, the stapes and the vessels kDeep: the canal and the antrum at life depths
constexpr double kMid = 6.2, kDeep = 6.0;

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
    double outer, cranial, nerve, innerEar, canal, canalAir, sinus, iac;
    double slot(int i) const {
        switch (i) {
            case 0:
                return nerve;
            case 1:
                return innerEar;
            case 2:
                // dura: the lining of the cranial space, the envelope of the sinus on its brain side and
                // the sleeve of the internal auditory canal
                return std::fmin(std::fmin(std::fmax(std::fmax(cranial, -(cranial + 1.0)), outer - 3.0),
                                           std::fmax(sinus - 0.6, cranial)),
                                 iac);
            case 3:
                return std::fmax(std::fmax(cranial + 1.0, -(cranial + 10.0)), outer - 4.0);  // brain
            case 4:
                return canalAir;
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
    double antrumSdf(const V3& p) const;
    /// The air cells (negative inside a cell).
    double airCell(const V3& p, const Context& c) const;
    /// Vestibule, semicircular canals and cochlea.
    double innerEar(const V3& p) const;
    /// Large blotches of colour variation (about 7 mm), -1 .. 1.
    double tint(const V3& p) const { return coarse(coarseTint_, p); }

    std::vector<Soft> soft_;                ///< in label priority order
    std::vector<std::pair<V3, V3>> bumps_;  ///< bony eminences into the tympanic cavity (centre, radii)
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

    Tube canal_, sinus_, petrosal_, nerve_, chorda_, carotid_, tuba_, vertebral_, trigeminus_;
    Tube cochlearNerve_, iac_;
    Tube petrous_, zygoma_, canalBone_, crest_, mastoidTip_, digastric_;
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
    V3 pfPoint_{12, 0, 27};                // posterior face of the petrous bone, through the sigmoid sinus
    V3 pfNormal_;
    V3 pfApex_{25.5, 0, 1.5};  // where the posterior face turns medially to the porus
    V3 pfApexNormal_;
    V3 sac_;
    Box sacBox_;
    V3 drumCentre_{32, 26, 21}, drumNormal_, drumUp_;
    double drumRadius_ = 4.6;
    V3 vestibule_{27, 27, 9 + kDeep};
    V3 roundWindow_, stapesFoot_;
    std::vector<std::pair<V3, double>> pits_;  // x, y and radius; depth follows the surface
    V3 antrum_ = landmark::kAntrum;            // the measurements start from it too

public:
    /// Signed distance to the drum's surface and its plane beyond the rim: positive on the canal side.
    double drumSide(const V3& p) const {
        V3 q = p - drumCentre_;
        double h = dot(q, drumNormal_);
        double rho = length(q - drumNormal_ * h);
        return (h + 1.8 * (1.0 - std::fmin(rho / drumRadius_, 1.0))) * 0.93;
    }
};

Anatomy::Anatomy() {
    pfNormal_ = normalised(V3{-0.9, 0, -0.44});
    pfApexNormal_ = normalised(V3{-0.5, 0, -0.87});
    sac_ = V3{17.65, 23, 16.13};
    sacBox_ = boxAround(sac_, {4.5, 4.5, 4.5});
    // cochleariform process, where the tensor tendon turns to the malleus, and the pyramidal eminence
    // behind the oval window, from which the stapedius tendon leaves
    bumps_ = {{{33.0, 29.0, 23.0}, {0.8, 0.55, 0.7}}, {{27.4, 26.8, 23.8}, {0.8, 0.9, 0.8}}};

    // the bony canal ends at the drum about 16 mm under the cortex at its rim
    canalCtrl_ = {{31, 28.2, 48.5}, {31.3, 28.9, 41}, {31.8, 27.6, 34}, {32, 26.2, 28.5}, {32, 25.8, 23}};
    canal_ = Tube::smooth(canalCtrl_, {4.4, 4.0, 3.8, 3.7, 3.6}, 8);
    canalBone_ = Tube::smooth({canalCtrl_.begin() + 1, canalCtrl_.end()}, {5.6, 6.5, 7.0, 7.0}, 4);
    petrous_ = Tube({{24, 24, 22 + kDeep}, {47, 31.5, 3.5 + kDeep}, {53, 33, 1}}, {12, 7.5, 6.0});
    zygoma_ = Tube({{33, 32.5, 40.5}, {53, 31, 39.5}}, {3.3, 3.0});
    mastoidTip_ = Tube({{19, 13, 33.5}, {19.5, 4.2, 35.5}}, {6.5, 2.6});
    crest_ = Tube::smooth({{35, 32.8, 42.0}, {27, 34.0, 42.9}, {18, 32.5, 42.6}, {10, 28, 41.0}},
                          {1.0, 0.9, 0.8, 0.6}, 6);
    digastric_ = Tube::smooth({{17, 1.5, 33.2}, {18.5, 5, 32.6}, {20, 8.5, 31.8}}, {1.1, 1.0, 0.8}, 4);

    drumCentre_ = V3{32, 26, 21 + kMid};
    drumNormal_ = normalised(V3{0.45, -0.55, 0.7});
    drumUp_ = normalised(V3{0, 1, 0} - drumNormal_ * dot(drumNormal_, V3{0, 1, 0}));

    // sigmoid sinus: from the transverse sinus down the posterior fossa to the jugular bulb
    sinus_ = Tube::smooth({{-2, 39.0, 24.5},
                           {5.5, 38.2, 26.5},
                           {8.5, 35.5, 28.6},
                           {10.5, 29.5, 29.0},
                           {12.5, 23.5, 28.4},
                           {14.5, 18.5, 27.4},
                           {16.5, 14.0, 25.5},
                           {18.5, 12.0, 21.5},
                           {23.0, 10.5, 17.5},
                           {27.5, 10.5, 16.5},
                           {28.5, 5.5, 16.5},
                           {28.5, -3, 16.5}},
                          {3.9, 4.1, 4.5, 4.6, 4.6, 4.5, 4.2, 3.9, 4.0, 4.8, 4.4, 4.3}, 6);
    // superior petrosal sinus along the petrous ridge, from the sinodural angle towards the apex
    petrosal_ = Tube::smooth(
        {{7.0, 38.0, 27.5}, {11.5, 38.9, 21.0}, {15.5, 39.1, 13.0}, {19.5, 39.2, 5.0}, {21.5, 39.2, -2.0}},
        {1.1, 0.9, 0.8, 0.8, 0.8}, 4);
    auto deep = [](std::vector<V3> v) {
        for (V3& p : v) p.z += kDeep;
        return v;
    };
    nerve_ = Tube::smooth(deep({{30.5, 30.2, -6.5},
                                {30.5, 30.2, -2.5},
                                {30.5, 30.3, 3.5},
                                {32.2, 31.0, 8.0},
                                {33.3, 31.4, 10.8},
                                {32.0, 30.8, 12.6},
                                {29.5, 30.0, 13.6},
                                {26.8, 29.0, 14.6},
                                {25.0, 27.9, 15.6},
                                {24.4, 24.6, 16.6},
                                {24.2, 19.0, 17.4},
                                {24.0, 12.0, 18.0},
                                {23.8, 5.0, 18.6},
                                {23.8, -3.0, 19.0}}),
                          {0.8, 0.75, 0.7, 0.65, 0.75, 0.7, 0.68, 0.68, 0.7, 0.7, 0.72, 0.75, 0.8, 0.8}, 6);
    // chorda tympani: leaves the mastoid segment above the stylomastoid foramen and runs up and
    // forward to the drum, medial to the malleus handle; the facial recess lies between it and the nerve
    {
        V3 leave{24.1, 15.5, 17.9 + kDeep};
        V3 side = normalised(cross(drumNormal_, drumUp_));  // posterior in the drum's plane
        V3 annulus = drumCentre_ - drumUp_ * 1.2 + side * 4.3;
        chorda_ = Tube::smooth({leave, leave + V3{0.9, 3.0, 0.9}, annulus + V3{-0.5, 0.8, -0.4},
                                drumCentre_ + drumUp_ * 2.6 - drumNormal_ * 1.9,
                                drumCentre_ + drumUp_ * 3.0 - drumNormal_ * 1.3 - side * 3.8},
                               {0.28, 0.26, 0.25, 0.25, 0.25}, 8);
    }
    carotid_ = Tube::smooth(deep({{39.8, -3, 11.5},
                                  {39.8, 4, 11.5},
                                  {39.8, 15.5, 11.2},
                                  {40.0, 20.5, 9.3},
                                  {45.5, 22.5, 4.5},
                                  {53, 24.5, 1.0}}),
                            {2.4, 2.4, 2.4, 2.4, 2.35, 2.3}, 6);
    tuba_ = Tube::smooth({{37.5, 25.0, 16.0 + kMid},
                          {41.5, 24.0, 13.5 + kMid},
                          {45.5, 22.0, 10.5 + kMid},
                          {53, 18.5, 6.0 + kMid}},
                         {1.5, 1.2, 1.1, 1.1}, 6);
    vertebral_ =
        Tube::smooth({{-2, 1.5, 2.0}, {4, 1.8, 6.0}, {8.5, 3.2, 7.5}, {10.5, 6.5, 5.0}, {9.5, 9.5, -2}},
                     {2.0, 2.0, 2.0, 2.0, 2.0}, 6);
    // trigeminal nerve: over the petrous apex in its notch, from the pons forward to the ganglion
    trigeminus_ = Tube::smooth(
        deep({{36.5, 38.6, -9}, {41, 39.2, -5.0}, {45, 39.4, -1.5}, {49, 39.3, 1.0}, {54, 39.0, 3.0}}),
        {1.4, 1.4, 1.5, 1.9, 2.2}, 4);
    // vestibulocochlear nerve beside the facial nerve in the internal auditory canal
    cochlearNerve_ =
        Tube::smooth(deep({{29.0, 28.4, -6.5}, {29.2, 28.5, -2.5}, {29.5, 28.6, 1.8}}), {1.0, 0.95, 0.85}, 4);
    iac_ =
        Tube::smooth(deep({{29.7, 29.4, -6.5}, {29.8, 29.4, -2.5}, {29.9, 29.5, 2.4}}), {2.3, 2.1, 1.9}, 4);

    buildInnerEar();
    buildOssicles();

    auto tubeSoft = [this](uint8_t label, double density, const Tube* t) {
        soft_.push_back({label, density, t->box(), [t](const V3& p) { return t->sdf(p); }});
    };
    soft_.push_back({kFacialis, 0.5, nerve_.box(), {}, 0});
    tubeSoft(kFacialis, 0.5, &chorda_);
    soft_.push_back({kInnerEar, 0.32, innerEarBox_, {}, 1});
    tubeSoft(kCarotis, 0.45, &carotid_);
    Box sinusBox = sinus_.box();
    sinusBox.add(petrosal_.box());
    soft_.push_back({kSinus, 0.42, sinusBox, {}, 6});
    tubeSoft(kVertebral, 0.45, &vertebral_);
    tubeSoft(kTuba, 0.36, &tuba_);
    tubeSoft(kTrigeminus, 0.5, &trigeminus_);
    tubeSoft(kCns, 0.4, &cochlearNerve_);

    // dura: the outer millimetre of the intracranial space, round the sinuses and down the internal
    // auditory canal; the brain beyond it
    Box cranial{{kLo, kLo, kLo}, {kHi, kHi, kHi}};
    soft_.push_back({kDura, 0.48, cranial, {}, 2});
    soft_.push_back({kCns, 0.36, cranial, {}, 3});

    // air spaces of the middle ear and the canal; the drum and its annulus part them
    cavities_.push_back({canal_.box(), {}, 4});
    auto ell = [this](const V3& c, const V3& r) {
        cavities_.push_back({boxAround(c, r), [this, c, r](const V3& p) {
                                 return std::fmax(sdEllipsoid(p, c, r), drumSide(p) + 0.25);
                             }});
    };
    ell({32, 24.5, 25.5}, {5.0, 5.5, 2.6});    // mesotympanum
    ell({32.5, 19.5, 25.0}, {4.2, 3.2, 2.8});  // hypotympanum
    ell({31.5, 33.2, 24.8}, {5.4, 3.7, 3.4});  // epitympanum (attic)
    ell({32.0, 29.6, 25.2}, {4.6, 2.8, 2.5});  // the attic opens broadly into the mesotympanum
    cavities_.push_back({boxAround(antrum_, {4.6, 3.9, 3.0}), [this](const V3& p) { return antrumSdf(p); }});
    auto tubeCavity = [this](Tube t) {
        Box b = t.box();
        cavities_.push_back({b, [t = std::move(t)](const V3& p) { return t.sdf(p); }});
    };
    tubeCavity(Tube({{27.8, 33.6, 25.2}, {24.0, 33.1, 26.8}}, {2.0, 2.4}));             // aditus
    tubeCavity(Tube({roundWindow_ + V3{-0.3, -0.2, 4.6}, roundWindow_}, {1.1, 0.75}));  // round window niche
    tubeCavity(Tube({stapesFoot_ + V3{0.2, 0.2, 4.6}, stapesFoot_ - V3{0, 0, 0.3}},
                    {1.45, 1.25}));  // oval window niche
    // the facial recess and sinus tympani are bone here: a trainee opens the recess by drilling
    // channels from the antrum into the cell tracts (posterior-inferior to the tip, posterior-superior,
    // and laterally through Koerner's septum into the squamous cells)
    for (const auto& [a, b] : std::array<std::pair<V3, V3>, 3>{{{{20.0, 31.0, 27.5}, {18.0, 22.0, 31.0}},
                                                                {{19.5, 35.0, 27.5}, {15.5, 35.0, 31.5}},
                                                                {{22.5, 35.5, 29.0}, {24.0, 36.5, 37.0}}}})
        tubeCavity(Tube::smooth({a, lerp(a, b, 0.5) + V3{0, 0.5, 0}, b}, {0.9, 0.8, 0.7}, 4));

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
    const V3 dz{0, 0, kDeep};
    V3 lc = V3{23.4, 31.9, 13.6} + dz;
    V3 lu = normalised(V3{-0.35, 0, 1.0});
    V3 lv = normalised(cross(Y, lu));
    canal(lc, lu, lv, 120, -130, V3{26.8, 28.2, 10.5} + dz, V3{25.5, 28.5, 8.8} + dz);
    // superior canal: vertical, its top under the middle fossa floor
    V3 sc = V3{25.6, 33.0, 8.6} + dz;
    canal(sc, hs, Y, -25, 205, V3{27.8, 28.6, 9.6} + dz, V3{23.2, 28.8, 7.8} + dz);
    // posterior canal: vertical, parallel to the posterior fossa plate
    V3 pc = V3{21.8, 27.2, 7.6} + dz;
    canal(pc, -hp, Y, 75, -190, V3{23.2, 28.8, 7.8} + dz, V3{25.8, 26.2, 8.4} + dz);

    // cochlea: two and a half turns of a tapering tube, apex antero-lateral
    V3 cc = V3{33.2, 23.2, 10.2} + dz;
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
    V3 head{31.9, 33.7, 19.0 + kMid};
    V3 neck = lerp(latProc, head, 0.45) + V3{0, 0, -0.6};

    std::vector<Tube> mall, inc, stap;
    mall = {Tube::smooth({umbo, lerp(umbo, latProc, 0.5) - n * 0.2, latProc}, {0.42, 0.38, 0.5}, 6),
            Tube::smooth({latProc, neck, head}, {0.5, 0.55, 0.9}, 6), Tube({head}, {1.3})};
    V3 incBody{29.5, 33.4, 18.2 + kMid};
    V3 shortTip{25.8, 34.0, 19.4 + kMid};
    V3 stapesHead{29.3, 27.3, 15.1 + kDeep};
    V3 lenticular = stapesHead + V3{0.1, 0.3, 0.7};
    inc = {
        Tube({incBody}, {1.35}), Tube({incBody, shortTip}, {0.9, 0.35}),
        Tube::smooth(
            {incBody + V3{0.2, -0.8, -0.3}, {29.9, 30.5, 16.9 + kMid}, {29.6, 28.2, 16.5 + kMid}, lenticular},
            {0.6, 0.45, 0.42, 0.4}, 6),
        Tube({lenticular, stapesHead + V3{0, 0.15, 0.2}}, {0.35, 0.35})};
    V3 foot{29.1, 27.1, 12.2 + kDeep};
    stapesFoot_ = foot;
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
    V3 chol{34.2, 34.8, 21.7 + kMid};
    soft_.push_back({kColesteatoma, 0.55, boxAround(chol, {2.6, 2.6, 2.6}), [chol](const V3& p) {
                         return sdEllipsoid(p, chol, {1.8, 1.6, 1.5}) +
                                0.25 * valueNoise(p.x * 1.3, p.y * 1.3, p.z * 1.3, 77u);
                     }});
}

double Anatomy::outer(const V3& p) const {
    double body = sdEllipsoid(p, {24, 24, 27}, {17, 15, 14.5});
    double mastoid = sdEllipsoid(p, {18, 13.5, 34.5}, {9.5, 10, 8});
    double occipital = sdEllipsoid(p, {10, 27, 27}, {13, 15, 12.5});
    // petrous pyramid: a tapering prism from the mastoid to the apex, its upper and posterior faces
    // cut by the fossae, its lower face sloping up medially, uneven everywhere
    double pyramid = petrous_.sdf(p);
    double lowerFace = (6.5 + 0.22 * (30.0 - p.z) + 0.12 * (p.x - 30.0)) - p.y;
    pyramid = smax(pyramid, lowerFace, 3.0);
    pyramid = smin(pyramid, sdEllipsoid(p, {30, 30, 16}, {14, 11, 11}), 4.0);
    // the skull base round the pyramid up to the fossae: faces sloping and narrowing medially
    double lowerBase =
        6.5 + 0.22 * (30.0 - p.z) + 0.12 * (p.x - 30.0) + 1.6 * valueNoise(p.x / 7, 1.7, p.z / 7, 31u);
    double frontBase = 46.0 - 0.2 * (30.0 - p.z) + 1.5 * valueNoise(2.9, p.y / 7, p.z / 7, 37u);
    double base = smax(lowerBase - p.y, p.x - frontBase, 3.0);
    base = smax(base, 4.0 - p.x, 3.0);
    base = smax(base, p.z - 36.0, 3.0);
    double d = smin(body, mastoid, 4.0);
    d = smin(d, pyramid, 4.0);
    d = smin(d, base, 3.0);
    d = smin(d, mastoidTip_.sdf(p), 3.0);
    d = smin(d, sdEllipsoid(p, {23.5, 9.5, 18.5}, {11.5, 7.0, 9.0}), 3.0);  // jugular fossa round the bulb
    d = smin(d, sdEllipsoid(p, {15, 12.5, 22}, {9, 7, 9}), 3.0);            // sigmoid groove, inferior part
    d = smin(d, sdEllipsoid(p, {38, 14, 17}, {7, 9, 7}), 3.0);              // carotid canal
    d = smin(d, occipital, 5.0);
    d = smin(d, canalBone_.sdf(p), 2.5);
    d = smin(d, zygoma_.sdf(p), 2.5);
    if (std::fabs(d) < 3.0) d += 0.6 * fbm(p, 6.0, 2, 17u);
    // nothing lateral to the cortex
    double rl = length(p - lateralCentre_);
    d = std::fmax(d, rl - lateralRadius_ + 0.5);
    // lateral cortex: a gently convex plate whose outline is the bone seen from lateral
    // (squama above, mastoid behind and below the canal)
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
    // the digastric groove under the tip, its ridge seen from inside the opened mastoid
    if (digastric_.box().grown(1.5).contains(p)) d = smax(d, -digastric_.sdf(p), 0.8);
    if (std::fabs(d) < 2.0) d += 0.28 * fbm(p, 4.0, 2, 11u);
    if (d > -0.8 && d < 0.5 && p.x > 21.5 && p.x < 28 && p.y > 26.5 && p.y < 33 && p.z > 38)
        for (const auto& [c, r] : pits_) {
            double pit = std::hypot(p.x - c.x, p.y - c.y) - r;
            d = std::fmax(d, -std::fmax(pit, -0.45 - d));
        }
    return std::fmax(d, sdBox(p, {kLo, kLo, kLo}, {kHi, kHi, kHi}));
}

double Anatomy::intracranial(const V3& p) const {
    return intracranial(p, sinus_.box().grown(3).contains(p) ? sinus_.sdf(p) : kFar);
}

double Anatomy::intracranial(const V3& p, double sinus) const {
    double rl = length(p - lateralCentre_);
    // middle fossa floor: sloping down forwards and laterally, uneven, raised over the superior canal
    double floor = 38.3 - 0.06 * (p.x - 26.0) + 0.04 * (22.0 - p.z) +
                   0.25 * valueNoise(p.x / 5.0, 3.3, p.z / 5.0, 23u) +
                   1.3 * std::exp(-((p.x - 25.6) * (p.x - 25.6) + (p.z - 14.6) * (p.z - 14.6)) / 8.0);
    double mid = floor - p.y;
    double post = smin(-dot(p - pfPoint_, pfNormal_), -dot(p - pfApex_, pfApexNormal_), 3.0);
    double d = smin(mid, post, 2.0);
    if (sinus < kFar) d = smin(d, sinus, 1.0);
    if (petrosal_.box().grown(2).contains(p)) d = smin(d, petrosal_.sdf(p), 0.8);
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
    if (petrosal_.box().grown(2).contains(p)) c.sinus = std::fmin(c.sinus, petrosal_.sdf(p));
    c.cranial = coarse(coarseCranial_, p);
    if (std::fabs(c.cranial) < 6.0) c.cranial = intracranial(p, c.sinus);
    c.nerve = nerve_.box().grown(2.5).contains(p) ? nerve_.sdf(p) : kFar;
    c.innerEar = innerEarBox_.grown(2.5).contains(p) ? innerEar(p) : kFar;
    c.canal = canal_.box().grown(2.5).contains(p) ? canalSdf(p) : kFar;
    c.canalAir = c.canal < kFar ? std::fmax(c.canal, 0.2 - drumSide(p)) : kFar;
    c.iac = iac_.box().grown(1).contains(p) ? iac_.sdf(p) : kFar;
    // the endolymphatic sac: a flat pouch of dura on the posterior face
    if (sacBox_.contains(p))
        c.iac = std::fmin(c.iac, sdEllipsoidAxes(p, sac_, pfNormal_, {0, 1, 0}, cross(pfNormal_, {0, 1, 0}),
                                                 {0.45, 4.0, 3.0}));
    return c;
}

double Anatomy::antrumSdf(const V3& p) const {
    return sdEllipsoid(p, antrum_, {4.6, 3.9, 3.0});
}

double Anatomy::cellRegion(const V3& p, const Context& c) const {
    // pneumatised bone: the mastoid down to the tip, round the sinus and behind the nerve, the
    // zygomatic root and the squama; the cells begin just under the cortex
    double zone = sdEllipsoid(p, {17.5, 21, 31}, {12.5, 18.5, 11.5});
    zone = smin(zone, sdEllipsoid(p, {27, 38.5, 37.5}, {13, 3.6, 4.0}), 2.0);   // squama
    zone = smin(zone, sdEllipsoid(p, {39, 33.5, 38.5}, {5.5, 2.6, 2.8}), 1.5);  // zygomatic root
    zone = smin(zone, sdEllipsoid(p, {19.5, 7.5, 34}, {5.5, 5.5, 5.5}), 2.0);   // tip
    zone = smin(zone, sdEllipsoid(p, {24, 32, 37}, {6, 5, 6.5}), 2.0);  // under the suprameatal triangle
    // an uneven margin: pneumatisation stops at no smooth surface
    // (deep only: under the cortex the cells come up to it everywhere)
    double d = zone + 1.8 * valueNoise(p.x / 3.5, p.y / 3.5, p.z / 3.5, 47u) * smoothstep(2.5, 5.0, -c.outer);
    d = std::fmax(d, c.outer + 1.05 + 0.2 * valueNoise(p.x / 3, p.y / 3, p.z / 3, 41u));
    d = std::fmax(d, 0.6 - c.cranial);
    d = std::fmax(d, 0.6 - c.sinus);
    d = std::fmax(d, 0.8 - c.nerve);
    d = std::fmax(d, 1.0 - c.canal);
    d = std::fmax(d, 1.2 - c.innerEar);
    d = std::fmax(d, 0.5 - antrumSdf(p));
    d = std::fmax(d, 0.8 - sdEllipsoid(p, {32, 27, 25}, {6.5, 10, 4.2}));  // tympanum
    if (chorda_.box().grown(1.5).contains(p)) d = std::fmax(d, 0.7 - chorda_.sdf(p));
    // Koerner's septum: a plate between the squamous cells under the cortex and the petrous cells
    // round the antrum, over the antrum and behind the canal
    if (p.x > 15 && p.y > 26 && p.z > 31 && p.z < 36) {
        double plane = p.z - (33.4 + 0.06 * (p.x - 22) + 0.4 * valueNoise(p.x / 4, p.y / 4, 7.7, 43u));
        double extent = smoothstep(15, 18, p.x) * smoothstep(26, 29, p.y);
        d = std::fmax(d, (0.35 - std::fabs(plane)) * extent - (1 - extent));
    }
    return d;
}

void Anatomy::buildCells() {
    Box region = boxAround({22, 24, 33}, {20, 20, 10});
    Rng rng(0x5EEDCE11ull);
    std::vector<Seed> seeds;
    auto spacing = [this](const V3& p) {
        double t = clamp01((length(p - antrum_) - 4.0) / 16.0);
        return 3.8 - 1.8 * t;
    };
    // cells are spheres of this fraction of their spacing, cut flat where they meet their neighbours
    const double kRound = 0.85;
    for (int i = 0; i < 40000; ++i) {
        V3 p{rng.range(region.lo.x, region.hi.x), rng.range(region.lo.y, region.hi.y),
             rng.range(region.lo.z, region.hi.z)};
        double jitter = rng.uniform();
        if (cellRegion(p, context(p)) > 0.3) continue;
        double s = spacing(p) * (0.8 + 0.4 * jitter);
        bool ok = true;
        for (const Seed& q : seeds) {
            V3 d = q.p - p;
            double m = 0.5 * (s + q.r / kRound);
            if (dot(d, d) < m * m) {
                ok = false;
                break;
            }
        }
        if (ok) seeds.push_back({p, kRound * s, 0.1 + 0.08 * rng.uniform()});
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
    // rounded, irregular cells
    double d = std::sqrt(bestD2) - a.r * (1.0 + 0.18 * valueNoise(p.x * 0.9, p.y * 0.9, p.z * 0.9, 53u));
    double bis = kFar;
    for (int k = 0; k < count; ++k) {
        int i = near[k];
        if (i == best) continue;
        V3 ab = seeds_[i].p - a.p;
        double lab = length(ab);
        V3 pb = p - seeds_[i].p;
        double db = (dot(pb, pb) - bestD2) / (2 * lab);
        // about half of the walls between neighbours are perforated near the line joining their centres,
        // so the cells form a few connected tracts
        uint32_t lo = static_cast<uint32_t>(std::min(i, best)), hi = static_cast<uint32_t>(std::max(i, best));
        if (hash3(static_cast<int32_t>(lo), static_cast<int32_t>(hi), 0, 61u) % 100u < 70u) {
            V3 ap = p - a.p;
            double t = clamp01(dot(ap, ab) / (lab * lab));
            double off = length(ap - ab * t);
            double hole = 0.55 * std::fmin(a.r, seeds_[i].r);
            if (off < hole) continue;
        }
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

/// Cancellous bone: plates and rods about 0.2 mm thick, 0.6-1 mm apart, with marrow between. A
/// gyroid surface in a frame bent by noise, so no lattice shows; its thickness varies, which turns
/// plates into rods where it thins.
double trabecular(const V3& p) {
    V3 w{p.x + 0.45 * valueNoise(p.x * 0.55, p.y * 0.55, p.z * 0.55, 71u),
         p.y + 0.45 * valueNoise(p.x * 0.55, p.y * 0.55, p.z * 0.55, 72u),
         p.z + 0.45 * valueNoise(p.x * 0.55, p.y * 0.55, p.z * 0.55, 73u)};
    const double k = 2 * kPi / 1.6;
    double g = std::sin(k * w.x) * std::cos(k * w.y) + std::sin(k * w.y) * std::cos(k * w.z) +
               std::sin(k * w.z) * std::cos(k * w.x);
    double t = 0.32 + 0.2 * valueNoise(p.x * 0.8, p.y * 0.8, p.z * 0.8, 74u);
    double plate = 1.0 - smoothstep(t * 0.5, t, std::fabs(g));
    return 0.36 + 0.38 * plate;
}

uint8_t toByte(double v) {
    double c = clamp01(v);
    return static_cast<uint8_t>(static_cast<float>(c) * 255.0f);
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
                    // no bone inside the cranial space: the fossae hold only dura, sinus and brain
                    for (const auto& [c, r] : an.bumps_)
                        if (std::fabs(p.x - c.x) < r.x + h && std::fabs(p.y - c.y) < r.y + h &&
                            std::fabs(p.z - c.z) < r.z + h)
                            dCav = std::fmax(dCav, -sdEllipsoid(p, c, r));
                    double dBone = std::fmax(std::fmax(dOuter, -ctx.cranial), std::fmax(-dCav, -dSoftMin));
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
                    // soft tissue is not one value either
                    rhoSoft *= 1.0 + 0.06 * valueNoise(p.x * 1.4, p.y * 1.4, p.z * 1.4, 29u);
                    if (cb > 0) {
                        n1 = fbm(p, 1.3, 2, 5u);
                        double dI = ctx.cranial;
                        double bone = trabecular(p);  // cancellous
                        if (an.cellBox_.contains(p) && an.cellRegion(p, ctx) < 0)
                            bone = 0.76 + 0.05 * n1;  // septa
                        double cortex = smoothstep(-2.2, -1.0, dOuter);
                        double plate = 1.0 - smoothstep(0.3, 1.3, dI);
                        double lining = 1.0 - smoothstep(0.15, 0.8, dCav);
                        // compact walls round the canals of the nerve, the vessels and the labyrinth
                        double wall = 1.0 - smoothstep(0.25, 0.8, dSoftMin);
                        double capsule = 1.0 - smoothstep(1.2, 2.3, ctx.innerEar);
                        double dense = 0.955 + 0.035 * n1;
                        bone = std::fmax(bone, bone + (dense - bone) * std::fmax(std::fmax(cortex, wall),
                                                                                 std::fmax(plate, capsule)));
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

    computeDistance(ph, threads);
    return ph;
}

}  // namespace tsr::dataset
