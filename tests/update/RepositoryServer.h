#pragma once

#include "support/TestHttpServer.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace updatetest {

// Serves the files of a test repository ("/osx/apt/..." below `root`) on 127.0.0.1 of
// the namespace it is made in, one request at a time, and lets a test hold a transfer,
// make one trickle without end, or refuse one (404), chosen by a part of its path.
class CRepositoryServer {
public:
    explicit CRepositoryServer(std::string root);
    ~CRepositoryServer();

    // The repository's base URL, as the configuration names it.
    std::string BaseUrl() const;
    // Requests whose path contains `part` wait until Release (or the server goes).
    void Hold(const std::string& part);
    void Release();
    // True while a held request waits.
    bool Holding() const;
    // Requests whose path contains `part` get a large body one byte per 50 ms.
    void Trickle(const std::string& part);
    void Refuse(const std::string& part);
    // Requests whose path contains `part` get the file followed by bytes as fast as the
    // client takes them (64 MiB more at most).
    void Flood(const std::string& part);
    // Requests whose path ends with `suffix` get this body instead of the file.
    void Override(const std::string& suffix, const std::string& body);
    // The text of a repository file.
    std::string File(const std::string& relative) const;
    // The request paths and User-Agent values so far, in order.
    std::vector<std::string> Paths() const;
    std::vector<std::string> Agents() const;

private:
    void Serve(int fd, const std::string& request, const std::atomic<bool>& stop);

    std::string m_root;
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    std::string m_hold, m_trickle, m_refuse, m_flood;
    std::map<std::string, std::string> m_overrides;
    bool m_holding = false;
    std::vector<std::string> m_paths, m_agents;
    std::unique_ptr<vxtest::CTestHttpServer> m_server; // last: it calls Serve
};

} // namespace updatetest
