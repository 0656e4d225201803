/*
 * Serves the files below a root directory over HTTP as an apt repository and can be told to
 * misbehave for chosen paths. The test thread sets a hold, trickle, refusal, flood or replacement
 * body, while Serve handles requests on the server's side, so this state is shared under m_lock.
 * Serve records the path and user agent, waits out a hold, copies its decisions and only then
 * sends, without the lock. Settings therefore affect requests that have not yet passed that point.
 */
#include "RepositoryServer.h"

#include "support/TempDir.h"

#include <chrono>
#include <thread>

namespace updatetest {
namespace {

const char kPrefix[] = "/osx/apt/";

// Starting the search at a line break keeps the request line and the middle of other values from
// matching. The 4 covers that CR LF plus the colon and space; the name must match in case.
std::string Header(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
}

bool Matches(const std::string& path, const std::string& part) {
    // An empty part means the switch is off; without this test find would match it in every path.
    return !part.empty() && path.find(part) != std::string::npos;
}

} // namespace

CRepositoryServer::CRepositoryServer(std::string root) : m_root(std::move(root)) {
    m_server = std::make_unique<vxtest::CTestHttpServer>(
        [this](int fd, const std::string& request, const std::atomic<bool>& stop) {
            Serve(fd, request, stop);
        });
}

CRepositoryServer::~CRepositoryServer() {
    // A held request is let go first, then the server is destroyed while the mutex and the other
    // members its handler uses still exist.
    Release();
    m_server.reset();
}

std::string CRepositoryServer::BaseUrl() const {
    return m_server->Url("/osx/apt");
}

void CRepositoryServer::Hold(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = part;
}

void CRepositoryServer::Release() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold.clear();
    }
    m_released.notify_all();
}

bool CRepositoryServer::Holding() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_holding;
}

void CRepositoryServer::Trickle(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_trickle = part;
}

void CRepositoryServer::Refuse(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_refuse = part;
}

void CRepositoryServer::Flood(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_flood = part;
}

void CRepositoryServer::Override(const std::string& suffix, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_overrides[suffix] = body;
}

std::string CRepositoryServer::File(const std::string& relative) const {
    return vxtest::ReadFile(m_root + "/" + relative);
}

std::vector<std::string> CRepositoryServer::Paths() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paths;
}

std::vector<std::string> CRepositoryServer::Agents() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_agents;
}

void CRepositoryServer::Serve(int fd, const std::string& request, const std::atomic<bool>& stop) {
    // For "GET /a HTTP/1.0" the path starts at 4 and runs to the next space, query included.
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    bool trickle = false, refuse = false, flood = false, overridden = false;
    std::string body;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_paths.push_back(path);
        m_agents.push_back(Header(request, "User-Agent"));
        // Waiting gives up the lock, so Release and Holding can get in. The 50 ms slices are there
        // because the server's stop flag does not signal the condition.
        while (Matches(path, m_hold) && !stop) {
            m_holding = true;
            m_released.wait_for(lock, std::chrono::milliseconds(50));
        }
        m_holding = false;
        trickle = Matches(path, m_trickle);
        refuse = Matches(path, m_refuse);
        flood = Matches(path, m_flood);
        // Compares the end of the path; when several suffixes match, the last one visited wins.
        for (const auto& entry : m_overrides)
            if (path.size() >= entry.first.size() &&
                path.compare(path.size() - entry.first.size(), entry.first.size(), entry.first) == 0) {
                overridden = true;
                body = entry.second;
            }
    }
    if (trickle) {
        // The promised length would take weeks at one byte per 50 ms, so the client always sees an
        // unfinished body.
        if (!vxtest::CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n"))
            return;
        while (!stop && vxtest::CTestHttpServer::SendAll(fd, "x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    bool found = !refuse && overridden;
    // A refusal outranks a replacement body, which in turn outranks the file. Paths outside the
    // prefix or containing ".." get the 404.
    if (!refuse && !overridden && path.compare(0, sizeof kPrefix - 1, kPrefix) == 0 &&
        path.find("..") == std::string::npos) {
        body = vxtest::ReadFile(m_root + "/" + path.substr(sizeof kPrefix - 1));
        // A file that reads as empty counts as not found, whereas an empty replacement body is
        // served with 200.
        found = !body.empty();
    }
    // No Content-Length is sent, so the client cannot know in advance that up to 64 MiB follow the
    // real body.
    if (flood && found) {
        const std::string more(1024 * 1024, 'f');
        bool sending = vxtest::CTestHttpServer::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + body);
        for (int i = 0; sending && i < 64 && !stop; ++i)
            sending = vxtest::CTestHttpServer::SendAll(fd, more);
        return;
    }
    vxtest::CTestHttpServer::SendAll(
        fd, found ? "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
                  : std::string("HTTP/1.0 404 Not Found\r\n\r\n"));
}

} // namespace updatetest
