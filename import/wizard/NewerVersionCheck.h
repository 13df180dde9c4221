#pragma once
// After a successful login: when the server reports a newer version than this program's, the
// server's downloads page (/tarvik/downloads/index.html) is fetched over the login's own scheme,
// port and certificate rules, and the first link whose text contains "REROZA" is offered in
// CDownloadNewVersion. Only a link on that same server is offered: a page anyone on the way could
// have altered must not send the user elsewhere. Nothing here ever stops the wizard.

#include <QUrl>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvik/Connection.h"

class QWidget;

namespace Tarvik::Import::Wizard {

// The leading dot-separated whole numbers of a version text: "8.8.15_GA_4007" gives 8, 8, 15.
std::vector<long> VersionComponents(std::string_view text);

// True when `serverVersion` is newer than `ownVersion`, comparing the components as numbers one by
// one (7.10 is newer than 7.9); missing components count as 0.
bool IsServerNewer(std::string_view ownVersion, std::string_view serverVersion);

// The address of the first link on `page` whose text contains `marker`, resolved against
// `pageUrl`; nothing when there is none or when it leads to another scheme, host or port.
std::optional<QUrl> FindDownloadLink(std::string_view page, const QUrl& pageUrl,
                                     std::string_view marker = "REROZA");

// The downloads page of the server `login` talks to.
QUrl DownloadsPageUrl(const Tarvik::Rpc::ConnectionOptions& login);

// GETs `url` with the certificate rules of `login`; the body of a 200 answer, else nothing (logged).
std::optional<std::string> FetchPage(const QUrl& url, const Tarvik::Rpc::ConnectionOptions& login);

// The whole check; shows the dialog over `parent` when a newer version is offered.
void CheckForNewerVersion(std::string_view ownVersion, std::string_view serverVersion,
                          const Tarvik::Rpc::ConnectionOptions& login, QWidget* parent);

}  // namespace Tarvik::Import::Wizard
