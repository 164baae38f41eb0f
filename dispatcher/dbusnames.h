#pragma once

#include <QString>

// Where the dispatcher lives on the session bus.
namespace dispatcherbus {
inline QString serviceName()
{
    return QStringLiteral("ru.kalvatrek.Dispatcher");
}
// Held by a dispatcher while it loads its fleet, before it takes serviceName(): a client
// that finds it waits instead of starting a second dispatcher.
inline QString startingServiceName()
{
    return QStringLiteral("ru.kalvatrek.Dispatcher.Starting");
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
