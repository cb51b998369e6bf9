// Fuzz target: the log redaction of gateway messages (redactGatewayMessage).
//
// The first byte picks one of two properties:
// - built messages: the rest of the input builds a message in which a marker sits in URL and credential
//   fields (member names and text written with any mix of JSON escapes, nested in objects and arrays);
//   the marker never survives redaction, and every plain member is kept as it was;
// - any text: the redacted form is one line (no control character) and redacting it again changes
//   nothing.
#include <json/value.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/signal/janus_json.h"
#include "sdk/signal/stream_url_redaction.h"

namespace {

constexpr std::string_view kMarker = "QXMARKQX";

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t next() { return empty() ? 0 : m_data[m_at++]; }
    template <size_t N>
    const char* pick(const char* const (&choices)[N]) {
        return choices[next() % N];
    }
    // Printable text without 'Q', so that it can never spell the marker.
    std::string text(const char* alphabet = nullptr) {
        const size_t length = next() % 12;
        std::string result;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t byte = next();
            if (alphabet != nullptr) {
                const std::string_view letters(alphabet);
                result += letters[byte % letters.size()];
            } else if (byte >= 0x20 && byte < 0x7f && byte != 'Q') {
                result += static_cast<char>(byte);
            }
        }
        return result;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Writes messages as JSON text with escapes and blanks chosen by the input.
class Writer {
public:
    explicit Writer(Bytes& input) : m_input(input) {}

    std::string string(std::string_view value) {
        std::string out = "\"";
        for (const char c : value) {
            const uint8_t choice = m_input.next();
            if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || (choice & 3) == 0) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
                out += kHex[static_cast<unsigned char>(c) & 0xf];
            } else if (c == '/' && (choice & 3) == 1) {
                out += "\\/";
            } else {
                out += c;
            }
        }
        return out + "\"";
    }
    std::string blank() {
        static const char* const kBlanks[] = {"", "", " ", "\n", "\t ", "\r\n"};
        return m_input.pick(kBlanks);
    }

private:
    Bytes& m_input;
};

// Joins pieces in the order they are written: the elements of a braced list are evaluated in order,
// unlike the operands of +, so that every compiler reads the input the same way.
std::string cat(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        out += piece;
    }
    return out;
}

class MessageBuilder {
public:
    explicit MessageBuilder(Bytes& input) : m_input(input), m_writer(input) {}

    // Plain members that must come out as written, in the writer's form ("name":value).
    const std::vector<std::string>& kept() const { return m_kept; }

    std::string object(int depth) {
        static const char* const kPlainNames[] = {"janus",      "display",    "room",   "data",
                                                  "plugindata", "reason",     "sender", "list",
                                                  "videoroom",  "configured", "note"};
        std::vector<std::string> used;
        std::string out = "{" + m_writer.blank();
        const int members = m_input.next() % 6;
        for (int i = 0; i < members; ++i) {
            const uint8_t kind = m_input.next() % 8;
            std::string name;
            if (kind < 3) {
                name = m_input.pick(kPlainNames);
            } else if (kind < 5) {
                name = credentialName();
            } else if (kind < 7) {
                name = urlName();
            } else {
                name = cat({"rtmp://", host(), "/live/", std::string(kMarker), "?", m_input.text()});
            }
            // A later member of the same name would replace the first one.
            if (contains(used, name)) {
                continue;
            }
            std::string value;
            if (kind < 3) {
                value = plainValue(name, depth);
            } else if (kind < 5) {
                value = secretValue(depth);
            } else if (kind < 7) {
                value = urlValue(depth);
            } else {
                value = "1";
            }
            out += cat({used.empty() ? "" : ",", m_writer.blank(), m_writer.string(name), m_writer.blank(),
                        ":", m_writer.blank(), value});
            used.push_back(name);
        }
        return out + m_writer.blank() + "}";
    }

private:
    static bool contains(const std::vector<std::string>& names, const std::string& name) {
        for (const std::string& used : names) {
            if (used == name) {
                return true;
            }
        }
        return false;
    }

    std::string plainValue(const std::string& name, int depth) {
        const uint8_t kind = m_input.next() % 6;
        if (kind == 0 && depth < 4) {
            return object(depth + 1);
        }
        if (kind == 1 && depth < 4) {
            return cat({"[", object(depth + 1), ",", m_writer.string(urlText(true)), "]"});
        }
        if (kind == 2) {
            // A URL or an SDP in a member of any name is redacted by its content.
            const std::string text =
                m_input.next() % 2 == 0
                    ? urlText(true)
                    : cat({"v=0\r\na=ice-pwd:", std::string(kMarker), m_input.text("abc"), "\r\n"});
            return m_writer.string(text);
        }
        if (kind == 3) {
            const int high = m_input.next();
            const std::string number = std::to_string(high * 1000 + m_input.next());
            keep(name, number);
            return number;
        }
        std::string text = m_input.text();
        if (text.find("://") != std::string::npos || text.find("ice-pwd:") != std::string::npos) {
            text = "x";
        }
        keep(name, qxrtc::JanusJson::write(Json::Value(text)));
        return m_writer.string(text);
    }

    void keep(const std::string& name, const std::string& written) {
        m_kept.push_back(qxrtc::JanusJson::write(Json::Value(name)) + ":" + written);
    }

    std::string credentialName() {
        static const char* const kNames[] = {
            "password", "credential", "username",      "token",         "apisecret", "secret",
            "pin",      "stream_key", "authorization", "turn_password", "Api-Token", "TURN_CREDENTIAL"};
        return m_input.pick(kNames);
    }

    std::string urlName() {
        static const char* const kNames[] = {"ps_url", "psUrl", "url", "urls", "uri", "push_url", "PS_URL"};
        return m_input.pick(kNames);
    }

    std::string secretValue(int depth) {
        const std::string secret = cat({m_input.text(), std::string(kMarker), m_input.text()});
        switch (m_input.next() % 4) {
            case 0:
                return m_writer.string(secret);
            case 1:
                return "[" + m_writer.string(secret) + "]";
            case 2:
                return depth < 4 ? cat({"{", m_writer.string("display"), ":", m_writer.string(secret), "}"})
                                 : m_writer.string(secret);
            default:
                return m_writer.string(urlText());
        }
    }

    std::string urlValue(int depth) {
        if (m_input.next() % 4 == 0 && depth < 4) {
            return cat({"[", m_writer.string(urlText()), ",", m_writer.string(urlText()), "]"});
        }
        return m_writer.string(urlText());
    }

    std::string host() {
        const std::string name = m_input.text("abcdefghijklmnopqrstuvwxyz0123456789.-");
        return name.empty() ? "h" : name;
    }

    // A text that holds the marker where a URL keeps its key; without `withScheme`, maybe no URL at all.
    std::string urlText(bool withScheme = false) {
        static const char* const kSchemes[] = {"rtmp", "rtmps", "http", "wss", "srt"};
        const std::string marker(kMarker);
        const std::string url = std::string(m_input.pick(kSchemes)) + "://";
        switch (m_input.next() % (withScheme ? 5 : 6)) {
            case 0:
                return cat({url, "user:", marker, "@", host(), ":1935/live"});
            case 1:
                return cat({url, host(), "/live/", marker, m_input.text()});
            case 2:
                return cat({url, host(), ":", std::to_string(m_input.next()), "?key=", marker});
            case 3:
                return cat({url, host(), "#", marker});
            case 4:
                return cat({host(), "/live/", marker, "?next=", url, host()});
            default:
                // No "://" before the marker, which would make it a host, shown by design.
                return cat(
                    {m_input.text("abcdefghijklmnopqrstuvwxyz0123456789/.?=&-_"), marker, m_input.text()});
        }
    }

    Bytes& m_input;
    Writer m_writer;
    std::vector<std::string> m_kept;
};

void checkBuiltMessage(Bytes& input) {
    MessageBuilder builder(input);
    const std::string message = builder.object(0);
    const std::string logged = qxrtc::redactGatewayMessage(message);
    check(logged.find(kMarker) == std::string::npos);
    for (const std::string& member : builder.kept()) {
        check(logged.find(member) != std::string::npos);
    }
}

void checkAnyText(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string logged = qxrtc::redactGatewayMessage(text);
    for (const char c : logged) {
        check(static_cast<unsigned char>(c) >= 0x20);
    }
    if (logged.rfind("(not JSON, ", 0) != 0) {
        check(qxrtc::redactGatewayMessage(logged) == logged);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        Bytes input(data + 1, size - 1);
        checkBuiltMessage(input);
    } else {
        checkAnyText(data + 1, size - 1);
    }
    return 0;
}
