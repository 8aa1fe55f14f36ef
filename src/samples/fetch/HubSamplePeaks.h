#pragma once

#include <exception>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "core/SampleRow.h"

class HubNetwork;
class HubPackContents;

// A failed address load of a preview or peaks document, in the URL loading
// system's words.
class HubURLError final : public std::exception
{
public:
    enum class Kind { badURL, badServerResponse, cannotDecodeContentData };

    explicit HubURLError(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QByteArray m_what;
};

// The waveform bars of samples from the peaks documents the backend
// publishes. Each sample key is asked for once while its request succeeds;
// a failed request lets the next call ask again. Bars and seconds go to the
// pack contents store. Main thread; decoding runs on a worker.
class HubSamplePeaks final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubSamplePeaks)

public:
    // The peaks document as decoded: "peaks" required, "bins" and
    // "durationMs" integers when present.
    struct Wire
    {
        std::optional<qint64> bins;
        std::optional<qint64> durationMs;
        QList<float> peaks;

        // Throws DecodingError.
        static Wire decode(const QByteArray &body);
    };

    explicit HubSamplePeaks(QObject *parent = nullptr);

    static HubSamplePeaks &shared();

    // The network that carries the requests (none: every request fails).
    void setNetwork(HubNetwork *network) { m_network = network; }
    // The store that receives the bars (the shared one unless set).
    void setContents(HubPackContents *contents) { m_contents = contents; }

    // Asks for the row's peaks once; failures are logged and forgotten.
    QCoro::Task<void> ensureLoaded(SampleRow row);

    // Absolute values, non-finite ones as 0; scaled down by the largest
    // when that is above 1.0001, never scaled up.
    static QList<float> normalised(const QList<float> &peaks);

    // The key and the name the log uses for a row.
    static QString keyOf(const SampleRow &row);
    static QString entryOf(const SampleRow &row);
    static QString nameOf(const SampleRow &row);

    bool isAsked(const QString &key) const { return m_asked.contains(key); }

private:
    HubPackContents &contents() const;

    QSet<QString> m_asked;
    QPointer<HubNetwork> m_network;
    HubPackContents *m_contents = nullptr;
};

// The work of a sample row coming into view: bars from the first local
// candidate file that exists.
class HubSampleAppearWork final
{
public:
    HubSampleAppearWork() = delete;

    struct Found
    {
        QList<float> bins; // never empty
        std::optional<double> seconds;
    };

    // Only the first existing candidate is read; when it gives no bars the
    // result is nothing.
    static QCoro::Task<std::optional<Found>> read(QStringList candidates, int bins);
    // The same, on the calling thread.
    static std::optional<Found> readNow(const QStringList &candidates, int bins);
};

// Root-mean-square bars of a sound file, decoded in float chunks; empty when
// the file cannot be opened or a read fails part way. The loudest bar is 1.
QList<float> hubWaveformBars(const QString &file, int bins);
