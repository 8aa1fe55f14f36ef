#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace hubtest {

namespace detail {

template<typename T>
struct AwaitState
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result = true;
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Runs the event loop until the task ends or `timeoutMs` passes. Returns the
// task's value or rethrows its exception; a task that does not end in time
// throws std::runtime_error (the test then fails) and is left running.
template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto driver = detail::drive<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("asynchronous wait did not end in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

// Runs the task and gives the exception it ends with, or nothing.
template<typename T>
std::exception_ptr awaitError(QCoro::Task<T> task, int timeoutMs = 15000)
{
    try {
        await(std::move(task), timeoutMs);
    } catch (const std::runtime_error &e) {
        if (std::string(e.what()) == "asynchronous wait did not end in time")
            throw;
        return std::current_exception();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace hubtest
