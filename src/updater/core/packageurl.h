#pragma once

#include <QString>

// The package URL a till may follow: the list's own when the list is trusted (vouched for by
// the vendor's signed index, or fetched from the update server itself); otherwise the same path
// and query on the update server found for this run, since a list that came unproven through
// the shop cache may name any host at all. serverHost is as the network script left it (a host,
// or host:port).
QString packageUrlToFollow(const QString &listUrl, bool listTrusted, const QString &serverHost);
