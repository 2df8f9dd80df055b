#pragma once
// A throw-away PostgreSQL cluster for one test: initdb in a temporary directory, its own socket directory
// and port, no TCP listener, trust authentication; stopped and deleted by the destructor.
#include "records/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace tsr::test {

class PostgresServer {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    static bool available() { return QFile::exists(QString(kBin) + "/initdb"); }

    PostgresServer() : port_(20000 + static_cast<int>(::getpid() % 30000)) {}
    ~PostgresServer() { stop(true); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    /// Makes the cluster; false with the tool's output in *error.
    bool create(std::string* error) {
        if (!dir_.isValid()) return fail(error, "no temporary directory");
        // initdb refuses root: the cluster then belongs to the postgres system user
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) return fail(error, "running as root and there is no postgres user");
            uid_ = static_cast<int>(pw->pw_uid);
            gid_ = static_cast<int>(pw->pw_gid);
            if (::chown(dir_.path().toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
                return fail(error, "cannot hand the temporary directory to postgres");
        }
        return run("initdb", {"-D", dataDir(), "-A", "trust", "-U", "tsr", "-E", "UTF8", "--no-sync"}, error);
    }

    bool start(std::string* error) {
        const QString options =
            QString("-k %1 -p %2 -c listen_addresses= -c fsync=off").arg(dir_.path()).arg(port_);
        if (!run("pg_ctl",
                 {"-D", dataDir(), "-l", dir_.path() + "/server.log", "-w", "-t", "60", "-o", options,
                  "start"},
                 error))
            return false;
        running_ = true;
        return true;
    }

    /// immediate: the server dies as on a lost connection (no goodbye to its clients).
    void stop(bool immediate) {
        if (!running_) return;
        std::string ignored;
        run("pg_ctl", {"-D", dataDir(), "-m", immediate ? "immediate" : "fast", "-w", "-t", "60", "stop"},
            &ignored);
        running_ = false;
    }

    records::ServerConnection connection() const {
        records::ServerConnection c;
        c.host = dir_.path();
        c.port = port_;
        c.database = "postgres";
        c.user = "tsr";
        return c;
    }

private:
    QString dataDir() const { return dir_.path() + "/data"; }

    static bool fail(std::string* error, const std::string& why) {
        *error = why;
        return false;
    }

    bool run(const QString& tool, QStringList args, std::string* error) const {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QString program = QString(kBin) + "/" + tool;
        if (uid_ >= 0) {
            args.prepend(program);
            args = QStringList{"-u", "postgres", "--"} + args;
            program = "runuser";
        }
        p.start(program, args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = (tool + " failed: " + QString::fromLocal8Bit(p.readAll())).toStdString();
            return false;
        }
        return true;
    }

    QTemporaryDir dir_;
    int port_;
    int uid_ = -1, gid_ = -1;
    bool running_ = false;
};

}  // namespace tsr::test
