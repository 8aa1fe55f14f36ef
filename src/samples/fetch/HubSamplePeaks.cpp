#include "samples/fetch/HubSamplePeaks.h"

#include <cmath>
#include <vector>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <sndfile.h>

#include "core/HubLog.h"
#include "core/HubNetwork.h"
#include "core/JsonDecode.h"
#include "core/NetworkWait.h"
#include "core/HubPackArchive.h"
#include "samples/data/HubPackContents.h"
#include "core/HubWorker.h"
#include "core/PathNames.h"
#include "core/FailureText.h"

HubURLError::HubURLError(Kind kind)
    : m_kind(kind)
    , m_what(description().toUtf8())
{
}

QString HubURLError::description() const
{
    switch (m_kind) {
    case Kind::badURL:
        return QStringLiteral("unsupported URL");
    case Kind::badServerResponse:
        return QStringLiteral("bad server response");
    case Kind::cannotDecodeContentData:
        return QStringLiteral("cannot decode raw data");
    }
    return {};
}

namespace {

struct Decoded
{
    QList<float> bars;
    std::optional<qint64> durationMs;
};

} // namespace

HubSamplePeaks::Wire HubSamplePeaks::Wire::decode(const QByteArray &body)
{
    const QJsonObject object = JsonDecode::requireObject(JsonDecode::parse(body));
    Wire wire;
    wire.bins = JsonDecode::optionalInteger(object, QStringLiteral("bins"));
    wire.durationMs = JsonDecode::optionalInteger(object, QStringLiteral("durationMs"));
    const QJsonArray peaks = JsonDecode::requiredArray(object, QStringLiteral("peaks"));
    wire.peaks.reserve(peaks.size());
    for (const QJsonValue &value : peaks) {
        if (!value.isDouble())
            throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("peaks"),
                                QStringLiteral("Expected a number but found %1 instead.").arg(JsonDecode::typeName(value)));
        wire.peaks << float(value.toDouble());
    }
    return wire;
}

HubSamplePeaks::HubSamplePeaks(QObject *parent)
    : QObject(parent)
{
}

HubSamplePeaks &HubSamplePeaks::shared()
{
    static HubSamplePeaks *instance = new HubSamplePeaks;
    return *instance;
}

HubPackContents &HubSamplePeaks::contents() const
{
    return m_contents ? *m_contents : HubPackContents::shared();
}

QString HubSamplePeaks::entryOf(const SampleRow &row)
{
    return row.origin.kind() == SampleRow::Origin::Case::packFile ? row.origin.path : row.id;
}

QString HubSamplePeaks::keyOf(const SampleRow &row)
{
    return HubPackContents::sampleKey(row.packID, entryOf(row));
}

QString HubSamplePeaks::nameOf(const SampleRow &row)
{
    if (row.origin.kind() == SampleRow::Origin::Case::packFile)
        return lastComponent(row.origin.path);
    if (row.previewURL)
        return lastComponent(row.previewURL->path());
    return row.title;
}

QList<float> HubSamplePeaks::normalised(const QList<float> &peaks)
{
    if (peaks.isEmpty())
        return {};
    QList<float> out;
    out.reserve(peaks.size());
    float m = 0;
    for (float value : peaks) {
        const float mapped = std::isfinite(value) ? std::fabs(value) : 0.0f;
        out << mapped;
        m = std::max(m, mapped);
    }
    if (m > 1.0001f)
        for (float &value : out)
            value /= m;
    return out;
}

QCoro::Task<void> HubSamplePeaks::ensureLoaded(SampleRow row)
{
    if (!row.peaksURL)
        co_return;
    const QString key = keyOf(row);
    if (m_asked.contains(key))
        co_return;
    m_asked.insert(key);

    QPointer<HubSamplePeaks> self(this);
    QPointer<HubNetwork> network = m_network;
    std::exception_ptr failure;
    try {
        if (!network)
            throw HubURLError(HubURLError::Kind::badURL);
        HttpRequest request;
        request.url = *row.peaksURL;
        request.timeout = std::chrono::milliseconds(20000);
        request.ignoreCaches = false;
        const HttpAnswer answer = co_await network->send(request);
        if (answer.statusCode < 200 || answer.statusCode > 299)
            throw HubURLError(HubURLError::Kind::badServerResponse);
        const QByteArray body = answer.body;
        auto decode = [body] {
            const Wire wire = Wire::decode(body);
            return Decoded{normalised(wire.peaks), wire.durationMs};
        };
        QCoro::Task<Decoded> decoding = HubWorker::run(std::move(decode));
        const Decoded decoded = co_await std::move(decoding);
        if (decoded.bars.isEmpty())
            throw HubURLError(HubURLError::Kind::cannotDecodeContentData);
        if (self) {
            const QString entry = entryOf(row);
            self->contents().rememberBins(decoded.bars, row.packID, entry);
            if (decoded.durationMs && *decoded.durationMs > 0)
                self->contents().rememberSeconds(double(*decoded.durationMs) / 1000.0, row.packID, entry);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            self->m_asked.remove(key);
        HubFileLog::append(QStringLiteral("[Peaks] ") + nameOf(row) + QStringLiteral(": okunamadi: ")
                           + HubLog::redact(failureText(failure, QStringLiteral("?"))));
    }
}

QList<float> hubWaveformBars(const QString &file, int bins)
{
    if (bins < 1)
        return {};
    SF_INFO info{};
    SNDFILE *sound = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (!sound)
        return {};
    struct Closer
    {
        SNDFILE *s;
        ~Closer() { sf_close(s); }
    } closer{sound};
    const sf_count_t length = info.frames;
    const int channels = info.channels;
    if (length <= 0 || channels <= 0)
        return {};

    const sf_count_t step = std::max<sf_count_t>(1, length / bins);
    // Per bin and channel, the sum of squares in single precision.
    std::vector<float> sums(size_t(bins) * size_t(channels), 0.0f);
    constexpr sf_count_t chunkFrames = 16384;
    std::vector<float> chunk(size_t(chunkFrames) * size_t(channels));
    sf_count_t at = 0;
    while (at < length) {
        const sf_count_t want = std::min(chunkFrames, length - at);
        const sf_count_t got = sf_readf_float(sound, chunk.data(), want);
        if (got != want)
            return {}; // a partial read makes no bars
        for (sf_count_t f = 0; f < got; ++f) {
            const sf_count_t frame = at + f;
            const sf_count_t bin = frame / step;
            if (bin >= bins)
                break; // the tail past the last whole bin belongs to no bin
            float *row = sums.data() + size_t(bin) * size_t(channels);
            const float *samples = chunk.data() + size_t(f) * size_t(channels);
            for (int c = 0; c < channels; ++c)
                row[c] += samples[c] * samples[c];
        }
        at += got;
    }

    QList<float> out(bins, 0.0f);
    for (int i = 0; i < bins; ++i) {
        const sf_count_t start = sf_count_t(i) * step;
        const sf_count_t end = std::min(start + step, length);
        if (start >= end)
            break;
        float total = 0;
        for (int c = 0; c < channels; ++c)
            total += sums[size_t(i) * size_t(channels) + size_t(c)];
        out[i] = std::sqrt(total / float((end - start) * channels));
    }
    float peak = 0;
    for (float value : std::as_const(out))
        peak = std::max(peak, value);
    if (peak > 0)
        for (float &value : out)
            value /= peak;
    return out;
}

std::optional<HubSampleAppearWork::Found> HubSampleAppearWork::readNow(const QStringList &candidates, int bins)
{
    for (const QString &candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        QList<float> bars = hubWaveformBars(candidate, bins);
        if (bars.isEmpty())
            return std::nullopt;
        return Found{bars, HubPackContents::duration(candidate)};
    }
    return std::nullopt;
}

QCoro::Task<std::optional<HubSampleAppearWork::Found>> HubSampleAppearWork::read(QStringList candidates, int bins)
{
    auto work = [candidates, bins] { return readNow(candidates, bins); };
    QCoro::Task<std::optional<Found>> reading = HubWorker::run(std::move(work));
    std::optional<Found> found = co_await std::move(reading);
    co_return found;
}
