// The shader layer on real GL: capability report, listings, parameters, samplers, reload.
#include <GL/glew.h>

#include "render/FramebufferPool.h"
#include "render/RenderTarget.h"
#include "render/ShaderContext.h"
#include "render/ShaderProgram.h"
#include "support/GLTestContext.h"
#include "shader_test_util.h"

#include <filesystem>

namespace tsr {
namespace {

using test::pixelAt;
using test::Rgba;
using test::ScopedLog;
using test::writeShaderFile;

// The test shaders mostly paint one flat colour over the whole target, so a few pixels are enough
// and one of them is read.
constexpr int kSize = 8;

// Guarded by TSR_VERTEX, so it can be appended to a file that is also compiled for the fragment
// stage without adding anything there.
const char* kPassThroughVertex = R"(
#ifdef TSR_VERTEX
void vertex_main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_Vertex; }
#endif
)";

// Gives each test a ShaderContext, a small float target and a log that starts empty. A test writes
// its shader files, builds them with program(), sets parameters and looks at the result through
// draw(), while the log shows what was reported on the way. The programs are locals of the test
// body, so they are gone before TearDown() destroys the context they refer to.
class ShaderProgramTest : public test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        {
            // The ShaderContext constructor writes its capability report. This log takes it and is
            // closed at the end of the block, before the test's own log opens, so tests can expect
            // an empty one.
            ScopedLog capabilities("shader_test_caps");
            context = std::make_unique<ShaderContext>();
        }
        log = std::make_unique<ScopedLog>("shader_test");
        target = std::make_unique<RenderTarget>(kSize, GL_RGBA32F, pool);
        // A fatal failure in SetUp() makes the test framework skip the test body, so no test draws
        // into an invalid target.
        ASSERT_TRUE(target->isValid());
        // Tests count gated messages from zero.
        log->gated.clear();
    }
    void TearDown() override {
        target.reset();
        context.reset();
        log.reset();
    }

    // A failed compile still returns an object; the caller has to check isCompiled() before
    // drawing with it.
    std::unique_ptr<ShaderProgram> program(const std::string& file, ShaderStage stage) {
        return std::make_unique<ShaderProgram>(file, stage, *context);
    }

    // Draws a full quad through the given stages (null = fixed function) and reads the centre.
    Rgba draw(ShaderProgram* vertex, ShaderProgram* fragment) {
        // The pixel is read while the target is still bound. Both given programs are unbound on
        // return, even if the caller had bound them before, so a test that needs one bound
        // afterwards has to bind it again.
        target->bind();
        test::resetMatrices(kSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (vertex) vertex->bind();
        if (fragment) fragment->bind();
        test::drawClipQuad();
        if (vertex) vertex->unbind();
        if (fragment) fragment->unbind();
        const Rgba c = pixelAt(kSize / 2, kSize / 2);
        target->unbind();
        return c;
    }

    FramebufferPool pool;
    std::unique_ptr<ScopedLog> log;
    std::unique_ptr<ShaderContext> context;
    std::unique_ptr<RenderTarget> target;
};

TEST_F(ShaderProgramTest, CapabilityReportWritesEachRowWhereItBelongs) {
    // One line of the expected report. With writtenWhenSupported false the message is a complaint,
    // expected just when the extension is absent; toFile tells the log file from the gated
    // messages.
    struct Row {
        const char* query;
        bool writtenWhenSupported;
        const char* message;
        bool toFile;
    };
    // The order counts: the expected messages are gathered from top to bottom and compared as
    // whole vectors with what was written.
    const Row rows[] = {
        {"GL_VERSION_2_0 ", true, "GL_VERSION_2_0 support", true},
        {"GL_ARB_vertex_program ", true, "GL_ARB_vertex_program support", true},
        {"GL_ARB_fragment_program ", true, "GL_ARB_fragment_program support", true},
        {"GL_EXT_texture_array ", true, "GL_EXT_texture_array support", true},
        {"GL_NV_gpu_program4 ", true, "GL_NV_gpu_program4 support", true},
        {"GL_EXT_texture_compression_s3tc", true, "GL_EXT_texture_compression_s3tc support", true},
        {"GL_ARB_texture_compression", true, "GL_ARB_texture_compression support", true},
        {"GL_NV_texture_rectangle", true, "GL_NV_texture_rectangle support", false},
        {"GL_EXT_framebuffer_object", true, "GL_EXT_framebuffer_object support", false},
        {"GL_EXT_renderbuffer_object", true, "GL_EXT_renderbuffer_object support", false},
        {"GL_ARB_vertex_buffer_object", true, "GL_ARB_vertex_buffer_object support", false},
        {"GL_EXT_pixel_buffer_object", false, "No GL_EXT_pixel_buffer_object support", true},
        {"GL_ARB_pixel_buffer_object", false, "No GL_ARB_pixel_buffer_object support", true},
    };
    std::vector<std::string> file, gated;
    for (const Row& r : rows) {
        // Asks the driver the same question, so the expectation follows the machine. For
        // GL_EXT_pixel_buffer_object, support gives true against false and the row is skipped;
        // without support the "No ..." line is expected.
        if ((glewIsSupported(r.query) == GL_TRUE) != r.writtenWhenSupported) continue;
        (r.toFile ? file : gated).push_back(r.message);
    }
    // Has to be open before the context is made, since the constructor does the writing.
    ScopedLog report("caps");
    ShaderContext fresh;
    EXPECT_EQ(report.lines(), file);
    EXPECT_EQ(report.gated, gated);
    // this machine has the basics: the report is not trivially empty
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.front(), "GL_VERSION_2_0 support");
}

TEST_F(ShaderProgramTest, CompileFailureWritesTheListingNamingFileAndStageAndKeepsNoProgram) {
    writeShaderFile("../Shaders/core_broken.glsl", "float shade() {\n  return 1.0 +;\n}\n", 1);
    writeShaderFile("../Shaders/uses_broken.cg",
                    "#include \"core_broken.glsl\"\nvoid fragment_main() { gl_FragColor = vec4(shade()); }\n",
                    1);
    writeShaderFile("../Shaders/syntax.cg",
                    "// fine\nvoid fragment_main() {\n  gl_FragColor = vec4(1.0)\n}\n", 1);
    writeShaderFile("../Shaders/syntax330.cg",
                    "#version 330 compatibility\nvoid fragment_main() {\n  gl_FragColor = vec4(1.0)\n}\n", 1);
    // Valid code whose function has neither entry name, so one file serves the missing-entry case
    // of both stages.
    writeShaderFile("../Shaders/no_entry.cg", "void main_fragment() { gl_FragColor = vec4(1.0); }\n", 1);
    writeShaderFile("../Shaders/missing_include.cg", "#include \"nothere.glsl\"\nvoid fragment_main() {}\n",
                    1);
    // The header has to be the first line of the listing, word for word; the detail may stand
    // anywhere in it, as the rest of the text is the driver's.
    struct Case {
        const char* file;
        ShaderStage stage;
        const char* header;
        const char* detail;
    };
    const Case cases[] = {
        {"../Shaders/syntax.cg", ShaderStage::Fragment,
         "../Shaders/syntax.cg (fragment stage): compile failed", "../Shaders/syntax.cg:4("},
        // the file's own version counts lines by its own rule
        {"../Shaders/syntax330.cg", ShaderStage::Fragment,
         "../Shaders/syntax330.cg (fragment stage): compile failed", "../Shaders/syntax330.cg:4("},
        {"../Shaders/uses_broken.cg", ShaderStage::Fragment,
         "../Shaders/uses_broken.cg (fragment stage): compile failed", "../Shaders/core_broken.glsl:2("},
        {"../Shaders/no_entry.cg", ShaderStage::Fragment,
         "../Shaders/no_entry.cg (fragment stage): compile failed", "fragment_main"},
        {"../Shaders/no_entry.cg", ShaderStage::Vertex,
         "../Shaders/no_entry.cg (vertex stage): compile failed", "vertex_main"},
        {"../Shaders/missing_include.cg", ShaderStage::Fragment,
         "../Shaders/missing_include.cg (fragment stage): compile failed",
         "cannot open ../Shaders/nothere.glsl"},
        {"../Shaders/absent.cg", ShaderStage::Vertex, "../Shaders/absent.cg (vertex stage): compile failed",
         "cannot open ../Shaders/absent.cg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // A new log for each case, opened before the compile, so that front() is this case's
        // header and not that of an earlier one.
        ScopedLog local("listing");
        auto p = program(c.file, c.stage);
        EXPECT_FALSE(p->isCompiled());
        EXPECT_EQ(p->program(), 0u);
        const std::vector<std::string> lines = local.shaderLines();
        // The header alone is not enough: at least one line has to say what went wrong. It is
        // fatal because front() is read next.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), c.header);
        EXPECT_NE(local.shaderText().find(c.detail), std::string::npos) << local.shaderText();
        // The listing belongs in the shader log; the ordinary log stays empty.
        EXPECT_TRUE(local.lines().empty());
        EXPECT_FALSE(p->reload());  // never compiled: reload does nothing
    }
}

// The start-up helper hands a program that cannot be built back to the application instead of exiting.
TEST_F(ShaderProgramTest, RequiredProgramThatCannotBeBuiltIsReturnedAsAFailure) {
    std::unique_ptr<ShaderProgram> required;
    const LoadResult missing =
        makeRequiredProgram("../Shaders/absent.cg", ShaderStage::Fragment, required, *context);
    EXPECT_FALSE(missing);
    // A failure leaves the caller's pointer null, so the same variable can be used for the second
    // call below.
    EXPECT_EQ(required, nullptr);
    EXPECT_NE(missing.message.find("../Shaders/absent.cg (fragment stage)"), std::string::npos)
        << missing.message;
    const std::vector<std::string> lines = log->lines();
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Shader compile error in ../Shaders/absent.cg (fragment stage)");

    writeShaderFile("../Shaders/required.cg", "void fragment_main() { gl_FragColor = vec4(1.0); }\n", 1);
    EXPECT_TRUE(makeRequiredProgram("../Shaders/required.cg", ShaderStage::Fragment, required, *context));
    ASSERT_NE(required, nullptr);
    EXPECT_TRUE(required->isCompiled());
}

TEST_F(ShaderProgramTest, SamplersGetTheirOwnUnitsWithTheTargetOfTheirType) {
    // Each colour channel comes from one sampler, so a wrong channel tells which sampler read the
    // wrong texture.
    writeShaderFile("../Shaders/samplers.cg", R"(
uniform sampler1D t1;
uniform sampler2D t2;
uniform sampler3D t3;
uniform samplerCube tc;
void fragment_main() {
    gl_FragColor = vec4(texture(t1, 0.5).r, texture(t2, vec2(0.5)).r, texture(t3, vec3(0.5)).r,
                        texture(tc, vec3(1.0, 0.0, 0.0)).r);
}
)",
                    1);
    auto fragment = program("../Shaders/samplers.cg", ShaderStage::Fragment);
    ASSERT_TRUE(fragment->isCompiled());
    const int units[] = {fragment->textureUnit("t1"), fragment->textureUnit("t2"),
                         fragment->textureUnit("t3"), fragment->textureUnit("tc")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(units[i], 0);
        // Compares each pair once. GL refuses to draw when two samplers of different types share a
        // unit, so the units must differ even though the targets do.
        for (int j = 0; j < i; ++j) EXPECT_NE(units[i], units[j]);
    }

    // Four different values that a float holds exactly, so each channel can be compared with its
    // own texture.
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    GLuint tex[5];
    glGenTextures(5, tex);
    // The textures have a single level, so they need a filter without mipmaps to be complete.
    const auto params = [](GLenum target) {
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    };
    glBindTexture(GL_TEXTURE_1D, tex[0]);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_R32F, 1, 0, GL_RED, GL_FLOAT, &values[0]);
    params(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_2D, tex[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 1, 1, 0, GL_RED, GL_FLOAT, &values[1]);
    params(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_3D, tex[2]);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R32F, 1, 1, 1, 0, GL_RED, GL_FLOAT, &values[2]);
    params(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex[3]);
    // Only the +X face is sampled, but a cube map is complete only with all six faces.
    for (int f = 0; f < 6; ++f)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_R32F, 1, 1, 0, GL_RED, GL_FLOAT, &values[3]);
    params(GL_TEXTURE_CUBE_MAP);
    const float zero = 0.0f;
    glBindTexture(GL_TEXTURE_2D, tex[4]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 1, 1, 0, GL_RED, GL_FLOAT, &zero);
    params(GL_TEXTURE_2D);

    fragment->bind();
    fragment->setTexture("t1", tex[0]);
    fragment->setTexture("t2", tex[1]);
    fragment->setTexture("t3", tex[2]);
    fragment->setTexture("tc", tex[3]);
    fragment->unbind();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // setTexture() must leave unit 0 active: a plain glBindTexture() acts on the active unit and
    // would otherwise change a texture of this program.
    EXPECT_EQ(active, GL_TEXTURE0);

    // another pass puts other textures on the same units: bind() restores this program's
    for (int u : units) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        // A unit keeps a separate binding for each target, so all four are overwritten. If bind()
        // did not restore t2, it would read this zero texture and green would be 0 instead of 0.5.
        glBindTexture(GL_TEXTURE_2D, tex[4]);
        glBindTexture(GL_TEXTURE_1D, 0);
        glBindTexture(GL_TEXTURE_3D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    const Rgba c = draw(nullptr, fragment.get());
    EXPECT_FLOAT_EQ(c.r, 0.25f);
    EXPECT_FLOAT_EQ(c.g, 0.5f);
    EXPECT_FLOAT_EQ(c.b, 0.75f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    EXPECT_TRUE(log->lines().empty());
    glDeleteTextures(5, tex);
}

TEST_F(ShaderProgramTest, UndeclaredParameterWritesOneLineAndChangesNothing) {
    // mat is declared for the vertex stage only, so the fragment program must treat it as unknown.
    // The two unused names are declared in the fragment stage but never read.
    writeShaderFile("../Shaders/params.cg", std::string(R"(
#ifdef TSR_VERTEX
uniform mat4 mat;
#endif
#ifdef TSR_FRAGMENT
uniform float a;
uniform float unused;  // declared, optimised away
uniform sampler2D also_unused;
void fragment_main() { gl_FragColor = vec4(a, 0.0, 0.0, 1.0); }
#endif
)") + kPassThroughVertex,
                    1);
    auto fragment = program("../Shaders/params.cg", ShaderStage::Fragment);
    ASSERT_TRUE(fragment->isCompiled());
    fragment->bind();
    fragment->setFloat("a", 0.5f);
    // `lines` is the number of log lines the call should cause: one for a name the stage does not
    // declare, none for a declared name that the shader does not use.
    struct Case {
        const char* what;
        std::function<void()> call;
        size_t lines;
    };
    // glGetUniformLocation() returns -1 both for a name that was optimised away and for one that
    // was never there, so the location alone cannot tell the silent cases from the reported ones.
    const float m[16] = {};
    const Case cases[] = {
        {"setFloat undeclared", [&] { fragment->setFloat("nosuch", 1.0f); }, 1},
        {"setFloats undeclared", [&] { fragment->setFloats("nosuch", m, 3); }, 1},
        {"setTexture undeclared", [&] { fragment->setTexture("nosuch", 7); }, 1},
        {"a vertex-stage name on the fragment program", [&] { fragment->setFloats("mat", m, 16); }, 1},
        {"declared but unused float", [&] { fragment->setFloat("unused", 1.0f); }, 0},
        {"declared but unused sampler", [&] { fragment->setTexture("also_unused", 7); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened for each case, so the count is that of this one call.
        ScopedLog local("undeclared");
        c.call();
        const std::vector<std::string> lines = local.lines();
        // Fatal, because lines[0] is read next.
        ASSERT_EQ(lines.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_NE(lines[0].find("is not declared in ../Shaders/params.cg (fragment)"), std::string::npos)
                << lines[0];
        }
    }
    fragment->unbind();
    // The refused calls must leave the one live parameter at the 0.5 set before them.
    EXPECT_FLOAT_EQ(draw(nullptr, fragment.get()).r, 0.5f);
}

TEST_F(ShaderProgramTest, SetFloatsTakesCountsOneToFourAndAColumnMajorMatrix) {
    // `select` chooses what is drawn: below 0.5 the last component of each of the four small
    // parameters, below 1.5 the whole f4, below 2.5 the whole f3, and otherwise the matrix's
    // second column.
    writeShaderFile("../Shaders/floats.cg", R"(
uniform float f1;
uniform vec2 f2;
uniform vec3 f3;
uniform vec4 f4;
uniform mat4 m;
uniform float select;
void fragment_main() {
    if (select < 0.5) gl_FragColor = vec4(f1, f2.y, f3.z, f4.w);
    else if (select < 1.5) gl_FragColor = f4;
    else if (select < 2.5) gl_FragColor = vec4(f3, 1.0);
    else gl_FragColor = m * vec4(0.0, 1.0, 0.0, 0.0);  // column 1
}
)",
                    1);
    auto fragment = program("../Shaders/floats.cg", ShaderStage::Fragment);
    ASSERT_TRUE(fragment->isCompiled());
    // The first eight values all differ, so a float that lands in the wrong place changes the
    // picture.
    const float v[16] = {0.1f, 0.2f, 0.3f,  0.4f,  0.5f,  0.6f,  0.7f,  0.8f,
                         0.9f, 1.0f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f};
    const float five[5] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
    fragment->bind();
    fragment->setFloats("f1", v, 1);
    fragment->setFloats("f2", v, 2);
    fragment->setFloats("f3", v, 3);
    fragment->setFloats("f4", v, 4);
    fragment->setFloats("m", v, 16);
    // Looking at the last components shows that no count was cut short: f1 = 0.1, f2.y = 0.2, f3.z
    // = 0.3 and f4.w = 0.4.
    fragment->setFloat("select", 0.0f);
    Rgba c = draw(nullptr, fragment.get());
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_FLOAT_EQ(c.g, 0.2f);
    EXPECT_FLOAT_EQ(c.b, 0.3f);
    EXPECT_FLOAT_EQ(c.a, 0.4f);

    // draw() has unbound the program, so from here on the values are set on a program that is not
    // bound. Had either call been taken, f4 would show 0.9.
    fragment->setFloats("f4", five, 5);  // any other count sets nothing, silently
    fragment->setFloats("f4", five, 0);
    fragment->setFloat("select", 1.0f);
    c = draw(nullptr, fragment.get());
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_FLOAT_EQ(c.a, 0.4f);
    EXPECT_TRUE(log->lines().empty());

    const float two[2] = {0.8f, 0.7f};
    fragment->setFloats("f3", two, 2);  // fewer floats: the third keeps its value
    fragment->setFloat("select", 2.0f);
    c = draw(nullptr, fragment.get());
    EXPECT_FLOAT_EQ(c.r, 0.8f);
    EXPECT_FLOAT_EQ(c.g, 0.7f);
    EXPECT_FLOAT_EQ(c.b, 0.3f);

    // The matrix times (0, 1, 0, 0) gives v[4] to v[7], 0.5 to 0.8. Read row by row, the same
    // array would give 0.2, 0.6, 1.0 and 0.45.
    fragment->setFloat("select", 3.0f);
    c = draw(nullptr, fragment.get());
    EXPECT_FLOAT_EQ(c.r, 0.5f);  // the array's second four floats are the matrix's second column
    EXPECT_FLOAT_EQ(c.g, 0.6f);
    EXPECT_FLOAT_EQ(c.b, 0.7f);
    EXPECT_FLOAT_EQ(c.a, 0.8f);

    // a count the parameter cannot take is an error line and no change
    fragment->setFloats("f4", v, 16);
    // 4 and 16 are counts that setFloats() accepts, but not for these types, so unlike the 5 and
    // the 0 above each call writes a line.
    fragment->setFloats("m", v, 4);
    EXPECT_EQ(log->lines().size(), 2u);
    fragment->setFloat("select", 3.0f);
    EXPECT_FLOAT_EQ(draw(nullptr, fragment.get()).r, 0.5f);
    fragment->unbind();
}

TEST_F(ShaderProgramTest, BothStagesOfOneFileRunTogetherAndAloneBehindFixedFunction) {
    // The stages are built as separate programs and meet only in the varying `tint`. use_tint lets
    // the fragment stage run without it, as nothing writes `tint` when the fixed-function vertex
    // stage is in front.
    writeShaderFile("../Shaders/both.cg", R"(
varying vec3 tint;
#ifdef TSR_VERTEX
uniform vec3 vertex_tint;
void vertex_main() { tint = vertex_tint; gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_Vertex; }
#endif
#ifdef TSR_FRAGMENT
uniform float use_tint;
void fragment_main() { gl_FragColor = use_tint > 0.5 ? vec4(tint, 1.0) : vec4(gl_TexCoord[0].st, 0.0, 1.0); }
#endif
)",
                    1);
    auto vertex = program("../Shaders/both.cg", ShaderStage::Vertex);
    auto fragment = program("../Shaders/both.cg", ShaderStage::Fragment);
    ASSERT_TRUE(vertex->isCompiled());
    ASSERT_TRUE(fragment->isCompiled());
    const float tint[3] = {0.25f, 0.5f, 0.75f};
    // Neither program is bound yet; the values have to be kept until draw() binds them.
    vertex->setFloats("vertex_tint", tint, 3);
    fragment->setFloat("use_tint", 1.0f);
    Rgba c = draw(vertex.get(), fragment.get());
    EXPECT_FLOAT_EQ(c.g, 0.5f);
    EXPECT_FLOAT_EQ(c.b, 0.75f);
    // values belong to their program: they survive unbinding and the other stage's changes
    fragment->setFloat("use_tint", 0.0f);
    c = draw(nullptr, fragment.get());
    // The pixel read is (4, 4), whose centre lies at 4.5/8 = 0.5625 and not in the exact middle,
    // hence the wide tolerance.
    EXPECT_NEAR(c.r, 0.5f, 0.1f);  // the fixed-function stage passes the texture coordinates
    EXPECT_NEAR(c.g, 0.5f, 0.1f);
    EXPECT_EQ(context->boundProgram(ShaderStage::Vertex), 0u);
    EXPECT_EQ(context->boundProgram(ShaderStage::Fragment), 0u);
    // Starts at -1, so a query that writes nothing cannot pass for the expected 0.
    GLint pipeline = -1;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_EQ(pipeline, 0);  // both stages unbound: fixed function again
    EXPECT_TRUE(log->lines().empty());
}

// Walks one program through the outcomes of reload(): nothing changed, broken source, good source,
// changed include and missing file. The last argument of writeShaderFile() rises from 1 to 4, and
// each rise is a change reload() has to notice. The message counts run on through the whole test,
// so the steps depend on their order.
TEST_F(ShaderProgramTest, ReloadKeepsTheOldProgramOnASyntaxErrorAndReportsSuccessAfterTheFix) {
    const std::string file = "../Shaders/reload.cg";
    // Builds a source whose colour is multiplied by scale() from the included file, so either file
    // can change the picture on its own.
    const auto colour = [](const char* c) {
        return std::string("#include \"reload_colour.glsl\"\nvoid fragment_main() { gl_FragColor = ") + c +
               " * scale(); }\n";
    };
    writeShaderFile("../Shaders/reload_colour.glsl", "float scale() { return 1.0; }\n", 1);
    writeShaderFile(file, colour("vec4(1.0, 0.0, 0.0, 1.0)"), 1);
    auto fragment = program(file, ShaderStage::Fragment);
    ASSERT_TRUE(fragment->isCompiled());
    const std::string failed = "Shader compile error! refer to shader log for details";
    const std::string reloaded = "Shader successfully reloaded";

    // unchanged time: nothing happens and nothing is written
    const GLuint first = fragment->program();
    EXPECT_FALSE(fragment->reload());
    EXPECT_EQ(fragment->program(), first);
    EXPECT_TRUE(log->gated.empty());

    // The semicolon after the colour is missing, so this source does not compile.
    writeShaderFile(file, "void fragment_main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0) }\n", 2);
    EXPECT_FALSE(fragment->reload());
    EXPECT_EQ(log->gatedCount(failed), 1);
    EXPECT_EQ(fragment->program(), first);
    EXPECT_FLOAT_EQ(draw(nullptr, fragment.get()).r, 1.0f);  // the old program still draws
    EXPECT_NE(log->shaderText().find("../Shaders/reload.cg (fragment stage): compile failed"),
              std::string::npos);
    EXPECT_FALSE(fragment->reload());  // the time was not taken: every reload tries again
    // Two failed attempts, two messages: the second reload() did not take the broken file for an
    // unchanged one.
    EXPECT_EQ(log->gatedCount(failed), 2);

    writeShaderFile(file, colour("vec4(0.0, 1.0, 0.0, 1.0)"), 3);
    fragment->bind();  // a bound program is replaced in place
    EXPECT_TRUE(fragment->reload());
    EXPECT_EQ(log->gatedCount(reloaded), 1);
    EXPECT_NE(fragment->program(), first);
    // GL still counts a deleted program as a program while it is in use, so false here also shows
    // that the old one was released from the current state.
    EXPECT_FALSE(glIsProgram(first));
    // Drawn by hand, because draw() would call bind() again and hide a reload that failed to put
    // the new program in the old one's place.
    target->bind();
    glClear(GL_COLOR_BUFFER_BIT);
    test::drawClipQuad();
    EXPECT_FLOAT_EQ(pixelAt(1, 1).g, 1.0f);
    target->unbind();
    fragment->unbind();
    // A successful reload does take the file's time, so the next call finds nothing new and the
    // success count stays at 1.
    EXPECT_FALSE(fragment->reload());
    EXPECT_EQ(log->gatedCount(reloaded), 1);

    // a change of an included file counts as a change of the program
    writeShaderFile("../Shaders/reload_colour.glsl", "float scale() { return 0.5; }\n", 4);
    EXPECT_TRUE(fragment->reload());
    // Only scale() changed, from 1.0 to 0.5, so the green of 1.0 is halved.
    EXPECT_FLOAT_EQ(draw(nullptr, fragment.get()).g, 0.5f);

    // a file removed while running: no crash, the program stays
    std::filesystem::remove(file);
    const GLuint kept = fragment->program();
    EXPECT_FALSE(fragment->reload());
    EXPECT_EQ(fragment->program(), kept);
    EXPECT_FLOAT_EQ(draw(nullptr, fragment.get()).g, 0.5f);
    // Still the two messages from the broken source: a missing file is not reported as a compile
    // error.
    EXPECT_EQ(log->gatedCount(failed), 2);
}

// The list is kept by hand, so a shader added to the source tree is covered only once it has an
// entry here.
TEST_F(ShaderProgramTest, EveryShaderOfTheSourceTreeCompilesForItsStages) {
    struct Entry {
        const char* file;
        // False means that only the fragment stage is built; asking such a file for a vertex stage
        // is not part of the test.
        bool vertex;
    };
    const Entry entries[] = {
        {"metalShader.cg", true},       {"sceneShader.cg", true},    {"StereoAnaglyphCombineShader.cg", true},
        {"FboCopyShader.cg", true},     {"ParticleShader.cg", true}, {"CombineShader.cg", false},
        {"EdgeSmoothShader.cg", false},
    };
    for (const Entry& e : entries) {
        const std::string path = std::string(TSR_SOURCE_DIR) + "/shaders/" + e.file;
        // One log serves the whole loop, so a printed listing may hold text from earlier entries;
        // the trace names the file that failed.
        SCOPED_TRACE(path);
        EXPECT_TRUE(program(path, ShaderStage::Fragment)->isCompiled()) << log->shaderText();
        if (e.vertex) {
            EXPECT_TRUE(program(path, ShaderStage::Vertex)->isCompiled()) << log->shaderText();
        }
    }
}

}  // namespace
}  // namespace tsr
