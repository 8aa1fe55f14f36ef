#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

// A list of numbers from 0 up, made once and read many times, each number
// kept in one, two or four bytes: the width the largest of them needs.
// Positions among a few thousand rows and numbers of a few distinct texts
// then take a quarter or half the room of an int each.
class NarrowNumbers
{
public:
    NarrowNumbers() = default;
    // Every value is at least 0.
    explicit NarrowNumbers(const std::vector<int> &values)
        : NarrowNumbers(values, values.empty() ? 0 : *std::max_element(values.cbegin(), values.cend()))
    {
    }
    // No value is above `largest`.
    NarrowNumbers(const std::vector<int> &values, int largest)
        : m_size(values.size())
        , m_width(widthFor(largest))
    {
        switch (m_width) {
        case 1: m_bytes.assign(values.cbegin(), values.cend()); break;
        case 2: m_halves.assign(values.cbegin(), values.cend()); break;
        default: m_words.assign(values.cbegin(), values.cend()); break;
        }
    }

    // 1, 2 or 4: the bytes each number takes.
    static int widthFor(int largest) { return largest <= 0xff ? 1 : largest <= 0xffff ? 2 : 4; }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int operator[](size_t i) const
    {
        switch (m_width) {
        case 1: return m_bytes[i];
        case 2: return m_halves[i];
        default: return m_words[i];
        }
    }

    // Calls `f` with each number, in order; the width is decided once, not
    // per number.
    template <typename F>
    void forEach(F &&f) const
    {
        switch (m_width) {
        case 1: for (quint8 n : m_bytes) f(int(n)); break;
        case 2: for (quint16 n : m_halves) f(int(n)); break;
        default: for (qint32 n : m_words) f(int(n)); break;
        }
    }

private:
    std::vector<quint8> m_bytes;
    std::vector<quint16> m_halves;
    std::vector<qint32> m_words;
    size_t m_size = 0;
    int m_width = 1;
};
