/*
 * Hands applyRollouts() what the list does not carry, the shop's value as UTF-8 bytes and the
 * present UTC time, and builds a row's text from the states that come back.
 */
#include "rolloutshop.h"

#include <QDateTime>

QByteArray RolloutShop::value()
{
    return shopId().toUtf8();
}

RolledOutList RolloutShop::apply(const UpdateListResult &list,
                                 const QHash<QString, Rollout> &rollouts, bool internalList,
                                 const QString &installedVersion, const QString &criticalBefore)
{
    QByteArray shop;
    if (!rollouts.isEmpty()) {
        shop = value();
        if (shop.isEmpty())
            qDebug("Rollout: the shop has no position (no %s in the configuration store): only "
                   "a rollout at 100 %% reaches it",
                   valueName);
    }
    return applyRollouts(list, rollouts, shop, internalList, installedVersion, criticalBefore,
                         QDateTime::currentDateTimeUtc());
}

QString RolloutShop::rowText(const QString &version, const QHash<QString, QString> &states)
{
    const auto state = states.constFind(version);
    // arg() fills just the literal, so a %1 inside version stays as it is. Version 2.4.1 in state
    // X gives 2.4.1, three spaces and (X).
    return state == states.constEnd() ? version : version + QStringLiteral("   (%1)").arg(*state);
}
