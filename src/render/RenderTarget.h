#pragma once
// A square colour texture drawn into through the pooled framebuffer object of its size.
#include <GL/glew.h>

#include "render/FramebufferPool.h"
#include "loaders/GlResource.h"

#include <string>

namespace tsr {

/// One off-screen target: its own GL_TEXTURE_2D, attached to its size's shared framebuffer object (with
/// the shared depth renderbuffer) on every bind(). Targets of one size therefore share depth: a pass sees
/// the depth the previous pass left unless it clears.
///
/// Creation never exits: a GL error while creating makes isValid() false, logs the error's description
/// as one line of "logfile.txt" and keeps it in error(); the caller ends the program at start-up. An
/// incomplete framebuffer writes its completeness text; a luminance format that is incomplete is
/// replaced by the renderable format with the same meaning (GL_LUMINANCE -> GL_R8,
/// GL_LUMINANCE_ALPHA32F_ARB -> GL_RG32F) with a swizzle so that it samples as (L, L, L, A) like the
/// luminance texture. Writers of a two-channel target put the second value into both .g and .a, so the
/// value lands whichever of the two formats holds it.
class RenderTarget {
public:
    explicit RenderTarget(int size, GLenum internalFormat = GL_RGBA16F_ARB,
                          FramebufferPool& pool = FramebufferPool::instance());
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    /// Binds the size's framebuffer object and depth renderbuffer and attaches this texture as colour 0.
    void bind();
    /// Binds the view's own framebuffer (FramebufferPool::defaultFramebuffer()).
    void unbind();

    GLuint texture() const { return texture_.get(); }
    int size() const { return size_; }
    int poolIndex() const { return poolIndex_; }
    /// The format asked for.
    GLenum internalFormat() const { return internalFormat_; }
    /// The format the texture has: the one asked for, or its renderable fallback.
    GLenum textureFormat() const { return textureFormat_; }
    bool isValid() const { return valid_; }
    /// The GL error's description when !isValid().
    const std::string& error() const { return error_; }
    /// The completeness status found after creation (GL_FRAMEBUFFER_COMPLETE when all went well).
    GLenum status() const { return status_; }

    /// Checks the bound framebuffer and writes its completeness text (one line of "logfile.txt") unless it
    /// is complete. Returns the status.
    static GLenum checkFramebufferStatus();
    /// The text written for an incomplete status, empty for a complete one.
    static std::string statusText(GLenum status);
    /// GL_R8 for GL_LUMINANCE (and LUMINANCE8), GL_RG32F for GL_LUMINANCE_ALPHA32F_ARB, 0 for other formats.
    static GLenum fallbackFormat(GLenum internalFormat);

private:
    bool allocate(GLenum format);

    FramebufferPool& pool_;
    GLenum internalFormat_;
    GLenum textureFormat_;
    int poolIndex_ = -1;
    int width_ = 0;
    int height_ = 0;
    int size_;
    GlTexture texture_;
    bool valid_ = false;
    std::string error_;
    GLenum status_ = 0;
};

}  // namespace tsr
