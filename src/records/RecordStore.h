#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tsr::records {

/// One finished surgery: who, when, how it went, and where its files are.
struct TraineeRecord {
    qint64 id = 0;  // the store's row id (0 before saving)
    QString uid;    // unique across stores: a record spooled in SQLite and sent later is not doubled
    QString trainee;
    QDateTime started;  // UTC
    double durationS = 0.0;
    std::optional<double> score;  // empty when the assessment failed
    int warnings = 0;
    double removedMm3 = 0.0;
    QString sessionPath, recordingPath, reportJsonPath, reportHtmlPath;
    QString note;          // the assessment's failure, if any
    bool pending = false;  // held in SQLite until the PostgreSQL server takes it
};

/// Where a PostgreSQL server is. The password is never part of it: libpq reads PGPASSWORD or ~/.pgpass.
struct ServerConnection {
    QString host;  // a host name, an address or a socket directory
    int port = 5432;
    QString database;
    QString user;
    bool valid() const { return !host.isEmpty() && !database.isEmpty(); }
};

/// The connection from TSR_RECORDS_PGHOST, _PGPORT, _PGDATABASE and _PGUSER, each over the given value.
ServerConnection connectionFromEnvironment(ServerConnection base = {});

enum class SortBy { Date, Score };

struct Query {
    QString trainee;  // empty: everyone
    SortBy sort = SortBy::Date;
    bool descending = true;
};

struct StoreResult {
    bool ok = true;
    QString message;
    explicit operator bool() const { return ok; }
};

/// The trainee records through Qt SQL: always a local SQLite file, and a PostgreSQL server when one is
/// given. With a server the SQLite file is the spool: a record the server could not take waits there
/// and is sent by the next save or sendPending(). Every query binds its values. Use from one thread.
class RecordStore {
public:
    /// The schema this program writes; a database with a newer one is refused.
    static constexpr int kSchemaVersion = 1;

    RecordStore(QString sqlitePath, std::optional<ServerConnection> server = std::nullopt);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    /// Opens (creates) the SQLite file and, when given, connects to the server. A server that cannot be
    /// reached is not an error here (records wait in SQLite); a refused schema is.
    StoreResult open();
    bool serverConfigured() const { return server_.has_value(); }
    /// The SQLite file is open: records can be kept (a refused server leaves them waiting there).
    bool ready() const { return localOpen_; }
    bool serverConnected() const;

    /// Stores a record (sets its id and uid). With a server that fails, the record is kept in SQLite as
    /// pending and the result says why the server did not take it (ok stays true: nothing is lost).
    StoreResult save(TraineeRecord& record);
    /// Sends the records waiting in SQLite to the server; returns how many were sent.
    int sendPending(QString* error = nullptr);
    int pendingCount() const;

    /// The records, filtered and sorted (the server's plus those still waiting in SQLite).
    std::vector<TraineeRecord> list(const Query& query, QString* error = nullptr) const;
    QStringList trainees(QString* error = nullptr) const;

    /// The message of a server failure during the last save, empty when it went through.
    const QString& lastServerError() const { return serverError_; }

private:
    bool connectServer(QString* error);
    void dropServer();

    QString sqlitePath_;
    std::optional<ServerConnection> server_;
    QString localName_, serverName_;  // Qt SQL connection names, unique per store
    bool localOpen_ = false;
    bool serverOpen_ = false;
    QString serverError_;
};

/// Creates or migrates the schema of an open connection; refuses a newer one.
StoreResult prepareSchema(const QString& connectionName, bool postgres);

}  // namespace tsr::records
