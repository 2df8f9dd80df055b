#pragma once
// The process-wide shader context: GLEW, the GPU capability report, the error callback, the program pipeline.
#include <GL/glew.h>

#include "loaders/GlResource.h"

#include <functional>
#include <string>

namespace tsr {

/// Stage of a program, valued as the profile classes of the original shader runtime (8 vertex, 9 fragment).
enum class ShaderStage : int { Vertex = 8, Fragment = 9 };

/// "vertex" or "fragment", used in listings and log lines.
const char* stageName(ShaderStage stage);

/// The one context all programs live in. Every `ShaderProgram` is a separable GLSL program of one stage;
/// binding a program installs it into the context's single program pipeline at its stage, unbinding
/// removes it, and once both stages are empty the pipeline is unbound so that fixed-function drawing
/// resumes. A stage left empty runs the fixed-function stage (a fragment program may draw a plain
/// glBegin/glTexCoord quad). This keeps the per-stage model of the programs: parameter values belong to
/// the stage's program and survive rebinding, like the original runtime's, and any vertex program
/// pairs with any fragment program without a link per pair. Mesa runs this reliably (validated pipelines,
/// fragment-only pipelines, glProgramUniform*).
class ShaderContext {
public:
    /// Receives error texts (an undeclared parameter name, a wrong parameter kind). Default: one line in
    /// "logfile.txt".
    using ErrorCallback = std::function<void(const std::string& text)>;

    /// Creates the singleton on first use; a GL context must be current.
    static ShaderContext& instance();
    /// nullptr restores the normal instance.
    static void setInstanceForTesting(ShaderContext* replacement);

    /// With a GL context current: glewInit (a failure goes to the gated channel), the capability report,
    /// the error callback, then the pipeline object.
    ShaderContext();
    ShaderContext(const ShaderContext&) = delete;
    ShaderContext& operator=(const ShaderContext&) = delete;

    /// Writes the capability report (one query per row, file or gated channel). Also run by the constructor.
    static void reportCapabilities();

    /// The error callback: writes `text` as one line to "logfile.txt" (or the installed callback), and
    /// keeps it as the last listing. Nothing else happens: the failed call has no effect.
    void reportError(const std::string& text);
    void setErrorCallback(ErrorCallback callback);
    /// The text of the last error or failed compilation (empty when none).
    const std::string& lastListing() const { return lastListing_; }
    void setLastListing(std::string listing) { lastListing_ = std::move(listing); }

    /// Installs `program` at `stage` of the pipeline and makes the pipeline current.
    void bindStage(ShaderStage stage, GLuint program);
    /// Empties `stage`; unbinds the pipeline when both stages are empty.
    void unbindStage(ShaderStage stage);
    /// The program bound at `stage` (0 = fixed function).
    GLuint boundProgram(ShaderStage stage) const;
    GLuint pipeline() const { return pipeline_.get(); }

private:
    GlPipeline pipeline_;
    GLuint bound_[2] = {0, 0};
    ErrorCallback callback_;
    std::string lastListing_;
};

}  // namespace tsr
