// SPDX-License-Identifier: MIT
#include "EventLog.h"

#include "TextUtil.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace tarvkeep {

EventLog::~EventLog()
{
    if (m_open)
        ::closelog();
}

void EventLog::Open(const std::string &serviceName)
{
    if (m_open)
        ::closelog();
    m_ident = serviceName;
    ::openlog(m_ident.c_str(), LOG_PID, LOG_DAEMON);
    m_open = true;
}

void EventLog::LogEvent(EventType type, int id, const std::string &text)
{
    // One event is one line, whatever a damaged parameter put into the text.
    const std::string line = Printable(text);
    const int priority = type == EventType::Error     ? LOG_ERR
                         : type == EventType::Warning ? LOG_WARNING
                                                      : LOG_INFO;
    if (m_open)
        ::syslog(priority, "%s", line.c_str());
    if (m_filePath.empty())
        return;
    const int fd = ::open(m_filePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string record =
        std::to_string(static_cast<int>(type)) + "\t" + std::to_string(id) + "\t" + line + "\n";
    // O_APPEND and one write keep the line whole next to other writers.
    const ssize_t written = ::write(fd, record.data(), record.size());
    (void)written;
    ::close(fd);
}

} // namespace tarvkeep
