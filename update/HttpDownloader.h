// CHttpDownloader: one HTTP/1.1 GET of one URL into one local file over a plain Winsock TCP
// connection, with progress posted to a notify window.
//
// Created, used and deleted by one worker thread (version check or download): construct with
// the URL, SetLocalPath, optionally SetNotifyWindow, SendRequest, Receive, delete. The
// connection and every wait on it end after the configured time-out without progress, and at
// once when RequestStop has been called (the dialog's close path); nothing is left open.
//
// A download succeeds only for status 200 with the whole header read first and a body that is
// complete: exactly Content-Length bytes, or a complete chunked body, or (with neither) all
// bytes until the server closes. What was received stays in the local file either way.
#pragma once

#include "framework/CString.h"

#include <cstdint>
#include <string>

class CHttpDownloader {
public:
    explicit CHttpDownloader(const CString& url);
    ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    void SetLocalPath(const CString& path) { m_strLocalPath = path; }
    CString GetLocalPath() const { return m_strLocalPath; }
    CString GetFileName() const { return m_strFileName; }
    // The name taken from the URL can be a file in the download folder (see IsSafeFileName).
    bool HasSafeFileName() const;
    void SetNotifyWindow(HWND wnd, UINT msg)
    {
        m_hNotifyWnd = wnd;
        m_nNotifyMsg = msg;
    }

    void SendRequest();
    bool Receive();

    // The request text of this URL as sent; empty when it cannot be formed.
    std::string FormatRequest() const;
    // True for a status line "HTTP/x.y 200 ..." (the code itself, not a reason phrase).
    static bool IsStatusOk(const char* chunk);
    // Reads the header block (ending before its blank line): status already checked. Sets
    // m_nContentLength and the framing; false for a header that cannot be framed.
    bool ParseHeader(const char* header, int length);

    int64_t GetBodyLength() const { return m_nBodyLength; }
    int64_t GetContentLength64() const { return m_nContentLength64; }
    bool IsChunked() const { return m_bChunked; }

    // Time-out for connecting and for each wait for data, for all downloaders.
    static void SetTimeout(DWORD ms);
    // Ends every download in progress and every later one (the program is closing).
    static void RequestStop();
    static bool StopRequested();

    static const int kMaxHeaderBytes = 65536;
    // The most one receive takes: under Wine each receive costs a round trip of its own, so a
    // fast link is served by few large ones. One buffer of this size per download.
    static const int kReceiveBufferBytes = 1 << 20;

private:
    void PostProgress(int64_t bytes, int64_t length);
    void PostFinished(int64_t bytes, int64_t length);
    void PostFailed();
    void CloseSocket();
    bool ReceiveBody(HANDLE file, char* buffer, char* first, size_t firstLength);
    // Writes one received piece of the body (decoded in place when chunked) with one call.
    bool TakeBody(HANDLE file, char* data, size_t length, bool* done);
    bool WriteBody(HANDLE file, const char* data, size_t length);
    // Moves the chunks' data bytes of data to its start; *bodyLength is their count.
    bool DecodeChunked(char* data, size_t length, size_t* bodyLength, bool* done);
    // Waits until the socket is readable: 1 readable, 0 time-out or stop, -1 error.
    int WaitReadable();

    CString m_strFileName;
    CString m_strLocalPath;
    CString m_strServer;
    CString m_strObject;
    UINT_PTR m_socket = ~static_cast<UINT_PTR>(0);  // a SOCKET; none is INVALID_SOCKET
    HWND m_hNotifyWnd = nullptr;
    UINT m_nNotifyMsg = 0;
    int64_t m_nContentLength = 0;     // as posted: the Content-Length, 0 when none is given
    DWORD m_dwServiceType = 0;
    WORD m_nPort = 0;

    int64_t m_nContentLength64 = -1;  // -1: none given
    bool m_bChunked = false;
    int64_t m_nBodyLength = 0;        // body bytes written so far

    // Chunked decoding state.
    enum class ChunkState { Size, SizeExt, SizeLf, Data, DataCr, DataLf, Trailer, TrailerLf, Done };
    ChunkState m_chunkState = ChunkState::Size;
    uint64_t m_nChunkLeft = 0;
    int m_nChunkDigits = 0;
    int m_nTrailerLineLength = 0;
};

// Creates every folder on path below which its last component lies ('\' separated).
void CreateFolderPath(const CString& path);

// '%' and two hexadecimal digits become that byte; every other byte, '+' included, and a '%'
// without two digits after it are kept.
std::string PercentDecode(const std::string& text);
int HexDigitValue(char ch);

// Copies the text before the first "\r\n" into buffer; null when there is none, the line is
// empty, or it does not fit (then *capacity is set to the line's length).
char* GetFirstLine(char* buffer, const char* text, int* capacity);

// A name that Windows keeps as one file in the folder it is put in: not empty, not "." or
// "..", no separator, drive colon, wildcard or control character, no trailing dot or blank,
// no device name (CON, NUL, COM1, ...).
bool IsSafeFileName(const CString& name);
// A relative folder path below a base folder: empty, or names as above joined by '\' or '/'.
bool IsSafeRelativePath(const CString& path);
