#pragma once
// Framebuffer objects and depth renderbuffers shared by all render targets of one size.
#include <GL/glew.h>

#include <string>
#include <vector>

namespace tsr {

/// Process-wide pool: one framebuffer object and one depth renderbuffer per square size. Also holds the
/// framebuffer that "unbind" returns to: the view's own (QOpenGLWidget::defaultFramebufferObject(), which
/// changes on resize: the GL view hands it in before every paint); 0 by default.
class FramebufferPool {
public:
    /// One size's shared objects, in the order {framebuffer, depth, 0, size, 0, 0}.
    struct Entry {
        GLuint framebuffer = 0;
        GLuint depthRenderbuffer = 0;
        GLuint secondRenderbuffer = 0;
        int size = 0;
        int width = 0;
        int height = 0;
    };

    static FramebufferPool& instance();
    /// nullptr restores the normal instance.
    static void setInstanceForTesting(FramebufferPool* replacement);

    FramebufferPool() = default;
    /// Deletes the pool's GL objects (a GL context must be current). The singleton is never destroyed.
    ~FramebufferPool();
    FramebufferPool(const FramebufferPool&) = delete;
    FramebufferPool& operator=(const FramebufferPool&) = delete;

    /// Index of the entry of that square size (the last one if several match), or -1.
    int findEntry(int size) const;
    /// Creates and appends the entry of a size, leaving its framebuffer bound. On a GL error nothing is
    /// appended, the objects are deleted, `error` gets the error's description and -1 is returned.
    int createEntry(int size, std::string* error);
    const Entry& entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
    int entryCount() const { return static_cast<int>(entries_.size()); }

    void setDefaultFramebuffer(GLuint framebuffer) { defaultFramebuffer_ = framebuffer; }
    GLuint defaultFramebuffer() const { return defaultFramebuffer_; }

    /// Treats luminance colour formats as not renderable, to exercise the fallback where a driver refuses
    /// them (llvmpipe accepts them).
    void setRefuseLuminanceForTesting(bool refuse) { refuseLuminance_ = refuse; }
    bool refusesLuminance() const { return refuseLuminance_; }

private:
    std::vector<Entry> entries_;
    GLuint defaultFramebuffer_ = 0;
    bool refuseLuminance_ = false;
};

}  // namespace tsr
