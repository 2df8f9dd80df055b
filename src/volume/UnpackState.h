#pragma once
// Scoped client pixel-store state for uploads from client memory.
#include <GL/glew.h>

namespace tsr {

/// Tightly packed unpacking (alignment 1, no row length, skips or pixel buffer) for one upload, so a
/// pixel store or unpack buffer left set by other code cannot garble it; restores everything after.
class ScopedTightUnpack {
public:
    ScopedTightUnpack() {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
        if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    }
    ~ScopedTightUnpack() {
        if (unpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
        glPopClientAttrib();
    }
    ScopedTightUnpack(const ScopedTightUnpack&) = delete;
    ScopedTightUnpack& operator=(const ScopedTightUnpack&) = delete;

private:
    GLint unpackBuffer_ = 0;
};

}  // namespace tsr
