/*
 * Checks specimen folders, lets the user pick one, and ties saved sessions to the specimen they
 * were made on. A folder becomes current at start through applySpecimenArgument, which hands it to
 * VolumeManager; the other functions ask VolumeManager for the current folder and read its
 * description from disk each time they need it. The menu dialog does not swap volumes in the
 * running program: it checks the choice, stores it in a static string and quits the event loop,
 * and takeRestartSpecimen then gives that string up once. The same folder check serves the command
 * line, the dialog's details text and the final opening.
 */
#include <GL/glew.h>

#include "app/SpecimenChoice.h"

#include "app/MainGLWidget.h"
#include "app/MainWindowForm.h"
#include "app/SessionControls.h"
#include "interaction/InputManager.h"
#include "scans/SpecimenInfo.h"
#include "settings/Log.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tsr {

namespace fs = std::filesystem;

namespace {

// The order matters to checkSpecimenFolder: the first file sets the size the later ones are
// compared with. The last, test.vdf, is the one file that may be missing.
constexpr const char* kVolumes[] = {"test_info.vdf", "voxel_data.vdf", "bone_flip.vdf", "test.vdf"};

// Gives a usable description for a folder whose specimen file is missing or unreadable: the error
// text is dropped and the phantom's description stands in. A folder other than the default one
// then takes its last path component as its name, so "../Specimens/left_01" becomes "left_01".
scans::SpecimenInfo infoOf(const std::string& dir) {
    scans::SpecimenInfo info;
    std::string error;
    if (!scans::readSpecimenInfo(dir, info, &error)) {
        info = scans::phantomSpecimen("");
        // Both paths are normalised as text without asking the disk, so "../Specimens/../Data"
        // counts as "../Data", while an absolute path to the same folder counts as different.
        if (fs::path(dir).lexically_normal() != fs::path(kDefaultSpecimenDir).lexically_normal())
            info.name = fs::path(dir).lexically_normal().filename().string();
        // With no date, describe() leaves out the "Imported" line.
        info.date.clear();
    }
    return info;
}

// Builds HTML for the dialog's rich text label. Names, folders and sources are escaped because a
// "<" or "&" in them would otherwise be read as markup.
QString describe(const std::string& dir) {
    const scans::SpecimenInfo info = infoOf(dir);
    QString text = "<b>" + QString::fromStdString(info.name).toHtmlEscaped() + "</b><br>";
    text += "Folder: " + QString::fromStdString(dir).toHtmlEscaped() + "<br>";
    text += "Side: " + QString::fromStdString(info.side()) + " ear<br>";
    text += "Source: " + QString::fromStdString(info.source).toHtmlEscaped() + "<br>";
    text += "Segmentation: " +
            (info.segmented() ? QString::fromStdString(info.labelSource).toHtmlEscaped()
                              : QString("none (bone and air only: no warnings of critical structures)")) +
            "<br>";
    text += QString("Grid: %1 x %2 x %3 voxels of %4 x %5 x %6 mm<br>")
                .arg(info.grid.nx)
                .arg(info.grid.ny)
                .arg(info.grid.nz)
                .arg(info.grid.hx)
                .arg(info.grid.hy)
                .arg(info.grid.hz);
    text += QString("Centre (LPS): %1, %2, %3 mm<br>")
                .arg(info.placement.centre[0], 0, 'f', 1)
                .arg(info.placement.centre[1], 0, 'f', 1)
                .arg(info.placement.centre[2], 0, 'f', 1);
    if (!info.date.empty()) text += "Imported: " + QString::fromStdString(info.date) + "<br>";
    // This runs the whole folder check, so each call reads the volume files again. It only adds a
    // line of text: the Open button stays usable, and openSpecimenDialog repeats the check before
    // it accepts the folder.
    if (!checkSpecimenFolder(dir).empty()) text += "<font color='#b00'>Incomplete: cannot be opened</font>";
    return text;
}

// What main() does after the event loop: start again on the chosen specimen.
std::string& restartSpecimen() {
    // Empty means that no restart was asked for. The string is written just before the event loop
    // is told to quit and emptied by takeRestartSpecimen.
    static std::string dir;
    return dir;
}

}  // namespace

// Stops at the first problem and returns its text, so a folder with several faults reports one at
// a time. Progress goes 0, 20, 40, 60 before the four volumes, then 80 before the colour and
// description files, and 100 only when everything passed.
std::string checkSpecimenFolder(const std::string& dir, const std::function<void(int)>& progress) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return dir + " is not a folder";
    VolumeHeader first;
    int step = 0;
    for (const char* name : kVolumes) {
        if (progress) progress(step++ * 20);
        const std::string path = dir + "/" + name;
        // Progress has already been reported here, so a missing optional volume still takes up its
        // step.
        if (std::strcmp(name, "test.vdf") == 0 && !fs::exists(path, ec)) continue;
        VolumeFileData data;
        const VolumeResult read = readVolumeFile(path, data, HeaderCheck::Dimensions);
        if (!read) return path + ": " + read.message;
        // A zero dimX marks that no size has been taken yet. If the first file is 256 x 256 x 128
        // and bone_flip.vdf is 256 x 256 x 127, the third pass returns the size message.
        if (first.dimX == 0)
            first = data.header;
        else if (data.header.dimX != first.dimX || data.header.dimY != first.dimY ||
                 data.header.dimZ != first.dimZ)
            return path + ": its size differs from the label volume's";
    }
    if (progress) progress(80);
    const std::string colour = dir + "/CV.dat";
    // A missing colour file is accepted; one that is present must hold at least 128 bytes.
    if (fs::exists(colour, ec) && fs::file_size(colour, ec) < 128) return colour + ": not a colour volume";
    if (fs::exists(dir + "/" + scans::kSpecimenFile, ec)) {
        scans::SpecimenInfo info;
        std::string error;
        if (!scans::readSpecimenInfo(dir, info, &error)) return error;
        // The description may be absent, but when present its grid must agree with the volumes,
        // which have all been found equal to the first by now.
        if (info.grid.nx != first.dimX || info.grid.ny != first.dimY || info.grid.nz != first.dimZ)
            return dir + "/" + scans::kSpecimenFile + ": its grid differs from the volumes'";
    }
    if (progress) progress(100);
    return {};
}

// Uses the first --specimen and ignores later ones. The argument array is only read, not changed,
// and error must not be null because it is written without a test.
bool applySpecimenArgument(int argc, char** argv, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--specimen") != 0) continue;
        if (i + 1 >= argc) {
            *error = "--specimen needs a specimen folder";
            return false;
        }
        const std::string dir = argv[i + 1];
        if (const std::string why = checkSpecimenFolder(dir); !why.empty()) {
            *error = dir + " is not a specimen: " + why;
            return false;
        }
        // Reached only after the folder passed the check, so a failed option leaves
        // VolumeManager's folder as it was.
        VolumeManager::instance().setSpecimenDir(dir);
        return true;
    }
    return true;
}

// The default folder is listed without being looked for. When the specimens folder does not exist,
// the error code overload yields no entries and the default stays alone.
std::vector<std::string> listSpecimens() {
    std::vector<std::string> dirs{kDefaultSpecimenDir};
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(kSpecimensDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // an import in progress
        if (entry.is_directory(ec) && fs::exists(entry.path() / "test_info.vdf", ec))
            found.push_back(std::string(kSpecimensDir) + "/" + name);
    }
    // Directory iteration has no defined order; sorting keeps the list the same from run to run.
    // The default folder is added separately, so it stays first.
    std::sort(found.begin(), found.end());
    dirs.insert(dirs.end(), found.begin(), found.end());
    return dirs;
}

std::string currentSpecimenName() {
    return infoOf(VolumeManager::instance().specimenDir()).name;
}

std::string recordingSpecimenName() {
    const std::string& dir = VolumeManager::instance().specimenDir();
    if (fs::path(dir).lexically_normal() == fs::path(kDefaultSpecimenDir).lexically_normal()) return {};
    return currentSpecimenName();
}

void announceSpecimen(MainGLWidget& view) {
    const scans::SpecimenInfo info = infoOf(VolumeManager::instance().specimenDir());
    Log::instance().line() << "specimen: " << info.name << " (" << VolumeManager::instance().specimenDir()
                           << ")";
    if (info.segmented()) return;
    // after the start-up status has been shown, or it would overwrite the notice at once
    const QString text =
        "Specimen \"" + QString::fromStdString(info.name) +
        "\" has no segmentation: drilling works, but no critical structure warns or is assessed.";
    // The view may be destroyed during the delay: as the timer's context object it cancels the
    // call, and the guarded pointer is tested as well.
    QPointer<MainGLWidget> guard(&view);
    QTimer::singleShot(1500, &view, [guard, text] {
        if (guard) sessions::showNotice(*guard, text);
    });
}

std::string sessionSpecimenPath(const std::string& sessionPath) {
    return sessionPath + ".specimen";
}

bool writeSessionSpecimen(const std::string& sessionPath, std::string* error) {
    const std::string path = sessionSpecimenPath(sessionPath);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // the name (what a load is checked against), then the folder (where the export finds the geometry)
    std::error_code ec;
    // The folder is stored as an absolute path, so the tag does not depend on the working
    // directory of whoever reads it later.
    out << currentSpecimenName() << "\n"
        << fs::absolute(VolumeManager::instance().specimenDir(), ec).lexically_normal().string() << "\n";
    // Closing flushes the buffer, so the test that follows also catches a write that fails only at
    // that point.
    out.close();
    if (!out) {
        if (error) *error = path + ": cannot be written";
        return false;
    }
    return true;
}

// A tag that is missing, not a regular file or larger than 4096 bytes counts as no tag, and the
// session is let through. Only the name on the first line is compared, exactly; the folder line is
// not read, so a specimen that was moved but kept its name still matches.
QString sessionSpecimenRefusal(const std::string& sessionPath) {
    const std::string path = sessionSpecimenPath(sessionPath);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > 4096) return {};
    std::ifstream in(path, std::ios::binary);
    std::string name;
    std::getline(in, name);
    const std::string current = currentSpecimenName();
    if (name.empty() || name == current) return {};
    return "This session belongs to the specimen \"" + QString::fromStdString(name) + "\", but \"" +
           QString::fromStdString(current) +
           "\" is open. Open that specimen first (File > Open Specimen...).";
}

namespace {

// Each early return leaves the current specimen open. Nothing here resumes a surgery that was
// paused on entry, so it stays paused after Cancel too.
void openSpecimenDialog(MainGLWidget& view) {
    QWidget* owner = view.window();
    // the surgery waits while the user chooses
    if (view.inputManager && view.inputManager->mode != Paused) sessions::togglePause(view);
    QDialog dialog(owner);
    dialog.setObjectName("openSpecimenDialog");
    dialog.setWindowTitle("Open Specimen");
    auto* list = new QListWidget(&dialog);
    list->setObjectName("specimenList");
    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(512, 256);
    preview->setAlignment(Qt::AlignCenter);
    auto* details = new QLabel(&dialog);
    details->setWordWrap(true);
    details->setTextFormat(Qt::RichText);
    details->setMinimumWidth(512);
    const std::vector<std::string> dirs = listSpecimens();
    const std::string current = fs::path(VolumeManager::instance().specimenDir()).lexically_normal().string();
    for (const std::string& d : dirs) {
        auto* item = new QListWidgetItem(QString::fromStdString(infoOf(d).name), list);
        item->setData(Qt::UserRole, QString::fromStdString(d));
        if (fs::path(d).lexically_normal().string() == current) item->setText(item->text() + " (open)");
    }
    // Row numbers index dirs directly, because the items were added in that order and the list is
    // not sorted. The captured locals outlive the modal exec() below.
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&](int row) {
        if (row < 0) return;
        const std::string d = dirs[static_cast<size_t>(row)];
        QPixmap picture(QString::fromStdString(d + "/" + scans::kPreviewFile));
        if (picture.isNull())
            preview->setText("(no preview)");
        else
            preview->setPixmap(
                picture.scaled(preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        details->setText(describe(d));
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* right = new QVBoxLayout;
    right->addWidget(preview);
    right->addWidget(details, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(list);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    // Must follow the connection above: selecting the first row is what fills the preview and the
    // details for the first time.
    list->setCurrentRow(0);
    // While the view grabs the keyboard, key presses go to it and not to the dialog, so the grab
    // is given up for the time exec() runs.
    view.releaseKeyboard();
    const int result = dialog.exec();
    view.grabKeyboard();
    if (result != QDialog::Accepted || list->currentRow() < 0) return;
    const std::string chosen = dirs[static_cast<size_t>(list->currentRow())];
    if (fs::path(chosen).lexically_normal().string() == current) return;

    // The null button text leaves the dialog without a Cancel button; the check cannot be
    // interrupted.
    QProgressDialog progress("Loading the specimen " + QString::fromStdString(infoOf(chosen).name) + "...",
                             QString(), 0, 100, owner);
    progress.setWindowTitle("Open Specimen");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    const std::string why = checkSpecimenFolder(chosen, [&](int p) {
        progress.setValue(p);
        // The check runs on the GUI thread, so events are handled between volumes to let the
        // progress window repaint.
        QApplication::processEvents();
    });
    progress.close();
    if (!why.empty()) {
        // the current specimen stays as it is
        Log::instance().line() << "Open specimen failed: " << why;
        QMessageBox::warning(
            owner, "Open Specimen",
            "The specimen cannot be opened; the current one stays open.\n\n" + QString::fromStdString(why));
        return;
    }
    const auto answer = QMessageBox::question(owner, "Open Specimen",
                                              "The simulator starts again on \"" +
                                                  QString::fromStdString(infoOf(chosen).name) +
                                                  "\". The current surgery's recording is kept; save the "
                                                  "session first if you want to keep it.\n\nContinue?");
    if (answer != QMessageBox::Yes) return;
    // Stored before quitting, since the code that runs after the event loop picks it up. Any
    // answer but Yes returns earlier and stores nothing.
    restartSpecimen() = chosen;
    QApplication::quit();
}

}  // namespace

void addSpecimenMenu(MainGLWidget& view, MainWindowForm& form) {
    auto* action = new QAction("Open Specimen...", form.menuHelo);
    action->setObjectName("actionOpenSpecimen");
    // below the session items, whose places the tests and the users' habits know
    form.menuHelo->insertSeparator(form.actionExit);
    // Both insertions go directly before Exit, so the later one lands below the separator:
    // separator, Open Specimen..., Exit.
    form.menuHelo->insertAction(form.actionExit, action);
    QObject::connect(action, &QAction::triggered, &view, [&view] { openSpecimenDialog(view); });
}

// Exchanging with an empty string makes the request good for one restart; a second call returns
// empty unless another specimen was chosen meanwhile.
std::string takeRestartSpecimen() {
    return std::exchange(restartSpecimen(), std::string());
}

}  // namespace tsr
