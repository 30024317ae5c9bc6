// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>

// Where a password stays while the program runs: pages of its own that a core dump
// leaves out (MADV_DONTDUMP), wiped when the text changes and at the end. Copies handed
// out by text() are the caller's, for as long as it needs them.
class SecretBuffer
{
public:
    SecretBuffer() = default;
    ~SecretBuffer();
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;

    void set(const QString &text);
    QString text() const;
    bool isEmpty() const { return m_size == 0; }
    // Whether the pages are left out of core dumps (false where the kernel refused).
    bool keptFromDumps() const { return m_keptFromDumps; }

private:
    void release();

    char16_t *m_data = nullptr;
    std::size_t m_size = 0;     // characters
    std::size_t m_capacity = 0; // bytes mapped
    bool m_keptFromDumps = false;
};
