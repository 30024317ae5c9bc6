// SPDX-License-Identifier: MIT
#include "SecretBuffer.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Wipes memory in a way the compiler may not leave out as a dead store.
void Wipe(void *data, std::size_t bytes)
{
    // The volatile pointee makes each zero an observable write, so it stays even though the pages
    // may be unmapped right after.
    auto *volatile bytesLeft = static_cast<volatile unsigned char *>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        bytesLeft[i] = 0;
}

} // namespace

SecretBuffer::~SecretBuffer()
{
    release();
}

void SecretBuffer::release()
{
    if (!m_data)
        return;
    Wipe(m_data, m_capacity);
    ::munmap(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_keptFromDumps = false;
}

// Reuses the mapping while the new text fits and never shrinks it. When it must grow, release()
// runs first, so after a failed mmap the old text is gone and isEmpty() is true.
void SecretBuffer::set(const QString &text)
{
    const std::size_t bytes = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    if (bytes > m_capacity) {
        release();
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounded up to whole pages: 20 characters are 40 bytes, which with 4096-byte pages gives
        // 4135 / 4096 * 4096 = 4096.
        const std::size_t capacity = (bytes + page - 1) / page * page;
        void *mapped =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        m_data = static_cast<char16_t *>(mapped);
        m_capacity = capacity;
        m_keptFromDumps = ::madvise(mapped, capacity, MADV_DONTDUMP) == 0;
    } else if (m_data) {
        // The full capacity is cleared, so a shorter text leaves no tail of a longer one.
        Wipe(m_data, m_capacity);
    }
    if (bytes > 0)
        std::memcpy(m_data, text.utf16(), bytes);
    m_size = static_cast<std::size_t>(text.size());
}

QString SecretBuffer::text() const
{
    if (m_size == 0)
        return {};
    return QString(reinterpret_cast<const QChar *>(m_data), static_cast<qsizetype>(m_size));
}
