#include "configquery.h"

#include "common/globals.h"

// Placeholder bodies; the store is being written in this folder.
ConfigQuery::ConfigQuery() : m_hostId(hostId) {}
QString ConfigQuery::getString(const QString &, const QString &def) { return def; }
void ConfigQuery::setString(const QString &, const QString &) {}
