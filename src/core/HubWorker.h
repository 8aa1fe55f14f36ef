#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace HubWorker {

// Runs `work` on the global thread pool and resumes the caller on its own
// thread with the result, or rethrows the work's own exception (QtConcurrent
// would wrap it in QUnhandledException).
template<typename F>
QCoro::Task<std::invoke_result_t<F>> run(F work)
{
    using R = std::invoke_result_t<F>;
    struct Outcome
    {
        std::optional<R> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace HubWorker
