#pragma once
// What the program tells a trainee and keeps for the instructor: the live proximity read-out (and its
// optional tone), the warning count, the trainee's name, and a record of every finished surgery with its
// session, recording and assessment report.
#include "assessment/Proximity.h"
#include "assessment/Report.h"
#include "records/RecordStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QMainWindow;
class QProgressBar;
class QTimer;

namespace tsr {

class MainGLWidget;
class ProximityTone;
struct SimSnapshot;

namespace feedback {

/// Where the records, their files and the last trainee's name live (relative to bin, like ../Sessions).
inline constexpr const char* kRecordsDir = "../Records";

/// One surgery being assessed in the background.
struct ReportJob {
    records::TraineeRecord record;
    assessment::ReportRequest request;
    assessment::ReportOutcome outcome;
    std::atomic<double> progress{0.0};
    std::atomic<bool> done{false};
    std::thread thread;
};
/// The assessment's outcome into the record: score, warnings, time and bone removed, or why there is none.
void applyOutcome(ReportJob& job);

/// The view's feedback and records: a child of the view (found with of()), installed by the program.
class TraineeFeedback : public QObject {
    Q_OBJECT

public:
    TraineeFeedback(MainGLWidget& view, QMainWindow* window);
    /// Waits for the proximity build and stores every surgery still being assessed.
    ~TraineeFeedback() override;

    /// Builds the proximity field of the loaded labels on a thread of its own.
    void volumeLoaded();
    /// Every frame: the read-out, the tone and the warning count (null: no live bur, e.g. a replay).
    void frame(const SimSnapshot* state);

    /// At Start Surgery: asks for the trainee's name, offering the last one; false when cancelled.
    bool askTrainee();
    void surgeryBegun();
    /// Before the surgery's recording ends: saves its session and recording into ../Records and starts
    /// its assessment. Nothing when nothing was drilled.
    void surgeryEnding();
    /// Stores the records of finished assessments (the poll timer calls it; finishAll waits for all).
    void collectReports(bool wait);

    /// File → Records…
    void openRecords();

    const QString& trainee() const { return trainee_; }
    records::RecordStore* store() { return storeOpen_ ? store_.get() : nullptr; }
    /// The field once built, or null.
    std::shared_ptr<const assessment::ProximityField> field() const;
    bool reportsRunning() const { return !jobs_.empty(); }
    QLabel* warningLabel() const { return warningLabel_; }

    /// Report threads: 2 leaves the rest of the machine to the renderer and the simulation.
    int reportThreads = 2;

private:
    void storeRecord(ReportJob& job);
    void sendWaiting(bool fromTimer);

    MainGLWidget& view_;
    QString trainee_;
    QDateTime started_;
    std::unique_ptr<records::RecordStore> store_;
    bool storeOpen_ = false;
    QString storeError_;

    mutable std::mutex fieldMutex_;
    std::shared_ptr<const assessment::ProximityField> field_;
    std::thread fieldThread_;

    std::unique_ptr<ProximityTone> tone_;
    std::list<std::unique_ptr<ReportJob>> jobs_;
    QTimer* poll_ = nullptr;
    QTimer* retry_ = nullptr;
    QLabel* warningLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    int shownWarnings_ = -1;
};

/// Creates the view's feedback: the Records action in the File menu, the warning count in Session Control,
/// the records store (SQLite, or the server the settings or the environment name).
TraineeFeedback* install(MainGLWidget& view, QMainWindow* window);
/// The view's feedback, or null when the program did not install it (widget tests).
TraineeFeedback* of(const MainGLWidget& view);

// The view's calls, each a no-op without feedback.
void volumeLoaded(MainGLWidget& view);
void frame(MainGLWidget& view, const SimSnapshot* state);
bool askTrainee(MainGLWidget& view);
void surgeryBegun(MainGLWidget& view);
void surgeryEnding(MainGLWidget& view);
/// At exit: every surgery still being assessed is finished and stored.
void finishAll(MainGLWidget& view);

/// A trainee's name as part of a file name: letters, digits, '-' and '_' only, at most 40 characters.
QString fileSafeName(const QString& name);

}  // namespace feedback
}  // namespace tsr
