// A tiny HTTP server on 127.0.0.1 with a port of the system's choice. It answers every
// request with a small page and records each request line ("GET /path HTTP/1.1").
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool Running() const { return m_listener != INVALID_SOCKET; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requests() const;
    // The paths of the requests received so far.
    std::vector<std::string> Paths() const;

private:
    void Serve();

    SOCKET m_listener = INVALID_SOCKET;
    int m_port = 0;
    HANDLE m_stop = nullptr;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
};
