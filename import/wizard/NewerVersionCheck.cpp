/*
 * Compares the server's version with this program's and, when the server's is newer, fetches the
 * server's downloads page and offers a matching link. CheckForNewerVersion runs the steps in
 * order: compare the versions, fetch the page with the login's scheme, port and certificate rules,
 * then scan the HTML for an anchor whose text holds the marker. Each failure is logged or simply
 * ends the check. Exceptions are caught and logged, so the caller always continues.
 */
#include "import/wizard/NewerVersionCheck.h"

#include <curl/curl.h>

#include <QApplication>
#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include "import/wizard/CDownloadNewVersion.h"
#include "runtime/Log.h"

namespace Tarvik::Import::Wizard {

namespace {

// A downloads page is small; more than this is not one.
constexpr size_t kPageLimit = 4 * 1024 * 1024;
// Bounds the whole transfer, so a stalled server delays the wizard by at most 20 seconds.
constexpr long kFetchTimeoutSeconds = 20;

// Case-insensitive search, byte by byte, starting at `from` clamped to the text's end, so a start
// past the end finds nothing; "<A HREF=\"" matches "<a href=\"".
size_t FindCaseless(std::string_view text, std::string_view what, size_t from) {
    auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          what.begin(), what.end(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    return at == text.end() ? std::string_view::npos : static_cast<size_t>(at - text.begin());
}

bool SameServer(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == "https" ? 443 : 80) == b.port(b.scheme() == "https" ? 443 : 80);
}

// Returning fewer bytes than were given makes curl stop the transfer with an error, so a body over
// 4 MiB fails the fetch instead of growing.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    size_t bytes = size * count;
    if (body->size() + bytes > kPageLimit) {
        return 0;
    }
    body->append(data, bytes);
    return bytes;
}

}  // namespace

// Stops at the first character that is neither a digit nor a dot after a number: "8.8.15_GA" stops
// at the underscore, and "v8" gives nothing because the text must start with a digit.
std::vector<long> VersionComponents(std::string_view text) {
    std::vector<long> components;
    size_t at = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        long value = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Each component is capped at 1,000,000,000, so long digit runs cannot overflow.
            value = std::min<long>(value * 10 + (text[at] - '0'), 1'000'000'000);
            ++at;
        }
        components.push_back(value);
        // A trailing dot, as in "7.", ends the loop with just 7.
        if (at >= text.size() || text[at] != '.') {
            break;
        }
        ++at;
    }
    return components;
}

bool IsServerNewer(std::string_view ownVersion, std::string_view serverVersion) {
    std::vector<long> own = VersionComponents(ownVersion);
    std::vector<long> server = VersionComponents(serverVersion);
    // Zero padding makes 7.1 and 7.1.0 equal, so neither is newer; 7.9 against 7.10 compares 9
    // with 10, so the server is newer.
    size_t length = std::max(own.size(), server.size());
    own.resize(length, 0);
    server.resize(length, 0);
    return std::lexicographical_compare(own.begin(), own.end(), server.begin(), server.end());
}

std::optional<QUrl> FindDownloadLink(std::string_view page, const QUrl& pageUrl, std::string_view marker) {
    constexpr std::string_view kOpen = "<a href=\"";
    constexpr std::string_view kClose = "</a>";
    for (size_t at = FindCaseless(page, kOpen, 0); at != std::string_view::npos;
         at = FindCaseless(page, kOpen, at)) {
        size_t addressStart = at + kOpen.size();
        size_t addressEnd = page.find('"', addressStart);
        if (addressEnd == std::string_view::npos) {
            // A malformed anchor ends the scan with nothing rather than skipping ahead.
            return std::nullopt;
        }
        size_t textStart = page.find('>', addressEnd);
        // </a> is searched from the end of the address, so when the '>' comes after it, the link
        // text counts as empty.
        size_t textEnd = FindCaseless(page, kClose, addressEnd);
        if (textStart == std::string_view::npos || textEnd == std::string_view::npos) {
            return std::nullopt;
        }
        at = textEnd + kClose.size();
        std::string_view text =
            textStart < textEnd ? page.substr(textStart + 1, textEnd - textStart - 1) : "";
        // The marker match is case-sensitive.
        if (text.find(marker) == std::string_view::npos) {
            continue;
        }
        std::string_view address = page.substr(addressStart, addressEnd - addressStart);
        // Relative hrefs resolve against the downloads page, so "files/x.exe" becomes
        // /tarvik/downloads/files/x.exe on the same server.
        QUrl link =
            pageUrl.resolved(QUrl(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()))));
        // The first marked link decides: if it is on another server it is logged and nothing is
        // offered, even when a later link would qualify.
        if (!link.isValid() || !SameServer(link, pageUrl)) {
            LogLine("Download link %.*s is not on the server; not offered", static_cast<int>(address.size()),
                    address.data());
            return std::nullopt;
        }
        return link;
    }
    return std::nullopt;
}

QUrl DownloadsPageUrl(const Tarvik::Rpc::ConnectionOptions& login) {
    QUrl url;
    url.setScheme(login.secure ? "https" : "http");
    url.setHost(QString::fromStdString(login.host));
    url.setPort(static_cast<int>(login.port));
    url.setPath("/tarvik/downloads/index.html");
    return url;
}

std::optional<std::string> FetchPage(const QUrl& url, const Tarvik::Rpc::ConnectionOptions& login) {
    // The deleter frees the handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return std::nullopt;
    }
    std::string body;
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    // Stops curl from using signals, which keeps the timeout usable in a threaded program.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Migration tool");
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx answer fails the 200 check and the fetch never moves to
    // another host.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, login.ignoreCertificateErrors ? 0L : 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, login.ignoreCertificateErrors ? 0L : 2L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kFetchTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A transport error, the callback's refusal of an oversized body, or any status other than 200
    // all give nothing.
    if (result != CURLE_OK || status != 200) {
        LogLine("Error in GetDownloadUrl: %d (HTTP %ld)", static_cast<int>(result), status);
        return std::nullopt;
    }
    return body;
}

void CheckForNewerVersion(std::string_view ownVersion, std::string_view serverVersion,
                          const Tarvik::Rpc::ConnectionOptions& login, QWidget* parent) {
    // An equal or older server version ends the check with no network access.
    if (!IsServerNewer(ownVersion, serverVersion)) {
        return;
    }
    try {
        QUrl pageUrl = DownloadsPageUrl(login);
        std::optional<std::string> page = FetchPage(pageUrl, login);
        if (!page) {
            return;
        }
        if (std::optional<QUrl> download = FindDownloadLink(*page, pageUrl)) {
            // Modal: waits until the user closes the dialog.
            CDownloadNewVersion(*download, parent).exec();
        }
    } catch (const std::exception& error) {
        LogLine("Some error occured when Serching for newer version of the product: %s", error.what());
    }
}

}  // namespace Tarvik::Import::Wizard
