// The stand-in's call log file (AGORA_STANDIN_CALL_LOG).
#include "call_log.h"

#include <openssl/sha.h>

#include <cstring>

namespace agora::standin {

CallLog::~CallLog() { close(); }

void CallLog::open(const std::string& path) {
    std::lock_guard lock(m_fileMutex);
    if (m_file != nullptr || path.empty()) {
        return;
    }
    m_file = std::fopen(path.c_str(), "a");
}

void CallLog::close() {
    std::lock_guard lock(m_fileMutex);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CallLog::write(uint64_t frame, const std::string& name, std::initializer_list<std::string> args) {
    std::string line = std::to_string(frame) + "\t" + name;
    for (const auto& arg : args) {
        line += "\t" + arg;
    }
    line += "\n";
    std::lock_guard lock(m_fileMutex);
    if (m_file != nullptr) {
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fflush(m_file);
    }
}

std::string CallLog::Fingerprint(const char* token) {
    if (token == nullptr) {
        return "null";
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token), std::strlen(token), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text = "sha256:";
    for (int i = 0; i < 8; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string CallLog::Text(const char* text) { return text != nullptr ? text : "null"; }

}  // namespace agora::standin
