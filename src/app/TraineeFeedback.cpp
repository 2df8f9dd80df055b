/*
 * Carries a surgery from the trainee's name prompt to a stored record. askTrainee and surgeryBegun
 * settle who and when; surgeryEnding saves the session and gives a ReportJob its own thread; the
 * poll timer then lets collectReports join finished jobs and store their records. Separately,
 * volumeLoaded builds the proximity field on another thread, and frame picks it up under a mutex
 * once it is there. Widgets, notices and the store are used on the GUI thread, while a job's
 * thread reports back through its atomics. The free functions at the end find the object among the
 * view's children.
 */
#include <GL/glew.h>

#include "app/TraineeFeedback.h"

#include "app/MainGLWidget.h"
#include "app/ModuleBridge.h"
#include "app/RecordsDialog.h"
#include "app/ReplayControls.h"
#include "app/SessionControls.h"
#include "app/SimulationHost.h"
#include "app/SpecimenChoice.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "overlay/Overlay.h"
#include "settings/AtomicFile.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "sound/ProximityTone.h"
#include "sound/SoundModule.h"
#include "volume/VolumeData.h"
#include "volume/VolumeManager.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <chrono>

namespace tsr::feedback {

namespace {

constexpr const char* kLastTraineeFile = "../Records/last_trainee.txt";
constexpr int kPollMs = 200;
constexpr int kRetryMs = 60000;
constexpr int kFieldThreads = 2;

// A missing file, or a directory of that name, gives an empty name. Reading stops at 1024 bytes;
// simplified() drops the newline askTrainee appends, and the 80-character cut matches the one made
// there.
QString readLastTrainee() {
    QFile file(kLastTraineeFile);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(1024)).simplified().left(80);
}

records::ServerConnection serverFromSettings() {
    const ParameterSettings& s = ParameterSettings::instance();
    records::ServerConnection c;
    c.host = QString::fromStdString(s.records_pg_host);
    // A port outside 1 to 65535 falls back to 5432: 0 and 70000 both do, 6000 is kept.
    c.port = s.records_pg_port > 0 && s.records_pg_port < 65536 ? s.records_pg_port : 5432;
    c.database = QString::fromStdString(s.records_pg_database);
    c.user = QString::fromStdString(s.records_pg_user);
    return records::connectionFromEnvironment(c);
}

void notice(MainGLWidget& view, const QString& text) {
    Log::instance().line() << text.toStdString();
    sessions::showNotice(view, text);
}

}  // namespace

// simplified() has already trimmed the ends and merged runs of white space, so each gap becomes
// one underscore. Other characters are dropped, not replaced: "J. Doe 2" gives "J_Doe_2".
QString fileSafeName(const QString& name) {
    QString out;
    for (const QChar c : name.simplified()) {
        if (c == ' ')
            out += '_';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_')
            out += c;
        // At most one character is added per round, so testing after the append stops at exactly
        // 40.
        if (out.size() >= 40) break;
    }
    // A name written wholly in other letters leaves nothing, and the file name still needs a part
    // here.
    return out.isEmpty() ? QStringLiteral("trainee") : out;
}

TraineeFeedback::TraineeFeedback(MainGLWidget& view, QMainWindow* window) : QObject(&view), view_(view) {
    // of() searches for this exact name; with another one the view's calls would silently do
    // nothing.
    setObjectName("traineeFeedback");
    trainee_ = readLastTrainee();

    const records::ServerConnection server = serverFromSettings();
    store_ = std::make_unique<records::RecordStore>(
        QString(kRecordsDir) + "/records.sqlite",
        server.valid() ? std::optional<records::ServerConnection>(server) : std::nullopt);
    const records::StoreResult opened = store_->open();
    // Whether the store can be used is taken from ready(), not from opened.ok: store() hands it
    // out on this flag alone. The message is shown even when opening succeeded.
    storeOpen_ = store_->ready();
    if (!opened.ok) storeError_ = opened.message;
    if (!opened.message.isEmpty()) notice(view_, opened.message);

    // Without a form the label and the bar stay null, which is why later code tests both before
    // use.
    if (MainWindowForm* form = view_.form) {
        // the warning count sits under the session timer
        warningLabel_ = new QLabel("Warnings shown: 0");
        warningLabel_->setObjectName("warning_count_label");
        // indexOf gives -1 when the box is not in this layout; the label then goes to position 0
        // and the bar to 1, still in order.
        const int at = form->verticalLayout_session->indexOf(form->groupBox_50);
        form->verticalLayout_session->insertWidget(at + 1, warningLabel_);
        progress_ = new QProgressBar;
        progress_->setObjectName("assessment_progress");
        progress_->setRange(0, 100);
        progress_->setFormat("Assessing %p%");
        progress_->hide();
        // in the dock, not the status bar: a status bar's height follows even its hidden widgets
        form->verticalLayout_session->insertWidget(at + 2, progress_);
        auto* records = new QAction("Records...", window ? static_cast<QObject*>(window) : this);
        records->setObjectName("actionRecords");
        form->menuHelo->insertAction(form->actionExit, records);
        connect(records, &QAction::triggered, this, [this] { openRecords(); });
    }
    // Created but not started: surgeryEnding starts it with the first job and collectReports stops
    // it when the list is empty.
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, [this] { collectReports(false); });
    retry_ = new QTimer(this);
    connect(retry_, &QTimer::timeout, this, [this] { sendWaiting(true); });
    if (store_->serverConfigured()) retry_->start(kRetryMs);
}

TraineeFeedback::~TraineeFeedback() {
    // The build thread uses this object's mutex and field, so it must end before they are
    // destroyed. Destroying a std::thread that is still joinable would also terminate the program.
    if (fieldThread_.joinable()) fieldThread_.join();
    // the program's exit stored them already (finishAll); this is for every other way out
    for (auto& job : jobs_) {
        if (job->thread.joinable()) job->thread.join();
        applyOutcome(*job);
        // Saves directly instead of through storeRecord, whose notices need a working view: when
        // the view deletes its children, its own destructor has already run.
        if (store()) store_->save(job->record);
    }
}

void TraineeFeedback::volumeLoaded() {
    const VolumeData* volume = view_.volume;
    // The thread is joined only in the destructor, so it stays joinable after finishing and later
    // calls return here: the field is built once per object. The labels are passed as a bare
    // pointer and must outlive the build.
    if (!volume || !volume->labels() || fieldThread_.joinable()) return;
    const int nx = volume->dimX(), ny = volume->dimY(), nz = volume->dimZ();
    const int* labels = volume->labels();  // loaded once at start; drilling changes only the density
    QPointer<TraineeFeedback> self(this);
    fieldThread_ = std::thread([this, self, nx, ny, nz, labels] {
        const auto t0 = std::chrono::steady_clock::now();
        auto built = std::make_shared<const assessment::ProximityField>(
            assessment::ProximityField::build(nx, ny, nz, 0.2f, 0.2f, 0.1f, labels, kFieldThreads));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        {
            // The long build runs outside the lock, which covers only the pointer's hand-over, so
            // a frame never waits for the build.
            std::lock_guard lock(fieldMutex_);
            field_ = std::move(built);
        }
        // the log belongs to the GUI thread
        QMetaObject::invokeMethod(
            this,
            [self, s] {
                // Runs later on the GUI thread, where the object may be gone; the QPointer is then
                // null.
                if (self) Log::instance().line() << "proximity field built in " << s << " s";
            },
            Qt::QueuedConnection);
    });
}

// Returns a copy of the shared pointer, so the caller's field stays alive after the lock is
// released. Null until the build is done.
std::shared_ptr<const assessment::ProximityField> TraineeFeedback::field() const {
    std::lock_guard lock(fieldMutex_);
    return field_;
}

void TraineeFeedback::frame(const SimSnapshot* state) {
    const bool drillMode = state && view_.inputManager && view_.inputManager->mode == Drill && state->active;
    assessment::ProximityReading reading;
    if (drillMode)
        if (const auto f = field()) reading = f->atVolumeFrame(state->proxy, state->burRadius);
    // Filled afresh every frame, so leaving Drill mode, losing the live bur or having no field yet
    // hides the read-out at once.
    ProximityDisplay display;
    display.shown = drillMode && reading.valid;
    display.name = reading.name;
    display.mm = reading.surfaceMm;
    display.band = static_cast<int>(reading.band);
    if (bridge::overlayReady()) Overlay::instance().proximity = display;

    // the tone plays on the drill's sound device, when the settings ask for it
    if (ParameterSettings::instance().proximity_tone && DrillingTool::instance().soundSink) {
        // Made on first need and then kept; switching the setting off, or losing the sound sink,
        // only stops it.
        if (!tone_) tone_ = std::make_unique<ProximityTone>(SoundModule::instance());
        // A distance of -1 stands for no reading. The second argument also needs a turning bur, so
        // a bur held still near a structure passes its distance but false.
        tone_->update(display.shown ? reading.surfaceMm : -1.0f, display.shown && state->spinSpeed > 0.0f);
    } else if (tone_) {
        tone_->stop();
    }

    const int warnings = SurgerySession::instance().currentRecord().warnings;
    // The shown count starts at -1, so the first frame writes the text even for 0; after that the
    // label is touched only when the number changes.
    if (warningLabel_ && warnings != shownWarnings_) {
        warningLabel_->setText(QString("Warnings shown: %1").arg(warnings));
        shownWarnings_ = warnings;
    }
}

bool TraineeFeedback::askTrainee() {
    // Without a text dialog the surgery goes ahead under the name already held.
    if (!view_.dialogs.getText) return true;
    QString name = view_.dialogs.getText("Start Surgery", "Trainee's name:", trainee_);
    if (name.isNull()) return false;  // cancelled: the surgery does not start
    name = name.simplified().left(80);
    if (name.isEmpty()) name = "Unnamed trainee";
    trainee_ = name;
    QDir().mkpath(kRecordsDir);
    const QByteArray bytes = name.toUtf8() + "\n";
    std::string error;
    // Failing to keep the name is only logged: it costs the next run's suggestion, not this
    // surgery.
    if (!writeFileAtomically(kLastTraineeFile, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                             &error))
        Log::instance().line() << "the trainee's name could not be kept in " << kLastTraineeFile << ": "
                               << error;
    return true;
}

void TraineeFeedback::surgeryBegun() {
    started_ = QDateTime::currentDateTimeUtc();
    // Still empty when no name was asked for and none was kept from an earlier run.
    if (trainee_.isEmpty()) trainee_ = "Unnamed trainee";
}

void TraineeFeedback::surgeryEnding() {
    SimulationHost* host = view_.simulation.get();
    if (!host || !host->surgeryActive()) return;
    if (host->thread().snapshot().removalSteps == 0) return;  // nothing drilled: nothing to assess
    // Covers a surgery whose start was not announced: it is then dated from now.
    if (!started_.isValid()) surgeryBegun();
    if (!QDir().mkpath(kRecordsDir)) {
        notice(
            view_,
            QString("The surgery could not be kept for the records: %1 cannot be created").arg(kRecordsDir));
        return;
    }
    const QString stem = QString(kRecordsDir) + "/" + started_.toLocalTime().toString("yyyy-MM-dd_HH-mm-ss") +
                         "_" + fileSafeName(trainee_);
    QString session = stem + ".vd";
    // Keeps an earlier surgery's files when the stem repeats: after "x.vd" come "x_2.vd" and
    // "x_3.vd". Only the session file is tested; the report names derive from the one chosen.
    for (int n = 2; QFileInfo::exists(session); ++n) session = stem + "_" + QString::number(n) + ".vd";
    const std::string sessionPath = session.toLocal8Bit().toStdString();
    std::string recordingError;
    const VolumeResult saved = host->saveSession(sessionPath, &recordingError);
    if (!saved) {
        notice(view_, "The surgery could not be kept for the records: " + session + ": " +
                          QString::fromStdString(saved.message));
        return;
    }
    // A lost recording or specimen tag does not stop the record, unlike a lost session: the
    // recording path stays empty and the assessment still runs.
    if (!recordingError.empty())
        notice(view_, "The surgery's recording could not be kept for the records: " +
                          QString::fromStdString(recordingError));
    if (std::string tagError; !writeSessionSpecimen(sessionPath, &tagError))
        notice(view_, "The surgery's specimen could not be noted: " + QString::fromStdString(tagError));

    auto job = std::make_unique<ReportJob>();
    // Cuts ".vd" and keeps any number, so "x_2.vd" goes with "x_2.json" and "x_2.html".
    const QString base = session.chopped(3);
    records::TraineeRecord& r = job->record;
    r.trainee = trainee_;
    r.started = started_;
    // The live session's time and warnings are provisional: applyOutcome replaces them when the
    // assessment succeeds, and they stand when it fails.
    r.durationS = SurgerySession::instance().currentRecord().elapsedTime;
    r.warnings = SurgerySession::instance().currentRecord().warnings;
    r.sessionPath = session;
    if (recordingError.empty()) r.recordingPath = QString::fromStdString(recordingPathFor(sessionPath));
    r.reportJsonPath = base + ".json";
    r.reportHtmlPath = base + ".html";
    assessment::ReportRequest& q = job->request;
    q.data_dir = VolumeManager::instance().specimenDir();
    q.specimen = currentSpecimenName();
    q.session_path = sessionPath;
    q.recording_path = r.recordingPath.toLocal8Bit().toStdString();
    q.json_out = r.reportJsonPath.toLocal8Bit().toStdString();
    q.html_out = r.reportHtmlPath.toLocal8Bit().toStdString();
    q.threads = reportThreads;
    // The job lives on the heap, so this pointer and the reference r stay valid when the
    // unique_ptr moves into the list.
    ReportJob* j = job.get();
    q.progress = [j](double p) { j->progress = p; };
    job->thread = std::thread([j] {
        // An exception leaving a thread's function would terminate the program, so it becomes a
        // failed outcome.
        try {
            j->outcome = assessment::writeReport(j->request);
        } catch (const std::exception& e) {
            j->outcome.ok = false;
            j->outcome.message = e.what();
        }
        // Set last: once collectReports sees it, the outcome is complete.
        j->done = true;
    });
    jobs_.push_back(std::move(job));
    if (progress_) {
        progress_->setValue(0);
        progress_->show();
    }
    sessions::showNotice(view_, "Assessing the surgery of " + r.trainee + "...");
    poll_->start(kPollMs);
    started_ = QDateTime();  // the next surgery has its own start
}

// With wait false only finished jobs are taken and the GUI is not held up; with wait true each
// join blocks until its report is written.
void TraineeFeedback::collectReports(bool wait) {
    double least = 1.0;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        ReportJob& job = **it;
        if (!wait && !job.done) {
            // The bar follows the job that is furthest behind: 0.8 and 0.35 show 35%.
            least = std::min(least, job.progress.load());
            ++it;
            continue;
        }
        if (job.thread.joinable()) job.thread.join();
        // Must come before the erase, which destroys the job.
        storeRecord(job);
        it = jobs_.erase(it);
    }
    if (progress_) {
        progress_->setVisible(!jobs_.empty());
        progress_->setValue(static_cast<int>(100.0 * least));
    }
    if (jobs_.empty()) poll_->stop();
}

void applyOutcome(ReportJob& job) {
    records::TraineeRecord& r = job.record;
    const assessment::ReportOutcome& o = job.outcome;
    if (o.ok) {
        r.score = o.score;
        r.warnings = o.warnings;
        // A duration of zero is no measurement, so the session's own time stays.
        if (o.duration_s > 0.0) r.durationS = o.duration_s;
        r.removedMm3 = o.removed_mm3;
    } else {
        r.note = "no assessment: " + QString::fromStdString(o.message);
        // Cleared so that the record does not point to reports that were not completed.
        r.reportJsonPath.clear();
        r.reportHtmlPath.clear();
    }
}

// Ends in exactly one notice, the first that applies: not stored, the store's own message, stored
// without assessment, or the score.
void TraineeFeedback::storeRecord(ReportJob& job) {
    applyOutcome(job);
    records::TraineeRecord& r = job.record;
    const assessment::ReportOutcome& o = job.outcome;
    if (!store()) {
        notice(view_, "The record of " + r.trainee + "'s surgery could not be stored: " + storeError_);
        return;
    }
    const records::StoreResult saved = store_->save(r);
    // an open Records dialog lists the new record at once
    if (QWidget* window = view_.window())
        if (auto* open = window->findChild<RecordsDialog*>("recordsDialog")) open->refresh();
    if (!saved.ok) {
        notice(view_, "The record of " + r.trainee + "'s surgery could not be stored: " + saved.message);
        return;
    }
    if (!saved.message.isEmpty()) {
        notice(view_, saved.message);
        return;
    }
    if (!o.ok) {
        notice(view_, "The surgery of " + r.trainee +
                          " is stored, but it could not be assessed: " + QString::fromStdString(o.message));
        return;
    }
    notice(view_, QString("The surgery of %1 is stored: score %2 of 100 (File > Records...)")
                      .arg(r.trainee)
                      .arg(o.score, 0, 'f', 0));
}

// The retry timer passes true and is held back in every mode but Paused; openRecords passes false,
// since the user is then waiting for the records anyway.
void TraineeFeedback::sendWaiting(bool fromTimer) {
    if (!store() || !store_->serverConfigured() || store_->pendingCount() == 0) return;
    // an unreachable server can hold the GUI for its connect timeout: not while the trainee drills
    if (view_.inputManager && view_.inputManager->mode != Paused && fromTimer) return;
    QString error;
    const int sent = store_->sendPending(&error);
    if (sent > 0)
        notice(view_,
               QString("%1 waiting record%2 sent to the records server").arg(sent).arg(sent == 1 ? "" : "s"));
}

void TraineeFeedback::openRecords() {
    if (!store()) {
        notice(view_, "The records cannot be opened: " + storeError_);
        return;
    }
    sendWaiting(false);
    auto* dialog = new RecordsDialog(*store_, view_.window());
    // Closing deletes the dialog, and its destroyed signal is what gives the keyboard back to the
    // view below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &RecordsDialog::reportRequested, this, [this, dialog](const records::TraineeRecord& r) {
        QString error;
        if (!showReportDialog(r.reportHtmlPath, dialog, &error))
            notice(view_, "The report cannot be shown: " + error);
    });
    connect(dialog, &RecordsDialog::replayRequested, this, [this, dialog](const records::TraineeRecord& r) {
        // Closing only schedules the deletion, so the dialog and the record are still valid for
        // the next line.
        dialog->close();
        replay::openReplayFile(view_, r.recordingPath);
    });
    // the view holds the keyboard: the dialog gets it while it is open
    if (QWidget::keyboardGrabber() == &view_) {
        view_.releaseKeyboard();
        QPointer<MainGLWidget> guard(&view_);
        connect(dialog, &QObject::destroyed, &view_, [guard] {
            if (guard && guard->isVisible()) guard->grabKeyboard();
        });
    }
    dialog->show();
}

TraineeFeedback* install(MainGLWidget& view, QMainWindow* window) {
    // A second call returns the first object, so the menu action and the timers are not doubled.
    if (TraineeFeedback* existing = of(view)) return existing;
    return new TraineeFeedback(view, window);
}

TraineeFeedback* of(const MainGLWidget& view) {
    return view.findChild<TraineeFeedback*>("traineeFeedback", Qt::FindDirectChildrenOnly);
}

void volumeLoaded(MainGLWidget& view) {
    if (TraineeFeedback* f = of(view)) f->volumeLoaded();
}

void frame(MainGLWidget& view, const SimSnapshot* state) {
    if (TraineeFeedback* f = of(view)) f->frame(state);
}

bool askTrainee(MainGLWidget& view) {
    TraineeFeedback* f = of(view);
    // Without feedback the answer is yes, so the surgery can start.
    return !f || f->askTrainee();
}

void surgeryBegun(MainGLWidget& view) {
    if (TraineeFeedback* f = of(view)) f->surgeryBegun();
}

void surgeryEnding(MainGLWidget& view) {
    if (TraineeFeedback* f = of(view)) f->surgeryEnding();
}

// Blocks until the running assessments are stored. Call it while the view still works, because
// storeRecord shows notices on it.
void finishAll(MainGLWidget& view) {
    TraineeFeedback* f = of(view);
    if (!f || !f->reportsRunning()) return;
    Log::instance().line() << "waiting for the assessment of the last surgery";
    f->collectReports(true);
}

}  // namespace tsr::feedback
