#pragma once

#include <algorithm>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>

// Which store offer and which blog posts the shelf shows: candidates ordered
// newest first and a window that starts at a per-launch counter, so each
// launch shows the next ones and the choice holds for the whole run.
class HubShelfRotation final
{
public:
    HubShelfRotation() = delete;

    // 0 until the application entry sets it once at start-up from the stored
    // launch counter; 0 to 999999.
    static int launchIndex() { return s_launchIndex; }
    static void setLaunchIndex(int index) { s_launchIndex = index; }

    // Dated items latest first (stable), then the undated in input order; the
    // input unchanged when nothing is dated.
    template<typename T>
    static QList<T> order(const QList<T> &items, const std::function<std::optional<QDateTime>(const T &)> &releasedAt)
    {
        QList<std::pair<QDateTime, T>> dated;
        QList<T> undated;
        for (const T &item : items) {
            if (const auto day = releasedAt(item))
                dated.append({*day, item});
            else
                undated.append(item);
        }
        if (dated.isEmpty())
            return items;
        std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QList<T> result;
        for (const auto &entry : dated)
            result.append(entry.second);
        result.append(undated);
        return result;
    }

    // `count` items from position launchIndex modulo n, wrapping around,
    // never one twice.
    template<typename T>
    static QList<T> window(const QList<T> &items, int count)
    {
        const qsizetype n = items.size();
        if (n == 0 || count < 1)
            return {};
        const qsizetype start = launchIndex() % n;
        const qsizetype k = std::min<qsizetype>(count, n);
        QList<T> result;
        for (qsizetype i = 0; i < k; ++i)
            result.append(items.at((start + i) % n));
        return result;
    }

private:
    static inline int s_launchIndex = 0;
};
