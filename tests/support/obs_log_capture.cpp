// ObsLogCapture: a libobs log handler that keeps each formatted line in memory.
#include "obs_log_capture.h"

#include <util/base.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Takes the place of the libobs log handler for its lifetime and keeps each message as a level and
// a text. Handler finds the object through the param pointer and appends under m_linesMutex; the
// reading methods take the same mutex, so they can run while other threads log. The destructor
// puts back the handler and param saved here, so nested captures must end in the reverse order of
// their start.
ObsLogCapture::ObsLogCapture() {
    base_get_log_handler(&m_previous, &m_previousParam);
    base_set_log_handler(&ObsLogCapture::Handler, this);
}

ObsLogCapture::~ObsLogCapture() { base_set_log_handler(m_previous, m_previousParam); }

void ObsLogCapture::Handler(int level, const char* format, va_list args, void* param) {
    char text[8192];
    // Formatted before the lock is taken, so threads wait only for the append. A message longer
    // than 8191 bytes is cut there to leave room for the terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    auto* self = static_cast<ObsLogCapture*>(param);
    std::lock_guard lock(self->m_linesMutex);
    self->m_lines.push_back({level, QString::fromUtf8(text)});
}

QStringList ObsLogCapture::Lines() const {
    std::lock_guard lock(m_linesMutex);
    QStringList texts;
    for (const LoggedLine& line : m_lines) {
        texts << line.text;
    }
    return texts;
}

// Returns a copy, which the caller can walk while new lines are added.
std::vector<LoggedLine> ObsLogCapture::Entries() const {
    std::lock_guard lock(m_linesMutex);
    return m_lines;
}

int ObsLogCapture::Count(const QString& text) const {
    std::lock_guard lock(m_linesMutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [&](const LoggedLine& line) { return line.text.contains(text); }));
}

int ObsLogCapture::Count(int level, const QString& text) const {
    std::lock_guard lock(m_linesMutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const LoggedLine& line) {
        return line.level == level && line.text == text;
    }));
}

bool ObsLogCapture::HasLine(const QString& text) const {
    std::lock_guard lock(m_linesMutex);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const LoggedLine& line) { return line.text == text; });
}

bool ObsLogCapture::HasLineStartingWith(const QString& prefix) const {
    std::lock_guard lock(m_linesMutex);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const LoggedLine& line) { return line.text.startsWith(prefix); });
}

// Later counts see only what is logged from here on; the handler stays installed.
void ObsLogCapture::Clear() {
    std::lock_guard lock(m_linesMutex);
    m_lines.clear();
}
