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

// A dispatch answer is a few hundred bytes; anything this large is no answer.
constexpr size_t kMaxBodyBytes = 64 * 1024;

// Consuming less than was handed over makes libcurl end the transfer with an error.
size_t collectBody(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<std::string*>(userData);
    const size_t bytes = size * count;
    if (bytes > kMaxBodyBytes - body->size()) {
        return 0;
    }
    body->append(data, bytes);
    return bytes;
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
