// libcurl GET of a dispatch answer. The calling thread; libcurl's global state is set up by the engine's
// initialize.
#include "sdk/engine/dispatch_client.h"

#include <curl/curl.h>

#include <memory>

namespace qxrtc {
namespace {

constexpr long kTimeoutMs = 3000;

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

size_t collectBody(char* data, size_t size, size_t count, void* userData) {
    static_cast<std::string*>(userData)->append(data, size * count);
    return size * count;
}

}  // namespace

DispatchResponse DispatchClient::get(const std::string& url) {
    DispatchResponse response;
    const std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
    if (!handle) {
        response.status = DispatchResponse::Status::kInitFailed;
        return response;
    }
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &response.body);
    const CURLcode result = curl_easy_perform(handle.get());
    response.status =
        result == CURLE_OK ? DispatchResponse::Status::kOk : DispatchResponse::Status::kTransferFailed;
    return response;
}

}  // namespace qxrtc
