#include <GL/glew.h>

#include "app/StartUp.h"

#include "app/MainGLWidget.h"
#include "app/ModuleBridge.h"
#include "app/SimulationHost.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

#include <QApplication>
#include <QSplashScreen>
#include <QSurfaceFormat>

#include <chrono>
#include <thread>

namespace tsr {

void setDefaultSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);  // Mesa answers with its highest compatibility context
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    // the view initialises before its window is shown: a global share context lets its pictures reach the
    // window later
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString splashMessage(int introStep, const QString& previous) {
    switch (introStep) {
        case 0:
        case 1:
            return "   Initializing";
        case 2:
        case 6:
            return "  -Loading Data";
        case 3:
        case 7:
            return "  /Loading Data";
        case 4:
            return "  |Loading Data";
        case 5:
            return "  \\Loading Data";
        case 8:
        case 9:
            return "   Starting the simulator";
        default:
            return previous;
    }
}

QString runSplashPasses(QSplashScreen& splash, const MainGLWidget& view, int passes) {
    QString message;
    for (int pass = 0; pass < passes; ++pass) {
        message = splashMessage(view.introStep, message);
        splash.showMessage(message, Qt::AlignLeft, Qt::black);
        // the update timer fires here: GL set-up, then one intro step per pass
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return message;
}

void refuseStartUp(MainGLWidget& view, const std::string& logLine, const std::string& userLine) {
    // the simulation thread feeds the sound, so it stops first
    if (view.simulation) view.simulation->stop();
    bridge::shutdownSound();
    // the view's constructor created the settings: their one-shot reload check may still run
    ParameterSettings::instance().wait();
    fatalError(logLine, userLine);
}

void refuseStartUp(MainGLWidget& view, const LoadResult& failure) {
    refuseStartUp(view, "Start-up aborted: " + failure.message, failure.message);
}

}  // namespace tsr
