#include <winsock2.h>
#include <ws2tcpip.h>

#include "update/HttpDownloader.h"

#include "framework/AfxHandle.h"
#include "framework/AfxParseURL.h"
#include "update/UpdateMessages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const DWORD kDefaultTimeoutMs = 30000;
const DWORD kWaitSliceMs = 100;
const int kRequestBufferBytes = 1500;
const int kMaxObjectBytes = 499;
const int kMaxHostBytes = 99;

volatile DWORD g_timeoutMs = kDefaultTimeoutMs;
volatile LONG g_stop = 0;
CHandleOwner g_stopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));

// Shared by all downloaders of the process: the tick of the last progress message.
DWORD g_lastProgressTick = 0;
bool g_lastProgressTaken = false;

bool HasControlChars(const std::string& text)
{
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7F)
            return true;
    }
    return false;
}

bool EqualsNoCase(const char* a, size_t length, const char* b)
{
    return strlen(b) == length && _strnicmp(a, b, length) == 0;
}

std::string TrimBlanks(const char* p, size_t length)
{
    size_t begin = 0;
    while (begin < length && (p[begin] == ' ' || p[begin] == '\t'))
        ++begin;
    while (length > begin && (p[length - 1] == ' ' || p[length - 1] == '\t'))
        --length;
    return std::string(p + begin, length - begin);
}

const wchar_t* const kDeviceNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};

bool IsDeviceName(const CString& name)
{
    int dot = name.Find(L'.');
    CString base = dot >= 0 ? name.Left(dot) : name;
    base.TrimRight(L" ");
    for (const wchar_t* device : kDeviceNames) {
        if (base.CompareNoCase(device) == 0)
            return true;
    }
    if (base.GetLength() == 4) {
        CString prefix = base.Left(3);
        wchar_t digit = base[3];
        bool isPort = prefix.CompareNoCase(L"COM") == 0 || prefix.CompareNoCase(L"LPT") == 0;
        if (isPort && ((digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3))
            return true;
    }
    return false;
}

}  // namespace

bool IsSafeFileName(const CString& name)
{
    if (name.IsEmpty() || name.GetLength() > 255 || name == L"." || name == L"..")
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        wchar_t ch = name[i];
        if (ch < 0x20 || ch == 0x7F || wcschr(L"<>:\"/\\|?*", ch))
            return false;
    }
    wchar_t last = name[name.GetLength() - 1];
    if (last == L'.' || last == L' ')
        return false;
    return !IsDeviceName(name);
}

bool IsSafeRelativePath(const CString& path)
{
    if (path.IsEmpty())
        return true;
    int start = 0;
    for (;;) {
        int end = start;
        while (end < path.GetLength() && path[end] != L'\\' && path[end] != L'/')
            ++end;
        if (!IsSafeFileName(path.Mid(start, end - start)))
            return false;
        if (end >= path.GetLength())
            return true;
        start = end + 1;
    }
}

int HexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

char* GetFirstLine(char* buffer, const char* text, int* capacity)
{
    if (!text || !buffer || !capacity)
        return nullptr;
    const char* end = strstr(text, "\r\n");
    if (!end || end == text)
        return nullptr;
    int length = static_cast<int>(end - text);
    if (length >= *capacity) {
        *capacity = length;
        return nullptr;
    }
    memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
    return buffer;
}

void CreateFolderPath(const CString& path)
{
    int pos = path.Find(L'\\');
    while (pos >= 0) {
        ::CreateDirectoryW(path.Left(pos), nullptr);
        pos = path.Find(L'\\', pos + 1);
    }
}

void CHttpDownloader::SetTimeout(DWORD ms)
{
    g_timeoutMs = ms ? ms : kDefaultTimeoutMs;
}

void CHttpDownloader::RequestStop()
{
    ::InterlockedExchange(&g_stop, 1);
    if (g_stopEvent)
        ::SetEvent(g_stopEvent.Get());
}

bool CHttpDownloader::StopRequested()
{
    return ::InterlockedCompareExchange(&g_stop, 0, 0) != 0;
}

CHttpDownloader::CHttpDownloader(const CString& url)
{
    AfxParseURL(url, m_dwServiceType, m_strServer, m_strObject, m_nPort);
    int slash = m_strObject.ReverseFind(L'/');
    if (slash >= 0) {
        std::string raw = m_strObject.Mid(slash + 1).ToUtf8();
        if (raw.size() > 259)
            raw.resize(259);
        CString name = CString::FromUtf8(PercentDecode(raw).c_str());
        m_strFileName = name.GetLength() > 259 ? name.Left(259) : name;
    }
}

CHttpDownloader::~CHttpDownloader()
{
    CloseSocket();
}

bool CHttpDownloader::HasSafeFileName() const
{
    return IsSafeFileName(m_strFileName);
}

void CHttpDownloader::CloseSocket()
{
    if (m_socket != INVALID_SOCKET) {
        ::shutdown(m_socket, SD_BOTH);
        ::closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

std::string CHttpDownloader::FormatRequest() const
{
    std::string object = m_strObject.ToUtf8();
    std::string host = m_strServer.ToAnsi();
    if (object.empty() || host.empty() || object.size() > kMaxObjectBytes || host.size() > kMaxHostBytes ||
        HasControlChars(object) || HasControlChars(host))
        return std::string();
    char buffer[kRequestBufferBytes] = {};
    int n = snprintf(buffer, sizeof buffer,
                     "GET %s HTTP/1.1\r\nUser-Agent:QiraVorlink\r\nConnection:close\r\nHost: %s:%d\r\n\r\n",
                     object.c_str(), host.c_str(), static_cast<int>(m_nPort));
    if (n <= 0 || n >= static_cast<int>(sizeof buffer))
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

void CHttpDownloader::SendRequest()
{
    CloseSocket();
    std::string request = FormatRequest();
    if (request.empty() || StopRequested())
        return;
    std::string host = m_strServer.ToAnsi();
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_nPort);
    hostent* entry = ::gethostbyname(host.c_str());
    if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list && entry->h_addr_list[0])
        memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);

    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket == INVALID_SOCKET)
        return;
    u_long nonBlocking = 1;
    ::ioctlsocket(m_socket, FIONBIO, &nonBlocking);
    bool connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        DWORD start = ::GetTickCount();
        while (!StopRequested() && ::GetTickCount() - start < g_timeoutMs) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(m_socket, &writable);
            FD_SET(m_socket, &failed);
            timeval slice = {0, static_cast<long>(kWaitSliceMs * 1000)};
            int ready = ::select(0, nullptr, &writable, &failed, &slice);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            int error = 0;
            int size = sizeof error;
            ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
            connected = FD_ISSET(m_socket, &writable) && error == 0;
            break;
        }
    }
    size_t sent = 0;
    while (connected && sent < request.size() && !StopRequested()) {
        int n = ::send(m_socket, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(m_socket, &writable);
            timeval slice = {0, static_cast<long>(kWaitSliceMs * 1000)};
            ::select(0, nullptr, &writable, nullptr, &slice);
            continue;
        }
        break;
    }
    if (!connected || sent != request.size())
        CloseSocket();
}

int CHttpDownloader::WaitReadable()
{
    DWORD start = ::GetTickCount();
    for (;;) {
        if (StopRequested())
            return 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval slice = {0, static_cast<long>(kWaitSliceMs * 1000)};
        int ready = ::select(0, &readable, nullptr, nullptr, &slice);
        if (ready < 0)
            return -1;
        if (ready > 0)
            return 1;
        if (::GetTickCount() - start >= g_timeoutMs)
            return 0;
    }
}

bool CHttpDownloader::IsStatusOk(const char* chunk)
{
    if (!chunk)
        return false;
    char line[100] = {};
    int capacity = sizeof line;
    if (!GetFirstLine(line, chunk, &capacity))
        return false;
    // "HTTP/" digit "." digit SP "200" (SP reason)
    if (strncmp(line, "HTTP/", 5) != 0)
        return false;
    const char* p = line + 5;
    if (!isdigit(static_cast<unsigned char>(p[0])) || p[1] != '.' || !isdigit(static_cast<unsigned char>(p[2])) ||
        p[3] != ' ')
        return false;
    p += 4;
    return strncmp(p, "200", 3) == 0 && (p[3] == '\0' || p[3] == ' ');
}

bool CHttpDownloader::ParseHeader(const char* header, int length)
{
    m_nContentLength = 0;
    m_nContentLength64 = -1;
    m_bChunked = false;
    bool otherCoding = false;
    const char* end = header + length;
    const char* line = static_cast<const char*>(memchr(header, '\n', static_cast<size_t>(length)));
    line = line ? line + 1 : end;  // behind the status line
    while (line < end) {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!lineEnd)
            lineEnd = end;
        size_t lineLength = static_cast<size_t>(lineEnd - line);
        if (lineLength && line[lineLength - 1] == '\r')
            --lineLength;
        const char* colon = static_cast<const char*>(memchr(line, ':', lineLength));
        if (colon) {
            size_t nameLength = static_cast<size_t>(colon - line);
            std::string value = TrimBlanks(colon + 1, lineLength - nameLength - 1);
            if (EqualsNoCase(line, nameLength, "Content-Length")) {
                if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                int64_t n = _strtoi64(value.c_str(), nullptr, 10);
                if (m_nContentLength64 >= 0 && m_nContentLength64 != n)
                    return false;
                m_nContentLength64 = n;
            } else if (EqualsNoCase(line, nameLength, "Transfer-Encoding")) {
                std::string lower = value;
                for (char& ch : lower)
                    ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
                size_t comma = lower.rfind(',');
                std::string last = TrimBlanks(lower.c_str() + (comma == std::string::npos ? 0 : comma + 1),
                                              lower.size() - (comma == std::string::npos ? 0 : comma + 1));
                if (last == "chunked")
                    m_bChunked = true;
                else if (last != "identity")
                    otherCoding = true;
            }
        }
        line = lineEnd + 1;
    }
    if (otherCoding && !m_bChunked)
        return false;
    if (m_bChunked)
        m_nContentLength64 = -1;  // the chunks frame the body
    if (m_nContentLength64 >= 0)
        m_nContentLength = m_nContentLength64;
    return true;
}

bool CHttpDownloader::WriteBody(HANDLE file, const char* data, size_t length)
{
    if (!length)
        return true;
    if (m_nContentLength64 >= 0 && m_nBodyLength + static_cast<int64_t>(length) > m_nContentLength64)
        return false;  // longer than announced
    size_t written = 0;
    while (written < length) {
        DWORD n = 0;
        if (!::WriteFile(file, data + written, static_cast<DWORD>(length - written), &n, nullptr) || n == 0)
            return false;
        written += n;
    }
    m_nBodyLength += static_cast<int64_t>(length);
    return true;
}

bool CHttpDownloader::TakeBody(HANDLE file, char* data, size_t length, bool* done)
{
    if (!m_bChunked)
        return WriteBody(file, data, length);
    size_t bodyLength = 0;
    bool decoded = DecodeChunked(data, length, &bodyLength, done);
    // What was decoded is written also when the framing fails further on.
    return WriteBody(file, data, bodyLength) && decoded;
}

bool CHttpDownloader::DecodeChunked(char* data, size_t length, size_t* bodyLength, bool* done)
{
    size_t out = 0;
    *bodyLength = 0;
    size_t i = 0;
    while (i < length) {
        char ch = data[i];
        switch (m_chunkState) {
        case ChunkState::Size: {
            int digit = HexDigitValue(ch);
            if (digit >= 0) {
                if (++m_nChunkDigits > 15)
                    return false;
                m_nChunkLeft = m_nChunkLeft * 16 + static_cast<uint64_t>(digit);
                ++i;
            } else if (m_nChunkDigits && (ch == ';' || ch == ' ' || ch == '\t')) {
                m_chunkState = ChunkState::SizeExt;
                ++i;
            } else if (m_nChunkDigits && ch == '\r') {
                m_chunkState = ChunkState::SizeLf;
                ++i;
            } else {
                return false;
            }
            break;
        }
        case ChunkState::SizeExt:
            if (ch == '\r')
                m_chunkState = ChunkState::SizeLf;
            else if (ch == '\n')
                return false;
            ++i;
            break;
        case ChunkState::SizeLf:
            if (ch != '\n')
                return false;
            ++i;
            m_nChunkDigits = 0;
            m_chunkState = m_nChunkLeft ? ChunkState::Data : ChunkState::Trailer;
            m_nTrailerLineLength = 0;
            break;
        case ChunkState::Data: {
            size_t take = length - i;
            if (take > m_nChunkLeft)
                take = static_cast<size_t>(m_nChunkLeft);
            if (out != i)
                memmove(data + out, data + i, take);
            out += take;
            *bodyLength = out;
            m_nChunkLeft -= take;
            i += take;
            if (!m_nChunkLeft)
                m_chunkState = ChunkState::DataCr;
            break;
        }
        case ChunkState::DataCr:
            if (ch != '\r')
                return false;
            m_chunkState = ChunkState::DataLf;
            ++i;
            break;
        case ChunkState::DataLf:
            if (ch != '\n')
                return false;
            m_chunkState = ChunkState::Size;
            ++i;
            break;
        case ChunkState::Trailer:
            if (ch == '\r') {
                m_chunkState = ChunkState::TrailerLf;
            } else if (++m_nTrailerLineLength > kMaxHeaderBytes) {
                return false;
            }
            ++i;
            break;
        case ChunkState::TrailerLf:
            if (ch != '\n')
                return false;
            ++i;
            if (m_nTrailerLineLength == 0) {
                m_chunkState = ChunkState::Done;
                *done = true;
                return i == length;  // nothing may follow the body
            }
            m_nTrailerLineLength = 0;
            m_chunkState = ChunkState::Trailer;
            break;
        case ChunkState::Done:
            return false;
        }
    }
    return true;
}

bool CHttpDownloader::ReceiveBody(HANDLE file, char* buffer, char* first, size_t firstLength)
{
    bool done = false;
    if (firstLength > 0 && !TakeBody(file, first, firstLength, &done))
        return false;
    while (!done) {
        if (StopRequested())
            return false;
        int n = ::recv(m_socket, buffer, kReceiveBufferBytes, 0);
        if (n < 0) {
            if (::WSAGetLastError() != WSAEWOULDBLOCK)
                return false;
            int ready = WaitReadable();
            if (ready < 0)
                return false;
            if (ready == 0) {
                // A server that keeps the connection after the whole announced body.
                return !StopRequested() && !m_bChunked && m_nContentLength64 >= 0 &&
                       m_nBodyLength == m_nContentLength64;
            }
            continue;
        }
        if (n == 0)
            break;
        if (!TakeBody(file, buffer, static_cast<size_t>(n), &done))
            return false;
        DWORD now = ::GetTickCount();
        if (!g_lastProgressTaken) {
            g_lastProgressTaken = true;
            g_lastProgressTick = now;
        }
        if (now - g_lastProgressTick >= 1000) {
            PostProgress(m_nBodyLength, m_nContentLength);
            g_lastProgressTick = now;
        }
    }
    if (m_bChunked)
        return done;
    return m_nContentLength64 < 0 || m_nBodyLength == m_nContentLength64;
}

bool CHttpDownloader::Receive()
{
    m_nBodyLength = 0;
    m_chunkState = ChunkState::Size;
    m_nChunkLeft = 0;
    m_nChunkDigits = 0;
    // Created or emptied, as fopen's "w+b" does; the body is written straight from the receive
    // buffer, one call for each receive.
    auto open = [this] {
        return ::CreateFileW(m_strLocalPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    CHandleOwner file;
    bool ok = false;
    if (!m_strLocalPath.IsEmpty() && m_strLocalPath.GetLength() < MAX_PATH) {
        file.Reset(open());
        if (!file) {
            CreateFolderPath(m_strLocalPath);
            file.Reset(open());
        }
    }
    if (file && m_socket != INVALID_SOCKET) {
        // The whole header first, however many pieces it comes in.
        std::string header;
        size_t headerEnd = std::string::npos;
        std::vector<char> buffer(kReceiveBufferBytes);
        bool failed = false;
        while (headerEnd == std::string::npos) {
            if (WaitReadable() != 1) {
                failed = true;
                break;
            }
            int n = ::recv(m_socket, buffer.data(), kReceiveBufferBytes, 0);
            if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK)
                continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            size_t searchFrom = header.size() > 3 ? header.size() - 3 : 0;
            header.append(buffer.data(), static_cast<size_t>(n));
            headerEnd = header.find("\r\n\r\n", searchFrom);
            if (headerEnd == std::string::npos && header.size() > static_cast<size_t>(kMaxHeaderBytes)) {
                failed = true;
                break;
            }
            if (headerEnd != std::string::npos && headerEnd > static_cast<size_t>(kMaxHeaderBytes)) {
                failed = true;
                break;
            }
        }
        if (!failed && IsStatusOk(header.c_str()) && ParseHeader(header.data(), static_cast<int>(headerEnd + 2))) {
            PostProgress(0, m_nContentLength);
            size_t bodyStart = headerEnd + 4;
            ok = ReceiveBody(file.Get(), buffer.data(), &header[0] + bodyStart, header.size() - bodyStart);
        }
    }
    if (file && !::CloseHandle(file.Detach()))
        ok = false;
    CloseSocket();
    if (ok)
        PostFinished(m_nBodyLength, m_nContentLength);
    else
        PostFailed();
    return ok;
}

void CHttpDownloader::PostProgress(int64_t bytes, int64_t length)
{
    if (m_hNotifyWnd && ::IsWindow(m_hNotifyWnd))
        PostUpdateCounts(m_hNotifyWnd, WM_UPDATE_PROGRESS, bytes, length);
}

void CHttpDownloader::PostFinished(int64_t bytes, int64_t length)
{
    if (m_hNotifyWnd && ::IsWindow(m_hNotifyWnd)) {
        PostUpdateCounts(m_hNotifyWnd, WM_UPDATE_PROGRESS, bytes, length);
        PostUpdateCounts(m_hNotifyWnd, WM_UPDATE_FILE_DONE, bytes, length);
    }
}

void CHttpDownloader::PostFailed()
{
    if (m_hNotifyWnd && ::IsWindow(m_hNotifyWnd))
        ::PostMessageW(m_hNotifyWnd, WM_UPDATE_FAILED, 0, 0);
}
