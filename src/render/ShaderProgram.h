#pragma once
// One GPU program of one stage, compiled from a shader file, with parameters set by name.
#include <GL/glew.h>

#include "loaders/GlResource.h"
#include "render/ShaderContext.h"
#include "settings/LoadResult.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tsr {

/// A vertex or fragment program built from a shader file ("../Shaders/x.cg") holding GLSL.
///
/// Source layout: the file may start with its own `#version` line (default `#version 130`); the layer
/// inserts `#define TSR_VERTEX 1` or `#define TSR_FRAGMENT 1` after it and appends
/// `void main() { vertex_main(); }` (or fragment_main). Files that serve both stages guard each stage's
/// code with `#ifdef TSR_VERTEX` / `#ifdef TSR_FRAGMENT`. `#include "name"` is resolved relative to the
/// including file's directory (each file at most once per program; a cycle or missing file fails the
/// compile). Stages meet through GLSL varyings with matching names or the built-in ones (gl_TexCoord[i],
/// gl_Color), so that a fragment program also runs behind the fixed-function vertex stage.
///
/// Parameters: names are the uniforms the source declares (found in the preprocessed source, so a
/// declared uniform that the compiler optimised away is a silent no-op, not an error). Each sampler gets a
/// texture unit of its own (fragment programs from unit 0, vertex programs from unit 16); setTexture binds
/// the texture to that unit with the sampler's target (1D, 2D, 3D, cube, 2D array, rectangle) and bind()
/// re-binds every texture set so far, so another pass that used the unit in between does no harm. The
/// active texture unit is left at GL_TEXTURE0. An undeclared name, or a value of the wrong kind, writes one
/// line through ShaderContext::reportError and changes nothing.
class ShaderProgram {
public:
    /// Compiles at once; check isCompiled(). A program that cannot be made at start-up is fatal to the
    /// caller (see makeRequiredProgram).
    ShaderProgram(std::string fileName, ShaderStage stage,
                  ShaderContext& context = ShaderContext::instance());
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    /// Builds the program from the file. On failure writes the listing (naming file and stage) to
    /// "shader_log.txt", keeps the previous program and file times, and returns false.
    bool compile();
    /// True after a successful compile at construction (reload() does nothing otherwise).
    bool isCompiled() const { return compiled_; }

    void bind();
    void unbind();

    void setTexture(const std::string& name, GLuint texture);
    /// count 1-4: a float/vec2/vec3/vec4 (fewer floats than the type holds set the leading components);
    /// count 16: a 4x4 matrix in column-major order (OpenGL's). Any other count sets nothing.
    void setFloats(const std::string& name, const float* values, int count);
    /// A float uniform; an int or bool uniform takes the value converted.
    void setFloat(const std::string& name, float value);

    /// Recompiles when the file (or a file it includes) has a new write time. A success replaces the
    /// program and writes "Shader successfully reloaded" to the gated channel; a failure writes
    /// "Shader compile error! refer to shader log for details" there and keeps the old program, and since
    /// the times are not updated every later reload tries again. Unchanged or unreadable times: nothing.
    /// Returns true when the program was replaced.
    bool reload();

    GLuint program() const { return program_.get(); }
    const std::string& fileName() const { return fileName_; }
    ShaderStage stage() const { return stage_; }
    /// The entry function of the stage: "vertex_main" or "fragment_main".
    const char* entryName() const;
    /// Whether the source declares a uniform of that name.
    bool declares(const std::string& name) const { return parameters_.count(name) != 0; }
    /// The texture unit of a sampler parameter, -1 if `name` is no sampler.
    int textureUnit(const std::string& name) const;

private:
    struct Parameter {
        GLint location = -1;  // -1: declared but not active
        GLenum type = 0;      // GL type of the active uniform (0 when inactive)
        int unit = -1;        // sampler: its texture unit
        GLenum target = 0;    // sampler: texture target
        GLuint texture = 0;   // sampler: texture set last
    };
    struct FileTime {
        std::filesystem::path path;
        std::filesystem::file_time_type time;
    };

    const Parameter* find(const std::string& name, const char* operation);
    bool readTimes(std::vector<FileTime>& times) const;

    ShaderContext& context_;
    GlProgramObject program_;
    std::string fileName_;
    ShaderStage stage_;
    std::vector<FileTime> fileTimes_;  // the file and its includes, after the last successful compile
    bool compiled_ = false;
    std::map<std::string, Parameter> parameters_;
};

/// Start-up helper: compiles a program the caller cannot run without into `program`; a failure (log line
/// written, `program` left empty) is returned for the application to report.
LoadResult makeRequiredProgram(const std::string& fileName, ShaderStage stage,
                               std::unique_ptr<ShaderProgram>& program,
                               ShaderContext& context = ShaderContext::instance());

}  // namespace tsr
