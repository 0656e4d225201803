#pragma once

#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

// Socket helpers shared by the two HTTP clients (the updater's GET and the device
// request client). `tag` names the client in log lines ("[<tag>] error: ...").

// Creates a non-blocking, close-on-exec stream socket of the address's family and starts
// the connect; the descriptor (connected or with the connect under way), or -1 after
// logging "socket() failed" or "connect() failed". Sends must pass MSG_NOSIGNAL.
int sock_nb_connect(const sockaddr* address, socklen_t length, int protocol, const char* tag);

// Waits at most one 100 ms slice for `events` on the socket. 1: ready, with what happened
// in `revents`; 0: nothing yet, or the wait was interrupted; -1: the wait failed.
int sock_wait_slice(int sock, short events, short& revents);

// Received bytes are read in chunks of this size, at most this many chunks per readiness,
// so that a peer sending without pause cannot keep a client from its stop flag and clock.
constexpr size_t kHttpChunkSize = 32768;
constexpr int kHttpChunksPerPass = 32;

// recv(2); when the result is negative, `wouldBlock` tells EAGAIN from a real failure.
ssize_t sock_recv(int sock, void* buffer, size_t size, int flags, bool& wouldBlock);

// "HTTP/" + digits and dots + blanks or tabs + a decimal code followed by a blank, a
// tab or the end. Sets `status` only on success.
bool ParseHttpStatusLine(const std::string& line, int& status);
