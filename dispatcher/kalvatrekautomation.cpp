#include "kalvatrekautomation.h"

#include "apperror.h"
#include "dbusnames.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {
// The generic failure code reported with D-Bus errors, which carry none of their own.
constexpr long kGenericFailure = static_cast<long>(static_cast<int32_t>(0x80004005u));

QString callText(const char* operation)
{
    return QStringLiteral("Automation->%1").arg(QLatin1String(operation));
}
} // namespace

TKalvatrekAutomation::TKalvatrekAutomation(HrCheckPrompt& prompt, Options options,
                                           QDBusConnection connection)
    : m_prompt(prompt), m_options(std::move(options)), m_connection(std::move(connection))
{
}

TKalvatrekAutomation::~TKalvatrekAutomation() = default;

TKalvatrekAutomation::Options TKalvatrekAutomation::besideExecutable()
{
    Options options;
    options.dispatcherProgram = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("kalvatrek-dispatcher"));
    // A dispatcher we started leaves once its last client has gone.
    options.dispatcherArguments = {QStringLiteral("--exit-when-idle"), QStringLiteral("30")};
    return options;
}

bool TKalvatrekAutomation::startDispatcher(QString& reason)
{
    if (m_options.dispatcherProgram.isEmpty()) {
        reason = QStringLiteral("диспетчер не запущен");
        return false;
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(m_options.dispatcherProgram, m_options.dispatcherArguments, {},
                                 &pid)) {
        reason = QStringLiteral("не удалось запустить %1").arg(m_options.dispatcherProgram);
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < m_options.startTimeoutMs) {
        if (m_connection.interface()->isServiceRegistered(dispatcherbus::serviceName()))
            return true;
        // One that stopped (a malformed fleet, say) has said why on its error output.
        if (::kill(static_cast<pid_t>(pid), 0) != 0) {
            reason = QStringLiteral("%1 завершился при запуске").arg(m_options.dispatcherProgram);
            return false;
        }
        QThread::msleep(50);
    }
    reason = QStringLiteral("диспетчер не ответил за %1 с").arg(m_options.startTimeoutMs / 1000);
    return false;
}

QDBusInterface& TKalvatrekAutomation::attach()
{
    if (m_interface)
        return *m_interface;
    QString reason;
    if (!m_connection.isConnected()) {
        reason = m_connection.lastError().message();
        if (reason.isEmpty())
            reason = QStringLiteral("нет соединения с сеансовой шиной D-Bus");
    } else if (m_connection.interface()->isServiceRegistered(dispatcherbus::serviceName()) ||
               startDispatcher(reason)) {
        m_interface = std::make_unique<QDBusInterface>(
            dispatcherbus::serviceName(), dispatcherbus::objectPath(),
            dispatcherbus::interfaceName(), m_connection);
        if (m_interface->isValid())
            return *m_interface;
        reason = m_interface->lastError().message();
        m_interface.reset();
    }
    throw ComError(QStringLiteral("%1, ClassID: %2").arg(reason, dispatcherbus::serviceName()),
                   kGenericFailure);
}

std::optional<QVariant> TKalvatrekAutomation::read(const char* operation,
                                                   std::source_location where)
{
    QDBusInterface& target = attach();
    const QDBusMessage reply = target.call(QLatin1String(operation));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return reply.arguments().constFirst();
    forgetVanishedDispatcher(reply);

    const QString message = reply.type() == QDBusMessage::ErrorMessage
                                ? reply.errorMessage()
                                : QStringLiteral("пустой ответ диспетчера");
    const QString failure =
        hrcheck::failureText(callText(operation), message, kGenericFailure,
                             QString::fromUtf8(where.file_name()), static_cast<int>(where.line()));
    switch (m_prompt.ask(hrcheck::caption(), hrcheck::questionText(failure))) {
    case HrCheckPrompt::Answer::Yes:
        throw ComError(failure, kGenericFailure, QString::fromUtf8(where.file_name()));
    case HrCheckPrompt::Answer::Cancel:
        if (hrcheck::debuggerAttached())
            std::raise(SIGTRAP);
        break;
    case HrCheckPrompt::Answer::No:
        break;
    }
    return std::nullopt;
}

void TKalvatrekAutomation::write(const char* operation, const QVariantList& arguments)
{
    QDBusInterface& target = attach();
    forgetVanishedDispatcher(
        target.callWithArgumentList(QDBus::Block, QLatin1String(operation), arguments));
}

void TKalvatrekAutomation::forgetVanishedDispatcher(const QDBusMessage& reply)
{
    // The next call attaches afresh, starting the dispatcher again if need be.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::ServiceUnknown || error == QDBusError::NoReply ||
        error == QDBusError::Disconnected)
        m_interface.reset();
}

int TKalvatrekAutomation::readInt(const char* operation, std::source_location where)
{
    const auto value = read(operation, where);
    return value ? value->toInt() : 0;
}

QString TKalvatrekAutomation::readText(const char* operation, std::source_location where)
{
    const auto value = read(operation, where);
    return value ? value->toString() : QString();
}

int TKalvatrekAutomation::GroupsNum()
{
    return readInt("GroupsNum");
}
void TKalvatrekAutomation::setGroupIndex(int index)
{
    write("GroupIndex", {index});
}
QString TKalvatrekAutomation::GroupFileName()
{
    return readText("GroupFileName");
}
QString TKalvatrekAutomation::GroupName()
{
    return readText("GroupName");
}
QString TKalvatrekAutomation::GroupAddress()
{
    return readText("GroupAddress");
}
QString TKalvatrekAutomation::GroupContacts()
{
    return readText("GroupContacts");
}
int TKalvatrekAutomation::GroupCarsNum()
{
    return readInt("GroupCarsNum");
}
void TKalvatrekAutomation::setCarIndex(int index)
{
    write("CarIndex", {index});
}
int TKalvatrekAutomation::CarDevice()
{
    return readInt("CarDevice");
}
QString TKalvatrekAutomation::CarModel()
{
    return readText("CarModel");
}
QString TKalvatrekAutomation::CarNumber()
{
    return readText("CarNumber");
}
QString TKalvatrekAutomation::CarAlias()
{
    return readText("CarAlias");
}
QString TKalvatrekAutomation::CarTelNum()
{
    return readText("CarTelNum");
}
QString TKalvatrekAutomation::CarCheckPointsFile()
{
    return readText("CarCheckPointsFile");
}
QString TKalvatrekAutomation::CarRoute()
{
    return readText("CarRoute");
}
QString TKalvatrekAutomation::CarDrivers()
{
    return readText("CarDrivers");
}

void TKalvatrekAutomation::StartComputing(const QString& groupFileName, int device,
                                          const QString& begin, const QString& end,
                                          const QString& kind, int splitMinutes)
{
    write("StartComputing", {groupFileName, device, begin, end, kind, splitMinutes});
}

int TKalvatrekAutomation::ComputingBusy()
{
    return readInt("ComputingBusy");
}
int TKalvatrekAutomation::TripsNum()
{
    return readInt("TripsNum");
}
void TKalvatrekAutomation::setTripIndex(int index)
{
    write("TripIndex", {index});
}
int TKalvatrekAutomation::TripCrdEntriesNum()
{
    return readInt("TripCrdEntriesNum");
}

QList<double> TKalvatrekAutomation::TrackCrdsArray()
{
    const auto value = read("TrackCrdsArray", std::source_location::current());
    if (!value)
        return {};
    if (value->canConvert<QDBusArgument>())
        return qdbus_cast<QList<double>>(*value);
    return value->value<QList<double>>();
}
