/*
 * Sets up GLEW and keeps one program pipeline into which shader programs are installed stage by
 * stage. instance() builds the context on first use; this loads the GL functions, logs the
 * capability rows and creates the pipeline, so a GL context must be current by then. bindStage()
 * and unbindStage() then change the pipeline and mirror its two stages in bound_, while
 * reportError() keeps an error text and hands it to the callback.
 */
#include "render/ShaderContext.h"

#include "settings/Log.h"

namespace tsr {

namespace {

// Not owned. While it is set, instance() returns it and does not create the real context.
ShaderContext* testInstance = nullptr;

// Slot in bound_; the enum values 8 and 9 cannot index the two-element array themselves.
int stageIndex(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? 0 : 1;
}

GLbitfield stageBit(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? GL_VERTEX_SHADER_BIT : GL_FRAGMENT_SHADER_BIT;
}

enum class Written { WhenSupported, WhenMissing };
enum class Sink { File, Gated };

// One possible line of the report: `when` picks the answer that is worth writing, `sink` the log
// channel it goes to.
struct CapabilityRow {
    const char* query;
    Written when;
    const char* message;
    Sink sink;
};

// The query strings are passed exactly as listed, trailing blanks included.
constexpr CapabilityRow capabilityRows[] = {
    {"GL_VERSION_2_0 ", Written::WhenSupported, "GL_VERSION_2_0 support", Sink::File},
    {"GL_ARB_vertex_program ", Written::WhenSupported, "GL_ARB_vertex_program support", Sink::File},
    {"GL_ARB_fragment_program ", Written::WhenSupported, "GL_ARB_fragment_program support", Sink::File},
    {"GL_EXT_texture_array ", Written::WhenSupported, "GL_EXT_texture_array support", Sink::File},
    {"GL_NV_gpu_program4 ", Written::WhenSupported, "GL_NV_gpu_program4 support", Sink::File},
    {"GL_EXT_texture_compression_s3tc", Written::WhenSupported, "GL_EXT_texture_compression_s3tc support",
     Sink::File},
    {"GL_ARB_texture_compression", Written::WhenSupported, "GL_ARB_texture_compression support", Sink::File},
    {"GL_NV_texture_rectangle", Written::WhenSupported, "GL_NV_texture_rectangle support", Sink::Gated},
    {"GL_EXT_framebuffer_object", Written::WhenSupported, "GL_EXT_framebuffer_object support", Sink::Gated},
    {"GL_EXT_renderbuffer_object", Written::WhenSupported, "GL_EXT_renderbuffer_object support", Sink::Gated},
    {"GL_ARB_vertex_buffer_object", Written::WhenSupported, "GL_ARB_vertex_buffer_object support",
     Sink::Gated},
    {"GL_EXT_pixel_buffer_object", Written::WhenMissing, "No GL_EXT_pixel_buffer_object support", Sink::File},
    {"GL_ARB_pixel_buffer_object", Written::WhenMissing, "No GL_ARB_pixel_buffer_object support", Sink::File},
};

}  // namespace

const char* stageName(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? "vertex" : "fragment";
}

ShaderContext& ShaderContext::instance() {
    if (testInstance) return *testInstance;
    static ShaderContext* context = new ShaderContext();  // never destroyed: GL may be gone at exit
    return *context;
}

void ShaderContext::setInstanceForTesting(ShaderContext* replacement) {
    testInstance = replacement;
}

// The order matters: glewInit() inside reportCapabilities() loads the function that
// glGenProgramPipelines() calls through.
ShaderContext::ShaderContext() {
    reportCapabilities();
    callback_ = [](const std::string& text) { Log::instance().line() << text; };
    GLuint pipeline = 0;
    glGenProgramPipelines(1, &pipeline);
    pipeline_.reset(pipeline);
}

void ShaderContext::reportCapabilities() {
    // Must be set before glewInit(), which reads it.
    glewExperimental = GL_TRUE;
    const GLenum code = glewInit();
    if (code != GLEW_OK) {
        Log::instance().write(reinterpret_cast<const char*>(glewGetErrorString(code)), ModuleShader, 5);
    }
    Log& log = Log::instance();
    for (const CapabilityRow& row : capabilityRows) {
        const bool supported = glewIsSupported(row.query) == GL_TRUE;
        // For a WhenMissing row on a GPU that has the extension this compares true with false, so
        // the row is skipped.
        if (supported != (row.when == Written::WhenSupported)) continue;
        if (row.sink == Sink::File)
            log.line() << row.message;
        else
            log.write(row.message, ModuleShader, 5);
    }
}

void ShaderContext::reportError(const std::string& text) {
    // Stored before the callback runs, so the callback can already read it through lastListing().
    lastListing_ = text;
    if (callback_) callback_(text);
}

void ShaderContext::setErrorCallback(ErrorCallback callback) {
    callback_ = std::move(callback);
}

void ShaderContext::bindStage(ShaderStage stage, GLuint program) {
    // a program made current with glUseProgram would override the pipeline
    glUseProgram(0);
    glUseProgramStages(pipeline_.get(), stageBit(stage), program);
    bound_[stageIndex(stage)] = program;
    glBindProgramPipeline(pipeline_.get());
}

void ShaderContext::unbindStage(ShaderStage stage) {
    glUseProgramStages(pipeline_.get(), stageBit(stage), 0);
    bound_[stageIndex(stage)] = 0;
    // With both stages in use, removing one keeps the pipeline bound for the other.
    if (bound_[0] == 0 && bound_[1] == 0) glBindProgramPipeline(0);
}

GLuint ShaderContext::boundProgram(ShaderStage stage) const {
    return bound_[stageIndex(stage)];
}

}  // namespace tsr
