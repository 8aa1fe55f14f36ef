#pragma once

#include <exception>

#include <QObject>

// A cancellable task's token: a flag its waits poll and a signal that wakes
// them. The owner keeps the token alive for as long as the task runs and calls
// cancel() once; every wait handed the token gives up as soon as it fires.
class CancellationToken final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CancellationToken)

public:
    explicit CancellationToken(QObject *parent = nullptr);

    bool isCancelled() const { return m_cancelled; }
    // Sets the flag and emits cancelled() the first time; later calls do nothing.
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Thrown by a task that stopped because its token was cancelled. Sorted as a
// cancellation and never shown to the user.
class OperationCancelled final : public std::exception
{
public:
    const char *what() const noexcept override { return "The operation was cancelled."; }
};

// Whether a caught failure is an OperationCancelled.
bool isOperationCancelled(const std::exception_ptr &error);
