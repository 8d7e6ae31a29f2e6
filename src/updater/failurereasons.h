#pragma once

#include "transfer/filedownload.h"
#include "transfer/installrun.h"

#include <QString>

struct DownloadResult;

// Why a download or an installation failed, in words for the person at the till. The failure
// boxes keep their own texts and add one of these below them.
namespace FailureReasons {

QString download(TransferFailure failure, int httpStatus);
// The status line after a failed request of the update check.
QString checkStatus(TransferFailure failure);
// The status line after the vendor's signed index, or a page against it, did not hold.
QString checkNotVerified();
// Why the checks refused the package: its signature, or what it is against the version picked.
QString packageRefused(const PackageVerdict &verdict);
// What the failure box of a download adds below its text: why it failed or was refused.
QString downloadBoxReason(const DownloadResult &result);
// The status line beside that box: what happened to the download of version (cancelled by the
// operator, the signature refused, the package refused and why, or why it failed).
QString downloadStatus(const DownloadResult &result, const QString &version);
// exitCode is used when the installer ended by itself.
QString installer(bool crashed, int exitCode);

} // namespace FailureReasons
