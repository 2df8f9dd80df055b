#include "SettingsFixtures.h"

#include "settings/MemberFunctionHandler.h"
#include "settings/ParameterSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace tsr {
namespace {

struct Probe {
    ParameterSettings* settings = nullptr;
    int calls = 0;
    bool onGuiThread = true;
    int fboSizeSeen = 0;
    void notified() {
        ++calls;
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        fboSizeSeen = settings->fbo_size;
    }
};

void writeSettings(const std::string& path, const ParameterValues& v) {
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(writeParameters(out, v, &error)) << error;
    test::writeText(path, out.str());
}

void processEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// Reloads `path` after changing fbo_size in the file and returns the observer's record.
Probe reload(ParameterSettings& s, const std::string& path) {
    Probe probe;
    probe.settings = &s;
    ParameterValues v = test::distinctValues();
    writeSettings(path, v);
    EXPECT_TRUE(s.load());
    s.addObserver(new MemberFunctionHandler<Probe>(&probe, &Probe::notified));
    v.fbo_size = 2048;
    writeSettings(path, v);

    s.startReloadCheck();
    s.wait();
    EXPECT_EQ(probe.calls, 0) << "the notification must be queued to the GUI thread";
    EXPECT_EQ(s.fbo_size, test::distinctValues().fbo_size);
    EXPECT_FALSE(s.applyPendingReload()) << "with an application the values travel by the event loop";
    processEventsFor(300);
    return probe;
}

TEST(ParameterSettingsReload, NotifiesOnceOnTheGuiThread) {
    int argc = 1;
    char name[] = "settings_reload_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    {
        ParameterSettings s("../Settings/reload_app.xml");
        const Probe probe = reload(s, "../Settings/reload_app.xml");
        EXPECT_EQ(probe.calls, 1);
        EXPECT_TRUE(probe.onGuiThread);
        EXPECT_EQ(probe.fboSizeSeen, 2048) << "observers see the re-read values";
        EXPECT_EQ(s.fbo_size, 2048);
    }

    // created on another thread: the object still delivers to the GUI thread
    std::unique_ptr<ParameterSettings> s;
    std::thread([&] { s = std::make_unique<ParameterSettings>("../Settings/reload_thread.xml"); }).join();
    EXPECT_EQ(s->thread(), app.thread());
    const Probe probe = reload(*s, "../Settings/reload_thread.xml");
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.onGuiThread);

    // destroyed before the event loop delivered: the queued call is dropped with the object
    auto gone = std::make_unique<ParameterSettings>("../Settings/reload_thread.xml");
    ASSERT_TRUE(gone->load());
    gone->startReloadCheck();
    // the thread ends before anyone waits: the destructor's wait() then returns at once, which is when
    // ThreadSanitizer would see the thread's reads and the destructor's frees unordered
    while (!gone->isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gone.reset();
    processEventsFor(100);
}

}  // namespace
}  // namespace tsr
