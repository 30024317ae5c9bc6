// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tarvkeep {

enum class EventType
{
    Error = 1,
    Warning = 2,
    Information = 4
};

inline constexpr int kEventId = 109;          // errors and "Service paused"
inline constexpr int kEventIdContinued = 110; // "Service continued"

// The service's event log: syslog under the service name (the journal under systemd)
// and, when a file is named, one line per event appended there: type, identifier and
// text separated by tabs.
class EventLog
{
public:
    explicit EventLog(std::string filePath = {}) : m_filePath(std::move(filePath)) {}
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // Opens syslog with the service name as its ident.
    void Open(const std::string &serviceName);
    void LogEvent(EventType type, int id, const std::string &text);

private:
    std::string m_filePath;
    std::string m_ident; // syslog keeps the pointer, so the text must live as long
    bool m_open = false;
};

} // namespace tarvkeep
