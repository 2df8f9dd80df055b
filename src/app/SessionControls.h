#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

namespace tsr {
class MainGLWidget;
}

/// The surgery state (start, pause), sessions, help, screenshots and the status bar.
namespace tsr::sessions {

/// "m:ss" of a surgery time in seconds: whole minutes, then the seconds modulo 60 (247 s read 4:07).
QString surgeryTimeText(double seconds);
/// "<dir>/dd_MMM_yyyy_hh_mm_ss.bmp" with English month abbreviations; when that file exists, the first
/// free one of "…_2.bmp", "…_3.bmp", ….
QString screenshotFileName(const QString& directory, const QDateTime& when);
/// Blends the watermark into the lower-left corner (25 from the left, 20 from the bottom): each colour
/// channel becomes the mean of both, dropping the remainder, alpha 255. A picture too small for the
/// watermark is left as it is; returns whether it was blended.
bool blendWatermark(QImage& image, const QImage& watermark);
/// The address of the help page: the build-time host + "/tsr/index.htm", or the installed page.
QUrl helpUrl();

/// The program status line (stays until the next one).
void showStatus(MainGLWidget& view, const QString& text);
/// A notice for a few seconds, after which the program status comes back.
void showNotice(MainGLWidget& view, const QString& text);

void togglePause(MainGLWidget& view);
/// Starts recording a surgery (Start Surgery, and after a reset or load while it runs).
void beginSurgery(MainGLWidget& view);
/// Ends the surgery's recording: kept in ../Sessions/autosave/ when drilled since its last save.
void endSurgery(MainGLWidget& view);
void saveSession(MainGLWidget& view);
void loadSession(MainGLWidget& view);
void resetSession(MainGLWidget& view);
/// The help page in the browser, or in the program's own help window when no browser starts; a running
/// surgery is paused either way.
void showHelp(MainGLWidget& view);
/// Reads the view's framebuffer and saves it as a bitmap in the screenshot directory; returns the file
/// name, empty on failure (which the status bar and the log report).
QString grabFrameBuffer(MainGLWidget& view);
void changeScreenDumpDir(MainGLWidget& view);

}  // namespace tsr::sessions
