/*
 * Finds, checks and installs a newer build of the program. check() expands the endpoint, fetches
 * it through https_get() and hands the body to read_manifest(), which compares versions and
 * returns the URL and signature on offer. download() fetches that URL into memory and returns the
 * bytes only after verify_minisign() accepts them. install() looks at the ELF prefix and not at a
 * signature, so give it what download() returned. The three steps share only the settings, and
 * failures come back as text in an Outcome.
 */
#include "desktop/updater.hpp"

#include "desktop/minisign.hpp"
#include "shared/logging/log.hpp"
#include "shared/time/rfc3339.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace velkora::desktop {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const log::Logger kLog("desktop");

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};

// Accepts plain decimal digits without a leading zero: "0" and "10" pass, while "", "01", "-1",
// "1a" and a value beyond 64 bits give nothing.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits "v1.2.0-rc.1+linux" into 1, 2, 0 and the pre-release parts "rc" and "1"; the text after
// the plus is dropped and takes no part in comparing.
std::optional<SemVer> parse_semver(std::string_view s) {
    while (s.starts_with('v')) s.remove_prefix(1);
    // Build metadata is cut first because it may hold a hyphen: in "1.0.0+a-b" that hyphen must
    // not start a pre-release.
    if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
    std::string_view pre;
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        pre = s.substr(dash + 1);
        s = s.substr(0, dash);
        if (pre.empty()) return std::nullopt;
    }
    SemVer v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = s.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(s.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        s = i < 2 ? s.substr(dot + 1) : std::string_view{};
    }
    while (!pre.empty()) {
        auto dot = pre.find('.');
        v.pre.emplace_back(pre.substr(0, dot));
        if (v.pre.back().empty()) return std::nullopt;
        pre = dot == std::string_view::npos ? std::string_view{} : pre.substr(dot + 1);
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // With equal numbers, a release ranks above its own pre-releases: 1.0.0 against 1.0.0-rc.1
    // gives 1.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        // Parts that are both numbers compare by value, so beta.2 is below beta.11, which a text
        // comparison would reverse. A number ranks below a word.
        auto na = number(a.pre[i]), nb = number(b.pre[i]);
        if (na && nb) {
            if (*na != *nb) return *na < *nb ? -1 : 1;
        } else if (na || nb) {
            return na ? -1 : 1;
        } else if (a.pre[i] != b.pre[i]) {
            return a.pre[i] < b.pre[i] ? -1 : 1;
        }
    }
    // When all shared parts are equal, the longer list wins: rc is below rc.1.
    return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

// The search resumes after the inserted text, so a value that contains the pattern is not expanded
// again and the loop ends. The pattern must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// What the libcurl callbacks fill during one request. The progress pointer is borrowed, and null
// when nobody listens.
struct Transfer {
    std::string body;
    long status = 0;
    const DownloadProgress* progress = nullptr;
};

// libcurl calls this once per chunk; returning a count other than the one received would make it
// abort the transfer.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
}

// The total is 0 until the server has told the size, and is then passed on as unknown. A nonzero
// return would cancel the transfer.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->progress && *transfer->progress)
        (*transfer->progress)(static_cast<std::uint64_t>(now),
                              total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
    return 0;
}

// GET over HTTPS only (redirects too), with the system's trust store plus the optional CA file.
Outcome<Transfer> https_get(const std::string& url, const UpdaterSettings& settings, const DownloadProgress* progress) {
    // A function-local static is initialised once even when threads race here, so the global setup
    // is done before the first handle is created.
    static CurlGlobal global;
    if (!url.starts_with("https://")) return std::unexpected("the update URL must use https: " + url);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("cannot start an HTTPS request"));
    Transfer transfer;
    transfer.progress = progress;
    // Starts empty so that the failure branch can tell whether libcurl wrote a detailed message or
    // only the general text for the code is to be had.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, settings.timeout_seconds);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    // Keeps libcurl from using signals for its timeouts, which is needed when requests run off the
    // main thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    // libcurl copies string options, so this temporary may end with the statement.
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, ("ampdeck/" + settings.current_version).c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
    // libcurl skips the progress callback unless this option is 0.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    if (settings.ca_file) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, settings.ca_file->c_str());
    if (const auto rc = curl_easy_perform(curl.get()); rc != CURLE_OK)
        return std::unexpected(std::string("update request failed: ") + (error[0] ? error : curl_easy_strerror(rc)));
    // An HTTP error such as 404 still counts as a completed transfer here, so the callers have to
    // check the status themselves.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &transfer.status);
    return transfer;
}

// A member of another type, null included, counts as absent.
std::optional<std::string> text_member(const Json& j, const char* name) {
    if (auto it = j.find(name); it != j.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

}  // namespace

std::string UpdateInfo::to_json() const {
    nlohmann::ordered_json j;
    j["version"] = version;
    if (notes) j["body"] = *notes;
    if (pub_date) j["date"] = *pub_date;
    // Invalid UTF-8 in the notes is replaced, since dump() would otherwise throw on it.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_semver(a), vb = parse_semver(b);
    if (!va || !vb) return std::nullopt;
    return compare(*va, *vb);
}

std::string expand_endpoint(const UpdaterSettings& settings) {
    std::string url = settings.endpoint;
    for (auto [name, value] : {std::pair<std::string_view, const std::string&>{"current_version", settings.current_version},
                               {"target", settings.target},
                               {"arch", settings.arch}}) {
        // Percent-encoding may use either letter case, hence the three spellings. Values go in as
        // they are, without being encoded.
        replace_all(url, "{{" + std::string(name) + "}}", value);
        replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
        replace_all(url, "%7b%7b" + std::string(name) + "%7d%7d", value);
    }
    return url;
}

// An empty optional inside a successful Outcome means there is nothing newer; an unusable manifest
// is an error instead.
Outcome<std::optional<UpdateInfo>> read_manifest(std::string_view body, const UpdaterSettings& settings) {
    auto j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("invalid update manifest: not a JSON object"));
    auto version = text_member(j, "version");
    if (!version) version = text_member(j, "name");
    if (!version) return std::unexpected(std::string("invalid update manifest: missing field `version`"));
    while (version->starts_with('v')) version->erase(0, 1);
    const auto newer = compare_versions(*version, settings.current_version);
    if (!newer) return std::unexpected("invalid update manifest: version `" + *version + "` is not a semantic version");

    UpdateInfo info;
    info.version = *version;
    info.notes = text_member(j, "notes");
    if (auto date = text_member(j, "pub_date")) {
        if (!shared::parse_rfc3339(*date)) return std::unexpected("invalid update manifest: bad `pub_date` " + *date);
        info.pub_date = std::move(date);
    }
    // Without "platforms" the url and signature are read from the top level; with it, from the
    // entry named target-arch, such as "linux-x86_64". The pointer refers into j.
    const Json* source = &j;
    if (auto platforms = j.find("platforms"); platforms != j.end()) {
        const std::string key = settings.target + "-" + settings.arch;
        if (!platforms->is_object() || !platforms->contains(key))
            return std::unexpected("the update manifest has no entry for platform " + key);
        source = &(*platforms)[key];
    }
    auto url = source->is_object() ? text_member(*source, "url") : std::nullopt;
    auto signature = source->is_object() ? text_member(*source, "signature") : std::nullopt;
    // Checked before the version result is used, so an incomplete manifest is reported even when
    // it offers nothing newer.
    if (!url || !signature) return std::unexpected(std::string("invalid update manifest: missing `url` or `signature`"));
    if (*newer <= 0) return std::optional<UpdateInfo>{};
    info.url = std::move(*url);
    info.signature = std::move(*signature);
    return std::optional<UpdateInfo>(std::move(info));
}

Outcome<std::optional<UpdateInfo>> Updater::check() const {
    auto got = https_get(expand_endpoint(settings_), settings_, nullptr);
    if (!got) return std::unexpected(got.error());
    if (got->status == 204) return std::optional<UpdateInfo>{};
    if (got->status < 200 || got->status > 299)
        return std::unexpected("the update server answered with status " + std::to_string(got->status));
    return read_manifest(got->body, settings_);
}

Outcome<std::string> Updater::download(const UpdateInfo& update, const DownloadProgress& progress) const {
    auto got = https_get(update.url, settings_, &progress);
    if (!got) return std::unexpected(got.error());
    if (got->status < 200 || got->status > 299)
        return std::unexpected("the update download answered with status " + std::to_string(got->status));
    if (settings_.pubkey.empty()) return std::unexpected(std::string("no update public key is configured"));
    // The signature covers the whole body, so no bytes are handed out before the download is
    // complete and verified.
    if (auto verified = verify_minisign(settings_.pubkey, update.signature, got->body); !verified)
        return std::unexpected("the update was refused: " + verified.error());
    return std::move(got->body);
}

Outcome<void> Updater::install(std::string_view bytes) const {
    std::error_code ec;
    // Without a configured path, the link in /proc leads to the running executable. When a path is
    // set, ec stays clear.
    fs::path target = settings_.install_path.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::path(settings_.install_path);
    if (ec) return std::unexpected("cannot find the executable: " + ec.message());
    // The literal is split because "\x7fE" would read the E as one more hex digit.
    if (!bytes.starts_with("\x7f" "ELF")) return std::unexpected(std::string("the update is not a Linux executable"));

    // Written beside the target and renamed over it: the old file stays whole until the new one is.
    fs::path tmp = target;
    // Staying in the target's directory keeps both names on one file system, which rename()
    // requires.
    tmp += ".update-XXXXXX";
    std::string name = tmp.string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return std::unexpected("cannot write " + name + ": " + std::strerror(errno));
    // mkstemp() creates the file readable and writable by its owner only, so it has to be made
    // executable.
    bool ok = ::fchmod(fd, 0755) == 0;
    // write() may take fewer bytes than asked, so the loop goes on from the count done and retries
    // after an interrupting signal.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a power cut could leave the new name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close() may change errno, so the cause of an earlier failure is kept for the message.
    const int saved = errno;
    ::close(fd);
    if (!ok || ::rename(name.c_str(), target.c_str()) != 0) {
        const int err = ok ? errno : saved;
        ::unlink(name.c_str());
        return std::unexpected("cannot install the update to " + target.string() + ": " + std::strerror(err));
    }
    // The rename itself must survive a power cut too.
    if (const int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    kLog.info("[desktop] Update installed to {}", target.string());
    return {};
}

}  // namespace velkora::desktop
