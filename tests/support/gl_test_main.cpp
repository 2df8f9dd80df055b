// Main of every GL test: a QApplication with the program's default surface format
// (a compatibility context with the deprecated functions), and GLUT initialised once.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <QApplication>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);  // Mesa answers with its highest compatibility context
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    int glutArgc = 1;
    char glutName[] = "tsr-test";
    char* glutArgv[] = {glutName, nullptr};
    glutInit(&glutArgc, glutArgv);
    return RUN_ALL_TESTS();
}
