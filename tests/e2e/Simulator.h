#pragma once
// Drives the real program from the run tree on an X server of its own, with real X events (xdotool).

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tsr::e2e {

/// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
/// The voxel bytes of a volume file (after its 20-byte header); empty when the file is not one.
std::vector<unsigned char> volumePayload(const std::string& path);
/// Resident memory of a process in kB (VmRSS), or -1.
long residentKb(qint64 pid);

/// One Xvfb, one running simulator and the xdotool calls that drive it.
class Simulator {
public:
    /// Starts Xvfb on a free display and prepares a sound configuration without a device.
    Simulator();
    /// Ends the program and the X server if they still run.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool serverRunning() const { return xvfb_.state() == QProcess::Running; }
    QString display() const { return display_; }

    /// Starts "./tessaroc" in the working directory and waits for its main window; false on a timeout.
    bool start(std::chrono::seconds timeout);
    /// Waits for the program to end; its exit code, or -1 when it crashed or did not end in time.
    int waitForExit(std::chrono::seconds timeout);
    qint64 pid() const { return program_.processId(); }
    bool running() const { return program_.state() == QProcess::Running; }
    QString standardError() { return QString::fromLocal8Bit(program_.readAllStandardError()); }

    /// Runs xdotool with these arguments; its standard output.
    QString xdotool(const QStringList& args);
    void key(const QString& keys);
    void keyDown(const QString& key);
    void keyUp(const QString& key);
    void type(const QString& text);
    /// Moves the pointer to a point of the main window.
    void moveTo(QPoint windowPoint);
    void click(QPoint windowPoint);
    void focus();

    /// The main window's geometry on the screen.
    QRect windowGeometry();
    /// Where a control of the main window lies, from a replica of the form laid out at the window's size
    /// (same X server, so the same style and fonts).
    QRect controlRect(const char* objectName);
    /// The rectangle of tab `index` of a tab widget, in window coordinates.
    QRect tabRect(const char* tabWidget, int index);
    /// Drags a slider's handle from its minimum to its maximum.
    void dragSliderToMaximum(const char* objectName);
    /// The view's rectangle in window coordinates.
    QRect viewRect();
    /// Picks File -> item (0 Reset Session, 1 Open, 2 Save, 3 Exit) through the menu.
    void fileMenu(int item);
    /// Fills the file dialog that is open with a path and accepts it.
    void answerFileDialog(const QString& path);

    /// Start Surgery, Space, then Control held and released over the sharp bur (up in the tool menu).
    void startSurgeryWithSharpBur();
    /// Holds D while the pointer circles over the middle of the view.
    void drill(std::chrono::milliseconds duration);

    static void sleep(std::chrono::milliseconds ms);

private:
    QProcessEnvironment environment() const;

    QString display_;
    QString configDir_;
    QProcess xvfb_;
    QProcess program_;
    QString window_;
};

}  // namespace tsr::e2e
