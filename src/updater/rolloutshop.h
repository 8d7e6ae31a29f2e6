#pragma once

#include "config/shopid.h"
#include "updater/core/rollout.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// This shop's side of the vendor's staged rollouts.
namespace RolloutShop {

// The configuration variable that holds the shop's random value.
inline constexpr const char *valueName = shopIdName;

// The shop's random value (shopId()), made once by the first station that needs it and kept as
// the shop-wide row of the configuration store, so a new station takes its shop's. Empty when
// the store cannot give one.
QByteArray value();

// The list's rows as this shop sees them now (applyRollouts). The configuration store is asked
// only when some version is in a rollout.
RolledOutList apply(const UpdateListResult &list, const QHash<QString, Rollout> &rollouts,
                    bool internalList, const QString &installedVersion,
                    const QString &criticalBefore);

// The text the version list draws for version: the version, and its rollout state beside it.
QString rowText(const QString &version, const QHash<QString, QString> &states);

} // namespace RolloutShop
