// The line-configuration transfer over libcurl's easy interface; the easy handle and the header
// list are held by RAII so that every return path frees them. Main thread.
#include "wrapper/line/line_config_request.h"

#include <curl/curl.h>
#include <util/base.h>

#include <memory>
#include <mutex>

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

size_t AppendToBuffer(char* data, size_t size, size_t count, void* userdata) {
    const size_t bytes = size * count;
    auto* buffer = static_cast<QByteArray*>(userdata);
    if (data != nullptr && buffer != nullptr) {
        buffer->append(data, static_cast<qsizetype>(bytes));
    }
    return bytes;
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

void EnsureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

LineConfigRequest::LineConfigRequest(const QString& url) : m_url(url.toUtf8()) {}

void LineConfigRequest::AddHeader(const QString& name, const QString& value) {
    const int position = ++m_headerCount;
    if (name.isEmpty() && value.isEmpty()) {
        // ":" alone is no header; libcurl would not send it either.
        return;
    }
    if (name.isEmpty() || HasLineBreak(name) || HasLineBreak(value)) {
        // The name is logged only when it is a clean single line; the value never.
        blog(LOG_WARNING,
             "QXWARN:TandrelImpl::GetLineConfig header %d (%s) left out: empty name or line break", position,
             HasLineBreak(name) ? "" : qUtf8Printable(name));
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
    curl_easy_setopt(handle, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // The URL comes from the studio: only web protocols, also after a redirect.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendToBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result.body);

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
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = CURLE_OK;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        // A failed attempt may have received part of a body; the next one starts clean.
        result.body.clear();
        code = curl_easy_perform(handle);
        if (code == CURLE_OK) {
            break;
        }
        blog(LOG_WARNING, "QXWARN:TandrelImpl::GetLineConfig attempt %d failed, perform_code: %d", attempt,
             static_cast<int>(code));
    }
    result.performCode = static_cast<int>(code);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.responseCode);
    return result;
}
