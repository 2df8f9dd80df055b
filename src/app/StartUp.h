#pragma once

#include <QString>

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

}  // namespace tsr
