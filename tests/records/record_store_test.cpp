// The trainee records against SQLite and against a real PostgreSQL server started here.
#include "records/PostgresServer.h"
#include "records/RecordStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

namespace tsr::records {
namespace {

// Runs the trainee record store through saving, listing, schema checks and loss of the server. The
// parameterised tests run once for each backend: the fixture gives every test a fresh directory
// and, for PostgreSQL, its own cluster, and the tests tell the two cases apart by whether server_
// is set. The later tests stand alone and cover what a single backend cannot show: records waiting
// in SQLite while the server is down, an unusable file, and settings taken from the environment.
// Records are built from a minute number, which then serves to recognise them in the listed
// results.
enum class Backend { SQLite, PostgreSQL };

// The numbers follow from the minute, so a test can work out what it should read back: minute 5
// gives 300.5 s and 61.25 mm3. The minute has to be 0 to 59 for a valid time and differ between
// the records of one test, since names() tells them apart by it.
TraineeRecord makeRecord(const QString& trainee, int minute, std::optional<double> score, int warnings = 0) {
    TraineeRecord r;
    r.trainee = trainee;
    r.started = QDateTime(QDate(2026, 12, 31), QTime(9, minute, 30, 250), Qt::UTC);
    r.durationS = 60.0 * minute + 0.5;
    r.score = score;
    r.warnings = warnings;
    r.removedMm3 = 12.25 * minute;
    r.sessionPath = "../Sessions/s" + QString::number(minute) + ".vd";
    r.recordingPath = r.sessionPath + ".tsrrec";
    r.reportJsonPath = r.sessionPath + ".json";
    r.reportHtmlPath = r.sessionPath + ".html";
    return r;
}

// Turns a list into short keys such as "Ada@9", so that one comparison checks content and order
// together.
QStringList names(const std::vector<TraineeRecord>& records) {
    QStringList out;
    for (const TraineeRecord& r : records)
        out << r.trainee + "@" + QString::number(r.started.time().minute());
    return out;
}

// Writes a schema version straight into a database, as a newer program would have.
void writeSchemaVersion(const QString& driver, const std::function<void(QSqlDatabase&)>& setup, int version) {
    {
        // The inner block ends db and q before removeDatabase() runs; Qt requires that nothing
        // still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, "raw");
        setup(db);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Adds a row beside those already there and does not create the table, so a store must
        // have been opened on this database first.
        q.prepare("INSERT INTO schema_version (version) VALUES (:v)");
        q.bindValue(":v", version);
        ASSERT_TRUE(q.exec());
    }
    QSqlDatabase::removeDatabase("raw");
}

class RecordStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // a started server whenever server_ is set.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The Records directory is not made here, so for SQLite a successful openStore() also
        // shows that open() creates it.
        sqlite_ = dir_.path() + "/Records/records.sqlite";
        if (GetParam() == Backend::PostgreSQL) {
            if (!test::PostgresServer::available())
                GTEST_SKIP() << "PostgreSQL server binaries missing in " << test::PostgresServer::kBin;
            server_ = std::make_unique<test::PostgresServer>();
            std::string error;
            ASSERT_TRUE(server_->create(&error)) << error;
            ASSERT_TRUE(server_->start(&error)) << error;
        }
    }

    // Uses EXPECT because ASSERT needs a function returning void; the caller gets the store even
    // after a failure. The message is checked apart from ok, since open() can succeed and still
    // report an unreachable server.
    std::unique_ptr<RecordStore> openStore() {
        auto store = std::make_unique<RecordStore>(
            sqlite_, server_ ? std::optional<ServerConnection>(server_->connection()) : std::nullopt);
        const StoreResult r = store->open();
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
        return store;
    }

    // Reaches the same database as the store but past its code. No password is set because the
    // test cluster uses trust authentication.
    void setupRaw(QSqlDatabase& db) const {
        if (server_) {
            const ServerConnection c = server_->connection();
            db.setHostName(c.host);
            db.setPort(c.port);
            db.setDatabaseName(c.database);
            db.setUserName(c.user);
        } else {
            db.setDatabaseName(sqlite_);
        }
    }

    QTemporaryDir dir_;
    QString sqlite_;
    // Null for SQLite.
    std::unique_ptr<test::PostgresServer> server_;
};

TEST_P(RecordStoreTest, StoresFiltersAndSortsRecords) {
    // a name that would change the SQL if it were pasted into it
    const QString hostile = "O'Brien'); DROP TABLE surgery_records; --";
    {
        auto store = openStore();
        // Saved in the order 5, 7, 9, 3, which matches none of the orders expected below, so the
        // sorting has to come from list().
        std::vector<TraineeRecord> made = {makeRecord("Ada", 5, 71.5, 2), makeRecord(hostile, 7, 40.0, 9),
                                           makeRecord("Ada", 9, std::nullopt, 1), makeRecord("Ada", 3, 88.0)};
        // Taken by reference because save() writes id, uid and pending back into the record.
        for (TraineeRecord& r : made) {
            const StoreResult saved = store->save(r);
            ASSERT_TRUE(saved.ok) << saved.message.toStdString();
            EXPECT_TRUE(saved.message.isEmpty()) << saved.message.toStdString();
            EXPECT_GT(r.id, 0);
            EXPECT_FALSE(r.uid.isEmpty());
            EXPECT_FALSE(r.pending);
        }
        EXPECT_EQ(store->pendingCount(), 0);
    }
    // a new store over the same files sees everything, every field intact
    auto store = openStore();
    QString error;
    // A default query means all trainees, newest first.
    const auto byDate = store->list(Query{}, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(names(byDate), QStringList({"Ada@9", hostile + "@7", "Ada@5", "Ada@3"}));
    const TraineeRecord& r = byDate[2];
    // The 250 ms show that the start time is not cut to whole seconds.
    EXPECT_EQ(r.started, QDateTime(QDate(2026, 12, 31), QTime(9, 5, 30, 250), Qt::UTC));
    EXPECT_DOUBLE_EQ(r.durationS, 300.5);
    ASSERT_TRUE(r.score.has_value());
    EXPECT_DOUBLE_EQ(*r.score, 71.5);
    EXPECT_EQ(r.warnings, 2);
    EXPECT_DOUBLE_EQ(r.removedMm3, 61.25);
    EXPECT_EQ(r.sessionPath, "../Sessions/s5.vd");
    EXPECT_EQ(r.recordingPath, "../Sessions/s5.vd.tsrrec");
    EXPECT_EQ(r.reportHtmlPath, "../Sessions/s5.vd.html");
    EXPECT_FALSE(byDate[0].score.has_value());

    // The last field is the descending flag: false puts the oldest first.
    EXPECT_EQ(names(store->list(Query{"", SortBy::Date, false})),
              QStringList({"Ada@3", "Ada@5", hostile + "@7", "Ada@9"}));
    // a record without a score goes last both ways
    EXPECT_EQ(names(store->list(Query{"", SortBy::Score, true})),
              QStringList({"Ada@3", "Ada@5", hostile + "@7", "Ada@9"}));
    // Ascending gives 71.5, then 88, then Ada@9, which has no score.
    EXPECT_EQ(names(store->list(Query{"Ada", SortBy::Score, false})),
              QStringList({"Ada@5", "Ada@3", "Ada@9"}));
    EXPECT_EQ(names(store->list(Query{hostile, SortBy::Date, true})), QStringList({hostile + "@7"}));
    // Pasted into the SQL this would match every row; as a bound value it is just a name nobody
    // has.
    EXPECT_TRUE(store->list(Query{"Ada' OR '1'='1", SortBy::Date, true}).empty());
    // Ada has three records but is listed once.
    EXPECT_EQ(store->trainees(), QStringList({"Ada", hostile}));
}

TEST_P(RecordStoreTest, RefusesANewerSchema) {
    { openStore(); }
    // The store opened above has created the schema_version table that this insert needs.
    writeSchemaVersion(
        server_ ? "QPSQL" : "QSQLITE", [this](QSqlDatabase& db) { setupRaw(db); },
        RecordStore::kSchemaVersion + 1);
    // Built directly, because openStore() expects opening to succeed.
    RecordStore store(sqlite_,
                      server_ ? std::optional<ServerConnection>(server_->connection()) : std::nullopt);
    const StoreResult r = store.open();
    EXPECT_FALSE(r.ok);
    // The numbers are written out, so this text must change together with kSchemaVersion.
    EXPECT_NE(r.message.indexOf("schema version 2, newer than this program's 1"), -1)
        << r.message.toStdString();
    TraineeRecord record = makeRecord("Ada", 1, 50.0);
    // With SQLite the refused file is the sole place to store a record, so saving has to fail.
    if (!server_) {
        EXPECT_FALSE(store.save(record).ok);
        return;
    }
    // a server this program cannot write to: the record waits in the local file
    const StoreResult saved = store.save(record);
    EXPECT_TRUE(saved.ok);
    EXPECT_TRUE(record.pending);
    EXPECT_NE(saved.message.indexOf("newer than this program"), -1) << saved.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) {
                             // The name becomes part of the test's name, where gtest allows only
                             // letters, digits and underscores.
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST(RecordStoreServer, ALostConnectionKeepsTheRecordInSQLiteUntilItIsSent) {
    if (!test::PostgresServer::available())
        GTEST_SKIP() << "PostgreSQL server binaries missing in " << test::PostgresServer::kBin;
    QTemporaryDir dir;
    test::PostgresServer server;
    std::string error;
    ASSERT_TRUE(server.create(&error)) << error;
    ASSERT_TRUE(server.start(&error)) << error;
    RecordStore store(dir.path() + "/records.sqlite", server.connection());
    ASSERT_TRUE(store.open().ok);
    TraineeRecord first = makeRecord("Ada", 1, 60.0);
    ASSERT_TRUE(store.save(first).ok);
    EXPECT_FALSE(first.pending);

    // The store is not told, so the next save() is what runs into the dead connection.
    server.stop(true);  // gone mid-way, without closing its connections
    TraineeRecord second = makeRecord("Ben", 2, 70.0);
    const StoreResult saved = store.save(second);
    EXPECT_TRUE(saved.ok) << saved.message.toStdString();
    EXPECT_TRUE(second.pending);
    EXPECT_NE(saved.message.indexOf("kept in"), -1) << saved.message.toStdString();
    EXPECT_FALSE(store.lastServerError().isEmpty());
    EXPECT_EQ(store.pendingCount(), 1);
    TraineeRecord third = makeRecord("Ben", 3, 75.0);
    EXPECT_TRUE(store.save(third).ok);
    EXPECT_EQ(store.pendingCount(), 2);
    QString listError;
    // Without the server the list holds just the waiting records. Ada@1 went to the server and is
    // missing, and the error tells the caller that the list is incomplete.
    EXPECT_EQ(names(store.list(Query{}, &listError)), QStringList({"Ben@3", "Ben@2"}));
    EXPECT_FALSE(listError.isEmpty());

    // a program started meanwhile also keeps its records
    {
        // Opens the same SQLite file while the first store still has it open.
        RecordStore offline(dir.path() + "/records.sqlite", server.connection());
        const StoreResult r = offline.open();
        EXPECT_TRUE(r.ok);
        EXPECT_NE(r.message.indexOf("cannot be reached"), -1) << r.message.toStdString();
    }

    // Same data directory and port as before, so the store's connection settings still hold and
    // Ada@1 is still in the cluster.
    ASSERT_TRUE(server.start(&error)) << error;
    // The store is not reopened, so sendPending() has to reconnect by itself. It returns the
    // number sent; the second call gives 0, so nothing goes out twice.
    EXPECT_EQ(store.sendPending(), 2);
    EXPECT_EQ(store.pendingCount(), 0);
    EXPECT_EQ(store.sendPending(), 0);
    EXPECT_EQ(names(store.list(Query{})), QStringList({"Ben@3", "Ben@2", "Ada@1"}));
    // the server's copy is what a second program sees
    RecordStore other(dir.path() + "/other.sqlite", server.connection());
    ASSERT_TRUE(other.open().ok);
    EXPECT_EQ(names(other.list(Query{"Ben", SortBy::Score, true})), QStringList({"Ben@3", "Ben@2"}));
}

TEST(RecordStoreFile, AFileThatIsNoDatabaseIsNamed) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/records.sqlite";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite reads a file's header on first use, not when opening it, so open() has to touch the
    // content to notice this.
    f.write(QByteArray(4096, 'x'));
    f.close();
    RecordStore store(path);
    const StoreResult r = store.open();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.indexOf(path), -1) << r.message.toStdString();
    // a directory in its place
    RecordStore inDir(dir.path());
    EXPECT_FALSE(inDir.open().ok);
}

TEST(RecordStoreConnection, TheEnvironmentGivesTheServerButNoPassword) {
    qputenv("TSR_RECORDS_PGHOST", "db.example");
    qputenv("TSR_RECORDS_PGPORT", "6543");
    qputenv("TSR_RECORDS_PGDATABASE", "training");
    ServerConnection base;
    // No variable is set for the user, so the value from base must come through.
    base.user = "instructor";
    const ServerConnection c = connectionFromEnvironment(base);
    EXPECT_EQ(c.host, "db.example");
    EXPECT_EQ(c.port, 6543);
    EXPECT_EQ(c.database, "training");
    EXPECT_EQ(c.user, "instructor");
    EXPECT_TRUE(c.valid());
    // Above 65535, the highest port, so the default 5432 is used instead.
    qputenv("TSR_RECORDS_PGPORT", "99999");
    EXPECT_EQ(connectionFromEnvironment().port, 5432);
    // The environment belongs to the whole process: the variables are removed for the check below
    // and for tests that run later.
    qunsetenv("TSR_RECORDS_PGHOST");
    qunsetenv("TSR_RECORDS_PGPORT");
    qunsetenv("TSR_RECORDS_PGDATABASE");
    EXPECT_FALSE(connectionFromEnvironment().valid());
}

}  // namespace
}  // namespace tsr::records

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // Qt SQL's drivers are plugins
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
