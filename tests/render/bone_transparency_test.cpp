// Bone transparency through the real offscreen program: at the slider's transparent end the critical
// structures show through the bone in their colours; at the opaque end the bone hides them.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Share of the picture in a saturated colour: the structures' colours (nerve yellow, sinus blue, carotid
// and vertebral red, ...) are; the bone (cream to grey), the grid (white) and the background (slate) are not.
double structureShare(const QImage& image) {
    long coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double hi = std::max({c.redF(), c.greenF(), c.blueF()});
            const double lo = std::min({c.redF(), c.greenF(), c.blueF()});
            if (hi > 0.15 && (hi - lo) / hi > 0.45) ++coloured;
        }
    return static_cast<double>(coloured) / (static_cast<double>(image.width()) * image.height());
}

struct Rendered {
    QImage rest, moving, drill;
};

// A working tree of its own (its bin/ beside links to the run tree's data set, shaders and settings), so
// that the program's log files do not land in the run tree that other tests' programs write.
struct ScratchTree {
    std::filesystem::path root;
    ScratchTree() {
        root = std::filesystem::temp_directory_path() /
               ("tsr_bone_transparency_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "bin");
        for (const char* d : {"Data", "Shaders", "Settings"})
            std::filesystem::create_directory_symlink(std::filesystem::path(TSR_RUN_DIR) / d, root / d);
    }
    ~ScratchTree() { std::filesystem::remove_all(root); }
};

Rendered render(const ScratchTree& tree, float offset) {
    const std::filesystem::path out = tree.root / ("out_" + std::to_string(static_cast<int>(offset)));
    const std::string command = "cd '" + (tree.root / "bin").string() + "' && '" + TSR_RUN_DIR +
                                "/bin/tessaroc-render' --size 256 --bone-transparency " +
                                std::to_string(offset) + " --out '" + out.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Rendered{QImage(QString::fromStdString((out / "rest.png").string())),
                    QImage(QString::fromStdString((out / "moving.png").string())),
                    QImage(QString::fromStdString((out / "drill-first-final.png").string()))};
}

}  // namespace

TEST(BoneTransparency, StructuresShowOnlyAtTheTransparentEnd) {
    const std::string run = TSR_RUN_DIR;
    if (!std::filesystem::exists(run + "/bin/tessaroc-render") ||
        !std::filesystem::exists(run + "/Data/bone_flip.vdf"))
        GTEST_SKIP() << "needs the run tree with the data set (tessaroc-dataset)";
    const ScratchTree tree;
    const Rendered opaque = render(tree, 0.0f);
    const Rendered xray = render(tree, 50.0f);
    ASSERT_FALSE(opaque.rest.isNull());
    ASSERT_FALSE(xray.rest.isNull());
    // every frame path classifies alike: the view at rest, the moving view and the first Drill frame
    struct Case {
        const char* path;
        const QImage& opaque;
        const QImage& xray;
    };
    const Case cases[] = {{"rest", opaque.rest, xray.rest},
                          {"moving", opaque.moving, xray.moving},
                          {"drill", opaque.drill, xray.drill}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const double hidden = structureShare(c.opaque);
        const double shown = structureShare(c.xray);
        std::printf("%s: structure colours cover %.3f opaque, %.3f transparent\n", c.path, hidden, shown);
        EXPECT_LT(hidden, 0.02);
        EXPECT_GT(shown, 0.05);
        EXPECT_GT(shown, 5.0 * hidden + 0.04);
    }
}
