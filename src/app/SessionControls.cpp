/*
 * Carries out the session commands of the main view: starting, pausing and ending a surgery,
 * saving, loading and resetting its volume, showing help and taking screenshots. The simulation,
 * when there is one, owns the running surgery and its recording, and volume changes go through it
 * so that they fall between its steps; without one the volume is used directly. Loading and
 * resetting share a pattern: end the surgery, replace the volume, drop the undo history and
 * renderer caches, restart the timer and begin a new surgery unless paused. Outcomes go to the
 * status bar as short notices, with failures also logged.
 */
#include <GL/glew.h>

#include "app/SessionControls.h"

#include "app/HelpWindow.h"
#include "app/MainGLWidget.h"
#include "app/ModuleBridge.h"
#include "app/RenderControls.h"
#include "app/SimulationHost.h"
#include "app/SpecimenChoice.h"
#include "app/TraineeFeedback.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "render/VolumeRenderer.h"
#include "settings/AtomicFile.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <exception>
#include <functional>
#include <new>
#include <vector>

namespace tsr::sessions {

namespace {

constexpr const char* kSessionFilter = "Session file (*.vd)";
// Relative, like the help and autosave paths, so it depends on the directory the program runs in.
constexpr const char* kSessionDir = "../Sessions";
constexpr const char* kHelpPage = "../help/tsr/index.htm";
// Six seconds, after which the status bar goes back to the program status.
constexpr int kNoticeMs = 6000;

ParameterSettings& settings() {
    return ParameterSettings::instance();
}

// These three buttons are usable only while a surgery runs; togglePause switches them in both
// directions.
void setSurgeryButtonsEnabled(MainGLWidget& view, bool on) {
    if (!view.form) return;
    view.form->toggle_navigation_button_3->setEnabled(on);
    view.form->resetNavigation_button->setEnabled(on);
    view.form->UndoButton->setEnabled(on);
}

// Runs f while the simulation is between steps (directly when there is none).
void withVolume(MainGLWidget& view, const std::function<void()>& f) {
    if (view.simulation)
        view.simulation->withVolume(f);
    else
        f();
}

// After Open or Reset the timer starts again: show it at once, also while paused (no tick writes it).
void refreshTimerLabel(MainGLWidget& view) {
    if (view.form)
        view.form->session_timer_label->setText(
            surgeryTimeText(SurgerySession::instance().currentRecord().elapsedTime));
}

// The simulation clears the history itself when there is one. Otherwise both rings have to be
// emptied together, as each may hold entries for the old voxels.
void clearUndoHistory(MainGLWidget& view) {
    if (view.simulation) {
        view.simulation->clearHistory();
    } else if (view.volume) {
        view.volume->voxelUndoRing.clear();
        view.volume->batchRing.clear();
    }
}

// The log line carries the technical detail, the notice is worded for the user; both are passed in
// because they differ.
void reportFailure(MainGLWidget& view, const std::string& logLine, const QString& notice) {
    Log::instance().line() << logLine;
    showNotice(view, notice);
}

constexpr const char* kAutosaveDir = "../Sessions/autosave";

}  // namespace

// Does nothing while a surgery is active, which lets togglePause call it on every resume: a paused
// surgery simply goes on with its recording.
void beginSurgery(MainGLWidget& view) {
    if (!view.simulation || view.simulation->surgeryActive()) return;
    // the settings as they stand at the start go into the recording, for the report
    std::string text;
    QFile file(QString::fromStdString(settings().settingsPath));
    // The text comes from the settings file on disk. If it cannot be opened the text stays empty
    // and the surgery is started all the same.
    if (file.open(QIODevice::ReadOnly)) text = file.readAll().toStdString();
    std::string error;
    if (!view.simulation->beginSurgery(text, &error))
        reportFailure(view, "Recording not started: " + error,
                      "This surgery is not recorded: " + QString::fromStdString(error));
    else
        feedback::surgeryBegun(view);
}

void endSurgery(MainGLWidget& view) {
    if (!view.simulation) return;
    // Has to come before the simulation ends the surgery and writes its recording, or the feedback
    // would miss the records.
    feedback::surgeryEnding(view);  // into the records, assessed in the background
    std::string error;
    const std::string written = view.simulation->endSurgery(kAutosaveDir, &error);
    // Three outcomes: an error is reported, a written path is logged, and when both strings are
    // empty there was nothing to keep and nothing is said.
    if (!error.empty())
        reportFailure(view, "Autosave of the recording failed: " + error,
                      "The surgery's recording could not be kept: " + QString::fromStdString(error));
    else if (!written.empty())
        Log::instance().line() << "recording kept in " << written;
}

QString surgeryTimeText(double seconds) {
    // Fractions are cut off, and negative or NaN times count as 0 because the comparison fails for
    // them. 125.9 becomes 125 and shows as 2:05; minutes are not carried into hours, so 3725 shows
    // as 62:05.
    const long whole = seconds > 0.0 ? static_cast<long>(seconds) : 0;
    const long s = whole % 60;
    return QString::number(whole / 60) + (s < 10 ? ":0" : ":") + QString::number(s);
}

// The locale is fixed so that month names do not change with the system language. The slash that
// opens the format separates the directory from the name. A second picture in the same second ends
// in _2.bmp, a third in _3.bmp.
QString screenshotFileName(const QString& directory, const QDateTime& when) {
    const QString stem =
        directory + QLocale(QLocale::English, QLocale::UnitedStates).toString(when, "/dd_MMM_yyyy_hh_mm_ss");
    // two pictures in one second must not overwrite each other
    QString name = stem + ".bmp";
    for (int n = 2; QFileInfo::exists(name); ++n) name = stem + "_" + QString::number(n) + ".bmp";
    return name;
}

// Mixes the watermark half and half into the lower left of the picture, 25 pixels from the left
// and 20 above the bottom. Returns false, with the image untouched, when the watermark is null or
// does not fit.
bool blendWatermark(QImage& image, const QImage& watermark) {
    if (watermark.isNull()) return false;
    const int x0 = 25;
    // A picture 600 high with a mark 80 high gives 500, so rows 500 to 579 are blended; a negative
    // result means that the mark is too tall.
    const int y0 = image.height() - watermark.height() - 20;
    // a picture narrower or lower than the watermark keeps its pixels
    if (image.width() < watermark.width() + x0 || y0 < 0) return false;
    // Both images must be 32 bits per pixel before their scan lines can be read as QRgb. The
    // conversion comes after the size check, so a rejected picture keeps its format as well.
    const QImage mark = watermark.convertToFormat(QImage::Format_ARGB32);
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < mark.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(mark.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(image.scanLine(y0 + y)) + x0;
        for (int x = 0; x < mark.width(); ++x) {
            const QRgb a = dst[x], b = src[x];
            // Plain average that ignores the watermark's alpha: 200 and 100 give 150. The result
            // is written as fully opaque.
            dst[x] =
                qRgba((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2, 255);
        }
    }
    return true;
}

// A help host set at build time takes precedence; with none, the local help page is used, made
// absolute for the file URL.
QUrl helpUrl() {
    const QString host = QStringLiteral(TSR_HELP_HOST);
    if (!host.isEmpty()) return QUrl(host + "/tsr/index.htm");
    return QUrl::fromLocalFile(QDir(kHelpPage).absolutePath());
}

void showStatus(MainGLWidget& view, const QString& text) {
    // Remembered so that a notice can give the line back to it later, even if the status changes
    // while the notice is waiting to expire.
    view.programStatus = text;
    if (view.form) view.form->statusbar->showMessage(text);
}

void showNotice(MainGLWidget& view, const QString& text) {
    if (!view.form) return;
    view.form->statusbar->showMessage(text);
    // Each notice takes a new number and its timer remembers it. With notices at 0 and 4 seconds,
    // the first timer fires at 6, sees a newer number and leaves the line alone; the second
    // restores the status at 10.
    const int generation = ++view.noticeGeneration;
    QPointer<MainGLWidget> guard(&view);
    QTimer::singleShot(kNoticeMs, &view, [guard, generation] {
        // only the newest notice gives the line back to the program status
        if (guard && guard->noticeGeneration == generation && guard->form)
            guard->form->statusbar->showMessage(guard->programStatus);
    });
}

// Anything but Paused, Resuming included, counts as running and takes the pausing path below. The
// resuming path returns early.
void togglePause(MainGLWidget& view) {
    InputManager& input = *view.inputManager;
    // The trainee question comes before any change, so declining it leaves the view paused exactly
    // as it was.
    if (input.mode == Paused) {
        // a new surgery names its trainee; resuming a paused one does not ask again
        if (!(view.simulation && view.simulation->surgeryActive()) && !feedback::askTrainee(view)) return;
        input.setMode(Resuming);
        beginSurgery(view);
        // Tested first so that a fade starts only when the background really changes state.
        if (settings().use_background) {
            settings().use_background = false;
            rendering::startBackgroundFade(view, false);  // the skin-model graphics fade out
        }
        if (view.form) view.form->toggle_pause_button->setText("Pause Surgery");
        setSurgeryButtonsEnabled(view, true);
        showStatus(view, "Program status: Surgery procedure in progress.");
        return;
    }
    // Stereo is left on pausing, and the button is set to match; the resuming path does not bring
    // it back.
    if (settings().use_stereo) {
        rendering::toggleStereo(view);
        if (view.form) view.form->toggle_stereo->setChecked(false);
    }
    input.setMode(Paused);
    if (!settings().use_background) {
        settings().use_background = true;
        rendering::startBackgroundFade(view, true);
    }
    input.setCaptured(false);
    if (view.form) view.form->toggle_pause_button->setText("Resume Surgery");
    setSurgeryButtonsEnabled(view, false);
    showStatus(view, "Program status: Surgery procedure paused.");
    bridge::stopSound();
}

void saveSession(MainGLWidget& view) {
    QString name;
    try {
        // An exception from the dialog is logged and ends the command before anything has been
        // touched.
        name = view.dialogs.getSaveFileName("Save session", kSessionDir, kSessionFilter);
    } catch (const std::exception& e) {
        Log::instance().line() << "Save session exception!! :" << e.what();
        return;
    }
    if (name.isEmpty()) return;  // cancelled
    // the Open dialog lists only *.vd: a name typed without an extension gets it
    if (QFileInfo(name).suffix().isEmpty()) name += ".vd";
    if (!view.volume) {
        reportFailure(view, "Save session: no volume loaded",
                      "The session could not be saved: no volume is loaded.");
        return;
    }
    VolumeResult result;
    // The file functions get the name in the system's local 8-bit encoding, while the log lines
    // use UTF-8.
    const std::string path = name.toLocal8Bit().toStdString();
    std::string recordingError;
    if (view.simulation)
        result = view.simulation->saveSession(path, &recordingError);
    else
        result = view.volume->saveData(path);
    // Volume written but recording not: the notice has to say that the session itself is there. If
    // the volume failed too, the next check reports that instead.
    if (result && !recordingError.empty()) {
        reportFailure(view, "Save session: the recording could not be written: " + recordingError,
                      "The session was saved to " + name + ", but its recording could not be written: " +
                          QString::fromStdString(recordingError));
        return;
    }
    if (!result) {
        reportFailure(
            view, "Save session failed: " + name.toStdString() + ": " + result.message,
            "The session could not be saved to " + name + ": " + QString::fromStdString(result.message));
        return;
    }
    // the session remembers its specimen beside it; older sessions have no such file
    if (std::string tagError; !writeSessionSpecimen(path, &tagError)) {
        reportFailure(view, "Save session: " + tagError,
                      "The session was saved to " + name +
                          ", but its specimen could not be noted: " + QString::fromStdString(tagError));
        return;
    }
    showNotice(view, "Session saved to " + name);
}

// Checks everything that can refuse the file before touching the running surgery: dialog, loaded
// volume, specimen, then a trial read. Only after these does it end the surgery and replace the
// voxels.
void loadSession(MainGLWidget& view) {
    QString name;
    try {
        name = view.dialogs.getOpenFileName("Load session", kSessionDir, kSessionFilter);
    } catch (const std::exception& e) {
        Log::instance().line() << "Load session exception!! :" << e.what();
        return;
    }
    if (name.isEmpty()) return;  // cancelled
    if (!view.volume) {
        reportFailure(view, "Load session: no volume loaded",
                      "The session could not be loaded: no volume is loaded.");
        return;
    }
    VolumeResult result;
    const std::string path = name.toLocal8Bit().toStdString();
    if (const QString refusal = sessionSpecimenRefusal(path); !refusal.isEmpty()) {
        reportFailure(view, "Load session refused: " + name.toStdString() + ": " + refusal.toStdString(),
                      refusal);
        return;
    }
    // read first: a file that cannot be loaded leaves the surgery and its recording going on
    VolumeFileData probe;
    result = readVolumeFile(path, probe, HeaderCheck::Session,
                            static_cast<std::size_t>(view.volume->voxelCount()));
    // Drops the trial data, so that it is not held in memory while loadData reads the same file a
    // second time.
    probe = VolumeFileData{};
    if (result) {
        // The old surgery's recording is written while its volume is still in place. The loading
        // then runs between simulation steps, so no step sees half-replaced voxels.
        endSurgery(view);
        withVolume(view, [&] { result = view.volume->loadData(path); });
    }
    // Catches both a failed trial read and a failed loadData, since both leave their outcome in
    // result.
    if (!result) {
        // the store is unchanged: keep the surgery record and the caches too
        reportFailure(
            view, "Load session failed: " + name.toStdString() + ": " + result.message,
            "The session " + name + " could not be loaded: " + QString::fromStdString(result.message));
        return;
    }
    // the undo history belongs to the volume that was replaced
    clearUndoHistory(view);
    if (view.renderer) view.renderer->invalidateCaches();
    SurgerySession::instance().startNewSession();
    refreshTimerLabel(view);
    // While paused no surgery is begun here: the next resume does it through togglePause, which
    // asks for the trainee first.
    if (view.inputManager->mode != Paused) beginSurgery(view);  // a new surgery from the loaded volume
    showNotice(view, "Session loaded from " + name);
}

// Replaces the drilled volume with the bone volume that VolumeManager names. The current surgery
// is ended first, so its recording is kept before the voxels change.
void resetSession(MainGLWidget& view) {
    if (!view.volume) return;
    endSurgery(view);
    VolumeResult result;
    withVolume(view, [&] {
        result = view.volume->loadBoneData(VolumeManager::instance().boneVolumePath());
        // Committed in the same call as the loading, so no simulation step can run between the
        // two, and skipped if the loading failed.
        if (result) view.volume->commitWholeVolume();
    });
    if (!result) {
        reportFailure(view, std::string("Reset session failed: ") + result.message,
                      "The session could not be reset: " + QString::fromStdString(result.message));
        return;
    }
    // one U after a reset must not re-drill the fresh volume
    clearUndoHistory(view);
    if (view.inputManager->mode != Paused) beginSurgery(view);
    if (view.renderer) view.renderer->invalidateCaches();
    SurgerySession::instance().startNewSession();
    refreshTimerLabel(view);
}

void showHelp(MainGLWidget& view) {
    if (!view.dialogs.openUrl(helpUrl())) {
        Log::instance().line() << "failed to open browser: the help opens in the program";
        QWidget* owner = view.window();
        // Has to be looked up before showHelpWindow, which may create the window. If one was
        // already open, the keyboard has been released and the connection made, and a second
        // connection would only repeat the grab.
        const bool opened = owner->findChild<HelpWindow*>("helpWindow", Qt::FindDirectChildrenOnly);
        HelpWindow* help = showHelpWindow(QUrl::fromLocalFile(QDir(kHelpPage).absolutePath()), owner);
        if (!opened) {
            // the view holds the keyboard: let the help window be scrolled and searched while it is open
            view.releaseKeyboard();
            QPointer<MainGLWidget> guard(&view);
            // Takes the keyboard back when the help window is destroyed, provided that the view
            // still exists and is visible.
            QObject::connect(help, &QObject::destroyed, &view, [guard] {
                if (guard && guard->isVisible()) guard->grabKeyboard();
            });
        }
    }
    // Tested because togglePause works both ways: called while paused it would resume the surgery.
    // Applies to the browser and the built-in help alike.
    if (view.inputManager->mode != Paused) togglePause(view);  // the surgery waits while the help is read
}

// Reads the shown frame, adds the watermark and writes a BMP into the screenshot directory.
// Returns the file name, or an empty string if any step failed.
QString grabFrameBuffer(MainGLWidget& view) {
    const int w = view.pixelSize().width();
    const int h = view.pixelSize().height();
    if (w <= 0 || h <= 0) return {};
    std::vector<unsigned char> pixels;
    try {
        // Widened before multiplying so that large views cannot overflow int; 1920 by 1080 needs
        // 8,294,400 bytes. Allocated before the GL context is made current, so the failure path
        // has no GL state to undo.
        pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        Log::instance().line() << "unable to allocate memory for framebuffer grabbing: in grabFrameBuffer() ";
        return {};
    }
    view.makeCurrent();
    // the view draws into its own framebuffer object: that is what the trainee sees
    glBindFramebuffer(GL_FRAMEBUFFER, view.defaultFramebufferObject());
    // A framebuffer object has colour attachments and no front buffer, so GL_FRONT is valid only
    // when the view draws into framebuffer 0.
    glReadBuffer(view.defaultFramebufferObject() ? GL_COLOR_ATTACHMENT0 : GL_FRONT);
    // The pack settings are saved and restored around the read because other GL code may rely on
    // its own. With the values set here rows are tightly packed, w * 4 bytes each, which is the
    // stride given to QImage below.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glPopClientAttrib();
    view.doneCurrent();

    // GL rows run bottom-up; the shown picture is opaque whatever alpha the targets left
    QImage image = QImage(pixels.data(), w, h, w * 4, QImage::Format_ARGB32).mirrored(false, true);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] |= 0xff000000u;
    }
    // The result is ignored on purpose of the flow: without a fitting watermark the picture is
    // saved as it is.
    blendWatermark(image, view.watermark);

    const QString name = screenshotFileName(view.screenshotDir.path(), QDateTime::currentDateTime());
    // Encoded in memory first, so a failed encoding creates no file, and the finished bytes then
    // go to disk in one atomic write.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    std::string error;
    if (!image.save(&buffer, "BMP")) error = "the image could not be encoded";
    if (error.empty() &&
        !writeFileAtomically(name.toLocal8Bit().toStdString(), bytes.constData(),
                             static_cast<std::size_t>(bytes.size()), &error) &&
        error.empty()) {
        error = "the file could not be written";
    }
    if (!error.empty()) {
        reportFailure(view, "Screenshot failed: " + name.toStdString() + ": " + error,
                      "The screenshot could not be saved to " + name + ": " + QString::fromStdString(error));
        return {};
    }
    showNotice(view, "Screenshot saved to " + name);
    return name;
}

void changeScreenDumpDir(MainGLWidget& view) {
    const QString dir = view.dialogs.getExistingDirectory("Open Directory", view.screenshotDir.path());
    if (dir.isEmpty()) return;  // cancelled: the directory stays
    view.screenshotDir = QDir(dir);
    if (view.form) view.form->ScreendumblineEdit->setText(view.screenshotDir.path());
}

}  // namespace tsr::sessions
