#pragma once

#include "settings/LoadResult.h"

#include <QString>

#include <string>

class QSplashScreen;

namespace tsr {

class MainGLWidget;

/// The GL format every context of the program gets: a compatibility context with the deprecated
/// functions (display lists, immediate mode, luminance textures). Call before the QApplication exists.
void setDefaultSurfaceFormat();

/// The splash text for an intro step; above 9 the previous text stays.
QString splashMessage(int introStep, const QString& previous);

/// The nine splash passes: show the intro's message, let the update timer run the view's first ticks
/// (GL set-up, then the intro, which loads the volume), wait 100 ms. Returns the last message shown.
QString runSplashPasses(QSplashScreen& splash, const MainGLWidget& view, int passes = 9);

/// The one way the program gives up at start-up: stops the simulation thread, the sound thread (OpenAL
/// released, or exit can abort while it mixes) and the settings thread, then writes logLine to the log,
/// "tessaroc: <userLine>" to stderr and exits with status 1. Call once the view exists.
[[noreturn]] void refuseStartUp(MainGLWidget& view, const std::string& logLine, const std::string& userLine);
/// The same for a failed load: its message goes to stderr, "Start-up aborted: <message>" to the log.
[[noreturn]] void refuseStartUp(MainGLWidget& view, const LoadResult& failure);

}  // namespace tsr
