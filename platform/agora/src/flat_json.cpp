// A small reader for the parameter objects of the engine-parameter interface.
#include "flat_json.h"

#include <cctype>

namespace agora::standin {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    std::optional<FlatJson> object() {
        FlatJson result;
        if (!take('{')) {
            return std::nullopt;
        }
        if (!take('}')) {
            do {
                std::string key;
                std::string value;
                if (!string(key) || !take(':') || !value_text(value)) {
                    return std::nullopt;
                }
                result[key] = value;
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
    void skipSpace() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    bool take(char c) {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool string(std::string& out) {
        skipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
            return false;
        }
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c == '\\') {
                if (++m_pos >= m_text.size()) {
                    return false;
                }
                c = m_text[m_pos];
            }
            out += c;
        }
        return false;
    }
    bool nested(std::string& out) {
        size_t start = m_pos;
        int depth = 0;
        bool inString = false;
        for (; m_pos < m_text.size(); ++m_pos) {
            char c = m_text[m_pos];
            if (inString) {
                if (c == '\\') {
                    ++m_pos;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                ++m_pos;
                out = m_text.substr(start, m_pos - start);
                return true;
            }
        }
        return false;
    }
    bool value_text(std::string& out) {
        skipSpace();
        if (m_pos >= m_text.size()) {
            return false;
        }
        char c = m_text[m_pos];
        if (c == '"') {
            return string(out);
        }
        if (c == '{' || c == '[') {
            return nested(out);
        }
        for (const char* literal : {"true", "false", "null"}) {
            std::string word(literal);
            if (m_text.compare(m_pos, word.size(), word) == 0) {
                m_pos += word.size();
                out = word;
                return true;
            }
        }
        size_t start = m_pos;
        while (m_pos < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) ||
                                         std::string("+-.eE").find(m_text[m_pos]) != std::string::npos)) {
            ++m_pos;
        }
        out = m_text.substr(start, m_pos - start);
        return !out.empty();
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace

std::optional<FlatJson> ParseFlatJson(const std::string& text) { return Reader(text).object(); }

}  // namespace agora::standin
