/*
 * Keeps trainee records in a local SQLite file and, when a server is configured, on a PostgreSQL
 * server, with the local file as the waiting queue. A save first sends what waits, then inserts
 * the new record on the server; if either cannot reach it, the record goes into the local table
 * marked pending. Listing reads the server rows plus the local pending ones and sorts the merged
 * result in memory. Both databases share one schema and the same insert and select helpers, told
 * apart by connection name. Nothing works before `open` has prepared the local file.
 */
#include "records/RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace tsr::records {

namespace {

// Qt connection names are global to the process, so each store takes its own number; two stores
// sharing a name would replace each other's connection.
std::atomic<int> storeCounter{0};

// The insert pairs these names with kPlaceholders by position, so both lists must keep the same
// order and length. `id` is left out because the database assigns it.
constexpr const char* kColumns =
    "uid, trainee, started_utc, duration_s, score, warnings, removed_mm3, session_path, recording_path, "
    "report_json, report_html, note, pending";
constexpr const char* kPlaceholders =
    ":uid, :trainee, :started_utc, :duration_s, :score, :warnings, :removed_mm3, :session_path, "
    ":recording_path, :report_json, :report_html, :note, :pending";

// Never returns an empty text: prepareSchema and save take an empty error to mean success, so a
// driver that reports a blank message must still yield something.
QString errorText(const QSqlError& e) {
    QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Converts to UTC before writing, so 14:30 at +02:00 is stored as 12:30 with a trailing Z, and
// texts from different time zones stay comparable.
QString isoTime(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// A null QString binds as SQL NULL: the text columns hold "" instead.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// The pending flag comes from the caller, not from `r.pending`: a waiting record read back with
// pending set must reach the server with 0.
void bindRecord(QSqlQuery& q, const TraineeRecord& r, bool pending) {
    q.bindValue(":uid", text(r.uid));
    q.bindValue(":trainee", text(r.trainee));
    q.bindValue(":started_utc", isoTime(r.started));
    q.bindValue(":duration_s", r.durationS);
    // A missing score is bound as a NULL of type double, which keeps "no score" distinct from a
    // score of 0; readRecord turns it back into an empty optional.
    q.bindValue(":score", r.score ? QVariant(*r.score) : QVariant(QMetaType::fromType<double>()));
    q.bindValue(":warnings", r.warnings);
    q.bindValue(":removed_mm3", r.removedMm3);
    q.bindValue(":session_path", text(r.sessionPath));
    q.bindValue(":recording_path", text(r.recordingPath));
    q.bindValue(":report_json", text(r.reportJsonPath));
    q.bindValue(":report_html", text(r.reportHtmlPath));
    q.bindValue(":note", text(r.note));
    q.bindValue(":pending", pending ? 1 : 0);
}

TraineeRecord readRecord(const QSqlQuery& q) {
    TraineeRecord r;
    // Columns are looked up by name, so the order of the select list does not matter here, but
    // each name must appear in it.
    const QSqlRecord row = q.record();
    r.id = q.value(row.indexOf("id")).toLongLong();
    r.uid = q.value(row.indexOf("uid")).toString();
    r.trainee = q.value(row.indexOf("trainee")).toString();
    r.started = QDateTime::fromString(q.value(row.indexOf("started_utc")).toString(), Qt::ISODateWithMs);
    // Relabels the parsed time as UTC without shifting its digits, so a text lacking the Z is not
    // taken for local time.
    r.started.setTimeSpec(Qt::UTC);
    r.durationS = q.value(row.indexOf("duration_s")).toDouble();
    const QVariant score = q.value(row.indexOf("score"));
    if (!score.isNull()) r.score = score.toDouble();
    r.warnings = q.value(row.indexOf("warnings")).toInt();
    r.removedMm3 = q.value(row.indexOf("removed_mm3")).toDouble();
    r.sessionPath = q.value(row.indexOf("session_path")).toString();
    r.recordingPath = q.value(row.indexOf("recording_path")).toString();
    r.reportJsonPath = q.value(row.indexOf("report_json")).toString();
    r.reportHtmlPath = q.value(row.indexOf("report_html")).toString();
    r.note = q.value(row.indexOf("note")).toString();
    r.pending = q.value(row.indexOf("pending")).toInt() != 0;
    return r;
}

// Inserts a record; its new row id in *id. The server gets ON CONFLICT so that a resend is harmless.
bool insertRecord(const QString& connection, bool postgres, const TraineeRecord& r, bool pending, qint64* id,
                  QString* error) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    QString sql = QString("INSERT INTO surgery_records (%1) VALUES (%2)").arg(kColumns, kPlaceholders);
    // Relies on the UNIQUE constraint on uid. A conflicting row is skipped and RETURNING then
    // gives no row, which is why the id can come back as 0 on success.
    if (postgres) sql += " ON CONFLICT (uid) DO NOTHING RETURNING id";
    if (!q.prepare(sql)) {
        *error = errorText(q.lastError());
        return false;
    }
    bindRecord(q, r, pending);
    if (!q.exec()) {
        *error = errorText(q.lastError());
        return false;
    }
    if (postgres)
        *id = q.next() ? q.value(0).toLongLong() : 0;  // 0: the server had it already
    else
        *id = q.lastInsertId().toLongLong();
    return true;
}

// Leaves `error` alone on success, so a chain of calls joined with && stops at the first failure
// and holds just that message.
bool exec(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    *error = errorText(q.lastError());
    return false;
}

// Sorting happens here rather than in SQL because a list may combine rows of two databases. With
// scores 80, none, 95 the order is 95, 80, none descending and 80, 95, none ascending. Equal
// scores fall back to the start time, then to uid, so the result does not depend on which database
// was read first.
void sortRecords(std::vector<TraineeRecord>& records, const Query& query) {
    auto before = [&](const TraineeRecord& a, const TraineeRecord& b) {
        if (query.sort == SortBy::Score) {
            // records without a score go last either way
            if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
            if (a.score && *a.score != *b.score)
                return query.descending ? *a.score > *b.score : *a.score < *b.score;
        }
        if (a.started != b.started) return query.descending ? a.started > b.started : a.started < b.started;
        return a.uid < b.uid;
    };
    std::stable_sort(records.begin(), records.end(), before);
}

// Appends to `out` without clearing it, which lets `list` gather server and local rows in one
// vector. Rows arrive in no set order; callers sort them.
bool selectInto(const QString& connection, const Query& query, bool pendingOnly,
                std::vector<TraineeRecord>& out, QString* error) {
    // The always-true condition lets each optional filter be added with a plain AND.
    QString sql = "SELECT id, " + QString(kColumns) + " FROM surgery_records WHERE 1 = 1";
    if (!query.trainee.isEmpty()) sql += " AND trainee = :trainee";
    if (pendingOnly) sql += " AND pending = 1";
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // Rows are read once from first to last, so the driver need not cache them; this has to be set
    // before the query runs.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        if (error) *error = errorText(q.lastError());
        return false;
    }
    if (!query.trainee.isEmpty()) q.bindValue(":trainee", query.trainee);
    if (!q.exec()) {
        if (error) *error = errorText(q.lastError());
        return false;
    }
    while (q.next()) out.push_back(readRecord(q));
    return true;
}

}  // namespace

// Variables that are unset or empty keep the value in `base`. A port that is not a number or lies
// outside 1 to 65535, such as "70000", is ignored the same way.
ServerConnection connectionFromEnvironment(ServerConnection base) {
    const auto env = [](const char* name) { return qEnvironmentVariable(name); };
    if (const QString v = env("TSR_RECORDS_PGHOST"); !v.isEmpty()) base.host = v;
    if (const QString v = env("TSR_RECORDS_PGPORT"); !v.isEmpty()) {
        bool ok = false;
        const int port = v.toInt(&ok);
        if (ok && port > 0 && port < 65536) base.port = port;
    }
    if (const QString v = env("TSR_RECORDS_PGDATABASE"); !v.isEmpty()) base.database = v;
    if (const QString v = env("TSR_RECORDS_PGUSER"); !v.isEmpty()) base.user = v;
    return base;
}

StoreResult prepareSchema(const QString& connectionName, bool postgres) {
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QString error;
    const QString where = postgres ? "the records server" : "the records file";
    if (db.tables().contains("schema_version")) {
        QSqlQuery q(db);
        if (!q.exec("SELECT MAX(version) FROM schema_version") || !q.next())
            return {false, "The schema version of " + where + " cannot be read: " + errorText(q.lastError())};
        // MAX over an empty table is NULL, which reads as 0, so a version table without a row goes
        // on to the creation steps below.
        const int version = q.value(0).toInt();
        if (version > RecordStore::kSchemaVersion)
            return {false, QString("%1 has schema version %2, newer than this program's %3: use a newer "
                                   "program to open it")
                               .arg(where.at(0).toUpper() + where.mid(1))
                               .arg(version)
                               .arg(RecordStore::kSchemaVersion)};
        if (version == RecordStore::kSchemaVersion) return {};
        // older versions migrate here, one step per version, when there are any
    }
    // AUTOINCREMENT keeps SQLite from reusing the ids of deleted rows, and sendPending deletes
    // rows once they are sent.
    const QString idColumn = postgres ? "id BIGSERIAL PRIMARY KEY" : "id INTEGER PRIMARY KEY AUTOINCREMENT";
    // Both databases can roll back table creation, so the tables and the version row appear
    // together or not at all.
    if (!db.transaction()) return {false, "The records cannot be prepared: " + errorText(db.lastError())};
    const bool created =
        exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", &error) &&
        exec(db,
             "CREATE TABLE IF NOT EXISTS surgery_records (" + idColumn +
                 ", uid TEXT NOT NULL UNIQUE, trainee TEXT NOT NULL, started_utc TEXT NOT NULL, "
                 "duration_s DOUBLE PRECISION NOT NULL, score DOUBLE PRECISION, warnings INTEGER NOT NULL, "
                 "removed_mm3 DOUBLE PRECISION NOT NULL, session_path TEXT NOT NULL, recording_path TEXT NOT "
                 "NULL, report_json TEXT NOT NULL, report_html TEXT NOT NULL, note TEXT NOT NULL, pending "
                 "INTEGER NOT NULL DEFAULT 0)",
             &error) &&
        exec(db, "CREATE INDEX IF NOT EXISTS surgery_records_trainee ON surgery_records (trainee)", &error);
    if (created) {
        QSqlQuery q(db);
        q.prepare("INSERT INTO schema_version (version) VALUES (:version)");
        q.bindValue(":version", RecordStore::kSchemaVersion);
        if (!q.exec()) error = errorText(q.lastError());
    }
    if (!error.isEmpty()) {
        db.rollback();
        return {false, "The schema of " + where + " cannot be created: " + error};
    }
    if (!db.commit())
        return {false, "The schema of " + where + " cannot be created: " + errorText(db.lastError())};
    return {};
}

RecordStore::RecordStore(QString sqlitePath, std::optional<ServerConnection> server)
    : sqlitePath_(std::move(sqlitePath)), server_(std::move(server)) {
    const int n = ++storeCounter;
    localName_ = QString("tsr_records_local_%1").arg(n);
    serverName_ = QString("tsr_records_server_%1").arg(n);
    // From here on a set `server_` means a usable configuration; the other methods test only
    // whether it is present before dereferencing it.
    if (server_ && !server_->valid()) server_.reset();
}

RecordStore::~RecordStore() {
    dropServer();
    if (QSqlDatabase::contains(localName_)) {
        // The handle is a temporary that ends with this statement; Qt wants no QSqlDatabase copy
        // alive when the connection is removed.
        QSqlDatabase::database(localName_, false).close();
        QSqlDatabase::removeDatabase(localName_);
    }
}

// A failing local file is an error, but an unreachable server is not: the result is then a success
// carrying a message, and records wait locally. Calling it again once the local file is open does
// nothing.
StoreResult RecordStore::open() {
    if (localOpen_) return {};
    const QFileInfo file(sqlitePath_);
    if (!QDir().mkpath(file.absolutePath()))
        return {false, "The records folder " + file.absolutePath() + " cannot be created"};
    if (file.exists() && !file.isFile())
        return {false, "The records file " + sqlitePath_ + " is not a regular file"};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", localName_);
        db.setDatabaseName(file.absoluteFilePath());
        if (!db.open())
            return {false,
                    "The records file " + sqlitePath_ + " cannot be opened: " + errorText(db.lastError())};
    }
    if (StoreResult r = prepareSchema(localName_, false); !r) return {false, sqlitePath_ + ": " + r.message};
    localOpen_ = true;
    if (server_) {
        QString error;
        if (!connectServer(&error)) {
            // Matches the wording of prepareSchema's message for a newer schema, so the two texts
            // must change together. Such a server is refused outright instead of being treated as
            // temporarily unreachable.
            if (error.contains("newer than this program")) return {false, error};
            serverError_ = error;
            return {true,
                    "The records server cannot be reached (" + error + "): records wait in " + sqlitePath_};
        }
        sendPending();
    }
    return {};
}

// Gives the last known state without probing: a server lost since then still counts as connected
// until a save or send fails.
bool RecordStore::serverConnected() const {
    return serverOpen_;
}

// Requires `server_` to be set. Returns at once while the connection counts as open, and sets
// `serverOpen_` only after the schema is ready.
bool RecordStore::connectServer(QString* error) {
    if (serverOpen_) return true;
    // An earlier failed attempt leaves its connection name registered, so it is cleared before the
    // name is added again.
    dropServer();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", serverName_);
        if (!db.isValid()) {
            *error = "the PostgreSQL driver of Qt SQL is missing";
            return false;
        }
        db.setHostName(server_->host);
        db.setPort(server_->port);
        db.setDatabaseName(server_->database);
        if (!server_->user.isEmpty()) db.setUserName(server_->user);
        // no password here: libpq takes it from PGPASSWORD or ~/.pgpass
        db.setConnectOptions("connect_timeout=3");
        if (!db.open()) {
            *error = errorText(db.lastError());
            return false;
        }
    }
    if (StoreResult r = prepareSchema(serverName_, true); !r) {
        *error = r.message;
        return false;
    }
    serverOpen_ = true;
    return true;
}

void RecordStore::dropServer() {
    serverOpen_ = false;
    if (!QSqlDatabase::contains(serverName_)) return;
    QSqlDatabase::database(serverName_, false).close();
    QSqlDatabase::removeDatabase(serverName_);
}

// Fills in the uid if empty, and sets id and pending to match where the record ended up. Success
// with a message means it was kept locally for later.
StoreResult RecordStore::save(TraineeRecord& record) {
    if (!localOpen_) return {false, "The records are not open"};
    // The uid is fixed before the first attempt, so if the server stored the row but its reply was
    // lost, the later resend carries the same uid and is skipped there.
    if (record.uid.isEmpty()) record.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Cleared so that a non-empty value below can only come from this call's attempt to send the
    // waiting records.
    serverError_.clear();
    QString error;
    if (server_) {
        sendPending();  // older records go first
        qint64 id = 0;
        // If sending the waiting records already failed, no second connection attempt is made,
        // which spares another timeout and keeps the new record from overtaking older ones.
        if (serverError_.isEmpty() && connectServer(&error) &&
            insertRecord(serverName_, true, record, false, &id, &error)) {
            record.id = id;
            record.pending = false;
            return {};
        }
        if (serverError_.isEmpty()) serverError_ = error;
        dropServer();  // the next save or send connects again
    }
    qint64 id = 0;
    // The record is pending only if a server is configured; without one the local row is its final
    // place.
    if (!insertRecord(localName_, false, record, server_.has_value(), &id, &error))
        return {false, "The record could not be stored in " + sqlitePath_ + ": " + error};
    record.id = id;
    record.pending = server_.has_value();
    if (record.pending)
        return {true, "The records server did not take the record (" + serverError_ + "); it is kept in " +
                          sqlitePath_ + " and sent later"};
    return {};
}

// Returns how many records were both sent and removed from the local file. It stops at the first
// failure: with three waiting and the second refused, it returns 1 and the last two stay pending.
int RecordStore::sendPending(QString* error) {
    if (!server_ || !localOpen_) return 0;
    std::vector<TraineeRecord> waiting;
    QString why;
    if (!selectInto(localName_, Query{}, true, waiting, &why)) {
        if (error) *error = why;
        return 0;
    }
    if (waiting.empty()) return 0;
    if (!connectServer(&why)) {
        serverError_ = why;
        if (error) *error = why;
        return 0;
    }
    // oldest first, as they were made
    sortRecords(waiting, Query{QString(), SortBy::Date, false});
    int sent = 0;
    for (const TraineeRecord& r : waiting) {
        qint64 id = 0;
        if (!insertRecord(serverName_, true, r, false, &id, &why)) {
            serverError_ = why;
            if (error) *error = why;
            dropServer();
            break;
        }
        // Deleting only after the server accepted the row means an interruption in between leads
        // to a harmless resend, not a lost record.
        QSqlQuery del(QSqlDatabase::database(localName_, false));
        del.prepare("DELETE FROM surgery_records WHERE id = :id");
        del.bindValue(":id", r.id);
        if (!del.exec()) {
            // sent but still spooled: the server's unique uid keeps a resend from doubling it
            if (error) *error = errorText(del.lastError());
            break;
        }
        ++sent;
    }
    return sent;
}

// Returns 0 both when nothing waits and when the count cannot be read.
int RecordStore::pendingCount() const {
    if (!localOpen_) return 0;
    QSqlQuery q(QSqlDatabase::database(localName_, false));
    if (!q.exec("SELECT COUNT(*) FROM surgery_records WHERE pending = 1") || !q.next()) return 0;
    return q.value(0).toInt();
}

// May return rows and set `error` at once, for example the waiting records while the server is
// down. It does not try to reconnect. Ids are assigned by each database separately, so in a merged
// list only the uid identifies a record.
std::vector<TraineeRecord> RecordStore::list(const Query& query, QString* error) const {
    std::vector<TraineeRecord> out;
    if (!localOpen_) {
        if (error) *error = "The records are not open";
        return out;
    }
    QString why;
    if (server_) {
        if (serverOpen_ && !selectInto(serverName_, query, false, out, &why) && error)
            *error = "The records server cannot be read: " + why;
        if (!serverOpen_ && error)
            *error = "The records server cannot be reached: only the records waiting here are listed";
        selectInto(localName_, query, true, out, nullptr);
    } else if (!selectInto(localName_, query, false, out, &why) && error) {
        *error = "The records cannot be read: " + why;
    }
    sortRecords(out, query);
    return out;
}

QStringList RecordStore::trainees(QString* error) const {
    QStringList names;
    // Uses the full list, so names found only in waiting records are included. Duplicates are
    // compared case-sensitively: "Anna" and "anna" both stay, though the sort ignores case.
    for (const TraineeRecord& r : list(Query{}, error))
        if (!names.contains(r.trainee)) names << r.trainee;
    names.sort(Qt::CaseInsensitive);
    return names;
}

}  // namespace tsr::records
