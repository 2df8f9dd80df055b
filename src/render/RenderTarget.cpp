/*
 * Gives each target its own square colour texture while the framebuffer and depth buffer come from
 * the pool and are shared by targets of the same size. The constructor does all the setup: it
 * finds or creates the pool entry, allocates the texture, checks the framebuffer and, if that is
 * refused, tries a substitute format. Because of the sharing, bind() must run before drawing into
 * a target, and unbind() returns to the pool's default framebuffer. The pool is held by reference
 * and must outlive the target.
 */
#include "render/RenderTarget.h"

#include "settings/Log.h"

#include <GL/glu.h>

#include <cstdio>

namespace tsr {

namespace {

// Lists the same formats as fallbackFormat(), so a refusal forced through the pool has a
// substitute to go to.
bool isLuminance(GLenum format) {
    return format == GL_LUMINANCE || format == GL_LUMINANCE8 || format == GL_LUMINANCE_ALPHA32F_ARB;
}

}  // namespace

RenderTarget::RenderTarget(int size, GLenum internalFormat, FramebufferPool& pool)
    : pool_(pool), internalFormat_(internalFormat), textureFormat_(internalFormat), size_(size) {
    clearGlErrors();
    if (size < 1) {
        error_ = "invalid render target size " + std::to_string(size);
        Log::instance().line() << error_;
        return;
    }
    poolIndex_ = pool_.findEntry(size);
    if (poolIndex_ >= 0) {
        // allocate() attaches to whatever framebuffer is bound, so a reused entry must be bound
        // here; createEntry() leaves a new one bound.
        glBindFramebuffer(GL_FRAMEBUFFER, pool_.entry(poolIndex_).framebuffer);
    } else {
        poolIndex_ = pool_.createEntry(size, &error_);
    }
    // With no pool entry the texture is not attempted, and error_ holds the message of whichever
    // step failed.
    if (poolIndex_ < 0 || !allocate(internalFormat)) {
        Log::instance().line() << error_;
        glBindFramebuffer(GL_FRAMEBUFFER, pool_.defaultFramebuffer());
        return;
    }
    status_ = pool_.refusesLuminance() && isLuminance(internalFormat)
                  ? GL_FRAMEBUFFER_UNSUPPORTED
                  : glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status_ != GL_FRAMEBUFFER_COMPLETE) {
        const std::string text = statusText(status_);
        if (!text.empty()) Log::instance().line() << text;
    }
    // Zero means there is no substitute, and the first status then stands. A refused
    // GL_LUMINANCE_ALPHA32F_ARB is retried as GL_RG32F.
    const GLenum fallback = fallbackFormat(internalFormat);
    if (status_ != GL_FRAMEBUFFER_COMPLETE && fallback != 0) {
        // same meaning in a format the driver renders into
        if (!allocate(fallback)) {
            Log::instance().line() << error_;
            glBindFramebuffer(GL_FRAMEBUFFER, pool_.defaultFramebuffer());
            return;
        }
        textureFormat_ = fallback;
        status_ = checkFramebufferStatus();
    }
    valid_ = true;
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, pool_.defaultFramebuffer());
}

bool RenderTarget::allocate(GLenum format) {
    // A retry with the fallback format keeps the texture name, and glTexImage2D below replaces its
    // storage.
    if (!texture_) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture_.reset(name);
    }
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    // This mode belongs to the active texture unit, not to the texture, so it stays set after the
    // call.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // The null pointer reserves storage without filling it; the contents are undefined until
    // something is drawn.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), size_, size_, 0, GL_RGBA, GL_FLOAT, nullptr);
    if (format != internalFormat_) {
        // a fallback samples as the luminance format would: (L, L, L, 1) or (L, L, L, A)
        const GLint one[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        const GLint two[] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        // The swizzle acts when the texture is sampled, not when it is drawn into. A GL_RG32F
        // texel (0.7, 0.2) reads as (0.7, 0.7, 0.7, 0.2), a GL_R8 texel 0.7 as (0.7, 0.7, 0.7, 1).
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format == GL_RG32F ? two : one);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.get(), 0);
    // One check covers all the calls above, so the message does not tell which of them failed.
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR) return true;
    error_ = reinterpret_cast<const char*>(gluErrorString(code));
    return false;
}

// Another target of this size may have attached its texture since, so the own one is attached
// again each time. The depth contents are shared too and may be left from that other target. The
// viewport is not touched.
void RenderTarget::bind() {
    if (poolIndex_ < 0) return;
    const FramebufferPool::Entry& e = pool_.entry(poolIndex_);
    glBindFramebuffer(GL_FRAMEBUFFER, e.framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, e.depthRenderbuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.get(), 0);
}

void RenderTarget::unbind() {
    // Read from the pool on each call, because the view's framebuffer can change on a resize.
    glBindFramebuffer(GL_FRAMEBUFFER, pool_.defaultFramebuffer());
}

// Reports on the framebuffer bound at the moment, so the target must be bound first.
GLenum RenderTarget::checkFramebufferStatus() {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const std::string text = statusText(status);
    if (!text.empty()) Log::instance().line() << text;
    return status;
}

// An empty text stands for a complete framebuffer, which the callers take as nothing to log.
std::string RenderTarget::statusText(GLenum status) {
    switch (status) {
        case GL_FRAMEBUFFER_COMPLETE:
            return {};
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
            return "Frame buffer incomplete, missing attachment";
        case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
            return "Frame buffer incomplete, attached images must have same dimensions";
        case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
            return "Frame buffer incomplete, attached images must have same format";
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
            return "Frame buffer incomplete, missing draw buffer";
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
            return "Frame buffer incomplete, missing read buffer";
        case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
            return "Unsupported framebuffer format";
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            return "Frame buffer incomplete, incomplete attachment";
        default: {
            // an incomplete framebuffer is never passed over in silence
            char text[64];
            // The fixed text is 34 characters and a 32-bit status adds at most 8 digits, so the
            // line fits in the buffer.
            std::snprintf(text, sizeof text, "Frame buffer incomplete, status 0x%04X", status);
            return text;
        }
    }
}

// The substitute keeps the channel count: one for plain luminance, two where alpha must be stored
// as well, which allocate() relies on when it picks the swizzle.
GLenum RenderTarget::fallbackFormat(GLenum internalFormat) {
    if (internalFormat == GL_LUMINANCE || internalFormat == GL_LUMINANCE8) return GL_R8;
    if (internalFormat == GL_LUMINANCE_ALPHA32F_ARB) return GL_RG32F;
    return 0;
}

}  // namespace tsr
