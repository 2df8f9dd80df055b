/*
 * Hands out one framebuffer with its depth renderbuffer per square size. A caller asks findEntry()
 * first and calls createEntry() when it gets -1, as createEntry() itself does not look for an
 * existing size. Entries are appended and stay until the pool dies, so an index remains good,
 * while a reference from entry() can dangle once the vector grows.
 */
#include "render/FramebufferPool.h"

#include "loaders/GlResource.h"

#include <GL/glu.h>

namespace tsr {

namespace {
FramebufferPool* testInstance = nullptr;
}

FramebufferPool& FramebufferPool::instance() {
    if (testInstance) return *testInstance;
    static FramebufferPool* pool = new FramebufferPool();  // never destroyed: GL may be gone at exit
    return *pool;
}

void FramebufferPool::setInstanceForTesting(FramebufferPool* replacement) {
    testInstance = replacement;
}

FramebufferPool::~FramebufferPool() {
    for (const Entry& e : entries_) {
        glDeleteRenderbuffers(1, &e.depthRenderbuffer);
        glDeleteFramebuffers(1, &e.framebuffer);
    }
}

int FramebufferPool::findEntry(int size) const {
    for (int i = entryCount() - 1; i >= 0; --i)
        if (entries_[static_cast<size_t>(i)].size == size) return i;
    return -1;
}

int FramebufferPool::createEntry(int size, std::string* error) {
    // An error left by earlier GL calls would otherwise surface at the glGetError() below and be
    // blamed on this entry.
    clearGlErrors();
    GlFramebuffer framebuffer;
    GlRenderbuffer depth;
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    framebuffer.reset(name);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glGenRenderbuffers(1, &name);
    depth.reset(name);
    glBindRenderbuffer(GL_RENDERBUFFER, depth.get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.get());
    const GLenum code = glGetError();
    if (code != GL_NO_ERROR) {
        if (error) *error = reinterpret_cast<const char*>(gluErrorString(code));
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
        return -1;  // the wrappers delete both objects
    }
    // release() hands both names to the entry, so the pool's destructor deletes them and not the
    // local wrappers.
    entries_.push_back({framebuffer.release(), depth.release(), 0, size, 0, 0});
    return entryCount() - 1;
}

}  // namespace tsr
