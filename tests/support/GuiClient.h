#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vxtest {

class NetNamespace;

// A GUI client of the service's loopback socket for tests: sends raw bytes and reads
// "MSGSOCK" frames (15-byte header, then the body it announces).
class GuiClient {
public:
    // Connects the given socket (made by the caller, for instance inside a namespace;
    // -1: a new one here) to 127.0.0.1:port. Connected() tells whether that worked.
    GuiClient(uint16_t port, int fd = -1);
    ~GuiClient();
    GuiClient(const GuiClient&) = delete;
    GuiClient& operator=(const GuiClient&) = delete;

    // A client made inside `ns`, tried again every 20 ms while the service there is
    // starting; the last try, not connected, when `limit` ran out.
    static std::unique_ptr<GuiClient>
    ConnectInside(const NetNamespace& ns, uint16_t port,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

    bool Connected() const { return m_connected; }
    // True once a read found the connection closed by the service.
    bool Closed() const { return m_closed; }
    int Fd() const { return m_fd; }
    bool Send(const std::string& bytes);
    // Sends a frame with this body and a correct header.
    bool SendBody(const std::string& body);
    // The next frame's body; false on time-out, close or a bad header.
    bool ReadFrame(std::string& body, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // The same with a limit of its own for the body once its header came: a large frame that
    // a busy peer writes slowly is read whole, and the stream stays in step.
    bool ReadFrame(std::string& body, std::chrono::milliseconds headerLimit,
                   std::chrono::milliseconds bodyLimit);
    // Reads frames until one of this message type arrives (its body in *body).
    bool WaitFor(const std::string& type, std::string* body = nullptr,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // True when the service closed the connection within the time (data before the
    // close is skipped).
    bool WaitClosed(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Reads exactly n bytes; false on time-out or close.
    bool ReadExactly(std::string& out, size_t n, std::chrono::milliseconds limit);

    // The "MessageType" of a body, empty when none.
    static std::string TypeOf(const std::string& body);
    // The frame header announcing a body of this size.
    static std::string Header(size_t size);

private:
    // Reads a frame header; false on time-out, close or a bad header.
    bool ReadHeader(size_t& size, std::chrono::milliseconds limit);
    // Waits until the socket has data or end of stream; false at the deadline.
    bool WaitReadable(std::chrono::steady_clock::time_point deadline) const;

    int m_fd = -1;
    bool m_connected = false;
    std::atomic<bool> m_closed{false};
};

} // namespace vxtest
