#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <QList>

#include "core/NarrowNumbers.h"
#include "core/SampleRow.h"

// Rows picked by position out of shared row lists read as one (each pack's
// rows as the store holds them), so that a filtered or sorted list of many
// thousands of rows copies none of them. Reads like a
// constant QList<SampleRow>; the QList itself is made once, on first demand,
// and shared by every copy of the same pick. A pick stays valid after the
// state that gave it has moved on.
class HubPickedRows final
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = SampleRow;
        using difference_type = qsizetype;
        using pointer = const SampleRow *;
        using reference = const SampleRow &;

        const_iterator() = default;
        reference operator*() const { return m_rows->at(m_at); }
        pointer operator->() const { return &m_rows->at(m_at); }
        reference operator[](difference_type n) const { return m_rows->at(m_at + n); }
        const_iterator &operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_at; return was; }
        const_iterator &operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_at; return was; }
        const_iterator &operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_at <=> b.m_at; }

    private:
        friend class HubPickedRows;
        const_iterator(const HubPickedRows *rows, qsizetype at) : m_rows(rows), m_at(at) {}
        const HubPickedRows *m_rows = nullptr;
        qsizetype m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = SampleRow;
    using size_type = qsizetype;

    HubPickedRows();
    // Every row of `rows`, in order.
    explicit HubPickedRows(const QList<SampleRow> &rows);
    // Every row of the lists, one list after another; the lists are shared,
    // not copied.
    explicit HubPickedRows(std::vector<QList<SampleRow>> lists);
    // The rows of `source` at `positions`, in that order.
    HubPickedRows(const QList<SampleRow> &source, const QList<int> &positions);
    HubPickedRows(const HubPickedRows &source, const QList<int> &positions);

    qsizetype size() const { return d->whole ? qsizetype(d->source->count) : d->positions.size(); }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    const SampleRow &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        return d->source->row(size_t(d->whole ? i : d->positions.at(i)));
    }
    const SampleRow &operator[](qsizetype i) const { return at(i); }
    const SampleRow &first() const { return at(0); }
    const SampleRow &constFirst() const { return at(0); }
    const SampleRow &last() const { return at(size() - 1); }
    const SampleRow &constLast() const { return at(size() - 1); }
    SampleRow value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : SampleRow(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // Whether both are copies of one pick: the same rows, found without
    // comparing them.
    bool isSharedWith(const HubPickedRows &other) const { return d == other.d; }

    // The picked rows as a list of their own, made once per pick.
    const QList<SampleRow> &toList() const;
    // By value, so that a reference bound to it keeps the list alive.
    operator QList<SampleRow>() const { return toList(); }

    friend bool operator==(const HubPickedRows &a, const QList<SampleRow> &b);
    friend bool operator==(const HubPickedRows &a, const HubPickedRows &b);

    // The lists of the rows picked from, each row findable by its position.
    const std::vector<QList<SampleRow>> &sourceLists() const { return d->source->lists; }

    struct Source
    {
        explicit Source(std::vector<QList<SampleRow>> lists);
        std::vector<QList<SampleRow>> lists;
        // Row i of all is row i - start[l] of list l, where l is listOf[i]
        // (none kept for a single list). The lists stay unchanged while
        // shared here.
        NarrowNumbers listOf;
        std::vector<size_t> start;
        std::vector<const SampleRow *> first; // each list's first row
        size_t count = 0;
        mutable std::optional<QList<SampleRow>> joined;

        // Finds rows by position with what it needs held by value: a loop
        // over many rows keeps one in a local.
        struct Reader
        {
            NarrowNumbers::Reader listOf;
            bool single = true;
            const size_t *start = nullptr;
            const SampleRow *const *first = nullptr;
            const SampleRow &operator[](size_t i) const
            {
                const size_t l = single ? 0 : size_t(listOf[i]);
                return first[l][i - start[l]];
            }
        };
        Reader reader() const { return {listOf.reader(), listOf.empty(), start.data(), first.data()}; }
        const SampleRow &row(size_t i) const { return reader()[i]; }
    };
    struct Data
    {
        std::shared_ptr<const Source> source;
        QList<int> positions;
        bool whole = false;
        mutable std::optional<QList<SampleRow>> list;
    };

    // The rows of a pick of every row of its lists, by position, for loops
    // over many of them.
    Source::Reader wholeReader() const
    {
        Q_ASSERT(d->whole);
        return d->source->reader();
    }

private:
    std::shared_ptr<const Data> d;
};
