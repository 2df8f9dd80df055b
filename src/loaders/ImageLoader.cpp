/*
 * Turns picture files into OpenGL textures. Each file is read into memory, decoded and converted
 * to 8-bit RGB or RGBA by DevIL, then uploaded with tightly packed rows; a picture that fails is
 * replaced by a plain colour. DevIL and OpenGL both act on whatever is currently bound, so the
 * order of generating, binding, loading and uploading matters. Separate helpers draw flat discs in
 * immediate mode and format integers.
 */
#include <GL/glew.h>

#include "loaders/ImageLoader.h"

#include "loaders/FileReading.h"
#include "settings/Log.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

namespace tsr {

namespace {

constexpr int kCubeFaceSize = 512;

/// One DevIL image name, deleted on scope exit.
class ScopedIlImage {
public:
    ScopedIlImage() { ilGenImages(1, &name_); }
    ~ScopedIlImage() { ilDeleteImages(1, &name_); }
    ScopedIlImage(const ScopedIlImage&) = delete;
    ScopedIlImage& operator=(const ScopedIlImage&) = delete;
    // Creating the name does not select it: bind() has to run before loading, because the DevIL
    // calls here name no image and work on the bound one.
    void bind() const { ilBindImage(name_); }

private:
    ILuint name_ = 0;
};

/// Tightly packed rows for the upload; the caller's unpack alignment comes back on scope exit.
class ScopedUnpackAlignment {
public:
    ScopedUnpackAlignment() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_);
        // With GL's default of 4, a row of 5 RGB pixels (15 bytes) would be taken as 16 bytes,
        // shifting every later row and reading beyond the data.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~ScopedUnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, previous_); }
    ScopedUnpackAlignment(const ScopedUnpackAlignment&) = delete;
    ScopedUnpackAlignment& operator=(const ScopedUnpackAlignment&) = delete;

private:
    GLint previous_ = 4;
};

// Loads into the bound image and converts it to `format` bytes, so the upload never reads past the data.
// The file is read here, not by the image library, so that only a regular file of bounded size is opened.
bool loadConverted(const std::string& path, ILenum format, std::string& why) {
    std::string bytes;
    if (!readWholeFile(path, bytes, kMaxImageFileBytes, &why)) return false;
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) {
        why = path + " holds no picture";
        return false;
    }
    const auto size = static_cast<ILuint>(bytes.size());
    // The content decides the type and the extension is only a fallback, so a PNG named .jpg is
    // still decoded as PNG.
    ILenum type = ilDetermineTypeL(bytes.data(), size);
    if (type == IL_TYPE_UNKNOWN) type = ilTypeFromExt(path.c_str());
    if (type == IL_TYPE_UNKNOWN || !ilLoadL(type, bytes.data(), size)) {
        why = path + " is not a picture the image library reads";
        return false;
    }
    if (ilConvertImage(format, IL_UNSIGNED_BYTE) == IL_TRUE) return true;
    why = path + " cannot be converted to 8-bit colour";
    return false;
}

LoadResult loadTexture2D(const std::string& path, unsigned int& texture, bool rgba) {
    initImageLibrary();
    if (rgba) {
        // The origin setting is global DevIL state applied while a picture loads, so it is set
        // before loadConverted and switched off at the end; otherwise later RGB and cube map loads
        // would be flipped too.
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    }
    std::cout << "filename " << path << std::endl;
    // Has to live until glTexImage2D has copied the pixels, since ilGetData points into this
    // image's own storage.
    ScopedIlImage image;
    image.bind();
    std::string why;
    const bool loaded = loadConverted(path, rgba ? IL_RGBA : IL_RGB, why);
    int width = loaded ? ilGetInteger(IL_IMAGE_WIDTH) : 1;
    int height = loaded ? ilGetInteger(IL_IMAGE_HEIGHT) : 1;
    std::cout << "loaded image dimensions h: " << height << " w: " << width << std::endl;

    // A name already held in `texture` is overwritten without being deleted, so releasing it is up
    // to the caller. The new texture stays bound to GL_TEXTURE_2D on return.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded; GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // This belongs to the active texture unit, not to the texture, so it stays in force after the
    // call.
    if (rgba) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    const GLenum format = rgba ? GL_RGBA : GL_RGB;
    const ScopedUnpackAlignment packed;  // rows of 3-byte pixels are not 4-byte aligned in general
    if (loaded) {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                     ilGetData());
    } else {
        const unsigned char white[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), 1, 1, 0, format, GL_UNSIGNED_BYTE, white);
        std::cout << " error in loading image " << path << std::endl;
        Log::instance().line() << "error in loading image " << path << ": " << why;
    }
    if (rgba) ilDisable(IL_ORIGIN_SET);
    return loaded ? LoadResult::success()
                  : LoadResult::failure("error in loading image " + path + ": " + why);
}

}  // namespace

void initImageLibrary() {
    static std::once_flag once;
    // Concurrent first callers wait here until the one running the lambda has finished, so none
    // goes on with DevIL half initialised.
    std::call_once(once, [] {
        ilInit();
        iluInit();
    });
}

LoadResult loadTextureRGBA(const std::string& path, unsigned int& texture) {
    return loadTexture2D(path, texture, true);
}

LoadResult loadTextureRGB(const std::string& path, unsigned int& texture) {
    return loadTexture2D(path, texture, false);
}

LoadResult loadCubeMap(unsigned int& texture) {
    initImageLibrary();
    std::cout << "loading cubemap" << std::endl;
    struct Face {
        const char* file;
        GLenum target;
    };
    // the z pair is crossed: the drill reflections are set up for it
    static const Face faces[6] = {
        {"posx.jpg", GL_TEXTURE_CUBE_MAP_POSITIVE_X}, {"negx.jpg", GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
        {"posy.jpg", GL_TEXTURE_CUBE_MAP_POSITIVE_Y}, {"negy.jpg", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
        {"posz.jpg", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z}, {"negz.jpg", GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
    };

    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    const ScopedUnpackAlignment packed;

    LoadResult all = LoadResult::success();
    for (const Face& face : faces) {
        // A fresh image per face, deleted at the end of each pass, including the pass that leaves
        // through continue.
        ScopedIlImage image;
        image.bind();
        const std::string path = std::string("../Data/Textures/cubemap/") + face.file;
        std::string why;
        bool loaded = loadConverted(path, IL_RGB, why);
        // every face must be 512 x 512 for the cube map to be complete
        if (loaded && (ilGetInteger(IL_IMAGE_WIDTH) != kCubeFaceSize ||
                       ilGetInteger(IL_IMAGE_HEIGHT) != kCubeFaceSize || ilGetInteger(IL_IMAGE_DEPTH) != 1)) {
            iluImageParameter(ILU_FILTER, ILU_BILINEAR);
            // The size is read back after scaling because the upload takes 512 x 512 x 3 bytes
            // from ilGetData whatever the image really holds.
            loaded = iluScale(kCubeFaceSize, kCubeFaceSize, 1) == IL_TRUE &&
                     ilGetInteger(IL_IMAGE_WIDTH) == kCubeFaceSize &&
                     ilGetInteger(IL_IMAGE_HEIGHT) == kCubeFaceSize;
        }
        if (loaded) {
            glTexImage2D(face.target, 0, GL_RGB, kCubeFaceSize, kCubeFaceSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         ilGetData());
            continue;
        }
        std::cout << " error in loading image " << face.file << " " << std::endl;
        Log::instance().line() << " error in loading image " << face.file << " " << why;
        // a face that read but would not scale has no reason yet
        if (all)
            all = LoadResult::failure("error in loading image " + path + ": " +
                                      (why.empty() ? "cannot be scaled to 512 x 512" : why));
        const std::vector<unsigned char> grey(kCubeFaceSize * kCubeFaceSize * 3, 128);
        glTexImage2D(face.target, 0, GL_RGB, kCubeFaceSize, kCubeFaceSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     grey.data());
    }
    return all;
}

void drawDiscSector(float radius, float startAngle, float endAngle, int segments) {
    if (segments <= 0) return;
    // Four segments from 0 to 2 pi give steps of about 1.571. An end angle below the start makes
    // the step negative, which reverses the winding of the triangles.
    const float step = (endAngle - startAngle) / static_cast<float>(segments);
    float angle = startAngle;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < segments; ++i) {
        const float next = angle + step;
        glVertex3f(0.0f, 0.0f, 0.0f);
        glVertex3f(radius * std::cos(angle), radius * std::sin(angle), 0.0f);
        glVertex3f(radius * std::cos(next), radius * std::sin(next), 0.0f);
        // Carrying the angle over gives neighbouring triangles exactly the same edge point, so no
        // gap opens between them.
        angle = next;
    }
    glEnd();
}

void drawDisc(float radius, int segments) {
    drawDiscSector(radius, 0.0f, 6.2831855f, segments);
}

std::string intToText(int n) {
    std::ostringstream s;
    s << n;
    return s.str();
}

}  // namespace tsr
