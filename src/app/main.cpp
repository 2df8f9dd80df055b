// The simulator: the application, the view, the main window and its form, the wiring, the splash while
// the view initialises and loads the volume, the event loop, and the settings written back at the end.
#include <GL/glew.h>

#include "app/SessionControls.h"
#include "app/SimulationHost.h"
#include "app/MainGLWidget.h"
#include "app/MainWindowForm.h"
#include "app/ModuleBridge.h"
#include "app/SpecimenChoice.h"
#include "app/StartUp.h"
#include "app/Wiring.h"
#include "app/TraineeFeedback.h"
#include "drilling/DrillingTool.h"
#include "settings/AtomicFile.h"
#include "settings/Log.h"
#include "simulation/CoreReservation.h"
#include "settings/ParameterSettings.h"

#include <GL/freeglut.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPixmap>
#include <QProcess>
#include <QSplashScreen>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // --specimen DIR: the volumes come from an imported specimen instead of the phantom in ../Data
    if (std::string why; !tsr::applySpecimenArgument(argc, argv, &why)) {
        std::fprintf(stderr, "tessaroc: %s\n", why.c_str());
        return 2;
    }

    tsr::reserveCoreForSimulation();
    tsr::setDefaultSurfaceFormat();
    QApplication application(argc, argv);
    {
        // bitmap text and spheres come from GLUT, which must be initialised before its first use
        int glutArgc = 1;
        char name[] = "tessaroc";
        char* glutArgv[] = {name, nullptr};
        glutInit(&glutArgc, glutArgv);
    }

    // what a save killed part-way left behind (the settings folder is swept when the settings load)
    for (const char* folder : {"../Sessions", "../Sessions/autosave", "../Screenshots"})
        tsr::removeStaleTemporariesIn(folder);

    auto* view = new tsr::MainGLWidget();  // becomes a child of the form's layout
    // the view created the drill; without its meshes there is nothing to operate with
    if (const tsr::LoadResult& drill = tsr::DrillingTool::instanceResult(); !drill)
        tsr::refuseStartUp(*view, drill);
    QMainWindow mainWindow;
    tsr::MainWindowForm form;
    form.setupUi(&mainWindow);
    // the native window must exist before the view initialises, or the view's context is not shared with
    // the window's and its pictures never reach the screen
    mainWindow.winId();
    form.gridLayout->addWidget(view);
    view->setForm(&form, &mainWindow);
    tsr::wireMainWindow(*view, mainWindow);
    tsr::addSpecimenMenu(*view, form);
    tsr::feedback::install(*view, &mainWindow);

    QPixmap pixmap("../Data/Textures/splashlogo_small mouse.png");  // missing: an empty splash
    QSplashScreen splash(pixmap);
    splash.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash.show();
    QApplication::processEvents();
    tsr::runSplashPasses(splash, *view);

    mainWindow.showMaximized();
    splash.finish(&mainWindow);
    tsr::announceSpecimen(*view);
    QApplication::exec();

    // an unsaved surgery keeps its recording; the simulation thread feeds the sound, so it stops first
    tsr::sessions::endSurgery(*view);
    tsr::feedback::finishAll(*view);  // the last surgery's record is stored before the program ends
    if (view->simulation) view->simulation->stop();
    std::string error;
    const bool saved = tsr::ParameterSettings::instance().save(&error);
    tsr::bridge::shutdownSound();
    // File -> Open Specimen: the program starts again on the chosen specimen
    if (const std::string next = tsr::takeRestartSpecimen(); !next.empty())
        QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                {"--specimen", QString::fromStdString(next)}, QDir::currentPath());
    if (!saved) {
        // the old file is kept; say so rather than end as if all was well
        std::fprintf(stderr, "tessaroc: the settings could not be saved: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
