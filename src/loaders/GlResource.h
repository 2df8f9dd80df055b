#pragma once
// Move-only owners of single GL names and scoped GL state guards.
#include <GL/glew.h>

#include <utility>

namespace tsr {

/// Owns one GL name; Traits::destroy(name) releases it. Empty when the name is 0.
template <class Traits>
class GlHandle {
public:
    GlHandle() = default;
    explicit GlHandle(GLuint name) : name_(name) {}
    ~GlHandle() { reset(); }
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;
    GlHandle(GlHandle&& other) noexcept : name_(other.release()) {}
    GlHandle& operator=(GlHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    /// Gives up ownership without deleting.
    GLuint release() { return std::exchange(name_, 0u); }
    void reset(GLuint name = 0) {
        if (name_ != 0) Traits::destroy(name_);
        name_ = name;
    }

private:
    GLuint name_ = 0;
};

struct GlTextureTraits {
    static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};
struct GlFramebufferTraits {
    static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};
struct GlRenderbufferTraits {
    static void destroy(GLuint n) { glDeleteRenderbuffers(1, &n); }
};
struct GlProgramTraits {
    static void destroy(GLuint n) { glDeleteProgram(n); }
};
struct GlPipelineTraits {
    static void destroy(GLuint n) { glDeleteProgramPipelines(1, &n); }
};
struct GlDisplayListTraits {
    static void destroy(GLuint n) { glDeleteLists(n, 1); }
};

using GlTexture = GlHandle<GlTextureTraits>;
using GlFramebuffer = GlHandle<GlFramebufferTraits>;
using GlRenderbuffer = GlHandle<GlRenderbufferTraits>;
using GlProgramObject = GlHandle<GlProgramTraits>;
using GlPipeline = GlHandle<GlPipelineTraits>;
using GlDisplayList = GlHandle<GlDisplayListTraits>;

/// Sets a capability (glEnable/glDisable) for a scope and restores its previous value.
class GlCapabilityGuard {
public:
    GlCapabilityGuard(GLenum capability, bool enable)
        : capability_(capability), was_(glIsEnabled(capability)) {
        set(enable);
    }
    ~GlCapabilityGuard() { set(was_ == GL_TRUE); }
    GlCapabilityGuard(const GlCapabilityGuard&) = delete;
    GlCapabilityGuard& operator=(const GlCapabilityGuard&) = delete;

private:
    void set(bool on) const {
        if (on)
            glEnable(capability_);
        else
            glDisable(capability_);
    }
    GLenum capability_;
    GLboolean was_;
};

/// Pushes a matrix stack for a scope (glPushMatrix/glPopMatrix); the matrix mode is that of construction
/// after both.
class GlMatrixGuard {
public:
    explicit GlMatrixGuard(GLenum mode) : mode_(mode) {
        glGetIntegerv(GL_MATRIX_MODE, &previousMode_);
        glMatrixMode(mode_);
        glPushMatrix();
        glMatrixMode(static_cast<GLenum>(previousMode_));
    }
    ~GlMatrixGuard() {
        glMatrixMode(mode_);
        glPopMatrix();
        glMatrixMode(static_cast<GLenum>(previousMode_));
    }
    GlMatrixGuard(const GlMatrixGuard&) = delete;
    GlMatrixGuard& operator=(const GlMatrixGuard&) = delete;

private:
    GLenum mode_;
    GLint previousMode_ = GL_MODELVIEW;
};

/// Drains the GL error queue so that a later glGetError reports only what follows.
inline void clearGlErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace tsr
