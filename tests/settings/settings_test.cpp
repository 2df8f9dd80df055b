/*
 * Checks the settings values, their XML form and the object that loads, saves and reloads them.
 * writeParameters() and readParameters() turn the values into a document and back on plain
 * streams; ParameterSettings adds the path, the bur index, the observers and the reload thread.
 * Many tests start from distinctValues(), the same values the golden file holds, and damage or
 * shorten that text to see what a read accepts. The tests share the ../Settings directory, and
 * order matters for the default file: the first test expects it to be absent, while a later one
 * writes it and leaves it there.
 */
#include "SettingsFixtures.h"

#include "settings/MemberFunctionHandler.h"
#include "settings/ParameterSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {
namespace {

using test::distinctValues;
using test::goldenPath;
using test::readText;
using test::writeText;

// ParameterSettings derives from ParameterValues. Binding to the base makes EXPECT_EQ compare the
// stored values and leaves out the path, the file time, the bur index and the observers.
const ParameterValues& values(const ParameterSettings& s) {
    return s;
}

TEST(ParameterSettings, DefaultConstructionHasConstructorValuesAndTouchesNoFile) {
    const ParameterSettings s;
    EXPECT_EQ(s.settingsPath, "../Settings/default_settings.xml");
    EXPECT_FALSE(std::filesystem::exists(s.settingsPath));
    EXPECT_FALSE(s.use_stereo);
    EXPECT_TRUE(s.use_background);
    EXPECT_EQ(s.eye_separation, 0.0f);
    EXPECT_EQ(s.focal_length, 2.0f);
    EXPECT_EQ(s.initialTranslation, Vector3());
    EXPECT_EQ(s.mesh_center, Vector3());
    EXPECT_TRUE(s.drill_head_model_filepath.empty());
    EXPECT_EQ(s.settingsFileTime, 0);
    EXPECT_EQ(s.burIndex, 0);
    EXPECT_TRUE(s.observers.empty());
}

TEST(ParameterSettings, KeysAreTheFileFieldsInOrder) {
    const auto& keys = ParameterValues::keys();
    ASSERT_EQ(keys.size(), 121u);
    EXPECT_EQ(keys.front(), "max_elevation_angle");
    EXPECT_EQ(keys[5], "initialTranslation");
    // The spelling is part of the file format, since the key is also the element name in the
    // document. Correcting it would make existing files unreadable.
    EXPECT_EQ(keys[33], "tranisiton_time");
    EXPECT_EQ(keys[89], "seg_cns_blend_value");
    EXPECT_EQ(keys[115], "sound_update_time");
    EXPECT_EQ(keys[116], "proximity_tone");
    EXPECT_EQ(keys.back(), "records_pg_user");
    // A set drops duplicates, so equal sizes mean that no key occurs twice.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(ParameterSettings, WrittenFileMatchesTheGoldenLayout) {
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(writeParameters(out, distinctValues(), &error)) << error;
    const std::string text = out.str();
    if (text != readText(goldenPath())) writeText("golden_actual.xml", text);  // for inspection
    EXPECT_EQ(text, readText(goldenPath())) << "written text saved as golden_actual.xml";

    // rfind() with position 0 can match at the very start alone, which makes this a prefix test.
    // The text stops before the version number, so the archive version may differ.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                         "<!DOCTYPE boost_serialization>\n"
                         "<boost_serialization signature=\"serialization::archive\" version=\"",
                         0),
              0u);
    EXPECT_NE(text.find("<parameter_settings class_id=\"0\" tracking_level=\"0\" version=\"0\">"),
              std::string::npos);
    // class information only on the first Vector3
    EXPECT_NE(text.find("<initialTranslation class_id=\"1\" tracking_level=\"0\" version=\"0\">"),
              std::string::npos);
    EXPECT_NE(text.find("<initialPivotPosition>"), std::string::npos);
    // Two are expected: one on the root object and one on the first Vector3. Later vectors refer
    // to a class that is already described.
    size_t classIds = 0;
    for (size_t at = text.find("class_id="); at != std::string::npos; at = text.find("class_id=", at + 1))
        ++classIds;
    EXPECT_EQ(classIds, 2u);
    EXPECT_NE(text.find("<e>\n\t\t\t<count>3</count>\n\t\t\t<item>"), std::string::npos);
    EXPECT_NE(text.find("&lt;&amp;&quot;&apos;&gt;"), std::string::npos);  // strings are escaped

    size_t previous = 0;
    for (const std::string& key : ParameterValues::keys()) {
        // The tab and the closing bracket keep a key from matching inside a longer name.
        // initialTranslation carries the class attributes, so a space follows its name instead of
        // the bracket.
        const size_t at = text.find("\t<" + key + (key == "initialTranslation" ? " " : ">"));
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key << " out of order";
        previous = at;
    }
}

TEST(ParameterSettings, ReadsTheGoldenFileAndSetsTheBurFromDrillSize) {
    ParameterSettings s;
    std::string error;
    ASSERT_TRUE(s.readFrom(goldenPath(), &error)) << error;
    EXPECT_EQ(values(s), distinctValues());
    EXPECT_EQ(s.burIndex, 0);  // 17.25 is no bur size

    // Only drill_size is set here, so index 3 must be derived from the size during the read. That
    // needs the same float back from the text; ten significant digits, as in 1.725000000e+01, are
    // enough for it.
    ParameterValues bur3 = distinctValues();
    bur3.drill_size = ParameterSettings::burSize(3);
    std::ostringstream out;
    ASSERT_TRUE(writeParameters(out, bur3, &error));
    writeText("bur3.xml", out.str());
    ASSERT_TRUE(s.readFrom("bur3.xml", &error)) << error;
    EXPECT_EQ(s.burIndex, 3);
}

TEST(ParameterSettings, SaveRoundTripsEverythingButStereoAndBackground) {
    ParameterSettings s("../Settings/roundtrip.xml");
    static_cast<ParameterValues&>(s) = distinctValues();
    // Both flags get the opposite of what save() leaves behind. The checks after the call show
    // that it resets them in the object itself, not just in the written file.
    s.use_stereo = true;
    s.use_background = false;
    std::string error;
    ASSERT_TRUE(s.save(&error)) << error;
    EXPECT_FALSE(s.use_stereo);
    EXPECT_TRUE(s.use_background);

    ParameterSettings back("../Settings/roundtrip.xml");
    ASSERT_TRUE(back.load(&error)) << error;
    ParameterValues expected = distinctValues();
    expected.use_stereo = false;
    expected.use_background = true;
    EXPECT_EQ(values(back), expected);
}

// Replaces the first occurrence only, so "</count>" changes the first vector and no other. A
// pattern that is not found fails the test; otherwise a case would silently run on the undamaged
// golden text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ParameterSettings, MalformedDocuments) {
    const std::string golden = readText(goldenPath());
    ASSERT_FALSE(golden.empty());
    // These are the three components of initialTranslation, 6, 6.5 and -2. The tabs and digits
    // must match the golden file exactly, or replaced() finds nothing. The count 4 case also
    // appends a fourth item, so that count and items agree and the array size is the one thing
    // wrong.
    const std::string items =
        "<count>3</count>\n\t\t\t<item>6.000000000e+00</item>\n"
        "\t\t\t<item>6.500000000e+00</item>\n\t\t\t<item>-2.000000000e+00</item>";
    const std::string first = "\t<max_elevation_angle>1.250000000e+00</max_elevation_angle>\n";
    const std::string second = "\t<min_elevation_angle>2.250000000e+00</min_elevation_angle>\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // An empty string is found in every message, so such a case checks that the read fails
        // with some message but not which one.
        const char* error;  // part of the message
    };
    const Case cases[] = {
        {"count 2 reads two components",
         replaced(golden, items,
                  "<count>2</count>\n\t\t\t<item>6.000000000e+00</item>\n\t\t\t<item>6.500000000e+00</item>"),
         true, ""},
        {"count 4 is rejected",
         replaced(golden, items,
                  replaced(items, "<count>3", "<count>4") + "\n\t\t\t<item>1.000000000e+00</item>"),
         false, "array size too short"},
        {"negative count is rejected", replaced(golden, items, replaced(items, "<count>3", "<count>-1")),
         false, ""},
        {"swapped elements", replaced(golden, first + second, second + first), false, "mismatch"},
        // end-tag names longer than the expected one once made the tag check read past the name
        {"longer end tag", replaced(golden, "</max_elevation_angle>", "</max_elevation_angle_and_more>"),
         false, "mismatch"},
        {"longer end tag in a vector", replaced(golden, "</count>", "</count_and_a_lot_more>"), false,
         "mismatch"},
        {"very long end tag", replaced(golden, "</min_elevation_angle>", "</" + std::string(5000, 'm') + ">"),
         false, "too long"},
        {"missing element", replaced(golden, second, ""), false, ""},
        // a bad value names its field and shows the text
        {"text in a number", replaced(golden, "<fbo_size>-170</fbo_size>", "<fbo_size>abc</fbo_size>"), false,
         "the value of fbo_size is not a whole number in range (\"abc\")"},
        {"overflowing integer", replaced(golden, "<fbo_size>-170</", "<fbo_size>99999999999</"), false,
         "the value of fbo_size is not a whole number in range (\"99999999999\")"},
        {"nan is no number", replaced(golden, "<drill_size>1.725000000e+01", "<drill_size>nan"), false,
         "the value of drill_size is not a finite number (\"nan\")"},
        {"float overflow", replaced(golden, "<drill_size>1.725000000e+01", "<drill_size>1e999"), false,
         "the value of drill_size is not a finite number (\"1e999\")"},
        {"double overflow",
         replaced(golden, "<gauss_weight_gold>1.11250000000000000e+01", "<gauss_weight_gold>-1e400"), false,
         "the value of gauss_weight_gold is not a finite number"},
        {"inf in a vector", replaced(golden, "<item>6.500000000e+00</item>", "<item>inf</item>"), false,
         "the value of initialTranslation is not three finite numbers"},
        {"garbage", "this is no settings file\n", false, "not a settings document"},
        {"empty", "", false, "empty"},
        {"white space only", " \n\t\n", false, "empty"},
        {"truncated in the middle", golden.substr(0, golden.size() / 2), false, "truncated"},
        {"truncated in the trailer", golden.substr(0, golden.size() - 5), false, "truncated"},
        {"no end of document", replaced(golden, "</boost_serialization>", ""), false, "end of document"},
        {"other root object name is ignored",
         replaced(golden, "<parameter_settings class_id", "<other class_id"), true, ""},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + golden, true, ""},
        {"larger than the cap", golden + std::string(maxSettingsFileBytes, ' '), false, "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues v;
        // The vector differs from its default, so a failed read that reset the values instead of
        // leaving them alone would be noticed as well.
        v.initialTranslation = Vector3(1, 2, 99);
        const ParameterValues before = v;
        std::istringstream in(c.text);
        std::string error;
        EXPECT_EQ(readParameters(in, v, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_EQ(v, before) << "a failed read changed the values";
            EXPECT_FALSE(error.empty());
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // the archive's own stream message carries whatever errno was left over
            EXPECT_EQ(error.find("input stream error"), std::string::npos) << error;
        } else if (c.text.size() > golden.size()) {
            // Among the accepted documents, the one with the byte-order mark is longer than the
            // golden text, by three bytes, and must give the same values. The count 2 document is
            // shorter and gives a different vector, which is checked after the loop.
            EXPECT_EQ(v, distinctValues());
        }
    }

    // count 2: the third component keeps its previous value
    ParameterValues v;
    v.initialTranslation = Vector3(1, 2, 99);
    std::istringstream in(
        replaced(golden, items,
                 "<count>2</count>\n\t\t\t<item>6.000000000e+00</item>\n\t\t\t<item>6.500000000e+00</item>"));
    std::string error;
    ASSERT_TRUE(readParameters(in, v, &error)) << error;
    EXPECT_EQ(v.initialTranslation, Vector3(6, 6.5f, 99));
}

/// Opens the FIFO's writing end once `done` is set or after two seconds, so that a reader blocked in its
/// open gets an empty file and the test fails instead of hanging.
class FifoUnblocker {
public:
    explicit FifoUnblocker(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    // The flag is set under the mutex so that the change cannot fall between the thread's test of
    // it and its wait, where the wake-up would be lost. Joining keeps the thread from outliving
    // the members it uses.
    ~FifoUnblocker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        // With the predicate, this returns true at once if done_ was set before the wait began,
        // and false when two seconds pass without it.
        if (wake_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; })) return;
        // Without O_NONBLOCK this open would itself block when nobody reads; with it, the call
        // fails and fd is negative. If a reader is waiting, the open lets it continue and the
        // close gives it end of file.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    // Declared last because members are constructed in this order: run() may start at once and
    // needs the path, the mutex, the condition variable and the flag to exist.
    std::thread thread_;
};

TEST(ParameterSettings, UnreadableFilesGiveOneClearMessage) {
    const std::string fifo = "../Settings/fifo.xml", oversize = "../Settings/oversize.xml";
    // mkfifo() fails if the path exists, so a FIFO left by an interrupted run has to go first.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The document is complete and followed by spaces, so its size is the one reason to reject it.
    // It exceeds the cap by the length of the golden text.
    writeText(oversize, readText(goldenPath()) + std::string(maxSettingsFileBytes, ' '));
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {"../Settings/does_not_exist.xml", "No such file"},
        {fifo, "is not a regular file"},
        {"/dev/null", "is not a regular file"},  // a device: /dev/zero once read until memory ran out
        {"../Settings", "is not a regular file"},
        {oversize, "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ParameterSettings s(c.path);
        static_cast<ParameterValues&>(s) = distinctValues();
        std::string error;
        {
            // Lives just around load(). Its destructor ends the wait and joins the thread, so a
            // load that returns promptly does not cost the two seconds.
            FifoUnblocker unblock(fifo);
            EXPECT_FALSE(s.load(&error));
        }
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(values(s), distinctValues());
    }
    std::filesystem::remove(fifo);
}

TEST(ParameterSettings, FocalLengthIsAtLeastTheMinimumOnReadAndWrite) {
    const std::string golden = readText(goldenPath());
    // The first three values lie below the minimum and become 0.01, the fourth is the minimum
    // itself, and 0.5 shows that larger values pass unchanged.
    const std::pair<const char*, float> cases[] = {
        {"0", 0.01f}, {"-3", 0.01f}, {"1e-9", 0.01f}, {"0.01", 0.01f}, {"0.5", 0.5f}};
    for (auto [text, expected] : cases) {
        SCOPED_TRACE(text);
        ParameterValues v;
        std::istringstream in(
            replaced(golden, "<focal_length>1.062500000e+02<", std::string("<focal_length>") + text + "<"));
        std::string error;
        ASSERT_TRUE(readParameters(in, v, &error)) << error;
        EXPECT_FLOAT_EQ(v.focal_length, expected);
    }

    ParameterValues zero = distinctValues();
    zero.focal_length = 0.0f;
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(writeParameters(out, zero, &error)) << error;
    EXPECT_NE(out.str().find("<focal_length>9.999999776e-03</focal_length>"), std::string::npos);  // 0.01f

    ParameterSettings s("../Settings/focal.xml");
    static_cast<ParameterValues&>(s) = zero;
    s.focal_length = -1.0f;
    ASSERT_TRUE(s.save(&error)) << error;
    // save() raises the value in the object too, so memory and file agree afterwards.
    EXPECT_FLOAT_EQ(s.focal_length, 0.01f);
}

TEST(ParameterSettings, SelectBur) {
    struct Case {
        int index;
        float size;
    };
    // The sizes are compared exactly, not approximately, because reading a file finds the bur
    // index again from its size.
    const Case table[] = {{0, 0.06f},        {1, 0.08f},        {2, 0.150230765f}, {3, 0.225346148f},
                          {4, 0.270415395f}, {5, 0.319240391f}, {6, 0.383088470f}, {7, 0.420646161f}};
    ParameterSettings s;
    for (const Case& c : table) {
        s.selectBur(c.index);
        EXPECT_EQ(s.burIndex, c.index);
        EXPECT_EQ(s.drill_size, c.size);
        EXPECT_EQ(ParameterSettings::burSize(c.index), c.size);
    }
    for (int outside : {8, -1}) {
        // Starts both passes from a known bur. An index outside 0 to 7 is stored as given, while
        // the size stays that of bur 2.
        s.selectBur(2);
        s.selectBur(outside);
        EXPECT_EQ(s.burIndex, outside);
        EXPECT_EQ(s.drill_size, 0.150230765f) << "size kept for index " << outside;
    }
}

struct Recorder {
    std::vector<int>* calls;
    int id;
    ParameterSettings* settings = nullptr;
    void record() { calls->push_back(id); }
    void recordAndRegister() {
        record();
        // The new handler calls record(), not this method, and settings is cleared right after, so
        // the registration happens once. Otherwise the second notification would add a further
        // call to the expected four.
        if (settings) settings->addObserver(new MemberFunctionHandler<Recorder>(this, &Recorder::record));
        settings = nullptr;
    }
};

TEST(ParameterSettings, ObserversRunInRegistrationOrder) {
    std::vector<int> calls;
    ParameterSettings s;
    Recorder first{&calls, 1}, second{&calls, 2, &s}, third{&calls, 3};
    // Two observers go straight into the vector and the third through addObserver(), so the
    // expected order also shows that both ways fill the same list.
    s.observers.push_back(new MemberFunctionHandler<Recorder>(&first, &Recorder::record));
    s.observers.push_back(new MemberFunctionHandler<Recorder>(&second, &Recorder::recordAndRegister));
    s.addObserver(new MemberFunctionHandler<Recorder>(&third, &Recorder::record));
    // The second observer makes the list grow while it is being walked. The loop in
    // notifyObservers() therefore has to cope with a vector that may reallocate, and must reach
    // the new last element.
    s.notifyObservers();
    // the observer registered during the notification already runs in it
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 2}));
    calls.clear();
    s.notifyObservers();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 2}));
}

// Writes the values without save(), which would reset use_stereo and use_background. A failed
// ASSERT_TRUE leaves this helper only; the calling test goes on.
void writeSettings(const std::string& path, const ParameterValues& v) {
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(writeParameters(out, v, &error)) << error;
    writeText(path, out.str());
}

// Without a Qt application the re-read waits until applyPendingReload() is called.
TEST(ParameterSettings, ReloadWithoutApplicationWaitsForApplyPendingReload) {
    const std::string path = "../Settings/reload_plain.xml";
    ParameterValues v = distinctValues();
    writeSettings(path, v);
    ParameterSettings s(path);
    ASSERT_TRUE(s.load());
    std::vector<int> calls;
    Recorder r{&calls, 7};
    s.addObserver(new MemberFunctionHandler<Recorder>(&r, &Recorder::record));

    // The file changes after load(), so file and object now differ: 1024 on disk, the old size in
    // memory.
    v.fbo_size = 1024;
    writeSettings(path, v);
    s.startReloadCheck();
    // Once the thread has ended, the members can be read here without a lock.
    s.wait();
    EXPECT_NE(s.settingsFileTime, 0);
    EXPECT_EQ(s.fbo_size, distinctValues().fbo_size) << "the settings thread must not write the values";
    EXPECT_TRUE(calls.empty());

    // The values are taken over and the observers run inside this call, on the calling thread. The
    // result tells whether a re-read was waiting, so the second call returns false and notifies
    // nobody.
    EXPECT_TRUE(s.applyPendingReload());
    EXPECT_EQ(s.fbo_size, 1024);
    EXPECT_EQ(calls, std::vector<int>{7});
    EXPECT_FALSE(s.applyPendingReload());
    EXPECT_EQ(calls.size(), 1u);

    s.startReloadCheck();  // the check runs once per object
    s.wait();
    EXPECT_FALSE(s.applyPendingReload());
}

TEST(ParameterSettings, ReloadSkipsAMissingOrBrokenFile) {
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "removed" : "broken");
        const std::string path = "../Settings/reload_gone.xml";
        writeSettings(path, distinctValues());
        ParameterSettings s(path);
        ASSERT_TRUE(s.load());
        if (remove)
            std::filesystem::remove(path);
        else
            writeText(path, "<?xml version=\"1.0\"?><broken");
        s.startReloadCheck();
        s.wait();
        EXPECT_FALSE(s.applyPendingReload());
        EXPECT_EQ(values(s), distinctValues());
    }
    // startReloadCheck() has no error argument, so the log is where the reason for a skipped
    // reload can be found.
    EXPECT_NE(readText("logfile.txt").find("Settings reload skipped: ../Settings/reload_gone.xml"),
              std::string::npos);
}

TEST(ParameterSettings, FailedSaveKeepsTheOldFile) {
    const std::string path = "../Settings/full_disk.xml";
    // Temporaries left by an earlier interrupted run would make the check for leftovers below
    // fail, so they are removed first.
    for (const auto& entry : std::filesystem::directory_iterator("../Settings"))
        if (entry.path().filename().string().rfind("full_disk.xml.tmp", 0) == 0)
            std::filesystem::remove(entry);
    writeText(path, "old contents\n");
    ParameterSettings s(path);
    static_cast<ParameterValues&>(s) = distinctValues();

    std::string error;
    bool saved = true;
    {
        // Stands in for a full disk: the 121 fields need far more than 1024 bytes, so the write
        // breaks off partway. The limit ends with the block, and the checks run without it.
        test::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        saved = s.save(&error);
    }

    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    // The new text goes to a temporary file beside the target, so a write that breaks off leaves
    // the target untouched.
    EXPECT_EQ(readText(path), "old contents\n");
    for (const auto& entry : std::filesystem::directory_iterator("../Settings"))
        EXPECT_EQ(entry.path().filename().string().find("full_disk.xml.tmp"), std::string::npos)
            << "temporary file left behind";
    EXPECT_NE(readText("logfile.txt").find("Could not write the settings file ../Settings/full_disk.xml"),
              std::string::npos);

    // a NaN would make the next start fail: the save is refused and the old file stays
    s.haptics_depth_offset = std::nan("");
    // The size limit is gone by now and the path is writable, so the NaN is what makes this save
    // fail. The message must name the field.
    EXPECT_FALSE(s.save(&error));
    EXPECT_NE(error.find("haptics_depth_offset"), std::string::npos) << error;
    EXPECT_EQ(readText(path), "old contents\n");

    ParameterSettings nowhere("../NoSuchDirectory/settings.xml");
    EXPECT_FALSE(nowhere.save(&error));
    EXPECT_NE(error.find("../NoSuchDirectory/settings.xml"), std::string::npos) << error;
}

TEST(ParameterSettingsDeathTest, InstanceWithoutSettingsFileEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // instance() finds no file and exits in the child process. The singleton of the parent is not
    // created by this, which lets the next test build it from a valid file.
    std::filesystem::remove(ParameterSettings::defaultSettingsPath);
    EXPECT_EXIT(ParameterSettings::instance(), testing::ExitedWithCode(1),
                "tessaroc: cannot read the settings file ../Settings/default_settings.xml");
}

TEST(ParameterSettings, InstanceReadsTheDefaultFileAndCanBeReplaced) {
    ParameterValues v = distinctValues();
    v.drill_size = ParameterSettings::burSize(5);
    // This must come before the first call of instance(), since that call creates the object and
    // reads the file.
    writeSettings(ParameterSettings::defaultSettingsPath, v);
    ParameterSettings& s = ParameterSettings::instance();
    EXPECT_EQ(&s, &ParameterSettings::instance());
    EXPECT_EQ(s.fbo_size, v.fbo_size);
    EXPECT_EQ(s.burIndex, 5);
    // The test does not call startReloadCheck() on this object; instance() has started the thread
    // by itself.
    s.wait();  // the reload check ran
    EXPECT_NE(s.settingsFileTime, 0);

    ParameterSettings replacement;
    ParameterSettings::setInstanceForTesting(&replacement);
    EXPECT_EQ(&ParameterSettings::instance(), &replacement);
    // Passing null brings the normal instance back. This has to happen before the local
    // replacement is destroyed, or instance() would refer to a dead object.
    ParameterSettings::setInstanceForTesting(nullptr);
    EXPECT_EQ(&ParameterSettings::instance(), &s);
}

TEST(ParameterSettings, LoadRemovesTheTemporariesOfAKilledSave) {
    const std::string path = "../Settings/stale.xml";
    writeSettings(path, distinctValues());
    const pid_t dead = test::deadPid();
    // A temporary is named after the settings file, then ".tmp.", the process id and a number. The
    // id decides: a file of a process that has ended is removed, while one of a running process,
    // here the test itself, may still be being written and stays.
    const std::string stale = path + ".tmp." + std::to_string(dead) + ".0";
    const std::string ours = path + ".tmp." + std::to_string(::getpid()) + ".7";
    writeText(stale, "half a file");
    writeText(ours, "being written");
    ParameterSettings s(path);
    std::string error;
    ASSERT_TRUE(s.load(&error)) << error;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(ours));
    std::filesystem::remove(ours);
}

TEST(ParameterSettings, AFileFromBeforeALaterFieldReadsItsDefault) {
    // the proximity tone and the records server came after the first settings files: they lack them
    std::string older = readText(goldenPath());
    const std::size_t from = older.find("\t<proximity_tone>");
    ASSERT_NE(from, std::string::npos);
    // Cuts from proximity_tone, key 116, up to the closing root tag, which removes the last five
    // of the 121 fields and keeps the document well formed.
    older.erase(from, older.find("</parameter_settings>") - from);
    writeText("older.xml", older);
    ParameterSettings s;
    std::string error;
    ASSERT_TRUE(s.readFrom("older.xml", &error)) << error;
    ParameterValues expected = distinctValues();
    expected.proximity_tone = false;
    expected.records_pg_host.clear();
    expected.records_pg_port = 0;
    expected.records_pg_database.clear();
    expected.records_pg_user.clear();
    EXPECT_EQ(values(s), expected);
    // a file of a version between them keeps what it has
    std::string partial = readText(goldenPath());
    // This cut starts one field later, so proximity_tone stays and the four records fields are
    // missing.
    const std::size_t records = partial.find("\t<records_pg_host>");
    partial.erase(records, partial.find("</parameter_settings>") - records);
    writeText("partial.xml", partial);
    ASSERT_TRUE(s.readFrom("partial.xml", &error)) << error;
    // The object still holds false from the previous read, so true can only come from this file.
    EXPECT_TRUE(s.proximity_tone);
    EXPECT_EQ(s.records_pg_port, 0);
    EXPECT_TRUE(s.records_pg_user.empty());
}

}  // namespace
}  // namespace tsr
