/*
 * Runs the simulator on a private Xvfb server and drives it through short-lived xdotool processes.
 * The constructor brings up the server; start() launches the program and stores the window id that
 * the geometry and focus calls need, so it has to succeed first. Click targets come from a replica
 * of the main window form, laid out in the test process at the real window's size. It yields
 * rectangles in window coordinates, which moveTo() shifts to the screen. The longer sequences
 * chain these calls with fixed sleeps, because xdotool does not report when the program has
 * handled an event.
 */
#include "Simulator.h"

#include "app/MainWindowForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace tsr::e2e {

namespace {

/// Stands in for the GL view in the replica: the view's size hints.
class ViewPlaceholder : public QWidget {
public:
    QSize sizeHint() const override { return {512, 512}; }
    QSize minimumSizeHint() const override { return {256, 256}; }
};

// Kept for the whole process, since Qt allows one application object at a time; ~Simulator resets
// it while its X server is still up.
std::unique_ptr<QApplication> app;

/// The test's own widgets live on the simulator's X server, so the replica lays out like the program.
QApplication& replicaApplication(const QString& display) {
    if (!app) {
        // Qt picks its platform plugin and display while QApplication is constructed, so both
        // variables must be set before. Later calls reuse the object and ignore `display`.
        qputenv("DISPLAY", display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // QApplication keeps references to argc and argv, so they have to outlive it.
        static int argc = 1;
        static char name[] = "tessaroc-e2e";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    return *app;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<unsigned char> volumePayload(const std::string& path) {
    const std::string bytes = readFile(path);
    if (bytes.size() <= 20) return {};
    return std::vector<unsigned char>(bytes.begin() + 20, bytes.end());
}

long residentKb(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is six characters long; stol skips the blanks after it and stops before "kB".
        // A process that has ended has no such line, which leads to -1.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Tries displays 91 to 199, passing over those with a socket or lock file. When none comes up the
// constructor still returns, so callers must check serverRunning().
Simulator::Simulator() {
    for (int n = 91; n < 200; ++n) {
        if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
            continue;
        display_ = QString(":%1").arg(n);
        xvfb_.start("Xvfb", {display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!xvfb_.waitForStarted(5000)) continue;
        // A started process does not yet accept connections; the socket file marks that point.
        // Waits up to 100 x 50 ms = 5 s for it.
        for (int i = 0; i < 100 && !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)); ++i)
            sleep(std::chrono::milliseconds(50));
        if (xvfb_.state() == QProcess::Running) break;
    }
    // no sound card here: OpenAL Soft's own configuration selects its silent backend
    configDir_ = QDir::temp().filePath(QString("tessaroc-e2e-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(configDir_);
    std::ofstream(QDir(configDir_).filePath("alsoft.conf").toStdString()) << "[general]\ndrivers = null\n";
}

Simulator::~Simulator() {
    if (program_.state() == QProcess::Running) {
        program_.kill();
        program_.waitForFinished(5000);
    }
    app.reset();  // its X connection ends before the server
    if (xvfb_.state() == QProcess::Running) {
        // Asks politely first: on SIGTERM Xvfb removes its socket and lock file, which the
        // constructor looks at when it searches for a free display.
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
    }
    QDir(configDir_).removeRecursively();
}

QProcessEnvironment Simulator::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("XDG_CONFIG_DIRS", configDir_);
    // replicaApplication() may have set this in the test's own environment, and the program should
    // not inherit it.
    env.remove("QT_QPA_PLATFORM");
    return env;
}

bool Simulator::start(std::chrono::seconds timeout) {
    program_.setProcessEnvironment(environment());
    program_.setWorkingDirectory(QDir::currentPath());
    program_.start("./tessaroc", {});
    if (!program_.waitForStarted(10000)) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls for a visible window, giving up early if the program ends. The search prints one id
    // per line, and the first is kept.
    while (std::chrono::steady_clock::now() < end && program_.state() == QProcess::Running) {
        const QString found =
            xdotool({"search", "--onlyvisible", "--name", "The Tessaroc Simulator"}).trimmed();
        if (!found.isEmpty()) {
            window_ = found.split('\n').first();
            return true;
        }
        sleep(std::chrono::milliseconds(250));
    }
    return false;
}

int Simulator::waitForExit(std::chrono::seconds timeout) {
    if (!program_.waitForFinished(static_cast<int>(timeout.count() * 1000))) return -1;
    if (program_.exitStatus() != QProcess::NormalExit) return -1;
    return program_.exitCode();
}

// Blocks until xdotool ends, at most 20 s, which keeps successive events in order. Its exit code
// and error output are dropped, so a failed call looks like empty output.
QString Simulator::xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start("xdotool", args);
    p.waitForFinished(20000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void Simulator::key(const QString& keys) {
    xdotool({"key", "--delay", "60", keys});
}
// The key stays pressed on the X server after xdotool has ended, so each call needs its keyUp().
void Simulator::keyDown(const QString& k) {
    xdotool({"keydown", k});
}
void Simulator::keyUp(const QString& k) {
    xdotool({"keyup", k});
}
void Simulator::type(const QString& text) {
    xdotool({"type", "--delay", "20", text});
}

void Simulator::focus() {
    if (!window_.isEmpty()) xdotool({"windowfocus", "--sync", window_});
}

QRect Simulator::windowGeometry() {
    // "Position: 0,0 (screen: 0)" and "Geometry: 1253x827"
    const QString out = xdotool({"getwindowgeometry", window_});
    QRect r;
    for (const QString& line : out.split('\n')) {
        const QString t = line.trimmed();
        if (t.startsWith("Position:")) {
            // Both labels are nine characters long. "Position: 12,30 (screen: 0)" becomes "12,30"
            // and then the point (12, 30); a line that is missing leaves its part of the rectangle
            // at the default.
            const QStringList xy = t.mid(9).trimmed().section(' ', 0, 0).split(',');
            if (xy.size() == 2) r.moveTopLeft(QPoint(xy[0].toInt(), xy[1].toInt()));
        } else if (t.startsWith("Geometry:")) {
            const QStringList wh = t.mid(9).trimmed().split('x');
            if (wh.size() == 2) r.setSize(QSize(wh[0].toInt(), wh[1].toInt()));
        }
    }
    return r;
}

void Simulator::moveTo(QPoint p) {
    const QPoint screen = windowGeometry().topLeft() + p;
    xdotool({"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y())});
}

void Simulator::click(QPoint p) {
    moveTo(p);
    xdotool({"click", "1"});
}

QRect Simulator::controlRect(const char* objectName) {
    replicaApplication(display_);
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    form.gridLayout->addWidget(new ViewPlaceholder);
    // The layout needs a shown window, but this one must not appear on the server, where it could
    // cover the program's.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(windowGeometry().size());
    window.show();
    QApplication::processEvents();
    window.resize(windowGeometry().size());
    QApplication::processEvents();
    const QRect fileTitle = form.menubar->actionGeometry(form.menuHelo->menuAction())
                                .translated(form.menubar->mapTo(&window, QPoint()));
    if (QString(objectName) == "menuHelo") return fileTitle;
    if (QString(objectName).startsWith("fileMenuItem")) {
        // the menu pops up under its title
        const int item = QString(objectName).mid(12).toInt();
        // The replica's menu is never popped up, so it has to be styled and sized here before its
        // items have positions.
        form.menuHelo->ensurePolished();
        form.menuHelo->adjustSize();
        // `item` indexes the menu's action list, in which separators count as well.
        return form.menuHelo->actionGeometry(form.menuHelo->actions().value(item))
            .translated(fileTitle.bottomLeft());
    }
    auto* widget = window.findChild<QWidget*>(objectName);
    if (!widget) return {};
    // the program shows the tab that holds the control by the time it is used
    for (QWidget* page = widget; page->parentWidget(); page = page->parentWidget()) {
        // A tab page sits in the tab widget's internal stack, so the QTabWidget is two parents up.
        // Climbing on to the top also opens outer tabs when they are nested.
        if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
            if (tabs->indexOf(page) >= 0) tabs->setCurrentWidget(page);
    }
    QApplication::processEvents();
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}

QRect Simulator::tabRect(const char* tabWidget, int index) {
    replicaApplication(display_);
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    form.gridLayout->addWidget(new ViewPlaceholder);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(windowGeometry().size());
    window.show();
    QApplication::processEvents();
    window.resize(windowGeometry().size());  // the docks settle only in a second pass
    QApplication::processEvents();
    auto* tabs = window.findChild<QTabWidget*>(tabWidget);
    if (!tabs) return {};
    QTabBar* bar = tabs->tabBar();
    return bar->tabRect(index).translated(bar->mapTo(&window, QPoint(0, 0)));
}

// Presses 5 pixels inside the left edge, so the slider must be at its minimum and its tab open in
// the program; controlRect() switches tabs only in the replica. The last step lands beyond the
// right edge: for a slider from 100 to 300 the pointer goes 105, 115, up to 305.
void Simulator::dragSliderToMaximum(const char* objectName) {
    const QRect r = controlRect(objectName);
    moveTo(QPoint(r.left() + 5, r.center().y()));
    xdotool({"mousedown", "1"});
    for (int x = r.left() + 5; x <= r.right() + 10; x += 10) moveTo(QPoint(x, r.center().y()));
    xdotool({"mouseup", "1"});
}

QRect Simulator::viewRect() {
    replicaApplication(display_);
    QMainWindow window;
    MainWindowForm form;
    form.setupUi(&window);
    auto* view = new ViewPlaceholder;
    form.gridLayout->addWidget(view);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(windowGeometry().size());
    window.show();
    QApplication::processEvents();
    window.resize(windowGeometry().size());  // the docks settle only in a second pass
    QApplication::processEvents();
    return QRect(view->mapTo(&window, QPoint(0, 0)), view->size());
}

void Simulator::fileMenu(int item) {
    // the view holds the keyboard, so the menu is worked with the pointer
    click(controlRect("menuHelo").center());
    sleep(std::chrono::milliseconds(600));
    click(controlRect(("fileMenuItem" + std::to_string(item)).c_str()).center());
}

void Simulator::answerFileDialog(const QString& path) {
    // the dialog opens with its file name field focused
    sleep(std::chrono::milliseconds(1500));
    // Selects any name already in the field, so that typing replaces it.
    key("ctrl+a");
    type(path);
    sleep(std::chrono::milliseconds(200));
    key("Return");
    sleep(std::chrono::milliseconds(1000));
}

void Simulator::startSurgeryWithSharpBur() {
    using namespace std::chrono_literals;
    // the sharp bur at full cutting strength (tab "Drill" of the tools dock), back to "Navigation"
    click(tabRect("tabWidget", 2).center());
    sleep(500ms);
    dragSliderToMaximum("SharpDrill_slider");
    sleep(500ms);
    click(tabRect("tabWidget", 0).center());
    sleep(500ms);
    click(controlRect("toggle_pause_button").center());
    sleep(1500ms);  // the trainee's name, asked at the start of a surgery
    key("ctrl+a");
    type("E2E Trainee");
    key("Return");
    sleep(2s);  // one second to the start-of-operation view
    const QRect view = viewRect();
    moveTo(view.center());
    key("space");
    sleep(500ms);
    keyDown("Control_L");
    sleep(1200ms);  // the menu ignores the pointer for half a second
    // Screen y grows downwards, so this moves up: 50 pixels in a view 600 high.
    moveTo(view.center() - QPoint(0, view.height() / 12));
    sleep(1200ms);
    keyUp("Control_L");
    sleep(1s);
}

void Simulator::drill(std::chrono::milliseconds duration) {
    // with D held the pointer steers the bur sideways: start where the pointer already is, then let it
    // circle a little while the wheel pushes the bur into the bone
    const QRect view = viewRect();
    const QPoint c = view.center();
    moveTo(c);
    sleep(std::chrono::milliseconds(300));
    keyDown("d");
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (i < 6) xdotool({"click", "4"});
        // At 0.3 radians a step, about 21 steps make a full circle of 6 pixels radius. Wheel
        // clicks (button 4 is wheel up) go with the first six steps only.
        const double a = 0.3 * i;
        moveTo(c + QPoint(static_cast<int>(6 * std::cos(a)), static_cast<int>(6 * std::sin(a))));
        sleep(std::chrono::milliseconds(100));
    }
    keyUp("d");
}

void Simulator::sleep(std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
        // Serves the replica's X connection during the wait. The constructor sleeps before any
        // application object need exist, hence the check.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tsr::e2e
