#pragma once

// What the network layer may ask of a task that carries out a client's request, besides
// running it: when the task broke off (it threw), its status is ended as failed and
// reported, so the client is not left waiting.
class IUserOperation {
public:
    // Completes the status as "failed" (an operation over several devices counts the
    // devices not done yet as failed) and hands it to the network layer.
    virtual void ReportFailure() = 0;

protected:
    ~IUserOperation() = default;
};
