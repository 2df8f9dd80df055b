#include "settings/ParameterSettings.h"

#include "settings/AtomicFile.h"
#include "settings/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <exception>
#include <iterator>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

// Boost's end-tag check reads the expected name at the index of the parsed name's length, past the end of a
// short name. Every name handed to the archive therefore sits in a zero-padded buffer, and documents with
// longer end-tag names are rejected before parsing.
struct PaddedName {
    static constexpr std::size_t capacity = 64;
    char text[capacity] = {};
    constexpr explicit PaddedName(const char* name) {
        for (std::size_t i = 0; name[i] != 0 && i + 1 < capacity; ++i) text[i] = name[i];
    }
};
constexpr PaddedName vectorName("e");
constexpr PaddedName countName("count");
constexpr PaddedName itemName("item");

/// The "e" element of a Vector3: a count, then that many components (at most three).
struct VectorElements {
    Vector3* v;

    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const {
        const boost::serialization::collection_size_type count(3);
        ar << boost::serialization::make_nvp(countName.text, count);
        for (float& c : v->e) ar << boost::serialization::make_nvp(itemName.text, c);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/) {
        boost::serialization::collection_size_type count(0);
        ar >> boost::serialization::make_nvp(countName.text, count);
        if (static_cast<std::size_t>(count) > 3)
            throw boost::archive::archive_exception(boost::archive::archive_exception::array_size_too_short);
        for (std::size_t i = 0; i < count; ++i) ar >> boost::serialization::make_nvp(itemName.text, v->e[i]);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace
}  // namespace tsr

// a bare element without class information, like a built-in array
BOOST_CLASS_IMPLEMENTATION(tsr::VectorElements, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(tsr::VectorElements, boost::serialization::track_never)

namespace tsr {

// Found by argument-dependent lookup from inside Boost.Serialization.
template <class Archive>
void serialize(Archive& ar, Vector3& v, const unsigned int /*version*/) {
    VectorElements elements{&v};
    ar& boost::serialization::make_nvp(vectorName.text, elements);
}

namespace {

/// What a field's text must be, for the message when it is not.
const char* expectedText(const float&) {
    return "a finite number";
}
const char* expectedText(const double&) {
    return "a finite number";
}
const char* expectedText(const int&) {
    return "a whole number in range";
}
const char* expectedText(const bool&) {
    return "0 or 1";
}
const char* expectedText(const Vector3&) {
    return "three finite numbers";
}
const char* expectedText(const std::string&) {
    return "text";
}

/// The field being parsed on this thread (the reload check parses beside the GUI thread), or null.
struct FieldInProgress {
    const char* key = nullptr;
    const char* expected = nullptr;
};
thread_local FieldInProgress fieldInProgress;

}  // namespace

template <class Archive>
void serialize(Archive& ar, ParameterValues& p, const unsigned int /*version*/) {
#define TSR_PARAMETER_FIELD(type, key)                        \
    {                                                         \
        static constexpr PaddedName name(#key);               \
        fieldInProgress = {#key, expectedText(p.key)};        \
        ar& boost::serialization::make_nvp(name.text, p.key); \
    }
#include "settings/ParameterFields.h"
#undef TSR_PARAMETER_FIELD
    fieldInProgress = {};
}

namespace {

ParameterSettings* replacementSettings = nullptr;

constexpr std::array<float, ParameterSettings::burCount> burSizes = {
    0.06f, 0.08f, 0.150230765f, 0.225346148f, 0.270415395f, 0.319240391f, 0.383088470f, 0.420646161f};

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string tooLarge() {
    return "larger than " + std::to_string(maxSettingsFileBytes) + " bytes: not a settings file";
}

/// The archive imbues its own locale on the stream: keep it away from file streams. Only a regular file
/// is opened (a FIFO would block the open, a device would never end), and at most the cap is read.
bool readWholeFile(const std::string& path, std::string& text, std::string* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, path + " is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxSettingsFileBytes)
        return fail(error, path + " is " + tooLarge());
    // non-blocking, in case the path was swapped for a FIFO since the check
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error, path + " is not a regular file");
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string message = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return fail(error, message);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > maxSettingsFileBytes) {
            ::close(fd);
            return fail(error, path + " is " + tooLarge());
        }
    }
    ::close(fd);
    text = std::move(bytes);
    return true;
}

/// Reads the stream up to one byte past the cap.
bool readCapped(std::istream& input, std::string& text, std::string* error) {
    char chunk[16384];
    while (input.read(chunk, sizeof chunk) || input.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(input.gcount()));
        if (text.size() > maxSettingsFileBytes) return fail(error, "the document is " + tooLarge());
    }
    if (input.bad()) return fail(error, "the document could not be read");
    return true;
}

/// The text of the first <key> element up to the next tag, shortened for a message.
std::string rawValueOf(const std::string& text, const char* key) {
    const std::string open = std::string("<") + key + ">";
    const std::size_t at = text.find(open);
    if (at == std::string::npos) return {};
    const std::size_t start = at + open.size();
    const std::size_t end = text.find('<', start);
    std::string raw = trimmed(text.substr(start, (end == std::string::npos ? text.size() : end) - start));
    if (raw.size() > 40) raw = raw.substr(0, 40) + "...";
    return raw;
}

/// One message for a failed parse: the field at fault where one is known, never a stale errno (the
/// archive appends strerror to its stream errors, whatever set errno last).
std::string parseError(const std::exception& e, const std::string& text, const FieldInProgress& field) {
    const auto* archiveError = dynamic_cast<const boost::archive::archive_exception*>(&e);
    const bool streamError =
        archiveError && archiveError->code == boost::archive::archive_exception::input_stream_error;
    if (!field.key) return streamError ? std::string("the document's XML cannot be read") : e.what();
    if (!streamError) return std::string("at ") + field.key + ": " + e.what();
    std::string message = std::string("the value of ") + field.key + " is not " + field.expected;
    if (std::string raw = rawValueOf(text, field.key); !raw.empty() && raw.find('\n') == std::string::npos)
        message += " (\"" + raw + "\")";
    return message;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// True when every end tag's name fits the padded names (see PaddedName); the check is conservative: it
/// counts every character up to white space or '>'.
bool endTagNamesFit(const std::string& text) {
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 2)) {
        for (std::size_t i = at + 2, length = 0; i < text.size(); ++i, ++length) {
            const char c = text[i];
            if (c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
            if (length + 2 >= PaddedName::capacity) return false;  // name and terminator must fit
        }
    }
    return true;
}

bool isFinite(float v) {
    return std::isfinite(v);
}
bool isFinite(double v) {
    return std::isfinite(v);
}
bool isFinite(const Vector3& v) {
    return std::isfinite(v.e[0]) && std::isfinite(v.e[1]) && std::isfinite(v.e[2]);
}
template <class T>
bool isFinite(const T&) {
    return true;
}
}  // namespace

ParameterValues::ParameterValues() {
    use_stereo = false;
    use_background = true;
    eye_separation = 0.0f;
    focal_length = 2.0f;
}

const std::vector<std::string>& ParameterValues::keys() {
    static const std::vector<std::string> list = {
#define TSR_PARAMETER_FIELD(type, key) #key,
#include "settings/ParameterFields.h"
#undef TSR_PARAMETER_FIELD
    };
    return list;
}

namespace {

// Fields added since the first settings files, last in file order, with the text of their default: a file
// written before a field existed reads as if it held the default.
// The records server's password is never among them (PGPASSWORD or ~/.pgpass).
constexpr std::pair<const char*, const char*> kLaterFields[] = {{"proximity_tone", "0"},
                                                                {"records_pg_host", ""},
                                                                {"records_pg_port", "0"},
                                                                {"records_pg_database", ""},
                                                                {"records_pg_user", ""}};

void addLaterFields(std::string& text) {
    const std::size_t end = text.rfind("</parameter_settings>");
    if (end == std::string::npos) return;  // the parser names what is wrong
    std::string missing;
    for (const auto& [key, value] : kLaterFields)
        if (text.find(std::string("<") + key + ">") == std::string::npos)
            missing += std::string("\t<") + key + ">" + value + "</" + key + ">\n";
    text.insert(end, missing);
}

}  // namespace

bool readParameters(std::istream& input, ParameterValues& values, std::string* error) {
    std::string text;
    if (!readCapped(input, text, error)) return false;
    addLaterFields(text);
    // editors on some systems put a byte-order mark before the declaration
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const std::string body = trimmed(text);
    if (body.empty()) return fail(error, "the document is empty");
    if (body.front() != '<') return fail(error, "not a settings document (no XML)");
    if (!endsWith(body, "</boost_serialization>"))
        return fail(error, "the document is truncated: missing or garbled end of document");
    if (!endTagNamesFit(text)) return fail(error, "element name too long");
    std::istringstream in(text);
    ParameterValues loaded = values;
    fieldInProgress = {};
    try {
        boost::archive::xml_iarchive archive(in);
        archive >> boost::serialization::make_nvp("parameter_settings", loaded);
        // The archive's destructor parses the closing root tag and would throw out of a destructor on a
        // truncated document: check the trailer here and leave the stream failed so that it skips the parse.
        const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.setstate(std::ios::failbit);
        if (trimmed(rest) != "</boost_serialization>")
            return fail(error, "missing or garbled end of document");
    } catch (const std::exception& e) {
        const FieldInProgress field = fieldInProgress;
        fieldInProgress = {};
        return fail(error, parseError(e, text, field));
    }
    loaded.focal_length = std::max(loaded.focal_length, ParameterValues::minFocalLength);
    values = std::move(loaded);
    return true;
}

bool writeParameters(std::ostream& out, const ParameterValues& given, std::string* error) {
    // "nan" and "inf" do not read back: such a file would stop the next start
#define TSR_PARAMETER_FIELD(type, key) \
    if (!isFinite(given.key)) return fail(error, "the value of " #key " is not a finite number");
#include "settings/ParameterFields.h"
#undef TSR_PARAMETER_FIELD
    ParameterValues values = given;
    values.focal_length = std::max(values.focal_length, ParameterValues::minFocalLength);
    try {
        {
            boost::archive::xml_oarchive archive(out);
            archive << boost::serialization::make_nvp("parameter_settings", values);
        }  // the destructor writes the closing root tag
        out.flush();
        if (!out) return fail(error, "output stream error");
    } catch (const std::exception& e) {
        return fail(error, e.what());
    }
    return true;
}

ParameterSettings& ParameterSettings::instance() {
    if (replacementSettings) return *replacementSettings;
    // never destroyed: observers and the GUI use it until the process ends
    static ParameterSettings* settings = [] {
        auto* s = new ParameterSettings();
        std::string error;
        if (!s->load(&error)) {
            fatalError("Could not read the settings file " + s->settingsPath + ": " + error,
                       "cannot read the settings file " + s->settingsPath + " (" + error + ")");
        }
        s->startReloadCheck();
        return s;
    }();
    return *settings;
}

void ParameterSettings::setInstanceForTesting(ParameterSettings* replacement) {
    replacementSettings = replacement;
}

ParameterSettings::ParameterSettings(std::string path) : settingsPath(std::move(path)) {
    // queued calls to this object then run on the GUI thread, whoever created it
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

ParameterSettings::~ParameterSettings() {
    wait();
    { std::lock_guard<std::mutex> finished(runMutex_); }
    for (HandlerFunctionBase* observer : observers) delete observer;
}

bool ParameterSettings::load(std::string* error) {
    removeStaleTemporaries(settingsPath);
    return readFrom(settingsPath, error);
}

bool ParameterSettings::readFrom(const std::string& path, std::string* error) {
    std::string text;
    if (!readWholeFile(path, text, error)) return false;
    std::istringstream in(text);
    if (!readParameters(in, *this, error)) return false;
    const int bur = burIndexOfDrillSize();
    burIndex = bur >= 0 ? bur : 0;
    return true;
}

bool ParameterSettings::saveTo(const std::string& path, std::string* error) const {
    // serialise to memory first: the archive never touches the file stream, and a failure leaves no file
    std::ostringstream text;
    if (!writeParameters(text, *this, error)) return false;
    const std::string bytes = text.str();
    return writeFileAtomically(path, bytes.data(), bytes.size(), error);
}

bool ParameterSettings::save(std::string* error) {
    use_stereo = false;
    use_background = true;
    focal_length = std::max(focal_length, minFocalLength);
    std::string message;
    if (saveTo(settingsPath, &message)) return true;
    Log::instance().line() << "Could not write the settings file " << settingsPath << ": " << message;
    return fail(error, message);
}

float ParameterSettings::burSize(int index) {
    if (index < 0 || index >= burCount) return -1.0f;
    return burSizes[static_cast<std::size_t>(index)];
}

void ParameterSettings::selectBur(int index) {
    burIndex = index;
    if (index >= 0 && index < burCount) drill_size = burSizes[static_cast<std::size_t>(index)];
}

int ParameterSettings::burIndexOfDrillSize() const {
    for (int i = 0; i < burCount; ++i)
        if (burSizes[static_cast<std::size_t>(i)] == drill_size) return i;
    return -1;
}

void ParameterSettings::notifyObservers() {
    // by index: an observer may register another one
    for (std::size_t i = 0; i < observers.size(); ++i) observers[i]->invoke();
}

void ParameterSettings::startReloadCheck() {
    if (isRunning() || isFinished()) return;
    reloadBase_ = *this;
    start();
}

void ParameterSettings::applyReloaded(const ParameterValues& values) {
    // only changed fields are written: the sound thread reads its timing fields without a lock, and the
    // start-up re-read normally finds the file unchanged
#define TSR_PARAMETER_FIELD(type, key) \
    if (!(key == values.key)) key = values.key;
#include "settings/ParameterFields.h"
#undef TSR_PARAMETER_FIELD
    if (const int bur = burIndexOfDrillSize(); bur >= 0) burIndex = bur;
    notifyObservers();
}

bool ParameterSettings::applyPendingReload() {
    std::optional<ParameterValues> values;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        values.swap(pending_);
    }
    if (!values) return false;
    applyReloaded(*values);
    return true;
}

void ParameterSettings::run() {
    std::lock_guard<std::mutex> running(runMutex_);
    boost::system::error_code ec;
    const std::time_t time = boost::filesystem::last_write_time(settingsPath, ec);
    if (ec) {
        // the file went away after start-up: keep the values already read
        Log::instance().line() << "Settings reload skipped: " << settingsPath << ": " << ec.message();
        return;
    }
    if (static_cast<std::int64_t>(time) == settingsFileTime) return;
    settingsFileTime = static_cast<std::int64_t>(time);

    // a broken file now keeps the values already read: only the start-up read is fatal
    ParameterValues values = reloadBase_;
    std::string text, error;
    bool ok = readWholeFile(settingsPath, text, &error);
    if (ok) {
        std::istringstream in(text);
        ok = readParameters(in, values, &error);
    }
    if (!ok) {
        Log::instance().line() << "Settings reload skipped: " << settingsPath << ": " << error;
        return;
    }
    if (QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            this, [this, values = std::move(values)] { applyReloaded(values); }, Qt::QueuedConnection);
        return;
    }
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_ = std::move(values);
}

}  // namespace tsr
