// Drill meshes (ASE) and the ear and drape meshes (OBJ with tangent and binormal comment lines).
#include "Assets.h"
#include "Common.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tsr::dataset {

namespace {

constexpr double kPi = 3.14159265358979323846;

/// A triangle mesh with one normal per vertex.
struct Mesh {
    std::vector<V3> v, n;
    std::vector<std::array<int, 3>> f;
};

std::string fmt(double a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", a);
    return buf;
}
std::string fmt3(const V3& p) {
    return fmt(p.x) + " " + fmt(p.y) + " " + fmt(p.z);
}

/// Vertex normals as the sum of the adjacent face normals.
void smoothNormals(Mesh& m) {
    m.n.assign(m.v.size(), V3{});
    for (const auto& t : m.f) {
        V3 fn = cross(m.v[t[1]] - m.v[t[0]], m.v[t[2]] - m.v[t[0]]);
        for (int k : t) m.n[k] += fn;
    }
    for (V3& nn : m.n) nn = normalised(nn);
}

/// A closed surface of revolution around +z: radius(t, phi) for t in [0,1] from bottom to top pole,
/// z(t) along the axis. Normals from the finished geometry.
Mesh revolve(int stacks, int slices, const std::function<V3(double, double)>& point) {
    Mesh m;
    m.v.push_back(point(0, 0));
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
            m.v.push_back(point(static_cast<double>(i) / stacks, 2 * kPi * j / slices));
    m.v.push_back(point(1, 0));
    const int top = static_cast<int>(m.v.size()) - 1;
    auto ring = [&](int i, int j) { return 1 + (i - 1) * slices + (j % slices); };
    for (int j = 0; j < slices; ++j) m.f.push_back({0, ring(1, j + 1), ring(1, j)});
    for (int i = 1; i + 1 < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            m.f.push_back({ring(i, j), ring(i, j + 1), ring(i + 1, j + 1)});
            m.f.push_back({ring(i, j), ring(i + 1, j + 1), ring(i + 1, j)});
        }
    for (int j = 0; j < slices; ++j) m.f.push_back({top, ring(stacks - 1, j), ring(stacks - 1, j + 1)});
    smoothNormals(m);
    return m;
}

Mesh sphere(double r, int stacks, int slices) {
    return revolve(stacks, slices, [r](double t, double phi) {
        double th = kPi * (1 - t);  // bottom pole at t = 0
        return V3{r * std::sin(th) * std::cos(phi), r * std::sin(th) * std::sin(phi), r * std::cos(th)};
    });
}

/// Rotationally profiled solid along +z: profile(t) gives (radius, z).
Mesh lathe(int stacks, int slices, const std::function<std::pair<double, double>(double)>& profile) {
    return revolve(stacks, slices, [&](double t, double phi) {
        auto [r, z] = profile(t);
        return V3{r * std::cos(phi), r * std::sin(phi), z};
    });
}

std::string aseObject(const std::string& name, const Mesh& m) {
    std::string s;
    s += "*GEOMOBJECT {\n";
    s += "\t*NODE_NAME \"" + name + "\"\n";
    s += "\t*NODE_TM {\n\t\t*NODE_NAME \"" + name + "\"\n";
    s += "\t\t*TM_ROW0 1.000000 0.000000 0.000000\n\t\t*TM_ROW1 0.000000 1.000000 0.000000\n";
    s += "\t\t*TM_ROW2 0.000000 0.000000 1.000000\n\t\t*TM_ROW3 0.000000 0.000000 0.000000\n";
    s += "\t\t*TM_POS 0.000000 0.000000 0.000000\n\t}\n";
    s += "\t*MESH {\n\t\t*TIMEVALUE 0\n";
    s += "\t\t*MESH_NUMVERTEX " + std::to_string(m.v.size()) + "\n";
    s += "\t\t*MESH_NUMFACES " + std::to_string(m.f.size()) + "\n";
    s += "\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < m.v.size(); ++i)
        s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + " " + fmt3(m.v[i]) + "\n";
    s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (size_t i = 0; i < m.f.size(); ++i)
        s += "\t\t\t*MESH_FACE " + std::to_string(i) + ": A: " + std::to_string(m.f[i][0]) +
             " B: " + std::to_string(m.f[i][1]) + " C: " + std::to_string(m.f[i][2]) + "\n";
    s += "\t\t}\n\t\t*MESH_NORMALS {\n";
    for (size_t i = 0; i < m.f.size(); ++i) {
        const auto& t = m.f[i];
        V3 fn = normalised(cross(m.v[t[1]] - m.v[t[0]], m.v[t[2]] - m.v[t[0]]));
        s += "\t\t\t*MESH_FACENORMAL " + std::to_string(i) + " " + fmt3(fn) + "\n";
        for (int k : t) s += "\t\t\t\t*MESH_VERTEXNORMAL " + std::to_string(k) + " " + fmt3(m.n[k]) + "\n";
    }
    s += "\t\t}\n\t}\n\t*MATERIAL_REF 0\n}\n";
    return s;
}

std::string aseFile(const std::vector<std::pair<std::string, const Mesh*>>& objects) {
    std::string s = "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"tessaroc-dataset\"\n";
    s += "*SCENE {\n\t*SCENE_FIRSTFRAME 0\n\t*SCENE_LASTFRAME 100\n";
    s += "\t*SCENE_AMBIENT_STATIC 0.000000 0.000000 0.000000\n\t*SCENE_BACKGROUND_STATIC 0.000000 0.000000 "
         "0.000000\n}\n";
    s += "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"steel\"\n";
    s += "\t\t*MATERIAL_AMBIENT 0.200000 0.200000 0.200000\n\t\t*MATERIAL_DIFFUSE 0.750000 0.750000 "
         "0.750000\n";
    s += "\t\t*MATERIAL_SPECULAR 0.900000 0.900000 0.900000\n\t\t*MATERIAL_TRANSPARENCY 0.000000\n\t}\n}\n";
    for (const auto& [name, mesh] : objects) s += aseObject(name, *mesh);
    return s;
}

// Head radius in model units: drawn at 0.95 x drill_size, bur 0 (0.06) is 1 mm and bur 7 (0.42) 7 mm
// across in the 51.2 mm volume.
constexpr double kHeadRadius = 1.0 / 51.2 / (2 * 0.95 * 0.06);

Mesh fluted() {
    // eight spiral flutes cut into a sphere, the cutting edges left sharp
    return revolve(32, 96, [](double t, double phi) {
        double th = kPi * (1 - t);
        double twist = 1.1 * (1 - t);
        double a = std::fmod(8 * (phi + twist) / (2 * kPi), 1.0);
        if (a < 0) a += 1;
        double groove = a < 0.55 ? 0.16 * std::sin(kPi * a / 0.55) : 0.0;
        double pole = std::sin(th);
        double r = kHeadRadius * (1 - groove * std::pow(pole, 0.5));
        return V3{r * std::sin(th) * std::cos(phi), r * std::sin(th) * std::sin(phi), r * std::cos(th)};
    });
}

constexpr double kHandleBendX = 0.5, kHandleBendY = 0.45;

Mesh handle() {
    // along +z from the head: a thin neck, the shank, a taper and the hand piece with a rounded end
    struct P {
        double z, r;
    };
    // slim, so that the hand piece pointing at the viewer hides little of the field
    const P pts[] = {{-0.004, 0.0},  {-0.002, 0.006}, {0.0, 0.0075},  {0.03, 0.0075}, {0.06, 0.012},
                     {0.09, 0.0225}, {0.55, 0.0225},  {0.56, 0.027},  {0.59, 0.03},   {0.66, 0.046},
                     {0.7, 0.052},   {0.72, 0.054},   {0.74, 0.051},  {0.76, 0.054},  {1.08, 0.058},
                     {1.11, 0.055},  {1.13, 0.045},   {1.145, 0.025}, {1.15, 0.0}};
    const int n = sizeof pts / sizeof pts[0];
    Mesh m = lathe(n - 1, 48, [&](double t) {
        int i = static_cast<int>(std::lround(t * (n - 1)));
        return std::pair<double, double>{pts[i].r, pts[i].z};
    });
    // A contra-angle: beyond the shank the hand piece bends away from the line of sight, so that it
    // is held like a pen from the lower right instead of covering the field.
    constexpr double kBendStart = 0.06, kBendEnd = 0.2;
    for (V3& v : m.v) {
        if (v.z <= kBendStart) continue;
        const double u = std::min((v.z - kBendStart) / (kBendEnd - kBendStart), 1.0);
        const double ax = kHandleBendX * u * u * (3 - 2 * u), ay = kHandleBendY * u * u * (3 - 2 * u);
        V3 q{v.x, v.y, v.z - kBendStart};
        q = V3{q.x, q.y * std::cos(ax) - q.z * std::sin(ax), q.y * std::sin(ax) + q.z * std::cos(ax)};
        q = V3{q.x * std::cos(ay) + q.z * std::sin(ay), q.y, -q.x * std::sin(ay) + q.z * std::cos(ay)};
        v = V3{q.x, q.y, q.z + kBendStart};
    }
    smoothNormals(m);
    return m;
}

/// A grid surface as an OBJ: positions pos(u, v) for u, v in [0,1], texture coordinates uv(u, v),
/// normals from the grid, and per texture coordinate a tangent along `texU` (the mesh direction in
/// which the texture's u grows) and a binormal completing the frame. With wrapV the last row of v
/// joins the first.
std::string objGrid(int nu, int nv, const std::function<V3(double, double)>& pos,
                    const std::function<std::pair<double, double>(double, double)>& uv, bool wrapV,
                    const V3& texU, bool twoSided = false) {
    std::vector<V3> p(static_cast<size_t>(nu) * nv);
    const int rows = wrapV ? nv - 1 : nv;  // with wrapping, row nv-1 repeats row 0 in position
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            p[static_cast<size_t>(j) * nu + i] = pos(double(i) / (nu - 1), double(j) / (nv - 1));
    auto at = [&](int i, int j) {
        i = std::clamp(i, 0, nu - 1);
        j = wrapV ? ((j % rows) + rows) % rows : std::clamp(j, 0, nv - 1);
        return p[static_cast<size_t>(j) * nu + i];
    };
    std::string s = "# tessaroc-dataset mesh\n";
    std::string vs, vt, vn, tb;
    // side 1, if wanted, is the back: 0.3 mm behind, facing the other way
    for (int side = 0; side < (twoSided ? 2 : 1); ++side)
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                V3 du = at(i + 1, j) - at(i - 1, j);
                V3 dv = at(i, j + 1) - at(i, j - 1);
                V3 nn = normalised(cross(du, dv));
                V3 q = p[static_cast<size_t>(j) * nu + i];
                if (side == 1) {
                    nn = -nn;
                    q = q + nn * 0.3;
                }
                V3 t = normalised(texU - nn * dot(nn, texU));
                V3 b = cross(nn, t);
                auto [tu, tv] = uv(double(i) / (nu - 1), double(j) / (nv - 1));
                vs += "v " + fmt3(q) + "\n";
                vn += "vn " + fmt3(nn) + "\n";
                vt += "vt " + fmt(tu) + " " + fmt(tv) + "\n";
                tb += "#  t " + fmt3(t) + "\n#  b " + fmt3(b) + "\n";
            }
    s += vs + vt + vn + tb;
    auto corner = [&](int side, int i, int j) {
        std::string k = std::to_string(side * nu * nv + j * nu + i + 1);
        return k + "/" + k + "/" + k;
    };
    for (int side = 0; side < (twoSided ? 2 : 1); ++side)
        for (int j = 0; j + 1 < nv; ++j)
            for (int i = 0; i + 1 < nu; ++i) {
                std::string a = corner(side, i, j), b = corner(side, i + 1, j),
                            c = corner(side, i + 1, j + 1), d = corner(side, i, j + 1);
                if (side == 0)
                    s += "f " + a + " " + b + " " + c + "\nf " + a + " " + c + " " + d + "\n";
                else
                    s += "f " + a + " " + c + " " + b + "\nf " + a + " " + d + " " + c + "\n";
            }
    return s;
}

// Ear and drape are modelled in volume-frame millimetres round the canal opening: +x anterior,
// +y superior, +z lateral. The renderer maps mesh (mx, my, mz) to volume (mz, -mx, -my) * scale + centre.
constexpr double kSkinZ = 47.5;       // skin surface over the canal, mm
const V3 kCanal{31.0, 28.2, kSkinZ};  // canal opening on the skin
V3 toMesh(const V3& volumeMm) {
    V3 d = volumeMm - kCanal;
    return {-d.y, -d.z, d.x};
}

double gauss(double x, double s) {
    return std::exp(-0.5 * x * x / (s * s));
}

}  // namespace

/// Height of the outer ear above the skin (mm).
double earRelief(double x, double y) {
    // pinna outline: an oval behind and above the canal, tilted back at the top
    const double cx = -9.0, cy = 9.0, tilt = 0.26;
    double ox = x - cx, oy = y - cy;
    double ex = ox * std::cos(tilt) - oy * std::sin(tilt), ey = ox * std::sin(tilt) + oy * std::cos(tilt);
    double rho = std::sqrt((ex / 16.5) * (ex / 16.5) + (ey / 30.0) * (ey / 30.0));
    double ang = std::atan2(ey, ex);
    double h = 0;
    if (rho < 1.06) {
        double edge = smoothstep(1.06, 0.96, rho);
        double helix = 15.5 * gauss(rho - 0.9, 0.065);
        double scapha = 11.0 * smoothstep(0.45, 0.8, rho);
        double antihelix = 3.5 * gauss(rho - 0.62, 0.07) * smoothstep(-0.6, -0.1, ey / 30.0);
        double lobuleZone = smoothstep(-1.2, -1.9, ang) * smoothstep(-2.8, -2.1, ang);
        double lobule = 9.0 * lobuleZone * smoothstep(0.35, 0.7, rho);
        h = edge * std::max(helix + scapha * 0.7 + antihelix, lobule + helix * 0.4);
        // concha: the bowl in front of the antihelix that leads into the canal
        double concha = smoothstep(1.0, 0.55, std::hypot(x + 4.0, y - 2.5) / 10.0);
        h *= 1.0 - 0.92 * concha;
    }
    // tragus in front of the canal, antitragus behind and below
    h = std::max(h, 7.0 * gauss(x - 6.5, 2.4) * gauss(y + 0.5, 3.6));
    h = std::max(h, 6.0 * gauss(x + 6.0, 2.6) * gauss(y + 6.5, 2.6));
    // the canal itself
    double rc = std::sqrt(x * x + y * y);
    h -= 10.0 * smoothstep(5.5, 0.0, rc);
    return h;
}

double skinHeight(double x, double y) {
    // the head gently curved, the ear lying close to it
    return kSkinZ - (x * x + y * y) / (2 * 110.0) + 0.7 * earRelief(x, y);
}

EarPlacement earPlacement() {
    EarPlacement e;
    // the ear drawn at 80 % of life size keeps it in proportion with the bone in the shared views
    e.scale = static_cast<float>(0.8 / 51.2);
    e.centre[0] = static_cast<float>(kCanal.x / 51.2);
    e.centre[1] = static_cast<float>(kCanal.y / 51.2);
    e.centre[2] = static_cast<float>(kCanal.z / 51.2);
    return e;
}

bool writeMeshes(const std::string& dataDir, std::string* error) {
    const std::string poly = dataDir + "/PolygonData/";
    Mesh outer = sphere(kHeadRadius, 26, 32);
    Mesh inner = sphere(0.09, 12, 16);
    Mesh bur = fluted();
    Mesh hand = handle();
    if (!writeTextAtomic(poly + "drilling_headII_highres.ASE",
                         aseFile({{"head_outer", &outer}, {"head_inner", &inner}}), error))
        return false;
    if (!writeTextAtomic(poly + "Bor_07.ASE", aseFile({{"bur_fluted", &bur}}), error)) return false;
    if (!writeTextAtomic(poly + "drilling_handle_2.ASE", aseFile({{"handle", &hand}}), error)) return false;

    // skin with the outer ear: 110 x 110 mm round the canal, the head gently curved; planar texture
    const V3 texU = toMesh(kCanal + V3{1, 0, 0});  // volume +x in mesh axes
    const double half = kEarPatchHalf;
    std::string ear = objGrid(
        221, 221,
        [&](double u, double v) {
            double x = -half + 2 * half * u, y = -half + 2 * half * v;
            return toMesh({kCanal.x + x, kCanal.y + y, skinHeight(x, y)});
        },
        [](double u, double v) {
            return std::pair<double, double>{u, v};
        },
        false, texU);
    if (!writeTextAtomic(dataDir + "/Ear_From_ZBrush_jvq.OBJ", ear, error)) return false;

    // drape: rings from an oval opening over the ear (76 x 104 mm) out to 2.3 times its size, a little above
    // the skin, with soft folds; the weave repeats every 40 mm
    auto drapeXY = [](double u, double v) {
        double a = 2 * kPi * v, r = 1.0 + 1.3 * u;
        return std::pair<double, double>{-6 + 40.0 * r * std::cos(a), 6 + 52.0 * r * std::sin(a)};
    };
    std::string drape = objGrid(
        61, 193,
        [&](double u, double v) {
            auto [x, y] = drapeXY(u, v);
            double fold = 2.2 * std::sin(x * 0.09 + 1.3 * std::sin(y * 0.03)) * std::sin(y * 0.05 + 0.4) +
                          1.2 * std::sin(x * 0.21 - y * 0.13);
            double lift = 3.0 + 6.0 * smoothstep(0.0, 0.5, u);
            double z = kSkinZ - (x * x + y * y) / (2 * 220.0) + lift + fold * smoothstep(0.1, 0.5, u);
            return toMesh({kCanal.x + x, kCanal.y + y, z});
        },
        [&](double u, double v) {
            auto [x, y] = drapeXY(u, v);
            return std::pair<double, double>{x / 40.0, y / 40.0};
        },
        true, texU, true);
    return writeTextAtomic(dataDir + "/cloth_1_apr.obj", drape, error);
}

}  // namespace tsr::dataset
