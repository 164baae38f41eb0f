#pragma once

#include <QString>

// Where the dispatcher lives on the session bus.
namespace dispatcherbus {
inline QString serviceName()
{
    return QStringLiteral("ru.kalvatrek.Dispatcher");
}
inline QString objectPath()
{
    return QStringLiteral("/ru/kalvatrek/Automation");
}
inline QString interfaceName()
{
    return QStringLiteral("ru.kalvatrek.IKalvatrekAutomation");
}
} // namespace dispatcherbus
