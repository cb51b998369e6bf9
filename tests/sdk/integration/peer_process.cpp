// Child processes of the integration tests: events are the JSON objects among the output lines.
#include "peer_process.h"

#include <json/reader.h>

#include <memory>

namespace qxrtc::test {
namespace {

// Text that is not JSON, and JSON that is not an object (a bare number, an array), both give
// nullopt, so callers can look up "event" by key without checking the type first.
std::optional<Json::Value> parseEvent(const std::string& line) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors) || !value.isObject()) {
        return std::nullopt;
    }
    return value;
}

// A peer can have children of its own, as the front does when it starts Janus, so the group is
// what lets a stop reach them too.
tandrel::test::ChildProcess::Options peerOptions(const std::string& stderrPath,
                                                 const std::vector<std::string>& extraEnv) {
    tandrel::test::ChildProcess::Options options;
    options.stderrPath = stderrPath;
    options.environment = extraEnv;
    options.ownProcessGroup = true;
    // A test may run the engine under another group id to tell its packets apart; peers never do.
    options.realGroupId = true;
    return options;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& stderrPath,
                         const std::vector<std::string>& extraEnv)
    : m_process(argv, peerOptions(stderrPath, extraEnv)) {}

// The search starts at the first line on each call, so an event printed before the call counts,
// and a repeated call with the same arguments returns the same event. Pass a higher `nth` to get a
// later one.
std::optional<Json::Value> PeerProcess::waitEvent(const std::string& name, std::chrono::milliseconds limit,
                                                  const std::function<bool(const Json::Value&)>& match,
                                                  int nth) {
    std::vector<Json::Value> found;
    size_t parsed = 0;
    // Lines are only ever appended: each wake-up parses the new ones.
    m_process.waitForLines(
        [&](const std::vector<std::string>& lines) {
            for (; parsed < lines.size(); ++parsed) {
                std::optional<Json::Value> event = parseEvent(lines[parsed]);
                // An object without "event" reads as an empty name here. `match` runs only once
                // the name fits, so it may rely on that event's fields.
                if (event && (*event)["event"].asString() == name && (!match || match(*event))) {
                    found.push_back(std::move(*event));
                }
            }
            // The index counts from 0: `nth` = 1 needs two matches in `found`.
            return found.size() > static_cast<size_t>(nth);
        },
        limit);
    // Decided by what was collected, whatever ended the wait.
    if (found.size() > static_cast<size_t>(nth)) {
        return found[static_cast<size_t>(nth)];
    }
    return std::nullopt;
}

// Does not wait: it parses again the lines that have arrived so far, so the result can grow
// between calls.
int PeerProcess::countEvents(const std::string& name) const {
    int n = 0;
    for (const std::string& line : m_process.lines()) {
        const std::optional<Json::Value> event = parseEvent(line);
        n += event && (*event)["event"].asString() == name ? 1 : 0;
    }
    return n;
}

std::optional<std::string> PeerProcess::waitLine(const std::string& prefix, std::chrono::milliseconds limit) {
    // rfind from position 0 can match only at the start of the line, so a prefix further along
    // does not count.
    return m_process.waitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, limit);
}

}  // namespace qxrtc::test
