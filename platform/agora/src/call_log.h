// CallLog: the record of what the application called and which events the channel raised, so that
// tests can check texts and order. One line per entry: the sent-frame count at that moment, the name,
// then the arguments, separated by tabs. Tokens are written as fingerprints, never as text.
//
// Written from the caller's thread, the event thread and the audio thread; one mutex keeps lines whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>

namespace agora::standin {

class CallLog final {
public:
    CallLog() = default;
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // Appends to `path`; an empty path records nothing.
    void open(const std::string& path);
    void close();
    void write(uint64_t frame, const std::string& name, std::initializer_list<std::string> args);

    // "null" for no token, else "sha256:" and the first 16 hex digits of the token's SHA-256.
    static std::string Fingerprint(const char* token);
    // "null" for a null text, else the text itself.
    static std::string Text(const char* text);

private:
    std::mutex m_fileMutex;
    FILE* m_file = nullptr;  // guarded by m_fileMutex
};

}  // namespace agora::standin
