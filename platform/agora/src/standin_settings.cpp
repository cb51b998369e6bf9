// Parses the AGORA_STANDIN_* environment variables; malformed parts are skipped.
#include "standin_settings.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace agora::standin {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

bool ToUnsigned(const std::string& text, unsigned long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

}  // namespace

StandinSettings StandinSettings::FromEnvironment() {
    StandinSettings s;
    s.callLogPath = Env("AGORA_STANDIN_CALL_LOG");
    s.sentWavPath = Env("AGORA_STANDIN_SENT_WAV");
    s.controlPath = Env("AGORA_STANDIN_CONTROL");
    unsigned long number = 0;
    if (ToUnsigned(Env("AGORA_STANDIN_JOIN_DELAY_MS"), number)) {
        s.joinDelayMs = static_cast<int>(number);
    }
    if (ToUnsigned(Env("AGORA_STANDIN_UID"), number)) {
        s.uidForZero = static_cast<unsigned int>(number);
    }
    for (const auto& user : Split(Env("AGORA_STANDIN_USERS"), ',')) {
        auto parts = Split(user, ':');
        unsigned long uid = 0;
        unsigned long volume = 100;
        if (parts.empty() || !ToUnsigned(parts[0], uid) ||
            (parts.size() > 1 && !ToUnsigned(parts[1], volume))) {
            continue;
        }
        s.users.emplace_back(static_cast<unsigned int>(uid), static_cast<unsigned int>(volume));
    }
    for (const auto& item : Split(Env("AGORA_STANDIN_AFTER_JOIN"), ';')) {
        auto space = item.find(' ');
        if (space == std::string::npos || !ToUnsigned(item.substr(0, space), number)) {
            continue;
        }
        s.afterJoin.push_back({static_cast<int>(number), item.substr(space + 1)});
    }
    auto mic = Split(Env("AGORA_STANDIN_MIC"), ':');
    if (mic.size() >= 2 && mic[0] == "tone" && ToUnsigned(mic[1], number)) {
        s.micToneHz = static_cast<int>(number);
        s.micAmplitude = 8000;
        if (mic.size() >= 3 && ToUnsigned(mic[2], number)) {
            s.micAmplitude = static_cast<int>(std::min(number, 32767UL));
        }
    }
    auto format = Split(Env("AGORA_STANDIN_RECORD_FORMAT"), ':');
    unsigned long rate = 0;
    unsigned long channels = 0;
    if (format.size() == 2 && ToUnsigned(format[0], rate) && ToUnsigned(format[1], channels) &&
        rate >= 8000 && rate <= 96000 && rate % 100 == 0 && (channels == 1 || channels == 2)) {
        s.recordRate = static_cast<int>(rate);
        s.recordChannels = static_cast<int>(channels);
    }
    for (const auto& failure : Split(Env("AGORA_STANDIN_FAIL"), ',')) {
        s.failures.insert(failure);
    }
    return s;
}

}  // namespace agora::standin
