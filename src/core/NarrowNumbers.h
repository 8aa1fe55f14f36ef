#pragma once

#include <QtEndian>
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
    // Reads the numbers without deciding the width again: a loop that
    // holds a reader in a local reads each number with one load, a shift
    // and a mask.
    class Reader
    {
    public:
        int operator[](size_t i) const { return int(qFromLittleEndian<quint32>(m_data + (i << m_shift)) & m_mask); }

    private:
        friend class NarrowNumbers;
        const uchar *m_data = nullptr;
        int m_shift = 0;
        quint32 m_mask = 0;
    };

    NarrowNumbers() = default;
    // Every value is at least 0.
    explicit NarrowNumbers(const std::vector<int> &values)
        : NarrowNumbers(values, values.empty() ? 0 : *std::max_element(values.cbegin(), values.cend()))
    {
    }
    // No value is above `largest`.
    NarrowNumbers(const std::vector<int> &values, int largest)
        : m_size(values.size())
    {
        const int width = widthFor(largest);
        m_shift = width == 1 ? 0 : width == 2 ? 1 : 2;
        m_mask = width == 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
        // Three bytes past the last number, so that every read may load
        // four bytes.
        m_bytes.assign((m_size << m_shift) + 3, 0);
        uchar *at = m_bytes.data();
        for (int value : values) {
            const quint32 n = quint32(value);
            for (int b = 0; b < width; ++b)
                *at++ = uchar(n >> (8 * b));
        }
    }

    // 1, 2 or 4: the bytes each number takes.
    static int widthFor(int largest) { return largest <= 0xff ? 1 : largest <= 0xffff ? 2 : 4; }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int operator[](size_t i) const { return reader()[i]; }
    Reader reader() const
    {
        Reader made;
        made.m_data = m_bytes.data();
        made.m_shift = m_shift;
        made.m_mask = m_mask;
        return made;
    }

    // 1, 2 or 4: the bytes each number takes here.
    int width() const { return 1 << m_shift; }
    // The numbers as kept, `width()` bytes each, least significant first.
    const uchar *bytes() const { return m_bytes.data(); }

    // Calls `f` with each number, in order.
    template <typename F>
    void forEach(F &&f) const
    {
        const uchar *data = m_bytes.data();
        switch (m_shift) {
        case 0:
            for (size_t i = 0; i < m_size; ++i)
                f(int(data[i]));
            break;
        case 1:
            for (size_t i = 0; i < m_size; ++i)
                f(int(qFromLittleEndian<quint16>(data + 2 * i)));
            break;
        default:
            for (size_t i = 0; i < m_size; ++i)
                f(int(qFromLittleEndian<quint32>(data + 4 * i)));
            break;
        }
    }

private:
    std::vector<uchar> m_bytes;
    size_t m_size = 0;
    int m_shift = 0;
    quint32 m_mask = 0xff;
};
