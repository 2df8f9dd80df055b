// Which specimen the program drills: --specimen DIR at start, File -> Open Specimen... while it runs, and
// the specimen name sessions are tagged with.
#pragma once

#include "app/MainWindowForm.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMainWindow;
class QWidget;

namespace tsr {

class MainGLWidget;

/// Imported specimens live in ../Specimens/<name>/; ../Data is the generated phantom.
inline constexpr const char* kSpecimensDir = "../Specimens";

/// Takes "--specimen DIR" out of the arguments and makes DIR the folder the volumes load from. False
/// with `error` when DIR is not a specimen folder; true without the option.
bool applySpecimenArgument(int argc, char** argv, std::string* error);

/// Checks that DIR holds a whole specimen: every volume readable and of one size, the colour volume and
/// a sound specimen.json where present. `progress` gets 0 to 100. Empty when sound, else what is wrong.
std::string checkSpecimenFolder(const std::string& dir, const std::function<void(int)>& progress = {});

/// The folders offered by Open Specimen: ../Data first, then ../Specimens/* that hold a label volume.
std::vector<std::string> listSpecimens();

/// The current specimen's name for sessions, recordings and reports: its specimen.json name, else the
/// folder's name ("Data" for the phantom is reported as "Generated phantom").
std::string currentSpecimenName();

/// The specimen as recordings name it: empty for the generated phantom (as in recordings of format 1).
std::string recordingSpecimenName();

/// Adds File -> Open Specimen... after Save, before Exit.
void addSpecimenMenu(MainGLWidget& view, MainWindowForm& form);

/// Once after the load: tells the user when the specimen has no segmentation.
void announceSpecimen(MainGLWidget& view);

/// The file beside a session that names its specimen (NAME.vd -> NAME.vd.specimen): the specimen's name
/// on the first line, its folder on the second.
std::string sessionSpecimenPath(const std::string& sessionPath);
/// Writes it; false with `error` on failure.
bool writeSessionSpecimen(const std::string& sessionPath, std::string* error);
/// Empty when the session may be loaded on the current specimen (no tag: an older session), else the
/// message refusing it.
QString sessionSpecimenRefusal(const std::string& sessionPath);

}  // namespace tsr

namespace tsr {
/// The specimen folder chosen in Open Specimen, once: main() starts the program again on it.
std::string takeRestartSpecimen();
}  // namespace tsr
