#pragma once

#include "math/Vector3.h"
#include "settings/HandlerFunctionBase.h"

#include <QThread>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tsr {

/// Every value of the settings file, named by its key, in file order (copyable, no I/O of its own).
struct ParameterValues {
#define TSR_PARAMETER_FIELD(type, key) type key{};
#include "settings/ParameterFields.h"
#undef TSR_PARAMETER_FIELD

    /// Constructor values: vectors (0, 0, 0), strings empty, use_stereo false, use_background true,
    /// eye_separation 0, focal_length 2; every other field 0 until a file supplies it.
    ParameterValues();
    bool operator==(const ParameterValues&) const = default;

    /// The 116 keys in file order.
    static const std::vector<std::string>& keys();

    /// Smallest stereo focal length: 0 would give degenerate frusta. Reads and writes clamp to it.
    static constexpr float minFocalLength = 0.01f;
};

/// Settings files larger than this are refused unread (the file is about 10 KB).
constexpr std::size_t maxSettingsFileBytes = 1u << 20;

/// Reads a whole settings document (a UTF-8 byte-order mark is skipped, at most maxSettingsFileBytes); on
/// failure returns false, fills *error (naming the field where one is at fault) and leaves `values` as it
/// was. A Vector3 whose count is below 3 keeps its remaining components from `values`.
bool readParameters(std::istream& in, ParameterValues& values, std::string* error);
/// Writes a whole settings document (root element "parameter_settings"). Refuses non-finite numbers,
/// which would not read back; focal_length is written as at least minFocalLength.
bool writeParameters(std::ostream& out, const ParameterValues& values, std::string* error);

/// The one settings object: the file values, the current bur, the observers and the start-up reload check
/// (the thread). The reload check reads into a separate object and hands it to the GUI thread.
class ParameterSettings : public QThread, public ParameterValues {
public:
    static constexpr const char* defaultSettingsPath = "../Settings/default_settings.xml";
    static constexpr int burCount = 8;

    /// The process-wide settings: the first call reads defaultSettingsPath (fatal if that fails) and starts
    /// the reload check.
    static ParameterSettings& instance();
    /// nullptr restores the normal instance.
    static void setInstanceForTesting(ParameterSettings* replacement);

    /// Constructor values only; touches no file. If a Qt application exists, the object lives on its thread
    /// so that the reload reaches the GUI thread.
    explicit ParameterSettings(std::string path = defaultSettingsPath);
    /// Waits for the reload check and deletes the observers.
    ~ParameterSettings() override;

    /// Removes stale temporaries of settingsPath left by a killed save, then reads it (see readFrom).
    bool load(std::string* error = nullptr);
    /// Reads a file into the values; on failure nothing changes. burIndex follows the file's drill_size.
    /// Only a regular file of at most maxSettingsFileBytes is opened (a FIFO or device is refused).
    bool readFrom(const std::string& path, std::string* error);
    /// Writes the values as they are, atomically (the old file survives a failure).
    bool saveTo(const std::string& path, std::string* error) const;
    /// The write at exit: use_stereo = false, use_background = true, then saveTo(settingsPath); a failure
    /// is logged and returned.
    bool save(std::string* error = nullptr);

    /// Bur sizes of the eight drill heads (index 0 to 7); other indices give a negative value.
    static float burSize(int index);
    /// Stores burIndex = index; for 0 to 7 also sets drill_size from the bur table.
    void selectBur(int index);

    /// Calls every observer in registration order on the calling thread.
    void notifyObservers();
    /// Appends an observer; the settings object owns it from then on.
    void addObserver(HandlerFunctionBase* observer) { observers.push_back(observer); }

    /// Takes a snapshot of the values for the re-read and starts the thread (once per object).
    void startReloadCheck();
    /// GUI thread: takes over re-read values (settings members keep theirs) and notifies the observers.
    void applyReloaded(const ParameterValues& values);
    /// Without a Qt application the re-read values wait here: applies them (see applyReloaded) and returns
    /// true, or returns false if none are waiting.
    bool applyPendingReload();

    std::string settingsPath;
    int burIndex = 0;
    /// Last-write time of the settings file as seen by the reload check, seconds; 0 until then.
    std::int64_t settingsFileTime = 0;
    /// Owned; called after a re-read in registration order, never removed.
    std::vector<HandlerFunctionBase*> observers;

protected:
    /// The reload check: re-reads the file once if its last-write time differs from settingsFileTime.
    void run() override;

private:
    /// The bur whose size is drill_size, or -1.
    int burIndexOfDrillSize() const;

    ParameterValues reloadBase_;
    /// Held by run() throughout; taken after wait() so that the thread's work is ordered before what
    /// follows by a lock ThreadSanitizer sees (QThread::wait orders it through Qt's uninstrumented mutex).
    std::mutex runMutex_;
    std::mutex pendingMutex_;
    std::optional<ParameterValues> pending_;
};

}  // namespace tsr
