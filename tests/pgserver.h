#pragma once

#include "requiretool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder,
// reached only through a Unix socket in that folder (no TCP), stopped when the object goes.
// PostgreSQL refuses to run as root, so root runs it as the unprivileged user nobody.
class PgServer
{
public:
    static QString binDirectory() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }
    static bool installed() { return QFileInfo(binDirectory() + "/initdb").isExecutable(); }

    PgServer() = default;
    ~PgServer() { stop(); }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Makes the cluster and starts the server; the error, or an empty text.
    QString start()
    {
        if (!m_folder.isValid())
            return m_folder.errorString();
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody)
                return QStringLiteral("no user nobody");
            m_uid = nobody->pw_uid;
            m_gid = nobody->pw_gid;
            // The server's user must reach its folder through the test's private folders.
            for (QDir up(m_folder.path()); !up.isRoot(); up.cdUp()) {
                struct stat info;
                const QByteArray path = QFile::encodeName(up.absolutePath());
                if (::stat(path.constData(), &info) == 0 && info.st_uid == 0 &&
                    !(info.st_mode & S_IXOTH))
                    ::chmod(path.constData(), (info.st_mode & 07777) | S_IXOTH);
            }
            if (::chown(QFile::encodeName(m_folder.path()).constData(), m_uid, m_gid) != 0)
                return QStringLiteral("cannot hand the folder to nobody");
        }
        QString error = run(
            QStringLiteral("initdb"),
            {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-A"), QStringLiteral("trust"),
             QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--no-sync"),
             QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")});
        return error.isEmpty() ? startServer() : error;
    }

    // Server settings beyond the test's own ("-c shared_buffers=512MB"), before start().
    void setOptions(const QString& options) { m_options = options; }

    QString startServer()
    {
        const QString options =
            QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c full_page_writes=off %2")
                .arg(m_folder.path(), m_options);
        const QString error =
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-o"), options,
                 QStringLiteral("-l"), m_folder.filePath(QStringLiteral("server.log")),
                 QStringLiteral("-w"), QStringLiteral("start")});
        m_running = error.isEmpty();
        return error;
    }

    // Stops the server at once, as a crash would: its sessions break off.
    void kill() { stop(QStringLiteral("immediate")); }
    void stop(const QString& mode = QStringLiteral("fast"))
    {
        if (m_running)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"), mode,
                 QStringLiteral("-w"), QStringLiteral("stop")});
        m_running = false;
    }

    QString connInfo(const QString& database,
                     const QString& user = QStringLiteral("postgres")) const
    {
        return QStringLiteral("host=%1 user=%2 dbname=%3").arg(m_folder.path(), user, database);
    }
    QString socketFolder() const { return m_folder.path(); }

    // Runs SQL statements; the server's error, or an empty text.
    QString exec(const QString& database, const QString& sql) const
    {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
            PQconnectdb(connInfo(database).toUtf8().constData()), &PQfinish);
        if (PQstatus(connection.get()) != CONNECTION_OK)
            return QString::fromUtf8(PQerrorMessage(connection.get()));
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(connection.get(), sql.toUtf8().constData()), &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return QString::fromUtf8(PQerrorMessage(connection.get()));
        return {};
    }

    // The first value of a query's first row ("" when there is none).
    QString value(const QString& database, const QString& sql) const
    {
        const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
            PQconnectdb(connInfo(database).toUtf8().constData()), &PQfinish);
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(connection.get(), sql.toUtf8().constData()), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) == 0)
            return {};
        return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
    }

private:
    QString dataDirectory() const { return m_folder.filePath(QStringLiteral("data")); }

    // Runs a server program, as nobody when we are root; its output on failure.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = binDirectory() + QLatin1Char('/') + program;
        if (::geteuid() == 0)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=%1").arg(m_uid),
                                      QStringLiteral("--regid=%1").arg(m_gid),
                                      QStringLiteral("--clear-groups"), path} +
                              arguments);
        else
            process.start(path, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return QStringLiteral("%1 failed: %2 %3")
                .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()));
        return {};
    }

    QTemporaryDir m_folder;
    QString m_options;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_running = false;
};

// Skips (locally) or fails (CI=true) the current test without the PostgreSQL server.
#define REQUIRE_PGSERVER()                                                                         \
    REQUIRE_AVAILABLE(PgServer::installed(), PgServer::binDirectory() + QStringLiteral("/initdb"))
