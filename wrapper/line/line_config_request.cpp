// The line-configuration transfer over libcurl's easy interface; the easy handle, the header list
// and URL handles are held by RAII so that every return path frees them. Main thread.
//
// libcurl follows no redirect itself: its own following would carry CURLOPT_HTTPHEADER, and with it
// the studio's token, to whatever host a redirect names (CURLOPT_UNRESTRICTED_AUTH covers only
// its own authentication). Each hop therefore is one perform, and the header list is attached only
// to hops whose origin is the one the studio named. One deadline covers all hops of an attempt.
#include "wrapper/line/line_config_request.h"

#include <curl/curl.h>
#include <util/base.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "wrapper/shell/context_parameter.h"

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Where the write callback puts one answer's body. The callback runs inside libcurl's C frames:
// it never lets an exception out, and it ends the transfer (CURLE_WRITE_ERROR) by returning 0.
struct BodySink {
    QByteArray* body = nullptr;
    bool tooLong = false;
    bool outOfMemory = false;
};

size_t AppendToBuffer(char* data, size_t size, size_t count, void* userdata) noexcept {
    const size_t bytes = size * count;
    auto* sink = static_cast<BodySink*>(userdata);
    if (data == nullptr || sink == nullptr || sink->body == nullptr) {
        return bytes;
    }
    if (bytes > static_cast<size_t>(LineConfigRequest::kMaxBodyBytes - sink->body->size())) {
        sink->tooLong = true;
        return 0;
    }
    try {
        sink->body->append(data, static_cast<qsizetype>(bytes));
    } catch (...) {
        sink->outOfMemory = true;
        return 0;
    }
    return bytes;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// RFC 9110 token: what a header name may consist of.
bool IsHeaderName(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && !QLatin1String("!#$%&'*+-.^_`|~").contains(c)) {
            return false;
        }
    }
    return true;
}

bool HasLineBreakOrNul(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

void EnsureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    const CurlText owned(text);
    std::string value(owned.get());
    for (char& c : value) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return value;
}

// Scheme, host and port of `url` as libcurl reads it (a URL without scheme is guessed, as the
// transfer does); empty when it is no URL.
std::optional<Origin> OriginOf(const char* url) {
    const UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url, CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    Origin origin{UrlPart(handle.get(), CURLUPART_SCHEME, 0), UrlPart(handle.get(), CURLUPART_HOST, 0),
                  UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (origin.host.empty()) {
        return std::nullopt;
    }
    return origin;
}

struct AttemptOutcome {
    CURLcode code = CURLE_OK;
    bool bounded = false;  // the answer broke a bound: another attempt would get the same
};

}  // namespace

LineConfigRequest::LineConfigRequest(const QString& url, LineConfigTimeouts timeouts)
    : m_url(url.toUtf8()), m_timeouts(timeouts) {}

LineConfigRequest LineConfigRequest::FromContext(const ContextParameter& context, const QString& channelId,
                                                 LineConfigTimeouts timeouts) {
    LineConfigRequest request(context.host(), timeouts);
    request.AddHeader(context.token_name(), context.token_value());
    request.AddHeader(QStringLiteral("qxuuid"), context.qx_uuid());
    request.AddHeader(QStringLiteral("qxlocalhostname"), context.local_host_name());
    request.AddHeader(QStringLiteral("qxmac"), context.mac_address());
    request.AddHeader(QStringLiteral("qxplatform"), context.platform_name());
    request.AddHeader(QStringLiteral("qxversion"), context.version());
    request.AddHeader(QStringLiteral("qxversionnum"), context.version_number());
    request.AddHeader(QStringLiteral("qxappid"), context.qx_appid());
    request.AddHeader(QStringLiteral("qxsubappid"), context.qx_sub_appid());
    request.AddHeader(QStringLiteral("qxacceptlanguage"), context.accept_language());
    request.AddHeader(QStringLiteral("njid"), context.nj_id());
    if (!channelId.isEmpty()) {
        request.AddHeader(QStringLiteral("qxchannelId"), channelId);
    }
    return request;
}

void LineConfigRequest::AddHeader(const QString& name, const QString& value) {
    const int position = ++m_headerCount;
    if (name.isEmpty() && value.isEmpty()) {
        // ":" alone is no header; libcurl would not send it either.
        return;
    }
    if (!IsHeaderName(name) || HasLineBreakOrNul(value)) {
        // The name is logged only when it is a clean single line; the value never.
        blog(LOG_WARNING,
             "QXWARN:TandrelImpl::GetLineConfig header %d (%s) left out: no header name, or a line break",
             position, HasLineBreakOrNul(name) ? "" : qUtf8Printable(name));
        return;
    }
    m_headers.append(QStringLiteral("%1:%2").arg(name, value).toUtf8());
}

LineConfigRequest::Result LineConfigRequest::Perform() const {
    EnsureCurlGlobalInit();
    Result result;
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        result.performCode = CURLE_FAILED_INIT;
        return result;
    }
    CURL* handle = easy.get();
    BodySink sink{&result.body};
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The URL comes from the studio, a redirect's from the service: only web protocols.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendToBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    HeaderList headers;
    for (const QByteArray& line : m_headers) {
        curl_slist* extended = curl_slist_append(headers.get(), line.constData());
        if (extended == nullptr) {
            result.performCode = CURLE_OUT_OF_MEMORY;
            return result;
        }
        // curl_slist_append returns the same head once the list exists.
        headers.release();
        headers.reset(extended);
    }
    const std::optional<Origin> studioOrigin = OriginOf(m_url.constData());

    // One attempt: the studio's URL and the redirects from there, within one deadline.
    const auto attempt = [&]() {
        AttemptOutcome outcome;
        const Clock::time_point deadline = Clock::now() + m_timeouts.total;
        std::string url = m_url.toStdString();
        bool withHeaders = true;
        for (int redirects = 0;; ++redirects) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                outcome.code = CURLE_OPERATION_TIMEDOUT;
                return outcome;
            }
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, withHeaders ? headers.get() : nullptr);
            result.body.clear();
            sink = BodySink{&result.body};
            outcome.code = curl_easy_perform(handle);
            result.responseCode = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.responseCode);
            if (sink.tooLong || sink.outOfMemory) {
                blog(LOG_WARNING, "QXWARN:TandrelImpl::GetLineConfig answer longer than %lld bytes%s",
                     static_cast<long long>(kMaxBodyBytes), sink.outOfMemory ? " or out of memory" : "");
                outcome.bounded = true;
                return outcome;
            }
            const char* location = nullptr;
            if (outcome.code != CURLE_OK || !IsRedirect(result.responseCode) ||
                curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
                location == nullptr) {
                return outcome;
            }
            if (redirects == kMaxRedirects) {
                blog(LOG_WARNING, "QXWARN:TandrelImpl::GetLineConfig more than %d redirects", kMaxRedirects);
                outcome.code = CURLE_TOO_MANY_REDIRECTS;
                outcome.bounded = true;
                return outcome;
            }
            url = location;
            const std::optional<Origin> origin = OriginOf(location);
            withHeaders = studioOrigin && origin == studioOrigin;
            if (!withHeaders && headers) {
                blog(LOG_WARNING,
                     "QXWARN:TandrelImpl::GetLineConfig redirect to %s: the studio's headers left off",
                     origin ? origin->host.c_str() : "");
            }
        }
    };

    AttemptOutcome outcome;
    for (int number = 1; number <= kMaxAttempts; ++number) {
        outcome = attempt();
        if (outcome.code == CURLE_OK || outcome.bounded) {
            break;
        }
        blog(LOG_WARNING, "QXWARN:TandrelImpl::GetLineConfig attempt %d failed, perform_code: %d", number,
             static_cast<int>(outcome.code));
    }
    result.performCode = static_cast<int>(outcome.code);
    return result;
}
