// A small strict reader for the parameter objects of the engine-parameter interface: the top
// level is read into members, nested values are checked and kept as text.
#include "flat_json.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace agora::standin {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    std::optional<FlatJson> object() {
        FlatJson result;
        skipSpace();
        if (!take('{')) {
            return std::nullopt;
        }
        skipSpace();
        if (!take('}')) {
            do {
                skipSpace();
                std::string key;
                std::string value;
                if (!string(&key)) {
                    return std::nullopt;
                }
                skipSpace();
                if (!take(':')) {
                    return std::nullopt;
                }
                skipSpace();
                if (!memberText(&value)) {
                    return std::nullopt;
                }
                result[key] = std::move(value);
                skipSpace();
            } while (take(','));
            if (!take('}')) {
                return std::nullopt;
            }
        }
        skipSpace();
        if (m_pos != m_text.size()) {
            return std::nullopt;
        }
        return result;
    }

private:
    bool more() const { return m_pos < m_text.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(m_text[m_pos]); }

    void skipSpace() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++m_pos;
        }
    }
    bool take(char c) {
        if (more() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool digits() {
        const size_t start = m_pos;
        while (more() && peek() >= '0' && peek() <= '9') {
            ++m_pos;
        }
        return m_pos > start;
    }

    // A top-level member's value: a string decoded, anything else as written.
    bool memberText(std::string* out) {
        if (more() && peek() == '"') {
            return string(out);
        }
        const size_t start = m_pos;
        if (!value(2)) {
            return false;
        }
        *out = m_text.substr(start, m_pos - start);
        return true;
    }

    bool value(int depth) {
        if (!more()) {
            return false;
        }
        switch (peek()) {
            case '"':
                return string(nullptr);
            case '{':
                return container(depth, '}');
            case '[':
                return container(depth, ']');
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                return number();
        }
    }

    bool container(int depth, char close) {
        if (depth > kFlatJsonMaxDepth) {
            return false;
        }
        ++m_pos;
        skipSpace();
        if (take(close)) {
            return true;
        }
        do {
            skipSpace();
            if (close == '}') {
                if (!string(nullptr)) {
                    return false;
                }
                skipSpace();
                if (!take(':')) {
                    return false;
                }
                skipSpace();
            }
            if (!value(depth + 1)) {
                return false;
            }
            skipSpace();
        } while (take(','));
        return take(close);
    }

    bool word(const std::string& literal) {
        if (m_text.compare(m_pos, literal.size(), literal) != 0) {
            return false;
        }
        m_pos += literal.size();
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and within the double range.
    bool number() {
        const size_t start = m_pos;
        take('-');
        if (!take('0')) {
            if (!more() || peek() < '1' || peek() > '9' || !digits()) {
                return false;
            }
        }
        if (take('.') && !digits()) {
            return false;
        }
        if (take('e') || take('E')) {
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return false;
            }
        }
        double parsed = 0;
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        const auto [end, error] = std::from_chars(first, last, parsed);
        return error == std::errc() && end == last;
    }

    // A string; its decoded text (UTF-8) goes to `out` when one is given.
    bool string(std::string* out) {
        if (!take('"')) {
            return false;
        }
        while (more()) {
            const unsigned char c = peek();
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (!escape(out)) {
                    return false;
                }
            } else if (c < 0x80) {
                append(out, static_cast<char>(c));
                ++m_pos;
            } else if (!utf8Sequence(out)) {
                return false;
            }
        }
        return false;
    }

    bool escape(std::string* out) {
        ++m_pos;
        if (!more()) {
            return false;
        }
        const char c = m_text[m_pos++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                append(out, c);
                return true;
            case 'b':
                append(out, '\b');
                return true;
            case 'f':
                append(out, '\f');
                return true;
            case 'n':
                append(out, '\n');
                return true;
            case 'r':
                append(out, '\r');
                return true;
            case 't':
                append(out, '\t');
                return true;
            case 'u':
                return unicodeEscape(out);
            default:
                return false;
        }
    }

    bool hex4(uint32_t* unit) {
        if (m_text.size() - m_pos < 4) {
            return false;
        }
        const char* first = m_text.data() + m_pos;
        const auto [end, error] = std::from_chars(first, first + 4, *unit, 16);
        if (error != std::errc() || end != first + 4) {
            return false;
        }
        m_pos += 4;
        return true;
    }

    // \uXXXX after the "\u"; a high surrogate must be followed by an escaped low one.
    bool unicodeEscape(std::string* out) {
        uint32_t unit = 0;
        if (!hex4(&unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // One code point of two to four bytes: no overlong form, no surrogate, at most U+10FFFF.
    bool utf8Sequence(std::string* out) {
        const unsigned char lead = peek();
        size_t length = 0;
        uint32_t point = 0;
        uint32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (m_text.size() - m_pos < length) {
            return false;
        }
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(m_text[m_pos + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        if (out != nullptr) {
            out->append(m_text, m_pos, length);
        }
        m_pos += length;
        return true;
    }

    static void append(std::string* out, char c) {
        if (out != nullptr) {
            out->push_back(c);
        }
    }
    static void appendUtf8(std::string* out, uint32_t point) {
        if (out == nullptr) {
            return;
        }
        if (point < 0x80) {
            out->push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (point >> 6)));
            out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (point >> 12)));
            out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (point >> 18)));
            out->push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace

std::optional<FlatJson> ParseFlatJson(const std::string& text) { return Reader(text).object(); }

}  // namespace agora::standin
